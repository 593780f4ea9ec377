// Flushing behind a writer: a file that grows past the threshold is flushed on a thread of its
// own, through its own descriptor, every step; a small file never is; a refused write-out or a
// refused flush ends it quietly; finish() ends it for good. The sizes told to the pacer are
// what it acts on, so a small real file stands in for a large one.
#include "core/file_op_syscalls.h"
#include "core/flush_behind.h"
#include "core/write_out_pacer.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records each flush behind a writer: the thread it came from and what the real call gave.
struct FlushLog {
    static inline std::mutex lock;
    static inline std::vector<std::thread::id> threads;
    static inline std::vector<int> results;
    static inline std::atomic<bool> refuse{false};
    static inline std::atomic<bool> refuse_write_out{false};
    FlushLog() {
        threads.clear();
        results.clear();
        refuse = false;
        refuse_write_out = false;
        g_fileOpSyscalls.flush_written = [](int fd) {
            int rc = -1;
            if (refuse) {
                errno = EINVAL;
            } else {
                rc = ::fdatasync(fd);
            }
            std::lock_guard<std::mutex> guard(lock);
            threads.push_back(std::this_thread::get_id());
            results.push_back(rc);
            return rc;
        };
        g_fileOpSyscalls.start_write_out = [](int, off_t, off_t) {
            if (refuse_write_out) {
                errno = EINVAL;
                return -1;
            }
            return 0;
        };
    }
    ~FlushLog() { g_fileOpSyscalls = fileOpRealSyscalls(); }
    static size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return threads.size();
    }
    // Waits (up to a generous limit, never a measure of speed) for at least n flushes.
    static bool waitFor(size_t n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (count() < n) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

class FlushBehindTest : public ::testing::Test {
protected:
    void SetUp() override {
        fd = ::open(dir.file("growing").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "some bytes", 10), 10);
    }
    void TearDown() override {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Tells the pacer of `total` bytes in writes of 1 MiB.
    void grow(WriteOutPacer& pacer, uint64_t total) {
        for (uint64_t done = 0; done < total; done += kMiB) {
            pacer.wrote(fd, kMiB);
        }
    }
    static constexpr uint64_t kMiB = 1u << 20;
    TempDir dir;
    int fd = -1;
};

TEST_F(FlushBehindTest, ALargeFileIsFlushedBehindItsWriterOnAnotherThread) {
    FlushLog log;
    WriteOutPacer pacer;
    grow(pacer, WriteOutPacer::kFlushFrom + 2 * WriteOutPacer::kFlushStep);
    ASSERT_TRUE(FlushLog::waitFor(1));
    pacer.finish();
    const size_t seen = FlushLog::count();
    // Asked three times; a request that comes while a flush runs is served by the next one.
    EXPECT_LE(seen, 3u);
    for (size_t i = 0; i < seen; ++i) {
        EXPECT_NE(FlushLog::threads[i], std::this_thread::get_id());
        EXPECT_EQ(FlushLog::results[i], 0);
    }
    // Finished for good: more bytes start their write-out only.
    grow(pacer, 3 * WriteOutPacer::kFlushStep);
    pacer.finish();
    EXPECT_EQ(FlushLog::count(), seen);
}

TEST_F(FlushBehindTest, NothingIsFlushedBehindASmallFileOrWhereWriteOutOrFlushIsRefused) {
    struct Case {
        const char* name;
        uint64_t size;
        bool refuse_write_out;
        bool refuse_flush;
        size_t flushes; // calls of the flush seen in the end
    } cases[] = {
        {"below the threshold", WriteOutPacer::kFlushFrom - kMiB, false, false, 0},
        {"write-out refused", WriteOutPacer::kFlushFrom + 4 * WriteOutPacer::kFlushStep, true,
         false, 0},
        // Refused once: the thread stops there, however much more is written.
        {"flush refused", WriteOutPacer::kFlushFrom + 4 * WriteOutPacer::kFlushStep, false, true,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlushLog log;
        FlushLog::refuse = c.refuse_flush;
        FlushLog::refuse_write_out = c.refuse_write_out;
        WriteOutPacer pacer;
        const uint64_t first = std::min(c.size, WriteOutPacer::kFlushFrom);
        grow(pacer, first);
        if (c.flushes > 0) {
            ASSERT_TRUE(FlushLog::waitFor(c.flushes));
        }
        grow(pacer, c.size - first);
        pacer.finish();
        EXPECT_EQ(FlushLog::count(), c.flushes);
    }
}

// The flushes use a descriptor of their own: the writer may close its own at any time.
TEST_F(FlushBehindTest, TheWriterMayCloseItsDescriptorWhileFlushesGoOn) {
    FlushLog log;
    FlushBehind flush(fd);
    ASSERT_TRUE(flush.running());
    ASSERT_EQ(::close(fd), 0);
    fd = -1;
    flush.reached(1);
    ASSERT_TRUE(FlushLog::waitFor(1));
    EXPECT_EQ(FlushLog::results[0], 0);
}

} // namespace
