// orvanta-wdclean run as a program on a real settings database in a private data folder
// (<data>/db/sys.sqlite), with session folders that hold working folders, links and files.
#include "clientdb/system_db.h"
#include "daemon/pid_file.h"

#include "daemon/daemon_process.h"
#include "daemon/object_peer.h"
#include "support/file_checks.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the cleaner as a child process on data folders built here and checks its output, its exit
// status and what is left on disk. addSession() records sessions through SystemDB and fills their
// folders; runCleaner() then starts the program with the database's path, from which it finds the
// data folder, client.conf and the daemon's lock. The library is closed with SystemDB::destroy()
// before the cleaner opens the same database. The tests cover which sessions are cleaned, links on
// the way, a lock that is held, left behind or configured elsewhere, and files that are no
// settings database.
constexpr const char* kWorking = "/.MarvessaWorkingDirectory";

// status stays -1 until the child has been waited for, so it cannot pass for the exit status 0 the
// tests expect.
struct RunResult {
    int status = -1;
    std::string out;
};

std::string readFile(const std::string& path);

// Runs the cleaner; its standard error goes to err_path when one is given.
RunResult runCleaner(const std::vector<std::string>& args, const std::string& err_path = "") {
    std::vector<std::string> argv{ORVANTA_WDCLEAN};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ChildProcess p(argv, err_path);
    // The child sees end of input at once if it reads, instead of waiting for the test.
    p.closeInput();
    RunResult r;
    // Output is read before wait(), since a child blocked on a full pipe would not exit. The read
    // is bounded at 1 MiB (1 << 20 bytes) and two minutes.
    r.out = p.readOutput(size_t{1} << 20, std::chrono::minutes(2));
    r.status = p.wait();
    return r;
}

// Replaces whatever the file held. The parent folder has to exist already, as an ofstream creates
// files but no folders.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// A missing file reads as an empty string, so comparing with a non-empty text also proves that the
// file is still there.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// lstat looks at the last path component itself: a symbolic link counts as existing even when its
// target is gone, which stat would report as missing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A data folder with a settings database and session folders s1.. below the test's folder.
class WdcleanTest : public testing::Test {
protected:
    TempDir dir;
    std::string data = dir.file("data");
    // The database sits two levels below the data folder's root, and the lock's default place is
    // config/daemon.pid under the same root.
    std::string db = data + "/db/sys.sqlite";

    // Only db is made here. A test that needs config creates it, so the others also show how the
    // cleaner copes without one.
    void SetUp() override { fs::create_directories(data + "/db"); }

    // Adds a session for dir/name (created, with a working folder holding a file when asked).
    std::string addSession(const std::string& name, bool enabled, bool with_working = true) {
        const std::string folder = dir.file(name);
        fs::create_directories(folder);
        // Lies beside the working folder, not in it, so it has to survive every run.
        writeFile(folder + "/user.txt", "user's own");
        if (with_working) {
            fs::create_directories(folder + kWorking + "/#MarvRecycle");
            writeFile(folder + kWorking + "/part.tmp", "in flight");
        }
        // EXPECT and not ASSERT, because a function that returns a value cannot use gtest's ASSERT
        // macros. Each call opens the same database again, so sessions add up over several calls.
        EXPECT_EQ(SystemDB::initialize(db), 0);
        SessionInfo info;
        info.share_name = name;
        info.sync_folder = folder;
        info.conn_id = 1;
        if (enabled) {
            info.setEnabled();
        }
        EXPECT_EQ(SystemDB::addNewSessionInfo(info), 0);
        // Closes the database in this process before the cleaner, a separate process, opens it.
        SystemDB::destroy();
        return folder;
    }
};

