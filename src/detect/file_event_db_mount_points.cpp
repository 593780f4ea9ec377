// FileEventDB: the mount points below the session folder as last seen, whether the session
// folder is a medium of its own (detect/folder_medium.h), and the content a mount change hid.
// They outlive the daemon: a disk mounted or unmounted while it was not running is found by
// comparing the kept points with the mount table at the next start, and a copy a mount change
// reveals is known for one the share already had by its content.
#include "detect/file_event_db.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "detect/event_db_sql.h"

#include <sqlite3.h>

#include <string>

using eventdb::kLog;
using eventdb::kTag;

namespace {

const char kAllPoints[] = "SELECT path, device FROM mount_point_table;";
const char kPointsKept[] = "SELECT value FROM config_table WHERE key = 'mount_points_kept';";
const char kForgetPoints[] = "DELETE FROM mount_point_table;";
const char kKeepPoint[] = "INSERT OR REPLACE INTO mount_point_table (path, device) VALUES (?1, ?2);";
const char kMarkPointsKept[] =
    "INSERT OR REPLACE INTO config_table (key, value) VALUES ('mount_points_kept', '1');";

// The session folder's own medium: "<FolderMedium number> <path it was recorded for>".
const char kGetMedium[] = "SELECT value FROM config_table WHERE key = 'folder_medium';";
const char kSetMedium[] =
    "INSERT OR REPLACE INTO config_table (key, value) VALUES ('folder_medium', ?1);";

// The rows strictly below folder ?1: "/m/" up to, not including, "/m0" ('0' follows '/'), so
// that the path index serves the look.
const char kForgetHidden[] = "DELETE FROM mount_hidden_table WHERE state = ?2 AND "
                             "path > ?1 || '/' AND path < ?1 || '0';";
const char kKeepHidden[] =
    "INSERT OR IGNORE INTO mount_hidden_table (path, state, fileCheckSum) "
    "SELECT path, ?2, fileCheckSum FROM event_table WHERE path > ?1 || '/' AND path < ?1 || '0' "
    "AND fileType = 0 AND isExist != 0 AND syncID != 0 AND fileCheckSum != '';";
const char kHidden[] =
    "SELECT 1 FROM mount_hidden_table WHERE path = ?1 AND fileCheckSum = ?2 LIMIT 1;";

} // namespace

int FileEventDB::getMountPoints(std::map<std::string, std::string>& points, bool& kept) {
    points.clear();
    kept = false;
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("getMountPoints")) {
        return -1;
    }
    sqlite3_stmt* all = statement(kAllPoints);
    sqlite3_stmt* marked = statement(kPointsKept);
    if (all == nullptr || marked == nullptr) {
        return -1;
    }
    int rc = SQLITE_ROW;
    {
        sqldb::SqlResetGuard reset(marked);
        rc = sqlite3_step(marked);
        kept = rc == SQLITE_ROW;
    }
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
        sqldb::SqlResetGuard reset(all);
        while ((rc = sqlite3_step(all)) == SQLITE_ROW) {
            points[sqldb::columnText(all, 0)] = sqldb::columnText(all, 1);
        }
    }
    if (rc != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): cannot read the mount points: [%d] %s\n",
                rc, sqlite3_errmsg(m_db));
        points.clear();
        kept = false;
        return -1;
    }
    return 0;
}

