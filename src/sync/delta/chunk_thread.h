// ChunkThread: one helper thread on which a handler works through a chunk while the reader's own
// thread and the other handlers work through the same chunk, so hash, signature and delta of one
// read cost the longest of the three instead of their sum.
// Owned by its handler; start() and wait() are called by the reader's thread only, and the job
// runs on the helper. The job must leave the handler's state alone until wait() returns (the
// hand-over through the mutex orders every write of the job before wait()'s return).
// Chunks below kThreadedMin run at once on the caller's thread: a small file's read then costs no
// thread at all.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

class ChunkThread {
public:
    // Chunks of at least this many bytes go to the helper thread.
    static constexpr size_t kThreadedMin = 256 * 1024;

    ChunkThread() = default;
    // Waits for a job in progress and ends the helper.
    ~ChunkThread();
    ChunkThread(const ChunkThread&) = delete;
    ChunkThread& operator=(const ChunkThread&) = delete;

    // Runs `job` for a chunk of `length` bytes: on the helper (started at the first large chunk)
    // when the chunk is large, at once otherwise; its result is what the next wait() returns.
    // A job still running is waited for first. When the helper cannot be started the job runs
    // at once.
    void start(size_t length, std::function<int()> job);
    // The result of the last job (0 when none ran since the last wait), once it has finished.
    [[nodiscard]] int wait();

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<int()> m_job; // guarded by m_mutex: the job handed over, not yet taken
    bool m_busy = false;        // guarded by m_mutex: a job was handed over and has not finished
    bool m_stop = false;        // guarded by m_mutex
    int m_result = 0;           // guarded by m_mutex
    std::thread m_thread;       // the reader's thread only
};
