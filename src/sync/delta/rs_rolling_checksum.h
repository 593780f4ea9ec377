// RSRollingChecksum: the weak rolling sum of a window of bytes (a = sum of x+31, b = sum of
// (n-i)*(x+31), both modulo 65536; the digest is b*65536 + a).
// A plain value owned by its handler. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

class RSRollingChecksum {
public:
    static constexpr uint32_t CHAR_OFFSET = 31;

    // The code update() sums with: the widest the processor has (the default), or a narrower
    // one, so tests can check every path on any machine. Process-wide; set it only while no
    // reader runs.
    enum class SumPath { Widest, Sse2, Scalar };
    static void setSumPath(SumPath path);

    void clear() {
        count = 0;
        a = 0;
        b = 0;
    }
    // Adds one byte at the end of the window.
    void roll_in(uint8_t y) {
        a += y + CHAR_OFFSET;
        b += a;
        ++count;
    }
    // Removes the front byte of the window.
    void roll_out(uint8_t x) {
        a -= x + CHAR_OFFSET;
        b -= static_cast<uint32_t>(count) * (x + CHAR_OFFSET);
        --count;
    }
    // Slides the window by one byte: `out` leaves at the front, `in` enters at the end.
    void rotate(uint8_t out, uint8_t in) {
        a += static_cast<uint32_t>(in) - out;
        b += a - static_cast<uint32_t>(count) * (out + CHAR_OFFSET);
    }
    // Adds every byte of a buffer at the end of the window, in order: the same sums as roll_in
    // byte by byte, computed a block of bytes at a time (see rs_rolling_checksum.cpp).
    void update(const uint8_t* data, size_t length);
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    uint32_t digest() const { return ((b & 0xFFFFu) << 16) | (a & 0xFFFFu); }

    // The sums are kept modulo 2^32; only their low 16 bits make the digest.
    size_t count = 0;
    uint32_t a = 0;
    uint32_t b = 0;
};
