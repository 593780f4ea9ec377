// Events below a folder a file system was mounted on or unmounted from (sync/medium_hold.h).
// Below a folder whose medium is missing, a server change is set aside, so that it is neither
// fetched onto the disk underneath nor lost: the syncer keeps its place before it, and the
// mount that brings the medium back tries it again. A local change below a noted folder is not
// sent: it may describe the folder as it was before the change (queued before it) or be of the
// folder underneath a missing medium, not of the medium; the folder's rescan compares what it
// shows, and a held folder is compared once its medium is back.
#include "sync/worker.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "sync/medium_hold.h"

namespace {

const char* const kTag = "worker_debug";

} // namespace

bool Worker::HoldForMissingMedium() {
    const Event& ev = context.current_event;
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
