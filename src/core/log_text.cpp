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

// The length of the valid UTF-8 sequence that starts text at i (the shortest form of a code
// point up to U+10FFFF, no surrogate), or 0 when the byte there starts none.
size_t validSequence(std::string_view text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        return 1;
    }
    size_t len = 0;
    unsigned lo = 0x80; // the bounds of the second byte
    unsigned hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80; // no overlong form
        hi = c == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF; // up to U+10FFFF
    } else {
        return 0;
    }
    if (i + len > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
            return 0;
        }
    }
    return len;
}

} // namespace

std::string EscapeStrayBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t run = 0; // start of the valid run not yet written
    size_t i = 0;
    while (i < text.size()) {
        const size_t len = validSequence(text, i);
        if (len != 0) {
            i += len;
            continue;
        }
        out += EscapeForLog(text.substr(run, i - run));
        appendHexByte(out, static_cast<unsigned char>(text[i]));
        run = ++i;
    }
    out += EscapeForLog(text.substr(run));
    return out;
}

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
