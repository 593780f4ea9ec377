// NTLM as MS-NLMP defines it, in the subset a proxy client needs: NTLMv1 (NTOWFv1, LMOWFv1,
// DESL) and NTLMv2 (NTOWFv2, NTProofStr, LMv2), without signing or sealing. The one departure
// is the NTLMv2 key, which upper-cases the domain as well as the user name. Every length and
// offset read from the peer is checked against the message before it is used.
#include "wire/proxy/ntlm.h"

#include "core/base64.h"
#include "core/legacy_crypto.h"
#include "wire/proxy/proxy_log.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <unicode/ustring.h>

#include <cstring>
#include <ctime>
#include <vector>

namespace {

// The trailing zero byte is part of the signature, so it is copied and compared as 8 raw bytes and
// not as a C string.
const unsigned char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
// The plaintext of LMOWFv1.
const unsigned char kLmMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
// Upper limit of one StrToUnicode call, in UTF-16 code units, so a result is at most 8192 bytes.
constexpr size_t kMaxCodeUnits = 4096;
// Signature 8, type 4, six security buffers of 8 bytes each and flags 4 make 64. The payload
// starts right after it, so this is also the first payload offset.
constexpr size_t kAuthenticateHeader = 64;
// Signature 8, type 4, flags 4 and two security buffers of 8 bytes each make 32.
constexpr size_t kNegotiateHeader = 32;
// Seconds between 1601-01-01 and 1970-01-01, in 100 ns units.
constexpr uint64_t kEpochOffset = 116444736000000000ULL;

// Stores the low 16 bits, low byte first, over bytes that must already exist: the string is not
// grown here, so callers size the header with assign before they fill it.
void put16(std::string& m, size_t at, uint32_t v) {
    m[at] = static_cast<char>(v & 0xff);
    m[at + 1] = static_cast<char>((v >> 8) & 0xff);
}

// Little-endian whatever the host order is: 0x00008201 is stored as 01 82 00 00. Like put16 it
// needs at + 3 to lie inside the string.
void put32(std::string& m, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        m[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    }
}

// A security buffer: length, maximum length (the same), offset.
void putBuffer(std::string& m, size_t at, size_t length, size_t offset) {
    put16(m, at, static_cast<uint32_t>(length));
    put16(m, at + 2, static_cast<uint32_t>(length));
    put32(m, at + 4, static_cast<uint32_t>(offset));
}

// Reads byte by byte, so p needs no alignment. The caller must have checked that both bytes lie
// inside the message.
uint32_t get16(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
}

// Each byte is widened to unsigned 32 bits before the shift. Left as int, a top byte of 0x80 or
// more shifted by 24 would run into the sign bit.
uint32_t get32(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Only a view of the same memory: the pointer is valid as long as the string behind s is, and the
// bytes need not end in zero.
const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// NTLMv2 needs one selector, NTLMv1 needs both of its own because its AUTHENTICATE message carries
// an NT and an LM response. With all three set, NTLMv2 wins in both message builders, since they
// test hashntlm2 first.
bool hasSelector(const MARV_PROXY_AUTH_DATA& c) {
    return c.hashntlm2 != 0 || (c.hashnt != 0 && c.hashlm != 0);
}

} // namespace

// Works byte for byte, so the length stays the same and a multi-byte UTF-8 character passes
// through unbroken.
std::string StrToUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// Each code unit is written low byte first by hand, so the result does not depend on the host's
// byte order. U+00E9 (C3 A9 in UTF-8) becomes E9 00, and a character outside the basic plane takes
// a surrogate pair, 4 bytes. After a failure out is empty, not the old value.
int StrToUnicode(std::string& out, std::string_view text) {
    out.clear();
    if (text.empty()) {
        return 0;
    }
    // A cheap early refusal: no code unit needs more than 4 bytes of UTF-8, so a longer text could
    // not fit anyway. It also keeps the size well inside the int32_t that ICU takes.
    if (text.size() > kMaxCodeUnits * 4) {
        return -1;
    }
    std::vector<UChar> units(kMaxCodeUnits);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // A text that fills the buffer leaves no room for a terminator. ICU reports that as a warning,
    // which U_FAILURE does not count, and the code below relies on length, not on a terminator.
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    // Invalid UTF-8 and a text longer than the buffer both fail; exactly full is fine.
    if (U_FAILURE(status) || length < 0 || static_cast<size_t>(length) > kMaxCodeUnits) {
        return -1;
    }
    out.resize(static_cast<size_t>(length) * 2);
    for (int32_t i = 0; i < length; ++i) {
        out[2 * i] = static_cast<char>(units[i] & 0xff);
        out[2 * i + 1] = static_cast<char>((units[i] >> 8) & 0xff);
    }
    return static_cast<int>(out.size());
}

// The empty string is the only failure signal, so callers must check the size: ntlm2_hash_password
// does so directly, and NtlmAuthenticateMessage through the lengths of the finished responses.
std::string hmac_md5(std::string_view key, std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), bytes(text), text.size(), digest,
             &length) == nullptr ||
        length != 16) {
        return std::string();
    }
    return std::string(reinterpret_cast<char*>(digest), length);
}

