// Pause, resume and stop of the sync engine's tasks: what each does to the state and to the
// abort flag that their requests give up on, and that a paused task sleeps.
#include "sync/progress_syncer.h"
#include "sync/recycle_cleaner.h"
#include "sync/syncer.h"
#include "sync/worker.h"

#include "support/thread_stat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

struct Control {
    const char* name;
    std::function<std::unique_ptr<Task>()> make;
    std::function<bool(Task&)> aborted;
    bool pause_aborts; // the server-facing tasks give up their request on pause; workers do not
};

TEST(TaskControlTest, PauseResumeStopSetStateAndAbortFlag) {
    const auto abortable = [](Task& t) { return static_cast<AbortableTask&>(t).isAborted(); };
    const Control controls[] = {
        {"Syncer", [] { return std::make_unique<Syncer>(nullptr); }, abortable, true},
        {"ProgressSyncer", [] { return std::make_unique<ProgressSyncer>(nullptr); }, abortable,
         true},
        {"RecycleCleaner", [] { return std::make_unique<RecycleCleaner>(nullptr); }, abortable,
         true},
        {"Worker", [] { return std::make_unique<Worker>(nullptr, nullptr); },
         [](Task& t) { return static_cast<Worker&>(t).isAborted(); }, false},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Task> task = c.make();
        EXPECT_EQ(task->GetState(), Task::STOP);
        EXPECT_EQ(task->GetId(), -1);
        EXPECT_FALSE(c.aborted(*task));

        EXPECT_EQ(task->Resume(), 0);
        EXPECT_EQ(task->GetState(), Task::RUN);
        EXPECT_FALSE(c.aborted(*task));

        EXPECT_EQ(task->Pause(), 0);
        EXPECT_EQ(task->GetState(), Task::PAUSE);
        EXPECT_EQ(c.aborted(*task), c.pause_aborts);

        EXPECT_EQ(task->Resume(), 0);
        EXPECT_EQ(task->GetState(), Task::RUN);
        if (c.pause_aborts) {
            EXPECT_FALSE(c.aborted(*task)); // resume lets requests run again
        }

        EXPECT_EQ(task->Stop(), 0);
        EXPECT_EQ(task->GetState(), Task::STOP);
        EXPECT_TRUE(c.aborted(*task));
    }
}

TEST(TaskControlTest, TasksRunAndJoinThroughTheBase) {
    // The daemon's order: Run each, Stop each, then Join each.
    std::unique_ptr<Task> tasks[] = {
        std::make_unique<RecycleCleaner>(nullptr), std::make_unique<Syncer>(nullptr),
        std::make_unique<ProgressSyncer>(nullptr), std::make_unique<Worker>(nullptr, nullptr)};
    for (auto& t : tasks) {
        ASSERT_EQ(t->Run(), 0);
    }
    for (auto& t : tasks) {
        t->Stop();
    }
    for (auto& t : tasks) {
        EXPECT_EQ(t->Join(), 0);
        EXPECT_EQ(t->GetState(), Task::STOP);
    }
}

// A paused task sleeps until it is resumed or stopped: Wait returns at once while paused, so a
// loop that paused through it would spin on a core for as long as the daemon stays paused.
TEST(TaskControlTest, PausedTasksUseNoProcessorTime) {
    const struct {
        const char* name;
        std::function<std::unique_ptr<Task>()> make;
    } tasks[] = {
        {"RecycleCleaner", [] { return std::make_unique<RecycleCleaner>(nullptr); }},
        {"Syncer", [] { return std::make_unique<Syncer>(nullptr); }},
        {"ProgressSyncer", [] { return std::make_unique<ProgressSyncer>(nullptr); }},
        {"Worker", [] { return std::make_unique<Worker>(nullptr, nullptr); }},
    };
    for (const auto& t : tasks) {
        SCOPED_TRACE(t.name);
        std::unique_ptr<Task> task = t.make();
        const pid_t tid = threadstat::NewThread([&] { ASSERT_EQ(task->Run(), 0); });
        ASSERT_NE(tid, 0);
        ASSERT_EQ(task->Pause(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // in its paused wait
        // A spinning loop would use most of a core over this time, even on a busy machine.
        EXPECT_LT(threadstat::CpuOver(tid, std::chrono::milliseconds(2000)).count(), 250);
        ASSERT_EQ(task->Resume(), 0);
        ASSERT_EQ(task->Pause(), 0);
        task->stopAndJoin(); // a stop ends the paused wait too
        EXPECT_EQ(task->GetState(), Task::STOP);
    }
}

TEST(TaskControlTest, RescanRequestKeepsTheLatestMergeFlagUntilTaken) {
    Syncer syncer(nullptr);
    bool merge = false;
    EXPECT_FALSE(syncer.TakeRescanRequest(4, merge));
    syncer.AddRescanEvent(4, true);
    syncer.AddRescanEvent(9, true);
    syncer.AddRescanEvent(4, false); // a recorded session only takes the new flag
    ASSERT_TRUE(syncer.TakeRescanRequest(4, merge));
    EXPECT_FALSE(merge);
    EXPECT_FALSE(syncer.TakeRescanRequest(4, merge));
    ASSERT_TRUE(syncer.TakeRescanRequest(9, merge));
    EXPECT_TRUE(merge);
}

} // namespace
