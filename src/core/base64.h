// Base64 (RFC 4648 alphabet, "=" padding, no line breaks): encoders and the bounded decoder.
// Free functions without state.
// Thread-safe.
#pragma once

#include <cstddef>
#include <string>

// The Base64 text of `length` bytes.
std::string Base64Encode(const unsigned char* data, size_t length);

// Base64 of the bytes in a new NUL-terminated buffer sized by the input; the caller frees it
// with free(). Null only when `data` is null (or memory ran out).
char* SzBase64EncBuffer(unsigned char* data, int length);
// The same, but the input also ends at a zero byte found at the start of a 3-byte group.
char* SzBase64EncOneLine(unsigned char* data, int length);

// Decodes `inlen` symbols of `in` into `out`. On entry `*outlen` is the room in `out`, on
// return the bytes written. True only when the whole input was valid and fitted.
bool EncBase64Dec(const char* in, unsigned inlen, char* out, unsigned* outlen);