TEST_F(WdcleanTest, RemovesTheWorkingFoldersOfEnabledSessionsOnlyAndIsSilentTheSecondTime) {
    const std::string a = addSession("a", true);
    const std::string b = addSession("b", false);
    const std::string c = addSession("c", true);
    // Enabled but without a working folder: the cleaner has to pass over it without a message.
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

    // a and c have nothing left to remove by now, and that too has to pass without output.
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
    // An enabled session with a full working folder gives a wrong run something to remove; with no
    // session the test would prove nothing.
    const std::string a = addSession("a", true);
    const CommandLineCase cases[] = {
        {"no argument", {}, std::string("usage: ") + ORVANTA_WDCLEAN + " <settings database>\n"},
        {"missing file", {"@/nothing.sqlite"}, "System DB '@/nothing.sqlite' not existed !!\n"},
        {"empty path", {""}, "System DB '' not existed !!\n"},
    };
    // Puts the test's folder in place of "@" in arguments and expected output alike. With the
    // folder /tmp/x, "@/nothing.sqlite" becomes "/tmp/x/nothing.sqlite".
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
    // Here the link stands at the working folder's own name, so removing its contents would empty
    // the victim. Below, in b, the links are entries of a real working folder.
    fs::create_directory_symlink(victim, a + kWorking);
    // Session b: a real working folder with links inside to the victim folder and file.
    const std::string b = addSession("b", true);
    fs::create_directory_symlink(victim, b + kWorking + "/to-folder");
    // One level deeper than to-folder, so the removal has to treat links properly in subfolders as
    // well.
    fs::create_directory_symlink(victim, b + kWorking + "/#MarvRecycle/to-folder");
    fs::create_symlink(dir.file("victim.txt"), b + kWorking + "/to-file");

    const RunResult r = runCleaner({db});
    EXPECT_EQ(r.status, 0);
    // The only line printed is about a; the links inside b go without a message.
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
    // Outside config but still inside the data folder, which is why the configured path is
    // honoured here.
    const std::string other = data + "/run/daemon.pid";
    const LockCase cases[] = {
        {"default place", "", data + "/config/daemon.pid"},
        {"named in client.conf", "pid_file_path=\"" + other + "\"\nui_port=\"0\"\n", other},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(data + "/config");
        // Clears the previous case's settings, so an empty conf really means the default place.
        // Removing a file that does not exist is no error.
        fs::remove(data + "/config/client.conf");
        if (!c.conf.empty()) {
            writeFile(data + "/config/client.conf", c.conf);
        }
        fs::create_directories(fs::path(c.pid_path).parent_path());
        {
            // The lock taken as the daemon takes it at start.
            PidFile daemon_lock(c.pid_path);
            // This test process plays the daemon, so its own pid is the one the cleaner has to
            // report. The lock lasts until the end of the block, when daemon_lock is destroyed.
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
    // client.conf from the second case is still in place, so this run takes its lock at
    // run/daemon.pid.
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists(a + kWorking));
}

TEST(WdcleanDaemonTest, RemovesNothingUnderARunningDaemon) {
    // The real daemon on a data folder in its default place (HOME/.Orvanta/Orvanta-data), with
    // the pid file at its default: the cleaner finds the same file from the database's path.
    TempDir home;
    // The test does not use the fixture, as the data folder has to lie under the home that the
    // daemon is given.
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

    // Opened before client.conf is written, because the port it received goes into ui_port.
    LoopbackListener ui;
    ASSERT_TRUE(ui.ok());
    const std::string conf = data + "/config/client.conf";
    writeFile(conf, "ui_port=\"" + std::to_string(ui.port()) + "\"\nipc_token=\"" +
                        "00112233445566778899aabbccddeeff\"\nlog_file_path=\"" +
                        home.file("daemon.log") + "\"\n");
    DaemonProcess daemon;
    ASSERT_TRUE(daemon.start(ORVANTA_SYNCD_PATH, {conf}, home.path(), home.file("daemon")));
    PObject report;
    // The first object from the daemon shows that it is up. A cleaner started earlier could find
    // the lock still free and remove the folder.
    ASSERT_TRUE(ui.receive(report, 60000)) << daemon.standardError();

    const RunResult r = runCleaner({db});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "A daemon (pid " + std::to_string(daemon.pid()) +
                         ") is using this data folder (it holds '" + data +
                         "/config/daemon.pid'); nothing removed\n");
    EXPECT_EQ(readFile(session + kWorking + "/part.tmp"), "in flight");

    // The daemon has to be gone, and not merely signalled, before the next run, which expects the
    // lock to be free.
    ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(daemon.waitExit(60000, status));
    EXPECT_EQ(runCleaner({db}).out, "");
    EXPECT_FALSE(exists(session + kWorking));
}

// --- the cleaner run by root on a data folder a user controls --------------------------------------