// DES ignores the lowest bit of each key byte, so the 56 bits are shifted to leave that bit free.
// Each output byte joins the bits left over from one input byte with the top bits of the next.
// Seven zero bytes give eight bytes of 0x01.
void setup_des_key(const unsigned char k[7], unsigned char key[8]) {
    key[0] = k[0];
    key[1] = static_cast<unsigned char>((k[0] << 7) | (k[1] >> 1));
    key[2] = static_cast<unsigned char>((k[1] << 6) | (k[2] >> 2));
    key[3] = static_cast<unsigned char>((k[2] << 5) | (k[3] >> 3));
    key[4] = static_cast<unsigned char>((k[3] << 4) | (k[4] >> 4));
    key[5] = static_cast<unsigned char>((k[4] << 3) | (k[5] >> 5));
    key[6] = static_cast<unsigned char>((k[5] << 2) | (k[6] >> 6));
    key[7] = static_cast<unsigned char>(k[6] << 1);
    for (int i = 0; i < 8; ++i) {
        // Odd parity in the lowest bit.
        unsigned char b = key[i] & 0xfe;
        // The lowest bit is already cleared in b, so it is set only when the other seven hold an
        // even number of ones. 0xFE has seven ones and stays 0xFE; 0x00 has none and becomes 0x01.
        int ones = __builtin_popcount(b);
        key[i] = static_cast<unsigned char>(b | ((ones % 2 == 0) ? 1 : 0));
    }
}

// The key is a 16-byte hash with 5 zero bytes behind it, so the thirds start at 0, 7 and 14 and
// the last one holds two hash bytes and the padding. A key of the wrong size is refused before out
// is touched.
int ntlm_calc_resp(std::string& out, std::string_view key21, const unsigned char challenge[8]) {
    if (key21.size() != 21) {
        return -1;
    }
    // The full size is set first because the cipher writes straight into the string, 8 bytes at
    // offsets 0, 8 and 16.
    out.assign(24, '\0');
    for (int i = 0; i < 3; ++i) {
        unsigned char key[8];
        setup_des_key(bytes(key21) + 7 * i, key);
        DesEcbEncryptBlock(key, challenge, reinterpret_cast<unsigned char*>(&out[8 * i]));
    }
    return 24;
}

// The padded password is used as two separate 7-byte DES keys, each encrypting the same constant
// to give one half of the hash. A password of up to 7 bytes leaves the second key all zero. The 5
// zero bytes for ntlm_calc_resp are not added here; the caller appends them.
std::string ntlm_hash_lm_password(std::string_view password) {
    std::string upper = StrToUpper(password.substr(0, 14));
    upper.resize(14, '\0');
    std::string hash(16, '\0');
    for (int i = 0; i < 2; ++i) {
        unsigned char key[8];
        setup_des_key(bytes(upper) + 7 * i, key);
        DesEcbEncryptBlock(key, kLmMagic, reinterpret_cast<unsigned char*>(&hash[8 * i]));
    }
    return hash;
}

