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

} // namespace
