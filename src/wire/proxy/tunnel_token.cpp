// Token layout (big-endian): 0xFFFF marker, version 1, random filler, the 32-bit seed at offset
// 10, more filler, the ciphertext length L at 20, the ciphertext at 24, two filler bytes.
#include "wire/proxy/tunnel_token.h"

#include "core/base64.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

const RelayTokenKeys kDefaultRelayTokenKeys = {
    0x2C1B3C6Du,
    0x297A2D39u,
    {0x4F, 0x72, 0x76, 0x61, 0x6E, 0x74, 0x61, 0x31},
};

namespace {

constexpr size_t kHeader = 24;
// The 24 bytes before the ciphertext and the two filler bytes after it.
constexpr size_t kFrame = 26;
// Keeps the lengths small enough for the int casts and the int result of MARVCryptoEncrypt.
constexpr size_t kMaxPlain = 4096;

std::mutex g_keys_lock;
RelayTokenKeys g_keys = kDefaultRelayTokenKeys; // guarded by g_keys_lock

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Most significant byte first on any machine: a length of 24 is stored as 00 00 00 18 in hex.
void put32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

uint32_t get32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Runs Triple-DES CBC over in. The output length, or -1.
int crypt(bool encrypt, const uint8_t key[24], const RelayTokenKeys& keys, const unsigned char* in,
          size_t in_length, unsigned char* out) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, key, keys.iv.data(),
                                  encrypt ? 1 : 0) != 1) {
        return -1;
    }
    int n = 0;
    int tail = 0;
    // Final writes the padded last block when encrypting, and checks and strips the padding when
    // decrypting. It continues at out + n, so the full length is the sum of both counts.
    if (EVP_CipherUpdate(ctx.get(), out, &n, in, static_cast<int>(in_length)) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out + n, &tail) != 1) {
        return -1;
    }
    return n + tail;
}

} // namespace

void SetRelayTokenKeys(const RelayTokenKeys& keys) {
    std::lock_guard<std::mutex> lock(g_keys_lock);
    g_keys = keys;
}

RelayTokenKeys GetRelayTokenKeys() {
    std::lock_guard<std::mutex> lock(g_keys_lock);
    return g_keys;
}

// Derives the 24-byte key that both directions must compute alike: the seed goes through a linear
// step, the big-endian result is hashed twice, and the 20 bytes of SHA-1 are followed by the first
// 4 of MD5.
int RelayTokenKey(uint32_t seed, const RelayTokenKeys& keys, uint8_t key[24]) {
    unsigned char word[4];
    // Wrapping modulo 2^32 is part of the derivation: multiplier 3, addend 1 and seed 0x80000000
    // give 0x80000001.
    put32(word, seed * keys.multiplier + keys.addend);
    unsigned char digests[EVP_MAX_MD_SIZE * 2];
    unsigned int sha_length = 0;
    unsigned int md5_length = 0;
    if (EVP_Digest(word, sizeof(word), digests, &sha_length, EVP_sha1(), nullptr) != 1 ||
        EVP_Digest(word, sizeof(word), digests + sha_length, &md5_length, EVP_md5(), nullptr) !=
            1 ||
        sha_length + md5_length < 24) {
        return -1;
    }
    memcpy(key, digests, 24);
    return 0;
}

size_t MARVCryptoEncryptLength(size_t n) {
    // An upper bound made of the 26 frame bytes and at most 8 of padding. For n = 16 it is exact
    // at 50; for n = 15 it gives 49 where the token takes 42.
    return n + 34;
}

