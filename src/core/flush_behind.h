// FlushBehind: makes the written part of a growing file durable on a thread of its own while
// its writer goes on. On a disk that keeps written data in a cache of its own, an fsync costs
// about as long as the data it flushes (some 0.13 s for 256 MiB here), and starting the
// write-out early does not shorten it; flushed behind the writer, the fsync that must come
// before the rename finds only the last few MiB. Only a head start, like the write-out: it never
// replaces that fsync, and a failure here is left for that fsync to find (logged at DEBUG).
// Owned by the one writer of the file; reached() and the destructor are its calls. The flushes
// use a descriptor of their own (a dup), so the writer may close its own at any time.
#pragma once

#include "core/unique_fd.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class FlushBehind {
public:
    // Starts the thread for the file open as fd; without a dup or a thread nothing is flushed
    // (logged), and the writer's own fsync does all of it.
    explicit FlushBehind(int fd);
    // Stops the thread: a flush under way ends first.
    ~FlushBehind();
    FlushBehind(const FlushBehind&) = delete;
    FlushBehind& operator=(const FlushBehind&) = delete;

    // The file holds `end` bytes now: they are flushed when the thread is free.
    void reached(uint64_t end);
    // Whether the thread runs (for tests and the log).
    bool running() const { return m_thread.joinable(); }

private:
    void run();

    UniqueFd m_fd;
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_target = 0;  // under m_lock: bytes to be flushed
    uint64_t m_flushed = 0; // under m_lock: bytes a finished flush covered
    bool m_stop = false;    // under m_lock
    std::thread m_thread;   // last: starts once the members above exist
};
