// Task: run state, thread, ids and the cancellable sleep, driven from several threads.
#include "daemon/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A loop in the style of the daemon's tasks: sleeps in Wait until stopped; a pause is waited
// out in Wait(0)-free steps so the loop reacts to Resume.
class LoopTask : public Task {
public:
    LoopTask() : Task(nullptr, nullptr) {}
    ~LoopTask() override { stopAndJoin(); }

    std::atomic<int> waits_cut_short{0};
    std::atomic<bool> saw_pause{false};
    std::atomic<bool> ended{false};
    std::atomic<bool>* ended_outside = nullptr; // survives the object

protected:
    void DoTask() override {
        for (;;) {
            const State state = GetState();
            if (state == STOP) {
                break;
            }
            if (state == PAUSE) {
                saw_pause = true;
                std::this_thread::yield();
                continue;
            }
            if (Wait(600) != 0) {
                waits_cut_short.fetch_add(1);
            }
        }
        ended = true;
        if (ended_outside != nullptr) {
            *ended_outside = true;
        }
    }
};

class OneShotTask : public Task {
public:
    explicit OneShotTask(bool throws = false) : Task(nullptr, nullptr), m_throws(throws) {}
    ~OneShotTask() override { stopAndJoin(); }

protected:
    void DoTask() override {
        if (m_throws) {
            throw std::runtime_error("disk on fire");
        }
    }

private:
    bool m_throws;
};

TEST(TaskTest, NewTaskIsStoppedWithoutThread) {
    LoopTask task;
    EXPECT_EQ(task.GetState(), Task::STOP);
    EXPECT_EQ(task.GetId(), -1);
    EXPECT_EQ(task.Join(), -1);
}

TEST(TaskTest, RunPauseResumeStopJoin) {
    LoopTask task;
    ASSERT_EQ(task.Run(), 0);
    const int id = task.GetId();
    EXPECT_GE(id, 0);
    EXPECT_EQ(task.GetState(), Task::RUN);
    EXPECT_EQ(task.Run(), -1); // one thread at a time
    EXPECT_EQ(task.GetId(), id);

    EXPECT_EQ(task.Pause(), 0);
    EXPECT_EQ(task.GetState(), Task::PAUSE);
    while (!task.saw_pause.load()) {
        std::this_thread::yield();
    }
    EXPECT_EQ(task.Resume(), 0);
    EXPECT_EQ(task.GetState(), Task::RUN);
    EXPECT_EQ(task.Stop(), 0);
    EXPECT_EQ(task.Join(), 0);
    EXPECT_TRUE(task.ended.load());
    EXPECT_EQ(task.GetId(), -1);
    EXPECT_EQ(task.GetState(), Task::STOP);

    // Run again: a new thread with a new, larger id.
    ASSERT_EQ(task.Run(), 0);
    EXPECT_GT(task.GetId(), id);
    task.Stop();
    EXPECT_EQ(task.Join(), 0);
}

TEST(TaskTest, PauseAndStopCutAWaitShort) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "Stop" : "Pause");
        LoopTask task;
        ASSERT_EQ(task.Run(), 0);
        // Wait(600) would block the test for ten minutes unless the state change wakes it.
        if (stop) {
            task.Stop();
        } else {
            task.Pause();
            while (!task.saw_pause.load()) {
                std::this_thread::yield();
            }
            task.Stop();
        }
        ASSERT_EQ(task.Join(), 0);
        EXPECT_LE(task.waits_cut_short.load(), 1);
        EXPECT_TRUE(task.ended.load());
    }
}

TEST(TaskTest, WaitOutsideRunReturnsAtOnce) {
    OneShotTask task;
    EXPECT_EQ(task.Wait(0), 0);    // zero seconds: no look at the state
    EXPECT_EQ(task.Wait(600), -1); // STOP
    task.Pause();
    EXPECT_EQ(task.Wait(600), -1); // PAUSE
}

TEST(TaskTest, WaitInRunSleepsTheFullTime) {
    OneShotTask task;
    task.SetState(Task::RUN); // no thread: the state alone decides
    // The task loops pace themselves with Wait: one that returned at once (or a second short)
    // would make them spin. Only a lower bound is checked: a busy machine may oversleep, but
    // never undersleep.
    constexpr unsigned kSeconds = 2;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(task.Wait(kSeconds), 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took.count(), 0.9 * kSeconds);
}