TEST_F(WdcleanTest, ALockFileNamedOutsideTheDataFolderIsNeverTouched) {
    const std::string a = addSession("a", true);
    const std::string victim = dir.file("victim");
    struct Case {
        const char* name;
        std::string configured;
    };
    // The second path begins with the data folder's name but leaves it: data/config/../../victim
    // is the victim folder beside data, so comparing prefixes would not be enough. The last one
    // names folders that do not exist, to show that none are created on the way.
    const Case cases[] = {
        {"another folder", victim + "/owned-by-root"},
        {"out through ..", data + "/config/../../victim/owned-by-root"},
        {"relative", "../victim/owned-by-root"},
        {"a folder that does not exist", victim + "/made/by/us/daemon.pid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(victim);
        writeFile(victim + "/owned-by-root", "root's own\n");
        // Made anew for each case, since the previous run removed it.
        fs::create_directories(a + kWorking);
        writeFile(a + kWorking + "/part.tmp", "in flight");
        fs::create_directories(data + "/config");
        writeFile(data + "/config/client.conf", "pid_file_path=\"" + c.configured + "\"\n");

        // Standard error goes to its own file: the warning about the configured path belongs
        // there, while standard output has to stay empty.
        const RunResult r = runCleaner({db}, dir.file("err"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(readFile(dir.file("err")).find("' in client.conf lies outside the data folder '"),
                  std::string::npos)
            << readFile(dir.file("err"));
        EXPECT_EQ(readFile(victim + "/owned-by-root"), "root's own\n");
        // The folder listing catches what the content check cannot: a new pid file or a "made"
        // folder in the victim.
        EXPECT_EQ(folderNames(victim), std::vector<std::string>{"owned-by-root"});
        // The default lock was taken instead, and the cleaning done under it.
        EXPECT_FALSE(exists(a + kWorking));
        // The cleaner created this file for its own lock, so it takes it away again; a file that
        // was there before is kept, as the next test shows.
        EXPECT_FALSE(exists(data + "/config/daemon.pid"));
    }
}

TEST_F(WdcleanTest, AFileFoundAtTheLocksPlaceIsLockedAsItIsAndKept) {
    const std::string a = addSession("a", true);
    const std::string victim = dir.file("victim.txt");
    struct Case {
        const char* name;
        bool hard_link; // else a dead daemon's pid file
    };
    // What counts is whether the lock is held, not whether the file exists or which pid it names:
    // 4242 is only text left in it.
    for (const Case& c : {Case{"a dead daemon's pid file", false}, Case{"a hard link", true}}) {
        SCOPED_TRACE(c.name);
        fs::create_directories(a + kWorking);
        writeFile(a + kWorking + "/part.tmp", "in flight");
        fs::create_directories(data + "/config");
        // The last case's file has to go first, as copy_file and create_hard_link both fail on an
        // existing target. Removing a hard link's name leaves the other name's data alone.
        fs::remove(data + "/config/daemon.pid");
        writeFile(victim, "4242\n");
        if (c.hard_link) {
            // Both names now share one file, so a pid written or a truncation done at the lock's
            // place would show in the victim.
            fs::create_hard_link(victim, data + "/config/daemon.pid");
        } else {
            fs::copy_file(victim, data + "/config/daemon.pid");
        }

        const RunResult r = runCleaner({db});
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(exists(a + kWorking)) << "the lock was free, so the cleaning was done";
        EXPECT_EQ(readFile(data + "/config/daemon.pid"), "4242\n");
        EXPECT_EQ(readFile(victim), "4242\n");
    }
}

TEST_F(WdcleanTest, LinksInTheDataFolderAreNeverFollowed) {
    const std::string a = addSession("a", true);
    const std::string victim = dir.file("victim");
    struct Case {
        const char* name;
        std::string link;   // made in the data folder, to the victim (folder or file)
        std::string target;
        std::string out;    // how the run ends
    };
    // With config itself a link, the cleaner stops before it has a folder for the lock; with only
    // the pid file a link, it stops at taking the lock. Hence the two different messages.
    const Case cases[] = {
        {"the config folder", data + "/config", victim,
         "Cannot create the folder of the daemon's lock '" + data +
             "/config/daemon.pid' (a symbolic link is on the way); nothing removed\n"},
        {"the pid file", data + "/config/daemon.pid", victim + "/owned-by-root",
         "Cannot take the daemon's lock '" + data +
             "/config/daemon.pid' (a symbolic link is on the way); nothing removed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a symbolic link and not what it points to, so the victim survives the
        // change of case.
        fs::remove_all(data + "/config");
        fs::create_directories(victim);
        writeFile(victim + "/owned-by-root", "root's own\n");
        fs::create_directories(fs::path(c.link).parent_path());
        fs::create_symlink(c.target, c.link);

        const RunResult r = runCleaner({db});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(exists(a + kWorking + "/part.tmp"));
        EXPECT_EQ(readFile(victim + "/owned-by-root"), "root's own\n");
        // In the first case a followed link would have put daemon.pid here.
        EXPECT_EQ(folderNames(victim), std::vector<std::string>{"owned-by-root"});
        EXPECT_TRUE(fs::is_symlink(c.link));
    }
}

TEST_F(WdcleanTest, AFileThatIsNoSettingsDatabaseGetsNothingCreated) {
    struct Case {
        const char* name;
        std::string content;
    };
    // An SQLite file of another kind: one table that is no settings table.
    const std::string other = dir.file("other.sqlite");
    {
        // Built with SQLite directly, so the file is a valid database and can be refused only for
        // its tables.
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(other.c_str(), &handle), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(handle, "CREATE TABLE t (x INTEGER)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // Closed before readFile() copies its bytes into the cases below.
        sqlite3_close(handle);
    }
    const Case cases[] = {
        {"empty", ""},
        {"text", "not a database at all\n"},
        {"another database", readFile(other)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a data folder of its own, so the listings below show only what this run
        // left.
        const std::string other_data = dir.file(std::string("data-") + c.name);
        fs::create_directories(other_data + "/db");
        const std::string file = other_data + "/db/sys.sqlite";
        writeFile(file, c.content);

        const RunResult r = runCleaner({file});
        EXPECT_EQ(r.status, 0);
        // rfind from position 0 tests for a prefix; the reason in brackets differs from case to
        // case and is not compared.
        EXPECT_EQ(r.out.rfind("'" + file + "' is not a settings database (", 0), 0u) << r.out;
        EXPECT_EQ(readFile(file), c.content);
        // No config folder means that the file was refused before any lock was prepared.
        EXPECT_EQ(folderNames(other_data), std::vector<std::string>{"db"});
        // Nor may a journal or a log appear beside the refused file.
        EXPECT_EQ(folderNames(other_data + "/db"), std::vector<std::string>{"sys.sqlite"});
    }
}

} // namespace
