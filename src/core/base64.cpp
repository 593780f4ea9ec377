// The encoder sizes its result by the input (4 symbols per started 3-byte group). The decoder
// works in 4-symbol groups and stops at the first invalid symbol, misplaced padding or full
// output, so it never writes past `*outlen` bytes.
#include "core/base64.h"

#include <cstdlib>
#include <cstring>

namespace {

// A symbol's position here is its 6-bit value. symbolValue computes the inverse by arithmetic, so
// the two have to change together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Symbol value, or -1 for a byte outside the alphabet.
int symbolValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    // '=' ends up here too, so padding in either of the first two places of a group fails like any
    // foreign byte.
    return -1;
}

char* toMallocBuffer(const std::string& text) {
    char* buf = static_cast<char*>(std::malloc(text.size() + 1));
    if (buf != nullptr) {
        // c_str() has a NUL at index size(), so the extra byte copied is the terminator. An empty
        // text still gives a one-byte buffer, not null.
        std::memcpy(buf, text.c_str(), text.size() + 1);
    }
    return buf;
}

} // namespace

std::string Base64Encode(const unsigned char* data, size_t length) {
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    // Three bytes are packed into 24 bits and cut into four 6-bit indexes: "Man" is 0x4D616E,
    // which gives 19, 22, 5, 46 and so "TWFu".
    for (; i + 3 <= length; i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // Leftover bytes sit at the top of the 24 bits, so the missing low bits read as zero: "M"
    // becomes "TQ==" and "Ma" becomes "TWE=".
    if (length - i == 1) {
        const unsigned v = data[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (length - i == 2) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

char* SzBase64EncBuffer(unsigned char* data, int length) {
    if (data == nullptr) {
        return nullptr;
    }
    // A negative length counts as zero; cast directly it would become a huge size.
    return toMallocBuffer(Base64Encode(data, length > 0 ? static_cast<size_t>(length) : 0));
}

char* SzBase64EncOneLine(unsigned char* data, int length) {
    if (data == nullptr) {
        return nullptr;
    }
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    // Only indexes 0, 3, 6 and so on are looked at: in 41 00 42 00 the zero at index 1 is encoded,
    // while the one at index 3 cuts n to 3.
    for (size_t group = 0; group < n; group += 3) {
        if (data[group] == 0) {
            n = group;
            break;
        }
    }
    return toMallocBuffer(Base64Encode(data, n));
}

bool EncBase64Dec(const char* in, unsigned inlen, char* out, unsigned* outlen) {
    const unsigned room = *outlen;
    unsigned written = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    // Bytes stored before a refusal stay and are counted: with room for 2, "TWFu" leaves "Ma",
    // *outlen 2 and a false result.
    const auto put = [&](int byte) {
        if (written >= room) {
            return false;
        }
        out[written++] = static_cast<char>(byte);
        return true;
    };
    // A trailing partial group is decoded no further and makes the result false.
    bool ok = true;
    bool ended = false;
    unsigned i = 0;
    while (!ended && i + 4 <= inlen) {
        const int a = symbolValue(p[i]);
        const int b = symbolValue(p[i + 1]);
        if (a < 0 || b < 0 || !put((a << 2) | (b >> 4))) {
            ok = false;
            break;
        }
        if (p[i + 2] == '=') {
            // "xx==" must be the last group.
            ok = p[i + 3] == '=' && i + 4 == inlen;
            ended = true;
            break;
        }
        const int c = symbolValue(p[i + 2]);
        if (c < 0 || !put(((b & 15) << 4) | (c >> 2))) {
            ok = false;
            break;
        }
        if (p[i + 3] == '=') {
            ok = i + 4 == inlen;
            ended = true;
            break;
        }
        const int d = symbolValue(p[i + 3]);
        if (d < 0 || !put(((c & 3) << 6) | d)) {
            ok = false;
            break;
        }
        i += 4;
    }
    // The padded endings leave i at the start of their group and have set ok themselves, so this
    // length check must skip them. Empty input passes it, with nothing written.
    if (!ended && ok) {
        ok = i == inlen;
    }
    *outlen = written;
    return ok;
}
