// The syncers' shared mechanics. Their policy table covers every shared error code (0 to -25),
// so no code can index past it; the codes the server's statuses lead to are mapped without a
// 0, so an error reply is never taken in as if it were a reply with news.
#include "sync/event_puller.h"

#include "core/error_codes.h"
#include "core/growing_pause.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "daemon/connection_manager.h"
#include "daemon/notifier.h"
#include "daemon/registry.h"
#include "detect/event_manager.h"
#include "detect/filter_db.h"
#include "detect/server_event_generator.h"
#include "sync/lasting_failure.h"
#include "sync/progress_cache.h"
#include "sync/server_link.h"
#include "sync/session_fault.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/pobject.h"
#include "wire/pstream.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace {

// The idle limit while a reply is awaited, and the channel's usual one.
constexpr uint32_t kReplyTimeout = 90;
// RunProtocol sets this limit again after an exchange, because the channel outlives the call and
// its next user must not inherit the longer reply limit.
constexpr uint32_t kChannelTimeout = 60;
// A wait that is not a whole number of seconds sleeps in slices of at most this, looking at
// the state between them.
constexpr std::chrono::milliseconds kWaitSlice{10};

// What HandleError does with one code: action is its return value, and a negative action adds a
// CRIT line. The report field picks the session report, the connection report, or none for
// ERR_NONE.
struct PolicyRow {
    int action;
    EventPuller::ErrorType report;
};

// Negative, so that HandleError can tell it from the real actions with a plain "< 0".
// WaitForAction has no case for it, and its default gives the normal retry wait.
constexpr int kUnexpected = -1;

// One row per shared error code, indexed by the negated code.
constexpr PolicyRow kPolicy[] = {
    {EventPuller::ACTION_DONE, EventPuller::ERR_NONE},        // 0 ERR_OK
    {EventPuller::ACTION_RETRY, EventPuller::ERR_NONE},       // -1 ERR_INT
    {EventPuller::ACTION_RETRY, EventPuller::ERR_NONE},       // -2 ERR_IO
    {EventPuller::ACTION_RETRY, EventPuller::ERR_NONE},       // -3 ERR_SYS
    {kUnexpected, EventPuller::ERR_NONE},                     // -4 ERR_INVAL
    {kUnexpected, EventPuller::ERR_NONE},                     // -5 ERR_PROTO
    {EventPuller::ACTION_RETRY, EventPuller::ERR_CONNECTION}, // -6 ERR_AUTH
    {EventPuller::ACTION_RETRY, EventPuller::ERR_NONE},       // -7 ERR_SERVER
    {kUnexpected, EventPuller::ERR_NONE},                     // -8 ERR_CONFLICT
    {EventPuller::ACTION_RETRY, EventPuller::ERR_NONE},       // -9 ERR_TIMEOUT
    {EventPuller::ACTION_RETRY, EventPuller::ERR_CONNECTION}, // -10 ERR_VERSION
    {kUnexpected, EventPuller::ERR_NONE},                     // -11 ERR_NOENT
    {kUnexpected, EventPuller::ERR_NONE},                     // -12 ERR_USER
    {kUnexpected, EventPuller::ERR_NONE},                     // -13 ERR_PASSWORD
    {EventPuller::ACTION_RETRY, EventPuller::ERR_SESSION},    // -14 ERR_KXMDISABLE
    {kUnexpected, EventPuller::ERR_NONE},                     // -15 ERR_QUOTA
    {kUnexpected, EventPuller::ERR_NONE},                     // -16 ERR_DISKFULL
    {kUnexpected, EventPuller::ERR_NONE},                     // -17 ERR_SYNCFOLDER_MISS
    {EventPuller::ACTION_RETRY, EventPuller::ERR_SESSION},    // -18 ERR_VIEW
    {EventPuller::ACTION_RETRY, EventPuller::ERR_SESSION},    // -19 ERR_PERMISS
    {EventPuller::ACTION_RETRY, EventPuller::ERR_SESSION},    // -20 ERR_VIEW_PATH
    {EventPuller::ACTION_RETRY, EventPuller::ERR_NONE},       // -21 ERR_CH_CONNECTION_ABORT
    {EventPuller::ACTION_RETRY, EventPuller::ERR_NONE},       // -22 ERR_LOCAL_DISKFULL
    {EventPuller::ACTION_RETRY, EventPuller::ERR_NONE},       // -23 ERR_LOCKED_FILE
    {EventPuller::ACTION_RETRY, EventPuller::ERR_CONNECTION}, // -24 ERR_SSL_VERIFY_FAIL
    {EventPuller::ACTION_RETRY, EventPuller::ERR_SESSION},    // -25 ERR_PERMISS_READ_ONLY
};
// ERR_MAX is one past the last code: 26 rows for 0 to -25 make it -26. This checks the number of
// rows but not their order, so the row for a new code must stand at the index of its negated
// value.
static_assert(sizeof(kPolicy) / sizeof(kPolicy[0]) == static_cast<size_t>(-ERR_MAX),
              "one policy row per shared error code");

