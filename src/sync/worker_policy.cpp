// The worker's error policy and event completion.
//
// HandleError turns an action's shared error code into what happens to the event:
//   done (DoneEvent), retry (held, run again after a pause), return (RedoEvent: back to its
//   queue) or unexpected (-1: held and run again after a pause).
// A failure that trying again cannot change (a lasting one) sets the event aside on its third
// time in a row instead (worker_set_aside.cpp).
// Nothing is held for ever: the fourth ERR_SYS in a row and the fifth unexpected result in a row
// set the event aside (with its growing pause and one report) when their code may have a local
// cause, else hand it back; the third failed patch hands it back (its next try asks for the
// whole file). A failed patch never finishes an event as
// done, since the local file is then not the server's version; handing it back lets the next
// attempt fetch the whole file.
//
// A failure for the connection (FailedForTheConnection) is retried after a pause that grows with
// its failures in a row (retry_wait, then twice that ... up to most_retry_wait), so that a peer
// that keeps dropping one request is not asked every few seconds for ever; every other retry
// waits retry_wait.
//
// Interrupted transfers (ERR_IO, ERR_TIMEOUT, ERR_CH_CONNECTION_ABORT) go to the resume cache
// when they carry a token and a request; from then on the files they name belong to the cache,
// so the worker forgets its own copies at once and never deletes them.
//
// DoneEvent marks the path in the file status database and the file manager: cleared (up to
// date) for finished events, FSTAT_READ_ONLY for refused changes of a read-only share,
// FSTAT_UNSUPPORT for filtered items. Every write first lets the event manager carry out the
// marks it ordered before (SyncedEvent2FStatDB drains them), so a late "syncing" mark of this
// event can never land after its final one. An event refused before its paths were set
// (full_path empty) touches no mark at all; expansions and rescans never do.
#include "sync/worker.h"

#include "core/error_codes.h"
#include "core/growing_pause.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "loopback/icon_notifier.h"
#include "daemon/notifier.h"
#include "detect/event_manager.h"
#include "detect/file_status_db.h"
#include "sync/refill_end.h"
#include "sync/resume_trans_mgr.h"
#include "sync/worker_actions.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

const char* const kTag = "worker_debug";

// What a finished event's notify type means for its status row and its recent-file report.
constexpr int kFileStatusByNotify[] = {
    FSTAT_SYNCED,    // NOTIFY_NONE
    FSTAT_UNSUPPORT, // NOTIFY_FILTERED
    FSTAT_SYNCED,    // NOTIFY_SERVER_MODIFY
    FSTAT_UNKNOWN,   // NOTIFY_SERVER_REMOVE
    FSTAT_SYNCED,    // NOTIFY_CLIENT_MODIFY
    FSTAT_UNKNOWN,   // NOTIFY_CLIENT_REMOVE
    FSTAT_READ_ONLY, // NOTIFY_READ_ONLY
};
constexpr Event::Type kRecentTypeByNotify[] = {
    Event::EV_EMPTY,  // NOTIFY_NONE
    Event::EV_EMPTY,  // NOTIFY_FILTERED
    Event::EV_MODIFY, // NOTIFY_SERVER_MODIFY
    Event::EV_REMOVE, // NOTIFY_SERVER_REMOVE
    Event::EV_MODIFY, // NOTIFY_CLIENT_MODIFY
    Event::EV_REMOVE, // NOTIFY_CLIENT_REMOVE
    Event::EV_EMPTY,  // NOTIFY_READ_ONLY
};
constexpr size_t kNotifyTypes = std::size(kFileStatusByNotify);
static_assert(std::size(kRecentTypeByNotify) == kNotifyTypes);
static_assert(kNotifyTypes == Worker::NOTIFY_READ_ONLY + 1);

constexpr int kUnexpected = -1;

// The event's path, session and mode, nothing else: what the tray application is told.
Event reportedEvent(const Event& current, Event::Type type) {
    Event e;
    e.m_type = type;
    e.m_path = current.m_path;
    e.m_sess_id = current.m_sess_id;
    e.m_mode = current.m_mode;
    return e;
}

