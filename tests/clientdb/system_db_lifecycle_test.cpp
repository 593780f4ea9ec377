// Opening and closing the settings and history databases: files that cannot serve, a second
// initialize, destroy twice, and every accessor while closed.
#include "client_db_fixture.h"

#include "support/test_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using clientdbtest::shell;

// Every SystemDB accessor with the value it gives on failure.
struct Accessor {
    const char* name;
    // The result is widened to long long so that the int codes and the unsigned id of
    // getMaxSessionId can be compared with one failure column.
    std::function<long long()> call;
    // This is -1 in each row but getMaxSessionId, which has no error code and reports 0, the same
    // answer it gives for an empty table.
    long long failure;
};

// Builds the table as name, call and failure value. The arguments are static because the lambdas
// run after this function has returned: statics need no capture and outlive it. Rows share them,
// which is harmless while the database is closed, since the checks look at return values and not
// at what the arguments hold afterwards.
std::vector<Accessor> systemAccessors() {
    static ConnectionInfo ci;
    static ProxyInfo pi;
    static TunnelInfo ti;
    static ConnectionEntry ce;
    static SessionInfo si;
    static PathInfo path_info;
    static GeneralOptions go;
    static std::list<ConnectionEntry> entries;
    static std::list<SessionInfo> sessions;
    static std::list<uint64_t> ids;
    static std::list<long> versions;
    static ustring text1, text2;
    static int i1, i2, i3, i4;
    static long version;
    static bool flag;
    static PERM_MODE mode;
    static VersionInfo vi;
    return {
        {"clearSystemDB", [] { return SystemDB::clearSystemDB(); }, -1},
        {"setConnectionEntry", [] { return SystemDB::setConnectionEntry(ci, pi, ti); }, -1},
        {"updateConnectionEntry", [] { return SystemDB::updateConnectionEntry(ci, pi, ti); }, -1},
        {"getConnectionEntryByConnID", [] { return SystemDB::getConnectionEntryByConnID(1, ce); },
         -1},
        {"getConnectionInfoById", [] { return SystemDB::getConnectionInfoById(1, ci); }, -1},
        {"getConnectionInfoByKXID", [] { return SystemDB::getConnectionInfoByKXID("k", ci); }, -1},
        {"getConnectionEntryList", [] { return SystemDB::getConnectionEntryList(entries); }, -1},
        {"getLinkedConnectionEntryList",
         [] { return SystemDB::getLinkedConnectionEntryList(entries); }, -1},
        {"getPackageVersion", [] { return SystemDB::getPackageVersion(1, vi); }, -1},
        {"getPackageVersionList", [] { return SystemDB::getPackageVersionList({}, versions); }, -1},
        {"setConnectionStatus", [] { return SystemDB::setConnectionStatus(1, 0); }, -1},
        {"setConnectionErr", [] { return SystemDB::setConnectionErr(1, 0); }, -1},
        {"setLinkByConnection", [] { return SystemDB::setLinkByConnection(1, 1); }, -1},
        {"setSSLEnableByConnID", [] { return SystemDB::setSSLEnableByConnID(1, true); }, -1},
        {"setPackageVersion", [] { return SystemDB::setPackageVersion(1, vi); }, -1},
        {"updateUserInfo", [] { return SystemDB::updateUserInfo(1, 1, 1, true); }, -1},
        {"deleteConnection", [] { return SystemDB::deleteConnection(1); }, -1},
        {"addNewSessionInfo", [] { return SystemDB::addNewSessionInfo(si); }, -1},
        {"updateSessionInfo", [] { return SystemDB::updateSessionInfo(si); }, -1},
        {"getSessionInfoBySessionID", [] { return SystemDB::getSessionInfoBySessionID(1, si); },
         -1},
        {"getSessionInfoByLocalFolder",
         [] { return SystemDB::getSessionInfoByLocalFolder("/a", si); }, -1},
        {"getFolderInfoByRowID", [] { return SystemDB::getFolderInfoByRowID(1, text1, text2); },
         -1},
        {"getSessionStatusAndErr",
         [] { return SystemDB::getSessionStatusAndErr(1, i1, i2, i3, i4); }, -1},
        {"getPermSyncModeBySession", [] { return SystemDB::getPermSyncModeBySession(1, mode); },
         -1},
        {"getSyncFolder", [] { return SystemDB::getSyncFolder("home", text1); }, -1},
        {"getMaxSessionId", [] { return static_cast<long long>(SystemDB::getMaxSessionId()); }, 0},
        {"getSessionListByConnectionID",
         [] { return SystemDB::getSessionListByConnectionID(sessions, 1); }, -1},
        {"getValidSessionListByConnectionID",
         [] { return SystemDB::getValidSessionListByConnectionID(sessions, 1); }, -1},
        {"getEnabledSession", [] { return SystemDB::getEnabledSession(sessions); }, -1},
        {"checkRemovedView", [] { return SystemDB::checkRemovedView(si, ids); }, -1},
        {"getPathInfoByPath", [] { return SystemDB::getPathInfoByPath("/a/b", path_info); }, -1},
        {"isSyncFolderConflict", [] { return SystemDB::isSyncFolderConflict("/a", flag, {}); }, -1},
        {"checkHomeSessionFor2197", [] { return SystemDB::checkHomeSessionFor2197(1); }, -1},
        {"updateHomeViewID", [] { return SystemDB::updateHomeViewID(1, 1); }, -1},
        {"setSessionStatus", [] { return SystemDB::setSessionStatus(1, 0); }, -1},
        {"setSessionErr", [] { return SystemDB::setSessionErr(1, 0); }, -1},
        {"setSessionAsUsed", [] { return SystemDB::setSessionAsUsed(1); }, -1},
        {"setReadOnlyBySession", [] { return SystemDB::setReadOnlyBySession(1); }, -1},
        {"setReadWriteBySession", [] { return SystemDB::setReadWriteBySession(1); }, -1},
        {"setDisableBySession", [] { return SystemDB::setDisableBySession(1); }, -1},
        {"setPermSyncModeBySession", [] { return SystemDB::setPermSyncModeBySession(1, PERM_ALL); },
         -1},
        {"resetSession", [] { return SystemDB::resetSession(1); }, -1},
        {"deleteSession", [] { return SystemDB::deleteSession(1); }, -1},
        {"disableAllSession", [] { return SystemDB::disableAllSession(); }, -1},
        {"resetSessionPermission",
         [] {
             // The row takes no result from this call. It supplies -1 itself, so what it shows is
             // that the call comes back at all on a closed database.
             SystemDB::resetSessionPermission();
             return -1LL;
         },
         -1},
        {"setGeneralOptions", [] { return SystemDB::setGeneralOptions(go); }, -1},
        {"getGeneralOptions", [] { return SystemDB::getGeneralOptions(go); }, -1},
        {"setLanguageOptions", [] { return SystemDB::setLanguageOptions("en"); }, -1},
        {"setUserProxyInfo", [] { return SystemDB::setUserProxyInfo(pi); }, -1},
        {"getUserProxyInfo", [] { return SystemDB::getUserProxyInfo(pi); }, -1},
        {"setTargetClientVersion", [] { return SystemDB::setTargetClientVersion(3); }, -1},
        {"getTargetClientVersion", [] { return SystemDB::getTargetClientVersion(version); }, -1},
        {"setLastUpdateQueryTime", [] { return SystemDB::setLastUpdateQueryTime("t"); }, -1},
        {"getLastUpdateQueryTime", [] { return SystemDB::getLastUpdateQueryTime(text1); }, -1},
        {"checkLinked", [] { return SystemDB::checkLinked(i1); }, -1},
        {"setComputername", [] { return SystemDB::setComputername("pc"); }, -1},
    };
}