// The const reference selects the const lookup, not the form InitPullRequest uses to build a
// request. The result refers into the object and must not outlive it. Where a missing member
// matters, callers ask hasMember first or test the type of what they get.
const PObject& member(const PObject& object, const char* key) {
    return object[ustring(key)];
}

// Every puller alive, for WakeAll. A puller joins in its constructor and leaves in its
// destructor, after its subclass stopped its thread.
std::mutex g_pullers_lock;
// Plain pointers, not owned, and guarded by g_pullers_lock. An entry left behind by a destroyed
// puller would make WakeAll call into freed memory.
std::set<EventPuller*> g_pullers;

} // namespace

// Once the constructor has put the puller into the set, WakeAll can reach it from another thread,
// even while the subclass is still being constructed.
EventPuller::EventPuller(TaskManager* owner, const Services& services, const char* name,
                         const char* tag, const char* module)
    : AbortableTask(owner, nullptr), m_name(name), m_tag(tag), m_module(module),
      m_services(services) {
    std::lock_guard<std::mutex> lock(g_pullers_lock);
    g_pullers.insert(this);
}

void EventPuller::WakeAll() {
    // Under the lock, so that no puller can be destroyed while its Wake is on its way; Wake
    // takes only the task's own state mutex, a leaf.
    std::lock_guard<std::mutex> lock(g_pullers_lock);
    for (EventPuller* puller : g_pullers) {
        puller->Wake();
    }
}

// Names this puller as a sleeper to be woken when the events change. Call it before reading the
// state that decides whether to sleep, as WaitForWorkers does, so that a change in between still
// ends the wait. The destructor takes the registration back.
void EventPuller::WatchEvents() {
    events().WakeOnChange(this);
}

// For a Visit that finds it cannot work yet: it returns the wait and marks it as one that a wake
// may cut short. DoTask clears the mark before it sleeps, so it holds for that one wait and a
// later Visit has to ask again.
EventPuller::Millis EventPuller::NotReady() {
    m_wake_ends_wait = true;
    return m_services.not_ready_wait;
}

// This and the four getters below prefer the object given in Services and fall back to the
// process-wide instance. The pointer is borrowed and looked up again on each call, so the object
// behind it must live as long as the puller.
Registry& EventPuller::registry() const {
    return m_services.registry != nullptr ? *m_services.registry : Registry::getInstance();
}

ConnectionManager& EventPuller::connections() const {
    return m_services.connections != nullptr ? *m_services.connections
                                             : ConnectionManager::getInstance();
}

EventManager& EventPuller::events() const {
    return m_services.events != nullptr ? *m_services.events : EventManager::getInstance();
}

ProgressCache& EventPuller::progress() const {
    return m_services.progress != nullptr ? *m_services.progress : ProgressCache::getInstance();
}

FilterDB& EventPuller::filterDb() const {
    return m_services.filter_db != nullptr ? *m_services.filter_db : FilterDB::getInstance();
}

// The code last passed to HandleError, or 0 after a Resume. The lock is there because other
// threads may ask while the puller's own thread is storing a code.
int EventPuller::getLastError() const {
    std::lock_guard<std::mutex> guard(m_error_lock);
    return m_last_error;
}

// The old error is cleared before the task is let go on; the other way round, a fresh error from
// the running thread could be wiped. The inner scope gives up m_error_lock first, so it is not
// held while the base class does its work.
int EventPuller::Resume() {
    {
        std::lock_guard<std::mutex> guard(m_error_lock);
        m_last_error = 0;
    }
    return AbortableTask::Resume();
}

