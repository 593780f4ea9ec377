// WorkerBarrier (Worker::Barrier): lets the message thread wait until every worker it
// interrupted has let go of its event.
// Owned by the message thread, on its stack for one interruption; it must outlive every worker
// that registered at it (guaranteed by wait(): no worker still counts when it returns).
// Thread-safe: m_mutex (a leaf lock) guards count; workers call increase and signal, the
// message thread calls wait.
//
// Design notes
// ------------
// The interruption runs in two phases on the message thread: first every matching worker is
// registered (increase, under that worker's own lock, see Worker::SetAbort), then the thread
// waits until the count is back to 0. A worker signals once per registration, at the top of
// its loop after it finished or abandoned its event.
//
// Invariants:
//   1. count == registrations made − signals received; it never goes below 0 (a signal without
//      a registration is a bug: it is logged and ignored rather than wrapping the counter).
//   2. A worker increases under its own state lock, and it signals the barrier it keeps only
//      under that lock too, so a signal never overtakes the increase it answers.
//   3. wait() holds no lock but m_mutex, and only inside the condition wait: the message thread
//      must hold no other lock while it waits (a worker may need one to finish its event).
//   4. wait() returns at once when nobody registered.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class WorkerBarrier {
public:
    WorkerBarrier() = default;
    WorkerBarrier(const WorkerBarrier&) = delete;
    WorkerBarrier& operator=(const WorkerBarrier&) = delete;

    // A worker (id: its task id) registers: count + 1.
    void increase(int id);
    // A registered worker has let go of its event: count − 1, and the waiter is woken.
    void signal(int id);
    // Blocks until count is 0.
    void wait();
    // The current count (for diagnostics and tests).
    uint32_t pending() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    uint32_t m_count = 0; // guarded by m_mutex
};
