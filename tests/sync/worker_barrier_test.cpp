// The worker barrier and the interruption protocol with real threads: the message thread's
// wait returns only after every interrupted worker has let go of its event.
#include "held_worker.h"
#include "sync/worker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(WorkerBarrierTest, WaitWithNobodyRegisteredReturnsAtOnce) {
    WorkerBarrier barrier;
    barrier.wait();
    EXPECT_EQ(barrier.pending(), 0u);
}

TEST(WorkerBarrierTest, SignalWithoutRegistrationDoesNotWrap) {
    WorkerBarrier barrier;
    barrier.signal(1);
    EXPECT_EQ(barrier.pending(), 0u);
    barrier.wait(); // would block forever had the count wrapped
}

// True when the thread tid of this process is asleep (state S in its stat file).
bool threadSleeps(pid_t tid) {
    if (tid <= 0) {
        return false;
    }
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end_of_name = stat.rfind(')');
    return end_of_name != std::string::npos && end_of_name + 2 < stat.size() &&
           stat[end_of_name + 2] == 'S';
}

TEST(WorkerBarrierTest, WaitReturnsAfterEveryRegisteredThreadSignalled) {
    constexpr int kThreads = 8;
    WorkerBarrier barrier;
    for (int i = 0; i < kThreads; ++i) {
        barrier.increase(i);
    }
    // The workers are held back until the waiter sleeps inside wait() with all of them still
    // pending; otherwise they could all signal first and a wait() that never waits would pass.
    std::promise<void> gate;
    const std::shared_future<void> open = gate.get_future().share();
    std::atomic<int> signalled{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&barrier, &signalled, open, i] {
            open.wait();
            signalled.fetch_add(1);
            barrier.signal(i);
        });
    }
    std::atomic<pid_t> waiter_tid{0};
    std::atomic<bool> returned{false};
    std::atomic<int> signalled_at_return{-1};
    std::thread waiter([&] {
        waiter_tid = ::gettid();
        barrier.wait();
        signalled_at_return = signalled.load();
        returned = true;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!returned.load() && !threadSleeps(waiter_tid.load()) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(returned.load()) << "wait() returned with every worker still pending";
    EXPECT_EQ(barrier.pending(), static_cast<uint32_t>(kThreads));

    gate.set_value();
    for (std::thread& t : threads) {
        t.join();
    }
    waiter.join();
    // Every signal came before wait returned: each thread counted itself first.
    EXPECT_EQ(signalled_at_return.load(), kThreads);
    EXPECT_EQ(barrier.pending(), 0u);
}

// A worker whose own thread runs a loop in the shape of the real one: the barrier is answered
// at the top of each turn; a turn takes one job and holds it until the job is aborted (or the
// loop quits).
class LoopWorker : public Worker {
public:
    LoopWorker(uint64_t sess, uint64_t conn) : Worker(nullptr, nullptr) {
        m_job.sess_id = sess;
        m_job.conn_id = conn;
        m_job.path = "/f";
        m_job.type = Worker::W_TYPE_UPLOAD;
        EXPECT_EQ(Run(), 0);
    }
    ~LoopWorker() override {
        m_quit = true;
        stopAndJoin(); // before the members the loop reads go
    }

    Worker& worker() { return *this; }
    bool busy() const { return m_busy.load(); }
    bool letGo() const { return m_let_go.load(); }

protected:
    void DoTask() override {
        bool job_pending = true;
        while (!m_quit.load()) {
            barrierCheckpoint();
            if (!job_pending) {
                std::this_thread::yield();
                continue;
            }
            beginJob(m_job);
            m_busy = true;
            while (!isAborted() && !m_quit.load()) {
                std::this_thread::yield();
            }
            endJob();
            m_busy = false;
            m_let_go = isAborted();
            job_pending = false;
        }
        barrierCheckpoint();
    }

private:
    Worker::Job m_job;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_let_go{false};
};

// barrier.wait(), given up after a minute: a hang fails the test instead of stalling the run
// (the barrier is then drained so that the waiting thread can end).
bool waitBounded(WorkerBarrier& barrier) {
    auto done = std::async(std::launch::async, [&barrier] { barrier.wait(); });
    if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) {
        return true;
    }
    while (barrier.pending() > 0) {
        barrier.signal(-1);
    }
    done.wait();
    return false;
}

