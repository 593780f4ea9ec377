/*
 * Checks old ciphers and a digest: MD4 and DES against published answers compared as hex text,
 * Blowfish by its refusals and by decrypting what it encrypted.
 */
#include "core/legacy_crypto.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The lengths matter: the empty input is padding alone, while the 80-digit one exceeds MD4's
// 64-byte block and makes the state carry over to a second.
TEST(LegacyCrypto, Md4MatchesRfc1320Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const auto& [in, digest] : vectors) {
        SCOPED_TRACE(in);
        EXPECT_EQ(hex(Md4Digest(in)), digest);
    }
}

TEST(LegacyCrypto, DesEncryptsTheClassicVector) {
    // FIPS 81 / the usual DES example: key 133457799BBCDFF1, plaintext 0123456789ABCDEF.
    const unsigned char key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    const unsigned char in[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    unsigned char out[8] = {};
    DesEcbEncryptBlock(key, in, out);
    // The length is given because the output is raw bytes without a terminator.
    EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(out), 8)), "85e813540f0ab405");
}

TEST(LegacyCrypto, BlowfishRefusesBadKeysAndRoundTrips) {
    // Starts non-empty so that the check after the refusal proves the output was cleared.
    std::string out = "junk";
    EXPECT_FALSE(BlowfishCfb64("abc", std::string(8, '\0'), "x", out, true));
    EXPECT_TRUE(out.empty());
    // Here the four-byte key is long enough, as the round trip shows, so the seven-byte second
    // argument causes the refusal.
    EXPECT_FALSE(BlowfishCfb64("abcd", std::string(7, '\0'), "x", out, true));
    std::string cipher, plain;
    ASSERT_TRUE(BlowfishCfb64("abcd", "12345678", "some longer text", cipher, true));
    ASSERT_TRUE(BlowfishCfb64("abcd", "12345678", cipher, plain, false));
    EXPECT_EQ(plain, "some longer text");
}

} // namespace