int FileEventDB::setMountPoints(const std::map<std::string, std::string>& points) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("setMountPoints")) {
        return -1;
    }
    sqldb::SqlTransaction txn(m_db, kLog);
    if (!txn.isOpen()) {
        return -1;
    }
    sqlite3_stmt* forget = statement(kForgetPoints);
    sqlite3_stmt* keep = statement(kKeepPoint);
    sqlite3_stmt* mark = statement(kMarkPointsKept);
    sqlite3_stmt* marked = statement(kPointsKept);
    if (forget == nullptr || keep == nullptr || mark == nullptr || marked == nullptr) {
        return -1;
    }
    const auto failed = [this](const char* what) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] event-db(%d): cannot keep the mount points (%s): %s\n",
                what, sqlite3_errmsg(m_db));
        return -1;
    };
    {
        sqldb::SqlResetGuard reset(marked);
        const int rc = sqlite3_step(marked);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            return failed("read");
        }
        // None kept before (a new session, or a file of an earlier release): a medium missing
        // now cannot be told from the person's removal, so what is missing at this start is
        // fetched back. In this transaction: a kill after it must not leave the points kept
        // and the next start taking the absence for a removal.
        if (rc == SQLITE_DONE && markFetchBackLocked() != 0) {
            return -1;
        }
    }
    {
        sqldb::SqlResetGuard reset(forget);
        if (sqlite3_step(forget) != SQLITE_DONE) {
            return failed("forget");
        }
    }
    for (const auto& [path, device] : points) {
        sqldb::SqlResetGuard reset(keep);
        if (sqldb::bindArgs(keep, {path, device}) != SQLITE_OK ||
            sqlite3_step(keep) != SQLITE_DONE) {
            return failed("keep");
        }
    }
    {
        sqldb::SqlResetGuard reset(mark);
        if (sqlite3_step(mark) != SQLITE_DONE) {
            return failed("mark");
        }
    }
    return txn.commit().ok() ? 0 : -1;
}

int FileEventDB::keepHiddenContent(const ustring& folder, MountState change) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!isOpenLocked("keepHiddenContent")) {
        return -1;
    }
    sqldb::SqlTransaction txn(m_db, kLog);
    if (!txn.isOpen()) {
        return -1;
    }
    const int state = static_cast<int>(change);
    for (const char* sql : {kForgetHidden, kKeepHidden}) {
        sqlite3_stmt* st = statement(sql);
        if (st == nullptr) {
            return -1;
        }
        sqldb::SqlResetGuard reset(st);
        if (sqldb::bindArgs(st, {folder, state}) != SQLITE_OK || sqlite3_step(st) != SQLITE_DONE) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot keep what the mount change of '%s' hid: %s\n",
                    EscapeForLog(folder).c_str(), sqlite3_errmsg(m_db));
            return -1;
        }
    }
    return txn.commit().ok() ? 0 : -1;
}

int FileEventDB::hiddenByMount(const ustring& path, const ustring& checksum) {
    int found = 0;
    const int rc = stepOnce(
        "hiddenByMount", kHidden, {path, checksum}, SQLITE_ROW,
        [this, &path, &found](int step) {
            if (step == SQLITE_DONE) {
                found = -2; // no such content: not a failure
                return;
            }
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot look up what a mount change hid at '%s': [%d] "
                    "%s\n",
                    EscapeForLog(path).c_str(), step, sqlite3_errmsg(m_db));
        },
        [](sqlite3_stmt*) { return 1; });
    return found == -2 ? 0 : rc;
}

int FileEventDB::getFolderMedium(const ustring& folder, FolderMedium& medium) {
    medium = FolderMedium::kUnknown;
    std::string value;
    const int rc = stepOnce(
        "getFolderMedium", kGetMedium, {}, SQLITE_ROW,
        [this, &value](int step) {
            if (step == SQLITE_DONE) {
                value = "none"; // nothing recorded: not a failure
                return;
            }
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] event-db(%d): cannot read the session folder's medium: [%d] %s\n",
                    step, sqlite3_errmsg(m_db));
        },
        [&value](sqlite3_stmt* st) {
            value = sqldb::columnText(st, 0);
            return 0;
        });
    if (rc != 0) {
        return value == "none" ? 0 : -1;
    }
    const size_t space = value.find(' ');
    if (space == std::string::npos ||
        value.compare(space + 1, std::string::npos, folder.str()) != 0) {
        return 0; // recorded for another folder, or unreadable: nothing known of this one
    }
    const std::string number = value.substr(0, space);
    for (const FolderMedium known :
         {FolderMedium::kOwn, FolderMedium::kParent, FolderMedium::kParentOnce}) {
        if (number == std::to_string(static_cast<int>(known))) {
            medium = known;
        }
    }
    return 0;
}

int FileEventDB::setFolderMedium(const ustring& folder, FolderMedium medium) {
    const std::string value = std::to_string(static_cast<int>(medium)) + " " + folder.str();
    return stepOnce("setFolderMedium", kSetMedium, {value}, SQLITE_DONE, [this](int rc) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-db(%d): cannot record the session folder's medium: [%d] %s\n", rc,
                sqlite3_errmsg(m_db));
    });
}
