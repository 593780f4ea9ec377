// The layout a fresh settings or history database receives, read back with the sqlite3 shell,
// its seed rows, what a second opening keeps, and the files' modes.
#include "client_db_fixture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using clientdbtest::shell;

// One row of PRAGMA table_info: name, declared type, NOT NULL, default (as written), primary key.
struct Column {
    const char* name;
    const char* type;
    // As declared, so a primary key written without NOT NULL still shows 0; every key column in
    // the two layouts below does.
    int notnull;
    // The default's SQL text: an empty-string default is the two quote characters, while ""
    // matches the blank that the shell prints for NULL.
    const char* dflt; // "" for none
    // The column's place in the primary key counted from 1, and 0 for a column outside it.
    int pk;
};

struct TableLayout {
    const char* table;
    std::vector<Column> columns;
    // Each index as "name:column,..." in name order, automatic ones included.
    std::vector<std::string> indexes;
};

// Rebuilds what the shell prints for the column query in checkLayout, in its default list mode:
// fields split by "|", one row per line. The id column {"id", "INTEGER", 0, "", 1} becomes
// "id|INTEGER|0||1".
std::string expectedColumns(const TableLayout& t) {
    std::string out;
    for (const Column& c : t.columns) {
        out += std::string(c.name) + "|" + c.type + "|" + std::to_string(c.notnull) + "|" + c.dflt +
               "|" + std::to_string(c.pk) + "\n";
    }
    return out;
}

// Gives an empty string for a table without indexes, which equals the shell's output when a query
// returns no rows.
std::string expectedIndexes(const TableLayout& t) {
    std::string out;
    for (const std::string& i : t.indexes) {
        out += i + "\n";
    }
    return out;
}

