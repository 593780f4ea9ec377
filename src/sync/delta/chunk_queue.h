// ChunkQueue: one helper thread that works through the chunks handed to it, in order, while the
// caller goes on: the reader reads and signs the next chunks as the whole-file hash, which no
// other thread can share, works through the earlier ones. The caller keeps a chunk unchanged
// until waitBacklog() says it is done.
// Owned by its handler; push() and waitBacklog() are called by the reader's thread only, and the
// work runs on the helper. The work must leave the handler's state alone until waitBacklog(0)
// returns (the hand-over through the mutex orders every write of the work before that return).
// A chunk below kThreadedMin with nothing queued runs at once on the caller's thread: a small
// file's read then costs no thread at all.
#pragma once

#include "sync/delta/chunk_thread.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class ChunkQueue {
public:
    static constexpr size_t kThreadedMin = ChunkThread::kThreadedMin;
    // What is done with each chunk; it cannot fail.
    using Work = std::function<void(const unsigned char*, size_t)>;

    explicit ChunkQueue(Work work) : m_work(std::move(work)) {}
    // Works through what is queued and ends the helper.
    ~ChunkQueue();
    ChunkQueue(const ChunkQueue&) = delete;
    ChunkQueue& operator=(const ChunkQueue&) = delete;

    // Queues a chunk behind the ones not yet done. When the helper cannot be started the chunk
    // is done at once (after the queued ones).
    void push(const unsigned char* data, size_t length);
    // Returns once at most `backlog` of the pushed chunks are not yet done: every chunk pushed
    // before those is done, and its buffer free again.
    void waitBacklog(size_t backlog);

private:
    void loop();

    Work m_work;
    std::mutex m_mutex;
    std::condition_variable m_wake; // the helper: a chunk was queued, or stop
    std::condition_variable m_done; // the caller: a chunk was done
    std::deque<std::pair<const unsigned char*, size_t>> m_queue; // guarded: queued, not taken
    size_t m_outstanding = 0; // guarded by m_mutex: pushed and not yet done
    bool m_stop = false;      // guarded by m_mutex
    std::thread m_thread;     // the caller's thread only
};
