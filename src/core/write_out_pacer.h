// WriteOutPacer: starts the write-out of a file written front to back each time another
// kInterval bytes reached it, so the fsync that makes it durable finds little left to write.
// Only a head start: it never replaces that fsync, and a file that cannot take it (not a
// regular file, a file system without it) is left to the fsync alone after the first refusal.
// A plain value owned by the writer of one file; calls go through the file operations' seam.
#pragma once

#include <cstdint>

class WriteOutPacer {
public:
    static constexpr uint64_t kInterval = 8u << 20;

    // The file already holds `start` bytes before the ones this pacer is told of.
    explicit WriteOutPacer(uint64_t start = 0) : m_from(start), m_to(start) {}

    // `length` more bytes were written to fd, right after the ones before.
    void wrote(int fd, uint64_t length);

private:
    uint64_t m_from; // write-out was started for the bytes before this offset
    uint64_t m_to;   // end of what was written
    bool m_on = true;
};
