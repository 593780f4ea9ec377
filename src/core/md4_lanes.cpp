// Eight (or sixteen) windows at once: lane i of every 256-bit register holds window i's state, and each
// message word is gathered from the eight windows by its offset (i * stride). All windows have
// the same length, so their padding has the same shape: the whole 64-byte blocks come straight
// from the windows, the last one or two blocks (tail, 0x80, zeros, bit length) are built per
// window in a small buffer and go through the same rounds.
#include "core/md4_lanes.h"

#include "core/legacy_crypto.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ORVANTA_MD4_AVX2 1
#endif

namespace {

Md4LanePath g_path = Md4LanePath::Widest;

void digestEachAlone(const unsigned char* data, size_t length, size_t stride, size_t count,
                     unsigned char (*out)[16]) {
    for (size_t i = 0; i < count; ++i) {
        Md4DigestInto(data + i * stride, length, out[i]);
    }
}


// The padded end of every lane's window, 128 bytes per lane in `ends` (lanes past `count` take
// the first window's): the tail, 0x80, zeros and the bit length. The number of 64-byte blocks
// the end takes, the same for every lane.
size_t padEnds(const unsigned char* data, size_t length, size_t stride, size_t count,
               size_t lanes, unsigned char* ends) {
    const size_t whole = length / 64;
    const size_t tail = length % 64;
    const size_t end_blocks = tail < 56 ? 1 : 2;
    const uint64_t bits = static_cast<uint64_t>(length) * 8;
    for (size_t i = 0; i < lanes; ++i) {
        unsigned char* e = ends + 128 * i;
        std::memset(e, 0, 128);
        std::memcpy(e, data + (i < count ? i * stride : 0) + 64 * whole, tail);
        e[tail] = 0x80;
        for (int byte = 0; byte < 8; ++byte) {
            e[64 * end_blocks - 8 + byte] = static_cast<unsigned char>(bits >> (8 * byte));
        }
    }
    return end_blocks;
}

// The digests of the first `count` lanes: word w of lane i is words[w * lanes + i].
void putDigests(const uint32_t* words, size_t lanes, size_t count, unsigned char (*out)[16]) {
    for (size_t i = 0; i < count; ++i) {
        for (size_t w = 0; w < 4; ++w) {
            for (int byte = 0; byte < 4; ++byte) {
                out[i][4 * w + byte] = static_cast<unsigned char>(words[w * lanes + i] >> (8 * byte));
            }
        }
    }
}

#if defined(ORVANTA_MD4_AVX2)
constexpr size_t kLanes = 8;

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

#define MD4_TARGET __attribute__((target("avx2")))

MD4_TARGET inline __m256i rotl(__m256i x, int s) {
    return _mm256_or_si256(_mm256_slli_epi32(x, s), _mm256_srli_epi32(x, 32 - s));
}

MD4_TARGET inline __m256i f(__m256i x, __m256i y, __m256i z) {
    return _mm256_xor_si256(z, _mm256_and_si256(x, _mm256_xor_si256(y, z)));
}
MD4_TARGET inline __m256i g(__m256i x, __m256i y, __m256i z) {
    return _mm256_or_si256(_mm256_and_si256(x, y), _mm256_and_si256(z, _mm256_or_si256(x, y)));
}
MD4_TARGET inline __m256i h(__m256i x, __m256i y, __m256i z) {
    return _mm256_xor_si256(x, _mm256_xor_si256(y, z));
}

struct LaneState {
    __m256i a, b, c, d;
};

// One 64-byte block of each lane: word k of lane i is the 32-bit little-endian word at
// base + offsets[i] + 4 k.
MD4_TARGET void compress(LaneState& st, const unsigned char* base, __m256i offsets) {
    __m256i x[16];
    for (int k = 0; k < 16; ++k) {
        x[k] = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base + 4 * k), offsets, 1);
    }
    __m256i a = st.a, b = st.b, c = st.c, d = st.d;
    const __m256i k2 = _mm256_set1_epi32(0x5A827999);
    const __m256i k3 = _mm256_set1_epi32(0x6ED9EBA1);
#define MD4_R1(A, B, C, D, K, S) A = rotl(_mm256_add_epi32(_mm256_add_epi32(A, f(B, C, D)), x[K]), S)
#define MD4_R2(A, B, C, D, K, S)                                                                   \
    A = rotl(_mm256_add_epi32(_mm256_add_epi32(A, g(B, C, D)), _mm256_add_epi32(x[K], k2)), S)
