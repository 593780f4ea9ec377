// Which busy workers an interruption reaches, which of them keep its barrier, when a new job
// clears the abort flag, and what a worker reports to get_status.
#include "held_worker.h"
#include "sync/worker.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

Worker::AbortFilter bySession(uint64_t id) {
    Worker::AbortFilter f;
    f.sess_id = id;
    f.sess_id_set = true;
    return f;
}

Worker::AbortFilter byConnection(uint64_t id) {
    Worker::AbortFilter f;
    f.conn_id = id;
    f.conn_id_set = true;
    return f;
}

Worker::Job job(uint64_t sess, uint64_t conn) {
    Worker::Job j;
    j.sess_id = sess;
    j.conn_id = conn;
    j.path = "/a.txt";
    j.type = Worker::W_TYPE_UPLOAD;
    return j;
}

TEST(WorkerAbortTest, FilterMatchingRules) {
    Worker::AbortFilter both = bySession(9);
    both.conn_id = 3;
    both.conn_id_set = true;
    Worker::AbortFilter unset_ids;
    unset_ids.sess_id = 7; // ids without their "set" flag match nothing
    unset_ids.conn_id = 3;

    const struct {
        const char* name;
        Worker::Job job;
        Worker::AbortFilter filter;
        bool interrupted;
    } cases[] = {
        // Idle workers (and expansions or rescans, session 0) are never interrupted.
        {"idle, every session", job(0, 3), bySession(0), false},
        {"idle, every connection", job(0, 3), byConnection(0), false},
        // By session.
        {"every session", job(7, 3), bySession(0), true},
        {"this session", job(7, 3), bySession(7), true},
        {"another session", job(7, 3), bySession(8), false},
        // By connection.
        {"every connection", job(7, 3), byConnection(0), true},
        {"this connection", job(7, 3), byConnection(3), true},
        {"another connection", job(7, 3), byConnection(4), false},
        // Either member may match.
        {"session misses, connection matches", job(7, 3), both, true},
        {"both miss", job(7, 4), both, false},
        {"nothing set", job(7, 3), unset_ids, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool with_barrier : {true, false}) {
            SCOPED_TRACE(with_barrier ? "with barrier" : "without barrier");
            HeldWorker worker;
            ASSERT_EQ(worker.Run(), 0);
            worker.holdJob(c.job);
            Worker::Barrier barrier;
            worker.SetAbort(c.filter, with_barrier ? &barrier : nullptr);
            EXPECT_EQ(worker.isAborted(), c.interrupted);
            EXPECT_EQ(barrier.pending(), c.interrupted && with_barrier ? 1u : 0u);
            // The top of the next loop turn answers the barrier exactly once.
            worker.endJob();
            worker.barrierCheckpoint();
            worker.barrierCheckpoint();
            EXPECT_EQ(barrier.pending(), 0u);
        }
    }
}

TEST(WorkerAbortTest, NextJobClearsTheAbortFlag) {
    Worker worker(nullptr, nullptr);
    worker.SetState(Task::RUN);
    worker.beginJob(job(7, 3));
    worker.SetAbort(bySession(7), nullptr);
    ASSERT_TRUE(worker.isAborted());
    worker.endJob();
    worker.beginJob(job(8, 3));
    EXPECT_FALSE(worker.isAborted());
    EXPECT_EQ(worker.SetAbort(true), 0);
    EXPECT_TRUE(worker.isAborted());
    EXPECT_EQ(worker.SetAbort(false), 0);
    EXPECT_FALSE(worker.isAborted());
}