// The thread's main loop. The state is looked at before each Visit, and Visit returns how long to
// wait before the next one. A wait of 0 leads straight to another Visit, yet a STOP or PAUSE is
// still seen in between.
void EventPuller::DoTask() {
    LogStart();
    for (;;) {
        const State state = GetState();
        if (state == STOP) {
            LogStop();
            return;
        }
        if (state == PAUSE) {
            // A plain sleep and not WaitFor, whose sliced wait returns at once while the state is
            // not RUN and would turn this branch into a busy loop. A change of state is noticed
            // after at most pause_wait.
            std::this_thread::sleep_for(m_services.pause_wait);
            continue;
        }
        const Millis wait = Visit();
        // The mark is read and reset before the wait starts, so that a wait NotReady did not ask
        // for is not treated as wakeable because of an earlier visit.
        const bool wakeable = m_wake_ends_wait;
        m_wake_ends_wait = false;
        (void)WaitFor(wait, wakeable);
    }
}

// Leaving g_pullers comes first: taking the lock waits for a running WakeAll to finish, and later
// ones no longer find this puller. Then the event managers drop it as a sleeper, outside that
// lock, so the two locks are not nested here.
EventPuller::~EventPuller() {
    {
        std::lock_guard<std::mutex> lock(g_pullers_lock);
        g_pullers.erase(this);
    }
    EventManager::ForgetSleeperEverywhere(this);
}

// Sleeps for d, and returns 0 at once when d is zero or negative. The sliced wait returns 0 after
// the full time and -1 as soon as it sees a state other than RUN.
int EventPuller::WaitFor(Millis d, bool wakeable) {
    if (d.count() <= 0) {
        return 0;
    }
    // The base class waits in whole seconds. So 5000 ms becomes a wait of 5 s that a wake can end
    // if wakeable is set, while 1500 ms goes to the loop below, which looks at the state alone and
    // does not use wakeable.
    if (d.count() % 1000 == 0) {
        const unsigned seconds = static_cast<unsigned>(d.count() / 1000);
        return wakeable ? WaitForWake(seconds) : Wait(seconds);
    }
    // A fixed end on the steady clock keeps late wake-ups from adding up over the slices and is
    // not moved by changes to the system time.
    const auto end = std::chrono::steady_clock::now() + d;
    for (;;) {
        if (GetState() != RUN) {
            return -1;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            return 0;
        }
        // The last slice is cut to what is left: with 4 ms to go it sleeps 4 ms, not 10. The type
        // is spelled out because the two arguments are different duration types.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, kWaitSlice));
    }
}

// Remembers the code, reports it if its policy row says so, and returns the action that
// WaitForAction turns into a wait. For -6 the row gives a connection report and ACTION_RETRY; for
// -1 it gives ACTION_RETRY with no report.
int EventPuller::HandleError(int code, uint64_t conn_id, uint64_t sess_id) {
    {
        std::lock_guard<std::mutex> guard(m_error_lock);
        m_last_error = code;
    }
    // Keeps the index below within the table: what passes is 0 down to -25, so -code is 0 to 25. A
    // code outside that range has already been stored as the last error, but nothing is reported
    // to the user for it.
    if (code > 0 || code <= ERR_MAX) {
        PULLER_LOG(Logger::L_CRIT, "CRIT", "%s: unknown error code [%d].\n", m_name, code);
        return kUnexpected;
    }
    const PolicyRow& row = kPolicy[-code];
    PULLER_LOG(Logger::L_DEBUG, "DEBUG", "%s: HandleError: %d.\n", m_name, code);
    if (row.report == ERR_NONE) {
        // A report function given in Services takes the place of both UI calls below, for session
        // and connection errors alike.
        PULLER_LOG(Logger::L_DEBUG, "DEBUG", "No type for error: %d\n", code);
    } else if (m_services.report) {
        m_services.report(row.report, conn_id, sess_id, code);
    } else if (row.report == ERR_SESSION) {
        (void)UI_IPC::ReportSessionErrorToUI(conn_id, sess_id, code);
    } else {
        (void)UI_IPC::ReportConnectionErrorToUI(conn_id, sess_id, code);
    }
    // The code is a shared one, but no puller step is expected to end with it. ERR_PROTO (-5), for
    // example, logs this line and returns -1, which WaitForAction answers with the normal retry
    // wait.
    if (row.action < 0) {
        PULLER_LOG(Logger::L_CRIT, "CRIT", "%s: unexpected error code [%d].\n", m_name, code);
    }
    return row.action;
}