// The zero bytes fill the hash up to the 21 bytes ntlm_calc_resp demands. An empty password is
// accepted and hashes an empty input.
int ntlm_hash_nt_password(std::string& out, std::string_view password) {
    std::string unicode;
    if (StrToUnicode(unicode, password) < 0) {
        return -1;
    }
    out = Md4Digest(unicode);
    out.append(5, '\0');
    return 0;
}

int ntlm2_hash_password(std::string& out, std::string_view user, std::string_view domain,
                        std::string_view password) {
    std::string nt;
    if (ntlm_hash_nt_password(nt, password) != 0) {
        return -1;
    }
    // Drops the 5 zero bytes that only the DES responses need, leaving the plain 16-byte NT hash
    // as the HMAC key.
    nt.resize(16);
    std::string identity;
    // The two names are joined without a separator, user first: "bob" and "corp" give "BOBCORP",
    // 14 bytes in UTF-16LE. The code unit limit therefore applies to both together.
    if (StrToUnicode(identity, StrToUpper(std::string(user) + std::string(domain))) < 0) {
        return -1;
    }
    out = hmac_md5(nt, identity);
    return out.size() == 16 ? 0 : -1;
}

// Both responses are an HMAC followed by the very bytes it covers after the server challenge, so
// the verifier can recompute it. Failures are not reported here: a failed HMAC leaves a response
// 16 bytes short, which the caller must detect by size.
void NtlmV2Respond(std::string_view key16, const unsigned char server_challenge[8],
                   const unsigned char client_challenge[8], uint64_t timestamp,
                   std::string_view target_info, std::string& nt_response,
                   std::string& lm_response) {
    // The fixed part: two version bytes, 6 zero bytes, time stamp at 8, client challenge at 16, 4
    // zero bytes at 24. With the 4 closing zeros and the 16-byte HMAC in front, the NT response is
    // 48 bytes plus the target information.
    std::string blob(28, '\0');
    blob[0] = 1;
    blob[1] = 1;
    for (int i = 0; i < 8; ++i) {
        blob[8 + i] = static_cast<char>((timestamp >> (8 * i)) & 0xff);
    }
    memcpy(&blob[16], client_challenge, 8);
    blob.append(target_info);
    blob.append(4, '\0');

    std::string server(reinterpret_cast<const char*>(server_challenge), 8);
    std::string client(reinterpret_cast<const char*>(client_challenge), 8);
    nt_response = hmac_md5(key16, server + blob) + blob;
    lm_response = hmac_md5(key16, server + client) + client;
}

// Resets out first, so a failed parse leaves defaults and nothing from an earlier challenge. The
// minimum length covers every fixed read up to byte 31, and the target information is read only
// after its own length check. The target name is just logged.
int ParseNtlmChallenge(const unsigned char* data, size_t length, NtlmChallenge& out) {
    out = NtlmChallenge();
    if (data == nullptr || length < kNtlmMinChallenge) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] ntlm(%d): Proxy server returning invalid challenge!\n");
        return -5;
    }
    if (memcmp(data, kSignature, 8) != 0 || get32(data + 8) != 2) {
        PROXY_PRINT_MSG(PROXY_ERR,
                        "[ERROR] ntlm(%d): Proxy server returning invalid challenge! (not a "
                        "CHALLENGE message)\n");
        return -5;
    }
    PROXY_PRINT_MSG(PROXY_INFO, "[INFO] ntlm(%d): challenge len = %zu\n", length);
    PROXY_PRINT_MSG(PROXY_INFO, "[INFO] ntlm(%d): target_name_len = %u, target_name_offset = %u\n",
                    get16(data + 12), get32(data + 16));
    out.flags = get32(data + 20);
    memcpy(out.server_challenge, data + 24, 8);
    // The target information buffer (length at 40, offset at 44) is optional: older peers send
    // a 32- or 40-byte message without it.
    if (length >= 48) {
        size_t ti_length = get16(data + 40);
        size_t ti_offset = get32(data + 44);
        PROXY_PRINT_MSG(PROXY_INFO,
                        "[INFO] ntlm(%d): target_info_len = %zu, target_info_offset = %zu\n",
                        ti_length, ti_offset);
        // The offset is tested first so that the subtraction cannot wrap. In a 60-byte message,
        // offset 48 with length 12 is taken and length 13 is ignored. An ignored buffer is not an
        // error: the parse still returns 0 with has_target_info false.
        if (ti_offset <= length && ti_length <= length - ti_offset) {
            out.has_target_info = true;
            out.target_info.assign(reinterpret_cast<const char*>(data) + ti_offset, ti_length);
        }
    }
    return 0;
}

