// RSConstant: the fixed numbers of the signature and delta files (magics, opcodes, the table
// of the 256 command opcodes) and the encoders of the narrowest command forms.
// Static data and pure functions only.
// Thread-safe: the opcode table is built once at first use.
#pragma once

#include <cstddef>
#include <cstdint>

struct RSConstant {
    static constexpr uint32_t MAGIC_SIGNATURE = 0x72730136; // "rs", 0x01, "6"
    static constexpr uint32_t MAGIC_DELTA = 0x72730236;     // "rs", 0x02, "6"

    static constexpr uint8_t OP_END = 0x00;
    static constexpr uint8_t OP_LITERAL_N1 = 0x41;
    static constexpr uint8_t OP_LITERAL_N2 = 0x42;
    static constexpr uint8_t OP_LITERAL_N4 = 0x43;
    static constexpr uint8_t OP_LITERAL_N8 = 0x44;
    static constexpr uint8_t OP_COPY_N1_N1 = 0x45;
    static constexpr uint8_t OP_COPY_N2_N1 = 0x49;
    static constexpr uint8_t OP_COPY_N4_N1 = 0x4D;
    static constexpr uint8_t OP_COPY_N8_N1 = 0x51;

    // Longest encoded command headers (opcode and parameters).
    static constexpr size_t kMaxLiteralHeader = 9;
    static constexpr size_t kMaxCopyCommand = 17;

    enum Kind : uint8_t { KIND_END = 0, KIND_LITERAL = 1, KIND_COPY = 2, KIND_RESERVED = 3 };

    struct CmdInfo {
        uint8_t type;      // Kind
        uint8_t immediate; // literal length carried in the opcode, else 0
        uint8_t len_1;     // width in bytes of the first parameter, 0 when absent
        uint8_t len_2;     // width in bytes of the second parameter, 0 when absent
    };

    static const CmdInfo& getInfo(uint8_t opcode);

    // Width code 0..3 of the narrowest of 1, 2, 4, 8 bytes that holds `value`.
    static unsigned widthCode(uint64_t value);
    // Writes the narrowest LITERAL header for `length` (> 0) bytes; returns its size.
    static size_t encodeLiteral(unsigned char* out, uint64_t length);
    // Writes the narrowest COPY command; returns its size.
    static size_t encodeCopy(unsigned char* out, uint64_t offset, uint64_t length);
    // Big-endian helpers.
    static void putBigEndian(unsigned char* out, uint64_t value, unsigned width);
    static uint64_t getBigEndian(const unsigned char* in, unsigned width);
};
