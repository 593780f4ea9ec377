// The interruption protocol on running worker threads with the real loop: the message thread's
// wait ends once every busy, matching worker has left its action, and at once when none
// matches. Also run under ThreadSanitizer.
#include "worker_fixture.h"

#include "core/error_codes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

class WorkerInterruptTest : public WorkerFixture {
protected:
    std::mutex m;
    std::condition_variable cond;
    bool entered = false; // guarded by m
    bool left = false;    // guarded by m
    bool blocked_once = false; // guarded by m

    // The first upload blocks until its worker is told to abort, as a transfer in its channel
    // would; later ones return at once.
    void blockFirstUpload() {
        actions.results["UploadLocal"] = ERR_INT; // handed back after the interruption
        actions.during = [this](Worker& w, const std::string& action) {
            if (action != "UploadLocal")
                return;
            std::unique_lock<std::mutex> lock(m);
            if (blocked_once)
                return;
            blocked_once = true;
            entered = true;
            cond.notify_all();
            while (!w.isAborted())
                cond.wait_for(lock, std::chrono::milliseconds(5)); // the channel's slices
            left = true;
        };
    }
    // Idle workers look for events once a second instead of spinning.
    Worker::Services threaded() {
        Worker::Services s = services();
        s.idle_wait = 1;
        return s;
    }
    void waitEntered() {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cond.wait_for(lock, std::chrono::seconds(20), [this] { return entered; }));
    }
    bool hasLeft() {
        std::lock_guard<std::mutex> lock(m);
        return left;
    }
};

TEST_F(WorkerInterruptTest, WaitEndsAfterTheBusyWorkerLeftItsActionAndAtOnceWhenNoneMatches) {
    blockFirstUpload();
    Worker busy(nullptr, nullptr, threaded());
    Worker idle(nullptr, nullptr, threaded());
    push(ev(Event::EV_MODIFY, 0, "/a.txt"));
    ASSERT_EQ(busy.Run(), 0);
    waitEntered();
    ASSERT_EQ(idle.Run(), 0);

    // Another session: nobody registers, the wait returns at once and the upload goes on.
    {
        Worker::AbortFilter other;
        other.sess_id = kSession + 1;
        other.sess_id_set = true;
        Worker::Barrier barrier;
        busy.SetAbort(other, &barrier);
        idle.SetAbort(other, &barrier);
        EXPECT_EQ(barrier.pending(), 0u);
        barrier.wait();
        EXPECT_FALSE(hasLeft());
        EXPECT_FALSE(busy.isAborted());
    }
    // The session, as the daemon does it: pause, interrupt, wait, resume.
    busy.Pause();
    idle.Pause();
    Worker::AbortFilter mine;
    mine.sess_id = kSession;
    mine.sess_id_set = true;
    Worker::Barrier barrier;
    busy.SetAbort(mine, &barrier);
    idle.SetAbort(mine, &barrier);
    EXPECT_EQ(barrier.pending(), 1u); // only the busy one counts
    barrier.wait();
    EXPECT_TRUE(hasLeft());
    busy.Resume();
    idle.Resume();
}

TEST_F(WorkerInterruptTest, ConnectionWideInterruptionCatchesAnyBusyWorker) {
    blockFirstUpload();
    Worker w(nullptr, nullptr, threaded());
    push(ev(Event::EV_MODIFY, 0, "/a.txt"));
    ASSERT_EQ(w.Run(), 0);
    waitEntered();
    Worker::AbortFilter every;
    every.conn_id = 0; // every connection
    every.conn_id_set = true;
    Worker::Barrier barrier;
    w.SetAbort(every, &barrier);
    barrier.wait();
    EXPECT_TRUE(hasLeft());
    w.stopAndJoin();
}

TEST_F(WorkerInterruptTest, StopEndsTheLoopAndAnswersAKeptBarrier) {
    blockFirstUpload();
    Worker w(nullptr, nullptr, threaded());
    push(ev(Event::EV_MODIFY, 0, "/a.txt"));
    ASSERT_EQ(w.Run(), 0);
    waitEntered();
    Worker::AbortFilter mine;
    mine.sess_id = kSession;
    mine.sess_id_set = true;
    Worker::Barrier barrier;
    w.SetAbort(mine, &barrier);
    w.stopAndJoin(); // the loop ends; its last checkpoint answers the barrier
    barrier.wait();
    EXPECT_TRUE(hasLeft());
    EXPECT_EQ(barrier.pending(), 0u);
}

} // namespace