// The time used for the pauses between failed pulls. WaitFor reads the steady clock directly, so a
// clock given in Services moves those pauses but not the sleeps.
std::chrono::steady_clock::time_point EventPuller::now() const {
    return m_services.clock ? m_services.clock() : std::chrono::steady_clock::now();
}

// Keeps, per session, how many pulls in a row failed for the connection and until when the next
// one is held off; PullPaused reads the result. Neither method takes a lock for m_cut_pulls, so
// both belong on the same thread.
void EventPuller::NotePullResult(uint64_t sess_id, int code) {
    // Any other outcome ends the run and forgets the session's count, so the next connection
    // failure starts again at 1.
    if (!FailedForTheConnection(code)) {
        m_cut_pulls.erase(sess_id);
        return;
    }
    CutPulls& cut = m_cut_pulls[sess_id];
    ++cut.in_a_row;
    // The ceiling is never below the starting wait: with retry_wait at 10 s and most_retry_wait at
    // 5 s, the ceiling passed is 10 s.
    const Millis pause =
        GrowingPause(m_services.retry_wait,
                     std::max(m_services.most_retry_wait, m_services.retry_wait), cut.in_a_row);
    cut.until = now() + pause;
    // Whole seconds for the log line alone, rounded down: a pause of 1500 ms is logged as 1 s,
    // while cut.until keeps the exact time.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause).count();
    PULLER_LOG(Logger::L_WARNING, "WARNING",
               "%s: the pull of session %llu failed for the connection (%s), %u time(s) in a "
               "row; next try in %lld s\n",
               m_name, static_cast<unsigned long long>(sess_id), GetErrorString(code), cut.in_a_row,
               static_cast<long long>(seconds));
}

// False for a session with no recorded failure, and from the very moment the pause ends. The entry
// stays after that, so if the next pull fails too, the count goes on and does not start over.
bool EventPuller::PullPaused(uint64_t sess_id) const {
    const auto it = m_cut_pulls.find(sess_id);
    return it != m_cut_pulls.end() && now() < it->second.until;
}

EventPuller::Millis EventPuller::WaitForAction(int action) const {
    switch (action) {
    case ACTION_DONE:
        return Millis(0);
    case ACTION_RETRY_LONG_WAIT:
        return m_services.long_wait;
    default:
        // ACTION_RETRY, any larger action, and an unexpected code (after its CRIT line).
        return m_services.retry_wait;
    }
}

// Turns a status from a reply's "error" member into a shared error code. No path returns ERR_OK,
// so callers can pass the result on as a failure without testing it.
int EventPuller::ProtoResp2ErrorCode(uint32_t code) const {
    switch (code) {
    case SPROTO_ERR_ACCESS_DENY:
        return ERR_PERMISS;
    case SPROTO_ERR_VIEW_INVALID_PATH:
        PULLER_LOG(Logger::L_CRIT, "CRIT", "Server error(invalid path in view): %lu\n",
                   static_cast<unsigned long>(code));
        return ERR_VIEW_PATH;
    case SPROTO_ERR_READ_ONLY:
        return ERR_PERMISS_READ_ONLY;
    case SPROTO_ERR_QUOTA:
        return ERR_QUOTA;
    case SPROTO_ERR_DISKFULL:
        return ERR_DISKFULL;
    default:
        break;
    }
    // Dropping the low 12 bits leaves the block a status belongs to, so all 4096 codes of a block
    // share one case: 0x5001 and 0x5FFF both give 5. The exact codes come first because they need
    // a finer answer than their block would give.
    switch (code >> 12) {
    case SPROTO_ERR_USER >> 12:
    case SPROTO_ERR_SESSION >> 12:
        return ERR_AUTH;
    case SPROTO_ERR_VIEW >> 12:
        return ERR_VIEW;
    case SPROTO_ERR_VERSION >> 12:
        return ERR_VERSION;
    case SPROTO_ERR_INTERNAL >> 12:
        PULLER_LOG(Logger::L_CRIT, "CRIT", "server error: %lu\n", static_cast<unsigned long>(code));
        return ERR_SERVER;
    default:
        // The "ok" status too: an "error" member that says "ok" is still not a reply with news.
        PULLER_LOG(Logger::L_CRIT, "CRIT", "unhandled error code: %lu\n",
                   static_cast<unsigned long>(code));
        return ERR_SERVER;
    }
}

