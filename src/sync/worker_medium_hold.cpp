// Events below a folder a file system was mounted on or unmounted from (sync/medium_hold.h).
// Below a folder whose medium is missing, a server change is set aside, so that it is neither
// fetched onto the disk underneath nor lost: the syncer keeps its place before it, and the
// mount that brings the medium back tries it again. A local change below a noted folder is not
// sent: it may describe the folder as it was before the change (queued before it) or be of the
// folder underneath a missing medium, not of the medium; the folder's rescan compares what it
// shows, and a held folder is compared once its medium is back. A folder removed above a held
// one is removed around it: the held folder stays on the server.
#include "sync/worker.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "detect/file_event_db.h"
#include "detect/file_list.h"
#include "sync/medium_hold.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const kTag = "worker_debug";

} // namespace

bool Worker::HoldForMissingMedium() {
    const Event& ev = context.current_event;
    if (!ev.isServerEvent() && ev.m_type == Event::EV_REMOVE && KeepHeldBelowRemoval()) {
        return true;
    }
    FileEventDB* db = GetEventDatabase();
    bool missing = false;
    std::string folder = MountNoteOf(db, ev.m_path.str(), missing);
    if (folder.empty() && ev.m_type == Event::EV_RENAME && !ev.m_opt.empty()) {
        folder = MountNoteOf(db, ev.m_opt.str(), missing);
    }
    if (folder.empty() || (ev.isServerEvent() && !missing)) {
        return false;
    }
    ClearCurrentProcessEventInfo();
    if (ev.isServerEvent()) {
        set_aside_code = ERR_SYNCFOLDER_MISS;
        set_aside_reason = MediumMissingReason(folder);
        SetAsideHeldEvent();
        return true;
    }
    ORV_LOG(Logger::L_NOTICE, kTag,
            "[NOTE] worker(%d): Worker (%d): '%s' lies in folder '%s' of session %llu, %s: the "
            "local change is not sent\n",
            GetId(), EscapeForLog(ev.m_path).c_str(), EscapeForLog(folder).c_str(),
            static_cast<unsigned long long>(ev.m_sess_id),
            missing ? "whose medium is not mounted"
                    : "whose mount changed; its rescan compares what it shows");
    (void)DoneEvent();
    return true;
}

// What the person removed above a held folder is carried out, but the held folder itself stands
// for a medium that is not there to be removed: removing it would take the medium's files from
// the server and from every other client. It stays held until the medium is mounted there again
// or the person releases it.
bool Worker::KeepHeldBelowRemoval() {
    const Event& ev = context.current_event;
    FileEventDB* db = GetEventDatabase();
    std::map<std::string, FileEventDB::MountState> notes;
    if (db == nullptr || db->getMountChanges(notes) != 0) {
        return false;
    }
    const std::string removed = ev.m_path.str() == "/" ? std::string() : ev.m_path.str();
    std::set<std::string> held; // held folders strictly below the removed one
    std::set<std::string> kept; // them and the folders between them and the removed one
    for (const auto& [folder, state] : notes) {
        if (state == FileEventDB::MountState::kMounted || folder.size() <= removed.size() + 1 ||
            folder.compare(0, removed.size(), removed) != 0 || folder[removed.size()] != '/') {
            continue;
        }
        held.insert(folder);
        for (std::string up = folder; up.size() > removed.size();
             up.erase(up.find_last_of('/'))) {
            kept.insert(up);
        }
    }
    if (held.empty()) {
        return false;
    }
    std::vector<std::string> folders{removed};
    for (const std::string& folder : kept) {
        if (held.count(folder) == 0) {
            folders.push_back(folder);
        }
    }
    for (const std::string& folder : folders) {
        StringBuffer names;
        FileList list(names);
        if (db->getFileListWithoutRecursive(&list, ustring(folder.empty() ? "/" : folder)) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): Worker (%d): cannot list the records of '%s'; its "
                    "removal is tried again later\n",
                    GetId(), EscapeForLog(folder).c_str());
            ClearCurrentProcessEventInfo();
            RedoEvent();
            return true;
        }
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            const std::string child = folder + it->path.str();
            if (kept.count(child) == 0) {
                (void)PushRemoveEvent(ustring(child), it->is_dir()); // logged there
            }
        }
    }
    ORV_LOG(Logger::L_NOTICE, kTag,
            "[NOTE] worker(%d): Worker (%d): '%s' of session %llu was removed; the %zu folder(s) "
            "below it whose medium is not mounted stay on the server, and the rest of it is "
            "removed\n",
            GetId(), EscapeForLog(ev.m_path).c_str(),
            static_cast<unsigned long long>(ev.m_sess_id), held.size());
    ClearCurrentProcessEventInfo();
    (void)DoneEvent();
    return true;
}
