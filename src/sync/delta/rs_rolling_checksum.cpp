// Adding L bytes y(0) .. y(L-1) to a window with sums (a, b) is the same as L roll_in steps:
//   a' = a + S + 31 L                       where S = sum of y(i)
//   b' = b + L a + W + 31 L (L + 1) / 2     where W = sum of (L - i) y(i)
// so only S and W depend on the bytes, and both can be summed without the byte-to-byte
// dependency of the naive loop. With SSE2, 16 bytes at a time: psadbw sums the bytes, pmaddwd
// weighs them, and the running total of S before each group gives the 16-byte shift of W.
// Everything is modulo 2^32, which keeps the low 16 bits that make the digest exact.
#include "sync/delta/rs_rolling_checksum.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ORVANTA_ROLLSUM_AVX2 1
#endif

namespace {

RSRollingChecksum::SumPath g_sum_path = RSRollingChecksum::SumPath::Widest;

#if defined(ORVANTA_ROLLSUM_AVX2)
// The same sums 32 bytes at a time, for processors that have AVX2 (chosen at run time).
__attribute__((target("avx2"))) size_t sumGroups32(const uint8_t* data, size_t length,
                                                   uint32_t& s_out, uint32_t& w_out) {
    const size_t groups = length / 32;
    if (groups == 0) {
        return 0;
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i weights =
        _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                         13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    __m256i v_s = zero;
    __m256i v_prefix = zero;
    __m256i v_w = zero;
    for (size_t g = 0; g < groups; ++g) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * g));
        v_prefix = _mm256_add_epi32(v_prefix, v_s);
        v_s = _mm256_add_epi32(v_s, _mm256_sad_epu8(bytes, zero));
        v_w = _mm256_add_epi32(v_w, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
    }
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v_s);
    const uint32_t group_s = lanes[0] + lanes[2] + lanes[4] + lanes[6];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v_prefix);
    const uint32_t prefix = lanes[0] + lanes[2] + lanes[4] + lanes[6];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v_w);
    uint32_t group_w = 0;
    for (uint32_t lane : lanes) {
        group_w += lane;
    }
    s_out = group_s;
    w_out = group_w + 32u * prefix;
    return 32 * groups;
}

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// S and W of `length` bytes.
void sumBytes(const uint8_t* data, size_t length, uint32_t& s_out, uint32_t& w_out) {
    uint32_t s = 0;
    uint32_t w = 0;
    size_t i = 0;
#if defined(ORVANTA_ROLLSUM_AVX2)
    if (g_sum_path == RSRollingChecksum::SumPath::Widest && haveAvx2()) {
        i = sumGroups32(data, length, s, w);
    }
#endif
#if defined(__SSE2__)
    const size_t groups =
        i == 0 && g_sum_path != RSRollingChecksum::SumPath::Scalar ? length / 16 : 0;
    if (groups > 0) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i weights_lo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
        const __m128i weights_hi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
        __m128i v_s = zero;      // sum of the bytes so far (two 64-bit lanes)
        __m128i v_prefix = zero; // sum over groups of v_s before the group
        __m128i v_w = zero;      // sum of the in-group weighted bytes (four 32-bit lanes)
        for (size_t g = 0; g < groups; ++g) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g));
            v_prefix = _mm_add_epi32(v_prefix, v_s);
            v_s = _mm_add_epi32(v_s, _mm_sad_epu8(bytes, zero));
            const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
            const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
            v_w = _mm_add_epi32(v_w, _mm_madd_epi16(lo, weights_lo));
            v_w = _mm_add_epi32(v_w, _mm_madd_epi16(hi, weights_hi));
        }
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v_s);
        const uint32_t group_s = lanes[0] + lanes[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v_prefix);
        const uint32_t prefix = lanes[0] + lanes[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v_w);
        const uint32_t group_w = lanes[0] + lanes[1] + lanes[2] + lanes[3];
        // Byte j of group g has weight 16 G - 16 g - j: its in-group weight 16 - j, plus 16 for
        // every later group, which is what `prefix` counts (each group's sum once per later group).
        s = group_s;
        w = group_w + 16u * prefix;
        i = 16 * groups;
    }
#endif
    // The remaining bytes: each step weighs everything added so far once more.
    for (; i < length; ++i) {
        s += data[i];
        w += s;
    }
    // The loop above gives W for the grouped part followed by the tail with weights counted
    // from the end, as required.
    s_out = s;
    w_out = w;
}

} // namespace

void RSRollingChecksum::setSumPath(SumPath path) {
    g_sum_path = path;
}

void RSRollingChecksum::update(const uint8_t* data, size_t length) {
    uint32_t s = 0;
    uint32_t w = 0;
    sumBytes(data, length, s, w);
    const auto l = static_cast<uint32_t>(length);
    // 31 L (L + 1) / 2 without overflow trouble: halve the even factor first.
    const uint32_t offset_b =
        (length % 2 == 0) ? CHAR_OFFSET * (l / 2) * (l + 1) : CHAR_OFFSET * l * ((l + 1) / 2);
    b += l * a + w + offset_b;
    a += s + CHAR_OFFSET * l;
    count += length;
}
