// The relay token: layout and lengths, the round trip, refusal of damaged tokens, the key
// setting, and a cross-check of the cipher with the openssl program in both directions.
#include "wire/proxy/tunnel_token.h"

#include "support/peer_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// MARVCryptoEncryptLength gives an upper bound, so the buffer starts at that size and shrinks to
// the count the encryption returns. A failed encryption records a test failure and gives an empty
// vector, which callers must check before indexing.
std::vector<unsigned char> makeToken(const std::string& plain) {
    std::vector<unsigned char> token(MARVCryptoEncryptLength(plain.size()));
    int n = MARVCryptoEncrypt(token.data(), token.size(), plain.data(), plain.size());
    EXPECT_GT(n, 0);
    token.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return token;
}

// The plaintext is shorter than its token, so a buffer of the token's size has room for it. A
// refused token gives a length of 0 and so an empty string, which is how the tests below recognise
// a refusal.
std::string decrypt(const std::vector<unsigned char>& token) {
    std::vector<unsigned char> out(token.size());
    size_t n = MARVCryptoDecrypt(out.data(), out.size(), token.data(), token.size());
    return std::string(reinterpret_cast<char*>(out.data()), n);
}

// Reads a big-endian number; t must hold at least at + 4 bytes. The first three bytes are widened
// before the shift so that a high byte of 0x80 or more does not reach the sign bit of an int.
uint32_t be32(const std::vector<unsigned char>& t, size_t at) {
    return (uint32_t{t[at]} << 24) | (uint32_t{t[at + 1]} << 16) | (uint32_t{t[at + 2]} << 8) |
           t[at + 3];
}

std::string hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// A file that cannot be opened reads as an empty string, so a missing openssl output shows up in
// the caller's comparison or size check.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream closes on return, so the bytes are on file before the next shell line reads them. An
// existing file is replaced, which lets opensslKey run twice in one directory.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Runs a shell line in dir; its output goes to files named in the line.
int shell(const TempDir& dir, const std::string& line) {
    return peer::RunProgram({"sh", "-c", "cd '" + dir.path() + "' && " + line});
}

// The Triple-DES key for a seed under the built-in constants, derived with the openssl program.
std::string opensslKey(const TempDir& dir, uint32_t seed) {
    // The sum is kept to its low 32 bits, then written high byte first. The digests are taken over
    // these four bytes, so another byte order would give another key.
    uint32_t v = seed * kDefaultRelayTokenKeys.multiplier + kDefaultRelayTokenKeys.addend;
    std::string word = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                        static_cast<char>(v >> 8), static_cast<char>(v)};
    writeFile(dir.file("seed"), word);
    EXPECT_EQ(shell(dir, "openssl dgst -sha1 -binary seed > sha && openssl dgst -md5 -binary seed "
                         "> md5"),
              0);
    std::string digests = readFile(dir.file("sha")) + readFile(dir.file("md5"));
    // SHA-1 gives 20 bytes and MD5 gives 16. The 24-byte key is the whole SHA-1 digest followed by
    // the first 4 bytes of the MD5 digest.
    EXPECT_EQ(digests.size(), 36u);
    return hex(reinterpret_cast<const unsigned char*>(digests.data()), 24);
}

} // namespace

