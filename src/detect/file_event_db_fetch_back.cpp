// FileEventDB: fetches a judgement decided and not yet placed. A recorded item missing at a
// start is the person's removal only while the rows describe the folder as it stands, and a
// file that differs from its row is the person's edit only when nobody else put it there.
// After another folder came in the place of the one the rows were written for (the mark, one
// row of config_table), or while a folder a mount change touched is judged (a whole entry of
// fetch_pending_table), what it shows is revealed content, and a kill at any point must leave
// the next start judging it the same way. So the judgement is handed on, never dropped: the
// comparison that judges records each fetch it queues (an item entry, before it is queued) and
// in the same transaction lets the whole entries and the mark go; an item entry goes when the
// item's row is written or removed (the schema's triggers), that is once its download is placed
// (a differing local copy kept under a conflict name first) or the server no longer has it.
#include "detect/file_event_db.h"

#include "core/log_text.h"

#include "core/logger.h"
#include "detect/event_db_sql.h"

#include <sqlite3.h>

using eventdb::kTag;

namespace {

const char kGetFetchBack[] = "SELECT 1 FROM config_table WHERE key = 'fetch_back';";
const char kSetFetchBack[] =
    "INSERT OR REPLACE INTO config_table (key, value) VALUES ('fetch_back', '1');";
const char kClearFetchBack[] = "DELETE FROM config_table WHERE key = 'fetch_back';";
const char kHoldWhole[] =
    "INSERT OR REPLACE INTO fetch_pending_table (path, whole) VALUES (?1, 1);";
const char kForgetWhole[] = "DELETE FROM fetch_pending_table WHERE path = ?1 AND whole = 1;";
const char kForgetFetch[] = "DELETE FROM fetch_pending_table WHERE path = ?1 AND whole = 0;";
const char kAddFetch[] = "INSERT OR IGNORE INTO fetch_pending_table (path, whole) VALUES (?1, 0);";
const char kAllPending[] = "SELECT path, whole FROM fetch_pending_table;";

// 1 when the query st yields a row, 0 when none, -1 (logged with what it asks) when it fails.
int yieldsRow(sqlite3* db, sqlite3_stmt* st, const char* what) {
    if (st == nullptr) {
        return -1;
    }
    sqldb::SqlResetGuard reset(st);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        return 1;
    }
    if (rc != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): cannot read %s: [%d] %s\n", what, rc,
                sqlite3_errmsg(db));
        return -1;
    }
    return 0;
}

} // namespace

int FileEventDB::fetchBackPending() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("fetchBackPending")) {
        return -1;
    }
    return yieldsRow(m_db, statement(kGetFetchBack), "whether missing items are fetched back");
}

int FileEventDB::markFetchBackLocked() {
    sqlite3_stmt* st = statement(kSetFetchBack);
    if (st == nullptr) {
        return -1;
    }
    sqldb::SqlResetGuard reset(st);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): cannot mark that missing items are fetched back: [%d] %s\n",
                rc, sqlite3_errmsg(m_db));
        return -1;
    }
    return 0;
}

int FileEventDB::holdJudgement(const ustring& folder) {
    return stepOnce("holdJudgement", kHoldWhole, {folder}, SQLITE_DONE, [this, &folder](int rc) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): cannot keep the judgement of folder '%s': [%d] %s\n",
                EscapeForLog(folder).c_str(), rc, sqlite3_errmsg(m_db));
    });
}

int FileEventDB::getFetchesPending(std::set<std::string>& whole, std::set<std::string>& items) {
    whole.clear();
    items.clear();
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("getFetchesPending")) {
        return -1;
    }
    sqlite3_stmt* st = statement(kAllPending);
    if (st == nullptr) {
        return -1;
    }
    sqldb::SqlResetGuard reset(st);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        (sqlite3_column_int(st, 1) != 0 ? whole : items).insert(sqldb::columnText(st, 0));
    }
    if (rc != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): cannot read the fetches pending: [%d] %s\n", rc,
                sqlite3_errmsg(m_db));
        whole.clear();
        items.clear();
        return -1;
    }
    return 0;
}

int FileEventDB::recordFetches(const std::vector<ustring>& fetches,
                               const std::vector<std::string>& judged, bool settle_mark,
                               const std::vector<ustring>& as_recorded) {
    if (fetches.empty() && judged.empty() && !settle_mark && as_recorded.empty()) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("recordFetches")) {
        return -1;
    }
    sqldb::SqlTransaction txn(m_db, eventdb::kLog);
    if (!txn.isOpen()) {
        return -1;
    }
    const auto run = [this](const char* sql, const ustring& path) {
        sqlite3_stmt* st = statement(sql);
        if (st == nullptr) {
            return false;
        }
        sqldb::SqlResetGuard reset(st);
        const int rc = sqldb::bindArgs(st, {path}) == SQLITE_OK ? sqlite3_step(st) : SQLITE_ERROR;
        if (rc != SQLITE_DONE) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot record the fetch judged for '%s': [%d] %s\n",
                    EscapeForLog(path).c_str(), rc, sqlite3_errmsg(m_db));
            return false;
        }
        return true;
    };
    // The whole entries first: a folder judged and fetched keeps its item entry.
    for (const std::string& folder : judged) {
        if (!run(kForgetWhole, ustring(folder))) {
            return -1;
        }
    }
    for (const ustring& path : as_recorded) {
        if (!run(kForgetFetch, path)) {
            return -1;
        }
    }
    for (const ustring& path : fetches) {
        if (!run(kAddFetch, path)) {
            return -1;
        }
    }
    if (settle_mark) {
        sqlite3_stmt* st = statement(kClearFetchBack);
        if (st == nullptr) {
            return -1;
        }
        sqldb::SqlResetGuard reset(st);
        if (const int rc = sqlite3_step(st); rc != SQLITE_DONE) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot clear the mark of items fetched back: [%d] %s\n",
                    rc, sqlite3_errmsg(m_db));
            return -1;
        }
    }
    return txn.commit().ok() ? 0 : -1;
}
