// The relay token: the target "host:port" under Triple-DES (CBC, PKCS #7) with a key derived
// from a random seed, in a small framed record, plus its Base64 text. The two key-transform
// constants and the IV are a process-wide setting whose default is the built-in value.
// Free functions; the setting is guarded by its own mutex and meant to be set at start-up.
// Thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// What proves the client to the relay: key = first 24 bytes of SHA-1 || MD5 of the big-endian
// bytes of seed * multiplier + addend (mod 2^32); iv is the CBC initialisation vector.
struct RelayTokenKeys {
    uint32_t multiplier;
    uint32_t addend;
    std::array<uint8_t, 8> iv;
};

// The built-in keys, the default of the setting.
extern const RelayTokenKeys kDefaultRelayTokenKeys;

// Replaces the keys used by MARVCryptoEncrypt and MARVCryptoDecrypt.
void SetRelayTokenKeys(const RelayTokenKeys& keys);
// The keys in use (a copy).
RelayTokenKeys GetRelayTokenKeys();

// The Triple-DES key for one seed under keys (24 bytes into key). 0, or -1 if a digest failed.
[[nodiscard]] int RelayTokenKey(uint32_t seed, const RelayTokenKeys& keys, uint8_t key[24]);

// The largest token for n bytes of plaintext: n + 34.
size_t MARVCryptoEncryptLength(size_t n);
// Makes a token of the plaintext. Its length (26 + L, L the ciphertext length), or -1 when out is
// too small, the plaintext is too long (over 4096 bytes) or the library failed.
[[nodiscard]] int MARVCryptoEncrypt(unsigned char* out, size_t out_size, const void* plain,
                                    size_t plain_length);
// The relay's side: the plaintext length, or 0 for a token of 26 bytes or less, a bad marker, a
// version above 1, a length that passes the token or out, or a ciphertext that does not decrypt.
[[nodiscard]] size_t MARVCryptoDecrypt(unsigned char* out, size_t out_size,
                                       const unsigned char* token, size_t token_length);
// Standard Base64 without line breaks or terminator: the characters written, 0 when out_size is
// too small.
[[nodiscard]] size_t MARVCryptoBase64Encode(char* out, size_t out_size, const void* data,
                                            size_t length);
// The bytes decoded, 0 for invalid text or too small out.
[[nodiscard]] size_t MARVCryptoBase64Decode(void* out, size_t out_size, const char* text,
                                            size_t length);
