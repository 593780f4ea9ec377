// The built orvanta-desk end to end, headless: a copy of the staged install tree, a home seeded
// by seed_link against kexhold-lite, the fake file manager first on PATH. The program starts the
// real daemon, which syncs a file each way; the history database gets both; a second start hands
// over and opens the folder; two SIGTERMs end it once, cleanly, with the daemon.
#include "support/child_process.h"
#include "support/file_checks.h"
#include "support/kexhold_lite.h"
#include "support/sqlite_shell.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit = 120s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

bool sameBytes(const std::string& a, const std::string& b) {
    return pathExists(a) && pathExists(b) &&
           testsupport::runCommand({"cmp", "-s", a, b}) == 0;
}

// A started orvanta-desk with the environment of the test's user session.
class Desk {
public:
    Desk(const std::string& program, const std::vector<std::string>& env, const std::string& log) {
        std::vector<char*> envp;
        for (const std::string& e : env) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        if (::posix_spawn(&m_pid, program.c_str(), &fa, nullptr, argv, envp.data()) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Desk() {
        if (m_pid > 0 && m_status == kRunning) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }
    // Its exit status once it has ended within limit; kRunning when it still runs, -2 when a
    // signal ended it.
    int exitStatus(std::chrono::milliseconds limit) {
        waitFor(
            [this] {
                int st = 0;
                if (m_status == kRunning && ::waitpid(m_pid, &st, WNOHANG) == m_pid) {
                    m_status = WIFEXITED(st) ? WEXITSTATUS(st) : -2;
                }
                return m_status != kRunning;
            },
            limit);
        return m_status;
    }
    static constexpr int kRunning = -100;

private:
    pid_t m_pid = -1;
    int m_status = kRunning;
};

} // namespace

class DeskEndToEnd : public ::testing::Test {
public:
    void SetUp() override {
        // The install tree: copies, so the program finds its tree (a link would resolve back).
        ::setenv("ORVANTA_KEXHOLD_BIN", ORVANTA_KEXHOLD_PROGRAM, 0);
        fs::create_directories(tree());
        for (const char* folder : {"bin", "images", "conf", "log_template", "help"}) {
            const fs::path from = fs::path(ORVANTA_STAGE_DIR) / folder;
            if (fs::exists(from)) {
                fs::copy(from, tree() + "/" + folder, fs::copy_options::recursive);
            }
        }
        fs::create_directories(home());
        fs::create_directories(run());
        ::chmod(run().c_str(), 0700);
        fs::create_directories(m_dir.path() + "/fakebin");
        fs::copy_file(ORVANTA_FAKE_FILE_MANAGER, m_dir.path() + "/fakebin/nautilus");
    }

    std::string tree() const { return m_dir.path() + "/tree"; }
    std::string home() const { return m_dir.path() + "/home"; }
    std::string run() const { return m_dir.path() + "/run"; }
    std::string data() const { return home() + "/.Orvanta/Orvanta-data"; }
    std::string folder() const { return home() + "/Sync"; }
    std::string record() const { return m_dir.path() + "/nautilus.json"; }

    std::vector<std::string> env() const {
        std::vector<std::string> e = {
            "HOME=" + home(),
            "XDG_RUNTIME_DIR=" + run(),
            "TMPDIR=" + m_dir.path(),
            "QT_QPA_PLATFORM=offscreen",
            "PATH=" + m_dir.path() + "/fakebin:" + std::getenv("PATH"),
            "ORVANTA_FAKE_FILE_MANAGER_RECORD=" + record(),
        };
        for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LANG"}) {
            if (const char* value = std::getenv(pass)) {
                e.push_back(std::string(pass) + "=" + value);
            }
        }
        return e;
    }
    std::unique_ptr<Desk> startDesk() {
        return std::make_unique<Desk>(tree() + "/bin/orvanta-desk", env(),
                                      m_dir.path() + "/desk.out");
    }
    std::string deskOutput() const { return testsupport::ReadBytes(m_dir.path() + "/desk.out"); }
    std::string uiLog() const { return testsupport::ReadBytes(data() + "/log/ui.log"); }

    TempDir m_dir;
};

