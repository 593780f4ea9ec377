// StartupFixture: a home and an install tree of the test's own for DeskStartup, a recording
// DeskManager, scripted prompts, and processes that stand in for an old daemon (copies of
// sleep at the install's bin/orvanta-syncd) or for anything else a stale pid file may name.
// The install tree lies in a folder every user can enter, so a process of user 65534 can run
// the daemon program from it.
// Owned by one test; set up and torn down on its main thread.
#pragma once

#include "clientdb/history_db.h"
#include "clientdb/system_db.h"
#include "core/logger.h"
#include "clientdb/migrate/client_updater.h"
#include "desk/main/desk_startup.h"
#include "support/file_checks.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// What the start-up asked of its manager, in order.
class RecordingManager : public DeskManager {
public:
    explicit RecordingManager(const DeskContext& context, std::vector<std::string>& calls,
                              int migration)
        : m_context(context), m_calls(calls), m_migration(migration) {}

    // kRealMigration runs the real migration on the home folder.
    static constexpr int kRealMigration = 1;

    int clientUpdater() override {
        m_calls.push_back("clientUpdater");
        if (m_migration != kRealMigration) {
            return m_migration;
        }
        ClientUpdater updater(m_context.home.toStdString());
        return updater.UpdateClient();
    }
    void postTerminate() override { m_calls.push_back("postTerminate"); }
    void handleMessage(const QString& text) override {
        m_calls.push_back("handleMessage " + text.toStdString());
    }
    void startService(bool by_wizard) override {
        m_calls.push_back(by_wizard ? "startService wizard" : "startService");
    }
    void showFirstRunWizard() override { m_calls.push_back("showFirstRunWizard"); }

    DeskContext m_context;

private:
    std::vector<std::string>& m_calls;
    int m_migration;
};

// A process the test started; ended and reaped on destruction.
class TestProcess {
public:
    // Runs argv; with ignoreTerm the program starts with SIGTERM ignored.
    explicit TestProcess(const std::vector<std::string>& argv, bool ignoreTerm = false) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::signal(SIGTERM, ignoreTerm ? SIG_IGN : SIG_DFL);
            std::vector<char*> args;
            for (const std::string& a : argv) {
                args.push_back(const_cast<char*>(a.c_str()));
            }
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
    }
    ~TestProcess() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            int st = 0;
            ::waitpid(m_pid, &st, 0);
        }
    }
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // Whether it has ended (reaped here), without waiting; the signal that ended it in *sig.
    bool ended(int* sig = nullptr) {
        if (!m_reaped) {
            int st = 0;
            if (::waitpid(m_pid, &st, WNOHANG) == m_pid) {
                m_reaped = true;
                m_signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
            }
        }
        if (sig != nullptr) {
            *sig = m_signal;
        }
        return m_reaped;
    }
    // Waits until /proc shows it running program (after exec), up to 20 s.
    bool waitExec(const std::string& program) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            std::error_code ec;
            const fs::path exe = fs::read_symlink("/proc/" + std::to_string(m_pid) + "/exe", ec);
            if (!ec && exe == fs::canonical(program)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_signal = 0;
};

class StartupFixture : public ::testing::Test {
public:
    void SetUp() override {
        // The install tree: reachable by user 65534, so not in the test's private TMPDIR.
        char pattern[] = "/tmp/orvanta-install-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_tree = pattern;
        ASSERT_EQ(::chmod(m_tree.c_str(), 0755), 0);
        fs::create_directories(m_tree + "/bin");
        fs::create_directories(m_tree + "/log_template");
        fs::copy_file(sleepProgram(), daemonProgram());
        ::chmod(daemonProgram().c_str(), 0755);
        writeFile(m_tree + "/log_template/syncfolder_c.debug", "ui_mgr_debug = 6\n");
        fs::create_directories(home());
        ::chmod(home().c_str(), 0700);
        SystemDB::destroy();
        HistoryDB::destroy();
    }
    void TearDown() override {
        m_startup.reset();
        SystemDB::destroy();
        HistoryDB::destroy();
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_tree, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink(ec)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
        fs::remove_all(m_tree, ec);
    }

    static std::string sleepProgram() {
        return fs::canonical("/usr/bin/sleep").string();
    }
    std::string home() const { return m_tree + "/home"; }
    std::string data() const { return home() + "/.Orvanta/Orvanta-data"; }
    std::string daemonProgram() const { return m_tree + "/bin/orvanta-syncd"; }

    DeskStartup::Config config() {
        DeskStartup::Config c;
        c.layout.root = QString::fromStdString(m_tree);
        c.home = QString::fromStdString(home());
        c.prompts = &m_prompts;
        c.makeManager = [this](const DeskContext& context) {
            auto manager = std::make_unique<RecordingManager>(context, m_calls, m_migration);
            m_manager = manager.get();
            return manager;
        };
        c.oldDaemonWait = std::chrono::seconds(20);
        c.leadSession = false;
        c.fileLog = false;
        return c;
    }
    // start() on a fresh DeskStartup; its result.
    int start() {
        m_startup = std::make_unique<DeskStartup>(config());
        return m_startup->start();
    }
    int finish(int status) { return m_startup->finish(status); }

    // The data folder with the db folder, as an earlier run leaves it.
    void makeDataFolder() { fs::create_directories(data() + "/db"); }

    std::string m_tree;
    ScriptedPrompts m_prompts;
    std::vector<std::string> m_calls;
    int m_migration = 0;
    RecordingManager* m_manager = nullptr;
    std::unique_ptr<DeskStartup> m_startup;
};

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}
