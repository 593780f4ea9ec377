/*
 * Runs one job at a time, on a helper for large chunks and on the caller's thread for small ones
 * or when no helper can be started. start() first waits for the job before it, and the first
 * nonzero result is carried along until wait() returns it and resets it to zero.
 */
#include "sync/delta/chunk_thread.h"

#include "sync/delta/diag.h"

#include <system_error>
#include <utility>

ChunkThread::~ChunkThread() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_busy; });
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ChunkThread::start(size_t length, std::function<int()> job) {
    const int earlier = wait();
    if (length >= kThreadedMin && !m_thread.joinable()) {
        try {
            m_thread = std::thread(&ChunkThread::loop, this);
        } catch (const std::system_error& e) {
            DELTA_API_DIAG("cannot start a helper thread: %s", e.what());
        }
    }
    if (length < kThreadedMin || !m_thread.joinable()) {
        const int rc = job();
        std::lock_guard<std::mutex> lock(m_mutex);
        // The job runs even after an earlier failure, but that failure wins: earlier 5 and rc 7
        // leave 5.
        m_result = earlier != 0 ? earlier : rc;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = earlier;
        m_job = std::move(job);
        m_busy = true;
    }
    m_wake.notify_all();
}

int ChunkThread::wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return !m_busy; });
    const int rc = m_result;
    m_result = 0;
    return rc;
}

void ChunkThread::loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_job != nullptr; });
        if (m_job == nullptr) {
            return; // stopped with nothing left to run
        }
        std::function<int()> job = std::move(m_job);
        // A moved-from std::function has an unspecified value, so it is emptied here for the wait
        // condition to hold.
        m_job = nullptr;
        lock.unlock();
        const int rc = job();
        lock.lock();
        if (m_result == 0) {
            m_result = rc;
        }
        m_busy = false;
        m_wake.notify_all();
    }
}
