// RecycleCleaner: the task that empties the sessions' recycle folders of entries recorded at
// least kRetention seconds ago, visiting one session about every second while one of them has
// an entry that old, and keeps each session's recycle time (the oldest recycle record's time, 0
// for none) up to date. Otherwise it sleeps until the earliest entry comes due, looking again
// at least every most_wait seconds (for entries recycled meanwhile, and a wall clock that
// jumped), and while paused until it is resumed or stopped.
// Owned by the application's task array (slot 1); outlives its thread (the destructor stops
// and joins it). The services it is given must outlive it.
// Thread-safe: control through AbortableTask (state mutex, atomic abort flag); the context
// belongs to the task's own thread; the registry and the event database lock themselves.
#pragma once

#include "daemon/registry.h"
#include "sync/abortable_task.h"

#include <cstdint>
#include <functional>

class RecycleCleaner : public AbortableTask {
public:
    // How long a recycled entry is kept, in seconds.
    static constexpr uint32_t kRetention = 1800;

    // The process-wide objects and the clock; tests give their own.
    struct Services {
        Registry* registry = nullptr;    // null: the process's own
        std::function<uint32_t()> clock; // none: the system clock
        // Test hook, run in Rotate after the oldest remaining record was read and before the
        // session's recycle time is replaced (a test recycles something there, as a worker
        // may at any moment).
        std::function<void()> before_update;
        // Seconds between sessions while one is due, after a failure, and at most between
        // looks while none is.
        unsigned turn_wait = 1;
        unsigned failure_wait = 3;
        unsigned most_wait = 60;
    };

    struct Context {
        Registry::Entry entry; // the session visited last
    };

    explicit RecycleCleaner(TaskManager* owner);
    RecycleCleaner(TaskManager* owner, const Services& services);
    ~RecycleCleaner() override;

    // ---- The loop's steps (the task's thread; public so tests drive them one by one) -------
    // One turn: the next session, rotated. The wait in seconds the turn asks for: turn_wait
    // while a session's oldest entry is due, failure_wait after a failure, otherwise until the
    // earliest comes due (at least 1 s, at most most_wait).
    unsigned Turn();
    // The session after the last visited one. 0, or -1 when no session is registered.
    int UpdateContext();
    // Deletes the entries of the session in the context recorded at least kRetention seconds
    // ago, with their records, and sets the session's recycle time to the oldest record left
    // (never later than a time a worker set meanwhile). 0, or -1 (logged; nothing after the
    // failed step is done).
    int Rotate();
    // The session's recycle folder.
    ustring GetRecycleBinDir() const;

    Context context;

protected:
    void DoTask() override;

private:
    Registry& registry() const;
    uint32_t now() const;
    // The wait after a turn that did its work (see Turn).
    unsigned untilDue();

    Services m_services;
};
