// Deterministic test content and its MD4 in hex, as the server and the records write it.
// Free functions without state.
// Thread-safe.
#pragma once

#include "support/test_text.h"

#include "core/legacy_crypto.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

// Deterministic pseudo-random bytes (xorshift64), different for every seed.
inline std::string randomBytes(size_t n, uint64_t seed) {
    std::string out(n, '\0');
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = static_cast<char>(x >> 24);
    }
    return out;
}

inline std::string md4Hex(const std::string& data) {
    return hex(Md4Digest(data));
}

} // namespace testsupport