// Hands the interrupted transfer of w to the resume cache, or deletes its temporary files when
// there is nothing a later attempt could resume.
void keepForResume(Worker& w) {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): cached_request: '%s'\n",
            w.cached_request.toString().c_str());
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): cached_response: '%s'\n",
            w.cached_response.toString().c_str());
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): upload_sign_file: '%s'\n",
            EscapeForLog(w.upload_sign_file).c_str());
    if (w.resume_token.empty() || w.cached_request.isEmpty()) {
        // Nothing could ever take such a job back out (and a second one would collide): the
        // transfer starts over, and its temporary files go now.
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): Worker (%d): no resumable transfer to keep\n", w.GetId());
        w.ClearCache();
        return;
    }
    ResumeTransMgr::CachedJob job;
    ResumeTransMgr& cache = w.resumeCache();
    cache.InitialCachedJob(w.resume_token, w.upload_sign_file, w.context.working_directory,
                           w.cached_request, w.cached_response, job);
    if (cache.Push(job) != 0) {
        // The cache has dealt with the job's files (deleted, or kept for the job it holds).
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): Worker (%d): transfer of '%s' not kept for resume\n",
                w.GetId(), EscapeForLog(w.context.current_event.m_path).c_str());
    }
    // The files are the cache's now (or gone): the worker must never delete them.
    w.ResetResumeInfo();
}

} // namespace

int Worker::HandleError(int code) {
    struct Row {
        int action;
        ErrorType report;
        bool resume; // the interrupted transfer is kept for a later attempt
    };
    static constexpr Row handler[] = {
        {ACTION_DONE, ERR_NONE, false},               // 0 ERR_OK
        {ACTION_RETURN_EVENT, ERR_NONE, false},       // -1 ERR_INT
        {ACTION_RETRY, ERR_NONE, true},               // -2 ERR_IO
        {ACTION_RETRY, ERR_NONE, false},              // -3 ERR_SYS (counted)
        {kUnexpected, ERR_NONE, false},               // -4 ERR_INVAL
        {kUnexpected, ERR_NONE, false},               // -5 ERR_PROTO
        {ACTION_RETURN_EVENT, ERR_CONNECTION, false}, // -6 ERR_AUTH
        {ACTION_RETRY, ERR_NONE, false},              // -7 ERR_SERVER
        {kUnexpected, ERR_NONE, false},               // -8 ERR_CONFLICT
        {ACTION_RETRY, ERR_NONE, true},               // -9 ERR_TIMEOUT
        {ACTION_RETURN_EVENT, ERR_CONNECTION, false}, // -10 ERR_VERSION
        {kUnexpected, ERR_NONE, false},               // -11 ERR_NOENT
        {kUnexpected, ERR_NONE, false},               // -12 ERR_USER
        {kUnexpected, ERR_NONE, false},               // -13 ERR_PASSWORD
        {kUnexpected, ERR_NONE, false},               // -14 ERR_KXMDISABLE
        {ACTION_RETURN_EVENT, ERR_SESSION, false},    // -15 ERR_QUOTA
        {ACTION_RETURN_EVENT, ERR_SESSION, false},    // -16 ERR_DISKFULL
        // The action stopped the session and told the tray already (Worker::CheckSessionRoot);
        // the event waits in its queue until the folder is back.
        {ACTION_RETURN_EVENT, ERR_NONE, false},       // -17 ERR_SYNCFOLDER_MISS
        {ACTION_RETURN_EVENT, ERR_SESSION, false},    // -18 ERR_VIEW
        {ACTION_RETURN_EVENT, ERR_SESSION, false},    // -19 ERR_PERMISS
        {ACTION_RETURN_EVENT, ERR_SESSION, false},    // -20 ERR_VIEW_PATH
        {ACTION_RETRY, ERR_NONE, true},               // -21 ERR_CH_CONNECTION_ABORT
        {ACTION_RETURN_EVENT, ERR_SESSION, false},    // -22 ERR_LOCAL_DISKFULL
        {ACTION_RETURN_EVENT, ERR_FILE, false},       // -23 ERR_LOCKED_FILE
        // A certificate that fails verification will not pass on a retry: the user has to
        // act (trust it or fix the server), so the connection's error is shown.
        {ACTION_RETURN_EVENT, ERR_CONNECTION, false}, // -24 ERR_SSL_VERIFY_FAIL
        {ACTION_DONE, ERR_SESSION, false},            // -25 ERR_PERMISS_READ_ONLY
    };
    static_assert(std::size(handler) == static_cast<size_t>(-ERR_MAX));

    const uint64_t sess_id = context.root_entry.sess_id;
    const uint64_t conn_id = context.root_entry.conn_id;

    // Results in a row are one event's: the first result of another event starts them again.
    std::pair<uint64_t, std::string> counted{context.current_event.m_sess_id,
                                             context.current_event.m_path.str()};
    if (counted != m_counted_event) {
        sys_err_count = 0;
        unexpected_count = 0;
        conn_err_count = 0;
        m_counted_event = std::move(counted);
    }
    // A connection that failed anywhere but at the list of versions: the server is away.
    const bool cut_at_versions = std::exchange(m_version_cuts.this_try, false);
    if (FailedForTheConnection(code)) {
        ++conn_err_count;
        if (!cut_at_versions) {
            m_version_cuts.in_a_row = 0;
        }
    } else {
        conn_err_count = 0;
    }

    // A failure of the session folder itself holds the whole session, not this event alone
    // (worker_session_hold.cpp); a success ends such a hold.
    if (JudgeSessionFault(code)) {
        return ACTION_RETURN_EVENT;
    }
    // A failure no retry can change is not retried every few seconds (worker_set_aside.cpp);
    // until it is set aside, the report of its row is left to the set-aside one.
    bool lasting = false;
    if (JudgeLasting(code, lasting) == ACTION_SET_ASIDE) {
        return ACTION_SET_ASIDE;
    }
    // Set aside before for failing every try: its try after the pause is its only one.
    if (!lasting && FailedEveryTryBefore(code) && SetAsideFailingEvent(code) == ACTION_SET_ASIDE) {
        return ACTION_SET_ASIDE;
    }

    // Codes outside the table and rows without an action are unexpected: the event is held,
    // but only until the limit, so that no event is held for ever.
    const auto unexpected = [&]() {
        if (++unexpected_count < kUnexpectedLimit) {
            return kUnexpected;
        }
        // Out of the queue with its pause and one report, rather than back in it for good.
        if (SetAsideFailingEvent(code) == ACTION_SET_ASIDE) {
            return static_cast<int>(ACTION_SET_ASIDE);
        }
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker (%d): %d unexpected results in a row for '%s'; the "
                "event is handed back\n",
                GetId(), unexpected_count, EscapeForLog(context.current_event.m_path).c_str());
        unexpected_count = 0;
        // The tray application's only hint that the session is stuck.
        (void)UI_IPC::ReportSessionErrorToUI(conn_id, sess_id, code); // failure logged there
        return static_cast<int>(ACTION_RETURN_EVENT);
    };

    if (code > 0 || code <= ERR_MAX) {
        ORV_LOG(Logger::L_CRIT, kTag, "[CRIT] worker(%d): worker: unknown error code [%d].\n",
                code);
        return unexpected();
    }
    const Row& row = handler[-code];
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): Worker (%d): HandleError: %s.\n", GetId(),
            GetErrorString(code));
    if (row.action < 0) {
        ORV_LOG(Logger::L_CRIT, kTag,
                "[CRIT] worker(%d): Worker (%d): unexpected error code [%d].\n", GetId(), code);
        return unexpected();
    }
    unexpected_count = 0;

    int action = row.action;
    if (code == ERR_SYS) {
        ClearCache();
        if (++sys_err_count > kSysErrorLimit) {
            sys_err_count = 0;
            if (!lasting && SetAsideFailingEvent(code) == ACTION_SET_ASIDE) {
                return ACTION_SET_ASIDE;
            }
            action = ACTION_RETURN_EVENT;
        }
        if (patch_err_count > kPatchErrorLimit) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): Worker (%d): patch error count has reached limit, event "
                    "will be handed back.\n",
                    GetId());
            patch_err_count = 0;
            action = ACTION_RETURN_EVENT;
        }
    } else {
        sys_err_count = 0;
        patch_err_count = 0;
        if (code == ERR_LOCAL_DISKFULL) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): get disk full\n");
            ClearCache();
        } else if (code == ERR_PERMISS_READ_ONLY) {
            notify_event_type = NOTIFY_READ_ONLY;
        } else if (row.resume) {
            keepForResume(*this);
        }
    }

    if (action == ACTION_RETRY) {
        ScheduleRetry(code);
    }

    switch (lasting ? ERR_NONE : row.report) {
    case ERR_SESSION:
        // Notifications are fire-and-forget: a failure is logged by the sender.
        (void)UI_IPC::ReportSessionErrorToUI(conn_id, sess_id, code);
        break;
    case ERR_CONNECTION:
        (void)UI_IPC::ReportConnectionErrorToUI(conn_id, sess_id, code);
        break;
    case ERR_FILE:
        ReportLockedItem(code);
        break;
    case ERR_NONE:
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): No type for error: %d\n", code);
        break;
    }
    return action;
}

