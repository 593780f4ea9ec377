// EventPuller: what the syncer and the progress syncer share: their services and waits, the
// policy for a visit's result, the "pull_event" request on a pooled channel (TLS first, then
// "connect"), the check of a "pull_event" reply and the wait for the workers.
// A base class only: owned through the Syncer or ProgressSyncer in the task array; the services
// it is given must outlive it.
// Thread-safe: the task's own thread runs everything but the control (AbortableTask: state
// mutex, atomic abort flag) and lastError (under m_error_lock, a leaf).
//
// One visit (Visit), as the loop runs it:
//   choose (UpdateContext) -> ready? (IsSessionReady) -> pull (PullEvent) -> policy
//   (HandleError) -> the wait the policy and the visit ask for
// A pull that hands records over stores its new place only after the workers have finished
// every server event of the session (WaitForWorkers).
#pragma once

#include "core/logger.h"
#include "daemon/registry.h"
#include "sync/abortable_task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

class Channel;
class Connection;
class ConnectionManager;
class EventManager;
class FilterDB;
class PObject;
class ProgressCache;
class Registry;

// Logs under the task's own component, in the common form "[LEVEL] <module>(<line>): text";
// for the members of EventPuller and its subclasses.
#define PULLER_LOG(level, label, format, ...)                                                      \
    ::Logger::LogMsg((level), m_tag, "[" label "] %s(%d): " format, m_module,                      \
                     __LINE__ __VA_OPT__(, ) __VA_ARGS__)

class EventPuller : public AbortableTask {
public:
    // What a visit's result asks for.
    enum { ACTION_DONE = 0, ACTION_RETRY = 1, ACTION_RETRY_LONG_WAIT = 2 };
    // What the tray application is told.
    enum ErrorType { ERR_NONE = 0, ERR_SESSION = 1, ERR_CONNECTION = 2 };

    using Millis = std::chrono::milliseconds;

    // The process-wide objects the task works with; a null member means the process's own.
    // Tests give their own, shorter waits and a report of their own.
    struct Services {
        Registry* registry = nullptr;
        ConnectionManager* connections = nullptr;
        EventManager* events = nullptr;
        ProgressCache* progress = nullptr;
        FilterDB* filter_db = nullptr;
        // An error report for the tray application (kind ERR_SESSION or ERR_CONNECTION); none:
        // the daemon's notifications.
        std::function<void(ErrorType kind, uint64_t conn_id, uint64_t sess_id, int code)> report;
        // Waits: no session or condition ready, after a retry, after a long retry, once every
        // session is up to date, between looks at the workers, and between looks while paused.
        Millis not_ready_wait{1000};
        Millis retry_wait{3000};
        Millis long_wait{120000};
        Millis idle_wait{5000};
        Millis poll_wait{1000};
        Millis pause_wait{1000};
        // The longest pause after pulls of a session cut in a row (they wait retry_wait, then
        // twice that at each further cut, up to this).
        Millis most_retry_wait{600000};
        // The clock the cut pulls' pauses are timed by; none: the steady clock.
        std::function<std::chrono::steady_clock::time_point()> clock;
    };

    // The result of the visit before the last Resume (0 after it).
    int getLastError() const;

    // Ends the wait of every puller of the process that found nothing ready (a paused, new or
    // busy session), so that a resume, a new session or connection, or a finished resume
    // condition is looked at now instead of at the end of that wait. Any thread.
    static void WakeAll();
    // Last error 0, then as AbortableTask::Resume. 0.
    int Resume() override;

    // One turn of the loop without its wait: the wait the turn asks for.
    virtual Millis Visit() = 0;

    // The action for a visit's result (ACTION_*, or -1 for a code no row expects), after the
    // report its row asks for, with the ids of the visited session.
    int HandleError(int code, uint64_t conn_id, uint64_t sess_id);
    // The wait that follows an action.
    Millis WaitForAction(int action) const;

