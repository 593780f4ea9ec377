// FileEventDB: removals seen while the session was watched. The detector's queued removal dies
// with a killed daemon, and the merge that follows a start cannot tell a file the user removed
// while the daemon ran from one removed while it was down: the note written when the removal
// was reported tells it. Notes are few (removals not yet carried out) and go with their rows.
#include "detect/file_event_db.h"

#include "core/logger.h"
#include "detect/event_db_sql.h"

#include <sqlite3.h>

using eventdb::kLog;
using eventdb::kTag;

namespace {

// Only an item with a row can be brought back by a merge, so only such an item is noted; a
// folder's recorded items below it (the byte range ?2, ?3) are noted with it, since a folder
// moved away is reported alone and a new folder at its name (the daemon's own downloads make
// it again) takes back the folder's note only.
const char kNoteSeen[] =
    "INSERT OR IGNORE INTO removal_seen_table (path) SELECT path FROM event_table "
    "WHERE path = ?1 OR (path > ?2 AND path < ?3);";
const char kForgetSeen[] = "DELETE FROM removal_seen_table WHERE path = ?1;";
const char kAnySeen[] = "SELECT 1 FROM removal_seen_table LIMIT 1;";
const char kAllSeen[] = "SELECT path FROM removal_seen_table;";
// Both columns: a folder is judged by its maxSyncID too (see MergeGuard).
const char kHighestSyncId[] = "SELECT max(max(syncID, maxSyncID)) FROM event_table;";

} // namespace

int FileEventDB::noteRemovalsSeen(const std::vector<ustring>& gone,
                                  const std::vector<ustring>& back) {
    if (gone.empty() && back.empty()) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("noteRemovalsSeen")) {
        return -1;
    }
    if (gone.empty()) {
        // Most reports are creations and edits, and mostly nothing is noted: a read finds out
        // without the write lock.
        sqlite3_stmt* any = statement(kAnySeen);
        if (any == nullptr) {
            return -1;
        }
        sqldb::SqlResetGuard reset(any);
        const int rc = sqlite3_step(any);
        if (rc == SQLITE_DONE) {
            return 0;
        }
        if (rc != SQLITE_ROW) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot read the removals seen: [%d] %s\n", rc,
                    sqlite3_errmsg(m_db));
            return -1;
        }
    }
    sqldb::SqlTransaction txn(m_db, kLog);
    if (!txn.isOpen()) {
        return -1;
    }
    const auto run = [this](const char* sql, const ustring& path, const char* what) {
        sqlite3_stmt* st = statement(sql);
        if (st == nullptr) {
            return false;
        }
        sqldb::SqlResetGuard reset(st);
        int bound = SQLITE_OK;
        if (sql == kNoteSeen) {
            const sqldb::SubtreeRange range(path);
            bound = sqldb::bindArgs(st, {path, range.lo, range.hi});
        } else {
            bound = sqldb::bindArgs(st, {path});
        }
        const int rc = bound == SQLITE_OK ? sqlite3_step(st) : SQLITE_ERROR;
        if (rc != SQLITE_DONE) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): cannot %s '%s': [%d] %s\n", what,
                    path.c_str(), rc, sqlite3_errmsg(m_db));
            return false;
        }
        return true;
    };
    for (const ustring& path : gone) {
        if (!run(kNoteSeen, path, "note the removal of")) {
            return -1;
        }
    }
    for (const ustring& path : back) {
        if (!run(kForgetSeen, path, "forget the removal of")) {
            return -1;
        }
    }
    return txn.commit().ok() ? 0 : -1;
}

int FileEventDB::getRemovalsSeen(std::set<std::string>& paths) {
    paths.clear();
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("getRemovalsSeen")) {
        return -1;
    }
    sqlite3_stmt* st = statement(kAllSeen);
    if (st == nullptr) {
        return -1;
    }
    sqldb::SqlResetGuard reset(st);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        paths.insert(sqldb::columnText(st, 0));
    }
    if (rc != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): cannot read the removals seen: [%d] %s\n", rc,
                sqlite3_errmsg(m_db));
        paths.clear();
        return -1;
    }
    return 0;
}

int FileEventDB::forgetRemovalsSeen(const std::vector<std::string>& paths) {
    std::vector<ustring> back;
    back.reserve(paths.size());
    for (const std::string& p : paths) {
        back.emplace_back(p);
    }
    return noteRemovalsSeen({}, back);
}

void FileEventDB::markWatched() {
    uint64_t highest = 0;
    const int rc = stepOnce(
        "markWatched", kHighestSyncId, {}, SQLITE_ROW,
        [this](int code) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot read the highest sync id: [%d] %s\n", code,
                    sqlite3_errmsg(m_db));
        },
        [&highest](sqlite3_stmt* st) {
            highest = static_cast<uint64_t>(sqlite3_column_int64(st, 0)); // NULL (no row): 0
            return 0;
        });
    if (rc == 0) {
        m_watchedAfter.store(highest);
    }
}
