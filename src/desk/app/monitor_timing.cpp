// The system's clock and sleeper: std::chrono::steady_clock and a condition-variable wait.
#include "desk/app/monitor_timing.h"

#include <condition_variable>
#include <mutex>

namespace {

class SteadyMonitorClock : public MonitorClock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
};

class ConditionSleeper : public MonitorSleeper {
public:
    void sleepFor(std::chrono::milliseconds step, const std::function<bool()>& woken) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, step, woken);
    }
    // Taking the mutex orders the caller's flag change before the sleeper's next look at it, so
    // a wake-up between a look and the wait is never lost.
    void notify() override {
        { std::lock_guard<std::mutex> lock(m_mutex); }
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

} // namespace

std::shared_ptr<MonitorClock> SystemMonitorClock() {
    static const std::shared_ptr<MonitorClock> clock = std::make_shared<SteadyMonitorClock>();
    return clock;
}

MonitorTiming SystemMonitorTiming() {
    return MonitorTiming{SystemMonitorClock(), std::make_shared<ConditionSleeper>()};
}
