// MD4 digests of many equal-length windows at a fixed distance from each other (the blocks of a
// signature, the windows a delta checks one block apart), several at a time in the lanes of the
// processor's vector registers: sixteen with AVX-512, eight with AVX2, one by one otherwise. Each digest is the MD4
// (RFC 1320) of its window, the same bytes Md4DigestInto gives.
// Free functions; the path setting is process-wide and meant for tests only. Thread-safe.
#pragma once

#include <cstddef>

// Digests of `count` windows of `length` bytes, window i at data + i * stride, into out[i].
// `stride` may be anything up to 2^31 - 1 bytes (0 digests the same window `count` times).
void Md4DigestStrided(const void* data, size_t length, size_t stride, size_t count,
                      unsigned char (*out)[16]);

// The code Md4DigestStrided uses: the widest the processor has (the default), at most eight
// lanes, or one window at a time, so tests can check every path the machine has. Set it only
// while no digest runs.
enum class Md4LanePath { Widest, Eight, Single };
void SetMd4LanePath(Md4LanePath path);
