// The progress syncer's visits. A reply that reports nothing newer than the condition's sync id
// ends the condition, but the records it still carries are handed over (and waited for) first;
// an error reply is never taken in and is retried after the policy's wait.
#include "sync/progress_syncer.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rule_file.h"
#include "detect/event_manager.h"
#include "detect/filter_db.h"
#include "detect/selective_sync_reconciler.h"
#include "wire/pobject.h"
#include "wire/requests/request_envelope.h"

#include <set>
#include <vector>

namespace {

constexpr const char* kTag = "progress_syncer_debug";

} // namespace

ProgressSyncer::ProgressSyncer(TaskManager* owner) : ProgressSyncer(owner, Services()) {}

ProgressSyncer::ProgressSyncer(TaskManager* owner, const Services& services)
    : EventPuller(owner, services, "ProgressSyncer", kTag, "progress-syncer") {}

// The join has to happen here, not in a base destructor: the running thread calls this class's
// overrides and uses its context, and both are gone once this destructor has finished.
ProgressSyncer::~ProgressSyncer() {
    stopAndJoin();
}

void ProgressSyncer::LogStart() {
    PULLER_LOG(Logger::L_DEBUG, "DEBUG", "ProgressSyncer START.\n");
}

void ProgressSyncer::LogStop() {
    PULLER_LOG(Logger::L_DEBUG, "DEBUG",
               "ProgressSyncer : stop working, now on sess_id = %llu, sync_id = %llu.\n",
               static_cast<unsigned long long>(context.progress_entry.condition.sess_id),
               static_cast<unsigned long long>(context.progress_entry.condition.sync_id));
}

// One round of the loop: choose a condition, pull for it once, and turn the outcome into the wait
// before the next round. UpdateContext must run first, because IsSessionReady and PullEvent read
// only the context it fills; when it finds nothing, the short circuit keeps the emptied context
// from being examined.
EventPuller::Millis ProgressSyncer::Visit() {
    WatchEvents();
    if (UpdateContext() != 0 || !IsSessionReady()) {
        return NotReady();
    }
    const int rc = PullEvent();
    NotePullResult(context.progress_entry.condition.sess_id, rc);
    const int action =
        HandleError(rc, context.reg_entry.conn_id, context.progress_entry.condition.sess_id);
    // A negative action is only logged at this point; it still goes to WaitForAction like the
    // others.
    if (action < 0) {
        PULLER_LOG(Logger::L_CRIT, "CRIT", "abort()\n");
    }
    return WaitForAction(action);
}

// The registry lookup comes first because it supplies the connection id for the next check. A
// refusal can come after reg and conn were already filled, so the caller passes temporaries and
// uses them only on true.
bool ProgressSyncer::usable(const ProgressCache::Entry& entry, Registry::Entry& reg,
                            Connection& conn) {
    const unsigned long long sess_id = entry.condition.sess_id;
    if (registry().Find(entry.condition.sess_id, reg) != 1) {
        PULLER_LOG(Logger::L_ERR, "ERROR",
                   "Cannot find corresponding registry entry for sess_id '%llu'.\n", sess_id);
        return false;
    }
    if (connections().get(reg.conn_id, conn) != 0) {
        PULLER_LOG(Logger::L_ERR, "ERROR", "ProgressSyncer: connection (with id = %llu) is gone\n",
                   static_cast<unsigned long long>(reg.conn_id));
        return false;
    }
    if (reg.pause) {
        PULLER_LOG(Logger::L_DEBUG, "DEBUG", "session (%llu) is under pause status.\n", sess_id);
        return false;
    }
    if (PullPaused(entry.condition.sess_id)) {
        return false; // its cut pulls' pause (logged when it began); the next session's turn
    }
    const size_t pending = events().GetPendingServerEvent(entry.condition.sess_id);
    if (pending != 0) {
        PULLER_LOG(Logger::L_DEBUG, "DEBUG",
                   "session (%llu) still has '%d' pending server events.\n", sess_id,
                   static_cast<int>(pending));
        return false;
    }
    return true;
}