// Compares each table's columns and indexes as text, then the list of tables. The order of
// `tables` matters: their names are gathered in that order and compared with sqlite_master by
// rowid, so a layout must list its tables as the schema creates them.
void checkLayout(const std::string& db, const std::vector<TableLayout>& tables) {
    std::string names;
    for (const TableLayout& t : tables) {
        SCOPED_TRACE(t.table);
        names += std::string(t.table) + "\n";
        // The name notnull is quoted because NOTNULL is an SQL operator. Sorting by cid makes the
        // column order part of the check.
        EXPECT_EQ(shell(db, std::string("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                        "pragma_table_info('") +
                                t.table + "') ORDER BY cid;"),
                  expectedColumns(t));
        // The inner query joins the columns of one index with commas, so each index gives one line
        // such as "session_table_view_idx:view_id".
        EXPECT_EQ(shell(db, std::string("SELECT il.name || ':' || (SELECT group_concat(ii.name) "
                                        "FROM pragma_index_info(il.name) AS ii) FROM "
                                        "pragma_index_list('") +
                                t.table + "') AS il ORDER BY il.name;"),
                  expectedIndexes(t));
    }
    // No table beyond the layout's (sqlite_sequence comes with AUTOINCREMENT).
    EXPECT_EQ(shell(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> "
                        "'sqlite_sequence' ORDER BY rowid;"),
              names);
}

// Types and defaults are compared as plain text, so an entry must be spelled exactly as in the
// schema, DATATIME included. An INTEGER PRIMARY KEY is the rowid itself and has no index, hence
// the empty list of connection_table; the VARCHAR key of system_table gets an automatic one.
const std::vector<TableLayout> kSystemLayout = {
    {"connection_table",
     {{"id", "INTEGER", 0, "", 1},
      {"conn_mode", "INTEGER", 0, "0", 0},
      {"server_name", "TEXT", 0, "''", 0},
      {"server_ip", "TEXT", 0, "''", 0},
      {"server_port", "INTEGER", 0, "0", 0},
      {"reachlet_mode", "TEXT", 0, "''", 0},
      {"username", "TEXT", 0, "''", 0},
      {"kx_id", "TEXT", 0, "''", 0},
      {"session", "TEXT", 1, "''", 0},
      {"protocol_version", "INTEGER", 0, "0", 0},
      {"computer_name", "TEXT", 0, "''", 0},
      {"use_ssl", "INTEGER", 0, "0", 0},
      {"use_proxy", "INTEGER", 0, "0", 0},
      {"use_system_proxy", "INTEGER", 0, "0", 0},
      {"proxy_ip", "TEXT", 0, "''", 0},
      {"proxy_port", "INTEGER", 0, "0", 0},
      {"proxy_username", "TEXT", 0, "''", 0},
      {"proxy_password", "TEXT", 0, "''", 0},
      {"proxy_domain", "TEXT", 0, "''", 0},
      {"proxy_host", "TEXT", 0, "''", 0},
      {"use_tunnel", "INTEGER", 0, "0", 0},
      {"tunnel_ip", "TEXT", 0, "''", 0},
      {"tunnel_port", "INTEGER", 0, "0", 0},
      {"linked", "INTEGER", 0, "0", 0},
      {"status", "INTEGER", 0, "0", 0},
      {"error", "INTEGER", 0, "0", 0},
      {"package_version", "INTEGER", 0, "0", 0},
      {"major", "INTEGER", 0, "0", 0},
      {"minor", "INTEGER", 0, "0", 0},
      {"ssl_allow_untrust", "INTEGER", 0, "0", 0},
      {"user_uid", "INTEGER", 0, "0", 0},
      {"user_gid", "INTEGER", 0, "0", 0},
      {"user_is_admin", "INTEGER", 0, "1", 0}},
     {}},
    {"session_table",
     {{"id", "INTEGER", 0, "", 1},
      {"conn_id", "INTEGER", 0, "0", 0},
      {"share_name", "TEXT", 0, "''", 0},
      {"attribute", "INTEGER", 0, "0", 0},
      {"ctime", "DATATIME", 0, "strftime('%s','now')", 0},
      {"view_id", "INTEGER", 0, "0", 0},
      {"status", "INTEGER", 0, "0", 0},
      {"error", "INTEGER", 0, "0", 0},
      {"share_version", "INTEGER", 0, "0", 0},
      {"sync_folder", "TEXT", 0, "''", 0},
      {"perm_mode", "INTEGER", 0, "0", 0}},
     {"session_table_attr_idx:attribute", "session_table_name_idx:share_name",
      "session_table_view_idx:view_id"}},
    {"system_table",
     {{"key", "VARCHAR", 0, "", 1}, {"value", "VARCHAR", 1, "", 0}},
     {"sqlite_autoindex_system_table_1:key"}},
};

// In history_table, name and path are NOT NULL without a default, so an insert has to give both.
const std::vector<TableLayout> kHistoryLayout = {
    {"config_table",
     {{"key", "VARCHAR", 0, "", 1}, {"value", "VARCHAR", 0, "''", 0}},
     {"sqlite_autoindex_config_table_1:key"}},
    {"history_table",
     {{"id", "INTEGER", 0, "", 1},
      {"conn_id", "INTEGER", 0, "0", 0},
      {"session_id", "INTEGER", 0, "0", 0},
      {"action", "INTEGER", 0, "0", 0},
      {"name", "TEXT", 1, "", 0},
      {"path", "TEXT", 1, "", 0}},
     {"history_table_path_idx:path"}},
};

mode_t fileMode(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Drops the file-type bits and keeps the permission bits: 0100600 becomes 0600.
    return st.st_mode & 07777;
}

// While a second connection holds a write transaction, the -journal exists: its mode.
mode_t journalModeDuringWrite(const std::string& db_path, const char* write_sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
    // Takes the write lock at once, but SQLite creates the journal only when a first page is about
    // to change; that is why write_sql has to run before the mode is read.
    EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, write_sql, nullptr, nullptr, nullptr), SQLITE_OK);
    const mode_t mode = fileMode(db_path + "-journal");
    // Undoes write_sql, so the rows of the caller's database stay as they were.
    EXPECT_EQ(sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    return mode;
}

using SystemLayoutTest = clientdbtest::SystemDBTest;
using HistoryLayoutTest = clientdbtest::HistoryDBTest;

TEST_F(SystemLayoutTest, FreshFileHasTheCurrentLayoutAndOnlyTheReleaseRow) {
    checkLayout(path, kSystemLayout);
    // VARCHAR gives the column text affinity, so the release reads back as text even if it was
    // written as a number.
    EXPECT_EQ(query("SELECT key, value, typeof(value) FROM system_table;"),
              "release_version|13|text\n");
    EXPECT_EQ(query("SELECT count(*) FROM connection_table; SELECT count(*) FROM session_table;"),
              "0\n0\n");
    // The text collations of the layout: user names and share names ignore ASCII case.
    EXPECT_EQ(query("INSERT INTO connection_table (username) VALUES ('Alice');"
                    "INSERT INTO session_table (share_name, sync_folder) VALUES ('Docs', '/a/');"
                    "SELECT count(*) FROM connection_table WHERE username = 'ALICE';"
                    "SELECT count(*) FROM session_table WHERE share_name = 'docs';"
                    "SELECT count(*) FROM session_table WHERE sync_folder = '/A/';"),
              "1\n1\n0\n");
}

TEST_F(SystemLayoutTest, ReopeningKeepsRowsAndTheStoredRelease) {
    // 12 differs from the 13 of a fresh file, so an opening that wrote the seed row again would
    // show up here.
    query("UPDATE system_table SET value = '12' WHERE key = 'release_version';"
          "INSERT INTO session_table (share_name) VALUES ('kept');");
    SystemDB::destroy();
    ASSERT_EQ(SystemDB::initialize(path), 0);
    EXPECT_EQ(query("SELECT value FROM system_table; SELECT share_name FROM session_table;"),
              "12\nkept\n");
}

TEST_F(SystemLayoutTest, FileAndJournalArePrivate) {
    EXPECT_EQ(fileMode(path), 0600u);
    // SQLite gives a journal the permission bits of its database file, so this mode follows from
    // the one checked above.
    EXPECT_EQ(journalModeDuringWrite(path, "INSERT INTO session_table (share_name) VALUES ('x');"),
              0600u);
}

// Does without the fixture, whose SetUp would already have made the file; here the file has to
// exist before the first initialize.
TEST(SystemLayout, AnExistingFileLosesGroupAndOtherBits) {
    TempDir dir;
    const std::string path = dir.file("sys.sqlite");
    // The shell leaves a file behind only once something is written, hence the table.
    shell(path, "CREATE TABLE t (x);");
    // Sets the mode outright, so the starting point does not depend on the umask: 0644 has to
    // become 0600.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(SystemDB::initialize(path), 0);
    SystemDB::destroy();
    EXPECT_EQ(fileMode(path), 0600u);
}

TEST_F(HistoryLayoutTest, FreshFileHasTheCurrentLayoutAndSeedRows) {
    checkLayout(path, kHistoryLayout);
    // Sorted by key, so the order in which the seed rows were inserted does not matter.
    EXPECT_EQ(query("SELECT key, value FROM config_table ORDER BY key;"),
              "release_version|9\nrotate_cnt|50\n");
    EXPECT_EQ(fileMode(path), 0600u);
    // The table is empty at this point, yet the DELETE is still expected to bring up a journal.
    EXPECT_EQ(journalModeDuringWrite(path, "DELETE FROM history_table;"), 0600u);
}

TEST_F(HistoryLayoutTest, ReopeningKeepsRowsAndTheStoredRotateCount) {
    // 7 stands in for the seeded 50, so a second seeding would be noticed.
    query("UPDATE config_table SET value = '7' WHERE key = 'rotate_cnt';"
          "INSERT INTO history_table (name, path) VALUES ('a', '/x/a');");
    // Closing first makes the next initialize a real opening of a file that already holds rows.
    HistoryDB::destroy();
    ASSERT_EQ(HistoryDB::initialize(path), 0);
    EXPECT_EQ(query("SELECT value FROM config_table WHERE key = 'rotate_cnt';"
                    "SELECT path FROM history_table;"),
              "7\n/x/a\n");
}

} // namespace