int NtlmNegotiateMessage(std::string& out, const MARV_PROXY_AUTH_DATA& credentials) {
    if (!hasSelector(credentials)) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] ntlm(%d): Unknown auth op\n");
        return -1;
    }
    uint32_t flags = credentials.hashntlm2 != 0 ? kNtlmV2NegotiateFlags : kNtlmV1NegotiateFlags;
    std::string workstation = StrToUpper(credentials.szHostName);
    std::string domain = StrToUpper(credentials.szDomainName);
    // Checked before anything is written. It also keeps both lengths far below what the 16-bit
    // fields of a security buffer can hold.
    if (kNegotiateHeader + workstation.size() + domain.size() > kNtlmMaxMessage) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] ntlm(%d): domain or workstation name too long\n");
        return -1;
    }
    out.assign(kNegotiateHeader, '\0');
    memcpy(&out[0], kSignature, 8);
    put32(out, 8, 1);
    put32(out, 12, flags);
    // The domain's buffer comes first in the header, but its text comes last in the payload. For
    // workstation "PC1" and domain "CORP" the workstation is 3 bytes at 32 and the domain 4 bytes
    // at 35, 39 bytes in all. The appends below must keep that order.
    putBuffer(out, 16, domain.size(), kNegotiateHeader + workstation.size());
    putBuffer(out, 24, workstation.size(), kNegotiateHeader);
    out += workstation;
    out += domain;
    return static_cast<int>(out.size());
}

// The return value counts the binary message, not the longer Base64 text in out.
int MARVProxyClientPrepareNTLMRequest(std::string& out, const MARV_PROXY_AUTH_DATA* credentials) {
    if (credentials == nullptr) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] ntlm(%d): invalid parameter\n");
        return -6;
    }
    std::string message;
    int length = NtlmNegotiateMessage(message, *credentials);
    if (length < 0) {
        return -1;
    }
    out = Base64Encode(bytes(message), message.size());
    return length;
}

