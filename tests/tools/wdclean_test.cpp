// orvanta-wdclean run as a program on a real settings database in a private data folder
// (<data>/db/sys.sqlite), with session folders that hold working folders, links and files.
#include "clientdb/system_db.h"
#include "daemon/pid_file.h"

#include "daemon/daemon_process.h"
#include "daemon/object_peer.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kWorking = "/.MarvessaWorkingDirectory";

struct RunResult {
    int status = -1;
    std::string out;
};

RunResult runCleaner(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ORVANTA_WDCLEAN};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ChildProcess p(argv);
    p.closeInput();
    RunResult r;
    r.out = p.readOutput(size_t{1} << 20, std::chrono::minutes(2));
    r.status = p.wait();
    return r;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A data folder with a settings database and session folders s1.. below the test's folder.
class WdcleanTest : public testing::Test {
protected:
    TempDir dir;
    std::string data = dir.file("data");
    std::string db = data + "/db/sys.sqlite";

    void SetUp() override { fs::create_directories(data + "/db"); }

    // Adds a session for dir/name (created, with a working folder holding a file when asked).
    std::string addSession(const std::string& name, bool enabled, bool with_working = true) {
        const std::string folder = dir.file(name);
        fs::create_directories(folder);
        writeFile(folder + "/user.txt", "user's own");
        if (with_working) {
            fs::create_directories(folder + kWorking + "/#MarvRecycle");
            writeFile(folder + kWorking + "/part.tmp", "in flight");
        }
        EXPECT_EQ(SystemDB::initialize(db), 0);
        SessionInfo info;
        info.share_name = name;
        info.sync_folder = folder;
        info.conn_id = 1;
        if (enabled) {
            info.setEnabled();
        }
        EXPECT_EQ(SystemDB::addNewSessionInfo(info), 0);
        SystemDB::destroy();
        return folder;
    }
};

TEST_F(WdcleanTest, RemovesTheWorkingFoldersOfEnabledSessionsOnlyAndIsSilentTheSecondTime) {
    const std::string a = addSession("a", true);
    const std::string b = addSession("b", false);
    const std::string c = addSession("c", true);
    const std::string d = addSession("d", true, /*with_working=*/false);

    RunResult r = runCleaner({db});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists(a + kWorking));
    EXPECT_TRUE(exists(b + kWorking + "/part.tmp")) << "a disabled session's folder is kept";
    EXPECT_FALSE(exists(c + kWorking));
    EXPECT_FALSE(exists(d + kWorking));
    for (const std::string& folder : {a, b, c, d}) {
        EXPECT_EQ(readFile(folder + "/user.txt"), "user's own") << folder;
    }
    // The lock is given back: no pid file is left for a daemon to wonder about.
    EXPECT_FALSE(exists(data + "/config/daemon.pid"));

    r = runCleaner({db});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(exists(b + kWorking + "/part.tmp"));
}

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args; // "@" stands for the test's folder
    std::string out;               // the same substitution
};

TEST_F(WdcleanTest, CommandLinesWithoutADatabaseRemoveNothing) {
    const std::string a = addSession("a", true);
    const CommandLineCase cases[] = {
        {"no argument", {}, std::string("usage: ") + ORVANTA_WDCLEAN + " <settings database>\n"},
        {"missing file", {"@/nothing.sqlite"}, "System DB '@/nothing.sqlite' not existed !!\n"},
        {"empty path", {""}, "System DB '' not existed !!\n"},
    };
    const auto fill = [&](std::string s) {
        for (size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + 1)) {
            s.replace(at, 1, dir.path());
        }
        return s;
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            args.push_back(fill(arg));
        }
        const RunResult r = runCleaner(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, fill(c.out));
        EXPECT_TRUE(exists(a + kWorking + "/part.tmp"));
    }
}

