// FileStatusDB on a real file, checked with the sqlite3 shell: replace and remove semantics,
// exact case-sensitive matching, subtree removal without pattern characters, and failures that
// are reported as failures.
#include "detect/file_status_db.h"

#include "support/sqlite_shell.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <future>

#include <string>
#include <vector>

namespace {

using testsupport::sqliteShell;

// Each test starts with a fresh database file in its own temporary folder, writes through
// FileStatusDB and reads the table back through the sqlite3 shell, so what is compared is what the
// file holds. FileStatusDB is called through static functions, so its open database is shared by
// the whole process: SetUp has to open and empty it, and TearDown has to close it before the next
// test opens another path. The helpers set and rows cover the common write and read, while tests
// that need ids, the schema or a dropped table send their own SQL through query.
class FileStatusDBTest : public testing::Test {
protected:
    TempDir dir;
    // Declared after dir because its initializer calls dir.file, and members are initialized in
    // order of declaration.
    std::string path = dir.file("file-status.sqlite");

    void SetUp() override {
        ASSERT_EQ(FileStatusDB::initialize(path), 0);
        ASSERT_EQ(FileStatusDB::removeAllEntry(), 0);
    }
    void TearDown() override { FileStatusDB::destroy(); }

    // The status starts at -1, so a run that never sets it counts as failed. The check is EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    std::string query(const std::string& sql) {
        int status = -1;
        std::string out = sqliteShell(path, sql, &status);
        EXPECT_EQ(status, 0) << "sqlite3 failed on: " << sql;
        return out;
    }
    // Gives one "path|fileType|syncStatus" line per row and an empty string for an empty table.
    // The ORDER BY keeps the text independent of insertion order.
    std::string rows() {
        return query("SELECT path, fileType, syncStatus FROM fstatinfo ORDER BY path;");
    }

    // A failed ASSERT here leaves only this helper, not the calling test, so the path is printed
    // to show which write went wrong.
    static void set(const std::string& p, int status = FSTAT_SYNCING, int type = SFT_FILE) {
        FileStatusInfo info;
        info.path = p;
        info.fileType = type;
        info.syncStatus = status;
        ASSERT_EQ(FileStatusDB::setFileSyncStat(info), 0) << p;
    }
};

