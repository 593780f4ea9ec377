// The filter database as the tray application creates it, checked with the sqlite3 shell.
#include "core/filter_db_defaults.h"

#include "support/sqlite_shell.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using testsupport::sqliteShell;

// The first test looks up each name in the schema dump and separately expects a count of six, so a
// new table needs an entry here and a new count there.
const char* const kTables[] = {"config_table",        "white_list_table",
                               "filter_table",        "filter_range_table",
                               "filter_resume_table", "filtered_local_event_table"};

const char* const kIndexes[] = {
    "white_list_table_sess_id_idx",
    "white_list_table_type_idx",
    "white_list_table_desc_idx",
    "filter_table_sess_id_idx",
    "filter_table_type_idx",
    "filter_table_desc_idx",
    "filter_range_table_sess_id_idx",
    "filter_range_table_type_idx",
    "filter_range_table_desc_idx",
    "filter_resume_table_sess_id_idx",
    "filtered_local_event_table_sess_id_idx",
    "filtered_local_event_table_path_idx",
    "filtered_local_event_table_filtered_type_idx",
    "filtered_local_event_table_file_size_idx",
    "filtered_local_event_table_base_name_idx",
};

// GoogleTest builds a new fixture object for each test, so no rows carry over through these
// members. `db` must stay declared after `dir`, because its initializer calls `dir.file()`.
class FilterDBDefaultsTest : public testing::Test {
protected:
    TempDir dir;
    std::string db = dir.file("filter.sqlite");

    // Returns the shell's raw output: columns joined by `|`, each row ended by a newline, which is
    // how the expected strings are spelled. The check is an EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    std::string query(const std::string& sql) {
        int status = -1;
        std::string out = sqliteShell(db, sql, &status);
        EXPECT_EQ(status, 0) << "sqlite3 failed on: " << sql;
        return out;
    }
};

TEST_F(FilterDBDefaultsTest, NewFileHasTheWholeSchemaTheVersionAndOneDefaultRow) {
    ASSERT_EQ(InsertWhiteListDBDefaultValue(db, 7), 0);

    const std::string schema = query(".schema");
    for (const char* table : kTables) {
        // The trailing ` (` makes the whole table name match, not just a prefix of a longer one.
        EXPECT_NE(schema.find(std::string("CREATE TABLE ") + table + " ("), std::string::npos)
            << table << "\n"
            << schema;
    }
    for (const char* index : kIndexes) {
        // SQLite keeps the statement's text after the index name as written, so the lower-case
        // `on` must match the creating script.
        EXPECT_NE(schema.find(std::string("CREATE INDEX ") + index + " on "), std::string::npos)
            << index;
    }
    EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                    "'sqlite%';"),
              "6\n");
    // Indexes SQLite makes itself for UNIQUE or PRIMARY KEY have a null `sql` and are left out;
    // the 15 are those in `kIndexes`.
    EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL;"),
              "15\n");
    EXPECT_EQ(query("SELECT key, value FROM config_table;"), "version|2\n");
    EXPECT_EQ(query("SELECT sess_id, sync_id, filter_type, filter_desc FROM white_list_table;"),
              "7|0|-12|*\n");
    // WAL mode is stored in the database file, so a separate connection sees it too.
    EXPECT_EQ(query("PRAGMA journal_mode;"), "wal\n");
}

TEST_F(FilterDBDefaultsTest, RepeatedCallsKeepOneRowPerSession) {
    ASSERT_EQ(InsertWhiteListDBDefaultValue(db, 7), 0);
    ASSERT_EQ(InsertWhiteListDBDefaultValue(db, 7), 0);
    ASSERT_EQ(InsertWhiteListDBDefaultValue(db, 8), 0);
    // Two calls for session 7 and one for 8 must give two rows, not three.
    EXPECT_EQ(query("SELECT sess_id, sync_id, filter_type, filter_desc FROM white_list_table "
                    "ORDER BY sess_id;"),
              "7|0|-12|*\n8|0|-12|*\n");
    EXPECT_EQ(query("SELECT count(*) FROM config_table;"), "1\n");
}

TEST_F(FilterDBDefaultsTest, TheFileIsPrivate) {
    ASSERT_EQ(InsertWhiteListDBDefaultValue(db, 1), 0);
    struct stat st;
    ASSERT_EQ(::stat(db.c_str(), &st), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits: 0100600 becomes
    // 0600, and any extra bit fails.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A file left readable by others (an older version, a copy) is made private.
    const std::string old = dir.file("old.sqlite");
    // SQLite takes an empty file as a new database, so the call below can still succeed on it.
    std::ofstream(old).close();
    // Set explicitly, since the mode at creation depends on the umask.
    ASSERT_EQ(::chmod(old.c_str(), 0644), 0);
    ASSERT_EQ(InsertWhiteListDBDefaultValue(old, 1), 0);
    ASSERT_EQ(::stat(old.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(FilterDBDefaultsTest, MissingFolderFailsWithTheOpenFailureLine) {
    const std::string path = dir.file("no/such/filter.sqlite");
    testing::internal::CaptureStderr();
    const int rc = InsertWhiteListDBDefaultValue(path, 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    EXPECT_NE(log.find("InsertWhiteListDBDefaultValue: Failed to open database at '" + path + "'"),
              std::string::npos)
        << log;
    // The first missing folder is checked, so a failed call must not have created even part of the
    // path.
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
}

TEST_F(FilterDBDefaultsTest, FailureHalfWayRollsEverythingBack) {
    // A table of the same name without the column an index needs: the script fails near its
    // end, after it created the other tables.
    query("CREATE TABLE filtered_local_event_table (sess_id INTEGER);");
    testing::internal::CaptureStderr();
    const int rc = InsertWhiteListDBDefaultValue(db, 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    EXPECT_NE(log.find("InsertWhiteListDBDefaultValue fail"), std::string::npos) << log;
    // `sqlite_master` lists indexes as well as tables, so this single name shows that both kinds
    // were rolled back.
    EXPECT_EQ(query("SELECT name FROM sqlite_master;"), "filtered_local_event_table\n");
    // No transaction was left open: another writer gets in at once.
    EXPECT_EQ(query("INSERT INTO filtered_local_event_table VALUES (1); SELECT count(*) FROM "
                    "filtered_local_event_table;"),
              "1\n");
}

} // namespace