TEST_F(WdcleanTest, NeverRemovesThroughALink) {
    // A victim folder and file outside every session, reached by links.
    const std::string victim = dir.file("victim");
    fs::create_directories(victim + "/inner");
    writeFile(victim + "/keep.txt", "victim");
    writeFile(victim + "/inner/deep.txt", "victim");
    writeFile(dir.file("victim.txt"), "victim file");

    // Session a: its working folder is a link to the victim.
    const std::string a = addSession("a", true, /*with_working=*/false);
    fs::create_directory_symlink(victim, a + kWorking);
    // Session b: a real working folder with links inside to the victim folder and file.
    const std::string b = addSession("b", true);
    fs::create_directory_symlink(victim, b + kWorking + "/to-folder");
    fs::create_directory_symlink(victim, b + kWorking + "/#MarvRecycle/to-folder");
    fs::create_symlink(dir.file("victim.txt"), b + kWorking + "/to-file");

    const RunResult r = runCleaner({db});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Working folder '" + a + kWorking + "' is a symbolic link; left in place\n");
    EXPECT_TRUE(fs::is_symlink(a + kWorking)) << "the link is left for the user to judge";
    EXPECT_FALSE(exists(b + kWorking)) << "links inside are removed as links";
    EXPECT_EQ(readFile(victim + "/keep.txt"), "victim");
    EXPECT_EQ(readFile(victim + "/inner/deep.txt"), "victim");
    EXPECT_EQ(readFile(dir.file("victim.txt")), "victim file");
}

TEST_F(WdcleanTest, RemovesNothingWhileADaemonHoldsItsLock) {
    const std::string a = addSession("a", true);
    struct LockCase {
        const char* name;
        std::string conf;     // client.conf text; empty: no file
        std::string pid_path; // where the daemon locks
    };
    const std::string other = dir.file("elsewhere/run/daemon.pid");
    const LockCase cases[] = {
        {"default place", "", data + "/config/daemon.pid"},
        {"named in client.conf", "pid_file_path=\"" + other + "\"\nui_port=\"0\"\n", other},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(data + "/config");
        fs::remove(data + "/config/client.conf");
        if (!c.conf.empty()) {
            writeFile(data + "/config/client.conf", c.conf);
        }
        fs::create_directories(fs::path(c.pid_path).parent_path());
        {
            // The lock taken as the daemon takes it at start.
            PidFile daemon_lock(c.pid_path);
            ASSERT_EQ(daemon_lock.acquire(::getpid()), PidFile::WRITTEN);
            const RunResult r = runCleaner({db});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "A daemon (pid " + std::to_string(::getpid()) +
                                 ") is using this data folder (it holds '" + c.pid_path +
                                 "'); nothing removed\n");
            EXPECT_TRUE(exists(a + kWorking + "/part.tmp"));
            EXPECT_EQ(PidFile::readPid(c.pid_path), ::getpid()) << "the daemon's file is kept";
        }
    }
    // With the lock released the same run cleans.
    const RunResult r = runCleaner({db});
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists(a + kWorking));
}

TEST(WdcleanDaemonTest, RemovesNothingUnderARunningDaemon) {
    // The real daemon on a data folder in its default place (HOME/.Orvanta/Orvanta-data), with
    // the pid file at its default: the cleaner finds the same file from the database's path.
    TempDir home;
    const std::string data = home.file(".Orvanta/Orvanta-data");
    const std::string db = data + "/db/sys.sqlite";
    const std::string session = home.file("session");
    fs::create_directories(data + "/db");
    fs::create_directories(data + "/config");
    fs::create_directories(session + kWorking);
    writeFile(session + kWorking + "/part.tmp", "in flight");
    ASSERT_EQ(SystemDB::initialize(db), 0);
    SessionInfo info;
    info.share_name = "s";
    info.sync_folder = session;
    info.conn_id = 1;
    info.setEnabled();
    ASSERT_EQ(SystemDB::addNewSessionInfo(info), 0);
    SystemDB::destroy();

    LoopbackListener ui;
    ASSERT_TRUE(ui.ok());
    const std::string conf = data + "/config/client.conf";
    writeFile(conf, "ui_port=\"" + std::to_string(ui.port()) + "\"\nipc_token=\"" +
                        "00112233445566778899aabbccddeeff\"\nlog_file_path=\"" +
                        home.file("daemon.log") + "\"\n");
    DaemonProcess daemon;
    ASSERT_TRUE(daemon.start(ORVANTA_SYNCD_PATH, {conf}, home.path(), home.file("daemon")));
    PObject report;
    ASSERT_TRUE(ui.receive(report, 60000)) << daemon.standardError();

    const RunResult r = runCleaner({db});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "A daemon (pid " + std::to_string(daemon.pid()) +
                         ") is using this data folder (it holds '" + data +
                         "/config/daemon.pid'); nothing removed\n");
    EXPECT_EQ(readFile(session + kWorking + "/part.tmp"), "in flight");

    ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(daemon.waitExit(60000, status));
    EXPECT_EQ(runCleaner({db}).out, "");
    EXPECT_FALSE(exists(session + kWorking));
}

} // namespace