// Walks a snapshot of the cache, so entries may be added or removed meanwhile without disturbing
// the loop. The context is written only for an entry that passed every check.
int ProgressSyncer::UpdateContext() {
    const std::vector<ProgressCache::Entry> entries = progress().getEntries();
    std::set<uint64_t> seen; // sessions whose oldest condition was looked at
    for (const ProgressCache::Entry& entry : entries) {
        // The session is noted before its entry is checked, so a refused oldest condition also
        // bars the later ones of that session. With entries of sessions 5, 5 and 7 and session 5
        // paused, the first is refused, the second is skipped here, and 7 is served.
        if (!seen.insert(entry.condition.sess_id).second) {
            continue; // not the oldest of its session
        }
        Registry::Entry reg;
        Connection conn;
        if (!usable(entry, reg, conn)) {
            continue;
        }
        context.row_id = entry.row_id;
        context.progress_entry = entry;
        context.reg_entry = reg;
        context.connection = conn;
        const ResumeCondition& c = entry.condition;
        PULLER_LOG(Logger::L_DEBUG, "DEBUG",
                   "Find an resume_condition (%llu): sess_id (%llu), sync_id (%llu), type (%d), "
                   "desc [%s].\n",
                   static_cast<unsigned long long>(entry.row_id),
                   static_cast<unsigned long long>(c.sess_id),
                   static_cast<unsigned long long>(c.sync_id), c.filter_type,
                   EscapeForLog(c.filter_desc).c_str());
        return 0;
    }
    // Emptied so that no session, connection or row of an earlier round stays behind as if it were
    // chosen.
    context = Context();
    return -1;
}

// Looks again at two of the conditions already checked in usable. The pause flag is the copy
// UpdateContext took, while the pending count is read afresh and can have risen since.
bool ProgressSyncer::IsSessionReady() {
    if (context.reg_entry.pause) {
        PULLER_LOG(Logger::L_DEBUG, "DEBUG", "session (%llu) is under pause status.\n",
                   static_cast<unsigned long long>(context.reg_entry.sess_id));
        return false;
    }
    const size_t pending = events().GetPendingServerEvent(context.progress_entry.condition.sess_id);
    if (pending != 0) {
        PULLER_LOG(
            Logger::L_DEBUG, "DEBUG", "session (%llu) still has '%d' pending server events.\n",
            static_cast<unsigned long long>(context.reg_entry.sess_id), static_cast<int>(pending));
        return false;
    }
    return true;
}

void ProgressSyncer::PrepareRequest(PObject& request) {
    const Registry::Entry& entry = context.reg_entry;
    const ResumeCondition& c = context.progress_entry.condition;
    // Starts from an empty object, so no key the caller left in it reaches the server.
    request = PObject();
    InitPullRequest(request, context.connection.getConnectionInfo().session, entry, c.sync_id);
    switch (c.filter_type) {
    case FILTER_EXT_SELECTIVE_SYNC:
        request["condition"]["extension"] = c.filter_desc;
        break;
    case FILTER_PATH_PREFIX_SELECTIVE_SYNC:
        request["condition"]["prefix"] = c.filter_desc;
        break;
    case FILTER_NAME_SELECTIVE_SYNC:
        request["condition"]["name"] = c.filter_desc;
        break;
    // The braces give from and to a scope of their own; without them the jump to default would
    // cross their initialisation, which does not compile.
    case FILTER_FILE_SIZE_SELECTIVE_SYNC: {
        uint64_t from = 0;
        uint64_t to = 0;
        if (SelectiveSyncReconciler::DecodeResumeSizeFilterDesc(c.filter_desc, from, to) != 0) {
            PULLER_LOG(Logger::L_ERR, "ERROR", "Failed to decode resume size filter '%s'\n",
                       EscapeForLog(c.filter_desc).c_str());
            break;
        }
        request["condition"]["min_size"] = from;
        request["condition"]["max_size"] = to;
        break;
    }
    default:
        PULLER_LOG(Logger::L_WARNING, "WARNING", "Unknow filter type '%d'.\n", c.filter_type);
        break;
    }
}

