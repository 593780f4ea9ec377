// An idle worker thread sleeps without a time limit: each piece of news must end its sleep at
// once (a queued change, a rescan request, a set-aside event coming due, a resume), or the
// event would wait for ever. The waits below are generous limits that only a lost wake-up
// reaches. Also run under ThreadSanitizer.
#include "worker_fixture.h"

#include "support/thread_stat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using Millis = EventManager::Millis;

constexpr auto kLimit = std::chrono::seconds(30);

// A task that only holds events for the test, as another worker would.
class HoldingTask : public Task {
public:
    HoldingTask() : Task(nullptr, nullptr) {}
};

class WorkerSleepTest : public WorkerFixture {
protected:
    // Idle workers sleep until news (idle_wait 0 would keep them looking).
    Worker::Services sleeping() {
        Worker::Services s = services();
        s.idle_wait = 1;
        return s;
    }
    bool ran(const std::string& line) {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < end) {
            const std::vector<std::string> log = actions.log();
            if (std::find(log.begin(), log.end(), line) != log.end()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Until the thread sleeps with nothing left that it could take, so that the next news finds
    // it asleep; a little longer, as it may be asleep in a lock on its way to the wait.
    void settle(pid_t tid, size_t held_elsewhere = 0) {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < end &&
               (mgr.GetAllPendingEventCount(kSession) != held_elsewhere ||
                threadstat::State(tid) != 'S')) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
};

TEST_F(WorkerSleepTest, QueuedNewsEndsTheIdleSleep) {
    Worker w(nullptr, nullptr, sleeping());
    const pid_t tid = threadstat::NewThread([&] { ASSERT_EQ(w.Run(), 0); });
    ASSERT_NE(tid, 0);
    const struct {
        const char* name;
        std::function<void()> news;
        const char* action;
    } cases[] = {
        {"a local change", [&] { push(ev(Event::EV_MODIFY, 0, "/a.txt")); }, "UploadLocal /a.txt"},
        {"a server change", [&] { push(ev(Event::EV_MODIFY, Event::F_SERVER, "/b.txt")); },
         "DownloadRemote /b.txt"},
        {"a rescan request", [&] { mgr.IssueRescan(kSession, ustring("/"), false); }, "Rescan /"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settle(tid);
        c.news();
        EXPECT_TRUE(ran(c.action));
    }
}

// The worker went to sleep before anything was set aside; the task that sets an event aside
// may be busy with another one when it comes due, so the sleeper must be told of the due time.
TEST_F(WorkerSleepTest, AnEventSetAsideWhileItSleepsIsTakenWhenDue) {
    mgr.SetSetAsidePauses(Millis(300), Millis(300));
    push(ev(Event::EV_MODIFY, 0, "/y.txt"));
    HoldingTask other;
    Event held;
    ASSERT_EQ(mgr.PullEvent(&other, held), 0);

    Worker w(nullptr, nullptr, sleeping());
    const pid_t tid = threadstat::NewThread([&] { ASSERT_EQ(w.Run(), 0); });
    ASSERT_NE(tid, 0);
    settle(tid, 1); // the held event still counts
    Event newer;
    Millis pause{0};
    bool first = false;
    ASSERT_EQ(mgr.SetAside(&other, -3, ustring("a file on the way"), newer, pause, first), 0);
    EXPECT_TRUE(ran("UploadLocal /y.txt"));
}

// Paused, it takes nothing queued meanwhile and uses no processor time; a resume ends the sleep
// and it takes the event; a stop while paused ends the loop.
TEST_F(WorkerSleepTest, PausedWorkerSleepsUntilResumedOrStopped) {
    Worker w(nullptr, nullptr, sleeping());
    const pid_t tid = threadstat::NewThread([&] { ASSERT_EQ(w.Run(), 0); });
    ASSERT_NE(tid, 0);
    settle(tid);
    ASSERT_EQ(w.Pause(), 0);
    push(ev(Event::EV_MODIFY, 0, "/p.txt"));
    // A paused loop that spun would use most of a core over this time.
    EXPECT_LT(threadstat::CpuOver(tid, std::chrono::milliseconds(2000)).count(), 250);
    EXPECT_EQ(actions.count(), 0u);
    ASSERT_EQ(w.Resume(), 0);
    EXPECT_TRUE(ran("UploadLocal /p.txt"));

    settle(tid);
    ASSERT_EQ(w.Pause(), 0);
    auto stopped = std::async(std::launch::async, [&] { w.stopAndJoin(); });
    EXPECT_EQ(stopped.wait_for(kLimit), std::future_status::ready);
}

} // namespace
