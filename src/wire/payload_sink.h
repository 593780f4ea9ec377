// PayloadSink: follows a received payload's bytes as they reach its file, so whoever receives a
// file can hash it in the same pass instead of reading it back afterwards.
// Borrowed by the PStream it is set on; called on that stream's owner thread only, in the order
// begin, update..., end, once per payload the stream takes.
#pragma once

#include "core/ustring.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class PayloadSink {
public:
    virtual ~PayloadSink() = default;

    // A payload at the key path `keys` (map keys from the outermost) goes into the open file
    // fd, after the `start` bytes the file already holds (a resumed transfer); `length` more
    // bytes are announced. Returns whether this sink follows it: when false, update and end are
    // not called for this payload.
    virtual bool begin(const std::vector<ustring>& keys, int fd, uint64_t start,
                       uint64_t length) = 0;
    // The next `length` bytes, just written to the file (never bytes that did not reach it).
    virtual void update(const char* data, size_t length) = 0;
    // The payload ended: `complete` when every announced byte reached the file. fd is still
    // open.
    virtual void end(int fd, bool complete) = 0;
};
