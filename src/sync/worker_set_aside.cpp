// Setting events aside: an event whose action fails the same lasting way (see
// sync/lasting_failure.h) kSetAsideAfter times in a row stops being retried every few seconds.
// So does one that fails every try of the policy for no cause the worker knows (the fourth
// ERR_SYS, the fifth unexpected result in a row): its reason is KeepsFailingReason, and a try
// after its pause that fails the same way sets it aside again at once.
// It waits in the event manager with a growing pause and comes back at once when its path
// changes on either side, a rescan comes, or a folder above it changes its attributes (a
// folder made writable again). Nothing is dropped: the server's record and the local item stay
// as they are, and the syncer keeps the server's place before a set-aside record, so a restart
// brings it again.
//
// What the user and the log see, per path: the tray application hears of it once (a session
// error naming the path; an item locked to us, its locked_file notice); the log gets one line per pause step, since every try after the
// first set-aside runs with its own lines weighed at INFO (Logger::Demotion in RunOnce).
#include "sync/worker.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "daemon/notifier.h"
#include "detect/event_manager.h"

namespace {

const char* const kTag = "worker_debug";

} // namespace

int Worker::JudgeLasting(int code, bool& lasting) {
    lasting = false;
    const LastingHint hint = lasting_hint;
    lasting_hint = LastingHint::kNone;
    const Event& ev = context.current_event;
    if (code == ERR_OK || !ev.isValid() || ev.isExpand() || context.full_path.empty()) {
        return -1;
    }
    const ustring reason = LastingReason(context.root_entry.local_path, ev.m_path, code, hint);
    if (reason.empty()) {
        events().NotePassingFailure(ev.m_sess_id, ev.m_path);
        return -1;
    }
    lasting = true;
    const EventManager::Strikes s =
        events().NoteLastingFailure(ev.m_sess_id, ev.m_path, code, reason);
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] worker(%d): Worker (%d): '%s' failed (%s): %s, %u time(s) in a row\n", GetId(),
            EscapeForLog(ev.m_path).c_str(), GetErrorString(code), EscapeForLog(reason).c_str(),
            s.in_a_row);
    if (s.in_a_row < kSetAsideAfter && s.steps == 0) {
        return -1;
    }
    return MarkSetAside(code, reason);
}

int Worker::MarkSetAside(int code, const ustring& reason) {
    set_aside_code = code;
    set_aside_reason = reason;
    // Nothing half-done is kept, and the counts of failures in a row start afresh.
    ClearCache();
    sys_err_count = 0;
    patch_err_count = 0;
    unexpected_count = 0;
    return ACTION_SET_ASIDE;
}

int Worker::SetAsideFailingEvent(int code) {
    const Event& ev = context.current_event;
    if (code == ERR_OK || !MayLast(code) || !ev.isValid() || ev.isExpand() || ev.isRescan() ||
        context.full_path.empty()) {
        return -1;
    }
    const ustring reason = KeepsFailingReason(code);
    // Noted like a lasting failure: a try after the pause that fails the same way is set aside
    // again at once instead of running all its tries again.
    (void)events().NoteLastingFailure(ev.m_sess_id, ev.m_path, code, reason);
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] worker(%d): Worker (%d): '%s' failed every try (%s); it is set aside\n",
            GetId(), EscapeForLog(ev.m_path).c_str(), GetErrorString(code));
    return MarkSetAside(code, reason);
}

bool Worker::FailedEveryTryBefore(int code) {
    const Event& ev = context.current_event;
    if (!ev.isValid() || ev.isExpand() || ev.isRescan()) {
        return false;
    }
    const EventManager::Strikes s = events().GetStrikes(ev.m_sess_id, ev.m_path);
    return s.steps > 0 && s.code == code && s.reason == KeepsFailingReason(code);
}

void Worker::SetAsideHeldEvent() {
    const Event ev = context.current_event;
    const uint64_t conn_id = context.root_entry.conn_id;
    Event newer;
    EventManager::Millis pause{0};
    bool first = false;
    const int rc = events().SetAside(this, set_aside_code, set_aside_reason, newer, pause, first,
                                      m_slot);
    if (rc == -1) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): Worker (%d): '%s' changed while it was tried; the change is "
                "tried now\n",
                GetId(), EscapeForLog(ev.m_path).c_str());
        context.current_event = newer;
        ClearCache();
        return;
    }
    if (rc == 1) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): Worker (%d): '%s' left the session with its folder; nothing "
                "is set aside\n",
                GetId(), EscapeForLog(ev.m_path).c_str());
        ClearCache();
        context.clear();
        unexpected_count = 0;
        return;
    }
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker (%d): '%s' could not be set aside; handed back\n",
                GetId(), EscapeForLog(ev.m_path).c_str());
        RedoEvent();
        return;
    }
    const long long seconds = (pause.count() + 999) / 1000;
    if (first) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker (%d): '%s' of session %llu set aside: %s (%s); tried "
                "again when it changes, at the next rescan, or in %lld s\n",
                GetId(), EscapeForLog(ev.m_path).c_str(),
                static_cast<unsigned long long>(ev.m_sess_id),
                EscapeForLog(set_aside_reason).c_str(), GetErrorString(set_aside_code), seconds);
        if (set_aside_code == ERR_LOCKED_FILE) {
            // The notice the tray application lists a locked item by, now once, not per try.
            ReportLockedItem(set_aside_code);
        } else {
            (void)UI_IPC::ReportSetAsideToUI(conn_id, ev.m_sess_id, set_aside_code, ev.m_path,
                                             set_aside_reason); // a failure is logged there
        }
    } else {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): Worker (%d): '%s' of session %llu still set aside: %s; "
                "next try in %lld s\n",
                GetId(), EscapeForLog(ev.m_path).c_str(),
                static_cast<unsigned long long>(ev.m_sess_id),
                EscapeForLog(set_aside_reason).c_str(), seconds);
    }
    ClearCache();
    context.clear();
    unexpected_count = 0;
}
