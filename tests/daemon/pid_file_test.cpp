#include "daemon/pid_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A child of this test program that holds the pid file's lock (through its own PidFile) until
// the object goes.
class LiveChild {
public:
    explicit LiveChild(const std::string& path) {
        int ready[2];
        if (::pipe(m_pipe) != 0 || ::pipe(ready) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(m_pipe[1]);
            ::close(ready[0]);
            PidFile file(path);
            const char result = file.acquire(::getpid()) == PidFile::WRITTEN ? 'w' : 'x';
            [[maybe_unused]] ssize_t n = ::write(ready[1], &result, 1);
            char c;
            // Blocks until the parent closes its end; the lock is held all along.
            n = ::read(m_pipe[0], &c, 1);
            _exit(0);
        }
        ::close(m_pipe[0]);
        ::close(ready[1]);
        char result = 0;
        m_holds = ::read(ready[0], &result, 1) == 1 && result == 'w';
        ::close(ready[0]);
    }
    ~LiveChild() {
        ::close(m_pipe[1]);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    pid_t pid() const { return m_pid; }
    bool holds() const { return m_holds; }

private:
    int m_pipe[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_holds = false;
};

pid_t deadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        _exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

TEST(PidFileTest, WritesThePidPrivatelyAndRemovesItOnRelease) {
    TempDir dir;
    const std::string path = dir.file("daemon.pid");
    PidFile file(path);
    ASSERT_EQ(file.acquire(4321), PidFile::WRITTEN);
    EXPECT_EQ(readText(path), "4321\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left beside it.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(file.release(), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(file.release(), 0); // nothing left to release
}

TEST(PidFileTest, WhateverAFileHoldsOnlyALockHolderKeepsIt) {
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"pid of a dead process", std::to_string(deadPid()) + "\n"},
        {"pid of a live process", std::to_string(::getppid()) + "\n"},
        {"our own pid (reused)", std::to_string(::getpid()) + "\n"},
        {"not a number", "pid\n"},
        {"number with trailing text", "123x\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("daemon.pid");
        std::ofstream(path) << c.content;
        ::chmod(path.c_str(), 0644);
        {
            // Nobody holds the lock: the file is taken over, whatever pid it names.
            PidFile file(path);
            ASSERT_EQ(file.acquire(::getpid()), PidFile::WRITTEN);
            EXPECT_EQ(readText(path), std::to_string(::getpid()) + "\n");
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        // The same content with a live holder of the lock: refused, and left untouched.
        std::ofstream(path) << c.content;
        LiveChild holder(path);
        ASSERT_TRUE(holder.holds());
        const std::string held = readText(path);
        EXPECT_EQ(held, std::to_string(holder.pid()) + "\n");
        PidFile file(path);
        ASSERT_EQ(file.acquire(::getpid()), PidFile::HELD_BY_LIVE);
        EXPECT_EQ(file.heldBy(), holder.pid());
        EXPECT_EQ(file.release(), 0);
        EXPECT_EQ(readText(path), held); // not ours: left alone
    }
}

TEST(PidFileTest, LockIsHeldUntilReleaseAndThenFree) {
    TempDir dir;
    const std::string path = dir.file("daemon.pid");
    PidFile first(path);
    ASSERT_EQ(first.acquire(1111), PidFile::WRITTEN);
    // A second open of the file, even in this process, finds the lock taken.
    PidFile second(path);
    EXPECT_EQ(second.acquire(2222), PidFile::HELD_BY_LIVE);
    EXPECT_EQ(second.heldBy(), 1111);
    EXPECT_EQ(readText(path), "1111\n");
    ASSERT_EQ(first.release(), 0);
    EXPECT_EQ(second.acquire(2222), PidFile::WRITTEN);
    EXPECT_EQ(readText(path), "2222\n");
}

TEST(PidFileTest, ConcurrentStartersOnAStaleFileLeaveExactlyOneHolder) {
    // Rounds of starters released at once against a file left by a dead daemon: in every round
    // exactly one gets the file, and the file names it.
    constexpr int kRounds = 40;
    constexpr int kStarters = 8;
    TempDir dir;
    const std::string path = dir.file("daemon.pid");
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::ofstream(path, std::ios::trunc) << deadPid() << "\n";
        int go[2];
        int results[2];
        int hold[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(results), 0);
        ASSERT_EQ(::pipe(hold), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kStarters; ++i) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(go[1]);
                ::close(results[0]);
                ::close(hold[1]);
                char c;
                [[maybe_unused]] ssize_t n = ::read(go[0], &c, 1); // all start together
                PidFile file(path);
                const char result = file.acquire(::getpid()) == PidFile::WRITTEN ? 'w' : 'h';
                n = ::write(results[1], &result, 1);
                n = ::read(hold[0], &c, 1); // the winner holds on until every result is in
                _exit(file.release() == 0 ? 0 : 1);
            }
            children.push_back(pid);
        }
        ::close(go[0]);
        ::close(results[1]);
        ::close(hold[0]);
        ::close(go[1]); // end of file: every starter goes
        int written = 0;
        int held = 0;
        for (int i = 0; i < kStarters; ++i) {
            char c = 0;
            ASSERT_EQ(::read(results[0], &c, 1), 1);
            (c == 'w' ? written : held) += 1;
        }
        EXPECT_EQ(written, 1);
        EXPECT_EQ(held, kStarters - 1);
        const pid_t named = PidFile::readPid(path);
        EXPECT_NE(std::find(children.begin(), children.end(), named), children.end());
        ::close(hold[1]);
        ::close(results[0]);
        for (const pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        // The winner removed the file as it ended.
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST(PidFileTest, SymbolicLinkAtThePathIsNeverFollowed) {
    TempDir dir;
    const std::string target = dir.file("precious.txt");
    std::ofstream(target) << "keep me";
    const std::string path = dir.file("daemon.pid");
    fs::create_symlink(target, path);
    PidFile file(path);
    EXPECT_EQ(file.acquire(777), PidFile::FAILED);
    EXPECT_EQ(readText(target), "keep me");
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(file.release(), 0);
    EXPECT_EQ(readText(target), "keep me");
}

TEST(PidFileTest, ReleaseLeavesAFileThatReplacedOurs) {
    TempDir dir;
    const std::string path = dir.file("daemon.pid");
    PidFile file(path);
    ASSERT_EQ(file.acquire(1111), PidFile::WRITTEN);
    // Someone put another file at the path: it is not the one we locked.
    const std::string other = dir.file("other");
    std::ofstream(other) << "2222\n";
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    EXPECT_EQ(file.release(), 0);
    EXPECT_EQ(readText(path), "2222\n");
}

TEST(PidFileTest, MissingFolderFails) {
    TempDir dir;
    PidFile file(dir.file("no/such/folder/daemon.pid"));
    EXPECT_EQ(file.acquire(1), PidFile::FAILED);
    EXPECT_EQ(file.release(), 0);
}

} // namespace
