// The MD4 digest of content fed in pieces: RFC 1320's own vectors, and OpenSSL's digest for
// lengths around the 56- and 64-byte edges of the padding, fed whole and cut at every kind of
// boundary.
#include "core/legacy_crypto.h"
#include "support/test_bytes.h"
#include "sync/delta/md4_sum.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes each byte high nibble first in lowercase, so 0x0A becomes "0a" and the result compares
// directly with the digest literals in the tests.
std::string hexOf(const unsigned char digest[16]) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 0x0F];
    }
    return out;
}

// The digest of data fed in pieces of at most `piece` bytes (0: in one call).
std::string sumOf(const std::string& data, size_t piece) {
    Md4Sum sum;
    if (piece == 0) {
        sum.update(data.data(), data.size());
    } else {
        // The last piece is whatever remains: 65 bytes in pieces of 64 go in as 64 and then 1.
        // Empty data with a non-zero piece makes no update call at all.
        for (size_t at = 0; at < data.size(); at += piece) {
            sum.update(data.data() + at, std::min(piece, data.size() - at));
        }
    }
    unsigned char digest[16];
    sum.finish(digest);
    return hexOf(digest);
}

TEST(Md4Sum, GivesTheDigestsOfRfc1320) {
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "043f8582f241db351ce627e153e7f0e4"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sumOf(c.text, 0), c.digest) << '"' << c.text << '"';
    }
}

TEST(Md4Sum, AgreesWithOpensslWhateverTheLengthAndThePieces) {
    const std::string data = testsupport::randomBytes(3 * 65536 + 999, 91);
    // Padding adds at least one byte plus an 8-byte length, so 55 bytes still fit one 64-byte
    // block (55 + 1 + 8) while 56 spill into a second; 119 and 120 repeat that edge after one full
    // block.
    const size_t lengths[] = {1,   55,  56,  57,  63,   64,    65,
                              119, 120, 121, 128, 1000, 65536, data.size()};
    // 63 and 65 move the cut by one byte per block, and 4099 is 64 whole blocks with 3 bytes left
    // over.
    const size_t pieces[] = {0, 1, 7, 63, 64, 65, 4096 + 3};
    for (const size_t length : lengths) {
        const std::string part = data.substr(0, length);
        unsigned char expected[16];
        Md4DigestInto(part.data(), part.size(), expected);
        for (const size_t piece : pieces) {
            EXPECT_EQ(sumOf(part, piece), hexOf(expected)) << length << " in pieces of " << piece;
        }
    }
}

TEST(Md4Sum, StartsAfreshAfterReset) {
    Md4Sum sum;
    sum.update("some earlier content", 20);
    unsigned char first[16];
    sum.finish(first);
    // The expected digest is that of "abc" alone, so any bytes, length count or chaining state
    // kept from the first 20 bytes would change it.
    sum.reset();
    sum.update("abc", 3);
    unsigned char digest[16];
    sum.finish(digest);
    EXPECT_EQ(hexOf(digest), "a448017aaf21d8525fc10ae87aa6729d");
}

} // namespace
