// The server-side removal: a local deletion sent as one "remove" request, then the item's
// records forgotten. Only a deletion that is still true, of an item the server had, in a session
// folder that can be seen, is ever sent.
#include "sync/worker.h"

#include "core/black_list.h"
#include "core/crash_point.h"
#include "core/error_codes.h"
#include "core/file_op.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "daemon/notifier.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "sync/event_filters.h"
#include "sync/worker_files.h"
#include "sync/lasting_failure.h"
#include "sync/server_path.h"
#include "sync/worker_server_codes.h"
#include "wire/connection_info.h"
#include "wire/requests/request_envelope.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

const char* const kTag = "worker_debug";

constexpr const char* kRootCheckWhy = "cannot be listed before a local removal is sent";

// Whether the item is refused to this process for reading, judged below the session folder
// without following any link: a folder on the way that cannot be entered refuses it, and a link
// is tested as itself, never by what it leads to. The session folder itself by its path.
bool lockedForReading(const ustring& root, const ustring& rel, const ustring& full_path) {
    if (rel.empty() || rel == "/") {
        return isFileLocked(full_path, R_OK);
    }
    return ItemLocked(root, rel, R_OK);
}

} // namespace

int Worker::RemoveRemote() {
    const Event& ev = context.current_event;
    const ustring& full_path = context.full_path;
    const std::string shown = EscapeForLog(full_path);

    if (const int passed = PassActionFilter(&EventFilters::TestRemoveRemoteFilter, "RemoveRemote");
        passed != 1) {
        return passed;
    }

    if (context.root_entry.read_only && !ev.isServerEvent()) {
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTICE] worker(%d): RemoveRemote: File '%s' in registry entry (with session id "
                "%llu) is read-only, ignore event\n",
                shown.c_str(), static_cast<unsigned long long>(context.root_entry.sess_id));
        return ERR_OK;
    }

    if (lockedForReading(context.root_entry.local_path, ev.m_path, full_path)) {
        // Everything below an unreadable session folder looks locked: that is the folder's loss.
        if (const int lost = CheckSessionRoot(kRootCheckWhy); lost != 0) {
            return lost;
        }
        return LockedItem();
    }

    const DBFileInfo& record = context.database_record;
    FILE_INFO local;
    if (GetFilesystemInfo(local) != 0) {
        if (const int lost = CheckSessionRoot(kRootCheckWhy); lost != 0) {
            return lost;
        }
        // A link on the way (a folder above swapped for one) is not followed: nothing of ours
        // can be at the path, as when a file stands on the way.
        if (RecordedItemHere(ev.m_path, record.fileType != 0) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): Worker (%d): RemoveRemote: Failed to get filesystem "
                    "into for %s\n",
                    GetId(), shown.c_str());
            return ERR_SYS;
        }
        local = FILE_INFO();
    }

    if (record.syncID == 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): Worker (%d): RemoveRemote: '%llu:%s' cannot be removed (no "
                "record).\n",
                GetId(), static_cast<unsigned long long>(GetViewId()),
                EscapeForLog(ev.m_path).c_str());
        return ERR_OK;
    }

    // Anything but the synced kind at the path means the synced item is gone all the same: a
    // file where the synced folder was, a folder where the synced file was (the new one can
    // only be uploaded once the server's is gone), or a link, pipe, socket or device, which is
    // never synced (listings skip it, uploads drop it) and never followed: it counts as nothing.
    // Its removal comes from the one judgement alone: the detector's report of the item going,
    // or the rescan's MergeGuard::Judge verdict "remove" (noted first). The upload's judgement
    // (AbsenceIsThePersons) removes the recorded item itself, not through this event.
    const bool synced_kind = local.type == (record.fileType != 0 ? FT_DIR : FT_FILE);
    const bool link_for_folder = local.isExist && local.type == FT_SLINK && record.fileType != 0;
    if (local.isExist && !synced_kind) {
        const char* kind = local.type == FT_DIR     ? "folder"
                           : local.type == FT_FILE  ? "file"
                           : local.type == FT_SLINK ? "symbolic link, never followed,"
                                                    : "special file";
        const char* synced = record.fileType != 0 ? "folder" : "file";
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): Worker (%d): RemoveRemote: '%s' is now a %s where a %s was "
                "synced; the %s goes from the server\n",
                GetId(), shown.c_str(), kind, synced, synced);
    } else if (local.isExist) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): Worker (%d): RemoveRemote: Path '%s' exists\n", GetId(),
                shown.c_str());
        if (record.fileType != 0) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): Worker (%d) RemoveRemote: Need ExpandLocalDeleteEvent at "
                    "'%s'.\n",
                    GetId(), shown.c_str());
            // Only the children it could list are compared; its own result changes nothing
            // here, the folder itself stays on the server either way.
            (void)HandOver("RemoveRemote", "ExpandLocalDeleteEvent",
                           [this, &ev] { return ExpandLocalDeleteEvent(ev.m_path); });
        }
        return ERR_OK;
    }

    // The item is missing (or another kind now): believe it only while the session folder
    // itself can be listed (an unmounted medium or a folder moved away makes every item look
    // deleted).
    if (const int lost = CheckSessionRoot(kRootCheckWhy); lost != 0) {
        return lost;
    }

    bool forgotten = false;
    if (const int rc = RemoveRecordedItem(forgotten); rc != ERR_OK || !forgotten) {
        return rc;
    }
    notify_event_type = NOTIFY_CLIENT_REMOVE;
    if (link_for_folder) {
        // The user made the link, likely to have its target synced: told once, the way a path
        // set aside is, so that the tray lists the folder with the reason.
        (void)UI_IPC::ReportSetAsideToUI(context.root_entry.conn_id, ev.m_sess_id, ERR_SYS,
                                         ev.m_path, ustring(kLinkInPlaceOfFolder));
    }
    return ERR_OK;
}

