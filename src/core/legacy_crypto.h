// Legacy ciphers and digests that stored data and old peers still need: Blowfish CFB64 for
// scrambled passwords, MD4 and single DES for NTLM. Kept in one place, apart from TLS.
// Free functions without state; thread-safe.
#pragma once

#include <cstddef>
#include <string>

// Blowfish in 64-bit cipher-feedback mode from feedback position 0, with `iv` of 8 bytes.
// `key` is 4 to 56 bytes. Returns false (and leaves `out` empty) for a bad key or IV.
bool BlowfishCfb64(const std::string& key, const std::string& iv, const std::string& in,
                   std::string& out, bool encrypt);

// MD4 digest (RFC 1320) of `data`: 16 bytes.
std::string Md4Digest(const std::string& data);

// MD4 digest of `length` bytes at `data` into `out` (16 bytes), without allocating.
void Md4DigestInto(const void* data, size_t length, unsigned char out[16]);

// Incremental MD4 over content that arrives in pieces. A plain value owned by its user.
class Md4Stream {
public:
    Md4Stream();
    void reset();
    void update(const void* data, size_t length);
    // Writes the 16-byte digest; the stream must be reset before it is used again.
    void finish(unsigned char out[16]);

private:
    alignas(8) unsigned char m_context[128];
};

// Single DES in ECB mode on one 8-byte block under an 8-byte key (parity bits ignored).
void DesEcbEncryptBlock(const unsigned char key[8], const unsigned char in[8], unsigned char out[8]);
