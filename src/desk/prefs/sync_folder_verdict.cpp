// The folder verdict shared by the share page and the wizard's sync-folder page.
#include "desk/prefs/sync_folder_verdict.h"

#include "clientdb/system_db.h"
#include "core/file_op.h"
#include "core/logger.h"
#include "desk/prefs/share_page_policy.h"
#include "desk/prefs/share_table.h"

#include <QDir>
#include <QFileInfo>

#include <list>

namespace {

constexpr const char* kLogComponent = "preference_debug";

ustring toUstring(const QString& text) {
    return ustring(text.toUtf8().toStdString());
}

} // namespace

bool isClientDataFolder(const QString& dir) {
    // Both as written and resolved: a link elsewhere that leads into the folder counts too.
    const QString own = QDir::homePath() + QStringLiteral("/.Orvanta");
    QStringList owns{own};
    // canonicalFilePath gives an empty string for a path that does not exist, so the resolved form
    // joins the list only when there is one.
    const QString resolved_own = QFileInfo(own).canonicalFilePath();
    if (!resolved_own.isEmpty()) {
        owns << resolved_own;
    }
    QStringList dirs{QDir::cleanPath(dir)};
    const QString resolved_dir = QFileInfo(dir).canonicalFilePath();
    if (!resolved_dir.isEmpty()) {
        dirs << resolved_dir;
    }
    // Each form of dir is held against each form of the client's folder, at most four pairs, and
    // one overlap settles it.
    for (const QString& a : dirs) {
        for (const QString& b : owns) {
            if (folderConflict(a, b)) {
                return true;
            }
        }
    }
    return false;
}

int syncFolderVerdict(const QString& dir, int rows, const std::function<bool(int)>& rowConflicts,
                      uint64_t own_session_id) {
    if (isClientDataFolder(dir)) {
        return SharePagePolicy::DIR_NOT_USABLE;
    }
    // The caller's rows are asked first, so a conflict among them returns without a database
    // query.
    for (int i = 0; i < rows; ++i) {
        if (rowConflicts(i)) {
            return SharePagePolicy::DIR_CONFLICT;
        }
    }
    if (rows > 0) {
        bool conflict = true; // only a completed query clears it
        const std::list<uint64_t> ignore{own_session_id};
        if (SystemDB::isSyncFolderConflict(toUstring(dir), conflict, ignore) != 0) {
            ORV_LOG(Logger::L_ERR, kLogComponent,
                    "[ERROR] share(%d): cannot ask the settings database about '%s'\n",
                    dir.toUtf8().constData());
            // Set again so that a failed query counts as a conflict whatever the call left in the
            // variable.
            conflict = true;
        }
        if (conflict) {
            return SharePagePolicy::DIR_CONFLICT;
        }
    }
    const ustring path = toUstring(dir);
    // exists() follows links and is false for one whose target is gone. The isSymLink test keeps
    // such a link from passing as a folder yet to be created and sends it on to the checks below.
    if (!QFileInfo::exists(dir) && !QFileInfo(dir).isSymLink()) {
        return SharePagePolicy::DIR_OK;
    }
    // Asked before the validity check, so a path that fails both is reported as locked.
    if (isFileLocked(path, 6)) {
        return SharePagePolicy::DIR_LOCKED;
    }
    if (!IsValidSyncFolder(path)) {
        return SharePagePolicy::DIR_NOT_USABLE;
    }
    return SharePagePolicy::DIR_OK;
}
