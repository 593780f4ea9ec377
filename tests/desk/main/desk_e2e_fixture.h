// The built orvanta-desk run as a process by an end-to-end test: a copy of the staged install
// tree, a home of its own, the fake file manager first on PATH, the started program and its exit
// status. Shared by the end-to-end tests of the tray program.
#pragma once

#include "support/child_process.h"
#include "support/file_checks.h"
#include "support/kexhold_lite.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace deske2e {

using namespace std::chrono_literals;

inline bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit = 120s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

inline unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

inline bool sameBytes(const std::string& a, const std::string& b) {
    return pathExists(a) && pathExists(b) &&
           testsupport::runCommand({"cmp", "-s", a, b}) == 0;
}

// A started orvanta-desk with the environment of the test's user session.
class Desk {
public:
    Desk(const std::string& program, const std::vector<std::string>& env, const std::string& log,
         const std::vector<std::string>& args = {}) {
        std::vector<char*> envp;
        for (const std::string& e : env) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) {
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

} // namespace deske2e

using namespace deske2e;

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

    // The program's environment; display names the platform (offscreen unless a test gives a
    // display of its own) and may override the sanitizer options passed on from the test.
    std::vector<std::string> env(const std::vector<std::string>& display = {"QT_QPA_PLATFORM=offscreen"}) const {
        std::vector<std::string> e = {
            "HOME=" + home(),
            "XDG_RUNTIME_DIR=" + run(),
            "TMPDIR=" + m_dir.path(),
            "PATH=" + m_dir.path() + "/fakebin:" + std::getenv("PATH"),
            "ORVANTA_FAKE_FILE_MANAGER_RECORD=" + record(),
        };
        e.insert(e.end(), display.begin(), display.end());
        for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LANG"}) {
            const std::string given = std::string(pass) + "=";
            bool overridden = false;
            for (const std::string& d : display) {
                overridden = overridden || d.rfind(given, 0) == 0;
            }
            if (const char* value = std::getenv(pass); value != nullptr && !overridden) {
                e.push_back(std::string(pass) + "=" + value);
            }
        }
        return e;
    }
    std::unique_ptr<Desk> startDesk(const std::vector<std::string>& display = {"QT_QPA_PLATFORM=offscreen"}) {
        return std::make_unique<Desk>(tree() + "/bin/orvanta-desk", env(display),
                                      m_dir.path() + "/desk.out");
    }
    // kexhold-lite with alice's share "docs" (view 1) and a stored session, and this home linked
    // to it by seed_link with the share synced at folder().
    std::unique_ptr<testsupport::KexholdLite> linkedServer(const std::string& serial,
                                                           const std::string& session) {
        auto server = std::make_unique<testsupport::KexholdLite>(
            m_dir.path() + "/server",
            std::vector<std::string>{"--account", "alice:secret", "--share", "1:docs", "--grant",
                                     "1:alice:read-write", "--session", session + ":alice",
                                     "--serial", serial});
        EXPECT_EQ(testsupport::runCommand({ORVANTA_SEED_LINK, "--home", home(), "--port",
                                           std::to_string(server->port()), "--serial", serial,
                                           "--session", session, "--user", "alice", "--view-id",
                                           "1", "--share", "docs", "--folder", folder()}),
                  0);
        return server;
    }
    std::string deskOutput() const { return testsupport::ReadBytes(m_dir.path() + "/desk.out"); }
    std::string uiLog() const { return testsupport::ReadBytes(data() + "/log/ui.log"); }

    TempDir m_dir;
};

