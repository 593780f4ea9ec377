// NTLM for proxy authentication: the NTLMv1 and NTLMv2 hashes and responses, and the
// NEGOTIATE, CHALLENGE and AUTHENTICATE messages, built and parsed with explicit bounds.
// Free functions without state; the NTLMv2 client challenge comes from RAND_bytes.
// Thread-safe.
#pragma once

#include "wire/proxy/proxy_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// NEGOTIATE flags. v1: Unicode, NTLM, always sign. v2 adds request target and extended session
// security.
constexpr uint32_t kNtlmV1NegotiateFlags = 0x00008201;
constexpr uint32_t kNtlmV2NegotiateFlags = 0x00088205;
constexpr uint32_t kNtlmExtendedSessionSecurity = 0x00080000;
// An AUTHENTICATE message never grows past this; longer credentials fail the attempt.
constexpr size_t kNtlmMaxMessage = 2048;
// A CHALLENGE message needs its fixed part up to the server challenge (bytes 24..31).
constexpr size_t kNtlmMinChallenge = 32;

// ASCII-only upper-casing (a-z become A-Z; every other byte, UTF-8 included, is kept), the same
// whatever the C locale says.
std::string StrToUpper(std::string_view text);
// UTF-8 to UTF-16LE bytes appended to nothing (out is replaced). The byte length, or -1 for
// invalid UTF-8 or more than 4096 code units.
[[nodiscard]] int StrToUnicode(std::string& out, std::string_view text);
// HMAC-MD5 (RFC 2104): 16 bytes, empty only if the library fails.
std::string hmac_md5(std::string_view key, std::string_view text);
// Spreads 56 key bits over 8 bytes (7 bits each, most significant first) with odd parity.
void setup_des_key(const unsigned char key7[7], unsigned char key8[8]);
// DESL: the 8-byte challenge encrypted under each 7-byte third of a 21-byte key, joined: 24
// bytes into out. 24, or -1 when the key is not 21 bytes.
[[nodiscard]] int ntlm_calc_resp(std::string& out, std::string_view key21,
                                 const unsigned char challenge[8]);
// LMOWFv1: 16 bytes. The password is cut to 14 bytes and upper-cased (ASCII only).
std::string ntlm_hash_lm_password(std::string_view password);
// NTOWFv1 (MD4 of the UTF-16LE password) followed by 5 zero bytes: 21 bytes. 0, or -1 for a
// password that is not UTF-8.
[[nodiscard]] int ntlm_hash_nt_password(std::string& out, std::string_view password);
// The NTLMv2 key: HMAC-MD5 under the NT hash over the UTF-16LE form of user name and domain,
// both upper-cased (ASCII only): 16 bytes. 0 or -1.
[[nodiscard]] int ntlm2_hash_password(std::string& out, std::string_view user,
                                      std::string_view domain, std::string_view password);

// The NTLMv2 NT response (NTProofStr followed by the blob) and LMv2 response (24 bytes) from the
// key, the challenges, the time stamp (100 ns units since 1601) and the target information.
void NtlmV2Respond(std::string_view key16, const unsigned char server_challenge[8],
                   const unsigned char client_challenge[8], uint64_t timestamp,
                   std::string_view target_info, std::string& nt_response,
                   std::string& lm_response);

// What the client takes from a CHALLENGE message.
struct NtlmChallenge {
    unsigned char server_challenge[8] = {};
    uint32_t flags = 0;
    bool has_target_info = false; // a target information buffer lies inside the message
    std::string target_info;
};
// Parses a CHALLENGE message. 0; -5 when it is shorter than 32 bytes or its signature or type
// is wrong. Target information is taken only when its buffer lies wholly inside the message.
[[nodiscard]] int ParseNtlmChallenge(const unsigned char* data, size_t length, NtlmChallenge& out);

// The NEGOTIATE message of the scheme the selectors name (hashntlm2: v2 flags, else v1 flags),
// binary. Its length, or -1 when no selector is set.
[[nodiscard]] int NtlmNegotiateMessage(std::string& out, const MARV_PROXY_AUTH_DATA& credentials);
// The Base64 text of the NEGOTIATE message in out. The binary length; -6 without credentials;
// -1 when no selector is set.
[[nodiscard]] int MARVProxyClientPrepareNTLMRequest(std::string& out,
                                                    const MARV_PROXY_AUTH_DATA* credentials);

// The client's own inputs to an AUTHENTICATE message (fixed in tests, random in use).
struct NtlmClientNonce {
    unsigned char client_challenge[8] = {};
    uint64_t timestamp = 0; // 100 ns intervals since 1601-01-01
};
// Builds the AUTHENTICATE message for the parsed challenge (binary). Its length, or -1 (bad
// UTF-8, no selector, message longer than kNtlmMaxMessage).
[[nodiscard]] int NtlmAuthenticateMessage(std::string& out, const NtlmChallenge& challenge,
                                          const MARV_PROXY_AUTH_DATA& credentials,
                                          const NtlmClientNonce& nonce);
// The same from the raw CHALLENGE bytes, with a random client challenge and the current time.
// The length of the message in out, or -1 (also for a CHALLENGE that does not parse).
[[nodiscard]] int MARVProxyClientNTLMResponseType3Cal(std::string& out,
                                                      const unsigned char* challenge,
                                                      size_t challenge_length,
                                                      const MARV_PROXY_AUTH_DATA& credentials);
