// The shared SQLite helpers on real database files: the transaction guard leaves nothing half
// done and no open transaction, the opener makes private files, and a subtree range holds
// exactly the paths below its folder.
#include "core/sql_db.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

using namespace sqldb;

namespace {

const SqlLog kLog{"sql_db_test", "sql-test"};

// TearDown runs before the members are destroyed, so the connection is closed while dir still
// exists. Each test starts with a new folder and an empty table.
class SqlDbTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body but not TearDown, where sqlite3_close on a null
    // handle does nothing.
    void SetUp() override {
        std::string message;
        ASSERT_EQ(openPrivateDatabase(dir.file("t.sqlite"), 0, &db, message), SQLITE_OK) << message;
        ASSERT_EQ(execScript(db, "CREATE TABLE t (path TEXT NOT NULL);", message), SQLITE_OK)
            << message;
    }
    void TearDown() override { sqlite3_close(db); }

    // COUNT(*) gives one row even for an empty table, so anything but SQLITE_ROW is an error and
    // not a count of 0.
    int rows() {
        SqlStatement st(db, "SELECT COUNT(*) FROM t;");
        EXPECT_EQ(st.step(), SQLITE_ROW) << st.message();
        return st.int32(0);
    }

    TempDir dir;
    sqlite3* db = nullptr;
};

// A failed stat gives 0, which cannot equal 0600, so a missing file fails the comparison too.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

} // namespace

