// The filter database's creation script. The tray application's defaults and the daemon's
// FilterDB run this same text; both rely on every statement being idempotent (IF NOT EXISTS,
// OR IGNORE), since either side may create the file first.
#include "core/filter_db_schema.h"

#include "core/sql_db.h"

#include <sqlite3.h>
#include <cstring>
#include <string>

const char kFilterDBCreateScript[] =
    "PRAGMA journal_mode = WAL;\n"
    "PRAGMA synchronous = NORMAL;\n"
    "BEGIN;\n"
    "CREATE TABLE IF NOT EXISTS config_table (\n"
    "\tkey    VARCHAR PRIMARY KEY ON CONFLICT IGNORE,\n"
    "\tvalue  VARCHAR NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS white_list_table (\n"
    "\tsess_id INTEGER NOT NULL,\n"
    "\tsync_id INTEGER NOT NULL,\n"
    "\tfilter_type INTEGER NOT NULL,\n"
    "\tfilter_desc TEXT NOT NULL,\n"
    "\tprimary key (sess_id, filter_type, filter_desc) ON CONFLICT IGNORE\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS filter_table (\n"
    "\tsess_id INTEGER NOT NULL,\n"
    "\tsync_id INTEGER NOT NULL,\n"
    "\tfilter_type INTEGER NOT NULL,\n"
    "\tfilter_desc TEXT NOT NULL,\n"
    "\tprimary key (sess_id, filter_type, filter_desc) ON CONFLICT IGNORE\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS filter_range_table (\n"
    "\tsess_id INTEGER NOT NULL,\n"
    "\tsync_id INTEGER NOT NULL,\n"
    "\tfilter_type INTEGER NOT NULL,\n"
    "\tfilter_desc TEXT NOT NULL,\n"
    "\tprimary key (sess_id, filter_type, filter_desc) ON CONFLICT IGNORE\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS filter_resume_table (\n"
    "\tid INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "\tsess_id INTEGER NOT NULL,\n"
    "\tsync_id INTEGER NOT NULL,\n"
    "\tfilter_type INTEGER NOT NULL,\n"
    "\tfilter_desc TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS filtered_local_event_table (\n"
    "\tsess_id INTEGER NOT NULL,\n"
    "\tfile_type INTEGER NOT NULL,\n"
    "\tis_exist INTEGER NOT NULL,\n"
    "\tpath TEXT NOT NULL,\n"
    "\tsync_id NUMERIC NOT NULL,\n"
    "\tfile_size NUMERIC NOT NULL,\n"
    "\tfile_mod_time NUMERIC NOT NULL,\n"
    "\tfile_checksum TEXT NOT NULL,\n"
    "\tbase_name TEXT NOT NULL,\n"
    "\twin_hash TEXT DEFAULT NULL,\n"
    "\tmac_hash TEXT DEFAULT NULL,\n"
    "\tlinux_hash TEXT DEFAULT NULL,\n"
    "\tmarv_hash TEXT DEFAULT NULL,\n"
    "\tinode INTEGER,\n"
    "\tfiltered_type NUMERIC NOT NULL,\n"
    "\tprimary key (sess_id, path)\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS white_list_table_sess_id_idx on white_list_table(sess_id);\n"
    "CREATE INDEX IF NOT EXISTS white_list_table_type_idx on white_list_table(filter_type);\n"
    "CREATE INDEX IF NOT EXISTS white_list_table_desc_idx on white_list_table(filter_desc);\n"
    "CREATE INDEX IF NOT EXISTS filter_table_sess_id_idx on filter_table(sess_id);\n"
    "CREATE INDEX IF NOT EXISTS filter_table_type_idx on filter_table(filter_type);\n"
    "CREATE INDEX IF NOT EXISTS filter_table_desc_idx on filter_table(filter_desc);\n"
    "CREATE INDEX IF NOT EXISTS filter_range_table_sess_id_idx on filter_range_table(sess_id);\n"
    "CREATE INDEX IF NOT EXISTS filter_range_table_type_idx on filter_range_table(filter_type);\n"
    "CREATE INDEX IF NOT EXISTS filter_range_table_desc_idx on filter_range_table(filter_desc);\n"
    "CREATE INDEX IF NOT EXISTS filter_resume_table_sess_id_idx on filter_resume_table(sess_id);\n"
    "CREATE INDEX IF NOT EXISTS filtered_local_event_table_sess_id_idx on "
    "filtered_local_event_table(sess_id);\n"
    "CREATE INDEX IF NOT EXISTS filtered_local_event_table_path_idx on "
    "filtered_local_event_table(path);\n"
    "CREATE INDEX IF NOT EXISTS filtered_local_event_table_filtered_type_idx on "
    "filtered_local_event_table(filtered_type);\n"
    "CREATE INDEX IF NOT EXISTS filtered_local_event_table_file_size_idx on "
    "filtered_local_event_table(file_size);\n"
    "CREATE INDEX IF NOT EXISTS filtered_local_event_table_base_name_idx on "
    "filtered_local_event_table(base_name);\n"
    "INSERT or IGNORE into config_table values ('version', 2);\n"
    "COMMIT;\n";

// Has to run before sqlite3_open, which would otherwise create a missing file itself with its own
// default permissions. The result is an errno value, not an SQLite code, so callers turn it into
// text with strerror.
int PrepareFilterDBFile(const ustring& path) {
    return sqldb::preparePrivateFile(path.str());
}

// Passes the script on and turns the std::string reason into a C string that outlives this call.
// The connection stays open whatever the result; closing it is left to the caller.
int RunFilterDBScript(sqlite3* db, const char* sql, char** errmsg) {
    std::string message;
    // The two strings are the same log tag and message prefix that InsertWhiteListDBDefaultValue
    // uses in its own log lines.
    const int rc = sqldb::runCreationScript(
        db, sql, message, sqldb::SqlLog{"filter_db_util_debug", "filter-db-util"});
    // errmsg may be null when the caller wants only the code. Otherwise it is cleared first, so
    // the caller can pass it to sqlite3_free after success as well as after failure.
    if (errmsg != nullptr) {
        *errmsg = nullptr;
        // The extra byte holds the terminator: a reason of 9 characters takes 10 bytes, and the
        // memcpy copies all 10.
        if (rc != SQLITE_OK) {
            // The caller frees the text with sqlite3_free, as it would SQLite's own.
            *errmsg = static_cast<char*>(sqlite3_malloc64(message.size() + 1));
            // When this allocation fails *errmsg stays null although rc still reports the error,
            // so a caller needs a fallback text, such as sqlite3_errstr(rc).
            if (*errmsg != nullptr) {
                std::memcpy(*errmsg, message.c_str(), message.size() + 1);
            }
        }
    }
    return rc;
}
