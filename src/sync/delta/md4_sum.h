// Md4Sum: the MD4 digest (RFC 1320) of content fed in pieces. The digest of a large file is one
// long chain of dependent steps, so its speed is that chain's latency: each step here is written
// so that only two or three operations wait for the step before it (OpenSSL's form has four or
// five). A plain value owned by its user; not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>

class Md4Sum {
public:
    Md4Sum() { reset(); }
    void reset();
    void update(const void* data, size_t length);
    // Writes the 16-byte digest; reset() must come before the next update.
    void finish(unsigned char out[16]);

private:
    uint32_t m_state[4] = {};
    uint64_t m_length = 0; // bytes fed
    unsigned char m_block[64] = {};
    size_t m_held = 0; // bytes of a partial block in m_block
};