// Runs the whole table and then the HistoryDB calls. Both wrappers must be closed beforehand: on
// an open one the clearing and deleting rows would do real work. The checks are EXPECT, so one
// wrong accessor is reported by name and the rest still run.
void expectEveryAccessorFails() {
    for (const Accessor& a : systemAccessors()) {
        EXPECT_EQ(a.call(), a.failure) << a.name;
    }
    HistoryDB::HistoryFileEntry entry;
    std::list<HistoryDB::HistoryFileEntry> list;
    EXPECT_EQ(HistoryDB::updateFileEntry(entry), -1);
    EXPECT_EQ(HistoryDB::clearHistoryDB(), -1);
    EXPECT_EQ(HistoryDB::dumpFileEntry(list, 5, false), -1);
}

TEST(ClientDBLifecycle, EveryAccessorFailsBeforeInitializeAndTouchesNoFile) {
    TempDir dir;
    expectEveryAccessorFails();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The open database is static state shared by all callers, so initialize has to cope with being
// called while open. It then reports success and ignores the new path, and the test follows that
// through a write, a double destroy and a reopening.
TEST(ClientDBLifecycle, SecondInitializeKeepsTheFirstFileAndDestroyTwiceIsHarmless) {
    TempDir dir;
    ASSERT_EQ(SystemDB::initialize(dir.file("sys.sqlite")), 0);
    ASSERT_EQ(HistoryDB::initialize(dir.file("history.sqlite")), 0);
    EXPECT_EQ(SystemDB::initialize(dir.file("other.sqlite")), 0);
    EXPECT_EQ(HistoryDB::initialize(dir.file("other-history.sqlite")), 0);
    // A return of 0 alone could also mean that the second path was opened. A missing file rules
    // that out, because opening a missing path creates it, as the test for empty and missing files
    // relies on.
    EXPECT_FALSE(std::filesystem::exists(dir.file("other.sqlite")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("other-history.sqlite")));
    // Writing through the wrapper and reading sys.sqlite with a separate shell shows which file
    // the wrapper still holds after the second initialize.
    ASSERT_EQ(SystemDB::setLanguageOptions("de"), 0);
    EXPECT_EQ(
        shell(dir.file("sys.sqlite"), "SELECT value FROM system_table WHERE key = 'language';"),
        "de\n");

    // The second call in each pair finds nothing open and must simply return. The accessors are
    // then run again to show that the closed state after destroy equals the state before the first
    // initialize.
    SystemDB::destroy();
    SystemDB::destroy();
    HistoryDB::destroy();
    HistoryDB::destroy();
    expectEveryAccessorFails();
    // And a closed wrapper opens again.
    ASSERT_EQ(SystemDB::initialize(dir.file("sys.sqlite")), 0);
    // The reopened database is used once, because a successful initialize does not by itself show
    // that the accessors have a working handle again.
    int linked = -1;
    EXPECT_EQ(SystemDB::checkLinked(linked), 0);
    // Closing here matters to later tests in the same process: a wrapper left open would answer
    // the next initialize with 0 whatever path it was given.
    SystemDB::destroy();
}

// A file that cannot serve as a database: both wrappers refuse it, stay closed and leave the
// bytes as they were.
struct BadFileCase {
    const char* name;
    // Called twice per case, with the settings path and the history path, so it must build the
    // file from the path alone.
    std::function<void(const std::string& path)> make;
    bool as_nobody; // the refusal comes from permissions, which root ignores
};

// Each case gets its own folder with two equally bad files. Their bytes are recorded, both
// wrappers try to open them, and the bytes are compared afterwards, so a refusal that had already
// written something would still fail.
TEST(ClientDBLifecycle, UnusableFilesAreRefusedAndLeftUnchanged) {
    const std::vector<BadFileCase> cases = {
        {"random bytes",
         [](const std::string& p) { writeText(p, std::string(4096, '\x5a') + "not a database"); },
         false},
        {"truncated database",
         [](const std::string& p) {
             // With SQLite's default pages of 4096 bytes the 20000-byte blob spreads over several
             // pages, and system_table, created after it, gets a page behind them. Halving the
             // file keeps the header and the schema but loses that page.
             shell(p, "CREATE TABLE filler (x); INSERT INTO filler VALUES (randomblob(20000));"
                      "CREATE TABLE system_table (key, value);");
             const std::string bytes = readText(p);
             writeText(p, bytes.substr(0, bytes.size() / 2));
         },
         false},
        {"text file with the header of a database",
         [](const std::string& p) {
             // The 15 visible characters and the first zero byte form the 16-byte signature that
             // SQLite looks for. The remaining zeros leave the other header fields invalid, so a
             // check of the signature alone would accept this file.
             writeText(p, std::string("SQLite format 3") + std::string(200, '\0'));
         },
         false},
        {"read-only file",
         [](const std::string& p) {
             // The content is a valid database, so that the file mode set below is the one reason
             // left for refusing it.
             shell(p, "CREATE TABLE filler (x);");
             // Only root may give a file away. Under root the call must return 0; for another user
             // it must fail with -1, and the file stays with that user, who is also the one making
             // the attempt.
             EXPECT_EQ(::chown(p.c_str(), 65534, 65534), geteuid() == 0 ? 0 : -1);
             // The mode is set last because the shell has to write the file first. The owner can
             // still read it, so the byte comparison works, but opening it for writing fails.
             EXPECT_EQ(::chmod(p.c_str(), 0400), 0);
         },
         true},
    };
    for (const BadFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.as_nobody && geteuid() == 0) {
            ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0); // nobody must reach the files
        }
        const std::string sys = dir.file("sys.sqlite");
        const std::string history = dir.file("history.sqlite");
        c.make(sys);
        c.make(history);
        // Taken after both files are made and before the attempt, so the later comparison covers
        // just what the wrappers did.
        const std::string sys_before = readText(sys);
        const std::string history_before = readText(history);
        // Reports through bits instead of assertions, so that one number carries the outcome
        // whether the lambda runs directly or through runUnprivileged. Bit 1 means the settings
        // file was accepted, 2 the history file, 4 that an accessor worked while closed; 3 would
        // mean both files were accepted.
        const auto attempt = [&] {
            int bad = 0;
            if (SystemDB::initialize(sys) != -1) {
                bad |= 1;
                // A file accepted by mistake is closed again, otherwise checkLinked below would
                // also succeed and the next case would find the wrapper already open.
                SystemDB::destroy();
            }
            if (HistoryDB::initialize(history) != -1) {
                bad |= 2;
                HistoryDB::destroy();
            }
            // This runs after the refusals: a failed initialize must leave no half-open handle
            // behind that an accessor could use.
            int linked = 0;
            if (SystemDB::checkLinked(linked) != -1) {
                bad |= 4;
            }
            return bad;
        };
        EXPECT_EQ(c.as_nobody ? runUnprivileged(attempt) : attempt(), 0);
        EXPECT_EQ(readText(sys), sys_before);
        EXPECT_EQ(readText(history), history_before);
        // SQLite keeps a rollback journal beside the database while a write is under way. One left
        // here would show that the refused file had been part of a write.
        EXPECT_FALSE(std::filesystem::exists(sys + "-journal"));
    }
}

// SQLite treats a file of zero bytes as a new database, so it should get the same tables as a path
// where nothing exists, in contrast to the damaged files above.
TEST(ClientDBLifecycle, EmptyFileAndMissingFileGetTheLayout) {
    TempDir dir;
    const std::string empty = dir.file("empty.sqlite");
    writeText(empty, "");
    for (const std::string& path : {empty, dir.file("missing.sqlite")}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(SystemDB::initialize(path), 0);
        // Closed before the shell looks at the file, and also so that the second path is really
        // opened instead of being ignored by a wrapper that is already open.
        SystemDB::destroy();
        // The exact output shows that a new system_table holds a single row. Another default row
        // added to the layout would change this expectation.
        EXPECT_EQ(shell(path, "SELECT value FROM system_table;"), "13\n");
    }
}

TEST(ClientDBLifecycle, MissingFolderOrAFolderAtThePathIsRefused) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    for (const std::string& path :
         {dir.file("no/such/sys.sqlite"), dir.file("folder"), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(SystemDB::initialize(path), -1);
        EXPECT_EQ(HistoryDB::initialize(path), -1);
    }
    // Shows that initialize does not create missing parent folders on its way to failing.
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
}

} // namespace
