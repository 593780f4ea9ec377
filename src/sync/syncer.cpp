// The syncer's visits. A session whose connection is missing is passed over and the round
// robin goes on from it, so one broken connection never keeps the sessions after it waiting.
#include "sync/syncer.h"

#include "core/crash_point.h"
#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "daemon/session_health.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "sync/progress_cache.h"
#include "sync/refill_end.h"
#include "sync/session_fault.h"
#include "wire/pobject.h"
#include "wire/requests/request_envelope.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr const char* kTag = "syncer_debug";

} // namespace

Syncer::Syncer(TaskManager* owner) : Syncer(owner, Services()) {}

Syncer::Syncer(TaskManager* owner, const Services& services)
    : EventPuller(owner, services, "Syncer", kTag, "syncer") {}

Syncer::~Syncer() {
    stopAndJoin();
}

void Syncer::AddRescanEvent(uint64_t sess_id, bool merge) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_rescan[sess_id] = merge;
    }
    SessionHealth::getInstance().NoteRescanWanted(sess_id, merge);
    // A syncer waiting for a session to become ready looks again now.
    Wake();
}

void Syncer::ForgetSession(uint64_t sess_id) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_forgotten.insert(sess_id);
}

bool Syncer::Forgotten(uint64_t sess_id) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_forgotten.count(sess_id) != 0;
}

bool Syncer::TakeRescanRequest(uint64_t sess_id, bool& merge) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_rescan.find(sess_id);
    if (it == m_rescan.end()) {
        return false;
    }
    merge = it->second;
    m_rescan.erase(it);
    return true;
}

void Syncer::LogStop() {
    PULLER_LOG(Logger::L_DEBUG, "DEBUG",
               "Syncer: stop working, now on view_id %llu, sync_id %llu.\n",
               static_cast<unsigned long long>(context.entry.view_id),
               static_cast<unsigned long long>(context.sync_id));
}

EventPuller::Millis Syncer::Visit() {
    WatchEvents();
    if (UpdateContext() != 0 || !IsSessionReady()) {
        return NotReady();
    }
    const int rc = PullEvent();
    NotePullResult(context.entry.sess_id, rc);
    const int action = HandleError(rc, context.entry.conn_id, context.entry.sess_id);
    if (action < 0) {
        PULLER_LOG(Logger::L_CRIT, "CRIT", "abort()\n");
    }
    Millis wait = WaitForAction(action);
    if (m_idle_due) {
        m_idle_due = false;
        const Millis left = services().idle_wait > m_held_since_pause
                                ? services().idle_wait - m_held_since_pause
                                : Millis(0);
        m_held_since_pause = Millis(0);
        wait = std::max(wait, left);
    }
    return wait;
}

int Syncer::UpdateContext() {
    const uint64_t last = context.entry.sess_id;
    Registry::Entry entry;
    if (registry().FindNext(last, entry) == 0) {
        PULLER_LOG(Logger::L_DEBUG, "DEBUG", "invalid session id %llu\n",
                   static_cast<unsigned long long>(last));
        context = Context();
        return -1;
    }
    Connection connection;
    if (connections().get(entry.conn_id, connection) != 0) {
        // Visited twice a second while it lasts: the log gets one line now and then.
        const auto now = std::chrono::steady_clock::now();
        const auto told = m_unlinked_logged.find(entry.sess_id);
        if (told == m_unlinked_logged.end() || now - told->second >= kUnlinkedLogGap) {
            PULLER_LOG(Logger::L_ERR, "ERROR", "invalid connection id %llu\n",
                       static_cast<unsigned long long>(entry.conn_id));
            m_unlinked_logged[entry.sess_id] = now;
        }
        // Only the position is kept: the next visit goes on to the session after this one.
        context = Context();
        context.entry.sess_id = entry.sess_id;
        return -1;
    }
    m_unlinked_logged.erase(entry.sess_id);
    context.entry = entry;
    context.connection = connection;
    context.sync_id = 0;
    return 0;
}

bool Syncer::IsSessionReady() {
    const uint64_t sess_id = context.entry.sess_id;
    if (progress().isInProgrssCache(sess_id)) {
        PULLER_LOG(Logger::L_INFO, "INFO", "session '%llu' is in ProgrssCache.\n",
                   static_cast<unsigned long long>(sess_id));
        return false;
    }
    if (context.entry.pause || SessionHeldForPulls(sess_id)) {
        return false;
    }
    if (PullPaused(sess_id)) {
        return false; // its cut pulls' pause (logged when it began); the next session's turn
    }
    if (events().GetPendingServerEvent(sess_id) != 0) {
        PULLER_LOG(Logger::L_DEBUG, "DEBUG",
                   "session '%llu' still has server events in event queue.\n",
                   static_cast<unsigned long long>(sess_id));
        return false;
    }
    return true;
}

int Syncer::PullEvent() {
    PObject reply;
    const int rc = PullEventFromServer(reply);
    if (rc < 0) {
        return rc;
    }
    return ProcessEvents(reply);
}

