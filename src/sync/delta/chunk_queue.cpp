/*
 * Chunks pass from push() through a mutex-guarded queue to one helper thread, started at the first
 * large chunk. A count raised on queueing and lowered only after the work has run tells
 * waitBacklog() which buffers are free.
 */
#include "sync/delta/chunk_queue.h"

#include "sync/delta/diag.h"

#include <system_error>

ChunkQueue::~ChunkQueue() {
    waitBacklog(0);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ChunkQueue::push(const unsigned char* data, size_t length) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With nothing outstanding, a small chunk can run here without overtaking another; behind
        // unfinished chunks even a small one has to queue.
        if (m_outstanding == 0 && length < kThreadedMin) {
            // Nothing is ahead of it: done here, no hand-over.
        } else if (m_thread.joinable()) {
            m_queue.emplace_back(data, length);
            ++m_outstanding;
            m_wake.notify_all();
            return;
        }
    }
    if (length >= kThreadedMin && !m_thread.joinable()) {
        try {
            m_thread = std::thread(&ChunkQueue::loop, this);
        } catch (const std::system_error& e) {
            DELTA_API_DIAG("cannot start a helper thread: %s", e.what());
        }
        if (m_thread.joinable()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.emplace_back(data, length);
            ++m_outstanding;
            m_wake.notify_all();
            return;
        }
    }
    // No helper ever started, so nothing is queued: the order holds.
    m_work(data, length);
}

void ChunkQueue::waitBacklog(size_t backlog) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // With three chunks outstanding, a backlog of 1 returns once two are done.
    m_done.wait(lock, [this, backlog] { return m_outstanding <= backlog; });
}

void ChunkQueue::loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty()) {
            return; // stopped with nothing left to do
        }
        const auto [data, length] = m_queue.front();
        m_queue.pop_front();
        // Unlocked so that push() can queue more during the work; the chunk has left the queue but
        // still counts as outstanding.
        lock.unlock();
        m_work(data, length);
        lock.lock();
        --m_outstanding;
        m_done.notify_all();
    }
}
