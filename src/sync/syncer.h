// Syncer: the task that pulls each session's server events after its stored sync id, and
// schedules a session's first local rescan once the session is up to date with the server.
// Owned by the application's task array (slot 2); outlives its thread (the destructor stops
// and joins it).
// Thread-safe: control through AbortableTask; m_lock guards the rescan requests and the last
// error (a leaf: nothing is taken under it).
#pragma once

#include "sync/abortable_task.h"

#include <cstdint>
#include <map>
#include <mutex>

class Syncer : public AbortableTask {
public:
    explicit Syncer(TaskManager* owner);
    ~Syncer() override;

    // Last error 0 as well, then as AbortableTask::Resume. 0.
    int Resume() override;

    // Records that the session is to be rescanned once it is up to date with the server, with
    // the given merge flag (a recorded session only takes the new flag).
    void AddRescanEvent(uint64_t sess_id, bool merge);
    // When the session has a recorded rescan: removes it, sets merge and returns true (the
    // syncer then issues the rescan of "/"). False otherwise.
    bool TakeRescanRequest(uint64_t sess_id, bool& merge);

    int getLastError() const;

protected:
    void DoTask() override;

private:
    // Guarded by m_lock.
    std::map<uint64_t, bool> m_rescan; // session id -> merge
    int m_last_error = 0;
    mutable std::mutex m_lock;
};
