/*
 * Maps opcodes to parameter widths in both directions: a lookup table tells what an opcode
 * carries, and the encoders pick the opcode from the values to be written. Both sides rely on the
 * same order of widths, 1, 2, 4, 8, so a change to one needs the same change to the other.
 * Multi-byte parameters are stored most significant byte first.
 */
#include "sync/delta/rs_constant.h"

#include <array>

namespace {

std::array<RSConstant::CmdInfo, 256> buildTable() {
    std::array<RSConstant::CmdInfo, 256> table{};
    static constexpr uint8_t kWidths[4] = {1, 2, 4, 8};
    for (unsigned op = 0; op < 256; ++op) {
        RSConstant::CmdInfo info{RSConstant::KIND_RESERVED, 0, 0, 0};
        if (op == RSConstant::OP_END) {
            info = {RSConstant::KIND_END, 0, 0, 0};
        } else if (op <= 0x40) {
            info = {RSConstant::KIND_LITERAL, static_cast<uint8_t>(op), 0, 0};
        } else if (op <= RSConstant::OP_LITERAL_N8) {
            info = {RSConstant::KIND_LITERAL, 0, kWidths[op - RSConstant::OP_LITERAL_N1], 0};
        } else if (op <= 0x54) {
            // The 16 copy opcodes form a 4 by 4 grid with the offset width as the row: 0x4E gives
            // code 9, so a 4-byte offset (9 / 4 = 2) and a 2-byte length (9 % 4 = 1).
            const unsigned code = op - RSConstant::OP_COPY_N1_N1;
            info = {RSConstant::KIND_COPY, 0, kWidths[code / 4], kWidths[code % 4]};
        }
        table[op] = info;
    }
    return table;
}

constexpr unsigned kWidthOfCode[4] = {1, 2, 4, 8};

} // namespace

const RSConstant::CmdInfo& RSConstant::getInfo(uint8_t opcode) {
    static const std::array<CmdInfo, 256> table = buildTable();
    return table[opcode];
}

unsigned RSConstant::widthCode(uint64_t value) {
    if (value < 0x100u) {
        return 0;
    }
    if (value < 0x10000u) {
        return 1;
    }
    if (value < 0x100000000ull) {
        return 2;
    }
    return 3;
}

void RSConstant::putBigEndian(unsigned char* out, uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) {
        out[width - 1 - i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

uint64_t RSConstant::getBigEndian(const unsigned char* in, unsigned width) {
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        value = (value << 8) | in[i];
    }
    return value;
}

size_t RSConstant::encodeLiteral(unsigned char* out, uint64_t length) {
    // Lengths 1 to 64 are the opcode itself; 300 becomes 0x42 0x01 0x2C.
    if (length >= 1 && length <= 64) {
        out[0] = static_cast<unsigned char>(length);
        return 1;
    }
    const unsigned code = widthCode(length);
    out[0] = static_cast<unsigned char>(OP_LITERAL_N1 + code);
    putBigEndian(out + 1, length, kWidthOfCode[code]);
    return 1 + kWidthOfCode[code];
}

// Offset 70000 and length 300 have width codes 2 and 1, so the opcode is 0x45 + 8 + 1 = 0x4E and
// the command takes 1 + 4 + 2 = 7 bytes.
size_t RSConstant::encodeCopy(unsigned char* out, uint64_t offset, uint64_t length) {
    const unsigned offset_code = widthCode(offset);
    const unsigned length_code = widthCode(length);
    out[0] = static_cast<unsigned char>(OP_COPY_N1_N1 + 4 * offset_code + length_code);
    putBigEndian(out + 1, offset, kWidthOfCode[offset_code]);
    putBigEndian(out + 1 + kWidthOfCode[offset_code], length, kWidthOfCode[length_code]);
    return 1 + kWidthOfCode[offset_code] + kWidthOfCode[length_code];
}