int Worker::SendRemoval(const ustring& path, const DBFileInfo& record, uint32_t& code) {
    code = 0;
    PObject request;
    InitRequest(request, "remove");
    request["session"] = GetConnectionInfo().session;
    request["view_id"] = GetViewId();
    request["node_id"] = GetNodeId();
    request["sync_id"] = record.syncID;
    request["max_id"] = record.maxSyncID;
    request["path"] = ServerPath(GetRemoteWatch(), path);

    // Decided, not sent: the item's row and note still ask for it after a kill.
    CrashPoint("remove-decided");
    // Recorded before it is sent: the server's removal a pull brings after a kill that lost
    // the answer is then known for this one.
    FileEventDB* db = GetEventDatabase();
    if (db == nullptr || db->addRemovalInFlight(path, record.syncID) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RemoveRemote: cannot record the removal of '%s' before it "
                "is sent\n",
                EscapeForLog(path).c_str());
        return ERR_SYS;
    }
    PObject reply;
    if (const int rc = ProtoRemove(request, reply); rc < 0) {
        return rc;
    }
    // Answered, the row not forgotten yet: sent again after a kill, the server knows it gone.
    CrashPoint("remove-answered");
    if (reply.hasMember("error")) {
        code = reply["error"]["code"].asUInt32();
    }
    return ERR_OK;
}

int Worker::RemoveRecordedItem(bool& forgotten) {
    forgotten = false;
    const Event& ev = context.current_event;
    const DBFileInfo& record = context.database_record;
    const bool was_folder = record.fileType != 0; // the record goes below
    const std::string shown = EscapeForLog(context.full_path);

    uint32_t code = 0;
    if (const int rc = SendRemoval(ev.m_path, record, code); rc < 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): Worker (%d): RemoveRemote: failed to remove object (%s). %s.\n",
                GetId(), shown.c_str(), GetErrorString(rc));
        return rc;
    }

    if (code != 0) {
        if (code == SPROTO_ERR_REMOVE_NOFILE) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): RemoveRemote: Fake event on '%s' ... how did you do that? "
                    "remove local entry anyway.\n",
                    shown.c_str());
        } else if (code == SPROTO_ERR_REMOVE_MODIFIED) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): RemoveRemote: Object '%s' on the server is modified, abort "
                    "anyway\n",
                    shown.c_str());
            if (record.fileType == 1) {
                // Something below the folder is newer on the server: an edit there wins over
                // this deletion, item by item, from the records (the folder is gone here, or
                // another kind now, so there is nothing to list).
                return RemoveByRecords(ev.m_path);
            }
            // A file: the records go and the server's newer version stays; with no record,
            // the server's change is not taken for an echo and comes back down.
        } else {
            const int e = worker_codes::ProtoResp2ErrorCode(code);
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): RemoveRemote: Failed to remove '%s'. %s\n", shown.c_str(),
                    GetErrorString(e));
            return e;
        }
    }

    if (const int d = RemoveDatabaseInfo(); d != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RemoveRemote: Failed to update local event database. Error "
                "code = %d\n",
                d);
        return ERR_SYS;
    }
    // Gone from the server: an upload of it or below it that was in flight is settled. After a
    // refusal the server's newer version may be such an upload, so its record stays.
    if (code != SPROTO_ERR_REMOVE_MODIFIED) {
        FileEventDB* db = GetEventDatabase();
        if (db == nullptr || db->dropUploadsInFlight(ev.m_path) != 0) {
            return ERR_SYS;
        }
        // What was below the folder exists on neither side now: nothing of it waits set aside.
        if (was_folder) {
            events().PathLeftSession(context.root_entry.sess_id, ev.m_path);
        }
    }
    forgotten = true;
    return ERR_OK;
}
