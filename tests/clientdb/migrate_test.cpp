// The start-up migration against real SQLite files: every starting release, the driver's
// outcomes, the step mends, interruption at every file operation (failed or killed), the
// write-ahead log and the legacy import.
#include "migrate_fixture.h"

#include "support/sweep_sample.h"

#include "clientdb/migrate/migrate_log.h"
#include "clientdb/system_db.h"
#include "core/config.h"
#include "core/file_op_syscalls.h"
#include "core/logger.h"
#include "detect/file_event_db.h"
#include "detect/filter_db.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace migratetest;

namespace {

// Lists the release steps a run should report, each step named after the release it starts from.
// Releases below 4 are lifted to 4, so 0 and 4 both give 4 to 12 (nine steps), 11 gives {11, 12},
// and 13 gives an empty list because the loop never starts.
std::vector<int> stepsFrom(int release) {
    std::vector<int> out;
    for (int r = std::max(release, 4); r <= 12; ++r) {
        out.push_back(r);
    }
    return out;
}

// Every byte of every file under a folder, by path.
std::map<std::string, std::string> snapshot(const std::string& root) {
    // Folders are recorded as "<dir>", so even an empty folder that appears or vanishes changes
    // the result. With the error_code overloads a root that does not exist yields the end
    // iterator, and so an empty map, instead of an exception.
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        out[it->path().string()] = it->is_regular_file() ? readText(it->path().string()) : "<dir>";
    }
    return out;
}

// The libraries that open these files afterwards can read and write them.
void expectOpenable(const Installation& in) {
    // SystemDB is used through static calls and so holds one database at a time; it is destroyed
    // again below before the raw query on the same file. A failed ASSERT here returns from this
    // helper alone, and the calling test goes on.
    ASSERT_EQ(SystemDB::initialize(in.sys), 0);
    std::list<ConnectionEntry> entries;
    EXPECT_EQ(SystemDB::getConnectionEntryList(entries), 0);
    EXPECT_EQ(entries.size(), 2u);
    SessionInfo info;
    EXPECT_EQ(SystemDB::getSessionInfoBySessionID(2, info), 0);
    EXPECT_EQ(info.share_name.str(), "docs");
    EXPECT_EQ(info.sync_folder.str(), in.syncFolder(2));
    // The write goes through the library and is read back with plain SQL afterwards, which shows
    // that it reached the file and not just the library's own state.
    EXPECT_EQ(SystemDB::setConnectionStatus(3, 1), 0);
    SystemDB::destroy();
    EXPECT_EQ(one(in.sys, "SELECT status FROM connection_table WHERE id = 3"), "1");

    FileEventDB events;
    ASSERT_EQ(events.initialize(in.eventDB(1)), 0);
    DBFileInfo rec;
    // A found record answers 1 here, unlike the neighbouring calls, where 0 is success.
    EXPECT_EQ(events.getEventInfo("/docs/a.txt", rec), 1);
    EXPECT_EQ(rec.syncID, 111u);
    EXPECT_EQ(events.setSyncId(500), 0);
    events.destroy();
    EXPECT_EQ(one(in.eventDB(1), "SELECT value FROM config_table WHERE key = 'sync_id'"), "500");

    FilterDB filters;
    ASSERT_EQ(filters.initialize(in.filter), 0);
    EXPECT_EQ(filters.setFilter(1, 3, -13, "*.tmp"), 0);
    FilterInfo size;
    EXPECT_EQ(filters.getSizeFilter(2, size), 0);
    EXPECT_EQ(filters.destroy(), 0);
}

class MigrateTest : public testing::Test {
protected:
    // Layouts of databases created new, the yardstick for every migrated file. They are built once
    // per suite and shared by its tests, so tests must treat them as read-only. The derived suites
    // use the same two pointers, which works because suites run one after another and each
    // teardown clears them.
    static FreshLayouts* fresh;
    static TempDir* log_levels;
    static void SetUpTestSuite() {
        fresh = new FreshLayouts();
        // Every run of the migration warns of the same few things (an installation of an old
        // release has them); hundreds of runs made the same lines hundreds of times. Errors,
        // the injected failures' included, still show.
        log_levels = new TempDir();
        // The levels file has to be written before the logger is initialised from it. Teardown
        // goes the opposite way: the logger is reset first, then the folder holding the file is
        // deleted.
        writeFile(log_levels->file("levels"), std::string(migratelog::kTag) + " = 3\n");
        ASSERT_EQ(Logger::Initialize(Logger::STDERR_LOGGER, "", log_levels->file("levels"), 2), 0);
    }
    static void TearDownTestSuite() {
        Logger::ResetForTesting();
        delete log_levels;
        log_levels = nullptr;
        delete fresh;
        fresh = nullptr;
    }
};
FreshLayouts* MigrateTest::fresh = nullptr;
TempDir* MigrateTest::log_levels = nullptr;

// ---------------------------------------------------------------- every starting release

class EveryRelease : public MigrateTest, public testing::WithParamInterface<int> {};

// Builds an installation of the given release, migrates it with one call and checks the steps, the
// final layout and rows, and use through the real libraries. The libraries write to the files (a
// status, a sync id, a filter), so the second start also shows that data changed in normal use
// does not set off a step.
TEST_P(EveryRelease, ReachesTheCurrentLayoutWithEveryRow) {
    const int release = GetParam();
    Installation in;
    in.build(release);
    ClientUpdater updater(in.home.path());
    ASSERT_EQ(updater.UpdateClient(), ClientUpdater::kDone);
    EXPECT_EQ(updater.stepsRun(), stepsFrom(release));
    expectCurrent(in, *fresh);
    expectOpenable(in);

    // A second start finds nothing to do.
    ClientUpdater again(in.home.path());
    EXPECT_EQ(again.UpdateClient(), ClientUpdater::kDone);
    EXPECT_TRUE(again.stepsRun().empty());
}