TEST_F(SqlDbTest, TransactionKeepsAllOrNothingAndNeverStaysOpen) {
    // Commit and FailedBody both reach finish(), with a good and a bad result. Dropped skips it
    // and leaves the cleanup to the guard's destructor.
    enum class End { Commit, FailedBody, Dropped };
    struct Case {
        const char* name;
        End end;
        int rows_after;
    };
    const Case cases[] = {
        {"committed body", End::Commit, 2},
        {"failed body", End::FailedBody, 0},
        {"guard dropped without commit", End::Dropped, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The committed case leaves two rows behind, so the table is emptied before each case to
        // keep the counts independent.
        ASSERT_TRUE(execSql(db, "DELETE FROM t;").ok());
        {
            // The guard lives in its own block, so its destructor has run before autocommit and
            // the row count are checked below.
            SqlTransaction txn(db, kLog);
            ASSERT_TRUE(txn.isOpen()) << txn.begun().message;
            SqlResult step = execSql(db, "INSERT INTO t VALUES (?), (?);", {"/a", "/b"});
            ASSERT_TRUE(step.ok()) << step.message;
            // Both rows are already inserted when this statement fails. The failed result replaces
            // the good one in step, so finish() must undo work that had succeeded: 2 rows become
            // 0.
            if (c.end == End::FailedBody) {
                step = execSql(db, "INSERT INTO missing VALUES (1);");
                EXPECT_FALSE(step.ok());
            }
            if (c.end != End::Dropped) {
                const SqlResult r = txn.finish(step);
                EXPECT_EQ(r.ok(), c.end == End::Commit) << r.message;
            }
        }
        // SQLite reports 0 here while an explicit transaction is open and nonzero once it has
        // ended.
        EXPECT_NE(sqlite3_get_autocommit(db), 0) << "a transaction was left open";
        EXPECT_EQ(rows(), c.rows_after);
    }
}

TEST_F(SqlDbTest, BusyBeginIsReportedAndNothingRuns) {
    sqlite3* other = nullptr;
    std::string message;
    ASSERT_EQ(openPrivateDatabase(dir.file("t.sqlite"), 0, &other, message), SQLITE_OK);
    // IMMEDIATE takes the write lock at once. The guard below can see SQLITE_BUSY at its start
    // only if it also asks for the lock there; a plain deferred BEGIN would succeed and fail
    // later.
    ASSERT_EQ(execScript(other, "BEGIN IMMEDIATE;", message), SQLITE_OK) << message;
    {
        SqlTransaction txn(db, kLog);
        EXPECT_FALSE(txn.isOpen());
        EXPECT_EQ(txn.begun().rc, SQLITE_BUSY);
        // The failed begin stands in for the body's result, and finish() must hand back that same
        // code. A later commit() is a misuse, since no transaction was opened.
        SqlResult body = txn.begun();
        const SqlResult r = txn.finish(body);
        EXPECT_EQ(r.rc, SQLITE_BUSY);
        EXPECT_EQ(txn.commit().rc, SQLITE_MISUSE);
    }
    EXPECT_EQ(execScript(other, "ROLLBACK;", message), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_NE(sqlite3_get_autocommit(db), 0);
}

TEST_F(SqlDbTest, FailedCreationScriptLeavesTheFileAsItWas) {
    std::string message;
    // The first INSERT succeeds inside the script's own BEGIN and the second stops the script
    // before COMMIT. The helper therefore has to roll back itself, and must still report the first
    // error, which names the table.
    const int rc = runCreationScript(db,
                                     "BEGIN; INSERT INTO t VALUES ('/x'); "
                                     "INSERT INTO missing VALUES (1); COMMIT;",
                                     message, kLog);
    EXPECT_NE(rc, SQLITE_OK);
    EXPECT_NE(message.find("missing"), std::string::npos) << message;
    EXPECT_NE(sqlite3_get_autocommit(db), 0);
    EXPECT_EQ(rows(), 0);
}

TEST_F(SqlDbTest, TextsAreBoundWholeAndEmptyIsNotNull) {
    // The explicit length keeps all three bytes; built from the literal alone, the string would
    // end at the zero byte and hold just "a".
    const std::string with_nul("a\0b", 3);
    ASSERT_TRUE(execSql(db, "INSERT INTO t VALUES (?), (?);", {with_nul, ""}).ok());
    // Rowid order is insertion order here, so the rows can be compared with the bound values one
    // by one.
    SqlStatement st(db, "SELECT path FROM t ORDER BY rowid;");
    std::vector<std::string> read;
    EXPECT_EQ(st.eachRow([&](const SqlStatement& row) {
        EXPECT_FALSE(row.isNull(0));
        read.push_back(row.text(0));
    }),
              SQLITE_DONE);
    EXPECT_EQ(read, (std::vector<std::string>{with_nul, ""}));
}

TEST(SqlDbOpenTest, DatabaseFilesArePrivate) {
    TempDir dir;
    // An existing file and a leftover journal that others may read are tightened.
    const std::string existing = dir.file("old.sqlite");
    std::ofstream(existing).close();
    std::ofstream(existing + "-journal").close();
    ASSERT_EQ(::chmod(existing.c_str(), 0644), 0);
    ASSERT_EQ(::chmod((existing + "-journal").c_str(), 0664), 0);
    // The first path does not exist yet and the second has mode 0644, so both creating and
    // tightening must end at 0600.
    for (const std::string& path : {dir.file("new.sqlite"), existing}) {
        SCOPED_TRACE(path);
        sqlite3* db = nullptr;
        std::string message;
        ASSERT_EQ(openPrivateDatabase(path, 0, &db, message), SQLITE_OK) << message;
        sqlite3_close(db);
        EXPECT_EQ(modeOf(path), 0600u);
    }
    EXPECT_EQ(modeOf(existing + "-journal"), 0600u);

    sqlite3* db = nullptr;
    std::string message;
    EXPECT_EQ(openPrivateDatabase(dir.file("no/such/folder.sqlite"), 0, &db, message),
              SQLITE_CANTOPEN);
    // SQLite itself usually returns a handle even when opening fails. The helper must leave none,
    // so the caller has nothing to close.
    EXPECT_EQ(db, nullptr);
    EXPECT_FALSE(message.empty());
}

TEST_F(SqlDbTest, SubtreeRangeHoldsExactlyThePathsBelowTheFolder) {
    // These are near misses for "/a". In byte order "." comes just before "/" and "0" just after
    // it, so "/a.b" and "/a0" border the subtree. "/a_b", "/a%/x" and "/A/b" would expose pattern
    // or case-insensitive matching.
    const char* paths[] = {"/",    "/a",   "/a/b", "/a/b/c", "/ab",  "/a0",
                           "/a_b", "/A/b", "/a.b", "/b",     "/a%/x"};
    for (const char* p : paths) {
        ASSERT_TRUE(execSql(db, "INSERT INTO t VALUES (?);", {p}).ok());
    }
    struct Case {
        const char* folder;
        std::vector<std::string> below;
    };
    // Results are in byte order, so "/A/b" precedes "/a". No folder is part of its own subtree,
    // and the root must not be turned into a search for paths starting with "//".
    const Case cases[] = {
        {"/a", {"/a/b", "/a/b/c"}},
        {"/a%", {"/a%/x"}},
        {"/a/b", {"/a/b/c"}},
        {"/", {"/A/b", "/a", "/a%/x", "/a.b", "/a/b", "/a/b/c", "/a0", "/a_b", "/ab", "/b"}},
        {"/c", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const SubtreeRange range{ustring(c.folder)};
        SqlStatement st(db, "SELECT path FROM t WHERE path > ?1 AND path < ?2 ORDER BY path;",
                        {range.lo, range.hi});
        std::vector<std::string> found;
        EXPECT_EQ(st.eachRow([&](const SqlStatement& row) { found.push_back(row.text(0)); }),
                  SQLITE_DONE);
        EXPECT_EQ(found, c.below);
    }
}
