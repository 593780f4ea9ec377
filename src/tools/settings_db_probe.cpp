// Opened read-only: SQLite creates no file and writes no page, and a link at the path is
// refused by SQLite itself.
#include "tools/settings_db_probe.h"

#include <sqlite3.h>

namespace {

// The tables every settings layout has had.
constexpr const char* kTables[] = {"connection_table", "session_table", "system_table"};

} // namespace

bool IsSettingsDatabase(const ustring& path, std::string& why) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        why = db != nullptr ? sqlite3_errmsg(db) : "cannot open it";
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    const char* sql = "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?";
    bool ok = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK;
    if (!ok) {
        why = sqlite3_errmsg(db); // "file is not a database" for anything else
    }
    for (const char* table : kTables) {
        if (!ok) {
            break;
        }
        sqlite3_reset(stmt);
        sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC);
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW) {
            why = sqlite3_errmsg(db);
            ok = false;
        } else if (sqlite3_column_int(stmt, 0) != 1) {
            why = std::string("it holds no ") + table;
            ok = false;
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ok;
}