// The cipher works in 8-byte blocks and adds 1 to 8 bytes of padding, so 14 characters take 16
// bytes, 16 take 24 and 3 take 8. Base64 then turns each started group of 3 token bytes into 4
// characters: 42 bytes give 56, 50 give 68 and 34 give 48.
TEST(RelayToken, LayoutAndLengths) {
    struct Case {
        std::string plain;
        size_t cipher_length;
        size_t text_length;
    } cases[] = {
        {"192.168.1:8080", 16, 56},   // 14 characters
        {"192.168.10.1:443", 24, 68}, // exactly 16: a whole block of padding
        {"h:1", 8, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        std::vector<unsigned char> token = makeToken(c.plain);
        // 26 bytes surround the ciphertext: a 24-byte header and 2 bytes after it. This check must
        // stop the test on failure, because the lines below index into the header.
        ASSERT_EQ(token.size(), 26 + c.cipher_length);
        EXPECT_LE(token.size(), MARVCryptoEncryptLength(c.plain.size()));
        EXPECT_EQ(token[0], 0xFF);
        EXPECT_EQ(token[1], 0xFF);
        EXPECT_EQ(token[2], 0x00);
        EXPECT_EQ(token[3], 0x01);
        EXPECT_EQ(be32(token, 20), c.cipher_length);
        char text[256];
        size_t n = MARVCryptoBase64Encode(text, sizeof(text), token.data(), token.size());
        EXPECT_EQ(n, c.text_length);
        EXPECT_EQ(decrypt(token), c.plain);
        // The text decodes back to the token.
        std::vector<unsigned char> back(token.size());
        EXPECT_EQ(MARVCryptoBase64Decode(back.data(), back.size(), text, n), token.size());
        EXPECT_EQ(back, token);
    }
}

TEST(RelayToken, FreshRandomnessInEveryToken) {
    std::vector<unsigned char> a = makeToken("10.0.0.1:443");
    std::vector<unsigned char> b = makeToken("10.0.0.1:443");
    EXPECT_NE(a, b);
    EXPECT_EQ(decrypt(a), decrypt(b));
}

// The good token is 42 bytes long: 14 characters of text become 16 bytes of ciphertext, so the low
// length byte at offset 23 holds 16. Each case changes a copy, and the XOR values guarantee that
// the changed byte really differs.
TEST(RelayToken, DamagedTokensAreRefused) {
    std::vector<unsigned char> good = makeToken("127.0.0.1:4433");
    auto damaged = [&good](size_t at, unsigned char value) {
        std::vector<unsigned char> t = good;
        t[at] = value;
        return t;
    };
    struct Case {
        const char* name;
        std::vector<unsigned char> token;
        bool refused_by_frame; // else only the decryption goes wrong
    } cases[] = {
        {"26 bytes", std::vector<unsigned char>(good.begin(), good.begin() + 26), true},
        {"cut short", std::vector<unsigned char>(good.begin(), good.end() - 3), true},
        {"marker", damaged(0, 0xFE), true},
        {"version 2", damaged(3, 0x02), true},
        {"length past the token", damaged(23, 0xF0), true},
        {"length not a block multiple", damaged(23, static_cast<unsigned char>(good[23] + 1)),
         true},
        {"other seed", damaged(12, static_cast<unsigned char>(good[12] ^ 0x55)), false},
        {"changed ciphertext", damaged(30, static_cast<unsigned char>(good[30] ^ 0x01)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string plain = decrypt(c.token);
        EXPECT_NE(plain, "127.0.0.1:4433");
        // A wrong seed or changed ciphertext leaves the frame valid, so the result may be garbage
        // or empty; only the frame cases promise an empty result.
        if (c.refused_by_frame) {
            EXPECT_EQ(plain, "");
        }
    }
    // Both directions check the room they are given: 4 bytes cannot hold the 14 of plaintext, and
    // 8 cannot hold the 42-byte token for an 11-character text. Decryption reports this as 0,
    // encryption as -1.
    std::vector<unsigned char> small(4);
    EXPECT_EQ(MARVCryptoDecrypt(small.data(), small.size(), good.data(), good.size()), 0u);
    unsigned char out[8];
    EXPECT_EQ(MARVCryptoEncrypt(out, sizeof(out), "127.0.0.1:1", 11), -1);
}

TEST(RelayToken, KeysAreASettingWithTheBuiltInDefault) {
    RelayTokenKeys current = GetRelayTokenKeys();
    EXPECT_EQ(current.multiplier, kDefaultRelayTokenKeys.multiplier);
    EXPECT_EQ(current.addend, kDefaultRelayTokenKeys.addend);
    EXPECT_EQ(current.iv, kDefaultRelayTokenKeys.iv);

    std::vector<unsigned char> with_default = makeToken("127.0.0.1:1");
    RelayTokenKeys other = kDefaultRelayTokenKeys;
    // The addend enters the value the cipher key is hashed from, so changing one bit of it is
    // enough to give a different key for the same seed.
    other.addend ^= 1;
    SetRelayTokenKeys(other);
    std::vector<unsigned char> with_other = makeToken("127.0.0.1:1");
    EXPECT_EQ(decrypt(with_other), "127.0.0.1:1");
    // A token made under other keys does not decrypt to its text.
    EXPECT_NE(decrypt(with_default), "127.0.0.1:1");
    // The keys are shared state that outlives this test. They must be put back, because
    // CipherAgreesWithOpensslProgram derives its keys from the built-in constants.
    SetRelayTokenKeys(kDefaultRelayTokenKeys);
    EXPECT_EQ(decrypt(with_default), "127.0.0.1:1");
}

TEST(RelayToken, CipherAgreesWithOpensslProgram) {
    TempDir dir;
    const std::string plain = "relay-target.example:8443";
    const std::string iv = hex(kDefaultRelayTokenKeys.iv.data(), 8);

    // Ours encrypts, openssl decrypts.
    std::vector<unsigned char> token = makeToken(plain);
    ASSERT_FALSE(token.empty());
    // The seed travels in clear at offsets 10 to 13, which lets the openssl side derive the same
    // key from the token alone.
    std::string key = opensslKey(dir, be32(token, 10));
    // Leaves out the 24 header bytes and the 2 trailing bytes, so openssl sees pure ciphertext.
    writeFile(dir.file("cipher"), std::string(token.begin() + 24, token.end() - 2));
    ASSERT_EQ(shell(dir, "openssl enc -d -des-ede3-cbc -K " + key + " -iv " + iv +
                             " -in cipher -out plain"),
              0);
    EXPECT_EQ(readFile(dir.file("plain")), plain);

    // openssl encrypts, ours decrypts.
    const uint32_t seed = 0x01020304;
    writeFile(dir.file("plain2"), plain);
    ASSERT_EQ(shell(dir, "openssl enc -des-ede3-cbc -K " + opensslKey(dir, seed) + " -iv " + iv +
                             " -in plain2 -out cipher2"),
              0);
    std::string cipher = readFile(dir.file("cipher2"));
    // 25 characters pad up to 32 bytes, which also fits the single low length byte set below.
    ASSERT_EQ(cipher.size(), 32u);
    // The header bytes that are not set below keep the filler 0x5A, so this token decrypts only if
    // the decoder puts no condition on them. The same goes for the two trailing bytes.
    std::vector<unsigned char> made(24, 0x5A);
    made[0] = 0xFF;
    made[1] = 0xFF;
    made[2] = 0x00;
    made[3] = 0x01;
    made[10] = 0x01;
    made[11] = 0x02;
    made[12] = 0x03;
    made[13] = 0x04;
    made[20] = made[21] = made[22] = 0;
    made[23] = static_cast<unsigned char>(cipher.size());
    // Byte by byte: GCC's release build warns (-Warray-bounds, a false positive) on the range
    // insert it inlines here.
    for (const char c : cipher) {
        made.push_back(static_cast<unsigned char>(c));
    }
    made.push_back(0x11);
    made.push_back(0x22);
    EXPECT_EQ(decrypt(made), plain);
}