// Computes the responses first, then the names, then the layout; out is written only once all of
// them have succeeded and the total fits. The flags are the peer's own, echoed back, apart from
// one bit cleared for NTLMv1.
int NtlmAuthenticateMessage(std::string& out, const NtlmChallenge& challenge,
                            const MARV_PROXY_AUTH_DATA& credentials, const NtlmClientNonce& nonce) {
    if (!hasSelector(credentials)) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] ntlm(%d): Unknown auth op\n");
        return -1;
    }
    std::string nt_response;
    std::string lm_response;
    uint32_t flags = challenge.flags;
    if (credentials.hashntlm2 != 0) {
        // Missing target information is only worth a warning: the string is then empty and the NT
        // response is exactly 48 bytes.
        if (!challenge.has_target_info) {
            PROXY_PRINT_MSG(PROXY_WARNING, "[WARN] ntlm(%d): Target info not found\n");
        }
        std::string key;
        if (ntlm2_hash_password(key, credentials.szUserName, credentials.szDomainName,
                                credentials.szUserPasswd) != 0) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] ntlm(%d): Create NTLMv2 hash failed\n");
            return -1;
        }
        NtlmV2Respond(key, challenge.server_challenge, nonce.client_challenge, nonce.timestamp,
                      challenge.target_info, nt_response, lm_response);
        if (nt_response.size() != 48 + challenge.target_info.size() || lm_response.size() != 24) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] ntlm(%d): create ntlm2 response failed\n");
            return -1;
        }
    } else {
        std::string nt_hash;
        if (ntlm_hash_nt_password(nt_hash, credentials.szUserPasswd) != 0) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] ntlm(%d): create NTLM hash failed\n");
            return -1;
        }
        std::string lm_hash = ntlm_hash_lm_password(credentials.szUserPasswd);
        // The NT hash arrives already padded to 21 bytes, the LM hash does not. Without this,
        // ntlm_calc_resp would refuse the key.
        lm_hash.append(5, '\0');
        if (ntlm_calc_resp(nt_response, nt_hash, challenge.server_challenge) != 24) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] ntlm(%d): create nt response failed\n");
            return -1;
        }
        if (ntlm_calc_resp(lm_response, lm_hash, challenge.server_challenge) != 24) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] ntlm(%d): create lm response failed\n");
            return -1;
        }
        // These are plain NTLMv1 responses: never claim the extended session security form.
        flags &= ~kNtlmExtendedSessionSecurity;
    }
    std::string domain;
    std::string user;
    std::string workstation;
    if (StrToUnicode(domain, StrToUpper(credentials.szDomainName)) < 0 ||
        StrToUnicode(user, credentials.szUserName) < 0 ||
        StrToUnicode(workstation, StrToUpper(credentials.szHostName)) < 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] ntlm(%d): to unicode failed\n");
        return -1;
    }
    size_t total = kAuthenticateHeader + domain.size() + user.size() + workstation.size() +
                   lm_response.size() + nt_response.size();
    if (total > kNtlmMaxMessage) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] ntlm(%d): AUTHENTICATE message too long (%zu bytes)\n",
                        total);
        return -1;
    }
    // The offsets follow the order of the appends below, and changing one means changing the
    // other. Domain "CORP" (8 bytes), user "bob" (6) and workstation "PC1" (6) put the names at
    // 64, 72 and 78, the LM response at 84 and the NT response at 108.
    size_t domain_at = kAuthenticateHeader;
    size_t user_at = domain_at + domain.size();
    size_t workstation_at = user_at + user.size();
    size_t lm_at = workstation_at + workstation.size();
    size_t nt_at = lm_at + lm_response.size();
    out.assign(kAuthenticateHeader, '\0');
    memcpy(&out[0], kSignature, 8);
    put32(out, 8, 3);
    putBuffer(out, 12, lm_response.size(), lm_at);
    putBuffer(out, 20, nt_response.size(), nt_at);
    putBuffer(out, 28, domain.size(), domain_at);
    putBuffer(out, 36, user.size(), user_at);
    putBuffer(out, 44, workstation.size(), workstation_at);
    // The session key buffer is empty, as nothing is signed or sealed; its offset points at the
    // end of the message.
    putBuffer(out, 52, 0, total);
    put32(out, 60, flags);
    out += domain;
    out += user;
    out += workstation;
    out += lm_response;
    out += nt_response;
    return static_cast<int>(out.size());
}

// A parse error comes back as -1, not as the parser's -5. The nonce is drawn anew on each call, so
// two answers to the same challenge differ under NTLMv2; NTLMv1 does not use it.
int MARVProxyClientNTLMResponseType3Cal(std::string& out, const unsigned char* challenge,
                                        size_t challenge_length,
                                        const MARV_PROXY_AUTH_DATA& credentials) {
    NtlmChallenge parsed;
    if (ParseNtlmChallenge(challenge, challenge_length, parsed) != 0) {
        return -1;
    }
    NtlmClientNonce nonce;
    if (RAND_bytes(nonce.client_challenge, sizeof(nonce.client_challenge)) != 1) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] ntlm(%d): no random bytes for the client challenge\n");
        return -1;
    }
    // Whole seconds scaled to 100 ns units and moved to the 1601 epoch: Unix time 1 gives
    // 116444736010000000.
    nonce.timestamp = static_cast<uint64_t>(time(nullptr)) * 10000000ULL + kEpochOffset;
    return NtlmAuthenticateMessage(out, parsed, credentials, nonce);
}
