// WriteOutPacer: starts the write-out of a file written front to back each time another
// kInterval bytes reached it, so the fsync that makes it durable finds little left to write.
// A file that grows past kFlushFrom is also flushed behind its writer (FlushBehind), every
// kFlushStep bytes, since the disk's own cache makes a late fsync slow however early the
// write-out started. Only a head start: it never replaces that fsync, and a file that cannot
// take it (not a regular file, a file system without it) is left to the fsync alone after the
// first refusal.
// A value owned by the writer of one file (movable, not copyable); calls go through the file
// operations' seam. finish() (or the destructor) ends the flushing behind before the fsync.
#pragma once

#include "core/flush_behind.h"

#include <cstdint>
#include <memory>

class WriteOutPacer {
public:
    static constexpr uint64_t kInterval = 8u << 20;
    static constexpr uint64_t kFlushFrom = 32u << 20;
    static constexpr uint64_t kFlushStep = 16u << 20;

    // The file already holds `start` bytes before the ones this pacer is told of.
    explicit WriteOutPacer(uint64_t start = 0) : m_from(start), m_to(start) {}

    // `length` more bytes were written to fd, right after the ones before.
    void wrote(int fd, uint64_t length);
    // The writer is done: a flush under way ends first, and no other starts.
    void finish() {
        m_flush.reset();
        m_flush_ended = true;
    }

private:
    uint64_t m_from;             // write-out was started for the bytes before this offset
    uint64_t m_to;               // end of what was written
    uint64_t m_flush_asked = 0;  // end of what the flush behind was last told of
    bool m_on = true;
    bool m_flush_ended = false;
    std::unique_ptr<FlushBehind> m_flush;
};
