// These algorithms live only in OpenSSL's deprecated low-level interface (the EVP forms need
// the legacy provider, which must never be loaded into the context TLS uses). This file is the
// one place that calls them, so it alone silences the deprecation warnings.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "core/legacy_crypto.h"

#include <openssl/blowfish.h>
#include <openssl/des.h>
#include <openssl/md4.h>

// `out` must be a different string from `key`, `iv` and `in`, because it is emptied before they
// are read.
bool BlowfishCfb64(const std::string& key, const std::string& iv, const std::string& in,
                   std::string& out, bool encrypt) {
    out.clear();
    // BF_set_key returns no status, so the lengths are checked here: keys of 4 and 56 bytes pass,
    // 3 and 57 fail.
    if (key.size() < 4 || key.size() > 56 || iv.size() != 8) {
        return false;
    }
    BF_KEY schedule;
    BF_set_key(&schedule, static_cast<int>(key.size()),
               reinterpret_cast<const unsigned char*>(key.data()));
    // The cipher call advances the feedback block in place, so it works on a copy and the caller's
    // `iv` stays as it was.
    unsigned char ivec[8];
    for (int i = 0; i < 8; ++i) {
        ivec[i] = static_cast<unsigned char>(iv[i]);
    }
    int num = 0;
    // Cipher feedback needs no padding: 13 bytes in give 13 bytes out, in both directions.
    out.resize(in.size());
    BF_cfb64_encrypt(reinterpret_cast<const unsigned char*>(in.data()),
                     reinterpret_cast<unsigned char*>(out.data()), static_cast<long>(in.size()),
                     &schedule, ivec, &num, encrypt ? BF_ENCRYPT : BF_DECRYPT);
    return true;
}

std::string Md4Digest(const std::string& data) {
    unsigned char digest[MD4_DIGEST_LENGTH];
    MD4(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    // The length is passed explicitly because a digest may hold zero bytes.
    return std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
}

void Md4DigestInto(const void* data, size_t length, unsigned char out[16]) {
    MD4(static_cast<const unsigned char*>(data), length, out);
}

// The casts below treat m_context as an MD4_CTX; a larger one would be written past its end.
static_assert(sizeof(MD4_CTX) <= 128, "Md4Stream keeps the context in place");

Md4Stream::Md4Stream() {
    reset();
}

void Md4Stream::reset() {
    MD4_Init(reinterpret_cast<MD4_CTX*>(m_context));
}

void Md4Stream::update(const void* data, size_t length) {
    MD4_Update(reinterpret_cast<MD4_CTX*>(m_context), data, length);
}

void Md4Stream::finish(unsigned char out[16]) {
    MD4_Final(out, reinterpret_cast<MD4_CTX*>(m_context));
}

// `out` is written only after the last read of `in`, so both may be the same buffer.
void DesEcbEncryptBlock(const unsigned char key[8], const unsigned char in[8], unsigned char out[8]) {
    DES_cblock key_block;
    DES_cblock in_block;
    DES_cblock out_block;
    for (int i = 0; i < 8; ++i) {
        key_block[i] = key[i];
        in_block[i] = in[i];
    }
    DES_key_schedule schedule;
    // The unchecked form refuses neither wrong parity nor weak keys; key bytes 0x00 and 0x01 act
    // alike.
    DES_set_key_unchecked(&key_block, &schedule);
    DES_ecb_encrypt(&in_block, &out_block, &schedule, DES_ENCRYPT);
    for (int i = 0; i < 8; ++i) {
        out[i] = out_block[i];
    }
}
