#include "daemon/pid_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string ownProgramName() {
    return fs::read_symlink("/proc/self/exe").filename().string();
}

// A child of this test program that lives until the object goes.
class LiveChild {
public:
    LiveChild() {
        if (::pipe(m_pipe) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(m_pipe[1]);
            char c;
            // Blocks until the parent closes its end.
            [[maybe_unused]] const ssize_t n = ::read(m_pipe[0], &c, 1);
            _exit(0);
        }
        ::close(m_pipe[0]);
    }
    ~LiveChild() {
        ::close(m_pipe[1]);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    pid_t pid() const { return m_pid; }

private:
    int m_pipe[2] = {-1, -1};
    pid_t m_pid = -1;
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

TEST(PidFileTest, WritesThePidPrivately) {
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
}

TEST(PidFileTest, ExistingFilesAreReplacedUnlessALiveInstanceHoldsThem) {
    LiveChild child;
    ASSERT_GT(child.pid(), 0);
    const std::string self = ownProgramName();
    const struct {
        const char* name;
        std::string content;
        std::string program; // the program a live holder must be
        PidFile::Result expected;
    } cases[] = {
        {"live instance of the program", std::to_string(child.pid()) + "\n", self,
         PidFile::HELD_BY_LIVE},
        {"live process of another program", std::to_string(child.pid()) + "\n", "orvanta-syncd",
         PidFile::WRITTEN},
        {"dead process", std::to_string(deadPid()) + "\n", self, PidFile::WRITTEN},
        {"our own pid (reused)", std::to_string(::getpid()) + "\n", self, PidFile::WRITTEN},
        {"not a number", "pid\n", self, PidFile::WRITTEN},
        {"number with trailing text", std::to_string(child.pid()) + "x\n", self, PidFile::WRITTEN},
        {"empty", "", self, PidFile::WRITTEN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("daemon.pid");
        std::ofstream(path) << c.content;
        PidFile file(path, c.program);
        ASSERT_EQ(file.acquire(::getpid()), c.expected);
        if (c.expected == PidFile::HELD_BY_LIVE) {
            EXPECT_EQ(file.heldBy(), child.pid());
            EXPECT_EQ(readText(path), c.content);
            EXPECT_EQ(file.release(), 0);
            EXPECT_TRUE(fs::exists(path)); // not ours: left alone
        } else {
            EXPECT_EQ(readText(path), std::to_string(::getpid()) + "\n");
        }
    }
}

TEST(PidFileTest, SymbolicLinkAtThePathIsReplacedNotFollowed) {
    TempDir dir;
    const std::string target = dir.file("precious.txt");
    std::ofstream(target) << "keep me";
    const std::string path = dir.file("daemon.pid");
    fs::create_symlink(target, path);
    PidFile file(path);
    ASSERT_EQ(file.acquire(777), PidFile::WRITTEN);
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(readText(path), "777\n");
    EXPECT_EQ(readText(target), "keep me");
}

TEST(PidFileTest, ReleaseLeavesAFileAnotherDaemonWrote) {
    TempDir dir;
    const std::string path = dir.file("daemon.pid");
    PidFile file(path);
    ASSERT_EQ(file.acquire(1111), PidFile::WRITTEN);
    std::ofstream(path, std::ios::trunc) << "2222\n";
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
