// FileEventDB: uploads in flight. The server applies an upload before it answers, so a daemon
// killed between the two leaves the server holding its content at a new sync id while the row
// still names the old one (or none). The record written before the request lets the next pull
// tell that version from another client's: a version with the same kind, size, checksum and
// time at the same path is this daemon's own upload, taken as synced rather than downloaded
// over the user's later removal or edit. A file's match needs a checksum: an empty one (a
// version whose content is not known) matches nothing. Records are small and few: one per upload under way,
// gone with the path's next row.
// Removals in flight are recorded the same way for the same reason: the server's removal that
// the next pull brings is then this daemon's own, and what stands at the path now is not
// judged against it.
#include "detect/file_event_db.h"

#include "core/logger.h"
#include "detect/event_db_sql.h"
#include "detect/file_event_db_sql.h"

#include <sqlite3.h>

using eventdb::kLog;
using eventdb::kTag;
using fileeventdb::nowSeconds;
using sqldb::SubtreeRange;

namespace {

const char kAddFlight[] =
    "INSERT INTO upload_flight_table (path, fileType, fileSize, fileCheckSum, fileModTime, "
    "writtenAt) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO UPDATE SET writtenAt = ?6;";
const char kAnyFlight[] = "SELECT 1 FROM upload_flight_table WHERE path = ?1 LIMIT 1;";
const char kAnyFlightBelow[] =
    "SELECT 1 FROM upload_flight_table WHERE path > ?1 AND path < ?2 LIMIT 1;";
const char kFlightBefore[] =
    "SELECT fileType = ?2 AND fileSize = ?3 AND fileCheckSum = ?4 AND fileModTime = ?5 AS same "
    "FROM upload_flight_table WHERE path = ?1 ORDER BY same DESC LIMIT 1;";
const char kAnyToSettle[] = "SELECT 1 FROM upload_flight_table WHERE writtenAt < ?1 LIMIT 1;";
const char kSettleFlights[] = "DELETE FROM upload_flight_table WHERE writtenAt < ?1;";
const char kRestartFlights[] =
    "UPDATE upload_flight_table SET writtenAt = ?1 WHERE writtenAt < ?1;";
const char kDropFlight[] =
    "DELETE FROM upload_flight_table WHERE path = ?1 AND fileType = ?2 AND fileSize = ?3 AND "
    "fileCheckSum = ?4 AND fileModTime = ?5;";
const char kDropFlightsBelow[] =
    "DELETE FROM upload_flight_table WHERE path = ?1 OR (path > ?2 AND path < ?3);";
const char kAddRemovalFlight[] =
    "INSERT OR REPLACE INTO removal_flight_table (path, syncID) VALUES (?1, ?2);";
const char kFindRemovalFlight[] =
    "SELECT 1 FROM removal_flight_table WHERE path = ?1 AND syncID = ?2 LIMIT 1;";
const char kFindFlight[] =
    "SELECT fileModTime FROM upload_flight_table WHERE path = ?1 AND fileType = ?2 AND "
    "(fileType = 1 OR (fileSize = ?3 AND fileCheckSum = ?4 AND fileCheckSum <> '' AND "
    "fileModTime = ?5)) LIMIT 1;";

} // namespace

int FileEventDB::addUploadInFlight(const DBFileInfo& sent) {
    return stepOnce("addUploadInFlight", kAddFlight,
                    {sent.path, sent.fileType, sent.fileSize, sent.fileCheckSum, sent.fileModTime,
                     nowSeconds()},
                    SQLITE_DONE, [this, &sent](int rc) {
                        ORV_LOG(Logger::L_ERR, kTag,
                                "[ERROR] event-db(%d): cannot record the upload of '%s': [%d] "
                                "%s\n",
                                sent.path.c_str(), rc, sqlite3_errmsg(m_db));
                    });
}

int FileEventDB::dropUploadInFlight(const DBFileInfo& sent) {
    return stepOnce("dropUploadInFlight", kDropFlight,
                    {sent.path, sent.fileType, sent.fileSize, sent.fileCheckSum, sent.fileModTime},
                    SQLITE_DONE, [this, &sent](int rc) {
                        ORV_LOG(Logger::L_ERR, kTag,
                                "[ERROR] event-db(%d): cannot drop the upload record of '%s': "
                                "[%d] %s\n",
                                sent.path.c_str(), rc, sqlite3_errmsg(m_db));
                    });
}

int FileEventDB::dropUploadsInFlight(const ustring& path) {
    const SubtreeRange range(path);
    return stepOnce("dropUploadsInFlight", kDropFlightsBelow, {path, range.lo, range.hi},
                    SQLITE_DONE, [this, &path](int rc) {
                        ORV_LOG(Logger::L_ERR, kTag,
                                "[ERROR] event-db(%d): cannot drop the upload records below "
                                "'%s': [%d] %s\n",
                                path.c_str(), rc, sqlite3_errmsg(m_db));
                    });
}

int FileEventDB::findUploadInFlight(const ustring& path, bool is_dir, uint64_t size,
                                    const ustring& checksum, uint32_t server_mtime,
                                    uint32_t& mtime) {
    mtime = 0;
    return findFlightRow("findUploadInFlight", kFindFlight,
                         {path, is_dir ? 1 : 0, size, checksum, server_mtime}, path,
                         [&mtime](sqlite3_stmt* st) {
                             mtime = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
                         });
}

int FileEventDB::addRemovalInFlight(const ustring& path, uint64_t syncID) {
    return stepOnce("addRemovalInFlight", kAddRemovalFlight, {path, syncID}, SQLITE_DONE,
                    [this, &path](int rc) {
                        ORV_LOG(Logger::L_ERR, kTag,
                                "[ERROR] event-db(%d): cannot record the removal of '%s' in "
                                "flight: [%d] %s\n",
                                path.c_str(), rc, sqlite3_errmsg(m_db));
                    });
}

