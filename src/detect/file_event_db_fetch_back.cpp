// FileEventDB: whether the start's merge must still fetch back what is missing. A recorded item
// missing at a start is the person's removal only while the rows describe the folder as it
// stands; after another folder came in the place of the one they were written for, or once a
// merge decided to fetch items back (a folder revealed by a mount change), an item missing at
// the next start may be one whose fetch a kill cut short. The mark is one row of config_table,
// kept across runs until a start's merge finds nothing of the kind to fetch.
#include "detect/file_event_db.h"

#include "core/logger.h"
#include "detect/event_db_sql.h"

#include <sqlite3.h>

using eventdb::kTag;

namespace {

const char kGetFetchBack[] = "SELECT 1 FROM config_table WHERE key = 'fetch_back';";
const char kSetFetchBack[] =
    "INSERT OR REPLACE INTO config_table (key, value) VALUES ('fetch_back', '1');";
const char kClearFetchBack[] = "DELETE FROM config_table WHERE key = 'fetch_back';";

} // namespace

int FileEventDB::fetchBackPending() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("fetchBackPending")) {
        return -1;
    }
    sqlite3_stmt* st = statement(kGetFetchBack);
    if (st == nullptr) {
        return -1;
    }
    sqldb::SqlResetGuard reset(st);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        return 1;
    }
    if (rc != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): cannot read whether missing items are fetched back: [%d] "
                "%s\n",
                rc, sqlite3_errmsg(m_db));
        return -1;
    }
    return 0;
}

int FileEventDB::markFetchBack() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("markFetchBack")) {
        return -1;
    }
    return markFetchBackLocked();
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

int FileEventDB::settleFetchBack() {
    return stepOnce("settleFetchBack", kClearFetchBack, {}, SQLITE_DONE, [this](int rc) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): cannot clear the mark of items fetched back: [%d] %s\n", rc,
                sqlite3_errmsg(m_db));
    });
}
