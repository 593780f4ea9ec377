// NTLM: the published MS-NLMP vectors (section 4.2.2 for v1, 4.2.4 for v2), the message
// layouts, and CHALLENGE parsing of short and lying inputs.
#include "wire/proxy/ntlm.h"

#include "core/base64.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

// Checks the NTLM hashes, responses and messages against fixed byte values, and the challenge
// parser against damaged input. challengeMessage builds the server's message from kServerChallenge
// and optional target information; tests parse it into an NtlmChallenge, pass that with
// credentials and a nonce to NtlmAuthenticateMessage, and pick the result apart with le16, le32
// and field. The flags set by credentials choose between v1 and v2 responses. A fixed nonce makes
// v2 output repeatable, while MARVProxyClientNTLMResponseType3Cal takes the raw challenge and
// draws its own.
std::string unhex(const std::string& text) {
    std::string out;
    // Two digits make one byte, and an odd digit at the end is dropped. std::stoi throws on text
    // that does not start as a hex number.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    }
    return out;
}

// The casts matter where char is signed: a byte such as 0x82 would otherwise be sign-extended and
// set the upper bits of the result. Nothing checks the range, so at + 1 must lie inside the
// message.
uint32_t le16(const std::string& m, size_t at) {
    return static_cast<unsigned char>(m[at]) | (static_cast<unsigned char>(m[at + 1]) << 8);
}

uint32_t le32(const std::string& m, size_t at) {
    return le16(m, at) | (le16(m, at + 2) << 16);
}

// The bytes a security buffer at `at` points to, checked to lie inside the message.
std::string field(const std::string& m, size_t at) {
    // A security buffer is eight bytes: a 16-bit length, a 16-bit maximum length and a 32-bit
    // offset counted from the start of the message.
    uint32_t length = le16(m, at);
    EXPECT_EQ(length, le16(m, at + 2)) << "maximum length differs at " << at;
    uint32_t offset = le32(m, at + 4);
    EXPECT_LE(offset + length, m.size()) << "buffer at " << at << " leaves the message";
    // The expectations above do not stop the function. An offset past the end makes substr throw,
    // while a length that is too long is merely cut.
    return m.substr(offset, length);
}

// Right for ASCII only: each character gets a zero high byte, low byte first, so "User" becomes 8
// bytes.
std::string utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

const unsigned char kServerChallenge[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
// MS-NLMP 4.2.4: MsvAvNbDomainName "Domain", MsvAvNbComputerName "Server", MsvAvEOL.
const std::string kTargetInfo =
    unhex("02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");

// The flags are set so that exactly one family is on: hashntlm2 alone, or hashnt together with
// hashlm. Tests change single fields of the returned copy.
MARV_PROXY_AUTH_DATA credentials(bool v2) {
    MARV_PROXY_AUTH_DATA c;
    c.szUserName = "User";
    c.szUserPasswd = "Password";
    c.szDomainName = "Domain";
    c.szHostName = "Computer";
    c.hashntlm2 = v2 ? 1 : 0;
    c.hashnt = v2 ? 0 : 1;
    c.hashlm = v2 ? 0 : 1;
    return c;
}

// A CHALLENGE message with the given flags and target information (none: 40-byte form).
std::string challengeMessage(uint32_t flags, const std::string* target_info) {
    // The target information descriptor occupies bytes 40 to 47, so the form without it ends at 40
    // and the form with it puts the payload at 48.
    std::string m(target_info ? 48 : 40, '\0');
    // Eight bytes include the literal's terminating zero, which is part of the signature.
    memcpy(&m[0], "NTLMSSP", 8);
    m[8] = 2;
    for (int i = 0; i < 4; ++i) {
        m[20 + i] = static_cast<char>(flags >> (8 * i));
    }
    memcpy(&m[24], kServerChallenge, 8);
    if (target_info) {
        // Only the low byte of each length is written, which is enough for sizes up to 127 on any
        // char; kTargetInfo has 36 bytes.
        m[40] = static_cast<char>(target_info->size());
        m[42] = static_cast<char>(target_info->size());
        m[44] = 48;
        m += *target_info;
    }
    return m;
}

} // namespace

