// One pass over the bytes; the result grows only where an escape is written. The backslash is
// escaped as well, so an escape in the log always stands for exactly one byte of the value and
// a value cannot pass a literal "\n" off as an escaped line break.
#include "core/log_text.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHexByte(std::string& out, unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

void appendCodePoint(std::string& out, unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(code >> shift) & 0xF];
    }
}

} // namespace

std::string EscapeForLog(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F) {
            appendHexByte(out, c);
            continue;
        }
        // C1 controls: C2 80 .. C2 9F.
        if (c == 0xC2 && i + 1 < n) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                appendCodePoint(out, next);
                ++i;
                continue;
            }
        }
        // Line and paragraph separators: E2 80 A8 and E2 80 A9.
        if (c == 0xE2 && i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0x80) {
            const auto last = static_cast<unsigned char>(text[i + 2]);
            if (last == 0xA8 || last == 0xA9) {
                appendCodePoint(out, 0x2000u + (last - 0x80u)); // U+2028, U+2029
                i += 2;
                continue;
            }
        }
        out += static_cast<char>(c);
    }
    return out;
}