int FileEventDB::findRemovalInFlight(const ustring& path, uint64_t syncID) {
    return findFlightRow("findRemovalInFlight", kFindRemovalFlight, {path, syncID}, path);
}

int FileEventDB::hasUploadInFlight(const ustring& path) {
    return findFlightRow("hasUploadInFlight", kAnyFlight, {path}, path);
}

int FileEventDB::hasUploadInFlightBelow(const ustring& folder) {
    const SubtreeRange range(folder);
    return findFlightRow("hasUploadInFlightBelow", kAnyFlightBelow, {range.lo, range.hi}, folder);
}

int FileEventDB::uploadInFlightBefore(const DBFileInfo& sent) {
    bool same = false;
    const int found = findFlightRow(
        "uploadInFlightBefore", kFlightBefore,
        {sent.path, sent.fileType, sent.fileSize, sent.fileCheckSum, sent.fileModTime}, sent.path,
        [&same](sqlite3_stmt* st) { same = sqlite3_column_int(st, 0) != 0; });
    return found <= 0 ? found : (same ? 2 : 1);
}

int FileEventDB::recordUploadInFlight(const DBFileInfo& sent) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("recordUploadInFlight")) {
        return -1;
    }
    // One write transaction for the look and the record: a separate read would take the
    // file's locks once more for every upload.
    sqldb::SqlTransaction txn(m_db, kLog);
    if (!txn.isOpen()) {
        return -1;
    }
    bool same = false;
    const int found = findFlightRowLocked(
        "recordUploadInFlight", kFlightBefore,
        {sent.path, sent.fileType, sent.fileSize, sent.fileCheckSum, sent.fileModTime}, sent.path,
        [&same](sqlite3_stmt* st) { same = sqlite3_column_int(st, 0) != 0; });
    if (found < 0) {
        return -1;
    }
    sqlite3_stmt* add = statement(kAddFlight);
    if (add == nullptr) {
        return -1;
    }
    sqldb::SqlResetGuard reset(add);
    const int rc = sqldb::bindArgs(add, {sent.path, sent.fileType, sent.fileSize,
                                         sent.fileCheckSum, sent.fileModTime, nowSeconds()}) ==
                           SQLITE_OK
                       ? sqlite3_step(add)
                       : SQLITE_ERROR;
    if (rc != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): cannot record the upload of '%s': [%d] %s\n",
                sent.path.c_str(), rc, sqlite3_errmsg(m_db));
        return -1;
    }
    if (!txn.commit().ok()) {
        return -1;
    }
    return found == 0 ? 0 : (same ? 2 : 1);
}

int FileEventDB::findFlightRow(const char* op, const char* sql,
                               std::initializer_list<sqldb::SqlArg> args, const ustring& path,
                               const std::function<void(sqlite3_stmt*)>& row) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked(op)) {
        return -1;
    }
    return findFlightRowLocked(op, sql, args, path, row);
}

int FileEventDB::findFlightRowLocked(const char* op, const char* sql,
                                     std::initializer_list<sqldb::SqlArg> args,
                                     const ustring& path,
                                     const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* st = statement(sql);
    if (st == nullptr) {
        return -1;
    }
    sqldb::SqlResetGuard reset(st);
    const int rc = sqldb::bindArgs(st, args) == SQLITE_OK ? sqlite3_step(st) : SQLITE_ERROR;
    if (rc == SQLITE_ROW) {
        if (row) {
            row(st);
        }
        return 1;
    }
    if (rc == SQLITE_DONE) {
        return 0;
    }
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] event-db(%d): %s: cannot look up the upload records of '%s': [%d] %s\n",
            op, path.c_str(), rc, sqlite3_errmsg(m_db));
    return -1;
}

int FileEventDB::settleUploadsInFlight(uint64_t before) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("settleUploadsInFlight")) {
        return -1;
    }
    // Every empty pull comes here and there is mostly nothing to settle: a read finds out
    // without the write lock (a DELETE that removes nothing takes it all the same).
    const int any = findFlightRowLocked("settleUploadsInFlight", kAnyToSettle, {before},
                                        ustring("/"));
    if (any <= 0) {
        return any;
    }
    sqlite3_stmt* st = statement(kSettleFlights);
    if (st == nullptr) {
        return -1;
    }
    sqldb::SqlResetGuard reset(st);
    const int rc = sqldb::bindArgs(st, {before}) == SQLITE_OK ? sqlite3_step(st) : SQLITE_ERROR;
    if (rc != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): cannot settle the upload records: [%d] %s\n", rc,
                sqlite3_errmsg(m_db));
        return -1;
    }
    const int settled = sqlite3_changes(m_db);
    if (settled > 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] event-db(%d): %d upload record(s) settled: the server never showed "
                "their versions\n",
                settled);
    }
    return 0;
}

void FileEventDB::restartUploadsInFlightLocked() {
    sqlite3_stmt* st = statement(kRestartFlights);
    if (st == nullptr) {
        return;
    }
    sqldb::SqlResetGuard reset(st);
    if (sqldb::bindArgs(st, {nowSeconds()}) != SQLITE_OK || sqlite3_step(st) != SQLITE_DONE) {
        // Only their life is shorter: a pull soon after may settle them before their version
        // is seen, and then it comes down as another client's would.
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] event-db(%d): cannot date the upload records of an earlier run: %s\n",
                sqlite3_errmsg(m_db));
    }
}