TEST(WorkerBarrierTest, WorkerWhoseLoopEndsAnswersTheBarrierItKept) {
    // The loop ends while it holds an interrupted job, without ending the job or reaching a
    // checkpoint itself (a return, or an exception out of the event): the thread's end must
    // still let the waiter go and leave the worker idle.
    for (const HeldWorker::End end : {HeldWorker::End::RETURN, HeldWorker::End::THROW}) {
        SCOPED_TRACE(end == HeldWorker::End::RETURN ? "returns" : "throws");
        HeldWorker worker(end);
        ASSERT_EQ(worker.Run(), 0);
        Worker::Job job;
        job.sess_id = 7;
        job.conn_id = 3;
        job.path = "/f";
        job.type = Worker::W_TYPE_DOWNLOAD;
        worker.holdJob(job);

        Worker::AbortFilter filter;
        filter.sess_id = 7;
        filter.sess_id_set = true;
        Worker::Barrier barrier;
        worker.SetAbort(filter, &barrier);
        ASSERT_EQ(barrier.pending(), 1u);
        worker.release();
        EXPECT_TRUE(waitBounded(barrier));
        EXPECT_EQ(worker.Join(), 0);
        EXPECT_EQ(worker.HasFailed(), end == HeldWorker::End::THROW);

        // The job went with the thread: a worker put back to RUN reports none.
        worker.SetState(Task::RUN);
        uint64_t session = 99;
        ustring path = "stale";
        Worker::WorkingType type = Worker::W_TYPE_UPLOAD;
        uint64_t sent = 0;
        uint64_t total = 0;
        worker.GetWorkingStatus(session, path, type, sent, total);
        EXPECT_EQ(session, 0u);
        EXPECT_EQ(path.str(), "");
        EXPECT_EQ(type, Worker::W_TYPE_NONE);
        worker.SetState(Task::STOP);
    }
}

TEST(WorkerBarrierTest, InterruptionWaitsForTheMatchingWorkersOnly) {
    // Sessions 7, 7, 8 and 9; sessions 7 and 9 are on connection 3.
    std::vector<std::unique_ptr<LoopWorker>> loops;
    loops.push_back(std::make_unique<LoopWorker>(7, 3));
    loops.push_back(std::make_unique<LoopWorker>(7, 3));
    loops.push_back(std::make_unique<LoopWorker>(8, 4));
    loops.push_back(std::make_unique<LoopWorker>(9, 3));
    for (auto& l : loops) {
        while (!l->busy()) {
            std::this_thread::yield();
        }
    }

    // The message thread's side: register every matching worker, then wait.
    Worker::AbortFilter filter;
    filter.sess_id = 7;
    filter.sess_id_set = true;
    Worker::Barrier barrier;
    for (auto& l : loops) {
        l->worker().SetAbort(filter, &barrier);
    }
    ASSERT_TRUE(waitBounded(barrier));

    EXPECT_TRUE(loops[0]->letGo());
    EXPECT_TRUE(loops[1]->letGo());
    EXPECT_FALSE(loops[2]->worker().isAborted());
    EXPECT_FALSE(loops[3]->worker().isAborted());
    EXPECT_TRUE(loops[2]->busy());
    EXPECT_TRUE(loops[3]->busy());

    // A second interruption, by connection 3, reaches the worker of session 9 only (the two
    // of session 7 are idle now).
    filter = Worker::AbortFilter();
    filter.conn_id = 3;
    filter.conn_id_set = true;
    Worker::Barrier again;
    for (auto& l : loops) {
        l->worker().SetAbort(filter, &again);
    }
    ASSERT_TRUE(waitBounded(again));
    EXPECT_TRUE(loops[3]->letGo());
    EXPECT_FALSE(loops[2]->worker().isAborted());
    loops.clear();
}

} // namespace