int Syncer::PullEventFromServer(PObject& reply) {
    const Registry::Entry& entry = context.entry;
    uint64_t base = 0;
    if (!entry.event_db || entry.event_db->getSyncId(base) != 0) {
        PULLER_LOG(Logger::L_ERR, "ERROR",
                   "Syncer: failed to get base sync id ... starts from 0\n");
        context.sync_id = 0;
        return ERR_SYS;
    }
    context.stored_id = base;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const uint64_t gone : m_forgotten) {
            m_place.erase(gone);
        }
        m_forgotten.clear();
    }
    if (const auto it = m_place.find(entry.sess_id); it != m_place.end()) {
        if (it->second.stored == base && it->second.reached > base) {
            base = it->second.reached; // pulled and done past a set-aside record
        } else {
            m_place.erase(it); // the stored id was changed elsewhere: start from it
        }
    }
    context.sync_id = base;

    PObject request;
    InitPullRequest(request, context.connection.getConnectionInfo().session, entry, base);
    PULLER_LOG(Logger::L_DEBUG, "DEBUG",
               "Syncer: pull event by session %llu (%llu:%s) since %llu\n",
               static_cast<unsigned long long>(entry.sess_id),
               static_cast<unsigned long long>(entry.view_id),
               EscapeForLog(entry.remote_path).c_str(), static_cast<unsigned long long>(base));

    m_pull_sent_at = static_cast<uint64_t>(std::time(nullptr));
    const auto sent = std::chrono::steady_clock::now();
    const int rc = ProtoPullEvent(context.connection, entry.view_id, request, reply);
    m_pull_took =
        std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - sent);
    if (rc < 0) {
        return rc;
    }
    return CheckPullReply(reply, base);
}

int Syncer::ProcessEvents(const PObject& reply) {
    const uint64_t sess_id = context.entry.sess_id;
    const uint64_t base = context.sync_id;
    const uint64_t next = reply[ustring("next_sync_id")].asUInt64();
    if (next != base) {
        uptodate_set.erase(sess_id);
        HandOver(reply, sess_id);
        if (WaitForWorkers(sess_id) != 0) {
            PULLER_LOG(Logger::L_NOTICE, "NOTE",
                       "ProcessEvents: interrupted while waiting events being done ...\n");
            return ERR_INT;
        }
        if (Forgotten(sess_id)) {
            // Removed (and added again) while its records were in work: the records went with
            // it, done or not, so the place they reached is not the session's.
            PULLER_LOG(Logger::L_NOTICE, "NOTE",
                       "ProcessEvents: session %llu was removed while its events were in work; "
                       "sync id %llu is not stored\n",
                       static_cast<unsigned long long>(sess_id),
                       static_cast<unsigned long long>(next));
            return ERR_INT;
        }
        return StorePlace(sess_id, next);
    }
    if (m_place.count(sess_id) != 0 && StorePlace(sess_id, next) != 0) {
        return ERR_SYS;
    }
    // Every version the server took before the request went out has been handed on and done,
    // so an upload whose send ended well before then, and whose version never came, was not
    // taken: its record could only ever match another client's identical file. Not while a
    // set-aside record holds the stored place back (its versions are still to be done).
    if (m_place.count(sess_id) == 0 && context.entry.event_db &&
        m_pull_sent_at > kUploadSettleSecs) {
        // A failure is logged there; the records then wait for the next empty pull.
        (void)context.entry.event_db->settleUploadsInFlight(m_pull_sent_at - kUploadSettleSecs);
    }

    (void)SendRescanEvent(sess_id);
    // After the rescan is queued: the status report never sees the pull done and the rescan
    // not yet wanted.
    SessionHealth::getInstance().NotePulled(sess_id);
    EndRefillWhereDone(events(), sess_id);
    uptodate_set.insert(sess_id);
    if (m_pull_took >= kHeldPull) {
        m_held_since_pause += m_pull_took;
    }
    PULLER_LOG(Logger::L_DEBUG, "DEBUG", "session '%llu' is uptodate.\n",
               static_cast<unsigned long long>(sess_id));
    if (uptodate_set.size() >= registry().Size()) {
        PULLER_LOG(Logger::L_DEBUG, "DEBUG", "all session is uptodate, wait for 5 seconds.\n");
        uptodate_set.clear();
        m_idle_due = true;
    }
    return ERR_OK;
}

int Syncer::SendRescanEvent(uint64_t sess_id) {
    bool merge = false;
    if (!TakeRescanRequest(sess_id, merge)) {
        return 0;
    }
    PULLER_LOG(Logger::L_INFO, "INFO", "session #%llu is up-to-date, issue rescan\n",
               static_cast<unsigned long long>(sess_id));
    events().IssueRescan(sess_id, ustring("/"), merge);
    return 0;
}

int Syncer::StorePlace(uint64_t sess_id, uint64_t reached) {
    uint64_t keep = reached;
    const uint64_t lowest = events().LowestSetAsideSyncId(sess_id);
    if (lowest != 0 && lowest - 1 < keep) {
        keep = std::max(lowest - 1, context.stored_id);
    }
    if (keep < reached) {
        if (m_place[sess_id].reached != reached) {
            PULLER_LOG(Logger::L_INFO, "INFO",
                       "session %llu: sync id %llu kept for a set-aside record, pulled up to %llu\n",
                       static_cast<unsigned long long>(sess_id),
                       static_cast<unsigned long long>(keep),
                       static_cast<unsigned long long>(reached));
        }
        m_place[sess_id] = Place{keep, reached};
    } else {
        m_place.erase(sess_id);
    }
    if (keep == context.stored_id) {
        return ERR_OK;
    }
    CrashPoint("pull-pushed");
    if (context.entry.event_db->setSyncId(keep) != 0) {
        // The events are in; the next pull asks again from the old base and the generator
        // drops what is already current.
        PULLER_LOG(Logger::L_ERR, "ERROR",
                   "ProcessEvents: failed to store sync id %llu for session %llu\n",
                   static_cast<unsigned long long>(keep), static_cast<unsigned long long>(sess_id));
        m_place.erase(sess_id);
        return ERR_SYS;
    }
    context.stored_id = keep;
    return ERR_OK;
}