int Worker::DoneEvent() {
    if (static_cast<size_t>(notify_event_type) < kNotifyTypes) {
        notify_file_status = kFileStatusByNotify[notify_event_type];
    } else {
        notify_file_status = -1;
    }
    if (notify_event_type >= NOTIFY_SERVER_MODIFY) {
        (void)NotifyEvent(notify_event_type); // always 0
        notify_event_type = NOTIFY_NONE;
    }

    Event newer;
    if (events().DoneEvent(this, newer, m_slot) < 0) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): Worker (%d): processing event '%s' not yet done.\n", GetId(),
                context.current_event.toString().c_str());
        // The newer event holds the path now: its marks are its own.
        context.current_event = newer;
        notify_file_status = -1;
        unexpected_count = 0;
        ClearCache();
        return -1;
    }
    const Event& ev = context.current_event;
    // The last event of a refill may leave its session up to date.
    EndRefillWhereDone(events(), ev.m_sess_id);
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] worker(%d): Worker (%d): processing event '%s': notify_file_status = %d\n",
            GetId(), ev.toString().c_str(), notify_file_status);
    // A refused push is logged there; the next rescan finds the change again.
    for (const PushAfterDone& push : pushes_after_done) {
        (void)(push.fetch     ? PushDownloadEvent(push.path, push.is_dir)
               : push.removal ? PushRemoveEvent(push.path, push.is_dir)
                              : PushUploadEvent(push.path, push.is_dir));
    }
    pushes_after_done.clear();

    const ustring& full_path = context.full_path;
    const ustring& sync_folder = context.root_entry.local_path;
    // Refused before its paths were set, or a walk: no mark of ours to change.
    const bool marks = !full_path.empty() && !ev.isExpand() && !ev.isRescan();
    if (marks && notify_file_status != -1) {
        if (notify_file_status == FSTAT_READ_ONLY || notify_file_status == FSTAT_UNSUPPORT) {
            // Clears the path's mark after every mark the queue ordered before, so that a late
            // "syncing" mark cannot land on top of the final row.
            (void)events().SyncedEvent2FStatDB(full_path); // a failure is logged there
            FileStatusInfo info;
            info.path = full_path;
            info.fileType = ev.isDir() ? SFT_DIR : SFT_FILE;
            info.syncStatus = notify_file_status;
            if (FileStatusDB::setFileSyncStat(info) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): Failed to set syncing event into FStatDB at path "
                        "[%s].\n",
                        EscapeForLog(full_path).c_str());
            }
            if (notify_file_status == FSTAT_READ_ONLY) {
                IconNotifier::ReadOnlyEvent2Module(full_path, sync_folder);
            }
            // A filtered item keeps its "unsupported" row; no up-to-date icon claims otherwise.
        } else {
            // The mark cleared and the up-to-date notice the daemon installed on the queue, in
            // the queue's order (a failure is logged there); a batch's marks are written
            // together.
            if (m_marks_later) {
                events().QueueSynced(full_path, sync_folder);
            } else {
                (void)events().MarkSynced(full_path, sync_folder);
            }
        }
    }
    notify_file_status = -1;

    if (ev.isSubDirRescan() && !full_path.empty()) {
        actions().CreateDirSelfEvent(*this);
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): Worker (%d): processing event '%s' done\n",
            GetId(), context.current_event.toString().c_str());
    ClearCache();
    context.clear();
    unexpected_count = 0;
    return 0;
}