// One request and its reply on an open channel. The result is ERR_OK or ERR_IO. ERR_OK means that
// the exchange went through; whether the reply carries an "error" member is left to the caller.
int EventPuller::RunProtocol(Channel& channel, uint8_t command, const PObject& request,
                             PObject& reply) {
    const std::string action = EscapeForLog(member(request, "_action").asString());
    if (Logger::IsEnabled(Logger::L_DEBUG, m_tag)) {
        // toString shows secrets ("session", tokens) as "***".
        PULLER_LOG(Logger::L_DEBUG, "DEBUG", "%s >>>: %s\n", m_name,
                   EscapeForLog(request.toString()).c_str());
    }
    // Ties the channel to this puller's abort flag for the length of the exchange. The flag
    // belongs to the puller, so it is taken off again below, after a failure as well.
    channel.SetFlag(m_abort.channelFlag());
    ExchangeReport report;
    ExchangeRules rules;
    rules.payloads.emplace(); // no reply of ours carries a file
    rules.skip_keep_alives = true;
    rules.reply_timeout = kReplyTimeout;
    rules.report = &report;
    PStream stream;
    // The leading "::" is needed: inside this class the bare name finds the member function and
    // hides the free function of the same name.
    const int rc = ::RunProtocol(channel, stream, command, request, reply, rules);
    int result = ERR_OK;
    if (rc < 0) {
        const char* step = report.failed == ExchangeReport::Step::kHeader ? "send header"
                           : report.failed == ExchangeReport::Step::kSend ? "send request"
                                                                          : "recv response";
        // The stream's own result says more than rc, so it is logged when there is one. The caller
        // gets ERR_IO for any failed step, which the policy table retries without a report.
        PULLER_LOG(Logger::L_ERR, "ERROR", "%s: RunProtocol(%s): failed to %s (%d)\n", m_name,
                   action.c_str(), step, report.stream_result != 0 ? report.stream_result : rc);
        result = ERR_IO;
    }
    channel.SetTimeout(kChannelTimeout);
    channel.SetFlag(nullptr);
    if (Logger::IsEnabled(Logger::L_DEBUG, m_tag)) {
        PULLER_LOG(Logger::L_DEBUG, "DEBUG", "%s <<<: %s\n", m_name,
                   EscapeForLog(reply.toString()).c_str());
    }
    return result;
}

