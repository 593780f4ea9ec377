// FileEventDB: folders a file system was mounted on or unmounted from. The notes are few (one
// per such folder, until a rescan compared it) and read in full by each look.
#include "detect/file_event_db.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "detect/event_db_sql.h"

#include <sqlite3.h>

using eventdb::kTag;

namespace {

const char kNoteMount[] = "INSERT OR REPLACE INTO mount_change_table (path, state) VALUES (?1, ?2);";
const char kForgetMount[] = "DELETE FROM mount_change_table WHERE path = ?1 AND state = ?2;";
const char kAllMounts[] = "SELECT path, state FROM mount_change_table;";

} // namespace

int FileEventDB::noteMountChange(const ustring& folder, MountState state) {
    return stepOnce(
        "noteMountChange", kNoteMount, {folder, static_cast<int>(state)}, SQLITE_DONE,
        [this, &folder](int rc) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot note the mount change of '%s': [%d] %s\n",
                    EscapeForLog(folder).c_str(), rc, sqlite3_errmsg(m_db));
        });
}

int FileEventDB::forgetMountChange(const ustring& folder, MountState state) {
    return stepOnce(
        "forgetMountChange", kForgetMount, {folder, static_cast<int>(state)}, SQLITE_DONE,
        [this, &folder](int rc) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot forget the mount change of '%s': [%d] %s\n",
                    EscapeForLog(folder).c_str(), rc, sqlite3_errmsg(m_db));
        });
}

int FileEventDB::getMountChanges(std::map<std::string, MountState>& notes) {
    notes.clear();
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("getMountChanges")) {
        return -1;
    }
    sqlite3_stmt* st = statement(kAllMounts);
    if (st == nullptr) {
        return -1;
    }
    sqldb::SqlResetGuard reset(st);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const int state = sqlite3_column_int(st, 1);
        // A state this build does not know reads as held: nothing is derived from the folder
        // until a rescan judges it again.
        notes[sqldb::columnText(st, 0)] =
            state == static_cast<int>(MountState::kMounted)     ? MountState::kMounted
            : state == static_cast<int>(MountState::kUnmounted) ? MountState::kUnmounted
                                                                : MountState::kHeld;
    }
    if (rc != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): cannot read the mount changes: [%d] %s\n",
                rc, sqlite3_errmsg(m_db));
        notes.clear();
        return -1;
    }
    return 0;
}
