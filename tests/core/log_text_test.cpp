#include "core/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EscapeForLogTest, ControlCharactersBecomeEscapesAndTheRestStays) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        // Kept as they are
        {"plain text", "get_status /a b/c.txt", "get_status /a b/c.txt"},
        {"empty", "", ""},
        {"other UTF-8", "caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5"},
        {"stray high byte",
         "a\xFF"
         "b",
         "a\xFF"
         "b"},
        {"quote", "say \"hi\"", "say \"hi\""},
        // Line breaks cannot start a forged line
        {"newline", "x\n[ERROR] forged", "x\\n[ERROR] forged"},
        {"carriage return", "x\ry", "x\\ry"},
        {"tab", "a\tb", "a\\tb"},
        // Other controls, as hex
        {"escape sequence", "\x1B[2J", "\\x1b[2J"},
        {"embedded NUL stays whole", std::string("tok\0junk", 8), "tok\\x00junk"},
        {"DEL", "a\x7F", "a\\x7f"},
        {"last C0 byte", "\x1F", "\\x1f"},
        // The escape character itself, so "\n" in a value never reads as a line break
        {"backslash", "a\\nb", "a\\\\nb"},
        // Line breaks to some viewers: C1 controls and the Unicode separators
        {"next line U+0085",
         "a\xC2\x85"
         "b",
         "a\\u0085b"},
        {"first C1 U+0080", "\xC2\x80", "\\u0080"},
        {"U+00A0 is not a control", "\xC2\xA0", "\xC2\xA0"},
        {"line separator",
         "a\xE2\x80\xA8"
         "b",
         "a\\u2028b"},
        {"paragraph separator", "\xE2\x80\xA9", "\\u2029"},
        {"U+2027 is kept", "\xE2\x80\xA7", "\xE2\x80\xA7"},
        {"cut C1 lead at the end", "a\xC2", "a\xC2"},
        {"cut separator at the end", "a\xE2\x80", "a\xE2\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeForLog(c.in), c.out);
        EXPECT_EQ(EscapeForLog(ustring(c.in)), c.out);
    }
}

TEST(EscapeForLogTest, EveryControlByteIsEscapedAndNoRawControlSurvives) {
    std::string all;
    for (int c = 0; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    const std::string out = EscapeForLog(all);
    for (const char ch : out) {
        const auto c = static_cast<unsigned char>(ch);
        EXPECT_FALSE(c < 0x20 || c == 0x7F) << "raw control byte " << unsigned{c};
    }
}

// A name that is not valid UTF-8 shows each stray byte as an escape, and valid text around it
// as EscapeForLog writes it; the result is valid UTF-8.
TEST(EscapeStrayBytesTest, BytesOutsideValidUtf8BecomeEscapes) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"valid text as EscapeForLog", "caf\xC3\xA9\n", "caf\xC3\xA9\\n"},
        {"stray bytes", "bad\377\376name.txt", "bad\\xff\\xfename.txt"},
        {"lone continuation byte", "a\x80", "a\\x80"},
        {"cut sequence at the end", "a\xE6\x97", "a\\xe6\\x97"},
        {"overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
        {"overlong three bytes", "\xE0\x80\xAF", "\\xe0\\x80\\xaf"},
        {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"largest code point kept", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"control beside a stray byte", "\x1B\xFF", "\\x1b\\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeStrayBytes(c.in), c.out);
    }
}

} // namespace
