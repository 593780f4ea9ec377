// MonitorClock and MonitorSleeper: the monotonic time and the wait between checks that the
// linked-server monitors and the registry are given, so that tests can move time themselves.
// Shared owners: a clock or sleeper lives as long as the last monitor or registry holding it.
// Thread-safe: now(), sleepFor() and notify() may be called from any thread at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class MonitorClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~MonitorClock() = default;
    // A monotonic time: never goes back, whatever the time of day does.
    virtual time_point now() const = 0;
};

class MonitorSleeper {
public:
    virtual ~MonitorSleeper() = default;
    // Returns once step has passed, or as soon as woken() is true; woken() is looked at on entry
    // and after every notify().
    virtual void sleepFor(std::chrono::milliseconds step, const std::function<bool()>& woken) = 0;
    // Makes every sleepFor in progress look at its woken() again. Call it after changing what a
    // woken() reads.
    virtual void notify() = 0;
};

// The clock and the sleeper a monitor uses.
struct MonitorTiming {
    std::shared_ptr<MonitorClock> clock;
    std::shared_ptr<MonitorSleeper> sleeper;
};

// The system's steady clock (one shared instance).
std::shared_ptr<MonitorClock> SystemMonitorClock();
// The steady clock and a sleeper of its own that waits on a condition variable.
MonitorTiming SystemMonitorTiming();
