// The monitor loop on the manual clock and sleeper: the back-off, wake-ups while sleeping and
// during a check, a changed interval during a sleep, stops, restarts, and a stop right after a
// start.
#include "desk/app/monitor_thread.h"

#include "manual_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A monitor whose check counts itself and can be held until the test lets it end.
class CountingMonitor : public MonitorThread {
public:
    CountingMonitor(const std::shared_ptr<ManualTime>& time, int freq)
        : MonitorThread(nullptr, "Counting", freq, MonitorTiming{time, time}) {}
    ~CountingMonitor() override {
        releaseCheck();
        stopThread();
        join();
    }

    void holdChecks() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = true;
    }
    // Each check marks its end (as a check does before it publishes its result) before it is
    // held.
    void endBeforeHold() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_end_early = true;
    }
    void releaseCheck() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hold = false;
        }
        m_cv.notify_all();
    }
    bool waitForChecks(int n, std::chrono::seconds limit = 30s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_checks >= n; });
    }
    int checks() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_checks;
    }
    std::atomic<int> pre{0};
    std::atomic<int> post{0};

protected:
    void preTask() override {
        ++pre;
        MonitorThread::preTask();
    }
    void postTask() override { ++post; }
    void doTask() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_checks;
        if (m_end_early) {
            endCheck();
        }
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return !m_hold; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_checks = 0;
    bool m_hold = false;
    bool m_end_early = false;
};

// Runs f on another thread and says whether it ended within the limit.
template <typename F> bool endsWithin(F f, std::chrono::seconds limit = 30s) {
    auto done = std::async(std::launch::async, f);
    return done.wait_for(limit) == std::future_status::ready;
}

} // namespace

TEST(MonitorBackOffTest, IncreaseFreqTable) {
    struct Row {
        int start;
        std::vector<int> steps;
    };
    const Row rows[] = {
        {5, {30, 60, 120, 180, 240, 300, 300}},
        {1, {30, 60}},
        {6, {60, 120}},
        {30, {60, 120}},
        {31, {91, 151}},
        {270, {330, 330}},
        {299, {359, 359}},
        {1800, {1800}},
    };
    auto time = std::make_shared<ManualTime>();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        CountingMonitor m(time, row.start);
        std::vector<int> got;
        for (size_t i = 0; i < row.steps.size(); ++i) {
            m.increaseFreq();
            got.push_back(m.getFreq());
        }
        EXPECT_EQ(got, row.steps);
    }
}

TEST(MonitorLoopTest, WakeUpWhileSleepingStartsOneCheck) {
    auto time = std::make_shared<ManualTime>();
    CountingMonitor m(time, 300);
    m.wakeUp();
    ASSERT_TRUE(m.waitForChecks(1));
    ASSERT_TRUE(time->waitForSleepers(1));
    int entries = time->entries();
    m.wakeUp();
    ASSERT_TRUE(m.waitForChecks(2)) << "a sleeping monitor did not check again when woken";
    ASSERT_TRUE(time->waitForEntriesAbove(entries));
    // Back to sleep for a whole interval: the wake-up is spent.
    entries = time->entries();
    time->advance(299s);
    ASSERT_TRUE(time->waitForEntriesAbove(entries));
    EXPECT_EQ(m.checks(), 2);
    time->advance(1s);
    EXPECT_TRUE(m.waitForChecks(3));
}

TEST(MonitorLoopTest, WakeUpDuringACheckAddsNone) {
    auto time = std::make_shared<ManualTime>();
    CountingMonitor m(time, 300);
    m.holdChecks();
    m.wakeUp();
    ASSERT_TRUE(m.waitForChecks(1));
    m.wakeUp();
    m.wakeUp();
    m.releaseCheck();
    ASSERT_TRUE(time->waitForSleepers(1));
    int entries = time->entries();
    time->advance(150s);
    ASSERT_TRUE(time->waitForEntriesAbove(entries));
    entries = time->entries();
    time->advance(149s);
    ASSERT_TRUE(time->waitForEntriesAbove(entries));
    EXPECT_EQ(m.checks(), 1) << "a wake-up during a check started another after it";
    time->advance(1s);
    EXPECT_TRUE(m.waitForChecks(2));
}

