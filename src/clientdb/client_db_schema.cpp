// The creation texts. Each statement is a macro so that the whole scripts are built from the
// very same literals as the single statements the migration uses.
#include "clientdb/client_db_schema.h"

// Builds the SQL that creates the settings and history databases. Each macro holds one piece of
// the layout and expands both into its own constant and into a full script, where the compiler
// joins the adjacent literals into one string. The scripts create tables before the indexes and
// seed rows that need them, inside one transaction. Existing tables, indexes and seeded keys are
// left as they are, so editing a column here affects only newly created tables; files already in
// use need a migration as well.
#define ORV_CONNECTION_TABLE_SQL                                                                   \
    "CREATE TABLE IF NOT EXISTS connection_table (\n"                                              \
    "\tid INTEGER primary key autoincrement,\n"                                                    \
    "\tconn_mode INTEGER DEFAULT 0,\n"                                                             \
    "\tserver_name TEXT DEFAULT '',\n"                                                             \
    "\tserver_ip TEXT DEFAULT '',\n"                                                               \
    "\tserver_port INTEGER DEFAULT 0,\n"                                                           \
    "\treachlet_mode TEXT DEFAULT '',\n"                                                           \
    "\tusername TEXT COLLATE NOCASE DEFAULT '',\n"                                                 \
    "\tkx_id TEXT DEFAULT '',\n"                                                                   \
    "\tsession TEXT NOT NULL DEFAULT '',\n"                                                        \
    "\tprotocol_version INTEGER DEFAULT 0,\n"                                                      \
    "\tcomputer_name TEXT DEFAULT '',\n"                                                           \
    "\tuse_ssl INTEGER DEFAULT 0,\n"                                                               \
    "\tuse_proxy INTEGER DEFAULT 0,\n"                                                             \
    "\tuse_system_proxy INTEGER DEFAULT 0,\n"                                                      \
    "\tproxy_ip TEXT DEFAULT '',\n"                                                                \
    "\tproxy_port INTEGER DEFAULT 0,\n"                                                            \
    "\tproxy_username TEXT DEFAULT '',\n"                                                          \
    "\tproxy_password TEXT DEFAULT '',\n"                                                          \
    "\tproxy_domain TEXT DEFAULT '',\n"                                                            \
    "\tproxy_host TEXT DEFAULT '',\n"                                                              \
    "\tuse_tunnel INTEGER DEFAULT 0,\n"                                                            \
    "\ttunnel_ip TEXT DEFAULT '',\n"                                                               \
    "\ttunnel_port INTEGER DEFAULT 0,\n"                                                           \
    "\tlinked INTEGER DEFAULT 0,\n"                                                                \
    "\tstatus INTEGER DEFAULT 0,\n"                                                                \
    "\terror INTEGER DEFAULT 0,\n"                                                                 \
    "\tpackage_version INTEGER DEFAULT 0,\n"                                                       \
    "\tmajor INTEGER DEFAULT 0,\n"                                                                 \
    "\tminor INTEGER DEFAULT 0,\n"                                                                 \
    "\tssl_allow_untrust INTEGER DEFAULT 0,\n"                                                     \
    "\tuser_uid INTEGER DEFAULT 0,\n"                                                              \
    "\tuser_gid INTEGER DEFAULT 0,\n"                                                              \
    "\tuser_is_admin INTEGER DEFAULT 1\n"                                                          \
    ");\n"

// "DATATIME" is the declared type as existing files spell it.
#define ORV_SESSION_TABLE_SQL                                                                      \
    "CREATE TABLE IF NOT EXISTS session_table (\n"                                                 \
    "\tid INTEGER primary key autoincrement,\n"                                                    \
    "\tconn_id INTEGER DEFAULT 0,\n"                                                               \
    "\tshare_name TEXT COLLATE NOCASE DEFAULT '',\n"                                               \
    "\tattribute INTEGER DEFAULT 0,\n"                                                             \
    "\tctime DATATIME DEFAULT (strftime('%s','now')),\n"                                           \
    "\tview_id INTEGER DEFAULT 0,\n"                                                               \
    "\tstatus INTEGER DEFAULT 0,\n"                                                                \
    "\terror INTEGER DEFAULT 0,\n"                                                                 \
    "\tshare_version INTEGER DEFAULT 0,\n"                                                         \
    "\tsync_folder TEXT DEFAULT '',\n"                                                             \
    "\tperm_mode INTEGER DEFAULT 0\n"                                                              \
    ");\n"

// ON CONFLICT IGNORE makes a plain INSERT of a key that is already present do nothing, without an
// error. Changing a stored value therefore takes an UPDATE or an explicit INSERT OR REPLACE. The
// conflict rule belongs to the key alone: a plain INSERT with a NULL value still fails.
#define ORV_SYSTEM_TABLE_SQL                                                                       \
    "CREATE TABLE IF NOT EXISTS system_table (\n"                                                  \
    "\tkey VARCHAR PRIMARY KEY ON CONFLICT IGNORE,\n"                                              \
    "\tvalue VARCHAR NOT NULL\n"                                                                   \
    ");\n"