void Worker::ScheduleRetry(int code) {
    const std::chrono::seconds first(m_services.retry_wait);
    if (!FailedForTheConnection(code) || conn_err_count == 0) {
        retry_pause = first;
        return;
    }
    const std::chrono::seconds most(std::max(m_services.most_retry_wait, m_services.retry_wait));
    retry_pause =
        std::chrono::duration_cast<std::chrono::seconds>(GrowingPause(first, most, conn_err_count));
    ORV_LOG(Logger::L_WARNING, kTag,
            "[WARNING] worker(%d): Worker (%d): '%s' failed for the connection (%s), %u time(s) in "
            "a row; next try in %lld s\n",
            GetId(), EscapeForLog(context.current_event.m_path).c_str(), GetErrorString(code),
            conn_err_count, static_cast<long long>(retry_pause.count()));
}

void Worker::HandBackHeldEvent() {
    if (events().RedoEvent(this, context.current_event, m_slot) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): Worker (%d): failed to redo event\n",
                GetId());
    }
    ClearCache();
    context.clear();
    unexpected_count = 0;
}

void Worker::RedoEvent() {
    HandBackHeldEvent();
    // Cut short when the task leaves RUN; either way the loop looks at the state next.
    (void)Wait(services().redo_wait);
}

void Worker::ReportLockedItem(int code) {
    (void)UI_IPC::ReportFileLockedEventToUI(reportedEvent(context.current_event, Event::EV_EMPTY),
                                            code);
}

int Worker::NotifyEvent(NotifyEventType type) {
    const size_t index = static_cast<size_t>(type);
    const Event::Type recent = index < kNotifyTypes ? kRecentTypeByNotify[index] : Event::EV_EMPTY;
    const Event e = reportedEvent(context.current_event, recent);
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): event type = %d, path = %s\n",
            static_cast<int>(recent), EscapeForLog(e.m_path).c_str());
    if (recent != Event::EV_EMPTY) {
        (void)UI_IPC::ReportFileEventToUI(e); // failure logged by the sender
    }
    return 0;
}