TEST_F(FileStatusDBTest, SchemaIsTheExtensionsContract) {
    const std::string schema = query(".schema fstatinfo");
    // The fragments are searched for in the stored CREATE text, so even the run of spaces after
    // "id" has to match.
    for (const char* part : {"id   INTEGER PRIMARY KEY AUTOINCREMENT", "path text unique NOT NULL",
                             "fileType integer NOT NULL", "syncStatus integer NOT NULL",
                             "CREATE INDEX fstatinfo_path_idx on fstatinfo(path);"}) {
        EXPECT_NE(schema.find(part), std::string::npos) << part << "\n" << schema;
    }
    // WAL mode is recorded in the database file itself, which is why the shell's separate
    // connection sees it.
    EXPECT_EQ(query("PRAGMA journal_mode;"), "wal\n");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the set-id and sticky bits too, so the mode has to be exactly 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(FileStatusDBTest, WritesReplaceAndRemoveRows) {
    set("/home/u/S/a", FSTAT_SYNCING);
    set("/home/u/S/a", FSTAT_READ_ONLY, SFT_DIR);
    // The second write replaced both values of the one row: type 1 is SFT_DIR and status 4 is
    // FSTAT_READ_ONLY.
    EXPECT_EQ(rows(), "/home/u/S/a|1|4\n");
    // Removing a path that has no row is a success, not an error.
    EXPECT_EQ(FileStatusDB::rmFileStatByPath("/home/u/S/none"), 0);
    EXPECT_EQ(FileStatusDB::rmFileStatByPath("/home/u/S/A"), 0);
    EXPECT_EQ(rows(), "/home/u/S/a|1|4\n") << "case-sensitive";
    EXPECT_EQ(FileStatusDB::rmFileStatByPath("/home/u/S/a"), 0);
    EXPECT_EQ(rows(), "");

    set("/s/it's", FSTAT_SYNCING);
    FileStatusInfo info;
    // The result is three-valued: 1 for a row found, 0 for none and -1 for an error such as the
    // empty path below.
    EXPECT_EQ(FileStatusDB::getFileSyncStat("/s/it's", &info), 1);
    EXPECT_EQ(info.path, "/s/it's");
    EXPECT_EQ(info.syncStatus, FSTAT_SYNCING);
    EXPECT_EQ(FileStatusDB::getFileSyncStat("/S/IT'S", &info), 0) << "exact, with case";
    // As a LIKE pattern the underscore would match the apostrophe of the stored path.
    EXPECT_EQ(FileStatusDB::getFileSyncStat("/s/it_s", &info), 0) << "no wildcards";
    EXPECT_EQ(FileStatusDB::getFileSyncStat("", &info), -1);
    EXPECT_EQ(FileStatusDB::updateAllSyncingEntry(), 0);
    // The update turned the stored syncing status 2 into 1 and left the type at 0.
    EXPECT_EQ(rows(), "/s/it's|0|1\n");
}

TEST_F(FileStatusDBTest, SubtreeRemovalTakesOnlyTheSubtree) {
    for (const char* p : {"/a/b", "/a/b/c", "/a/b\\d", "/a/bc", "/a/B/c", "/axb/c", "/a_b/c"}) {
        set(p);
    }
    FileStatusInfo info;
    info.path = "/a/b";
    ASSERT_EQ(FileStatusDB::rmFileSyncStat(info), 0);
    // Three of the seven rows went: the folder, its child after a slash and the one after a
    // backslash. "/a/bc" only shares the leading text, and "/a/B/c" differs in case.
    EXPECT_EQ(query("SELECT path FROM fstatinfo ORDER BY path;"),
              "/a/B/c\n/a/bc\n/a_b/c\n/axb/c\n");
    // This folder has no row of its own, yet the row below it goes. Read as a wildcard, the
    // underscore would take "/axb/c" as well.
    info.path = "/a_b";
    ASSERT_EQ(FileStatusDB::rmFileSyncStat(info), 0);
    EXPECT_EQ(query("SELECT path FROM fstatinfo ORDER BY path;"), "/a/B/c\n/a/bc\n/axb/c\n");
}

TEST_F(FileStatusDBTest, ChildrenAndSyncingQueries) {
    // Numbering from 10 to 21 keeps every name at two digits, so text order equals numeric order
    // and the pages below are predictable.
    for (int i = 0; i < 12; ++i) {
        set("/a/x" + std::to_string(10 + i), FSTAT_READ_ONLY);
    }
    set("/a/x10/deep");
    set("/A/y");
    set("/a_z");
    int size = -1;
    auto list = FileStatusDB::getFileSyncStats("/a", 0, 10, size);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(size, 10);
    EXPECT_EQ(list[0].path, "/a/x10");
    EXPECT_EQ(list[9].path, "/a/x19");
    // Skipping 10 of the 12 children leaves "/a/x20" and "/a/x21".
    list = FileStatusDB::getFileSyncStats("/a", 10, 10, size);
    ASSERT_EQ(size, 2) << "the deep row and other folders are not children";
    EXPECT_EQ(list[1].path, "/a/x21");
    list = FileStatusDB::getFileSyncStats("/a/", 10, 10, size);
    ASSERT_EQ(size, 2) << "a trailing slash names the same folder";
    list = FileStatusDB::getFileSyncStats("/", 0, 10, size);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(size, 1) << "only /a_z is a row at the top level";
    EXPECT_EQ(list[0].path, "/a_z");
    // An empty path yields no list and also resets size, which still held 1 from the call before.
    EXPECT_EQ(FileStatusDB::getFileSyncStats("", 0, 10, size), nullptr);
    EXPECT_EQ(size, 0);

    EXPECT_TRUE(FileStatusDB::isAnyFileSyncing());
    // The row of "/a/x10" itself is read-only; the answer comes from "/a/x10/deep" below it.
    EXPECT_TRUE(FileStatusDB::isAnySubFileDirSyncing("/a/x10"));
    EXPECT_FALSE(FileStatusDB::isAnySubFileDirSyncing("/a/x11"));
    // "/a_z" is syncing and begins with this text, but no slash follows, so it is not below the
    // folder.
    EXPECT_FALSE(FileStatusDB::isAnySubFileDirSyncing("/a_"));
    EXPECT_FALSE(FileStatusDB::isAnySubFileDirSyncing(""));
    // These three are the only syncing rows; the twelve left are read-only.
    ASSERT_EQ(FileStatusDB::rmFileStatByPath("/a/x10/deep"), 0);
    ASSERT_EQ(FileStatusDB::rmFileStatByPath("/A/y"), 0);
    ASSERT_EQ(FileStatusDB::rmFileStatByPath("/a_z"), 0);
    EXPECT_FALSE(FileStatusDB::isAnyFileSyncing());
}

// Marks written in one transaction (set marks many rows to a statement) leave the table the
// row-by-row writes leave, ids included: repeated paths within and across statements, removals
// between runs of set marks, and a rest of a run shorter than a statement.
TEST_F(FileStatusDBTest, MarksInOneTransactionEndAsSingleWrites) {
    std::vector<FileStatusDB::Mark> marks;
    for (int i = 0; i < 173; ++i) {
        FileStatusDB::Mark m;
        // The removals hit "/m/20", "/m/21" and "/m/10", all written earlier. The first two are
        // set again at i = 117 and 118, while "/m/10" stays gone.
        m.remove = i == 60 || i == 61 || i == 130;
        m.info.path = "/m/" + std::to_string(m.remove ? i % 40 : i % 97);
        m.info.fileType = i % 3 == 0 ? SFT_DIR : SFT_FILE;
        m.info.syncStatus = i % 5 == 0 ? FSTAT_READ_ONLY : FSTAT_SYNCING;
        marks.push_back(m);
    }
    // The ids and the sequence counter are part of the comparison, so a batch that numbers rows
    // differently fails even when paths and states agree.
    const std::string table = "SELECT id, path, fileType, syncStatus FROM fstatinfo ORDER BY id;"
                              "SELECT seq FROM sqlite_sequence WHERE name = 'fstatinfo';";
    for (const FileStatusDB::Mark& m : marks) {
        ASSERT_EQ(m.remove ? FileStatusDB::rmFileStatByPath(m.info.path)
                           : FileStatusDB::setFileSyncStat(m.info),
                  0);
    }
    const std::string single = query(table);
    ASSERT_EQ(FileStatusDB::removeAllEntry(), 0);
    // Deleting rows does not reset an AUTOINCREMENT counter. Without this the second pass would
    // number its rows after those of the first.
    query("DELETE FROM sqlite_sequence;");

    ASSERT_EQ(FileStatusDB::applyMarks(marks), 0);
    EXPECT_EQ(query(table), single);
    // Guards against two equal but empty results; "/m/96" is written once, at i = 96, and never
    // removed.
    EXPECT_NE(single.find("|/m/96|"), std::string::npos) << single;
}

TEST_F(FileStatusDBTest, FailuresAreReportedNotSwallowed) {
    FileStatusInfo info;
    info.path = "/p";
    // A statement that fails (the table is gone) is an error, not 0.
    query("DROP TABLE fstatinfo;");
    EXPECT_EQ(FileStatusDB::setFileSyncStat(info), -1);
    EXPECT_EQ(FileStatusDB::rmFileStatByPath("/p"), -1);
    EXPECT_EQ(FileStatusDB::rmFileSyncStat(info), -1);
    EXPECT_EQ(FileStatusDB::updateAllSyncingEntry(), -1);
    EXPECT_EQ(FileStatusDB::getFileSyncStat("/p", &info), -1);

    // An empty path keeps the remembered one; after destroy every call fails.
    EXPECT_EQ(FileStatusDB::initialize(""), -1);
    // Opening the file again also recreates the dropped table, as the next write shows.
    ASSERT_EQ(FileStatusDB::initialize(path), 0);
    EXPECT_EQ(FileStatusDB::setFileSyncStat(info), 0);
    EXPECT_EQ(FileStatusDB::initialize(""), -1);
    EXPECT_EQ(FileStatusDB::setFileSyncStat(info), 0) << "the path stays remembered";
    FileStatusDB::destroy();
    EXPECT_EQ(FileStatusDB::setFileSyncStat(info), -1);
    EXPECT_EQ(FileStatusDB::removeAllEntry(), -1);
    // A bool has no room for an error, so a closed database reads as nothing syncing.
    EXPECT_FALSE(FileStatusDB::isAnyFileSyncing());
    EXPECT_EQ(FileStatusDB::initialize(dir.file("missing/dir/db.sqlite")), -1);
}

TEST_F(FileStatusDBTest, AnotherConnectionsLockMakesWritesWaitNotFail) {
    // The file manager's extension reads and may lock the file while the daemon writes.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without having to change a row.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    FileStatusInfo info;
    info.path = "/w";
    info.syncStatus = FSTAT_SYNCING;
    auto write =
        std::async(std::launch::async, [&] { return FileStatusDB::setFileSyncStat(info); });
    // A timeout means the write is still waiting; an early error return would make the future
    // ready instead.
    EXPECT_EQ(write.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(write.get(), 0);
    sqlite3_close(other);
    EXPECT_EQ(rows(), "/w|0|2\n");
}

} // namespace