#define MD4_R3(A, B, C, D, K, S)                                                                   \
    A = rotl(_mm256_add_epi32(_mm256_add_epi32(A, h(B, C, D)), _mm256_add_epi32(x[K], k3)), S)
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
    static constexpr int kOrder3[4] = {0, 2, 1, 3};
    for (int k : kOrder3) {
        MD4_R3(a, b, c, d, k, 3);
        MD4_R3(d, a, b, c, k + 8, 9);
        MD4_R3(c, d, a, b, k + 4, 11);
        MD4_R3(b, c, d, a, k + 12, 15);
    }
#undef MD4_R1
#undef MD4_R2
#undef MD4_R3
    st.a = _mm256_add_epi32(st.a, a);
    st.b = _mm256_add_epi32(st.b, b);
    st.c = _mm256_add_epi32(st.c, c);
    st.d = _mm256_add_epi32(st.d, d);
}

// Eight windows (fewer are filled with copies of the first; their digests are dropped).
MD4_TARGET void digestEight(const unsigned char* data, size_t length, size_t stride, size_t count,
                            unsigned char (*out)[16]) {
    LaneState st{_mm256_set1_epi32(0x67452301), _mm256_set1_epi32(static_cast<int>(0xEFCDAB89)),
                 _mm256_set1_epi32(static_cast<int>(0x98BADCFE)), _mm256_set1_epi32(0x10325476)};
    alignas(32) int32_t offs[kLanes];
    for (size_t i = 0; i < kLanes; ++i) {
        offs[i] = static_cast<int32_t>(i < count ? i * stride : 0);
    }
    const __m256i offsets = _mm256_load_si256(reinterpret_cast<const __m256i*>(offs));
    const size_t whole = length / 64;
    for (size_t blk = 0; blk < whole; ++blk) {
        compress(st, data + 64 * blk, offsets);
    }
    alignas(32) unsigned char ends[kLanes][128];
    const size_t end_blocks = padEnds(data, length, stride, count, kLanes, &ends[0][0]);
    const __m256i end_offsets = _mm256_setr_epi32(0, 128, 256, 384, 512, 640, 768, 896);
    for (size_t blk = 0; blk < end_blocks; ++blk) {
        compress(st, &ends[0][0] + 64 * blk, end_offsets);
    }
    alignas(32) uint32_t words[4][kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(words[0]), st.a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(words[1]), st.b);
    _mm256_store_si256(reinterpret_cast<__m256i*>(words[2]), st.c);
    _mm256_store_si256(reinterpret_cast<__m256i*>(words[3]), st.d);
    putDigests(&words[0][0], kLanes, count, out);
}

// The same with sixteen lanes where the processor has AVX-512: one ternary-logic instruction per
// round function and a native rotate.
constexpr size_t kWideLanes = 16;

bool haveAvx512() {
    static const bool have = __builtin_cpu_supports("avx512f");
    return have;
}

#define MD4_TARGET512 __attribute__((target("avx512f")))

struct WideState {
    __m512i a, b, c, d;
};

MD4_TARGET512 void compressWide(WideState& st, const unsigned char* base, __m512i offsets) {
    __m512i x[16];
    for (int k = 0; k < 16; ++k) {
        // The masked forms: the plain ones start from an undefined register, which GCC 12
        // reports as used uninitialized.
        x[k] = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, offsets, base + 4 * k, 1);
    }
    __m512i a = st.a, b = st.b, c = st.c, d = st.d;
    const __m512i k2 = _mm512_set1_epi32(0x5A827999);
    const __m512i k3 = _mm512_set1_epi32(0x6ED9EBA1);
    // 0xCA: x ? y : z (F); 0xE8: majority (G); 0x96: x ^ y ^ z (H).