// Brings a channel to the point where pulls can run on it: connect, switch to TLS if configured,
// then send the connect request. The order matters, since the connect request carries the session
// and must go out after the encryption is in place.
int EventPuller::RequestChannel(Channel& channel, const Connection& connection, uint64_t view_id) {
    const ConnectionInfo& info = connection.getConnectionInfo();
    channel.Close();
    PULLER_LOG(Logger::L_DEBUG, "DEBUG", "%s: Connect to server (%s:%d).\n", m_name,
               EscapeForLog(info.server_ip).c_str(), info.server_port);
    int rc = channel.Open(info.server_ip.c_str(), info.server_port);
    if (rc < 0) {
        PULLER_LOG(Logger::L_ERR, "ERROR", "%s: failed to connect to server.\n", m_name);
        return rc;
    }
    if (info.use_ssl) {
        PULLER_LOG(Logger::L_INFO, "INFO", "%s: request ssl channel\n", m_name);
        // Tells which step of the upgrade failed, and thereby how rc is to be read. A failed
        // request always becomes ERR_IO, while a failed handshake may keep its certificate error.
        TlsUpgradeStep failed = TlsUpgradeStep::kNone;
        rc = UpgradeChannelToTls(channel, info, m_abort.channelFlag(), failed);
        if (failed == TlsUpgradeStep::kRequest) {
            PULLER_LOG(Logger::L_ERR, "ERROR", "%s: request SSL: %s\n", m_name, GetErrorString(rc));
            return ERR_IO;
        }
        if (failed == TlsUpgradeStep::kHandshake) {
            PULLER_LOG(Logger::L_ERR, "ERROR", "%s: Convert to SSL channel failed (%d)\n", m_name,
                       rc);
            // A refused certificate is the user's to see; other failures are retried quietly.
            return rc == ERR_SSL_VERIFY_FAIL ? ERR_SSL_VERIFY_FAIL : ERR_IO;
        }
        PULLER_LOG(Logger::L_INFO, "INFO", "%s: channel is now encrypted using SSL\n", m_name);
    }

    PObject request;
    InitConnectRequest(request, info.session, view_id);
    PObject reply;
    rc = RunProtocol(channel, SCMD_REQUEST_CONNECT, request, reply);
    if (rc < 0) {
        return rc;
    }
    // An error member is looked at before "alive", so that the server's own reason decides the
    // code and is not lost in the general ERR_IO of a refusal.
    if (reply.hasMember("error")) {
        const PObject& error = member(reply, "error");
        PULLER_LOG(Logger::L_ERR, "ERROR", "%s: request channel: %s\n", m_name,
                   EscapeForLog(error.toString()).c_str());
        return ProtoResp2ErrorCode(member(error, "code").asUInt32());
    }
    const unsigned long build = ServerBuildOf(reply);
    PULLER_LOG(Logger::L_INFO, "INFO", "Connect with Orvanta server build %lu\n", build);
    if (member(reply, "alive").asUInt32() == 0) {
        PULLER_LOG(Logger::L_INFO, "INFO", "%s: connection refused by server.\n", m_name);
        return ERR_IO;
    }
    return ERR_OK;
}

// Supplies the two steps for a pooled channel: how to connect it and what to exchange on it. The
// lambdas hold references to this call's arguments, so steps must not be kept beyond the call.
int EventPuller::ProtoPullEvent(Connection& connection, uint64_t view_id, const PObject& request,
                                PObject& reply) {
    PooledExchange steps;
    steps.connect = [&](Channel& channel) { return RequestChannel(channel, connection, view_id); };
    steps.exchange = [&](Channel& channel) {
        const int rc = RunProtocol(channel, SCMD_EVT_PULL, request, reply);
        if (rc < 0) {
            PULLER_LOG(Logger::L_ERR, "ERROR", "ProtoPullEvent: fail to pull events. %d.\n", rc);
        }
        return rc;
    };
    steps.on_connect_failure = [this](int) {
        PULLER_LOG(Logger::L_ERR, "ERROR",
                   "ProtoPullEvent: fail to establish communication channel\n", );
    };
    return RunOnPooledChannel(connection, reply, steps);
}

// Fills a pull request for one session from its registry entry. The sync_id sent here is the point
// to pull from, and the same number belongs in CheckPullReply as the base.
void EventPuller::InitPullRequest(PObject& request, const ustring& session,
                                  const Registry::Entry& entry, uint64_t sync_id) {
    InitRequest(request, "pull_event");
    request["sync_id"] = sync_id;
    request["session"] = session;
    request["path"] = entry.remote_path;
    request["view_id"] = entry.view_id;
    request["node_id"] = entry.node_id;
    request["recursive"] = entry.recursive;
    request["file"]["offset"] = 0;
    request["mtime"]["offset"] = 0;
    request["exec_bit"]["offset"] = 0;
}