// An idle loop sleeps in WaitForWake and must start on new work at once: a Wake from another
// thread ends the sleep, and a Wake that came first makes the next sleep end at once (work
// queued between the loop's last look and its sleep is never left for a whole sleep). A plain
// Wait (a retry's pause) ignores it, and a Wake is taken by one sleep only.
TEST(TaskTest, WakeEndsTheWakeableSleepOnly) {
    OneShotTask task;
    task.SetState(Task::RUN);
    const auto took = [](auto wait) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = wait();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        return std::make_pair(rc, d.count());
    };

    task.Wake(); // before the sleep
    auto [rc, seconds] = took([&] { return task.WaitForWake(600); });
    EXPECT_EQ(rc, 0);
    EXPECT_LT(seconds, 60.0);

    std::thread waker([&task] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        task.Wake();
    });
    std::tie(rc, seconds) = took([&] { return task.WaitForWake(600); });
    waker.join();
    EXPECT_EQ(rc, 0);
    EXPECT_LT(seconds, 60.0);

    // Taken: the next wakeable sleep lasts its time, and so does a plain Wait after a Wake.
    std::tie(rc, seconds) = took([&] { return task.WaitForWake(1); });
    EXPECT_EQ(rc, 0);
    EXPECT_GE(seconds, 0.9);
    task.Wake();
    std::tie(rc, seconds) = took([&] { return task.Wait(1); });
    EXPECT_EQ(rc, 0);
    EXPECT_GE(seconds, 0.9);

    task.Pause(); // a state change still ends it, with -1
    EXPECT_EQ(task.WaitForWake(600), -1);
}

// The idle sleep without a fixed time: ended by a Wake (also one that came first), by a state
// change, or by the time given; a Wake is taken by one sleep only.
TEST(TaskTest, WakeableSleepWithoutAFixedTime) {
    OneShotTask task;
    task.SetState(Task::RUN);
    const auto seconds = [](auto wait) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = wait();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        return std::make_pair(rc, d.count());
    };
    task.Wake();
    EXPECT_EQ(task.WaitForWakeFor(std::nullopt), 0);
    std::thread waker([&task] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        task.Wake();
    });
    EXPECT_EQ(task.WaitForWakeFor(std::nullopt), 0); // the test hangs if the Wake is lost
    waker.join();

    auto [rc, took] = seconds([&] { return task.WaitForWakeFor(std::chrono::milliseconds(300)); });
    EXPECT_EQ(rc, 0);
    EXPECT_GE(took, 0.25); // nothing left from the Wakes above

    std::thread pauser([&task] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        task.Pause();
    });
    EXPECT_EQ(task.WaitForWakeFor(std::nullopt), -1);
    pauser.join();
}

// The sleep of a paused loop: at once when the task is not paused; otherwise until a Resume,
// a Stop or a Wake, none of which may be lost, and the Wake is taken.
TEST(TaskTest, PausedSleepEndsAtAStateChangeOrAWake) {
    OneShotTask task;
    task.SetState(Task::RUN);
    task.WaitWhilePaused(); // not paused: returns
    const struct {
        const char* name;
        std::function<void(Task&)> end;
        Task::State after;
    } cases[] = {
        {"Resume", [](Task& t) { t.Resume(); }, Task::RUN},
        {"Stop", [](Task& t) { t.Stop(); }, Task::STOP},
        {"Wake", [](Task& t) { t.Wake(); }, Task::PAUSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        task.SetState(Task::PAUSE);
        std::thread ender([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            c.end(task);
        });
        task.WaitWhilePaused(); // the test hangs if the change is lost
        ender.join();
        EXPECT_EQ(task.GetState(), c.after);
    }
    // The Wake was taken by the paused sleep: a wakeable sleep lasts its time.
    task.SetState(Task::RUN);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(task.WaitForWakeFor(std::chrono::milliseconds(300)), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

TEST(TaskTest, DoTaskReturningOnItsOwnEndsInStop) {
    OneShotTask task;
    ASSERT_EQ(task.Run(), 0);
    ASSERT_EQ(task.Join(), 0);
    EXPECT_EQ(task.GetState(), Task::STOP);
    EXPECT_FALSE(task.HasFailed());
}

TEST(TaskTest, ExceptionInDoTaskMarksTheTaskFailedAndStopped) {
    OneShotTask task(true);
    ASSERT_EQ(task.Run(), 0);
    ASSERT_EQ(task.Join(), 0);
    EXPECT_EQ(task.GetState(), Task::STOP);
    EXPECT_TRUE(task.HasFailed());
}

TEST(TaskTest, DestructorStopsAndJoinsARunningTask) {
    std::atomic<bool> ended{false};
    {
        LoopTask task;
        task.ended_outside = &ended;
        ASSERT_EQ(task.Run(), 0);
        // No Stop, no Join: the destructor must do both.
    }
    EXPECT_TRUE(ended.load());
}

TEST(TaskTest, IdsAreHandedOutInStartOrderAndNeverReused) {
    std::vector<std::unique_ptr<OneShotTask>> tasks;
    for (int i = 0; i < 6; ++i) {
        tasks.push_back(std::make_unique<OneShotTask>());
    }
    int last = -1;
    for (auto& t : tasks) {
        ASSERT_EQ(t->Run(), 0);
        EXPECT_GT(t->GetId(), last);
        last = t->GetId();
    }
    for (auto& t : tasks) {
        EXPECT_EQ(t->Join(), 0);
    }
}

TEST(TaskTest, StateAndIdReadersRaceSafelyWithControl) {
    LoopTask task;
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&task, &done] {
            while (!done.load()) {
                (void)task.GetId();
                (void)task.GetState();
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(task.Run(), 0);
        task.Pause();
        task.Resume();
        task.Stop();
        ASSERT_EQ(task.Join(), 0);
    }
    done = true;
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(task.GetId(), -1);
}

} // namespace
