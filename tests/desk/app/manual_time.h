// ManualTime: a monotonic clock that only moves when the test advances it, and the sleeper that
// goes with it (a sleep ends when the clock has moved past its step, or when woken).
// Shared by the monitors and registries of one test; lives as long as its last holder.
// Thread-safe: every member is under m_mutex; sleepers wait on m_cv.
#pragma once

#include "desk/app/monitor_timing.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

class ManualTime : public MonitorClock, public MonitorSleeper {
public:
    time_point now() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }
    void sleepFor(std::chrono::milliseconds step, const std::function<bool()>& woken) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        const time_point until = m_now + step;
        ++m_sleepers;
        ++m_entries;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_now >= until || woken(); });
        --m_sleepers;
        m_cv.notify_all();
    }
    void notify() override {
        { std::lock_guard<std::mutex> lock(m_mutex); }
        m_cv.notify_all();
    }

    void advance(std::chrono::milliseconds by) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_now += by;
        }
        m_cv.notify_all();
    }
    // Waits (up to a generous real-time limit) until n threads sleep at once.
    bool waitForSleepers(int n, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_sleepers >= n; });
    }
    // Sleeps begun so far, and a wait until more than n have begun.
    int entries() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    bool waitForEntriesAbove(int n, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_entries > n; });
    }
    int sleepers() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleepers;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    time_point m_now{std::chrono::hours(1000)};
    int m_sleepers = 0;
    int m_entries = 0;
};
