// FileEventDB: the session folder the rows describe. A session added again on another folder
// in its place (a copy, a folder restored from a backup) must not go on from the pulled
// position: what the share changed while the session was held (its events went with the
// session) lies before it. The folder's identity is kept in config_table; when another folder
// comes, the pulled position goes back to the start, so the share is compared in full, and
// the session folder is noted as revealed (mount_change_table, path "/"): what it shows was
// put there unseen, not edited, and the rescan judges it as it judges what a mount revealed.
#include "detect/file_event_db.h"

#include "core/logger.h"
#include "detect/event_db_sql.h"
#include "detect/medium_identity.h"

#include <sqlite3.h>

#include <string>

using eventdb::kLog;
using eventdb::kTag;

namespace {

const char kGetFolder[] = "SELECT value FROM config_table WHERE key = 'folder_id';";
const char kSetFolder[] =
    "INSERT OR REPLACE INTO config_table (key, value) VALUES ('folder_id', ?1);";
const char kGetFolderPath[] = "SELECT value FROM config_table WHERE key = 'folder_path';";
const char kSetFolderPath[] =
    "INSERT OR REPLACE INTO config_table (key, value) VALUES ('folder_path', ?1);";
const char kRestartPlace[] = "UPDATE config_table SET value = '0' WHERE key = 'sync_id';";
const char kNoteRevealed[] =
    "INSERT OR REPLACE INTO mount_change_table (path, state) VALUES ('/', ?1);";
const char kForgetSeen[] = "DELETE FROM removal_seen_table;";

// An identity's parts: "device:inode", then ":birth-time" where the file system keeps one,
// then " fs:<identity>" where the file system has an identity of its own.
struct FolderIdentity {
    std::string device;
    std::string inode;
    std::string birth; // "" when none was read
    std::string fs;    // "" when none
};

FolderIdentity parsedIdentity(const std::string& id) {
    const MediumText split = SplitFileSystemIdentity(id);
    FolderIdentity out;
    out.fs = split.fs;
    const size_t first = split.text.find(':');
    if (first == std::string::npos) {
        out.device = split.text;
        return out;
    }
    const size_t second = split.text.find(':', first + 1);
    out.device = split.text.substr(0, first);
    out.inode = split.text.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                         : second - first - 1);
    if (second != std::string::npos) {
        out.birth = split.text.substr(second + 1);
    }
    return out;
}

// Whether two identities name the same folder: the same inode of the same medium (SameMedium:
// by the strongest fact of its file system both carry, else by device), with the same birth
// time unless one carries none (recorded by an earlier release, or read where none is kept).
bool sameFolder(const std::string& a, const std::string& b) {
    const FolderIdentity x = parsedIdentity(a);
    const FolderIdentity y = parsedIdentity(b);
    return SameMedium(x.device, x.fs, y.device, y.fs) && x.inode == y.inode &&
           (x.birth == y.birth || x.birth.empty() || y.birth.empty());
}

} // namespace

int FileEventDB::takeSessionFolder(const std::string& folder_id, const ustring& folder_path) {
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
    sqlite3_stmt* reveal = statement(kNoteRevealed);
    if (get == nullptr || set == nullptr || restart == nullptr || reveal == nullptr) {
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
    std::string before_path;
    {
        sqlite3_stmt* get_path = statement(kGetFolderPath);
        if (get_path == nullptr) {
            return -1;
        }
        sqldb::SqlResetGuard reset(get_path);
        const int rc = sqlite3_step(get_path);
        if (rc == SQLITE_ROW) {
            before_path = sqldb::columnText(get_path, 0);
        } else if (rc != SQLITE_DONE) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot read the session folder's path: [%d] %s\n", rc,
                    sqlite3_errmsg(m_db));
            return -1;
        }
    }
    // No identity yet (a new session, or a file of an earlier release): the rows were written
    // for this folder as far as anyone knows. The same folder keeps what was recorded, unless
    // the birth time is read for it now and was not then.
    const bool other = !before.empty() && !sameFolder(before, folder_id);
    // The folder chosen at another path than the recorded one (the same folder moved): what it
    // lacks went unseen, as for another folder, and is fetched back rather than removed.
    const bool elsewhere =
        !before_path.empty() && !folder_path.empty() && before_path != folder_path.str();
    if (other || elsewhere) {
        // The removals seen were seen in the folder as it was recorded: none is the person's
        // act in this one. In the same transaction as the mark below.
        if (execLocked(kForgetSeen) != SQLITE_OK) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot forget the removals seen in the folder "
                    "recorded before: %s\n",
                    sqlite3_errmsg(m_db));
            return -1;
        }
        // What the rows list and this folder lacks is fetched back, not taken for removed.
        if (markFetchBackLocked() != 0) {
            return -1;
        }
    }
    // The same folder: the rows describe it at its path now. Another one: they still describe
    // the folder at the path recorded, until the rescan that judges this one settles it.
    if (!other && !folder_path.empty()) {
        sqlite3_stmt* set_path = statement(kSetFolderPath);
        if (set_path == nullptr) {
            return -1;
        }
        sqldb::SqlResetGuard reset(set_path);
        if (sqldb::bindArgs(set_path, {folder_path}) != SQLITE_OK ||
            sqlite3_step(set_path) != SQLITE_DONE) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot record the session folder's path: %s\n",
                    sqlite3_errmsg(m_db));
            return -1;
        }
    }
    if (!other && !before.empty() && (before == folder_id || parsedIdentity(folder_id).birth.empty())) {
        return txn.commit().ok() ? 0 : -1;
    }
    if (other) {
        sqldb::SqlResetGuard reset(restart);
        if (sqlite3_step(restart) != SQLITE_DONE || sqlite3_changes(m_db) != 1) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot set the pulled position back: %s\n",
                    sqlite3_errmsg(m_db));
            return -1;
        }
        // In the same transaction: never the identity taken without the note, or the next
        // start finds the folder the same and takes its differences for the person's edits.
        // The note stays, across restarts, until a rescan of the whole folder judged it.
        sqldb::SqlResetGuard reset_reveal(reveal);
        if (sqldb::bindArgs(reveal, {static_cast<int>(MountState::kMounted)}) != SQLITE_OK ||
            sqlite3_step(reveal) != SQLITE_DONE) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot note the session folder as revealed: %s\n",
                    sqlite3_errmsg(m_db));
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

int FileEventDB::getSessionFolderPath(ustring& folder_path) {
    folder_path = ustring();
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("getSessionFolderPath")) {
        return -1;
    }
    sqlite3_stmt* get = statement(kGetFolderPath);
    if (get == nullptr) {
        return -1;
    }
    sqldb::SqlResetGuard reset(get);
    const int rc = sqlite3_step(get);
    if (rc == SQLITE_ROW) {
        folder_path = ustring(sqldb::columnText(get, 0));
    } else if (rc != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): cannot read the session folder's path: [%d] %s\n", rc,
                sqlite3_errmsg(m_db));
        return -1;
    }
    return 0;
}

int FileEventDB::setSessionFolderPath(const ustring& folder_path) {
    return stepOnce("setSessionFolderPath", kSetFolderPath, {folder_path}, SQLITE_DONE,
                    [this](int rc) {
                        ORV_LOG(Logger::L_ERR, kTag,
                                "[ERROR] event-db(%d): cannot record the session folder's path: "
                                "[%d] %s\n",
                                rc, sqlite3_errmsg(m_db));
                    });
}