int MARVCryptoEncrypt(unsigned char* out, size_t out_size, const void* plain, size_t plain_length) {
    if (out == nullptr || (plain == nullptr && plain_length > 0) || plain_length > kMaxPlain ||
        out_size < MARVCryptoEncryptLength(plain_length)) {
        return -1;
    }
    // One copy serves both the key derivation and the IV, so a concurrent SetRelayTokenKeys cannot
    // mix two settings in one token.
    RelayTokenKeys keys = GetRelayTokenKeys();
    // Padding adds one to eight bytes, so a full block still grows: 15 becomes 16, but 16 becomes
    // 24.
    size_t cipher_length = (plain_length / 8 + 1) * 8;
    size_t total = kFrame + cipher_length;
    // Filler everywhere first; the fixed fields are written over it.
    if (RAND_bytes(out, static_cast<int>(total)) != 1) {
        return -1;
    }
    out[0] = 0xFF;
    out[1] = 0xFF;
    out[2] = 0x00;
    out[3] = 0x01;
    // The seed is the random filler already lying at offset 10; it stays there, and
    // MARVCryptoDecrypt reads it back to derive the same key.
    uint32_t seed = get32(out + 10);
    put32(out + 20, static_cast<uint32_t>(cipher_length));
    uint8_t key[24];
    if (RelayTokenKey(seed, keys, key) != 0) {
        return -1;
    }
    int n = crypt(true, key, keys, static_cast<const unsigned char*>(plain), plain_length,
                  out + kHeader);
    // The length was written at offset 20 before encrypting, so a different result would
    // contradict the token's own header.
    if (n != static_cast<int>(cipher_length)) {
        return -1;
    }
    return static_cast<int>(total);
}

size_t MARVCryptoDecrypt(unsigned char* out, size_t out_size, const unsigned char* token,
                         size_t token_length) {
    // The length test comes before the first byte is read and guarantees that the whole header is
    // there. Versions 0 and 1 are both accepted.
    if (out == nullptr || token == nullptr || token_length <= kFrame || token[0] != 0xFF ||
        token[1] != 0xFF || ((uint32_t{token[2]} << 8) | token[3]) > 1) {
        return 0;
    }
    size_t cipher_length = get32(token + 20);
    // token_length exceeds kFrame here, so the subtraction cannot wrap. The length has to fit but
    // need not match: a 50-byte token allows 8, 16 or 24.
    if (cipher_length == 0 || cipher_length % 8 != 0 || cipher_length > token_length - kFrame) {
        return 0;
    }
    RelayTokenKeys keys = GetRelayTokenKeys();
    uint8_t key[24];
    if (RelayTokenKey(get32(token + 10), keys, key) != 0) {
        return 0;
    }
    // The library may write a block more than it returns: decrypt into room of our own.
    std::vector<unsigned char> plain(cipher_length + 8);
    int n = crypt(false, key, keys, token + kHeader, cipher_length, plain.data());
    // out is still untouched at this point. A return of 0 can also stand for an empty plain text.
    if (n < 0 || static_cast<size_t>(n) > out_size) {
        return 0;
    }
    memcpy(out, plain.data(), static_cast<size_t>(n));
    return static_cast<size_t>(n);
}

size_t MARVCryptoBase64Encode(char* out, size_t out_size, const void* data, size_t length) {
    if (out == nullptr || (data == nullptr && length > 0)) {
        return 0;
    }
    std::string text = Base64Encode(static_cast<const unsigned char*>(data), length);
    if (text.size() > out_size) {
        return 0;
    }
    // No terminator is written, so the returned length alone marks the end of the text.
    memcpy(out, text.data(), text.size());
    return text.size();
}

size_t MARVCryptoBase64Decode(void* out, size_t out_size, const char* text, size_t length) {
    if (out == nullptr || text == nullptr || length > 0xFFFFFFF0u) {
        return 0;
    }
    // Clips a large capacity, which a bare cast to unsigned could turn into a small one.
    unsigned room = static_cast<unsigned>(out_size > 0xFFFFFFF0u ? 0xFFFFFFF0u : out_size);
    if (!EncBase64Dec(text, static_cast<unsigned>(length), static_cast<char*>(out), &room)) {
        return 0;
    }
    return room;
}
