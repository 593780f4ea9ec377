// Syncer: the task that pulls each session's server events after its stored sync id (the
// event database's 'sync_id' row), hands them to the event generator, and stores the new sync
// id only once the workers have finished them; it also schedules a session's first local
// rescan once the session is up to date with the server.
// Owned by the application's task array (slot 2); outlives its thread (the destructor stops
// and joins it). The services it is given must outlive it.
// Thread-safe: control through AbortableTask; m_lock guards the rescan requests (a leaf:
// nothing is taken under it, the rescan is issued after it is released); the context and the
// up-to-date set belong to the task's own thread.
//
// A session's place, per visit:
//   base := stored sync id -> "pull_event" from base -> reply checked (no "error", a
//   next_sync_id not below base) -> next != base: records queued, workers waited for, next
//   stored | next == base: up to date (first rescan issued once)
// Nothing of a reply that fails the check is queued or stored.
//
// Set-aside records (EventManager::SetAside) do not hold the syncer: it waits only for the
// records in work. It stores no place past a set-aside record, though (one below the lowest),
// and pulls on from an in-memory place (m_place) meanwhile; once the record is done the stored
// id catches up. After a restart the pull starts at the stored id, so the set-aside record
// comes again (and what was done after it is dropped by the event generator as current).
#pragma once

#include "daemon/connection_manager.h"
#include "daemon/registry.h"
#include "sync/event_puller.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

class Syncer : public EventPuller {
public:
    // The session being visited.
    struct Context {
        Registry::Entry entry;
        Connection connection;
        uint64_t sync_id = 0; // the base of the pull in hand; 0 between visits
        uint64_t stored_id = 0; // the session's stored sync id at the pull in hand
    };

    explicit Syncer(TaskManager* owner);
    Syncer(TaskManager* owner, const Services& services);
    ~Syncer() override;

    // Records that the session is to be rescanned once it is up to date with the server, with
    // the given merge flag (a recorded session only takes the new flag). Ends a not-ready wait.
    void AddRescanEvent(uint64_t sess_id, bool merge);
    // The session was removed (its queued and set-aside events went with it): the place the
    // syncer pulled to past those records is forgotten before it pulls for the session again,
    // which starts from the stored sync id, so the records come again. Any thread.
    void ForgetSession(uint64_t sess_id);
    // Whether ForgetSession named the session since the last pull began.
    bool Forgotten(uint64_t sess_id) const;
    // When the session has a recorded rescan: removes it, sets merge and returns true (the
    // syncer then issues the rescan of "/"). False otherwise.
    bool TakeRescanRequest(uint64_t sess_id, bool& merge);

    // ---- The loop's steps (the task's thread; public so tests drive them one by one) -------
    // One visit; the wait it asks for (the policy's, or the idle pause once every registered
    // session was found up to date).
    Millis Visit() override;
    // The session after the last visited one. 0, or -1 (no session, or its connection is gone:
    // then the next visit goes on to the session after it).
    int UpdateContext();
    // Neither held by a resume condition, paused, nor with server events still in work.
    bool IsSessionReady();
    // Asks the server and takes the reply in. 0 or a negative shared error code.
    int PullEvent();
    int PullEventFromServer(PObject& reply);
    int ProcessEvents(const PObject& reply);
    // The session's recorded first rescan, if any, is issued.
    int SendRescanEvent(uint64_t sess_id);

    Context context;
    // Sessions found up to date since the last idle pause.
    std::set<uint64_t> uptodate_set;

protected:
    void LogStop() override;

private:
    // Stores the place the session has reached, but none past a set-aside record: one below
    // the lowest such record, never below the stored id. 0, or ERR_SYS (logged).
    int StorePlace(uint64_t sess_id, uint64_t reached);

    // Set by ProcessEvents when the idle pause is due; read and cleared by Visit.
    bool m_idle_due = false;
    // How long the newest pull waited for its reply, and the sum over the pulls that found
    // nothing since the last idle pause and were held (took kHeldPull or more): a server that
    // holds a pull until it has news (or its own time passes) has paused already, and the idle
    // pause is only what is left of it. An ordinary reply takes milliseconds and changes nothing.
    std::chrono::milliseconds m_pull_took{0};
    std::chrono::milliseconds m_held_since_pause{0};
    static constexpr std::chrono::milliseconds kHeldPull{1000};
    // When the current pull request went out (seconds since 1970): an empty answer settles the
    // records of uploads whose sends ended a margin before it.
    uint64_t m_pull_sent_at = 0;
    static constexpr uint64_t kUploadSettleSecs = 60;
    // Sessions whose connection is not linked, with when that was last logged: it is logged
    // once per kUnlinkedLogGap, not at every visit (the task's own thread).
    static constexpr std::chrono::minutes kUnlinkedLogGap{10};
    std::map<uint64_t, std::chrono::steady_clock::time_point> m_unlinked_logged;
    // The place pulled and done beyond a session's stored id (set-aside records held the
    // stored id back); used only while the stored id is still `stored` (a reload that resets
    // it starts the session over).
    struct Place {
        uint64_t stored = 0;
        uint64_t reached = 0;
    };
    // Session -> its place. The task's own thread only.
    std::map<uint64_t, Place> m_place;

    // Guarded by m_lock.
    std::map<uint64_t, bool> m_rescan; // session id -> merge
    std::set<uint64_t> m_forgotten;    // sessions removed since the last pull
    mutable std::mutex m_lock;
};