TEST_F(DeskEndToEnd, RunsTheDaemonSyncsBothWaysHandsOverASecondStartAndQuitsOnce) {
    const std::string serial = "KX-LITE-0042";
    const std::string session = "S-DESK-0001";
    testsupport::KexholdLite server(
        m_dir.path() + "/server",
        {"--account", "alice:secret", "--share", "1:docs", "--grant", "1:alice:read-write",
         "--session", session + ":alice", "--serial", serial});
    ASSERT_EQ(testsupport::runCommand({ORVANTA_SEED_LINK, "--home", home(), "--port",
                                       std::to_string(server.port()), "--serial", serial,
                                       "--session", session, "--user", "alice", "--view-id", "1",
                                       "--share", "docs", "--folder", folder()}),
              0);

    auto desk = startDesk();
    ASSERT_GT(desk->pid(), 0);
    ASSERT_TRUE(waitFor([&] { return pathExists(data() + "/ui.pid"); })) << deskOutput();
    EXPECT_EQ(testsupport::ReadBytes(data() + "/ui.pid"),
              "pid=\"" + std::to_string(desk->pid()) + "\"\n");
    const std::string conf = data() + "/config/client.conf";
    ASSERT_TRUE(waitFor([&] { return pathExists(conf); })) << uiLog();
    EXPECT_EQ(modeOf(conf), 0600u);
    const std::string daemonPid = data() + "/config/daemon.pid";
    ASSERT_TRUE(waitFor([&] { return pathExists(daemonPid); })) << uiLog();
    const pid_t daemon = std::atoi(testsupport::ReadBytes(daemonPid).c_str());
    ASSERT_GT(daemon, 0);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(daemon) + "/exe"),
              fs::canonical(tree() + "/bin/orvanta-syncd"));

    // A file each way, compared byte for byte.
    const std::string share = m_dir.path() + "/server/shares/docs";
    testsupport::WriteBytes(folder() + "/from-desk.txt", "written in the sync folder\n");
    EXPECT_TRUE(waitFor([&] { return sameBytes(folder() + "/from-desk.txt", share + "/from-desk.txt"); }))
        << testsupport::ReadBytes(data() + "/log/daemon.log");
    testsupport::WriteBytes(share + "/from-server.txt", "written by another client\n");
    ASSERT_EQ(testsupport::runCommand({ORVANTA_CTL_PATH, "--port", std::to_string(server.port()),
                                       "--command", "240", "action=reindex", "session=" + session,
                                       "view_id=1"}),
              0);
    EXPECT_TRUE(waitFor([&] { return sameBytes(share + "/from-server.txt", folder() + "/from-server.txt"); }))
        << testsupport::ReadBytes(data() + "/log/daemon.log");

    // Both reach the history database.
    const std::string history = data() + "/db/history.sqlite";
    EXPECT_TRUE(waitFor([&] {
        const std::string rows = testsupport::sqliteShell(history, "SELECT name FROM history_table ORDER BY name;");
        return rows.find("from-desk.txt") != std::string::npos &&
               rows.find("from-server.txt") != std::string::npos;
    })) << testsupport::sqliteShell(history, "SELECT * FROM history_table;");

    // A second start hands over and ends with 0; the running one opens the folder.
    auto second = startDesk();
    EXPECT_EQ(second->exitStatus(60s), 0) << deskOutput();
    ASSERT_TRUE(waitFor([&] { return pathExists(record()); })) << uiLog();
    const std::string opened = testsupport::ReadBytes(record());
    EXPECT_NE(opened.find("\"" + folder() + "\""), std::string::npos) << opened;
    EXPECT_NE(opened.find("\"LD_LIBRARY_PATH\": \"\""), std::string::npos) << opened;
    EXPECT_EQ(testsupport::ReadBytes(data() + "/ui.pid"),
              "pid=\"" + std::to_string(desk->pid()) + "\"\n");

    // Two SIGTERMs: one shutdown, exit 0, both pid files gone, the daemon ended.
    ASSERT_EQ(::kill(desk->pid(), SIGTERM), 0);
    ASSERT_EQ(::kill(desk->pid(), SIGTERM), 0);
    EXPECT_EQ(desk->exitStatus(180s), 0) << deskOutput();
    EXPECT_FALSE(pathExists(data() + "/ui.pid"));
    EXPECT_FALSE(pathExists(daemonPid));
    EXPECT_TRUE(waitFor([&] { return ::kill(daemon, 0) != 0 && errno == ESRCH; }, 30s));
    const std::string log = uiLog();
    size_t quits = 0;
    for (size_t at = log.find("quit orvanta"); at != std::string::npos;
         at = log.find("quit orvanta", at + 1)) {
        ++quits;
    }
    EXPECT_EQ(quits, 1u) << log;
}
