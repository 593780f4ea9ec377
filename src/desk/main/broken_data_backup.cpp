// Order: both old backups go first, then the renames; a failed second rename puts the first one
// back. Every move is a RENAME_NOREPLACE inside the data folder, never through a link.
// The database's journal files move with it: a fresh sys.sqlite beside a stale -wal would have
// the old database's pages replayed into it.
#include "desk/main/broken_data_backup.h"

#include "core/logger.h"
#include "core/rooted_path.h"
#include "desk/widgets/str_table.h"
#include "desk/widgets/warning_msg.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kTag = "ui_mgr_debug";
constexpr int kBackupError = -3;

// The database and its companion files, as names below the data folder.
const std::vector<std::string>& databaseFiles() {
    static const std::vector<std::string> files = {"db/sys.sqlite", "db/sys.sqlite-wal",
                                                   "db/sys.sqlite-shm", "db/sys.sqlite-journal"};
    return files;
}

std::string brokenName(const std::string& name) {
    const size_t dash = name.find('-');
    // "db/sys.sqlite-wal" -> "db/sys.sqlite.broken-wal", so the backup reads as one database.
    return dash == std::string::npos ? name + ".broken"
                                     : name.substr(0, dash) + ".broken" + name.substr(dash);
}

// Moves root/from to root/to; a missing source is nothing to move. 0, 1 moved, or -errno.
int moveAside(const ustring& root, const std::string& from, const std::string& to) {
    const int rc = RootedRename(root, ustring(from), ustring(to), false);
    if (rc == -ENOENT) {
        return 0;
    }
    return rc == 0 ? 1 : rc;
}

} // namespace

int bkp_broken_data(const QString& dataFolder) {
    const ustring root(dataFolder.toStdString());
    const std::string bkp_db = brokenName("db/sys.sqlite");
    const std::string bkp_session = "session.broken";
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] ui-main(%d): #### bkpSysDBPath = [%s/%s], bkpSessionPath = [%s/%s]\n",
            root.c_str(), bkp_db.c_str(), root.c_str(), bkp_session.c_str());

    bool ok = true;
    for (const std::string& name : databaseFiles()) {
        const int rc = RootedRemove(root, ustring(brokenName(name)));
        if (rc != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): Failed to remove system DB at [%s/%s]: %s\n",
                    root.c_str(), brokenName(name).c_str(), std::strerror(-rc));
            ok = false;
            break;
        }
    }
    if (ok) {
        const int rc = RootedRemove(root, ustring(bkp_session));
        if (rc != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] ui-main(%d): Failed to remove session folder at [%s/%s]: %s\n",
                    root.c_str(), bkp_session.c_str(), std::strerror(-rc));
            ok = false;
        }
    }
    std::vector<std::string> moved; // to put back when a later move fails
    if (ok) {
        for (const std::string& name : databaseFiles()) {
            const int rc = moveAside(root, name, brokenName(name));
            if (rc < 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] ui-main(%d): Failed to rename sys.sqlite to sys.sqlite.broken (%s): %s\n",
                        name.c_str(), std::strerror(-rc));
                ok = false;
                break;
            }
            if (rc == 1) {
                moved.push_back(name);
            }
        }
    }
    if (ok) {
        const int rc = moveAside(root, "session", bkp_session);
        if (rc < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] ui-main(%d): Failed to rename session folder to session.broken: %s\n",
                    std::strerror(-rc));
            ok = false;
        }
    }
    if (ok) {
        return 0;
    }

    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] ui-main(%d): ###### Backup system DB and session folder failed. ######\n");
    for (const std::string& name : moved) {
        const int rc = RootedRename(root, ustring(brokenName(name)), ustring(name), false);
        if (rc != 0) {
            // Both names cannot be had back; the data stays whole under the backup name.
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): cannot move %s back to %s: %s\n",
                    brokenName(name).c_str(), name.c_str(), std::strerror(-rc));
        }
    }
    showWarningMsg(StrTable::LoadStr(StrTable::app_name),
                   StrTable::LoadStr(StrTable::err_inval).arg(kBackupError), nullptr);
    return -1;
}