// The upper bound of Range is exclusive: the releases are 0 to 13, and 13 is the case where the
// first start already has no step to run.
INSTANTIATE_TEST_SUITE_P(Releases, EveryRelease, testing::Range(0, 14));

TEST_F(MigrateTest, NewerReleaseIsRefusedAndLeftAlone) {
    Installation in;
    in.build(13);
    // 14 is one above the newest release the steps can reach. The row is updated, not inserted, so
    // this relies on build(13) having written it.
    sql(in.sys, "UPDATE system_table SET value = 14 WHERE key = 'release_version';");
    // At release 13 a leftover legacy folder like this one is deleted. Planting it here shows that
    // the refusal comes before that clean-up too, since the snapshot taken next includes it.
    writeFile(in.data + "/conf/client.conf", "server = \"x\"\n");
    const auto before = snapshot(in.data);
    ClientUpdater updater(in.home.path());
    EXPECT_EQ(updater.UpdateClient(), ClientUpdater::kNewerRelease);
    EXPECT_TRUE(updater.stepsRun().empty());
    EXPECT_EQ(snapshot(in.data), before);
}

// ---------------------------------------------------------------- the driver's outcomes

TEST_F(MigrateTest, OutcomesOfWhatTheDataFolderHolds) {
    // One starting state and its outcome. make fills an empty installation, result is the code
    // UpdateClient must return, and in none of the cases may a release step run or a byte under
    // the home folder change.
    struct Case {
        const char* name;
        std::function<void(Installation&)> make;
        int result;
        bool sys_created; // sys.sqlite exists afterwards
    };
    auto valid_sys = [](Installation& in) { sql(in.sys, in.sysScript(13)); };
    // Writes good settings, lets f damage their bytes and puts them back. The session folder is
    // added so that the run cannot end early with kSettingsWithoutSessions; the damage itself has
    // to cause the failure.
    auto corrupt = [valid_sys](Installation& in, const std::function<void(std::string&)>& f) {
        valid_sys(in);
        std::string bytes = readText(in.sys);
        f(bytes);
        writeFile(in.sys, bytes);
        fs::create_directories(in.session(1));
    };
    const std::vector<Case> cases = {
        {"nothing", [](Installation&) {}, ClientUpdater::kDone, false},
        // Settings without session folders: linked servers are never moved out of sight
        // unasked, while what a first start wrote before its set-up was finished is used as it
        // is (the language chosen in it included).
        {"settings with linked servers, no session folder",
         [valid_sys](Installation& in) { valid_sys(in); },
         ClientUpdater::kSettingsWithoutSessions, true},
        {"settings with a server but no share, no session folder",
         [](Installation& in) {
             sql(in.sys, in.sysScript(13) + "DELETE FROM session_table;");
         },
         ClientUpdater::kSettingsWithoutSessions, true},
        {"settings of a set-up never finished",
         [](Installation& in) {
             sql(in.sys, std::string(kSystemDBCreateScript) +
                             "INSERT INTO system_table VALUES ('language', 'deu');");
         },
         ClientUpdater::kDone, true},
        // A share row alone is something linked, and settings whose rows cannot be read are
        // never taken as a set-up that did not finish.
        {"settings with a share but no server row, no session folder",
         [](Installation& in) {
             sql(in.sys, std::string(kSystemDBCreateScript) +
                             "INSERT INTO session_table (conn_id, share_name) VALUES (1, 'docs');");
         },
         ClientUpdater::kSettingsWithoutSessions, true},
        {"settings whose server rows cannot be read, no session folder",
         [](Installation& in) {
             sql(in.sys, std::string(kSystemDBCreateScript) + "DROP TABLE connection_table;");
         },
         ClientUpdater::kSettingsWithoutSessions, true},
        {"settings of an older release with nothing linked, no session folder",
         [](Installation& in) {
             // Both link tables are empty, as in the unfinished set-up above, yet the result
             // differs: settings that carry an older release are not taken for a first start that
             // broke off.
             sql(in.sys, in.sysScript(10) +
                             "DELETE FROM session_table; DELETE FROM connection_table;");
         },
         ClientUpdater::kSettingsWithoutSessions, true},
        {"session folder only", [](Installation& in) { fs::create_directories(in.session(1)); },
         ClientUpdater::kFailed, false},
        {"zero bytes",
         [](Installation& in) {
             // SQLite opens a zero-byte file without complaint as an empty database, so opening it
             // successfully proves nothing; the run has to fail on what the file lacks.
             writeFile(in.sys, "");
             fs::create_directories(in.session(1));
         },
         ClientUpdater::kFailed, true},
        {"random bytes",
         [](Installation& in) {
             std::string junk(8192, '\0');
             // Repeatable junk: 131 is odd, so each stretch of 256 bytes holds every byte value
             // once. The file begins 7, 138, 13, which is not the header text of an SQLite file.
             for (size_t i = 0; i < junk.size(); ++i)
                 junk[i] = static_cast<char>(i * 131 + 7);
             writeFile(in.sys, junk);
             fs::create_directories(in.session(1));
         },
         ClientUpdater::kFailed, true},
        {"truncated",
         [corrupt](Installation& in) {
             corrupt(in, [](std::string& b) { b.resize(b.size() / 2); });
         },
         ClientUpdater::kFailed, true},
        {"damaged page",
         [corrupt](Installation& in) {
             corrupt(in, [](std::string& b) {
                 // Overwrites the 56 bytes from offset 4104 to 4159. With SQLite's default page
                 // size of 4096 they lie in the second page, so the file header stays intact and
                 // the damage shows only once that page is read or checked. The size test keeps
                 // the loop inside a shorter file.
                 for (size_t i = 4096 + 8; i < 4096 + 64 && i < b.size(); ++i)
                     b[i] = '\xff';
             });
         },
         ClientUpdater::kFailed, true},
        {"no release row",
         [](Installation& in) {
             // Everything but the release row is valid. Without it the starting step is unknown,
             // and the run must fail instead of assuming the oldest or the newest release.
             sql(in.sys,
                 in.sysScript(13) + "DELETE FROM system_table WHERE key = 'release_version';");
             fs::create_directories(in.session(1));
         },
         ClientUpdater::kFailed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation in;
        c.make(in);
        // The whole home folder is recorded, not just the data folder. A data folder created for
        // the "nothing" case, or a journal left beside a database that was merely inspected, would
        // make the comparison at the end fail.
        const auto before = snapshot(in.home.path());
        ClientUpdater updater(in.home.path());
        EXPECT_EQ(updater.UpdateClient(), c.result);
        EXPECT_TRUE(updater.stepsRun().empty());
        EXPECT_EQ(fs::exists(in.sys), c.sys_created);
        // Nothing is moved aside, created or repaired.
        EXPECT_EQ(snapshot(in.home.path()), before);
    }
}

TEST_F(MigrateTest, EmptyHomeIsAnError) {
    // Two ways to have no home: an empty string passed in, and the default constructor with HOME
    // unset. The list type is spelled out because a string literal and nullptr do not deduce to
    // one element type.
    for (const char* home : std::initializer_list<const char*>{"", nullptr}) {
        std::unique_ptr<ClientUpdater> updater;
        if (home == nullptr) {
            const char* saved = std::getenv("HOME");
            // The value is copied because the pointer from getenv may no longer be valid after
            // unsetenv. HOME is put back before UpdateClient runs, so the home folder has to be
            // settled in the constructor.
            const std::string keep = saved ? saved : "";
            unsetenv("HOME");
            updater = std::make_unique<ClientUpdater>();
            if (saved)
                setenv("HOME", keep.c_str(), 1);
        } else {
            updater = std::make_unique<ClientUpdater>(home);
        }
        EXPECT_EQ(updater->UpdateClient(), ClientUpdater::kFailed);
        EXPECT_TRUE(updater->dataPath().empty());
    }
}

TEST_F(MigrateTest, LeftoverLegacyConfFolderIsRemovedWithoutImport) {
    Installation in;
    in.build(13);
    writeFile(in.data + "/conf/client.conf", "server = \"x\"\n");
    sql(in.data + "/db/event-db.sqlite", "CREATE TABLE eventinfo (x);");
    sql(in.data + "/db/file-status.sqlite", "CREATE TABLE s (x);");
    // The settings are compared byte for byte. An import would have written the server "x" from
    // the old conf file into them, so equal bytes show that the legacy files were deleted unread
    // or at least unused.
    const std::string sys_before = readText(in.sys);
    ClientUpdater updater(in.home.path());
    EXPECT_EQ(updater.UpdateClient(), ClientUpdater::kDone);
    EXPECT_FALSE(fs::exists(in.data + "/conf"));
    EXPECT_FALSE(fs::exists(in.data + "/db/event-db.sqlite"));
    EXPECT_EQ(readText(in.sys), sys_before);
}

// ---------------------------------------------------------------- step mends

TEST_F(MigrateTest, PortIsAppendedPerRowOnlyForAddressModesAndOnce) {
    // port is the separate column of the old layout; expected is server_name once the whole chain
    // has run.
    struct Row {
        int id, mode;
        const char* name;
        int port;
        const char* expected;
    };
    // Modes 1 and 2 get ":port" appended, modes 3 and 0 keep their name. The test for an appended
    // port looks at the row's own port, not at any colon: "done:5000" with port 5000 stays, while
    // "other:80" with port 81 becomes "other:80:81".
    const Row cases[] = {
        {1, 1, "nas", 6690, "nas:6690"},        {4, 2, "host.example", 443, "host.example:443"},
        {5, 3, "relay-id", 0, "relay-id"},      {6, 0, "unknown", 1, "unknown"},
        {8, 1, "done:5000", 5000, "done:5000"}, // already appended
        {9, 2, "other:80", 81, "other:80:81"},
    };
    Installation in;
    in.build(4);
    std::string s =
        "DELETE FROM connection_table;DELETE FROM system_table WHERE key = 'proxy_pass';";
    for (const Row& r : cases) {
        s += "INSERT INTO connection_table (id, conn_mode, server_name, server_port, session) "
             "VALUES (" +
             std::to_string(r.id) + "," + std::to_string(r.mode) + ",'" + r.name + "'," +
             std::to_string(r.port) + ",'');";
    }
    sql(in.sys, s);
    ClientUpdater updater(in.home.path());
    ASSERT_EQ(updater.UpdateClient(), ClientUpdater::kDone);
    // The names are read after all nine steps, so a later step that appended the port again would
    // show up here as well.
    for (const Row& r : cases) {
        EXPECT_EQ(one(in.sys, "SELECT server_name FROM connection_table WHERE id = " +
                                  std::to_string(r.id)),
                  r.expected);
    }
    // A missing old proxy key gives no copy and no failure.
    EXPECT_EQ(one(in.sys, "SELECT count(*) FROM system_table WHERE key = 'user_proxy_pass'"), "0");
}

TEST_F(MigrateTest, EmptyConnectionTableIsNoFailure) {
    Installation in;
    in.build(4);
    // Statements that change no row must still count as success; otherwise an installation without
    // connections could never get past the step, and its release would stay below 13.
    sql(in.sys, "DELETE FROM connection_table;");
    ClientUpdater updater(in.home.path());
    EXPECT_EQ(updater.UpdateClient(), ClientUpdater::kDone);
    EXPECT_EQ(one(in.sys, "SELECT value FROM system_table WHERE key = 'release_version'"), "13");
}

TEST_F(MigrateTest, SessionFoldersWithoutEventDBOrNumberAreSkipped) {
    for (int release : {4, 8, 11}) {
        SCOPED_TRACE(release);
        Installation in;
        in.build(release);
        // Two odd folders: session 7 has a number but no event database, and "tmp" has an event
        // database but no number. The three starting releases put these folders in front of
        // different parts of the chain.
        fs::create_directories(in.session(7) + "/conf");
        fs::create_directories(in.data + "/session/tmp/db");
        sql(in.data + "/session/tmp/db/event-db.sqlite", "CREATE TABLE junk (x);");
        ClientUpdater updater(in.home.path());
        ASSERT_EQ(updater.UpdateClient(), ClientUpdater::kDone);
        // Opening a missing path with SQLite's default flags creates the file, so a step that
        // skips the existence check would leave an empty database here.
        EXPECT_FALSE(fs::exists(in.eventDB(7)));
        EXPECT_EQ(
            one(in.data + "/session/tmp/db/event-db.sqlite", "SELECT name FROM sqlite_master"),
            "junk");
        // Lacking an event database does not take folder 7 out of the filter rules: it gets its
        // white-list row like 1 and 2. "tmp" gets none, having no session id to file it under.
        EXPECT_EQ(rows(in.filter, "SELECT sess_id FROM white_list_table ORDER BY sess_id"),
                  (std::vector<std::string>{"1", "2", "7"}));
    }
}

TEST_F(MigrateTest, UntrustedCertificatesOnlyForConnectionsThatExisted) {
    Installation in;
    in.build(10);
    ClientUpdater updater(in.home.path());
    ASSERT_EQ(updater.UpdateClient(), ClientUpdater::kDone);
    EXPECT_EQ(rows(in.sys, "SELECT ssl_allow_untrust FROM connection_table ORDER BY id"),
              (std::vector<std::string>{"1", "1"}));
    // The two migrated rows hold 1, but a row added afterwards must get 0. The step therefore has
    // to set the existing rows explicitly and leave the column default at 0; a default of 1 would
    // let new connections accept untrusted certificates unasked.
    sql(in.sys, "INSERT INTO connection_table (server_name) VALUES ('new');");
    EXPECT_EQ(one(in.sys, "SELECT ssl_allow_untrust || user_is_admin FROM connection_table WHERE "
                          "server_name = 'new'"),
              "00");
    // The table held two rows before this insert, yet the new id is 8: numbering continues from
    // the old table's ids and does not restart from the row count.
    EXPECT_EQ(one(in.sys, "SELECT id FROM connection_table WHERE server_name = 'new'"), "8");
}

// V11 fails after converting the event databases (no installed force-hash-check list): a
// second start must finish it without touching the converted files again.
TEST_F(MigrateTest, V11RunsAgainAfterFailingLate) {
    Installation in;
    in.build(11);
    fs::remove(in.app + "/conf/force-hash-check-list.filter");
    ClientUpdater first(in.home.path());
    EXPECT_EQ(first.UpdateClient(), ClientUpdater::kFailed);
    // A step is listed once it has started, so the failing 11 is there and 12 is not.
    EXPECT_EQ(first.stepsRun(), (std::vector<int>{11}));
    // The settings still say 11 although the event database below is already at version 8. This
    // in-between state is what the second start meets: it runs step 11 again because of the
    // release row, and must recognise the converted files by their own version.
    EXPECT_EQ(one(in.sys, "SELECT value FROM system_table WHERE key = 'release_version'"), "11");
    EXPECT_EQ(one(in.eventDB(1), "SELECT value FROM config_table WHERE key = 'version'"), "8");
    EXPECT_EQ(in.leftovers(), std::vector<std::string>{});
    in.installApp();
    ClientUpdater second(in.home.path());
    ASSERT_EQ(second.UpdateClient(), ClientUpdater::kDone);
    expectCurrent(in, *fresh);
}

TEST_F(MigrateTest, MissingFilterTemplateKeepsTheOldFilterFile) {
    Installation in;
    in.build(6);
    // The step needs the installed template to build the replacement. With the template gone it
    // must fail before the user's old file is touched, and the release stays at 6 so that the step
    // is tried again.
    fs::remove(in.app + "/conf/filter");
    ClientUpdater updater(in.home.path());
    EXPECT_EQ(updater.UpdateClient(), ClientUpdater::kFailed);
    EXPECT_EQ(readText(in.session(1) + "/conf/filter"), "old filter\n");
    EXPECT_EQ(one(in.sys, "SELECT value FROM system_table WHERE key = 'release_version'"), "6");
}

// A file reaches its place synced, and its folder is synced after the rename.
std::vector<std::string>* g_durabilityLog = nullptr;

TEST_F(MigrateTest, EveryReplacementIsSyncedRenamedThenItsFolderSynced) {
    Installation in;
    in.build(10);
    std::vector<std::string> log;
    g_durabilityLog = &log;
    // The hooks capture nothing and reach the log through the global pointer, which therefore has
    // to be set before the run. Each hook notes the call and then makes the real one, so the
    // migration really happens and its result can be checked at the end.
    g_fileOpSyscalls.fsync = [](int fd) {
        struct stat st;
        // A folder is synced through a descriptor too, so fstat is what tells the two kinds apart.
        // An fstat that fails is logged as a file.
        g_durabilityLog->push_back(fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "sync folder"
                                                                              : "sync file");
        return ::fsync(fd);
    };
    g_fileOpSyscalls.rename = [](const char* from, const char* to) {
        g_durabilityLog->push_back(std::string("rename ") + fs::path(to).filename().string());
        return ::rename(from, to);
    };
    ClientUpdater updater(in.home.path());
    // The result is kept and asserted only after the hooks are undone. An ASSERT returns from the
    // test at once, and hooks left in place would have later tests write to a log that no longer
    // exists.
    const int rc = updater.UpdateClient();
    g_fileOpSyscalls = fileOpRealSyscalls();
    g_durabilityLog = nullptr;
    ASSERT_EQ(rc, ClientUpdater::kDone);
    size_t renames = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].rfind("rename ", 0) == 0) {
            ++renames;
            // Both bounds are fatal checks because the next lines read the entries before and
            // after the rename. The three entries must be direct neighbours: "sync file", "rename
            // x", "sync folder".
            ASSERT_GT(i, 0u);
            ASSERT_LT(i + 1, log.size());
            EXPECT_EQ(log[i - 1], "sync file") << log[i];
            EXPECT_EQ(log[i + 1], "sync folder") << log[i];
        }
    }
    // sys.sqlite three times, both event databases, the filter database, two lists.
    EXPECT_EQ(renames, 8u);
    expectCurrent(in, *fresh);
}