TEST(WorkerAbortTest, StopOrPauseBeforeTheJobBeganStillAbortsIt) {
    // The loop took an event, then a Stop (or a pause with an abort) came before beginJob: the
    // job must start aborted, not with the flag cleared.
    const struct {
        const char* name;
        std::function<void(Worker&)> between;
        bool aborted;
    } cases[] = {
        {"nothing in between", [](Worker&) {}, false},
        {"stopped", [](Worker& w) { w.Stop(); }, true},
        {"paused", [](Worker& w) { w.Pause(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Worker worker(nullptr, nullptr);
        worker.SetState(Task::RUN);
        ASSERT_EQ(worker.SetAbort(true), 0); // left over from the last job
        c.between(worker);
        worker.beginJob(job(7, 3));
        EXPECT_EQ(worker.isAborted(), c.aborted);
    }
}

TEST(WorkerAbortTest, WorkerThatCannotReachACheckpointKeepsNoBarrier) {
    // Each of these is busy with a matching job, but no running thread of it in RUN or PAUSE
    // would ever answer a barrier: it is aborted, and the waiter does not count it.
    const struct {
        const char* name;
        std::function<void(HeldWorker&)> prepare;
    } cases[] = {
        {"never run", [](HeldWorker& w) { w.beginJob(job(7, 3)); }},
        {"no thread, state RUN",
         [](HeldWorker& w) {
             w.SetState(Task::RUN);
             w.beginJob(job(7, 3));
         }},
        {"thread running, stopped",
         [](HeldWorker& w) {
             ASSERT_EQ(w.Run(), 0);
             w.holdJob(job(7, 3));
             w.Stop();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldWorker worker;
        c.prepare(worker);
        Worker::Barrier barrier;
        worker.SetAbort(bySession(7), &barrier);
        EXPECT_TRUE(worker.isAborted());
        EXPECT_EQ(barrier.pending(), 0u); // a waiter returns at once
    }
}

TEST(WorkerAbortTest, PausedWorkerWithARunningThreadKeepsTheBarrier) {
    HeldWorker worker;
    ASSERT_EQ(worker.Run(), 0);
    worker.holdJob(job(7, 3));
    ASSERT_EQ(worker.Pause(), 0);
    Worker::Barrier barrier;
    worker.SetAbort(bySession(7), &barrier);
    EXPECT_EQ(barrier.pending(), 1u);
    worker.barrierCheckpoint();
    EXPECT_EQ(barrier.pending(), 0u);
}

TEST(WorkerAbortTest, InterruptionBeforeTheLastOneWasAnsweredAnswersItFirst) {
    HeldWorker worker;
    ASSERT_EQ(worker.Run(), 0);
    worker.holdJob(job(7, 3));
    Worker::Barrier first;
    Worker::Barrier second;
    worker.SetAbort(bySession(7), &first);
    worker.SetAbort(bySession(7), &first); // the same barrier counts the worker once
    EXPECT_EQ(first.pending(), 1u);
    worker.SetAbort(bySession(0), &second);
    EXPECT_EQ(first.pending(), 0u);
    EXPECT_EQ(second.pending(), 1u);
    worker.barrierCheckpoint();
    EXPECT_EQ(second.pending(), 0u);
}

TEST(WorkerAbortTest, WorkingStatusReportsTheJobOnlyWhileRunning) {
    Worker worker(nullptr, nullptr);
    Worker::Job download = job(12, 3);
    download.type = Worker::W_TYPE_DOWNLOAD;
    download.path = "/big.iso";
    worker.beginJob(download);

    const struct {
        const char* name;
        Task::State state;
        bool reports;
    } cases[] = {
        {"running", Task::RUN, true},
        {"paused", Task::PAUSE, false},
        {"stopped", Task::STOP, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        worker.SetState(c.state);
        uint64_t session = 99;
        ustring path = "stale";
        Worker::WorkingType type = Worker::W_TYPE_UPLOAD;
        uint64_t sent = 99;
        uint64_t total = 99;
        worker.GetWorkingStatus(session, path, type, sent, total);
        EXPECT_EQ(session, c.reports ? 12u : 0u);
        EXPECT_EQ(path.str(), c.reports ? "/big.iso" : "");
        EXPECT_EQ(type, c.reports ? Worker::W_TYPE_DOWNLOAD : Worker::W_TYPE_NONE);
        // No transfer stream is inside the file data: no bytes to report.
        EXPECT_EQ(sent, 0u);
        EXPECT_EQ(total, 0u);
    }
}

} // namespace