TEST(MonitorLoopTest, WakeUpAfterTheResultWentOutIsKept) {
    // A caller that saw a check's result and asks for another must get it, even when the loop
    // has not reached its sleep yet.
    auto time = std::make_shared<ManualTime>();
    CountingMonitor m(time, 300);
    m.endBeforeHold();
    m.holdChecks();
    m.wakeUp();
    ASSERT_TRUE(m.waitForChecks(1));
    m.wakeUp();
    m.releaseCheck();
    EXPECT_TRUE(m.waitForChecks(2)) << "the wake-up after the result was lost";
}

TEST(MonitorLoopTest, SetFreqReachesASleepInProgress) {
    auto time = std::make_shared<ManualTime>();
    CountingMonitor m(time, 1800);
    m.wakeUp();
    ASSERT_TRUE(m.waitForChecks(1));
    ASSERT_TRUE(time->waitForSleepers(1));
    const int entries = time->entries();
    time->advance(4s);
    ASSERT_TRUE(time->waitForEntriesAbove(entries));
    m.setFreq(5);
    time->advance(1s);
    EXPECT_TRUE(m.waitForChecks(2)) << "the sleep kept the old interval";
    // The next sleep uses the new interval from its start.
    ASSERT_TRUE(time->waitForSleepers(1));
    time->advance(5s);
    EXPECT_TRUE(m.waitForChecks(3));
}

TEST(MonitorLoopTest, StopEndsASleepAndRestartRunsPreTaskAgain) {
    auto time = std::make_shared<ManualTime>();
    CountingMonitor m(time, 300);
    m.wakeUp();
    ASSERT_TRUE(m.waitForChecks(1));
    ASSERT_TRUE(time->waitForSleepers(1));
    EXPECT_TRUE(m.isRunning());
    EXPECT_TRUE(endsWithin([&] {
        m.stopThread();
        m.join();
    })) << "a stop did not end the sleep";
    EXPECT_FALSE(m.isRunning());
    EXPECT_EQ(m.post.load(), 1);
    EXPECT_EQ(m.checks(), 1);

    m.wakeUp();
    ASSERT_TRUE(m.waitForChecks(2));
    EXPECT_EQ(m.pre.load(), 2);
    EXPECT_EQ(m.getFreq(), 300) << "the interval survives a stop and a start";
}

TEST(MonitorLoopTest, StopRightAfterStartIsNeverLost) {
    auto time = std::make_shared<ManualTime>();
    CountingMonitor m(time, 300);
    // A thread that starts late must not undo the stop that followed its start.
    EXPECT_TRUE(endsWithin([&] {
        for (int i = 0; i < 200; ++i) {
            m.wakeUp();
            m.stopThread();
            m.join();
        }
    })) << "a join after start and stop hung";
    EXPECT_FALSE(m.isRunning());
    EXPECT_EQ(m.pre.load(), m.post.load());
}

TEST(MonitorLoopTest, DestroyedWhileCheckingIsJoined) {
    auto time = std::make_shared<ManualTime>();
    auto m = std::make_unique<CountingMonitor>(time, 300);
    m->holdChecks();
    m->wakeUp();
    ASSERT_TRUE(m->waitForChecks(1));
    EXPECT_TRUE(endsWithin([&] { m.reset(); }));
}

namespace {

// A check that asks its own monitor to stop and wait, as a slot connected directly to its
// result could.
class SelfStoppingMonitor : public MonitorThread {
public:
    explicit SelfStoppingMonitor(const std::shared_ptr<ManualTime>& time)
        : MonitorThread(nullptr, "SelfStopping", 300, MonitorTiming{time, time}) {}
    ~SelfStoppingMonitor() override {
        stopThread();
        join();
    }
    std::atomic<bool> returned{false};

protected:
    void doTask() override {
        stopThread();
        join();
        returned = true;
    }
};

} // namespace

TEST(MonitorLoopTest, AJoinFromTheMonitorsOwnThreadReturns) {
    auto time = std::make_shared<ManualTime>();
    SelfStoppingMonitor m(time);
    m.wakeUp();
    EXPECT_TRUE(endsWithin([&] { m.join(); }));
    EXPECT_TRUE(m.returned);
    EXPECT_FALSE(m.isRunning());
}
