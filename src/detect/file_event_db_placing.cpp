// FileEventDB: downloads being placed. A download is renamed into place first and recorded
// after; a kill between the two leaves a file the rows do not know, which would otherwise be
// judged the person's new file (kept through the share's removal of its folder, and sent up
// again). The record written before the rename keeps what was placed: few rows, one per
// placing under way, each gone with the path's next row (the schema's triggers).
#include "detect/file_event_db.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "detect/event_db_sql.h"

#include <sqlite3.h>

using eventdb::kLog;
using eventdb::kTag;

namespace {

const char kNotePlacing[] =
    "INSERT OR REPLACE INTO placing_table (path, fileSize, fileCheckSum, syncID, maxSyncID) "
    "VALUES (?1, ?2, ?3, ?4, ?5);";
const char kForgetPlacing[] = "DELETE FROM placing_table WHERE path = ?1;";
const char kAllPlacings[] =
    "SELECT path, fileSize, fileCheckSum, syncID, maxSyncID FROM placing_table;";

} // namespace

int FileEventDB::notePlacing(const Placing& placing) {
    return stepOnce(
        "notePlacing", kNotePlacing,
        {placing.path, placing.fileSize, placing.fileCheckSum, placing.syncID, placing.maxSyncID},
        SQLITE_DONE, [this, &placing](int rc) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot record the placing of '%s': [%d] "
                    "%s\n",
                    EscapeForLog(placing.path).c_str(), rc, sqlite3_errmsg(m_db));
        });
}

int FileEventDB::notePlacings(const std::vector<Placing>& placings) {
    if (placings.empty()) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("notePlacings")) {
        return -1;
    }
    sqldb::SqlTransaction txn(m_db, kLog);
    if (!txn.isOpen()) {
        return -1;
    }
    sqlite3_stmt* st = statement(kNotePlacing);
    if (st == nullptr) {
        return -1;
    }
    for (const Placing& placing : placings) {
        sqldb::SqlResetGuard reset(st);
        const int rc = sqldb::bindArgs(st, {placing.path, placing.fileSize, placing.fileCheckSum,
                                            placing.syncID, placing.maxSyncID}) == SQLITE_OK
                           ? sqlite3_step(st)
                           : SQLITE_ERROR;
        if (rc != SQLITE_DONE) {
            // Rolled back whole: none of the batch counts as recorded.
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot record the placing of '%s': [%d] %s\n",
                    EscapeForLog(placing.path).c_str(), rc, sqlite3_errmsg(m_db));
            return -1;
        }
    }
    return txn.commit().ok() ? 0 : -1;
}

int FileEventDB::forgetPlacing(const ustring& path) {
    return stepOnce("forgetPlacing", kForgetPlacing, {path}, SQLITE_DONE, [this, &path](int rc) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): cannot forget the placing of '%s': [%d] %s\n",
                EscapeForLog(path).c_str(), rc, sqlite3_errmsg(m_db));
    });
}

int FileEventDB::getPlacings(std::map<std::string, Placing>& placings) {
    placings.clear();
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("getPlacings")) {
        return -1;
    }
    sqlite3_stmt* st = statement(kAllPlacings);
    if (st == nullptr) {
        return -1;
    }
    sqldb::SqlResetGuard reset(st);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Placing p;
        p.path = sqldb::columnText(st, 0);
        p.fileSize = static_cast<uint64_t>(sqlite3_column_int64(st, 1));
        p.fileCheckSum = sqldb::columnText(st, 2);
        p.syncID = static_cast<uint64_t>(sqlite3_column_int64(st, 3));
        p.maxSyncID = static_cast<uint64_t>(sqlite3_column_int64(st, 4));
        placings.emplace(p.path.str(), p);
    }
    if (rc != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): cannot read the placings: [%d] %s\n",
                rc, sqlite3_errmsg(m_db));
        placings.clear();
        return -1;
    }
    return 0;
}