// This is three statements in one string. sqlite3_exec runs them all, but sqlite3_prepare_v2
// compiles just the first and hands back the rest as its tail. The share_name index takes over the
// column's NOCASE collation, so it serves lookups that ignore ASCII case.
#define ORV_SESSION_INDEXES_SQL                                                                    \
    "CREATE INDEX IF NOT EXISTS session_table_name_idx on session_table(share_name);\n"            \
    "CREATE INDEX IF NOT EXISTS session_table_view_idx on session_table(view_id);\n"               \
    "CREATE INDEX IF NOT EXISTS session_table_attr_idx on session_table(attribute);\n"

// The 13 must be kept equal to kSystemDBRelease by hand, since the number is spelled out inside
// the literal. A file that already holds '12' keeps '12', so this seed cannot raise the release of
// an older file. The values are matched by position, so a further column in system_table would
// break the statement.
#define ORV_SYSTEM_SEED_SQL "INSERT or IGNORE into system_table values ('release_version', 13);\n"

// An INSERT that leaves out user_is_admin gets 1, while the other integer defaults are 0. Only
// session refuses an explicit NULL; leaving it out stores the empty string. The extern
// declarations in the header give these const arrays external linkage, which a const at namespace
// scope would otherwise lack.
const char kConnectionTableCreateSql[] = ORV_CONNECTION_TABLE_SQL;
// The ctime default is evaluated at each insert and gives Unix seconds. strftime returns text, but
// the declared type has numeric affinity in SQLite, so the value is stored as an integer. conn_id
// has no foreign key, so deleting a connection does not remove its sessions.
const char kSessionTableCreateSql[] = ORV_SESSION_TABLE_SQL;
const char kSystemTableCreateSql[] = ORV_SYSTEM_TABLE_SQL;
// session_table must exist before this runs: IF NOT EXISTS covers the index name, not a missing
// table.
const char kSessionTableIndexesSql[] = ORV_SESSION_INDEXES_SQL;
const char kSystemDBSeedSql[] = ORV_SYSTEM_SEED_SQL;
// BEGIN fails inside an open transaction, so run this on a connection that has none. sqlite3_exec
// stops at the first failing statement and does not reach COMMIT, which can leave the transaction
// open until the caller rolls back.
const char kSystemDBCreateScript[] = "BEGIN;\n" ORV_CONNECTION_TABLE_SQL ORV_SESSION_TABLE_SQL
    ORV_SYSTEM_TABLE_SQL ORV_SESSION_INDEXES_SQL ORV_SYSTEM_SEED_SQL "COMMIT;\n";

// Unlike system_table, a plain INSERT here overwrites: adding ('rotate_cnt', '80') over '50'
// leaves '80'. An INSERT without a value stores the empty string, but an explicit NULL is accepted
// and stored.
#define ORV_HISTORY_CONFIG_SQL                                                                     \
    "CREATE TABLE IF NOT EXISTS config_table (\n"                                                  \
    "\tkey VARCHAR PRIMARY KEY ON CONFLICT REPLACE,\n"                                             \
    "\tvalue VARCHAR DEFAULT ''\n"                                                                 \
    ");\n"

// name and path have no default, so each insert must supply both. NOCASE folds only ASCII letters:
// 'A.txt' equals 'a.txt', but accented capitals differ from their small forms. AUTOINCREMENT does
// not hand out the id of a deleted row again, so generated ids follow the order of insertion.
#define ORV_HISTORY_TABLE_SQL                                                                      \
    "CREATE TABLE IF NOT EXISTS history_table (\n"                                                 \
    "\tid INTEGER primary key autoincrement,\n"                                                    \
    "\tconn_id INTEGER DEFAULT 0,\n"                                                               \
    "\tsession_id INTEGER DEFAULT 0,\n"                                                            \
    "\taction INTEGER DEFAULT 0,\n"                                                                \
    "\tname TEXT NOT NULL COLLATE NOCASE,\n"                                                       \
    "\tpath TEXT NOT NULL COLLATE NOCASE\n"                                                        \
    ");\n"

// The index is not unique, so one path may appear in many rows. It inherits NOCASE from the
// column; a comparison that asks for another collation cannot use it for the lookup.
#define ORV_HISTORY_INDEX_SQL                                                                      \
    "CREATE INDEX IF NOT EXISTS history_table_path_idx on history_table(path);\n"

// OR IGNORE in the statement wins over the table's ON CONFLICT REPLACE: stored values stay.
#define ORV_HISTORY_SEED_SQL                                                                       \
    "INSERT OR IGNORE INTO config_table (key, value) VALUES ('release_version', '9');\n"           \
    "INSERT OR IGNORE INTO config_table (key, value) VALUES ('rotate_cnt', '50');\n"

const char kHistoryConfigTableCreateSql[] = ORV_HISTORY_CONFIG_SQL;
const char kHistoryTableCreateSql[] = ORV_HISTORY_TABLE_SQL;
const char kHistoryTableIndexSql[] = ORV_HISTORY_INDEX_SQL;
// Each row is decided on its own: a file with 'rotate_cnt' at '80' and no 'release_version' gains
// only the missing row.
const char kHistoryDBSeedSql[] = ORV_HISTORY_SEED_SQL;
// As with the settings script, the table has to come before its index and config_table before the
// seed rows, and the caller must not already be in a transaction.
const char kHistoryDBCreateScript[] = "BEGIN;\n" ORV_HISTORY_CONFIG_SQL ORV_HISTORY_TABLE_SQL
    ORV_HISTORY_INDEX_SQL ORV_HISTORY_SEED_SQL "COMMIT;\n";
