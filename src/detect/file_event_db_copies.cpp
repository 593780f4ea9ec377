// FileEventDB: the daemon's copies being placed into another file system. A record lives from
// just before its copy is created until the copy is placed or removed: few rows, each looked up
// only for a file whose name has a copy's form.
#include "detect/file_event_db.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "detect/event_db_sql.h"

#include <sqlite3.h>

using eventdb::kTag;

namespace {

const char kNoteCopy[] = "INSERT OR IGNORE INTO copy_flight_table (path) VALUES (?1);";
const char kForgetCopy[] = "DELETE FROM copy_flight_table WHERE path = ?1;";
const char kFindCopy[] = "SELECT 1 FROM copy_flight_table WHERE path = ?1;";

} // namespace

int FileEventDB::noteCopy(const ustring& path) {
    return stepOnce("noteCopy", kNoteCopy, {path}, SQLITE_DONE, [this, &path](int rc) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): cannot record the copy '%s': [%d] %s\n",
                EscapeForLog(path).c_str(), rc, sqlite3_errmsg(m_db));
    });
}

int FileEventDB::forgetCopy(const ustring& path) {
    return stepOnce("forgetCopy", kForgetCopy, {path}, SQLITE_DONE, [this, &path](int rc) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): cannot forget the record of the copy '%s': [%d] %s\n",
                EscapeForLog(path).c_str(), rc, sqlite3_errmsg(m_db));
    });
}

int FileEventDB::isCopy(const ustring& path) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("isCopy")) {
        return -1;
    }
    sqlite3_stmt* st = statement(kFindCopy);
    if (st == nullptr) {
        return -1;
    }
    sqldb::SqlResetGuard reset(st);
    if (sqldb::bindArgs(st, {path}) != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): cannot look up the copy '%s': %s\n",
                EscapeForLog(path).c_str(), sqlite3_errmsg(m_db));
        return -1;
    }
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        return 1;
    }
    if (rc != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): cannot look up the copy '%s': [%d] %s\n",
                EscapeForLog(path).c_str(), rc, sqlite3_errmsg(m_db));
        return -1;
    }
    return 0;
}