// ---------------------------------------------------------------- write-ahead log

// A writer killed without a checkpoint leaves committed rows only in the -wal.
void addRowsOnlyInWal(const std::string& db_path, bool max_sync_id) {
    // The database is opened inside the child because an SQLite connection must not be carried
    // across a fork. The child dies by SIGKILL with the connection still open: a normal close by
    // the last connection would checkpoint the rows into the main file and delete the -wal.
    const pid_t pid = fork();
    if (pid == 0) {
        sqlite3* db = nullptr;
        if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK)
            _exit(2);
        // The maxSyncID column exists in the layouts of release 9 and later, which is what the
        // caller's flag stands for. Id 42 is free in the built databases, so the row can be found
        // again after the migration.
        const std::string add =
            max_sync_id ? "INSERT INTO eventinfo (id, fileType, isExist, syncID, maxSyncID, "
                          "fileSize, fileModTime, fileCheckSum, baseName, path, updateClient) "
                          "VALUES (42, 0, 1, 1, 1, 1, 1, 'w', 'wal.txt', 'wal.txt', 'u');"
                        : "INSERT INTO eventinfo (id, fileType, isExist, syncID, fileSize, "
                          "fileModTime, fileCheckSum, baseName, path, updateClient) VALUES (42, 0, "
                          "1, 1, 1, 1, 'w', 'wal.txt', 'wal.txt', 'u');";
        // With automatic checkpoints switched off, the insert cannot move into the main file
        // before the kill.
        const std::string script = "PRAGMA journal_mode = WAL;PRAGMA wal_autocheckpoint = 0;" + add;
        if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            _exit(3);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exits with 2 or 3 after a failed open or script are no signal, so they fail here instead
    // of leaving a database without the intended log.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GT(fs::file_size(db_path + "-wal"), 0u);
}