#define MD4_W(A, B, C, D, X, S, FN)                                                                \
    A = _mm512_maskz_rol_epi32(                                                                    \
        0xFFFF, _mm512_add_epi32(_mm512_add_epi32(A, X), _mm512_ternarylogic_epi32(B, C, D, FN)), S)
    for (int k = 0; k < 16; k += 4) {
        MD4_W(a, b, c, d, x[k], 3, 0xCA);
        MD4_W(d, a, b, c, x[k + 1], 7, 0xCA);
        MD4_W(c, d, a, b, x[k + 2], 11, 0xCA);
        MD4_W(b, c, d, a, x[k + 3], 19, 0xCA);
    }
    for (int k = 0; k < 4; ++k) {
        MD4_W(a, b, c, d, _mm512_add_epi32(x[k], k2), 3, 0xE8);
        MD4_W(d, a, b, c, _mm512_add_epi32(x[k + 4], k2), 5, 0xE8);
        MD4_W(c, d, a, b, _mm512_add_epi32(x[k + 8], k2), 9, 0xE8);
        MD4_W(b, c, d, a, _mm512_add_epi32(x[k + 12], k2), 13, 0xE8);
    }
    static constexpr int kOrder3[4] = {0, 2, 1, 3};
    for (int k : kOrder3) {
        MD4_W(a, b, c, d, _mm512_add_epi32(x[k], k3), 3, 0x96);
        MD4_W(d, a, b, c, _mm512_add_epi32(x[k + 8], k3), 9, 0x96);
        MD4_W(c, d, a, b, _mm512_add_epi32(x[k + 4], k3), 11, 0x96);
        MD4_W(b, c, d, a, _mm512_add_epi32(x[k + 12], k3), 15, 0x96);
    }
#undef MD4_W
    st.a = _mm512_add_epi32(st.a, a);
    st.b = _mm512_add_epi32(st.b, b);
    st.c = _mm512_add_epi32(st.c, c);
    st.d = _mm512_add_epi32(st.d, d);
}

MD4_TARGET512 void digestSixteen(const unsigned char* data, size_t length, size_t stride,
                                 size_t count, unsigned char (*out)[16]) {
    WideState st{_mm512_set1_epi32(0x67452301), _mm512_set1_epi32(static_cast<int>(0xEFCDAB89)),
                 _mm512_set1_epi32(static_cast<int>(0x98BADCFE)), _mm512_set1_epi32(0x10325476)};
    alignas(64) int32_t offs[kWideLanes];
    for (size_t i = 0; i < kWideLanes; ++i) {
        offs[i] = static_cast<int32_t>(i < count ? i * stride : 0);
    }
    const __m512i offsets = _mm512_load_si512(offs);
    const size_t whole = length / 64;
    for (size_t blk = 0; blk < whole; ++blk) {
        compressWide(st, data + 64 * blk, offsets);
    }
    alignas(64) unsigned char ends[kWideLanes][128];
    const size_t end_blocks = padEnds(data, length, stride, count, kWideLanes, &ends[0][0]);
    alignas(64) int32_t end_offs[kWideLanes];
    for (size_t i = 0; i < kWideLanes; ++i) {
        end_offs[i] = static_cast<int32_t>(128 * i);
    }
    const __m512i end_offsets = _mm512_load_si512(end_offs);
    for (size_t blk = 0; blk < end_blocks; ++blk) {
        compressWide(st, &ends[0][0] + 64 * blk, end_offsets);
    }
    alignas(64) uint32_t words[4][kWideLanes];
    _mm512_store_si512(words[0], st.a);
    _mm512_store_si512(words[1], st.b);
    _mm512_store_si512(words[2], st.c);
    _mm512_store_si512(words[3], st.d);
    putDigests(&words[0][0], kWideLanes, count, out);
}
#endif

} // namespace

void SetMd4LanePath(Md4LanePath path) {
    g_path = path;
}

void Md4DigestStrided(const void* data, size_t length, size_t stride, size_t count,
                      unsigned char (*out)[16]) {
    const auto* bytes = static_cast<const unsigned char*>(data);
#if defined(ORVANTA_MD4_AVX2)
    // Lane offsets are 32-bit: windows further apart than that go one by one.
    const bool lanes_fit = stride <= static_cast<size_t>(INT32_MAX) / kLanes;
    if (g_path == Md4LanePath::Widest && count > kLanes && lanes_fit &&
        stride <= static_cast<size_t>(INT32_MAX) / kWideLanes && haveAvx512() && haveAvx2()) {
        size_t i = 0;
        for (; i < count && count - i > kLanes; i += kWideLanes) {
            const size_t n = count - i < kWideLanes ? count - i : kWideLanes;
            digestSixteen(bytes + i * stride, length, stride, n, out + i);
        }
        if (i < count) {
            digestEight(bytes + i * stride, length, stride, count - i, out + i);
        }
        return;
    }
    if (g_path != Md4LanePath::Single && count > 1 && lanes_fit && haveAvx2()) {
        for (size_t i = 0; i < count; i += kLanes) {
            const size_t n = count - i < kLanes ? count - i : kLanes;
            digestEight(bytes + i * stride, length, stride, n, out + i);
        }
        return;
    }
#endif
    digestEachAlone(bytes, length, stride, count, out);
}
