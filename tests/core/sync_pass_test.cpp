/*
 * Passwords are scrambled with Blowfish in CFB mode, written as Base64 and read back, under a key
 * held for the whole process. The tests cover the round trip, empty and malformed input, the
 * limits on the key and agreement with the openssl command line tool. Tests that change the key
 * hold a guard that puts the old one back, since the others rely on the default.
 */
#include "core/base64.h"
#include "core/sync_pass.h"

#include "support/temp_dir.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Restores the process-wide key after a test that changes it.
class SyncPassKeyGuard {
public:
    SyncPassKeyGuard() : m_saved(GetSyncPassKey()) {}
    ~SyncPassKeyGuard() { EXPECT_EQ(SetSyncPassKey(m_saved), 0); }

private:
    std::string m_saved;
};

// A command that cannot start or exits with an error gives an empty string, even if it printed
// something, so callers need to test only for empty output.
std::string runCommand(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    const int status = pclose(p);
    return status == 0 ? out : std::string();
}

TEST(SyncPass, RoundTripsPasswords) {
    // The 300-byte entry spans many cipher blocks, and the last one is not valid UTF-8, so the
    // values must be handled as plain bytes.
    const std::string passwords[] = {
        "a",           "secret", "pässwörd", std::string(300, 'x'), "with blanks and \"quotes\"",
        "\x01\x7f\xff"};
    for (const std::string& p : passwords) {
        SCOPED_TRACE(p);
        std::string scrambled, back;
        SyncPassEnc(p, scrambled);
        EXPECT_NE(scrambled, p);
        SyncPassDec(scrambled, back);
        EXPECT_EQ(back, p);
    }
}

TEST(SyncPass, EmptyAndLengths) {
    // The leftover text shows that the output is replaced even when the result is empty.
    std::string out = "junk";
    SyncPassEnc("", out);
    EXPECT_EQ(out, "");
    SyncPassDec("", out);
    EXPECT_EQ(out, "");
    // CFB keeps the length: 5 bytes become 8 Base64 symbols.
    SyncPassEnc("abcde", out);
    EXPECT_EQ(out.size(), 8u);
}

TEST(SyncPass, NonBase64GivesEmptyPassword) {
    std::string out = "junk";
    SyncPassDec("not base64!", out);
    EXPECT_EQ(out, "");
}

TEST(SyncPass, KeyIsASettingWithTheBuiltInDefault) {
    SyncPassKeyGuard guard;
    EXPECT_EQ(GetSyncPassKey(), kDefaultSyncPassKey);
    std::string with_default;
    SyncPassEnc("password", with_default);

    EXPECT_EQ(SetSyncPassKey("abc"), -1) << "Blowfish needs at least 4 key bytes";
    // Blowfish takes at most 56 key bytes, so 57 is the first length too long. A refused key must
    // leave the current one in force.
    EXPECT_EQ(SetSyncPassKey(std::string(57, 'k')), -1);
    EXPECT_EQ(GetSyncPassKey(), kDefaultSyncPassKey);

    ASSERT_EQ(SetSyncPassKey("another key"), 0);
    std::string with_other, back;
    SyncPassEnc("password", with_other);
    EXPECT_NE(with_other, with_default);
    SyncPassDec(with_other, back);
    EXPECT_EQ(back, "password");

    ASSERT_EQ(SetSyncPassKey(kDefaultSyncPassKey), 0);
    SyncPassDec(with_default, back);
    EXPECT_EQ(back, "password") << "values stored under the default key must keep reading back";
}

TEST(SyncPass, MatchesOpensslBlowfishCfb) {
    // `openssl enc` pads a -K key to the cipher's 16-byte default, so compare with a 16-byte key.
    SyncPassKeyGuard guard;
    const std::string key = "0123456789ABCDEF";
    ASSERT_EQ(SetSyncPassKey(key), 0);
    TempDir dir;
    const std::string plain_path = dir.file("plain");
    // At 33 bytes this fills four 8-byte blocks and one byte more, so both the chaining between
    // blocks and a partial last block are compared.
    const std::string plain = "a password, longer than one block";
    std::ofstream(plain_path, std::ios::binary) << plain;

    const std::string expected =
        runCommand("openssl enc -bf-cfb -provider legacy -provider default -nosalt -K " + hex(key) +
                   " -iv 0000000000000000 -in " + plain_path + " -A -a");
    ASSERT_FALSE(expected.empty()) << "openssl enc with the legacy provider failed";

    std::string scrambled;
    SyncPassEnc(plain, scrambled);
    std::string trimmed = expected;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) {
        trimmed.pop_back();
    }
    EXPECT_EQ(scrambled, trimmed);
}

} // namespace