// Decides whether a reply may be taken in, before HandOver queues anything from it. With a base of
// 120, a next_sync_id of 120 or more passes and 119 gives ERR_PROTO.
int EventPuller::CheckPullReply(const PObject& reply, uint64_t base) const {
    if (reply.hasMember("error")) {
        const PObject& error = member(reply, "error");
        PULLER_LOG(Logger::L_ERR, "ERROR", "PullEvent: response: %s.\n",
                   EscapeForLog(error.toString()).c_str());
        return ProtoResp2ErrorCode(member(error, "code").asUInt32());
    }
    if (!reply.hasMember("next_sync_id")) {
        PULLER_LOG(Logger::L_ERR, "ERROR", "PullEvent: reply without next_sync_id\n", );
        return ERR_PROTO;
    }
    const uint64_t next = member(reply, "next_sync_id").asUInt64();
    if (next < base) {
        // Taking it would move the session back and pull everything after it again.
        PULLER_LOG(Logger::L_ERR, "ERROR", "PullEvent: next_sync_id %llu is below the base %llu\n",
                   static_cast<unsigned long long>(next), static_cast<unsigned long long>(base));
        return ERR_PROTO;
    }
    // A reply with no event_list at all is accepted, since the position can move on without
    // events. A member of another type is refused here, as HandOver would silently skip it and its
    // events would be lost.
    if (reply.hasMember("event_list") && !member(reply, "event_list").isArray()) {
        PULLER_LOG(Logger::L_ERR, "ERROR", "PullEvent: event_list is not a list\n", );
        return ERR_PROTO;
    }
    return ERR_OK;
}

// Queues the events of a reply that CheckPullReply has accepted. It returns nothing, so the caller
// learns from WaitForWorkers whether the session was still there.
void EventPuller::HandOver(const PObject& reply, uint64_t sess_id) {
    const PObject& list = member(reply, "event_list");
    if (!list.isArray()) {
        return;
    }
    Registry::Entry entry;
    if (registry().Find(sess_id, entry) != 1) {
        // WaitForWorkers reports the removal; nothing is queued for a session that is gone.
        return;
    }
    // One transaction for the page's file-status marks, not one per record.
    const EventManager::StatusBatch marks(events());
    // The generator drops echoes of our own changes and refuses unsafe paths (logged).
    (void)PushEvents(entry, list.asArray(), &events());
}

// Blocks until the session has no pending server events. It returns 0 when they are all gone and
// the session is still registered, and -1 when it gave up or the session was removed, in which
// case the events cannot be counted as done.
int EventPuller::WaitForWorkers(uint64_t sess_id) {
    const unsigned long long id = sess_id;
    for (;;) {
        // Named before the count is read: the event that ends the run, finished after this
        // look, wakes the wait below instead of leaving it to its full time.
        events().WakeOnChange(this);
        const size_t pending = events().GetPendingServerEvent(sess_id);
        Registry::Entry entry;
        const bool registered = registry().Find(sess_id, entry) == 1;
        // Tested before the task's state and the session's pause, so that finished work counts as
        // finished even if a stop or pause came in the meantime.
        if (pending == 0) {
            if (registered) {
                return 0;
            }
            PULLER_LOG(Logger::L_WARNING, "WARNING",
                       "session %llu is removed, events might be dropped\n", id);
            return -1;
        }
        const State state = GetState();
        if (state == STOP) {
            PULLER_LOG(Logger::L_WARNING, "WARNING", "Program stopped while syncing files ...\n", );
            return -1;
        }
        // Sleeps but does not leave the loop round: the checks below still run, so a session
        // removed, paused or held during the task's pause ends the wait.
        if (state == PAUSE) {
            std::this_thread::sleep_for(m_services.pause_wait);
        }
        if (!registered) {
            PULLER_LOG(Logger::L_WARNING, "WARNING",
                       "session %llu is removed while there are events\n", id);
            return -1;
        }
        // This is the session's own pause from the registry, unlike PAUSE above, which is the
        // state of the whole task. The first gives up the wait, the second merely delays it.
        if (entry.pause) {
            PULLER_LOG(Logger::L_NOTICE, "NOTE", "session %llu is paused while there are events\n",
                       id);
            return -1;
        }
        if (SessionHeldForPulls(sess_id)) {
            PULLER_LOG(Logger::L_NOTICE, "NOTE",
                       "session %llu is held (its folder cannot take files) while there are "
                       "events\n",
                       id);
            return -1;
        }
        PULLER_LOG(Logger::L_DEBUG, "DEBUG", "Wait for workers (still %d pending server events).\n",
                   static_cast<int>(pending));
        // After a PAUSE this round has already slept, so it goes straight back to the count.
        // Otherwise poll_wait is the longest time until the next look, even if no wake arrives.
        if (state == RUN) {
            (void)WaitFor(m_services.poll_wait, true);
        }
    }
}