TEST_F(MigrateTest, RowsOnlyInTheWriteAheadLogSurvive) {
    for (int release : {4, 11}) {
        SCOPED_TRACE(release);
        Installation in;
        in.build(release);
        addRowsOnlyInWal(in.eventDB(2), release >= 9);
        ClientUpdater updater(in.home.path());
        ASSERT_EQ(updater.UpdateClient(), ClientUpdater::kDone);
        // The row went in as "wal.txt" and comes out as "/wal.txt", so it has passed through the
        // conversion like the rows of the main file. A step that copied the database file without
        // its log would lose it, and the count below would be 3 instead of 4.
        EXPECT_EQ(one(in.eventDB(2), "SELECT path FROM event_table WHERE id = 42"), "/wal.txt");
        EXPECT_EQ(one(in.eventDB(2), "SELECT count(*) FROM event_table"), "4");
        EXPECT_EQ(one(in.eventDB(2), "PRAGMA integrity_check"), "ok");
        // A log left beside a replaced database belongs to the old file, and SQLite could try to
        // apply it to the new one.
        EXPECT_FALSE(fs::exists(in.eventDB(2) + "-wal"));
    }
}

// ---------------------------------------------------------------- interruption

// After an interrupted run the files hold a completed release (4 to 13) that passes the
// integrity check, and a second run brings every row to the current layout.
void expectRecovers(Installation& in, const FreshLayouts& fresh, const std::string& where) {
    SCOPED_TRACE(where);
    const std::string release =
        one(in.sys, "SELECT value FROM system_table WHERE key = 'release_version'");
    // atoi turns an empty or unreadable release into 0, which the range check rejects. 4 means
    // that no step was completed before the interruption, 13 that all of them were.
    const int r = std::atoi(release.c_str());
    EXPECT_TRUE(r >= 4 && r <= 13) << release;
    EXPECT_EQ(one(in.sys, "PRAGMA integrity_check"), "ok");
    for (int id : {1, 2}) {
        EXPECT_EQ(one(in.eventDB(id), "PRAGMA integrity_check"), "ok");
    }
    SystemMigrationIo io(false);
    ClientUpdater again(in.home.path(), &io);
    ASSERT_EQ(again.UpdateClient(), ClientUpdater::kDone);
    expectCurrent(in, fresh);
}

