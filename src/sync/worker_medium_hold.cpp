// Events below a folder whose medium is not mounted (sync/medium_hold.h). A server change is
// set aside, so that it is neither fetched onto the disk underneath nor lost: the syncer keeps
// its place before it, and the mount that brings the medium back tries it again. A local
// change there is of the folder underneath, not of the medium: it is not sent over the
// medium's files on the server.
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
    std::string folder = HeldMediumOf(db, ev.m_path.str());
    if (folder.empty() && ev.m_type == Event::EV_RENAME && !ev.m_opt.empty()) {
        folder = HeldMediumOf(db, ev.m_opt.str());
    }
    if (folder.empty()) {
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
            "[NOTE] worker(%d): Worker (%d): '%s' lies in folder '%s' of session %llu, whose "
            "medium is not mounted: what the folder underneath holds is not sent\n",
            GetId(), EscapeForLog(ev.m_path).c_str(), EscapeForLog(folder).c_str(),
            static_cast<unsigned long long>(ev.m_sess_id));
    (void)DoneEvent();
    return true;
}
