// HeldWorker: a Worker whose own thread runs a loop the test holds: it waits until the test
// releases it, then returns or throws (as chosen), leaving whatever job it held in place.
// Owned by one test; the destructor releases the loop and joins the thread before the members
// go.
// Thread-safe: m_mutex guards the release; the test thread and the worker's thread share it.
#pragma once

#include "sync/worker.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>

class HeldWorker : public Worker {
public:
    enum class End { RETURN, THROW };

    explicit HeldWorker(End end = End::RETURN) : Worker(nullptr, nullptr), m_end(end) {}
    ~HeldWorker() override {
        release();
        stopAndJoin();
    }

    // Takes on job on the worker's own thread, as the real loop would; returns once it holds it.
    void holdJob(const Job& job) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_job = job;
        m_has_job = true;
        m_cond.notify_all();
        m_cond.wait(lock, [this] { return m_job_taken || m_released; });
    }
    // Lets the loop end (return or throw), without ending the job or answering a barrier.
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_cond.notify_all();
    }

protected:
    void DoTask() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [this] { return m_has_job || m_released; });
        if (m_has_job) {
            beginJob(m_job);
            m_job_taken = true;
            m_cond.notify_all();
        }
        m_cond.wait(lock, [this] { return m_released; });
        if (m_end == End::THROW) {
            throw std::runtime_error("the event failed");
        }
    }

private:
    const End m_end;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    Job m_job;                // guarded by m_mutex
    bool m_has_job = false;   // guarded by m_mutex
    bool m_job_taken = false; // guarded by m_mutex
    bool m_released = false;  // guarded by m_mutex
};