// A response uses 21 key bytes, taken as three 7-byte DES keys that each encrypt the 8-byte
// challenge, which gives 24 bytes. ntlm_hash_nt_password already appends five zero bytes to its
// 16-byte hash; the LM hash comes back bare, so the test pads it before use.
TEST(NtlmHashes, MatchPublishedNtlmV1Vectors) {
    EXPECT_EQ(hex(ntlm_hash_lm_password("Password")), "e50ad92fe673450930a80f8c0a5b027b");
    std::string nt;
    ASSERT_EQ(ntlm_hash_nt_password(nt, "Password"), 0);
    EXPECT_EQ(hex(nt), "a4f49c406510bdcab6824ee7c30fd852"
                       "0000000000");

    std::string nt_response;
    ASSERT_EQ(ntlm_calc_resp(nt_response, nt, kServerChallenge), 24);
    EXPECT_EQ(hex(nt_response), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
    std::string lm_key = ntlm_hash_lm_password("Password") + std::string(5, '\0');
    std::string lm_response;
    ASSERT_EQ(ntlm_calc_resp(lm_response, lm_key, kServerChallenge), 24);
    EXPECT_EQ(hex(lm_response), "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
}

TEST(NtlmHashes, EmptyPasswordHashesTheEmptyText) {
    std::string nt;
    ASSERT_EQ(ntlm_hash_nt_password(nt, ""), 0);
    // The first 32 hex digits are the 16 hash bytes; the zero padding after them is left out of
    // the comparison.
    EXPECT_EQ(hex(nt).substr(0, 32), "31d6cfe0d16ae931b73c59d7e0c089c0"); // MD4 of no bytes
    // LM hashes the password in two 7-byte halves. Both are all zero here, so the same 8 bytes
    // appear twice.
    EXPECT_EQ(hex(ntlm_hash_lm_password("")), "aa17ae53c36464da3cd8d654165cc95d");
}

TEST(NtlmHashes, NtlmV2ResponsesMatchPublishedVectors) {
    // The key of MS-NLMP 4.2.4 (NTOWFv2 for User / Domain / Password).
    const std::string key = unhex("0c868a403bfd7a93a3001ef22ef02e3f");
    const unsigned char client[8] = {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa};
    std::string nt;
    std::string lm;
    NtlmV2Respond(key, kServerChallenge, client, 0, kTargetInfo, nt, lm);
    EXPECT_EQ(hex(nt.substr(0, 16)), "68cd0ab851e51c96aabc927bebef6a1c");
    // The LMv2 response is a 16-byte HMAC followed by the 8-byte client challenge, 24 bytes in
    // all.
    EXPECT_EQ(hex(lm), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    // The fixed 48 bytes are the 16-byte proof, a 28-byte header and 4 zero bytes at the end. The
    // target information sits between header and end, from 16 + 28 = 44. With the header come the
    // timestamp, zero here, and the client challenge.
    ASSERT_EQ(nt.size(), 48 + kTargetInfo.size());
    EXPECT_EQ(hex(nt.substr(16, 28)), "0101000000000000"
                                      "0000000000000000"
                                      "aaaaaaaaaaaaaaaa"
                                      "00000000");
    EXPECT_EQ(nt.substr(44, kTargetInfo.size()), kTargetInfo);
    EXPECT_EQ(hex(nt.substr(44 + kTargetInfo.size())), "00000000");
}

TEST(NtlmHashes, NtlmV2KeyUpperCasesUserAndDomain) {
    // With an upper-case domain the key is the published one's definition exactly
    // (HMAC-MD5(NTOWFv1, UPPER(user) + domain)); the value was cross-checked with an
    // independent implementation.
    std::string key;
    ASSERT_EQ(ntlm2_hash_password(key, "User", "DOMAIN", "Password"), 0);
    EXPECT_EQ(hex(key), "f38efea48ada6afaa95ae44669e5634b");
    std::string mixed;
    // The key must not depend on the case in which user or domain was typed, so both are
    // upper-cased before hashing.
    ASSERT_EQ(ntlm2_hash_password(mixed, "user", "Domain", "Password"), 0);
    EXPECT_EQ(mixed, key);
    // An empty domain contributes nothing.
    std::string a;
    std::string b;
    ASSERT_EQ(ntlm2_hash_password(a, "User", "", "Password"), 0);
    ASSERT_EQ(ntlm2_hash_password(b, "USER", "", "Password"), 0);
    EXPECT_EQ(a, b);
}

TEST(NtlmText, UpperCasingIsAsciiOnlyWhateverTheLocale) {
    // A Turkish or Latin-1 locale must not turn 'i' into a dotted capital or touch UTF-8 bytes.
    const char* old = setlocale(LC_CTYPE, nullptr);
    // A copy is needed because a later setlocale call may overwrite the text its earlier result
    // points to.
    std::string saved = old ? old : "C";
    for (const char* locale : {"C", "tr_TR.UTF-8", "de_DE.ISO-8859-1", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        setlocale(LC_CTYPE, locale); // a locale that is not installed leaves the old one
        EXPECT_EQ(StrToUpper("user-i\xc3\xa4z"), "USER-I\xc3\xa4Z");
        // The explicit length builds the string from exactly these three bytes; 0xe4 and 0xff are
        // letters in Latin-1 yet must stay as they are.
        EXPECT_EQ(StrToUpper(std::string("a\xe4\xff", 3)), std::string("A\xe4\xff", 3));
    }
    // The locale belongs to the whole process, so without this the last one tried would stay on
    // for later tests.
    setlocale(LC_CTYPE, saved.c_str());
}

TEST(NtlmText, UnicodeConversionRefusesInvalidUtf8) {
    std::string out;
    // The two UTF-8 bytes of the second character form one code unit, 0x00e4, so two characters
    // give 4 bytes. The result is the output size in bytes.
    EXPECT_EQ(StrToUnicode(out, "D\xc3\xa4"), 4);
    EXPECT_EQ(out, std::string("D\0\xe4\0", 4));
    // A lead byte with nothing after it is incomplete UTF-8.
    EXPECT_EQ(StrToUnicode(out, "\xc3"), -1);
    // 4096 ASCII characters are the most accepted, which double to 8192 bytes; one more is
    // refused.
    EXPECT_EQ(StrToUnicode(out, std::string(4097, 'a')), -1);
    EXPECT_EQ(StrToUnicode(out, std::string(4096, 'a')), 8192);
}

// The v2 flags differ from the v1 flags by the bits 0x00080004. Names travel here as upper-case
// single-byte text, not UTF-16.
TEST(NtlmMessages, NegotiateLayoutCarriesFlagsWorkstationAndDomain) {
    struct Case {
        bool v2;
        uint32_t flags;
        const char* domain;
        const char* workstation;
    } cases[] = {
        {false, 0x00008201, "Domain", "Computer"},
        {true, 0x00088205, "Domain", "Computer"},
        {true, 0x00088205, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.v2 ? "v2 " : "v1 ") + c.domain);
        MARV_PROXY_AUTH_DATA cred = credentials(c.v2);
        cred.szDomainName = c.domain;
        cred.szHostName = c.workstation;
        std::string m;
        int length = NtlmNegotiateMessage(m, cred);
        ASSERT_EQ(length, static_cast<int>(m.size()));
        EXPECT_EQ(m.substr(0, 8), std::string("NTLMSSP\0", 8));
        EXPECT_EQ(le32(m, 8), 1u);
        EXPECT_EQ(le32(m, 12), c.flags);
        std::string ws = StrToUpper(c.workstation);
        // The workstation comes first in the payload although its descriptor, at 24, follows the
        // domain's at 16. For "Computer" and "Domain" the offsets are 32 and 40, and the message
        // ends at 46.
        EXPECT_EQ(le32(m, 28), 32u);
        EXPECT_EQ(le32(m, 20), 32u + ws.size());
        EXPECT_EQ(field(m, 24), ws);
        EXPECT_EQ(field(m, 16), StrToUpper(c.domain));
        EXPECT_EQ(m.size(), 32 + ws.size() + strlen(c.domain));
    }
    MARV_PROXY_AUTH_DATA none = credentials(false);
    // hashlm is still 1 here, so the LM flag alone is not enough to build a message.
    none.hashnt = 0;
    std::string m;
    EXPECT_EQ(NtlmNegotiateMessage(m, none), -1);
}

TEST(NtlmMessages, PreparedRequestIsBase64OfNegotiate) {
    MARV_PROXY_AUTH_DATA cred = credentials(true);
    std::string text;
    // The returned length is that of the raw message, not of the longer Base64 text; the
    // comparison below relies on this.
    int length = MARVProxyClientPrepareNTLMRequest(text, &cred);
    std::string raw;
    ASSERT_EQ(NtlmNegotiateMessage(raw, cred), length);
    EXPECT_EQ(text, Base64Encode(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()));
    EXPECT_EQ(MARVProxyClientPrepareNTLMRequest(text, nullptr), -6);
}

TEST(NtlmMessages, AuthenticateV2LayoutHoldsFieldsAndPublishedResponses) {
    // These flags differ from the ones the client itself sends, so finding them in the reply shows
    // that they were taken from the challenge.
    std::string challenge_bytes = challengeMessage(0xe2898215, &kTargetInfo);
    NtlmChallenge challenge;
    ASSERT_EQ(ParseNtlmChallenge(reinterpret_cast<const unsigned char*>(challenge_bytes.data()),
                                 challenge_bytes.size(), challenge),
              0);
    ASSERT_TRUE(challenge.has_target_info);
    NtlmClientNonce nonce;
    // The nonce equals the client challenge of the published vectors and the timestamp is 0, so
    // the responses can be computed again below.
    memset(nonce.client_challenge, 0xaa, 8);
    nonce.timestamp = 0;
    MARV_PROXY_AUTH_DATA cred = credentials(true);
    cred.szDomainName = "DOMAIN";
    std::string m;
    int length = NtlmAuthenticateMessage(m, challenge, cred, nonce);
    ASSERT_EQ(length, static_cast<int>(m.size()));
    EXPECT_EQ(m.substr(0, 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(le32(m, 8), 3u);
    EXPECT_EQ(le32(m, 60), 0xe2898215u); // flags copied from the challenge

    // Payload order: domain, user, workstation, LM, NT; all inside the message.
    EXPECT_EQ(le32(m, 32), 64u);
    EXPECT_EQ(field(m, 28), utf16("DOMAIN"));
    // Each offset is the previous one plus the bytes before it: "DOMAIN" takes 12, "User" 8,
    // "COMPUTER" 16 and LM 24, so NT starts at 124.
    EXPECT_EQ(le32(m, 40), 64u + 12);
    // The user name keeps its case in the message, while the workstation is sent in upper case.
    EXPECT_EQ(field(m, 36), utf16("User"));
    EXPECT_EQ(le32(m, 48), 64u + 12 + 8);
    EXPECT_EQ(field(m, 44), utf16("COMPUTER"));
    EXPECT_EQ(le32(m, 16), 64u + 12 + 8 + 16);
    EXPECT_EQ(le32(m, 24), 64u + 12 + 8 + 16 + 24);
    // The session key buffer is empty: its length is 0 and its offset points to the end of the
    // message.
    EXPECT_EQ(le16(m, 52), 0u);
    EXPECT_EQ(le32(m, 56), m.size());

    std::string key;
    ASSERT_EQ(ntlm2_hash_password(key, "User", "DOMAIN", "Password"), 0);
    std::string nt;
    std::string lm;
    // Comparing with a second call to NtlmV2Respond shows that the responses landed in the right
    // buffers. The literal proof below also pins their value, which that comparison alone would
    // not.
    NtlmV2Respond(key, kServerChallenge, nonce.client_challenge, 0, kTargetInfo, nt, lm);
    EXPECT_EQ(field(m, 12), lm);
    EXPECT_EQ(field(m, 20), nt);
    EXPECT_EQ(hex(field(m, 20).substr(0, 16)), "9dee77a61159fe187cb72a714b564c01");
    EXPECT_EQ(m.size(), 64u + 12 + 8 + 16 + 24 + 48 + kTargetInfo.size());
}

TEST(NtlmMessages, AuthenticateV1CarriesPublishedResponsesWithoutExtendedSecurity) {
    // The challenge offers the bit 0x00080000 on purpose, so that its absence from the reply's
    // flags can be checked at the end.
    std::string challenge_bytes = challengeMessage(0x00088201, nullptr);
    NtlmChallenge challenge;
    ASSERT_EQ(ParseNtlmChallenge(reinterpret_cast<const unsigned char*>(challenge_bytes.data()),
                                 challenge_bytes.size(), challenge),
              0);
    EXPECT_FALSE(challenge.has_target_info);
    std::string m;
    // The empty nonce has no bearing on the result: v1 responses follow from the password hashes
    // and the server challenge alone.
    ASSERT_GT(NtlmAuthenticateMessage(m, challenge, credentials(false), NtlmClientNonce()), 0);
    EXPECT_EQ(hex(field(m, 12)), "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
    EXPECT_EQ(hex(field(m, 20)), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
    EXPECT_EQ(field(m, 28), utf16("DOMAIN"));
    EXPECT_EQ(field(m, 36), utf16("User"));
    // Plain v1 responses: the extended-security flag is never claimed.
    EXPECT_EQ(le32(m, 60), 0x00008201u);
}

TEST(NtlmMessages, AuthenticateRefusesMessagesPastTheBound) {
    std::string challenge_bytes = challengeMessage(0, nullptr);
    NtlmChallenge challenge;
    ASSERT_EQ(ParseNtlmChallenge(reinterpret_cast<const unsigned char*>(challenge_bytes.data()),
                                 challenge_bytes.size(), challenge),
              0);
    MARV_PROXY_AUTH_DATA cred = credentials(true);
    cred.szUserName = std::string(1000, 'u'); // 2000 bytes in UTF-16
    std::string m;
    EXPECT_EQ(NtlmAuthenticateMessage(m, challenge, cred, NtlmClientNonce()), -1);
    // The name goes back to a short one so that its length no longer causes a refusal when the
    // password is tried.
    cred.szUserName = "User";
    cred.szUserPasswd = "\xff\xfe"; // not UTF-8
    EXPECT_EQ(NtlmAuthenticateMessage(m, challenge, cred, NtlmClientNonce()), -1);
}

TEST(NtlmMessages, RandomClientChallengesDiffer) {
    std::string challenge_bytes = challengeMessage(0, &kTargetInfo);
    MARV_PROXY_AUTH_DATA cred = credentials(true);
    std::string a;
    std::string b;
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(challenge_bytes.data());
    // This entry point takes the challenge as raw bytes and draws the nonce itself, so two calls
    // on the same input must give different responses.
    ASSERT_GT(MARVProxyClientNTLMResponseType3Cal(a, raw, challenge_bytes.size(), cred), 0);
    ASSERT_GT(MARVProxyClientNTLMResponseType3Cal(b, raw, challenge_bytes.size(), cred), 0);
    // The client challenge sits at the end of the LMv2 response.
    EXPECT_NE(field(a, 12).substr(16), field(b, 12).substr(16));
    // A challenge cut to 24 bytes ends before the server challenge. The failure is reported as -1
    // here, although ParseNtlmChallenge gives -5 for such input.
    EXPECT_EQ(MARVProxyClientNTLMResponseType3Cal(a, raw, 24, cred), -1);
}

TEST(NtlmChallengeParse, ShortWrongAndLyingInputs) {
    std::string good = challengeMessage(0x00000201, &kTargetInfo);
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        bool has_target_info;
    };
    std::string wrong_type = good;
    wrong_type[8] = 3;
    std::string wrong_signature = good;
    wrong_signature[0] = 'X';
    std::string offset_outside = good;
    // The good message is 48 + 36 = 84 bytes long, so an offset of 200 starts outside it.
    offset_outside[44] = static_cast<char>(200);
    std::string length_outside = good;
    // One byte too many: 48 + 37 = 85 passes the end at 84.
    length_outside[40] = static_cast<char>(kTargetInfo.size() + 1);
    std::string huge_offset = good;
    // With the offset at 2^32 - 1, a 32-bit sum of offset and length would wrap to 35 and seem to
    // lie inside the message.
    huge_offset[44] = '\xff';
    huge_offset[45] = '\xff';
    huge_offset[46] = '\xff';
    huge_offset[47] = '\xff';
    // 32 bytes are the least accepted, since the server challenge ends there. Target information
    // that is missing, cut short or out of range does not refuse the message; it only leaves
    // has_target_info false. At 47 bytes the descriptor lacks its last byte.
    const Case cases[] = {
        {"empty", std::string(), -5, false},
        {"24 bytes", good.substr(0, 24), -5, false},
        {"31 bytes", good.substr(0, 31), -5, false},
        {"32 bytes", good.substr(0, 32), 0, false},
        {"40 bytes", good.substr(0, 40), 0, false},
        {"47 bytes", good.substr(0, 47), 0, false},
        {"full", good, 0, true},
        {"wrong type", wrong_type, -5, false},
        {"wrong signature", wrong_signature, -5, false},
        {"target info offset outside", offset_outside, 0, false},
        {"target info length outside", length_outside, 0, false},
        {"target info offset 2^32-1", huge_offset, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NtlmChallenge out;
        EXPECT_EQ(ParseNtlmChallenge(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                     c.bytes.size(), out),
                  c.result);
        // Checked for refused input as well, so a failed parse must not report target information.
        EXPECT_EQ(out.has_target_info, c.has_target_info);
        if (c.result == 0) {
            EXPECT_EQ(0, memcmp(out.server_challenge, kServerChallenge, 8));
        }
    }
}
