// Holding a session whose folder cannot take files. A download into a folder that cannot be
// written, or onto a full disk, fails the same way for every event of the session: trying them
// one after another every few seconds only fills the log and keeps the tray saying "syncing".
// The first such failure holds the session instead (SessionHealth): its events go back to their
// queue untried, the tray application hears of it once (a full disk as the session's error; a
// folder that cannot be written shows in get_status), and
//   - a folder that cannot be written is looked at again whenever a worker meets one of the
//     session's events, so the session goes on as soon as it can be written;
//   - a full disk is tried again after a pause that doubles with each failure (3 s to a minute
//     by default), and a success ends the hold.
// Nothing is lost: no row is marked done, and the action's staged files went with its failure.
#include "sync/worker.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "daemon/notifier.h"
#include "daemon/session_health.h"
#include "sync/session_fault.h"

#include <string>

namespace {

const char* const kTag = "worker_debug";

} // namespace

bool Worker::JudgeSessionFault(int code) {
    const Event& ev = context.current_event;
    const Registry::Entry& entry = context.root_entry;
    SessionHealth& health = SessionHealth::getInstance();
    if (!ev.isValid() || ev.isExpand() || ev.isRescan() || entry.sess_id == 0) {
        return false;
    }
    if (code == ERR_OK) {
        if (health.Release(entry.sess_id)) {
            ORV_LOG(Logger::L_NOTICE, kTag,
                    "[NOTICE] worker(%d): Worker (%d): session %llu takes files again\n", GetId(),
                    static_cast<unsigned long long>(entry.sess_id));
        }
        return false;
    }
    ustring reason;
    const int fault = SessionFolderFault(entry.local_path, code, reason);
    if (fault == 0) {
        return false;
    }
    SessionHealth::Millis pause{0};
    const bool fresh = health.Hold(entry.sess_id, fault, reason, pause);
    const long long seconds = (pause.count() + 999) / 1000;
    const std::string wait = fault == ERR_LOCAL_DISKFULL
                                 ? "next try in " + std::to_string(seconds) + " s"
                                 : std::string("until it can be written");
    if (fresh) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker (%d): '%s' failed (%s): %s ('%s'); the events of "
                "session %llu wait, %s\n",
                GetId(), EscapeForLog(ev.m_path).c_str(), GetErrorString(code), reason.c_str(),
                EscapeForLog(entry.local_path).c_str(),
                static_cast<unsigned long long>(entry.sess_id), wait.c_str());
    } else {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): Worker (%d): '%s' failed again: %s; the events of session "
                "%llu wait, %s\n",
                GetId(), EscapeForLog(ev.m_path).c_str(), reason.c_str(),
                static_cast<unsigned long long>(entry.sess_id), wait.c_str());
    }
    // The action's own staged files and transfer go: nothing half-done is kept for a resume.
    ClearCache();
    sys_err_count = 0;
    patch_err_count = 0;
    unexpected_count = 0;
    if (fresh && fault == ERR_LOCAL_DISKFULL) {
        // The tray application's "Out of space": it pauses the session until the user resumes
        // it. A folder that cannot be written is shown from get_status alone: the tray's
        // handling of this code as a session error would take the share for a read-only one
        // of the server.
        (void)UI_IPC::ReportSessionErrorToUI(entry.conn_id, entry.sess_id, fault); // logged there
    }
    return true;
}

bool Worker::SessionHeld() {
    const uint64_t sess_id = context.root_entry.sess_id;
    SessionHealth& health = SessionHealth::getInstance();
    bool due = false;
    const int code = health.HoldOf(sess_id, due);
    if (code == 0) {
        return false;
    }
    if (code == ERR_PERMISS_READ_ONLY) {
        if (!SessionFolderWritable(context.root_entry.local_path)) {
            return true;
        }
        if (health.Release(sess_id)) {
            ORV_LOG(Logger::L_NOTICE, kTag,
                    "[NOTICE] worker(%d): Worker (%d): the folder of session %llu can be written "
                    "again\n",
                    GetId(), static_cast<unsigned long long>(sess_id));
        }
        return false;
    }
    // A full disk: tried again once its pause is over; the try's outcome ends or extends it.
    return !due;
}