    // Counts a pull of the session: one cut for the connection (FailedForTheConnection) makes
    // the session wait a pause that grows with each cut in a row (logged at WARNING); any other
    // result ends the count. The session's other pullers and sessions are not held up.
    void NotePullResult(uint64_t sess_id, int code);
    // Whether the session still waits the pause its last cut pulls chose.
    bool PullPaused(uint64_t sess_id) const;

    // A server status ("error"."code") as a shared error code. Never 0: a refusal is never
    // taken for success.
    int ProtoResp2ErrorCode(uint32_t code) const;

    Registry& registry() const;
    ConnectionManager& connections() const;
    EventManager& events() const;
    ProgressCache& progress() const;
    FilterDB& filterDb() const;
    const Services& services() const { return m_services; }

protected:
    // name: the task's name in log texts ("Syncer"); tag: its log component; module: the
    // module name of its log lines.
    EventPuller(TaskManager* owner, const Services& services, const char* name, const char* tag,
                const char* module);

    // The event manager forgets the task as a sleeper (after the subclass stopped its thread).
    ~EventPuller() override;

    void DoTask() override;
    // The loop's first and last log lines.
    virtual void LogStart() {}
    virtual void LogStop() {}

    // One exchange on an open channel: header, request, reply (keep-alives read past, 90 s
    // idle limit for the reply). 0, or ERR_IO for any failure.
    int RunProtocol(Channel& channel, uint8_t command, const PObject& request, PObject& reply);
    // (Re)connects the channel for the view: TLS first when the connection asks for it, then
    // "connect". 0, ERR_SSL_VERIFY_FAIL, ERR_IO, or the mapped refusal.
    int RequestChannel(Channel& channel, const Connection& connection, uint64_t view_id);
    // "pull_event" on a pooled channel of the connection. 0 when a reply arrived (it may hold
    // "error"), or the negative result.
    int ProtoPullEvent(Connection& connection, uint64_t view_id, const PObject& request,
                       PObject& reply);
    // 0 when the reply of a pull from `base` may be processed: no "error", a "next_sync_id" not
    // below base and an "event_list" that is an array when present. Otherwise the mapped error
    // code, or ERR_PROTO for a malformed reply; nothing of it may be taken in.
    int CheckPullReply(const PObject& reply, uint64_t base) const;
    // A "pull_event" request for the session's view from sync_id on, with the offsets of the
    // file, time and execute-bit fields at 0.
    static void InitPullRequest(PObject& request, const ustring& session,
                                const Registry::Entry& entry, uint64_t sync_id);
    // Hands every record of the reply's "event_list" to the event generator for the session.
    void HandOver(const PObject& reply, uint64_t sess_id);
    // Waits until the session has no server events queued or in work. 0, or -1 when the
    // session was removed or paused, or the task stopped, meanwhile.
    int WaitForWorkers(uint64_t sess_id);
    // Sleeps d, cut short when the state leaves RUN (and, when wakeable, when a Wake comes).
    // 0 when d passed or a Wake ended it, -1 otherwise.
    int WaitFor(Millis d, bool wakeable = false);
    // Names the task as a sleeper of the event queue: a visit calls it before it looks at the
    // queue, so that work finished after the look still ends the wait that follows.
    void WatchEvents();
    // What a visit that found no session or condition ready returns: the not-ready wait, which
    // WakeAll and (after WatchEvents) a change of the event queue end early.
    Millis NotReady();

    const char* m_name;
    const char* m_tag;
    const char* m_module;

private:
    Services m_services;
    // Set by NotReady for the wait that follows the visit; the loop's own thread only.
    bool m_wake_ends_wait = false;
    // The sessions whose last pulls were cut in a row: how many, and until when the next
    // waits. The loop's own thread only.
    struct CutPulls {
        unsigned in_a_row = 0;
        std::chrono::steady_clock::time_point until;
    };
    std::map<uint64_t, CutPulls> m_cut_pulls;
    std::chrono::steady_clock::time_point now() const;
    // Guarded by m_error_lock.
    int m_last_error = 0;
    mutable std::mutex m_error_lock;
};
