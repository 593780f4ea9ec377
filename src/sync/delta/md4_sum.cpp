// The rounds of RFC 1320 with the additions ordered for a short chain. A step computes
// a = (a + f(b, c, d) + X[k] + K) <<< s, where b is the step before's result and c, d, a are
// older. Everything but b is summed first; only f's use of b and the last add and rotate wait
// for b:
//   round 1, f = d ^ (b & (c ^ d))                     and, xor, add, rotate
//   round 2, f = maj(b, c, d) = (c & d) + (b & (c ^ d)) (the two terms share no bit) and, add,
//            rotate (c & d goes into the early sum)
//   round 3, f = b ^ (c ^ d)                           xor, add, rotate
#include "sync/delta/md4_sum.h"

#include <bit>
#include <cstring>
#include <initializer_list>

namespace {

inline uint32_t rotl(uint32_t x, int s) {
    return (x << s) | (x >> (32 - s));
}

#define MD4_R1(a, b, c, d, k, s)                                                                   \
    do {                                                                                           \
        const uint32_t early = a + x[k];                                                           \
        a = rotl(early + (d ^ (b & (c ^ d))), s);                                                  \
    } while (0)
#define MD4_R2(a, b, c, d, k, s)                                                                   \
    do {                                                                                           \
        const uint32_t early = a + x[k] + 0x5A827999u + (c & d);                                   \
        a = rotl(early + (b & (c ^ d)), s);                                                        \
    } while (0)
#define MD4_R3(a, b, c, d, k, s)                                                                   \
    do {                                                                                           \
        const uint32_t early = a + x[k] + 0x6ED9EBA1u;                                             \
        a = rotl(early + (b ^ (c ^ d)), s);                                                        \
    } while (0)

void md4Blocks(uint32_t state[4], const unsigned char* p, size_t count) {
    uint32_t sa = state[0];
    uint32_t sb = state[1];
    uint32_t sc = state[2];
    uint32_t sd = state[3];
    for (size_t n = 0; n < count; ++n, p += 64) {
        uint32_t x[16];
        std::memcpy(x, p, 64);
        if constexpr (std::endian::native == std::endian::big) {
            for (uint32_t& word : x) {
                word = __builtin_bswap32(word);
            }
        }
        uint32_t a = sa;
        uint32_t b = sb;
        uint32_t c = sc;
        uint32_t d = sd;
        for (int k = 0; k < 16; k += 4) {
            MD4_R1(a, b, c, d, k, 3);
            MD4_R1(d, a, b, c, k + 1, 7);
            MD4_R1(c, d, a, b, k + 2, 11);
            MD4_R1(b, c, d, a, k + 3, 19);
        }
        for (int k = 0; k < 4; ++k) {
            MD4_R2(a, b, c, d, k, 3);
            MD4_R2(d, a, b, c, k + 4, 5);
            MD4_R2(c, d, a, b, k + 8, 9);
            MD4_R2(b, c, d, a, k + 12, 13);
        }
        for (const int k : {0, 2, 1, 3}) {
            MD4_R3(a, b, c, d, k, 3);
            MD4_R3(d, a, b, c, k + 8, 9);
            MD4_R3(c, d, a, b, k + 4, 11);
            MD4_R3(b, c, d, a, k + 12, 15);
        }
        sa += a;
        sb += b;
        sc += c;
        sd += d;
    }
    state[0] = sa;
    state[1] = sb;
    state[2] = sc;
    state[3] = sd;
}

#undef MD4_R1
#undef MD4_R2
#undef MD4_R3

} // namespace

void Md4Sum::reset() {
    m_state[0] = 0x67452301u;
    m_state[1] = 0xefcdab89u;
    m_state[2] = 0x98badcfeu;
    m_state[3] = 0x10325476u;
    m_length = 0;
    m_held = 0;
}

void Md4Sum::update(const void* data, size_t length) {
    const auto* in = static_cast<const unsigned char*>(data);
    m_length += length;
    if (m_held > 0) {
        const size_t take = length < 64 - m_held ? length : 64 - m_held;
        std::memcpy(m_block + m_held, in, take);
        m_held += take;
        in += take;
        length -= take;
        if (m_held < 64) {
            return;
        }
        md4Blocks(m_state, m_block, 1);
        m_held = 0;
    }
    const size_t whole = length / 64;
    if (whole > 0) {
        md4Blocks(m_state, in, whole);
        in += whole * 64;
        length -= whole * 64;
    }
    if (length > 0) {
        std::memcpy(m_block, in, length);
        m_held = length;
    }
}

void Md4Sum::finish(unsigned char out[16]) {
    // 0x80, zeros up to 56 bytes into a block, then the length in bits (little-endian).
    const uint64_t bits = m_length * 8;
    unsigned char pad[72] = {0x80};
    const size_t zeros = (m_held < 56 ? 56 : 120) - m_held;
    for (int i = 0; i < 8; ++i) {
        pad[zeros + static_cast<size_t>(i)] = static_cast<unsigned char>(bits >> (8 * i));
    }
    update(pad, zeros + 8);
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < 4; ++i) {
            out[4 * w + i] = static_cast<unsigned char>(m_state[w] >> (8 * i));
        }
    }
}
