/*
 * Pins down how ustring behaves as a byte string that also offers a UTF-16 form. The first tests
 * compare, search, cut, assign and append, and check the results against literal UTF-8 bytes. The
 * later ones read c_str_utf16() around a change, so that a UTF-16 form left over from older bytes
 * shows up as a wrong result. Each test builds its own strings, so they share no state and can run
 * in any order.
 */
#include "core/ustring.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>

namespace {

constexpr size_t npos = ustring::npos;

TEST(Ustring, CompareIsBytewiseAndCaselessFoldsAsciiOnly) {
    EXPECT_EQ(ustring::compare("ABC", "abc", true), 0);
    EXPECT_NE(ustring::compare("\xc3\x84", "\xc3\xa4", true), 0) << "Ä and ä are not folded";
    EXPECT_LT(ustring("B"), ustring("a"));
    EXPECT_LT(ustring("Z"), ustring("_"));
    EXPECT_LT(ustring("_"), ustring("a"));
    EXPECT_LT(ustring("ab"), ustring("abc"));
    // Byte 0xC3 has to be compared as unsigned: taken as a signed char it would be -61 and sort
    // before 'z' (0x7A).
    EXPECT_GT(ustring("ab\xc3\xa9"), ustring("abz")) << "bytes 0x80-0xFF sort after ASCII";
    EXPECT_GT(ustring::compare("b", "a", false), 0);
    EXPECT_EQ(ustring::compare("", "", false), 0);
    // The number limits how many bytes are compared: two give "ab" against "ab", which is equal,
    // while three reach 'c' against 'x' and so give less.
    EXPECT_EQ(ustring("abcd").compare("abxx", 2), 0);
    EXPECT_LT(ustring("abcd").compare("abxx", 3), 0);
}

TEST(Ustring, NonStrictOrderingOperators) {
    EXPECT_TRUE(ustring("a") <= ustring("a"));
    EXPECT_TRUE(ustring("a") >= ustring("a"));
    EXPECT_TRUE(ustring("a") <= ustring("b"));
    EXPECT_FALSE(ustring("b") <= ustring("a"));
    EXPECT_TRUE(ustring("b") >= ustring("a"));
}

TEST(Ustring, MapOrderIsByteOrder) {
    // By byte value 'B' is 0x42, '_' 0x5F, 'a' 0x61 and 'b' 0x62, so the underscore key lands
    // between the upper and lower case ones.
    std::map<ustring, int> m{{"b", 1}, {"_x", 2}, {"B", 3}, {"a", 4}};
    std::string order;
    for (const auto& [k, v] : m) {
        order += k.str() + ",";
    }
    EXPECT_EQ(order, "B,_x,a,b,");
}

TEST(Ustring, Searches) {
    struct Case {
        const char* name;
        size_t got;
        size_t want;
    };
    const ustring abc = "abc";
    const ustring abcd = "abcd";
    const ustring empty;
    // Several wanted values differ from std::string: an empty needle is not found at the end (3
    // gives npos, not 3), and rfind of an empty needle gives the last index, 2, instead of the
    // length. The position given to rfind limits where a match may begin, so "bc" from 1 still
    // matches although it runs on to index 2.
    const Case cases[] = {
        // find / rfind
        {"find empty from 1", abc.find("", 1), 1},
        {"find empty at end", abc.find("", 3), npos},
        {"rfind empty", abc.rfind(""), 2},
        {"rfind runs past start", abcd.rfind("bc", 1), 1},
        {"rfind before start", abcd.rfind("cd", 1), npos},
        {"find char", abc.find('c'), 2},
        {"find NUL char is empty seq", abc.find('\0', 1), 1},
        {"find ustring", abcd.find(ustring("cd")), 2},
        {"find std::string", abcd.find(std::string("bc"), 2), npos},
        {"rfind from npos", ustring("abab").rfind("ab"), 2},
        // sets
        {"first_of", abcd.find_first_of("dc"), 2},
        {"first_of empty set", abcd.find_first_of(""), npos},
        {"first_not_of", abcd.find_first_not_of("ab"), 2},
        {"first_not_of empty set", abcd.find_first_not_of("", 1), 1},
        {"last_of", abcd.find_last_of("ab"), 1},
        {"last_of empty set", abcd.find_last_of(""), npos},
        {"last_not_of", abcd.find_last_not_of("cd"), 1},
        {"last_not_of empty set", abcd.find_last_not_of("", 2), 2},
        {"last_of NUL char", abcd.find_last_of('\0'), npos},
        // empty string: always npos
        {"empty find", empty.find(""), npos},
        {"empty rfind", empty.rfind(""), npos},
        {"empty first_not_of", empty.find_first_not_of(""), npos},
        {"empty last_not_of", empty.find_last_not_of(""), npos},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.name;
    }
}

TEST(Ustring, SubstrAndBounds) {
    const ustring abc = "abc";
    EXPECT_EQ(abc.substr(1), "bc");
    EXPECT_EQ(abc.substr(1, 1), "b");
    EXPECT_EQ(abc.substr(1, 99), "bc");
    // A start equal to the length is still allowed and gives an empty string; only a start beyond
    // it throws.
    EXPECT_EQ(abc.substr(3), "");
    EXPECT_THROW(abc.substr(4), std::out_of_range);
}

TEST(Ustring, AssignAndAppendVariants) {
    ustring s;
    s.assign("hello", 3);
    EXPECT_EQ(s, "hel");
    s.assign("a\0bc", 4);
    EXPECT_EQ(s, "a") << "stops early at a NUL";
    s.assign('x', 3);
    EXPECT_EQ(s, "xxx");
    // Position comes first, then count: three characters from index 2 of "0123456".
    s.assign(ustring("0123456"), 2, 3);
    EXPECT_EQ(s, "234");
    // A count of npos means the rest of the source, here "ef" from index 4.
    s.append(std::string("abcdef"), 4, ustring::npos);
    EXPECT_EQ(s, "234ef");
    s += 'Z';
    s += "!";
    EXPECT_EQ(s, "234efZ!");
    EXPECT_EQ(ustring("a") + "b" + 'c' + ustring("d"), "abcd");
    EXPECT_EQ("x" + ustring("y"), "xy");
}

TEST(Ustring, SelfAssignAndAppendAreSafe) {
    ustring s = "abc";
    // The source lies in the string's own buffer, so growing the buffer must not lose the bytes
    // before they are copied.
    s.append(s.c_str());
    EXPECT_EQ(s, "abcabc");
    s.append(s);
    EXPECT_EQ(s, "abcabcabcabc");
    s.assign(s.c_str());
    EXPECT_EQ(s, "abcabcabcabc");
    // Source and target overlap here too: the second "abc" of the string becomes its whole
    // content.
    s.assign(s, 3, 3);
    EXPECT_EQ(s, "abc");
    const ustring& alias = s;
    s = alias;
    EXPECT_EQ(s, "abc");
}

TEST(Ustring, Utf16FormFollowsTheBytes) {
    ustring s = "ab";
    // This first read builds the UTF-16 form; without it the replace below would have nothing
    // stale to expose.
    EXPECT_EQ(std::u16string(s.c_str_utf16()), u"ab");
    s.replace('b', 'x');
    EXPECT_EQ(std::u16string(s.c_str_utf16()), u"ax") << "replace drops the cached form";
    s[0] = 'q';
    EXPECT_EQ(std::u16string(s.c_str_utf16()), u"qx") << "writes through [] drop it too";

    // UTF-16 input is added to the UTF-16 form and the UTF-8 bytes are rebuilt.
    ustring t = "ab";
    // The two units become two and three UTF-8 bytes, so the string grows from 2 to 7 bytes.
    t.append(u"\u00e9\u20ac");
    EXPECT_EQ(t.str(), "ab\xc3\xa9\xe2\x82\xac");
    t += static_cast<uchar16_t>(u'z');
    EXPECT_EQ(t.str(), "ab\xc3\xa9\xe2\x82\xacz");
    ustring u(u"\u00fc");
    EXPECT_EQ(u.str(), "\xc3\xbc");
    u.assign(static_cast<uchar16_t>(u'-'), 3);
    EXPECT_EQ(u, "---");
    u.append(u.c_str_utf16());
    EXPECT_EQ(u, "------");
}

TEST(Ustring, TrimsAndClear) {
    ustring s = " \t a b \t ";
    s.trim(" \t");
    EXPECT_EQ(s, "a b");
    ustring l = "xxabxx";
    l.ltrim("x");
    EXPECT_EQ(l, "abxx");
    l.rtrim(ustring("x"));
    EXPECT_EQ(l, "ab");
    l.trim("");
    EXPECT_EQ(l, "ab") << "an empty set removes nothing";
    // Every character is in the set, so trimming from both ends must stop at empty and not run
    // past it.
    ustring all = "aaaa";
    all.trim("a");
    EXPECT_TRUE(all.empty());
    s.clear();
    EXPECT_TRUE(s.empty());
    // After a clear the UTF-16 form is still a readable, terminated string.
    EXPECT_EQ(s.c_str_utf16()[0], 0);
}

TEST(Ustring, SwapExchangesBothForms) {
    ustring a = "one";
    // Only one of the two strings has its UTF-16 form built before the swap, so a swap that moved
    // just the bytes would leave that form with the wrong string.
    ustring b = "two";
    (void)a.c_str_utf16();
    swap(a, b);
    EXPECT_EQ(a, "two");
    EXPECT_EQ(std::u16string(a.c_str_utf16()), u"two");
    EXPECT_EQ(std::u16string(b.c_str_utf16()), u"one");
}

TEST(Ustring, ValidityAndNormalisation) {
    // 0xC3 opens a two-byte sequence, and 0x28 is not a continuation byte (0x80 to 0xBF).
    EXPECT_FALSE(ustring::is_valid(ustring("\xc3\x28")));
    EXPECT_TRUE(ustring::is_valid(ustring("")));
    EXPECT_TRUE(ustring::is_valid(ustring("h\xc3\xa9")));
    const ustring composed = "\xc3\xa9";    // é
    const ustring decomposed = "e\xcc\x81"; // e + combining acute
    EXPECT_EQ(composed.normalize(ustring::NFD), decomposed);
    EXPECT_EQ(ustring::normalize(decomposed, ustring::NFC), composed);
    EXPECT_TRUE(ustring("").normalize(ustring::NFC).empty());
}

TEST(Ustring, InvalidUtf8KeepsItsBytes) {
    ustring bad("\xff\xfe");
    // Capturing has to begin before the conversion, because the warning is written during that
    // call.
    testing::internal::CaptureStderr();
    const uchar16_t* w = bad.c_str_utf16();
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w[0], 0);
    EXPECT_NE(warning.find("Warning: u_strFromUTF8: error code"), std::string::npos);
    EXPECT_EQ(bad.str(), "\xff\xfe");
}

TEST(Ustring, StreamOperators) {
    std::ostringstream out;
    out << ustring("h\xc3\xa9");
    EXPECT_EQ(out.str(), "h\xc3\xa9");
    std::istringstream in("  first second");
    ustring word;
    in >> word;
    EXPECT_EQ(word, "first");
}

} // namespace
