// Output helpers of the signature and delta handlers: buffered bytes, pending writes, header words.
// Free functions without state; the buffer and descriptors stay the calling handler's.
// Run on the reader's thread of the handler that owns the output; no lock.
#pragma once

#include "sync/delta/byte_buffer.h"
#include "sync/delta/xio.h"

#include <cstdint>

// Writes buf's bytes to fd in one call and empties buf (also on failure). 0 (also for an empty
// buf), or -1 after a diagnostic.
[[nodiscard]] int writeBufferNow(const fd_t& fd, ByteBuffer& buf);

// Waits for aio's pending write, if any, and then empties buf, the bytes it wrote. 0, or -1
// after a diagnostic when the write failed.
[[nodiscard]] int waitPendingWrite(fd_aio_t& aio, ByteBuffer& buf);

// Writes value to fd as a 4-byte big-endian word. 0, or -1 after a diagnostic.
[[nodiscard]] int writeWord(const fd_t& fd, uint32_t value);
// The signature file's header (magic, block length, strong-sum length) in one write: a small
// file's signature is written by a few calls, and three for its first twelve bytes were most.
[[nodiscard]] int writeSignatureHeader(const fd_t& fd, uint32_t block_size, uint32_t hash_size);
