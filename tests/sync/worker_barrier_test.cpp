// The worker barrier and the interruption protocol with real threads: the message thread's
// wait returns only after every interrupted worker has let go of its event.
#include "sync/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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

TEST(WorkerBarrierTest, WaitReturnsAfterEveryRegisteredThreadSignalled) {
    constexpr int kThreads = 8;
    WorkerBarrier barrier;
    for (int i = 0; i < kThreads; ++i) {
        barrier.increase(i);
    }
    std::atomic<int> signalled{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&barrier, &signalled, i] {
            signalled.fetch_add(1);
            barrier.signal(i);
        });
    }
    barrier.wait();
    // Every signal came before wait returned: each thread counted itself first.
    EXPECT_EQ(signalled.load(), kThreads);
    EXPECT_EQ(barrier.pending(), 0u);
    for (std::thread& t : threads) {
        t.join();
    }
}

// One worker's loop, in the shape of the real one: the barrier is answered at the top of each
// turn; a turn takes one job and holds it until the job is aborted (or the loop quits).
class WorkerLoop {
public:
    WorkerLoop(uint64_t sess, uint64_t conn) : m_worker(nullptr, nullptr) {
        m_job.sess_id = sess;
        m_job.conn_id = conn;
        m_job.path = "/f";
        m_job.type = Worker::W_TYPE_UPLOAD;
        m_thread = std::thread([this] { loop(); });
    }
    ~WorkerLoop() {
        m_quit = true;
        m_thread.join();
    }

    Worker& worker() { return m_worker; }
    bool busy() const { return m_busy.load(); }
    bool letGo() const { return m_let_go.load(); }

private:
    void loop() {
        bool job_pending = true;
        while (!m_quit.load()) {
            m_worker.barrierCheckpoint();
            if (!job_pending) {
                std::this_thread::yield();
                continue;
            }
            m_worker.beginJob(m_job);
            m_busy = true;
            while (!m_worker.isAborted() && !m_quit.load()) {
                std::this_thread::yield();
            }
            m_worker.endJob();
            m_busy = false;
            m_let_go = m_worker.isAborted();
            job_pending = false;
        }
        m_worker.barrierCheckpoint();
    }

    Worker m_worker;
    Worker::Job m_job;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_let_go{false};
    std::thread m_thread;
};

TEST(WorkerBarrierTest, InterruptionWaitsForTheMatchingWorkersOnly) {
    // Sessions 7, 7, 8 and 9; sessions 7 and 9 are on connection 3.
    std::vector<std::unique_ptr<WorkerLoop>> loops;
    loops.push_back(std::make_unique<WorkerLoop>(7, 3));
    loops.push_back(std::make_unique<WorkerLoop>(7, 3));
    loops.push_back(std::make_unique<WorkerLoop>(8, 4));
    loops.push_back(std::make_unique<WorkerLoop>(9, 3));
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
    barrier.wait();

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
    again.wait();
    EXPECT_TRUE(loops[3]->letGo());
    EXPECT_FALSE(loops[2]->worker().isAborted());
    loops.clear();
}

} // namespace