// Runs in three gates: a negative transport result returns before the reply is looked at, the
// check compares the reply with the sync id that was asked from, and only a reply that passes both
// is processed.
int ProgressSyncer::PullEvent() {
    PObject request;
    PrepareRequest(request);
    PObject reply;
    const int rc = ProtoPullEvent(context.connection, context.reg_entry.view_id, request, reply);
    if (rc < 0) {
        PULLER_LOG(Logger::L_ERR, "ERROR", "PullEvent: fail to pull events. %d.\n", rc);
        return rc;
    }
    const int checked = CheckPullReply(reply, context.progress_entry.condition.sync_id);
    if (checked != 0) {
        return checked;
    }
    if (ProcessEvents(reply) != 0) {
        PULLER_LOG(Logger::L_ERR, "ERROR", "PullEvent: fail to process event.\n");
        // An interrupted wait and a failed database update both end up as this one code; only the
        // log tells them apart.
        return ERR_INT;
    }
    return ERR_OK;
}

// Advances or ends the condition by comparing the reply's next id with the one asked from. From
// base 100, a reply with next 120 is handed over and 120 is stored, so the next pull asks from
// 120; when that one answers 120 again, the condition is removed.
int ProgressSyncer::ProcessEvents(const PObject& reply) {
    const uint64_t sess_id = context.progress_entry.condition.sess_id;
    const uint64_t base = context.progress_entry.condition.sync_id;
    const uint64_t row_id = context.row_id;
    const uint64_t next = reply[ustring("next_sync_id")].asUInt64();
    const PObject& list = reply[ustring("event_list")];
    // A list that is absent or not an array counts as having no records.
    const bool has_records = list.isArray() && !list.asArray().empty();

    if (next != base || has_records) {
        HandOver(reply, sess_id);
        // The wait comes before any sync id is stored. If it is interrupted, the condition keeps
        // its old id and the same events are asked for again; storing the id first would skip
        // events whose work never finished.
        if (WaitForWorkers(sess_id) != 0) {
            PULLER_LOG(Logger::L_NOTICE, "NOTE",
                       "ProcessEvents: interrupted while waiting events being done ...\n");
            return -1;
        }
    }
    if (next != base) {
        // On failure the cache is left alone too, so both still hold the old id and a later visit
        // repeats the pull from there.
        if (filterDb().updateResumeSyncId(row_id, next) != 0) {
            PULLER_LOG(Logger::L_ERR, "ERROR",
                       "ProcessEvents: faile to update sync_id (%llu) to filter_resume_table for "
                       "row_id(%llu)\n",
                       static_cast<unsigned long long>(next),
                       static_cast<unsigned long long>(row_id));
            return -1;
        }
        progress().updateProgressSyncId(row_id, next);
        // The condition stays cached and still holds its session, so nobody is woken on this path.
        return 0;
    }

    PULLER_LOG(Logger::L_DEBUG, "DEBUG", "already uptodate for current event pull condition.\n");
    if (filterDb().rmResumeCondition(row_id) != 0) {
        PULLER_LOG(Logger::L_ERR, "ERROR",
                   "ProcessEvents: fail to remove resume condition for row_id(%llu)\n",
                   static_cast<unsigned long long>(row_id));
    }
    // The cached entry goes after the database row and before WakeAll, so whoever wakes no longer
    // finds this condition in the cache.
    if (progress().rmProgressEntry(row_id) != 0) {
        // Taken out meanwhile (the session was removed): nothing is left to do.
        PULLER_LOG(Logger::L_DEBUG, "DEBUG", "condition row_id(%llu) is no longer cached\n",
                   static_cast<unsigned long long>(row_id));
    }
    // The syncer passes a session over while it has a condition: it may take it now.
    WakeAll();
    return 0;
}
