// ProgressSyncer: the task that asks the server for the items a loosened selective-sync rule
// newly allows, one pending resume condition (ProgressCache) at a time, and moves the
// condition's sync id forward (filter database first, cache second) until nothing newer comes.
// Owned by the application's task array (slot 3); outlives its thread (the destructor stops
// and joins it). The services it is given must outlive it.
// Thread-safe: control through AbortableTask (state mutex, atomic abort flag); the context
// belongs to the task's own thread.
//
// Which condition is served: the oldest cached one whose session is registered, has its
// connection, is not paused and has no server events in work, and which is the oldest of its
// session's conditions (a session's conditions are served in the order they were added; a
// session that cannot be served holds up only its own conditions).
#pragma once

#include "daemon/connection_manager.h"
#include "daemon/registry.h"
#include "sync/event_puller.h"
#include "sync/progress_cache.h"

#include <cstdint>

class ProgressSyncer : public EventPuller {
public:
    struct Context {
        uint64_t row_id = 0;
        ProgressCache::Entry progress_entry;
        Connection connection;
        Registry::Entry reg_entry;
    };

    explicit ProgressSyncer(TaskManager* owner);
    ProgressSyncer(TaskManager* owner, const Services& services);
    ~ProgressSyncer() override;

    // ---- The loop's steps (the task's thread; public so tests drive them one by one) -------
    Millis Visit() override;
    // The condition to serve (see the top of this file). 0, or -1 when none can be served.
    int UpdateContext();
    // The condition's session is neither paused nor has server events in work.
    bool IsSessionReady();
    // The "pull_event" request for the condition in the context.
    void PrepareRequest(PObject& request);
    // Asks the server and takes the reply in. 0 or a negative shared error code.
    int PullEvent();
    int ProcessEvents(const PObject& reply);

    Context context;

protected:
    void LogStart() override;
    void LogStop() override;

private:
    // Whether the entry's session can be served now; fills the registry entry and connection.
    bool usable(const ProgressCache::Entry& entry, Registry::Entry& reg, Connection& conn);
};