// The operations of a full run, in order ("op path").
std::vector<std::string> opsOfFullRun(int release) {
    Installation in;
    in.build(release);
    FaultIo io;
    ClientUpdater updater(in.home.path(), &io);
    EXPECT_EQ(updater.UpdateClient(), ClientUpdater::kDone);
    return io.log;
}

// One release-4 installation, put back as it was before each run.
struct Pristine {
    Installation in;
    TempDir saved;
    Pristine() {
        in.build(4);
        fs::copy(in.data, saved.file("data"), fs::copy_options::recursive);
    }
    // The data folder is deleted first because fs::copy reports an error for a file that already
    // exists, and because working folders or logs of the last run must not reach the next. It goes
    // back to the same path, as the settings hold absolute sync folder paths.
    void restore() {
        fs::remove_all(in.data);
        fs::copy(saved.file("data"), in.data, fs::copy_options::recursive);
    }
};

// The release step of each operation of a full run, from 0: a step ends with the operation
// that puts its edited copy of sys.sqlite in place, the one that records its release.
std::vector<int> stepOfEachOp(const std::vector<std::string>& ops) {
    std::vector<int> steps;
    int step = 0;
    for (const std::string& op : ops) {
        steps.push_back(step);
        const std::string sys = "/sys.sqlite";
        // The size test comes first because the subtraction in compare would wrap around for a
        // shorter text. The leading slash keeps names that merely end in "sys.sqlite" from
        // matching.
        if (op.rfind("replace ", 0) == 0 && op.size() > sys.size() &&
            op.compare(op.size() - sys.size(), sys.size(), sys) == 0) {
            ++step;
        }
    }
    return steps;
}

