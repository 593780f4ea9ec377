// The delta engine's file layer: ring-buffer wrapping, buffered reads past the buffer and past
// the end, ordered asynchronous writes, and descriptor calls that survive interrupting signals.
#include "support/temp_dir.h"
#include "support/test_text.h"
#include "sync/delta/xio.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

TEST(DeltaXio, RingBufferKeepsOrderAcrossTheWrap) {
    TempDir dir;
    buffer_t b(8);
    EXPECT_EQ(buffer_copy_in(b, "abcdef", 6), 6u);
    char out[16] = {};
    EXPECT_EQ(buffer_copy_out(b, out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "abcd");
    EXPECT_EQ(buffer_copy_in(b, "ghijklmnop", 10), 6u); // only the free space is taken
    EXPECT_TRUE(buffer_is_full(b));
    EXPECT_EQ(buffer_left(b), 0u);
    // The held bytes "efghijkl" now wrap around the end of the memory.
    fd_t fd;
    ASSERT_EQ(fd_open_write(dir.file("out").c_str(), fd), 0);
    ASSERT_EQ(buffer_write_fd(b, fd), 0);
    fd_close(fd);
    EXPECT_EQ(readText(dir.file("out")), "efghijkl");
    EXPECT_EQ(buffer_size(b), 0u);
    EXPECT_EQ(b.head, 0u);

    // Refill a wrapped buffer from a file: the free space is the gap before head.
    writeText(dir.file("in"), "XYZ");
    EXPECT_EQ(buffer_copy_in(b, "12345678", 8), 8u);
    EXPECT_EQ(buffer_copy_out(b, out, 5), 5u); // head 5, "678" held
    EXPECT_EQ(buffer_copy_in(b, "9a", 2), 2u); // wraps: "6789a"
    ASSERT_EQ(fd_open_read(dir.file("in").c_str(), fd), 0);
    ASSERT_EQ(buffer_read_fd(b, fd), 0);
    fd_close(fd);
    EXPECT_EQ(buffer_copy_out(b, out, sizeof out), 8u);
    EXPECT_EQ(std::string(out, 8), "6789aXYZ");

    EXPECT_EQ(buffer_copy_in(b, "q", 1), 1u);
    EXPECT_EQ(buffer_resize(b, 64), -1); // holds a byte
    buffer_clear(b);
    EXPECT_EQ(buffer_resize(b, 4), 0); // already large enough
    EXPECT_EQ(buffer_resize(b, 64), 0);
    EXPECT_EQ(b.capacity, 64u);
}

TEST(DeltaXio, BufferedReadBeyondCapacityAndPastTheEnd) {
    TempDir dir;
    std::string data;
    for (int i = 0; i < 100; ++i) {
        data += static_cast<char>('A' + i % 26);
    }
    writeText(dir.file("in"), data);
    fd_t fd;
    ASSERT_EQ(fd_open_read(dir.file("in").c_str(), fd), 0);
    fd_bio_t bio;
    ASSERT_EQ(fd_bio_load(bio, fd, 16), 0);
    char out[128] = {};
    ASSERT_EQ(fd_bio_read(bio, out, 3), 0);
    ASSERT_EQ(fd_bio_read(bio, out + 3, 60), 0); // more than the 16-byte buffer holds
    EXPECT_EQ(std::string(out, 63), data.substr(0, 63));
    EXPECT_EQ(fd_bio_read(bio, out, 38), -1); // 37 bytes are left
    fd_bio_unload(bio);
    fd_close(fd);
    EXPECT_FALSE(fd_is_open(fd));
}

TEST(DeltaXio, BufferedWritesAndAsyncWritesLandInOrder) {
    TempDir dir;
    fd_t fd;
    ASSERT_EQ(fd_open_write(dir.file("out").c_str(), fd), 0);
    fd_aio_t aio;
    const std::string first(100000, 'a');
    const std::string second = "second";
    ASSERT_EQ(fd_aio_write(aio, fd, first.data(), first.size()), 0);
    EXPECT_EQ(fd_aio_wait(aio), static_cast<long>(first.size()));
    ASSERT_EQ(fd_aio_write(aio, fd, second.data(), second.size()), 0);
    EXPECT_EQ(fd_aio_wait(aio), static_cast<long>(second.size()));
    fd_bio_t bio;
    ASSERT_EQ(fd_bio_load(bio, fd, 8), 0);
    ASSERT_EQ(fd_bio_write(bio, "xy", 2), 0);
    ASSERT_EQ(fd_bio_write(bio, "0123456789", 10), 0); // too big: flushes, then goes straight
    ASSERT_EQ(fd_bio_write(bio, "z", 1), 0);
    ASSERT_EQ(fd_bio_flush(bio), 0);
    fd_bio_unload(bio);
    EXPECT_EQ(fd_sync(fd), 0);
    uint64_t size = 0;
    ASSERT_EQ(fd_stat(fd, size), 0);
    fd_close(fd);
    EXPECT_EQ(size, first.size() + second.size() + 13);
    EXPECT_TRUE(readText(dir.file("out")) == first + second + "xy0123456789z");
    EXPECT_EQ(fd_sync(fd), -1); // closed
    fd_t missing;
    EXPECT_EQ(fd_open_read(dir.file("nothing").c_str(), missing), -1);
}

// An output opened for writing holds only what is written through it, whatever was at the
// path before: nothing, an empty file (a temporary file made just before) or a longer file.
TEST(DeltaXio, OpenForWritingStartsEveryOutputEmpty) {
    struct Case {
        const char* name;
        bool exists;
        const char* before;
    };
    const Case cases[] = {
        {"missing", false, ""},
        {"empty", true, ""},
        {"longer", true, "old content that is longer than the new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("out");
        if (c.exists) {
            writeText(path, c.before);
        }
        fd_t fd;
        ASSERT_EQ(fd_open_write(path.c_str(), fd), 0);
        EXPECT_EQ(fd_write(fd, "new", 3), 3);
        uint64_t size = 0;
        ASSERT_EQ(fd_stat(fd, size), 0);
        fd_close(fd);
        EXPECT_EQ(size, 3u);
        EXPECT_EQ(readText(path), "new");
    }
    TempDir dir;
    fd_t fd;
    EXPECT_EQ(fd_open_write(dir.file("no-such-folder/out").c_str(), fd), -1);
    EXPECT_EQ(fd.fd, -1);
}

std::atomic<int> g_signals{0};
void countSignal(int) {
    g_signals.fetch_add(1);
}

// The thread's scheduler state from /proc: 'S' while it sleeps in a blocking call.
char threadState(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// A signal without SA_RESTART interrupts a blocked read and a half-done write; both must go on.
TEST(DeltaXio, InterruptedReadAndWriteCarryOn) {
    struct sigaction action {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the blocked call sees EINTR
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);

    int pipefd[2];
    ASSERT_EQ(::pipe2(pipefd, O_CLOEXEC), 0);
    const fd_t rd{pipefd[0]};
    const fd_t wr{pipefd[1]};
    const std::string payload(4 << 20, 'p'); // far more than the pipe holds
    std::atomic<pid_t> tid{0};
    long read_result = 0;
    long write_result = 0;

    auto interruptWhenBlocked = [&](std::thread& t) {
        while (tid.load() == 0 || threadState(tid.load()) != 'S') {
            std::this_thread::yield();
        }
        const int before = g_signals.load();
        ::pthread_kill(t.native_handle(), SIGUSR1);
        while (g_signals.load() == before) {
            std::this_thread::yield();
        }
    };

    // A read blocked on an empty pipe.
    char byte = 0;
    std::thread reader([&] {
        tid.store(static_cast<pid_t>(::syscall(SYS_gettid)));
        read_result = fd_read(rd, &byte, 1);
    });
    interruptWhenBlocked(reader);
    ASSERT_EQ(::write(wr.fd, "r", 1), 1);
    reader.join();
    EXPECT_EQ(read_result, 1);
    EXPECT_EQ(byte, 'r');

    // A write blocked on a full pipe after part of the payload went through.
    tid.store(0);
    std::thread writer([&] {
        tid.store(static_cast<pid_t>(::syscall(SYS_gettid)));
        write_result = fd_write(wr, payload.data(), payload.size());
    });
    interruptWhenBlocked(writer);
    std::string got;
    std::string buf(65536, '\0');
    while (got.size() < payload.size()) {
        const ssize_t n = ::read(rd.fd, buf.data(), buf.size());
        ASSERT_GT(n, 0);
        got.append(buf.data(), static_cast<size_t>(n));
    }
    writer.join();
    EXPECT_EQ(write_result, static_cast<long>(payload.size()));
    EXPECT_TRUE(got == payload);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    ::sigaction(SIGUSR1, &old, nullptr);
}

} // namespace
