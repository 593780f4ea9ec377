/*
 * Tracks outstanding workers in a mutex-guarded count that increase raises and signal lowers,
 * while wait sleeps until it reads zero.
 */
#include "sync/worker_barrier.h"

#include "core/logger.h"

namespace {

constexpr const char* kTag = "worker_debug";

} // namespace

void WorkerBarrier::increase(int id) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_count;
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker_barrier(%d): worker %d register barrier\n", id);
}

void WorkerBarrier::signal(int id) {
    bool unmatched = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_count == 0) {
            unmatched = true; // invariant 1
        } else {
            --m_count;
            // Notified with m_mutex still held, so the waiter cannot return and destroy this
            // stack-owned barrier before notify_all has finished with m_cond.
            m_cond.notify_all();
        }
    }
    if (unmatched) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker_barrier(%d): worker %d signalled a barrier it never registered "
                "at\n",
                id);
        return;
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker_barrier(%d): worker %d reach barrier\n", id);
}

void WorkerBarrier::wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Rechecked on each wake-up: with two registered, the first signal leaves 1 and the thread
    // sleeps on.
    m_cond.wait(lock, [this] { return m_count == 0; });
}

uint32_t WorkerBarrier::pending() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_count;
}