// Every operation of the second release step (V5: each session's rule file copied and put in
// place, its event database edited where it lies, a database removed, sys.sqlite copied,
// edited and put in place) is failed, with a fixed-seed sample of the others; failing every
// operation of the whole run cost minutes.
TEST_F(MigrateTest, FailingAnyFileOperationLeavesARecoverableState) {
    const std::vector<std::string> ops = opsOfFullRun(4);
    const long total = static_cast<long>(ops.size());
    ASSERT_GT(total, 50);
    RecordProperty("file_operations", static_cast<int>(total));
    const std::vector<int> step = stepOfEachOp(ops);
    // Cases are numbered from 1 like failAt, hence step[n - 1]. The predicate picks the operations
    // that are always tried, here those of step index 1 (V5).
    const testsupport::SweepSample sample(
        total, [&](long n) { return step[n - 1] == 1; }, 24, 20261213);
    sample.print("fail file operation");
    RecordProperty("sweep", sample.plan);
    Pristine p;
    Installation& in = p.in;
    for (const long n : sample.cases) {
        p.restore();
        FaultIo io;
        io.failAt = n;
        ClientUpdater updater(in.home.path(), &io);
        const int rc = updater.UpdateClient();
        const std::string where =
            "failed call " + std::to_string(n) + ": " + io.log[n - 1] + " (" + sample.plan + ")";
        // Both results are allowed, since a run may get past the failure of an operation it can do
        // without. Whichever it returns, the files must be recoverable.
        EXPECT_TRUE(rc == ClientUpdater::kDone || rc == ClientUpdater::kFailed) << where;
        // Checked before expectRecovers, because the second start could clear away what the first
        // one left behind.
        EXPECT_EQ(in.leftovers(), std::vector<std::string>{}) << where;
        expectRecovers(in, *fresh, where);
        // A failed ASSERT in expectRecovers leaves only that helper, so the loop has to stop
        // itself; the first failing operation is then the last one reported.
        if (HasFailure()) {
            break;
        }
    }
}

