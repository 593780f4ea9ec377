// Fuzz target: NTLM CHALLENGE messages as a proxy sends them (Base64 in a header, raw here).
// A message that parses is answered with an AUTHENTICATE for both versions; what it takes from
// the challenge must lie inside the input, and the answer must parse its own fields back.
#include "wire/proxy/ntlm.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint32_t le16(const std::string& m, size_t at) {
    return static_cast<unsigned char>(m[at]) | (static_cast<unsigned char>(m[at + 1]) << 8);
}

uint32_t le32(const std::string& m, size_t at) {
    return le16(m, at) | (le16(m, at + 2) << 16);
}

void check(bool ok) {
    if (!ok) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NtlmChallenge challenge;
    if (ParseNtlmChallenge(data, size, challenge) != 0) {
        return 0;
    }
    check(size >= kNtlmMinChallenge);
    check(memcmp(challenge.server_challenge, data + 24, 8) == 0);
    check(challenge.target_info.size() <= size);
    if (challenge.has_target_info && !challenge.target_info.empty()) {
        size_t offset = le32(std::string(reinterpret_cast<const char*>(data), size), 44);
        check(memcmp(challenge.target_info.data(), data + offset, challenge.target_info.size()) ==
              0);
    }
    for (int v2 = 0; v2 < 2; ++v2) {
        MARV_PROXY_AUTH_DATA cred;
        cred.szUserName = "User";
        cred.szUserPasswd = "Password";
        cred.szDomainName = "Domain";
        cred.szHostName = "Host";
        cred.hashntlm2 = v2;
        cred.hashnt = 1 - v2;
        cred.hashlm = 1 - v2;
        std::string m;
        int length = NtlmAuthenticateMessage(m, challenge, cred, NtlmClientNonce());
        if (length < 0) {
            // Only a target information too large for the message bound may fail: header 64,
            // "DOMAIN", "User", "HOST" in UTF-16 (28), LMv2 24, NTLMv2 48 + target information.
            check(v2 == 1 && 164 + challenge.target_info.size() > kNtlmMaxMessage);
            continue;
        }
        check(static_cast<size_t>(length) == m.size() && m.size() <= kNtlmMaxMessage);
        // Every security buffer lies inside the message.
        for (size_t at = 12; at <= 44; at += 8) {
            check(le16(m, at) == le16(m, at + 2));
            check(le32(m, at + 4) + le16(m, at) <= m.size());
        }
        check(le16(m, 20) == (v2 ? 48 + challenge.target_info.size() : 24));
    }
    return 0;
}
