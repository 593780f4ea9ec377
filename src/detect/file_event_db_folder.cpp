// FileEventDB: the session folder the rows describe. A session added again on another folder
// in its place (a copy, a folder restored from a backup) must not go on from the pulled
// position: what the share changed while the session was held (its events went with the
// session) lies before it. The folder's identity is kept in config_table; when another folder
// comes, the pulled position goes back to the start, so the share is compared in full.
#include "detect/file_event_db.h"

#include "core/logger.h"
#include "detect/event_db_sql.h"

#include <sqlite3.h>

using eventdb::kLog;
using eventdb::kTag;

namespace {

const char kGetFolder[] = "SELECT value FROM config_table WHERE key = 'folder_id';";
const char kSetFolder[] =
    "INSERT OR REPLACE INTO config_table (key, value) VALUES ('folder_id', ?1);";
const char kRestartPlace[] = "UPDATE config_table SET value = '0' WHERE key = 'sync_id';";

} // namespace

int FileEventDB::takeSessionFolder(const std::string& folder_id) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("takeSessionFolder")) {
        return -1;
    }
    // One transaction: a kill between the two writes leaves the old identity, and the next
    // add finds the folder other again.
    sqldb::SqlTransaction txn(m_db, kLog);
    if (!txn.isOpen()) {
        return -1;
    }
    sqlite3_stmt* get = statement(kGetFolder);
    sqlite3_stmt* set = statement(kSetFolder);
    sqlite3_stmt* restart = statement(kRestartPlace);
    if (get == nullptr || set == nullptr || restart == nullptr) {
        return -1;
    }
    std::string before;
    {
        sqldb::SqlResetGuard reset(get);
        const int rc = sqlite3_step(get);
        if (rc == SQLITE_ROW) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(get, 0));
            before = text != nullptr ? text : "";
        } else if (rc != SQLITE_DONE) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot read the session folder's identity: [%d] %s\n",
                    rc, sqlite3_errmsg(m_db));
            return -1;
        }
    }
    if (before == folder_id) {
        return 0;
    }
    // No identity yet (a new session, or a file of an earlier release): the rows were written
    // for this folder as far as anyone knows.
    const bool other = !before.empty();
    if (other) {
        sqldb::SqlResetGuard reset(restart);
        if (sqlite3_step(restart) != SQLITE_DONE || sqlite3_changes(m_db) != 1) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot set the pulled position back: %s\n",
                    sqlite3_errmsg(m_db));
            return -1;
        }
        // What the rows list and this folder lacks is fetched back, not taken for removed.
        if (markFetchBackLocked() != 0) {
            return -1;
        }
    }
    {
        sqldb::SqlResetGuard reset(set);
        if (sqldb::bindArgs(set, {ustring(folder_id)}) != SQLITE_OK ||
            sqlite3_step(set) != SQLITE_DONE) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot record the session folder's identity: %s\n",
                    sqlite3_errmsg(m_db));
            return -1;
        }
    }
    if (!txn.commit().ok()) {
        return -1;
    }
    return other ? 1 : 0;
}