// A kill after each operation, each in a forked child and recovered on a fresh copy, cost
// minutes for the whole run. Every operation of the third release step (V6: each session's rule
// file copied aside and put in place, sys.sqlite copied, edited and put in place: the
// copy-edit-replace shape every step repeats) is still killed after, with a fixed-seed sample of
// the other steps' operations.
TEST_F(MigrateTest, KillingTheProcessAfterAnyFileOperationLeavesARecoverableState) {
    const std::vector<std::string> ops = opsOfFullRun(4);
    const std::vector<int> step = stepOfEachOp(ops);
    ASSERT_GE(step.back(), 8) << "the run should span the release steps V4 to V12";
    // A kill after an operation that changes nothing on disk leaves what the kill after the
    // operation before it left.
    auto changesDisk = [&](long n) {
        const std::string op = ops[n - 1].substr(0, ops[n - 1].find(' '));
        return op != "stat" && op != "list" && op != "open";
    };
    const testsupport::SweepSample sample(
        static_cast<long>(ops.size()), [&](long n) { return step[n - 1] == 2; }, 8, 20261213);
    sample.print("kill after file operation");
    RecordProperty("sweep", sample.plan);
    Pristine p;
    Installation& in = p.in;
    for (const long n : sample.cases) {
        if (!changesDisk(n)) {
            continue;
        }
        p.restore();
        const pid_t pid = fork();
        if (pid == 0) {
            FaultIo io;
            io.killAt = n;
            ClientUpdater updater(in.home.path(), &io);
            // _exit ends the child right here, without the exit handlers it inherited and without
            // falling back into the loop, where it would work through the parent's cases. The exit
            // code only matters when the kill did not happen.
            _exit(updater.UpdateClient() == ClientUpdater::kDone ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // An ordinary exit means that the run finished before reaching operation n, so the case
        // would have tested nothing.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "call " << n;
        expectRecovers(in, *fresh,
                       "killed after call " + std::to_string(n) + ": " + ops[n - 1] + " (" +
                           sample.plan + ")");
        if (HasFailure()) {
            break;
        }
    }
}

// ---------------------------------------------------------------- legacy import

struct LegacyCase {
    const char* conf_name;
    const char* conf;
    // Expected values from here on: the connection mode derived from the conf text, the server
    // name after the port was appended, the port as a number, and whether the client counts as
    // linked.
    int conn_mode;
    const char* server_name;
    int port;
    int linked;
};

void PrintTo(const LegacyCase& c, std::ostream* os) {
    *os << c.conf_name << " conn_mode " << c.conn_mode;
}

class LegacyImport : public MigrateTest, public testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyImport, BuildsSessionOneAndReachesTheCurrentRelease) {
    const LegacyCase& c = GetParam();
    Installation in;
    in.installApp();
    const std::string sync = in.syncFolder(1);
    fs::create_directories(sync);
    writeFile(in.data + "/conf/" + c.conf_name,
              std::string(c.conf) + "user = alice\nsession = tok\nclient = pc\nwatch = " + sync +
                  "\n");
    sql(in.data + "/db/event-db.sqlite", eventDBScript(0, 1));
    sql(in.data + "/db/file-status.sqlite", "CREATE TABLE s (x);");
    sql(in.data + "/db/watch-info.sqlite", "CREATE TABLE w (x);");
    writeFile(in.data + "/db/sign/01/.05", "old signature");

    ClientUpdater updater(in.home.path());
    ASSERT_EQ(updater.UpdateClient(), ClientUpdater::kDone);
    // The import produces a release 4 installation and the normal chain takes it from there, so
    // the steps equal those of a real release 4.
    EXPECT_EQ(updater.stepsRun(), stepsFrom(4));
    EXPECT_EQ(layout(in.sys), fresh->sys);
    EXPECT_EQ(layout(in.eventDB(1)), fresh->event);
    EXPECT_EQ(one(in.sys, "SELECT value FROM system_table WHERE key = 'release_version'"), "13");
    EXPECT_EQ(one(in.sys, "SELECT id, conn_mode, server_name, server_port, username, linked, "
                          "ssl_allow_untrust FROM connection_table"),
              "1|" + std::to_string(c.conn_mode) + "|" + c.server_name + "|" +
                  std::to_string(c.port) + "|alice|" + std::to_string(c.linked) + "|1");
    // The session's folder is stored with a trailing slash, while open_folder below and the
    // session's own conf keep the path as the legacy file had it.
    EXPECT_EQ(
        one(in.sys, "SELECT id, conn_id, share_name, attribute, sync_folder FROM session_table"),
        "1|1|home|7|" + sync + "/");
    EXPECT_EQ(one(in.sys, "SELECT value FROM system_table WHERE key = 'linked'"),
              std::to_string(c.linked));
    EXPECT_EQ(one(in.sys, "SELECT value FROM system_table WHERE key = 'open_folder'"), sync);
    EXPECT_EQ(rows(in.eventDB(1), "SELECT id, path FROM event_table ORDER BY id"),
              (std::vector<std::string>{"3|/docs", "5|/docs/a.txt", "9|/b.bin"}));
    Config conf;
    ASSERT_EQ(conf.read(in.session(1) + "/conf/client.conf"), 0);
    EXPECT_EQ(conf["port"].str(), std::to_string(c.port));
    EXPECT_EQ(conf["proto_version"].str(), "40");
    EXPECT_EQ(conf["watch"].str(), sync);
    EXPECT_EQ(readText(in.session(1) + "/log/syncfolder_c.debug"), "worker_debug = 7\n");
    for (const char* gone : {"/conf", "/db/event-db.sqlite", "/db/file-status.sqlite",
                             "/db/watch-info.sqlite", "/db/sign", "/UpdaterV2V3WorkingDirectory"}) {
        EXPECT_FALSE(fs::exists(in.data + gone)) << gone;
    }
    EXPECT_EQ(in.leftovers(), std::vector<std::string>{});
}

// Equal server and serverName give mode 1, differing ones mode 2, and a serverID gives mode 3,
// whose name stays without a port although 6690 is stored. A port of "x" reads as 0, hence
// "nas.example:0". With client.conf.old as the source the client is imported as not linked.
INSTANTIATE_TEST_SUITE_P(
    Confs, LegacyImport,
    testing::Values(
        LegacyCase{"client.conf", "server = 10.1.1.1\nserverName = 10.1.1.1\nport = 6690\n", 1,
                   "10.1.1.1:6690", 6690, 1},
        LegacyCase{"client.conf.old", "server = 10.1.1.1\nserverName = nas.example\nport = x\n", 2,
                   "nas.example:0", 0, 0},
        LegacyCase{"client.conf", "serverID = relay-77\nserver = 10.1.1.1\nport = 6690\n", 3,
                   "relay-77", 6690, 1}));

// A legacy installation, put back as it was before each run.
struct LegacyPristine {
    Installation in;
    TempDir saved;
    LegacyPristine() {
        in.installApp();
        fs::create_directories(in.syncFolder(1));
        writeFile(in.data + "/conf/client.conf",
                  "server = a\nserverName = a\nport = 7\nwatch = " + in.syncFolder(1) + "\n");
        sql(in.data + "/db/event-db.sqlite", eventDBScript(0, 1));
        sql(in.data + "/db/file-status.sqlite", "CREATE TABLE s (x);");
        fs::copy(in.data, saved.file("data"), fs::copy_options::recursive);
    }
    void restore() {
        fs::remove_all(in.data);
        fs::copy(saved.file("data"), in.data, fs::copy_options::recursive);
    }
    // Checks one fixed installation: server "a" with port 7 becomes "a:7", and id || server_name
    // joins it to "1a:7". Exactly one connection and the three event rows must be there, so an
    // import that was repeated after an interruption may not have doubled them.
    void expectImported() {
        EXPECT_EQ(one(in.sys, "SELECT value FROM system_table WHERE key = 'release_version'"),
                  "13");
        EXPECT_EQ(one(in.sys, "SELECT id || server_name FROM connection_table"), "1a:7");
        EXPECT_EQ(rows(in.eventDB(1), "SELECT id, path FROM event_table ORDER BY id"),
                  (std::vector<std::string>{"3|/docs", "5|/docs/a.txt", "9|/b.bin"}));
        for (const char* gone : {"/conf", "/db/event-db.sqlite", "/db/file-status.sqlite",
                                 "/db/sign", "/UpdaterV2V3WorkingDirectory"}) {
            EXPECT_FALSE(fs::exists(in.data + gone)) << gone;
        }
        EXPECT_EQ(in.leftovers(), std::vector<std::string>{});
    }
};

// Every operation of the import itself (those before the release chain) is failed once and,
// where it changes the disk, killed after once; a second start then finishes the import.
TEST_F(MigrateTest, InterruptedLegacyImportFinishesAtTheNextStart) {
    LegacyPristine p;
    std::vector<std::string> ops;
    {
        FaultIo io;
        ClientUpdater updater(p.in.home.path(), &io);
        ASSERT_EQ(updater.UpdateClient(), ClientUpdater::kDone);
        ops = io.log;
    }
    size_t import_ops = 0;
    // The import ends where the first operation names the working folder of step V4. Should that
    // name never appear, the loop would run to the end and count the whole chain as import; the
    // ASSERT_LT below catches this.
    while (import_ops < ops.size() &&
           ops[import_ops].find("UpdaterV4WorkingDirectory") == std::string::npos) {
        ++import_ops;
    }
    ASSERT_GT(import_ops, 10u);
    ASSERT_LT(import_ops, ops.size());
    // Case 2n - 1 fails operation n, case 2n kills after it. Each case runs the whole release
    // chain again afterwards, so all of them cost minutes: a kill after each operation that
    // puts something in place (a replace, a copy, a made folder), where an interrupted import
    // leaves the most behind, is always tried, the other cases in a fixed-seed sample.
    auto putsInPlace = [&](long n) {
        const std::string op = ops[n - 1].substr(0, ops[n - 1].find(' '));
        return op == "replace" || op == "copy" || op == "copydb" || op == "mkdir";
    };
    // Cases run from 1 to twice the number of import operations: 7 fails operation 4 and 8 kills
    // after it. The even cases that put something in place are always run.
    const testsupport::SweepSample sample(
        2 * static_cast<long>(import_ops), [&](long c) { return c % 2 == 0 && putsInPlace(c / 2); },
        4, 20261213);
    sample.print("interrupted legacy import");
    RecordProperty("sweep", sample.plan);
    for (const long c : sample.cases) {
        // Undoes the numbering: (7 + 1) / 2 and (8 + 1) / 2 are both 4 in integer division.
        const long n = (c + 1) / 2;
        const bool kill = c % 2 == 0;
        const std::string op = ops[n - 1].substr(0, ops[n - 1].find(' '));
        if (kill && (op == "stat" || op == "list" || op == "open")) {
            continue;
        }
        SCOPED_TRACE((kill ? "killed after call " : "failed call ") + std::to_string(n) + ": " +
                     ops[n - 1] + " (" + sample.plan + ")");
        p.restore();
        if (kill) {
            const pid_t pid = fork();
            if (pid == 0) {
                FaultIo io;
                io.killAt = n;
                ClientUpdater updater(p.in.home.path(), &io);
                _exit(updater.UpdateClient() == ClientUpdater::kDone ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status));
        } else {
            // The result of this run is ignored, since the failed operation may or may not stop
            // it. What counts is that the start after it succeeds and leaves a complete import.
            FaultIo io;
            io.failAt = n;
            ClientUpdater updater(p.in.home.path(), &io);
            (void)updater.UpdateClient();
        }
        SystemMigrationIo io(false);
        ClientUpdater again(p.in.home.path(), &io);
        ASSERT_EQ(again.UpdateClient(), ClientUpdater::kDone);
        p.expectImported();
        if (HasFailure()) {
            return;
        }
    }
}

TEST_F(MigrateTest, LegacyImportFailureLeavesTheLegacyFilesAndRetries) {
    Installation in;
    writeFile(in.data + "/conf/client.conf", "server = a\nserverName = a\nport = 1\n");
    sql(in.data + "/db/event-db.sqlite", eventDBScript(0, 1));
    sql(in.data + "/db/file-status.sqlite", "CREATE TABLE s (x);");
    // The legacy files are the only copy of the user's settings and history at this point, so a
    // failed import must leave them byte for byte and add nothing beside them; otherwise the
    // second start would begin from a different state.
    const auto before = snapshot(in.data);
    ClientUpdater first(in.home.path()); // no installed templates: the import fails
    EXPECT_EQ(first.UpdateClient(), ClientUpdater::kFailed);
    EXPECT_EQ(snapshot(in.data), before);
    in.installApp();
    ClientUpdater second(in.home.path());
    EXPECT_EQ(second.UpdateClient(), ClientUpdater::kDone);
    EXPECT_EQ(rows(in.eventDB(1), "SELECT count(*) FROM event_table"),
              (std::vector<std::string>{"3"}));
}

} // namespace
