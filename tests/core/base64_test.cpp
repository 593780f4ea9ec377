/*
 * Checks a Base64 encoder and decoder against the standard vectors and against large, null,
 * malformed and badly sized input. Two helpers wrap the C-style calls: one owns the allocated text
 * and copies it to a string, the other lends the decoder a buffer and cuts it to the length
 * reported back. Because that length is used after a failure too, the tests can also compare the
 * bytes written before the decoder gave up.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The encoder's result is released with free(); unique_ptr's default delete would not match that
// allocation.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using MallocText = std::unique_ptr<char, FreeDeleter>;

std::string encode(const std::string& in) {
    std::string copy = in;
    MallocText out(SzBase64EncBuffer(reinterpret_cast<unsigned char*>(copy.data()),
                                     static_cast<int>(copy.size())));
    // '<' is not in the Base64 alphabet, so a null result shows up as a failed comparison instead
    // of a crash.
    return out ? std::string(out.get()) : std::string("<null>");
}

bool decode(const std::string& in, std::string& out, unsigned room = 4096) {
    std::string buf(room, '\0');
    // Goes in as the room in bytes and comes back as the number of bytes written.
    unsigned len = room;
    const bool ok = EncBase64Dec(in.data(), static_cast<unsigned>(in.size()), buf.data(), &len);
    out.assign(buf.data(), len);
    return ok;
}

// RFC 4648 section 10 test vectors.
const std::pair<const char*, const char*> kRfc4648[] = {
    {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},       {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesRfc4648Vectors) {
    for (const auto& [plain, text] : kRfc4648) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(encode(plain), text);
    }
}

TEST(Base64, DecodesRfc4648Vectors) {
    for (const auto& [plain, text] : kRfc4648) {
        SCOPED_TRACE(text);
        std::string out;
        EXPECT_TRUE(decode(text, out));
        EXPECT_EQ(out, plain);
    }
}

TEST(Base64, EncoderSizesItsResultByTheInput) {
    // Past the old fixed 3072-byte result (2301 input bytes) nothing may be cut off.
    std::string big(10000, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        // 7 is odd, so the pattern runs through all 256 byte values, zero included.
        big[i] = static_cast<char>(i * 7 + 3);
    }
    const std::string text = encode(big);
    // 10000 bytes make 10002 / 3 = 3334 groups, so 13336 characters.
    EXPECT_EQ(text.size(), (big.size() + 2) / 3 * 4);
    std::string back;
    ASSERT_TRUE(decode(text, back, 20000));
    EXPECT_EQ(back, big);
}

TEST(Base64, NullInputGivesNull) {
    EXPECT_EQ(SzBase64EncBuffer(nullptr, 3), nullptr);
    EXPECT_EQ(SzBase64EncOneLine(nullptr, 3), nullptr);
}

TEST(Base64, OneLineEncoderStopsAtZeroGroup) {
    // The second group is 0, 'x', 'y'. Its leading zero ends the text, so the two letters after it
    // are dropped.
    unsigned char data[] = {'a', 'b', 'c', 0, 'x', 'y'};
    MallocText out(SzBase64EncOneLine(data, sizeof(data)));
    ASSERT_TRUE(out);
    EXPECT_STREQ(out.get(), "YWJj");
}

TEST(Base64, DecoderRefusesMalformedInput) {
    struct Case {
        const char* name;
        const char* text;
        const char* partial; // bytes written before the decoder stopped
    };
    const Case cases[] = {
        // length not a multiple of 4
        {"short", "Zm9", ""},
        {"trailing partial group", "Zm9vY", "foo"},
        // misplaced padding
        {"pad then symbol", "Zm=v", "f"},
        {"pad not last group", "Zg==Zm9v", "f"},
        {"single pad not last", "Zm8=Zm9v", "fo"},
        {"pad in first place", "=m9v", ""},
        // symbols outside the alphabet
        {"invalid symbol", "Zm9*", "fo"},
        {"blank", "Zm 9", "f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_FALSE(decode(c.text, out));
        EXPECT_EQ(out, c.partial);
    }
}

TEST(Base64, DecoderNeverWritesPastTheRoom) {
    std::string out;
    // Four bytes hold "foo" and one byte of the next group. Six is an exact fit, with no extra
    // byte for a terminator.
    EXPECT_FALSE(decode("Zm9vYmFy", out, 4));
    EXPECT_EQ(out, "foob");
    EXPECT_TRUE(decode("Zm9vYmFy", out, 6));
    EXPECT_EQ(out, "foobar");
}

} // namespace
