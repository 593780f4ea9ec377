// An item of the other kind in a recorded item's place (a folder where a synced file was, or a
// file where a synced folder was). Whether the recorded item goes from the share is one
// judgement, the one the start's rescan makes of a recorded item missing (MergeGuard): only
// where the person is known to have replaced it. Anywhere else (a stick mounted over the
// folder, a backup put in place, a restored copy chosen at another path, a start that fetches
// back) the new item is the person's new item beside the share's: it is kept under a conflict
// name and sent up under it, and the recorded item is fetched back. The share's item, and what
// another client put into it, are never removed for it.
#include "sync/worker.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "detect/file_list.h"
#include "sync/conflict_name.h"
#include "wire/connection_info.h"

#include <string>
#include <vector>

namespace {

const char* const kTag = "worker_debug";

} // namespace

bool Worker::KeepNewKindAside(const ustring& path, bool now_dir) {
    const ustring& root = context.root_entry.local_path;
    ustring aside;
    // The daemon's own rename (registered as such by ConflictRename): the detector never takes
    // the old name's going for the person's removal.
    if (ConflictRename(root, path, GetConnectionInfo().computer_name, ustring("Conflict"),
                       &aside) != CONFLICT_RENAME_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): '%s' stands where the share's %s is and cannot be kept "
                "under a conflict name\n",
                EscapeForLog(path).c_str(), now_dir ? "file" : "folder");
        return false;
    }
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] worker(%d): the %s '%s' stands where the share's %s is, and the person is not "
            "known to have replaced that: it is kept as '%s' and sent up under that name\n",
            now_dir ? "folder" : "file", EscapeForLog(path).c_str(), now_dir ? "file" : "folder",
            EscapeForLog(aside).c_str());
    // A name of its own: nothing to merge with this event's path. A folder goes with all it
    // holds, under their own names.
    (void)PushUploadEvent(aside, now_dir); // a refused path is logged there
    if (now_dir) {
        events().IssueExpand(context.root_entry.sess_id, aside);
    }
    return true;
}

void Worker::FetchBack(const ustring& path, bool is_dir, bool with_contents, const char* why) {
    const std::string shown = EscapeForLog(path);
    std::vector<ustring> fetches{path};
    std::vector<bool> kinds{is_dir};
    FileEventDB* db = GetEventDatabase();
    if (is_dir && with_contents && db != nullptr) {
        // What the folder held comes back with it; each listed row is a path below it.
        StringBuffer names;
        FileList recorded(names);
        if (db->getFileList(&recorded, path) != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): what is recorded below '%s' cannot be listed; the "
                    "folder alone is fetched back, the rest with the next rescan\n",
                    shown.c_str());
        } else {
            for (auto it = recorded.rbegin(); it != recorded.rend(); ++it) {
                fetches.emplace_back(path.str() + it->path.str());
                kinds.push_back(it->is_dir());
            }
        }
    }
    // Recorded before they are queued, as the rescan's fetches are: a kill before they are
    // placed leaves the next start judging them as revealed, never as removed.
    if (db == nullptr || db->recordFetches(fetches, {}, false) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): the fetch of '%s' is not recorded; a kill before it is "
                "placed leaves the next start judging it afresh\n",
                shown.c_str());
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): the share's %s '%s' %s; it is fetched back\n",
            is_dir ? "folder" : "file", shown.c_str(), why);
    for (size_t i = 0; i < fetches.size(); ++i) {
        pushes_after_done.push_back({fetches[i], kinds[i], false, true});
    }
}

ustring Worker::FileRecordedAbove(const ustring& path) {
    ustring above;
    WalkRecordedParents(path, [&](const ustring& parent, int found, const DBFileInfo& row) {
        if (found != 1 || row.syncID == 0 || row.fileType != 0) {
            return true;
        }
        if (RecordedItemHere(parent, true) == 1) {
            above = parent;
        }
        return false; // the nearest file recorded above decides
    });
    return above;
}
