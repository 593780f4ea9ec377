// The default white-list row of a new session, written together with the filter database's
// schema so that the file never exists without its tables.
#include "core/filter_db_defaults.h"

#include "core/filter_db_schema.h"
#include "core/logger.h"
#include "core/rule_file.h"

#include <cstring>
#include <sqlite3.h>

namespace {
constexpr const char* kTag = "filter_db_util_debug";
} // namespace

// The statement text is built first, so a failure there leaves the disk untouched. From then on
// each exit frees sql, and once sqlite3_open has run, each exit also closes db.
int InsertWhiteListDBDefaultValue(const ustring& filter_db_path, uint64_t sess_id) {
    // The row goes in just before the script's final COMMIT, inside its transaction.
    const char* script = kFilterDBCreateScript;
    const char* commit = nullptr;
    // Each hit overwrites the previous one, so the loop ends on the last "COMMIT;"; searching on
    // from p + 1 keeps it from finding the same hit again. The match is case-sensitive and
    // includes the semicolon.
    for (const char* p = std::strstr(script, "COMMIT;"); p != nullptr;
         p = std::strstr(p + 1, "COMMIT;")) {
        commit = p;
    }
    char* sql = nullptr;
    if (commit != nullptr) {
        // %.*s copies only the bytes ahead of the COMMIT, and the last %s puts the COMMIT and what
        // follows it back. For sess_id 7 the inserted values start (7, 0, and end '*'), because %Q
        // adds the quotes. A plain INSERT is enough for repeats: the table's primary key carries
        // ON CONFLICT IGNORE, and sync_id is not part of that key.
        sql = sqlite3_mprintf("%.*s"
                              "INSERT INTO white_list_table (sess_id, sync_id, filter_type, "
                              "filter_desc) VALUES (%llu, 0, %d, %Q);\n"
                              "%s",
                              static_cast<int>(commit - script), script,
                              static_cast<unsigned long long>(sess_id),
                              static_cast<int>(FILTER_EXT_SELECTIVE_SYNC), "*", commit);
    }
    // Reached both when the script holds no "COMMIT;" and when sqlite3_mprintf runs out of memory.
    if (sql == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] filter-db-util(%d): UpdateV11_UpdateWhiteListTable: Failed to "
                "sqlite3_mprintf.\n");
        return -1;
    }

    if (const int err = PrepareFilterDBFile(filter_db_path); err != 0) {
        ORV_LOG(
            Logger::L_ERR, kTag,
            "[ERROR] filter-db-util(%d): InsertWhiteListDBDefaultValue: Failed to open database "
            "at '%s'. [%d] %s\n",
            filter_db_path.c_str(), SQLITE_CANTOPEN, std::strerror(err));
        sqlite3_free(sql);
        return -1;
    }

    sqlite3* db = nullptr;
    int rc = sqlite3_open(filter_db_path.c_str(), &db);
    if (rc != SQLITE_OK) {
        ORV_LOG(
            Logger::L_ERR, kTag,
            "[ERROR] filter-db-util(%d): InsertWhiteListDBDefaultValue: Failed to open database "
            "at '%s'. [%d] %s\n",
            filter_db_path.c_str(), rc, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // sqlite3_open can hand back a handle even when it fails, so it is closed here too;
        // closing null does nothing.
        sqlite3_close(db);
        sqlite3_free(sql);
        return -1;
    }

    char* error = nullptr;
    rc = RunFilterDBScript(db, sql, &error);
    int result = 0;
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] filter-db-util(%d): InsertWhiteListDBDefaultValue fail %s\n",
                error != nullptr ? error : sqlite3_errstr(rc));
        result = -1;
    } else {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] filter-db-util(%d): InsertWhiteListDBDefaultValue SUCCESS '%s' %llu\n",
                filter_db_path.c_str(), static_cast<unsigned long long>(sess_id));
    }
    sqlite3_free(error);
    sqlite3_free(sql);
    // A failed close is only logged: the script has already committed or failed by now, so result
    // stands.
    if (sqlite3_close(db) != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] filter-db-util(%d): closing '%s' failed\n",
                filter_db_path.c_str());
    }
    return result;
}
