/*
 * Checks the filter rule record end to end: parsing rule text, testing paths, sizes and attribute
 * names against it, reading and writing rule files, and copying and editing records. parseText
 * feeds in-memory text straight to parse_stream, while the fixtures go through filter_read and
 * filter_write on a file in a temporary folder. The two routes differ: parsing adds to what a
 * record holds, but a file read replaces it, and empties it on failure. Rules owns a record for
 * its scope, and entries turns a set into a vector so that order and duplicates can be compared.
 */
#include "core/rule_file.h"

#include "core/logger.h"

#include "support/temp_dir.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A Filter that is initialised on construction and freed on destruction.
struct Rules {
    Filter f;
    // A constructor that throws never gets its destructor run, so filter_destroy is not called on
    // a record whose filter_init failed.
    Rules() {
        if (filter_init(&f) != 0) {
            throw std::bad_alloc();
        }
    }
    ~Rules() { filter_destroy(&f); }
    // A member-wise copy would share the string buffers, and both destructors would then free
    // them. Tests that need a second record use filter_copy instead.
    Rules(const Rules&) = delete;
    Rules& operator=(const Rules&) = delete;
    // The arrow reaches the record's sections directly, as in rules->File.black_ext, while get()
    // hands the pointer to the C-style filter functions.
    Filter* operator->() { return &f; }
    Filter* get() { return &f; }
};

// What parse_stream reports: its return value plus the error code and line it writes through
// pointers. Tests look at code and line when the result is not the one they want, or when they
// expect an error.
struct ParseOutcome {
    parse_result result;
    int code;
    int line;
};

// Parses text into a record without clearing it first, so repeated calls on one record accumulate
// rules.
ParseOutcome parseText(const std::string& text, Filter* into) {
    // Starts out as an error, so a stream that cannot be opened is not mistaken for a successful
    // parse.
    ParseOutcome o{PARSE_ERROR, 0, 0};
    // fmemopen refuses a zero-sized buffer; an empty text reads as an empty stream anyway.
    std::string buffer = text.empty() ? std::string(" ") : text;
    // The length excludes the string's closing NUL, so the parser sees just the bytes of the text.
    // An empty text becomes one blank, that is, a whitespace line with no newline. The stream
    // reads from buffer directly, so buffer has to stay alive until fclose.
    FILE* fp = fmemopen(buffer.data(), text.empty() ? 1 : text.size(), "r");
    if (fp == nullptr) {
        ADD_FAILURE() << "fmemopen: " << std::strerror(errno);
        return o;
    }
    o.result = parse_stream(fp, &ov_filter_schema, into, &o.code, &o.line);
    std::fclose(fp);
    return o;
}

// Copies the entries in storage order, without sorting or removing duplicates, so a comparison
// also checks order and repeats. For an empty set the loop does not run and the set pointer is not
// touched.
std::vector<std::string> entries(const value_type_string_set& set) {
    std::vector<std::string> out;
    for (size_t i = 0; i < set.used; ++i) {
        out.emplace_back(set.set[i]);
    }
    return out;
}

// ASSERT_EQ returns from the function it stands in, so a failed insert leaves add but not the test
// that called it; the failure is still recorded. It also requires this function to return void.
void add(value_type_string_set& set, const std::string& text) {
    ASSERT_EQ(vt_string_set_insert(&set, text.c_str()), 0);
}

// ---- path tests ----

// One rule set exercising every rule kind, read through the parser so the table also checks
// that the rules arrive where the tests look for them.
const char* const kRuleText = R"([Version]
major = 1
minor = 0

[Common]
black_char = ":*"
black_prefix = "~", ".sync-"
black_dir_prefix = "/Photos"
black_name = "Thumbs.db", "desktop.ini"
black_path_prefix_selective_sync = "/Work/Private"
max_length = 40
max_path = 4000

[File]
black_char = "|"
black_ext = "tmp", "TMP", "gz", "bashrc"
black_name = "core"
black_prefix = "lock."
black_ext_selective_sync = "iso"
black_name_selective_sync = "big.bin"
max_size = 100
max_size_selective_sync = 50

[Directory]
black_char = "^"
black_name = "node_modules"
black_prefix = "cache-"

[EA]
black_ea_name = "user.secret"
)";

// One row of the path table. The path is borrowed, so rows built from local strings need those
// strings to outlive the table. An expected value of 0 means that no rule excludes the path.
struct PathCase {
    const char* path;
    int is_dir;
    int expected;
};

TEST(RuleFilePathTest, EachRuleKindExcludesWhatItNamesAndNothingElse) {
    Rules rules;
    const ParseOutcome o = parseText(kRuleText, rules.get());
    ASSERT_EQ(o.result, PARSE_DONE) << parse_error_name(o.code) << " at line " << o.line;
    // Both spellings stay: the parser keeps what the file says.
    EXPECT_EQ(entries(rules->File.black_ext),
              (std::vector<std::string>{"tmp", "TMP", "gz", "bashrc"}));

    // With max_length = 40, 41 bytes is the shortest component that breaks the limit. It stands
    // once as a file name and once as a folder, to show that both are measured.
    const std::string long_component(41, 'n');
    const std::string long_file = "/a/" + long_component;
    const std::string long_folder = "/" + long_component + "/f";
    // Each row is tested against the whole rule set, so a path meant to pass must avoid the other
    // rules too. For example, "/a/~x.tmp" matches both the prefix "~" and the extension "tmp", and
    // the prefix is what gets reported.
    const PathCase cases[] = {
        // Extensions: after the last dot that does not open the name, any case.
        {"/a/x.Tmp", 0, FILTER_EXT},
        {"/a/a.tar.gz", 0, FILTER_EXT},
        {"/a/a.gz.txt", 0, 0},
        {"/home/.bashrc", 0, 0}, // a leading dot opens the name: no extension
        {"/home/x.bashrc", 0, FILTER_EXT},
        {"/a/tmp", 0, 0},
        {"/a/photo.iso", 0, FILTER_EXT_SELECTIVE_SYNC},
        // Prefix rules, on file names and on every folder component.
        {"/dir/~lock", 0, FILTER_PREFIX},
        {"/~dir/file", 0, FILTER_PREFIX},
        {"/~dir", 1, FILTER_PREFIX},
        {"/dir/a~", 0, 0},
        {"/a/.SYNC-state", 0, FILTER_PREFIX},
        {"/a/LOCK.x", 0, FILTER_PREFIX},
        {"/lock.d/x", 0, 0}, // File prefixes do not apply to folders
        {"/a/Cache-1/x", 0, FILTER_PREFIX},
        {"/a/cache-1", 0, 0}, // Directory prefixes do not apply to files
        // Path-prefix rules: the path itself or below it, never a sibling sharing its start.
        {"/photos", 1, FILTER_DIR_PREFIX},
        {"/Photos", 1, FILTER_DIR_PREFIX},
        {"/photos/a.jpg", 0, FILTER_DIR_PREFIX},
        {"/PHOTOS/2020/a.jpg", 0, FILTER_DIR_PREFIX},
        {"/photos2/a.jpg", 0, 0},
        {"/Photos2/a.jpg", 0, 0},
        {"/Photos2", 1, 0},
        {"/a/Photos/b.jpg", 0, 0},
        {"/work/private/a.txt", 0, FILTER_PATH_PREFIX_SELECTIVE_SYNC},
        {"/Work/Private", 1, FILTER_PATH_PREFIX_SELECTIVE_SYNC},
        {"/Work/PrivateX/a.txt", 0, 0},
        // Names, any case; Directory names only for folders, File names only for files.
        {"/x/THUMBS.DB", 0, FILTER_NAME},
        {"/x/thumbs.db/y", 0, FILTER_NAME},
        {"/src/node_modules/x.js", 0, FILTER_NAME},
        {"/src/node_modules", 1, FILTER_NAME},
        {"/src/node_modules", 0, 0},
        {"/a/CORE", 0, FILTER_NAME},
        {"/core/a", 0, 0},
        {"/a/Big.Bin", 0, FILTER_NAME_SELECTIVE_SYNC},
        // Characters.
        {"/a/b:c", 0, FILTER_CHAR},
        {"/a:b/c", 0, FILTER_CHAR},
        {"/a/b|c", 0, FILTER_CHAR},
        {"/a|b/c", 0, 0}, // File characters do not apply to folders
        {"/a^b/c", 0, FILTER_CHAR},
        {"/a/b^c", 0, 0},
        // Name length limit (40 bytes), for file names and folder components.
        {long_file.c_str(), 0, FILTER_LENGTH},
        {long_folder.c_str(), 0, FILTER_LENGTH},
        {long_folder.c_str(), 1, FILTER_LENGTH},
        // Order: the first matching rule names the result.
        {"/a/~x.tmp", 0, FILTER_PREFIX},
        {"/photos/~x", 0, FILTER_PREFIX},
        // Paths that cannot be tested, and the root.
        {"relative/a.txt", 0, FILTER_ERROR},
        {"", 0, FILTER_ERROR},
        {"/", 1, 0},
        {"/a/ok.txt", 0, 0},
        {"/a/ok", 1, 0},
    };
    for (const PathCase& c : cases) {
        // The rows share one expectation, so the trace is what tells a failing path apart,
        // including whether it was tested as a file or as a folder.
        SCOPED_TRACE(std::string(c.is_dir ? "folder " : "file ") + c.path);
        EXPECT_EQ(filter_test_path(rules.get(), c.is_dir, c.path), c.expected);
    }
}

// The record holds no rules, so an error here comes from the fixed limits of filter_test_path and
// not from max_length. For a file, the folder part may take 4095 bytes including its closing
// slash, and the name 511. A folder path may take 4095 bytes in total.
TEST(RuleFilePathTest, LongPathsAreErrorsOnlyPastTheirLimits) {
    Rules rules;
    const std::string folder_4095 = repeated("/", 4093, 'd', "/"); // folder part 4095 bytes
    const std::string name_511(511, 'n');
    // These rows own their strings, because most are temporaries built in place and a plain
    // pointer to one would dangle after the initialiser.
    const struct {
        std::string path;
        int is_dir;
        int expected;
    } cases[] = {
        {folder_4095 + "f", 0, 0},
        {repeated("/", 4094, 'd', "/f"), 0, FILTER_ERROR}, // folder part 4096 bytes
        {"/a/" + name_511, 0, 0},
        {"/a/" + name_511 + "n", 0, FILTER_ERROR},
        {repeated("/", 4094, 'd'), 1, 0},            // 4095 bytes
        {repeated("/", 4095, 'd'), 1, FILTER_ERROR}, // 4096 bytes
    };
    for (const auto& c : cases) {
        // Prints the length instead of the path, which would put some 4 KB of one repeated letter
        // in the output.
        SCOPED_TRACE(std::to_string(c.path.size()) + " bytes, is_dir " + std::to_string(c.is_dir));
        EXPECT_EQ(filter_test_path(rules.get(), c.is_dir, c.path.c_str()), c.expected);
    }
}

// Separates an empty extension from no extension. In "/a/file." nothing follows the last dot, so
// the empty entry matches. "/a/file" has no dot, and the dot of ".hidden" opens the name, so
// neither has an extension to compare.
TEST(RuleFilePathTest, TrailingDotGivesAnEmptyExtension) {
    Rules rules;
    add(rules->File.black_ext, ""); // only a direct edit can hold an empty entry
    EXPECT_EQ(filter_test_path(rules.get(), 0, "/a/file."), FILTER_EXT);
    EXPECT_EQ(filter_test_path(rules.get(), 0, "/a/file"), 0);
    EXPECT_EQ(filter_test_path(rules.get(), 0, "/a/.hidden"), 0);
}

// The limits are inclusive: a file of exactly 50 bytes passes the selective-sync limit and 51 does
// not. At 101 bytes both limits are exceeded, and the result is FILTER_FILE_SIZE, so the hard
// limit takes precedence over the selective-sync one.
TEST(RuleFilePathTest, SizeAndFullPathLimits) {
    Rules rules;
    rules->File.max_size = 100;
    rules->File.max_size_selective_sync = 50;
    rules->Common.max_path = 10;
    const struct {
        uint64_t size;
        int expected;
    } sizes[] = {
        {0, 0},
        {50, 0},
        {51, FILTER_FILE_SIZE_SELECTIVE_SYNC},
        {80, FILTER_FILE_SIZE_SELECTIVE_SYNC},
        {100, FILTER_FILE_SIZE_SELECTIVE_SYNC},
        {101, FILTER_FILE_SIZE},
        {120, FILTER_FILE_SIZE},
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(filter_test_file_size(rules.get(), c.size), c.expected);
    }
    // Here the length is passed in as a number; no path is involved. A length equal to max_path
    // still passes.
    EXPECT_EQ(filter_test_full_path_size(rules.get(), 10), 0);
    EXPECT_EQ(filter_test_full_path_size(rules.get(), 11), FILTER_PATH_SIZE);

    // 0 means no limit.
    Rules open;
    // The largest possible value shows that a fresh record limits nothing, since a limit of 0
    // taken literally would reject it.
    EXPECT_EQ(filter_test_file_size(open.get(), UINT64_MAX), 0);
    EXPECT_EQ(filter_test_full_path_size(open.get(), UINT64_MAX), 0);
}

TEST(RuleFilePathTest, NameLengthLimitOf4GiBOrMoreIsIgnored) {
    Rules rules;
    // This is 2^32, whose low 32 bits are zero. Cut down to 32 bits it would become a limit of 0,
    // so the test pins the outcome for a value that does not fit.
    rules->Common.max_length = 4294967296ULL;
    EXPECT_EQ(filter_test_path(rules.get(), 0, "/a/abc"), 0);
    // The same path now fails, because "abc" has 3 bytes against a limit of 2. That shows the
    // earlier pass came from the size of the limit and not from the path.
    rules->Common.max_length = 2;
    EXPECT_EQ(filter_test_path(rules.get(), 0, "/a/abc"), FILTER_LENGTH);
}

// Attribute names have their own rule set and are tested apart from paths; of the two names tried,
// only the one listed under [EA] is excluded.
TEST(RuleFilePathTest, ExtendedAttributeNames) {
    Rules rules;
    ASSERT_EQ(parseText(kRuleText, rules.get()).result, PARSE_DONE);
    EXPECT_EQ(filter_test_ea(rules.get(), "user.secret"), FILTER_EA_NAME);
    EXPECT_EQ(filter_test_ea(rules.get(), "user.other"), 0);
}

// ---- parsing ----

struct SyntaxCase {
    // Shown in the failure trace, since many of the texts are too long or too alike to identify a
    // row.
    const char* name;
    std::string text;
    ParseError error;
    // Lines count from 1, and blank lines and comments count as well.
    int line;
};

TEST(RuleFileParseTest, SyntaxErrorsNameTheErrorAndLine) {
    const std::string v = "[Version]\n";
    const std::string c = "[Common]\n";
    const SyntaxCase cases[] = {
        // Structure
        {"key before any section", "major = 1\n", ParseError::LINE_NOT_EXPECTED, 1},
        {"skipped lines are counted", "# c\n\n   \n[Version]\nmajor = x\n",
         ParseError::VALUE_NUMERIC_MISSING_VALUE, 5},
        {"continuation due, header comes", c + "black_name = \"a\",\n[File]\n",
         ParseError::LINE_NOT_EXPECTED, 3},
        {"string line with no set open", v + "\"a\"\n", ParseError::KEY_MISSING_KEY, 2},
        // Section headers
        {"no closing bracket", "[Version\n", ParseError::SECTION_MISSING_RIGHT_BRACKET, 1},
        {"comment inside brackets", "[Ver#sion]\n", ParseError::SECTION_MISSING_RIGHT_BRACKET, 1},
        {"empty brackets", "[]\n", ParseError::SECTION_MISSING_SECTION, 1},
        {"blank inside brackets", "[ Version]\n", ParseError::SECTION_ILLEGAL_CHARACTER, 1},
        {"33-character section", repeated("[", 33, 'S', "]\n"), ParseError::SECTION_TOO_LONG, 1},
        {"text after header", "[Version] x\n", ParseError::LINE_NOT_ENDED, 1},
        {"unknown section", "[Nope]\n", ParseError::SECTION_UNDEFINED_SECTION, 1},
        {"section names are case-sensitive", "[version]\n", ParseError::SECTION_UNDEFINED_SECTION,
         1},
        // Keys
        {"no key", v + "= 1\n", ParseError::KEY_MISSING_KEY, 2},
        {"no equals sign", v + "major 1\n", ParseError::KEY_ILLEGAL_CHARACTER, 2},
        {"33-character key", v + std::string(33, 'k') + " = 1\n", ParseError::KEY_TOO_LONG, 2},
        // Numbers
        {"leading zeros", v + "major = 007\n", ParseError::VALUE_NUMERIC_ILLEGAL_SYNTAX, 2},
        {"dot without fraction", v + "major = 1.\n",
         ParseError::VALUE_NUMERIC_MISSING_FRACTIONAL_PART, 2},
        {"sign alone", v + "major = -\n", ParseError::VALUE_NUMERIC_MISSING_INTEGER_PART, 2},
        {"no value", v + "major =\n", ParseError::VALUE_NUMERIC_MISSING_VALUE, 2},
        {"trailing text", v + "major = 1x\n", ParseError::VALUE_NUMERIC_ILLEGAL_SYNTAX, 2},
        {"512-character number", v + "major = 1" + std::string(511, '0') + "\n",
         ParseError::VALUE_TOO_LONG, 2},
        // Strings
        {"no opening quote", c + "black_char = ab\n", ParseError::VALUE_STRING_MISSING_LEFT_QUOTE,
         2},
        {"no closing quote", c + "black_char = \"ab\n",
         ParseError::VALUE_STRING_MISSING_RIGHT_QUOTE, 2},
        {"raw tab", c + "black_char = \"a\tb\"\n", ParseError::VALUE_STRING_ILLEGAL_CHARACTER, 2},
        {"unknown escape", c + "black_char = \"\\q\"\n", ParseError::VALUE_STRING_ILLEGAL_CHARACTER,
         2},
        {"short hex escape", c + "black_char = \"\\x4\"\n",
         ParseError::VALUE_STRING_ILLEGAL_CHARACTER, 2},
        {"octal escape above 0377", c + "black_char = \"\\400\"\n",
         ParseError::VALUE_STRING_ILLEGAL_CHARACTER, 2},
        {"escaped NUL", c + "black_char = \"a\\x00b\"\n",
         ParseError::VALUE_STRING_ILLEGAL_CHARACTER, 2},
        {"empty string", c + "black_char = \"\"\n", ParseError::VALUE_STRING_EMPTY, 2},
        {"4096-byte string", c + "black_char = \"" + std::string(4096, 'a') + "\"\n",
         ParseError::VALUE_TOO_LONG, 2},
        {"text after string", c + "black_char = \"a\" b\n", ParseError::LINE_NOT_ENDED, 2},
        {"set without separator", c + "black_name = \"a\" \"b\"\n",
         ParseError::VALUE_SET_MISSING_SEPARATER, 2},
        {"set separator then junk", c + "black_name = \"a\", b\n",
         ParseError::VALUE_STRING_MISSING_LEFT_QUOTE, 2},
        // Lines
        {"line past the bound",
         c + "black_name = \"a\"" + std::string(kRuleMaxLineBytes, ' ') + "\n",
         ParseError::VALUE_TOO_LONG, 2},
    };
    for (const SyntaxCase& sc : cases) {
        SCOPED_TRACE(sc.name);
        // A fresh record for each row, because parsing adds to the record and rules read before an
        // error would otherwise carry over to the next row.
        Rules rules;
        const ParseOutcome o = parseText(sc.text, rules.get());
        EXPECT_EQ(o.result, PARSE_ERROR);
        // Comparing names instead of numbers makes a mismatch readable. The cast is needed because
        // parse_stream hands back a plain int while ParseError is a scoped enum.
        EXPECT_STREQ(parse_error_name(o.code), parse_error_name(static_cast<int>(sc.error)));
        EXPECT_EQ(o.line, sc.line);
    }
}

TEST(RuleFileParseTest, SyntaxErrorIsPrintedWithItsNameAndLine) {
    Rules rules;
    // The capture surrounds just the parse, and GetCapturedStderr ends it, so the messages of the
    // expectations below still reach the real standard error.
    testing::internal::CaptureStderr();
    const ParseOutcome o = parseText("black_name = \"a\"\n", rules.get());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.result, PARSE_ERROR);
    EXPECT_NE(err.find("parser: LINE_NOT_EXPECTED at line 1\n"), std::string::npos) << err;
}

// Codes run from 0 down to -26, and the values just outside, 1 and -27, must give the fallback
// text. INT_MIN is the one int whose negation overflows, so a lookup that negates the code has to
// check the range first.
TEST(RuleFileParseTest, ErrorNamesCoverEveryCodeAndNothingElse) {
    EXPECT_STREQ(parse_error_name(0), "NO_ERROR");
    EXPECT_STREQ(parse_error_name(-22), "VALUE_SET_MISSING_SEPARATER");
    EXPECT_STREQ(parse_error_name(-26), "INTERNAL_ERROR");
    EXPECT_STREQ(parse_error_name(-27), "Unknown error");
    EXPECT_STREQ(parse_error_name(1), "Unknown error");
    EXPECT_STREQ(parse_error_name(INT_MIN), "Unknown error");
}

TEST(RuleFileParseTest, ValuesAreReadAsWritten) {
    Rules rules;
    // Covers the tolerated forms in one text: indentation, tabs around the equals sign, trailing
    // comments, a plus sign and a set continued over blank and comment lines. "+1.5" gives 1, and
    // 99999999999 exceeds INT32_MAX, so it ends up at 2147483647. The two bytes after "caf" are
    // raw UTF-8 and are accepted unescaped.
    const std::string text = "  # comment\n"
                             "[Version]  # trailing comment\n"
                             "\tmajor\t=\t+1.5   # fraction ignored\n"
                             "minor = 99999999999\n"
                             "[Common]\n"
                             "black_char = \"\\x41\\102\\t\\\\\\\"\\?\\'\"\n"
                             "black_char = \"last\"\n"
                             "black_name = \"a\" , \"b\",   # continues\n"
                             "\n"
                             "  # comment between\n"
                             "   \"c\"\n"
                             "black_name = \"caf\xc3\xa9\"\n"
                             "max_length = 18446744073709551615\n"
                             "max_path = -1\n";
    const ParseOutcome o = parseText(text, rules.get());
    ASSERT_EQ(o.result, PARSE_DONE) << parse_error_name(o.code) << " at line " << o.line;
    EXPECT_EQ(rules->Version.major, 1);
    EXPECT_EQ(rules->Version.minor, INT32_MAX); // saturates
    // A string key given twice keeps its last value, while a set key given twice adds up: the two
    // black_name lines yield four entries.
    EXPECT_STREQ(rules->Common.black_char.str, "last");
    EXPECT_EQ(entries(rules->Common.black_name),
              (std::vector<std::string>{"a", "b", "c", "caf\xc3\xa9"}));
    EXPECT_EQ(rules->Common.max_length, UINT64_MAX);
    EXPECT_EQ(rules->Common.max_path, UINT64_MAX); // -1 keeps its bits

    // A second record is used because the escaped black_char above was overwritten by "last". Here
    // \x41 is 65, or A, octal \102 is 66, or B, and \377 is 255, the highest byte an octal escape
    // may give.
    Rules escapes;
    ASSERT_EQ(parseText("[Common]\nblack_char = "
                        "\"\\x41\\102\\a\\b\\f\\n\\r\\t\\v\\\\\\\"\\?\\'\\377\"\n",
                        escapes.get())
                  .result,
              PARSE_DONE);
    EXPECT_STREQ(escapes->Common.black_char.str, "AB\a\b\f\n\r\t\v\\\"?'\xff");
}

// The second parse neither clears the set nor drops duplicates, so "a" appears twice. Code that
// wants a fresh set of rules has to start from an empty record, as filter_read does.
TEST(RuleFileParseTest, ParsingAddsToWhatTheRecordHolds) {
    Rules rules;
    ASSERT_EQ(parseText("[File]\nblack_ext = \"a\"\n", rules.get()).result, PARSE_DONE);
    ASSERT_EQ(parseText("[File]\nblack_ext = \"a\", \"b\"\n", rules.get()).result, PARSE_DONE);
    EXPECT_EQ(entries(rules->File.black_ext), (std::vector<std::string>{"a", "a", "b"}));
}

TEST(RuleFileParseTest, UnknownKeysAreSkippedAndCounted) {
    Rules rules;
    // This warning is expected on standard output, whereas syntax errors go to standard error, so
    // the matching stream has to be captured.
    testing::internal::CaptureStdout();
    const ParseOutcome o =
        parseText("[Version]\nmajor = 1\nminor = 1\n[File]\nnew_rule = anything at all\n"
                  "black_ext = \"x\"\n",
                  rules.get());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(o.result, PARSE_PARTIAL);
    EXPECT_NE(out.find("warning: unknown key (new_rule)\n"), std::string::npos) << out;
    EXPECT_EQ(entries(rules->File.black_ext), (std::vector<std::string>{"x"}));
}

// The second text has no newline at its end, so a last line without one must be accepted too.
TEST(RuleFileParseTest, EmptyInputIsComplete) {
    Rules rules;
    EXPECT_EQ(parseText("", rules.get()).result, PARSE_DONE);
    EXPECT_EQ(parseText("# only a comment", rules.get()).result, PARSE_DONE);
}

// ---- filter_read ----

class RuleFileReadTest : public testing::Test {
protected:
    // Members are initialised in the order they are declared, so dir has to stand before file,
    // which is built from it.
    TempDir dir;
    std::string file = dir.file("blacklist.filter");
};

TEST_F(RuleFileReadTest, UnknownKeysAreAcceptedOnlyFromANewerMinorVersion) {
    // The same body, with one unknown key, is read under three versions. 1.1 is accepted with its
    // known rules loaded, 1.0 is refused, and 2.1 is refused although its minor number is as high
    // as in the accepted case.
    const std::string body = "[File]\nblack_ext = \"iso\"\nfuture_rule = \"x\"\n";
    Rules rules;
    writeText(file, "[Version]\nmajor = 1\nminor = 1\n" + body);
    EXPECT_EQ(filter_read(rules.get(), file.c_str()), 0);
    EXPECT_EQ(entries(rules->File.black_ext), (std::vector<std::string>{"iso"}));

    writeText(file, "[Version]\nmajor = 1\nminor = 0\n" + body);
    EXPECT_EQ(filter_read(rules.get(), file.c_str()), -1);
    // The record still held "iso" from the first read, so a count of 0 shows that the refused read
    // removed it.
    EXPECT_EQ(rules->File.black_ext.used, 0u);

    writeText(file, "[Version]\nmajor = 2\nminor = 1\n" + body);
    EXPECT_EQ(filter_read(rules.get(), file.c_str()), -1);
}

TEST_F(RuleFileReadTest, FailedReadLeavesNoRulesAtAll) {
    Rules rules;
    ASSERT_EQ(vt_string_set_insert(&rules->File.black_ext, "old"), 0);
    // The first rules parse; the error comes after them.
    writeText(file, "[Version]\nmajor = 1\n[File]\nblack_ext = \"tmp\"\nblack_name = oops\n");
    EXPECT_EQ(filter_read(rules.get(), file.c_str()), -1);
    // Neither "old" from before the read nor "tmp" from the damaged file may remain, or a caller
    // could go on with half a rule set. Likewise major is 0 again although the file had set it to
    // 1 before the error.
    EXPECT_EQ(rules->File.black_ext.used, 0u);
    EXPECT_EQ(rules->Version.major, 0);
    // The emptied record is usable at once.
    EXPECT_EQ(filter_test_path(rules.get(), 0, "/a.tmp"), 0);
}

// The logger is set up through static calls and so outlives this test's locals. It is therefore
// started before the read and reset at the end, so that later tests do not log into this folder.
TEST_F(RuleFileReadTest, DamagedFileReasonGoesToTheLogAsWellAsStandardError) {
    const std::string log = dir.file("daemon.log");
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, "", 50), 0);
    writeText(file, "[Version]\nmajor = 1\n[File]\nblack_ext = \"tmp\"\nblack_name = oops\n");
    Rules rules;
    testing::internal::CaptureStderr();
    const int rc = filter_read(rules.get(), file.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    // The log is read while the logger is still running, so the entry must have reached the file
    // by the time filter_read returns.
    const std::string logged = readText(log);
    Logger::ResetForTesting();
    EXPECT_EQ(rc, -1);
    const std::string reason = std::string(parse_error_name(
                                   static_cast<int>(ParseError::VALUE_STRING_MISSING_LEFT_QUOTE))) +
                               " at line 5";
    EXPECT_NE(err.find("parser: " + reason + "\n"), std::string::npos) << err;
    EXPECT_NE(logged.find("[ERROR] rule-file("), std::string::npos) << logged;
    EXPECT_NE(logged.find("'" + file + "' is damaged: " + reason + "\n"), std::string::npos)
        << logged;
}

// The counterpart of parsing twice into one record: filter_read drops "old" before adding "new".
// The file has no [Version] section and is accepted without it.
TEST_F(RuleFileReadTest, SuccessfulReadReplacesEarlierRules) {
    Rules rules;
    ASSERT_EQ(vt_string_set_insert(&rules->File.black_ext, "old"), 0);
    writeText(file, "[File]\nblack_ext = \"new\"\n");
    ASSERT_EQ(filter_read(rules.get(), file.c_str()), 0);
    EXPECT_EQ(entries(rules->File.black_ext), (std::vector<std::string>{"new"}));
}

TEST_F(RuleFileReadTest, UnreadableInputsAreErrors) {
    Rules rules;
    // A missing file is reported as an error and not as an empty rule set, so the caller can tell
    // "no file" from "no rules".
    EXPECT_EQ(filter_read(rules.get(), dir.file("missing").c_str()), -1);
    // A folder opens for reading but every read fails: never an empty, complete file.
    EXPECT_EQ(filter_read(rules.get(), dir.path().c_str()), -1);
}

// ---- writing ----

TEST(RuleFileWriteTest, WrittenTextHasTheExactLayout) {
    // Pins the layout byte for byte. Sections and numeric limits are written even when empty or 0,
    // while empty strings and sets are left out. Keys follow a fixed order: black_ext comes before
    // black_name although it is added after it here.
    Rules rules;
    rules->Version.major = 1;
    rules->Version.minor = 2;
    ASSERT_EQ(vt_string_assign(&rules->Common.black_char, "\\\"\t"), 0);
    // Each special character is followed by a letter that is also a hex digit, giving "\x24b" for
    // "$b". The text reads back correctly only if a reader takes exactly two digits after \x.
    add(rules->Common.black_name, "a$b@c`d");
    add(rules->File.black_name, "caf\xc3\xa9");
    add(rules->File.black_ext_selective_sync, "iso");
    add(rules->File.black_ext, "tmp");
    add(rules->Directory.black_prefix, "x\x01\x7f");
    rules->File.max_size = 18446744073709551615ULL;
    std::string text;
    ASSERT_EQ(filter_format(rules.get(), text), 0);
    EXPECT_EQ(text, "[Version]\nmajor = 1\nminor = 2\n\n"
                    "[Common]\nblack_char = \"\\\\\\\"\\t\"\nblack_name = \"a\\x24b\\x40c\\x60d\"\n"
                    "max_length = 0\nmax_path = 0\n\n"
                    "[File]\nblack_ext = \"tmp\"\nblack_ext_selective_sync = \"iso\"\n"
                    "black_name = \"caf\\xc3\\xa9\"\n"
                    "max_size = 18446744073709551615\nmax_size_selective_sync = 0\n\n"
                    "[Directory]\nblack_prefix = \"x\\x01\\x7f\"\n\n"
                    "[EA]\n\n");
}

TEST(RuleFileWriteTest, SevenEntriesSpanTwoLinesAndReadBackInOrder) {
    Rules rules;
    const std::vector<std::string> seven = {"1", "2", "3", "4", "5", "6", "7"};
    for (const std::string& s : seven) {
        add(rules->EA.black_ea_name, s);
    }
    std::string text;
    ASSERT_EQ(filter_format(rules.get(), text), 0);
    // Five entries go on the first line, which ends in a comma, and that comma tells the parser
    // that the set continues on the next line. Without it, the line starting with "6" would be a
    // string with no set open.
    EXPECT_NE(text.find("black_ea_name = \"1\", \"2\", \"3\", \"4\", \"5\", \n\"6\", \"7\"\n"),
              std::string::npos)
        << text;
    Rules back;
    ASSERT_EQ(parseText(text, back.get()).result, PARSE_DONE);
    EXPECT_EQ(entries(back->EA.black_ea_name), seven);
}

class RuleFileRoundTripTest : public testing::Test {
protected:
    TempDir dir;
    std::string file = dir.file("blacklist.filter");
};

TEST_F(RuleFileRoundTripTest, LongPathsInEverySectionReadBackUnchanged) {
    Rules rules;
    rules->Version.major = 1;
    // The lowest value, -2147483648, checks that the sign and the full range survive; a reader
    // that builds the positive number first would overflow.
    rules->Version.minor = INT32_MIN;
    // The longest path a selective-sync rule can hold, plain and as two-byte characters whose
    // escaped form takes four times its length.
    // Each gets one more byte below: 4095 and 4094 bytes in all.
    const std::string ascii = repeated("/", 4093, 'p');
    std::string wide = "/";
    // Adds whole two-byte characters, so none is cut in half. The size goes 1, 3, 5 and stops at
    // 4093, since another pair would make 4095.
    while (wide.size() + 2 <= 4094) {
        wide += "\xc3\xa9";
    }
    std::string all_bytes;
    // Zero is left out because it would end the C string. The counter is an int, as an unsigned
    // char could not reach 256 to stop the loop.
    for (int b = 1; b < 256; ++b) {
        all_bytes += static_cast<char>(b);
    }
    ASSERT_EQ(vt_string_assign(&rules->Common.black_char, all_bytes.c_str()), 0);
    ASSERT_EQ(vt_string_assign(&rules->File.black_char, wide.c_str()), 0);
    ASSERT_EQ(vt_string_assign(&rules->Directory.black_char, "^"), 0);
    for (int i = 0; i < 7; ++i) {
        // The final letter, a to g, makes the seven entries distinct, so a changed order would
        // show. Five share the first written line: three wide ones of about 16 KB escaped and two
        // of about 4 KB, some 57 KB together, which must stay within the parser's line bound.
        add(rules->Common.black_path_prefix_selective_sync, (i % 2 ? ascii : wide) + char('a' + i));
    }
    // Lists the sets not filled above. A set added to the record has to be added here as well, or
    // the round trip would compare it only while empty.
    for (value_type_string_set* set :
         {&rules->Common.black_prefix, &rules->Common.black_dir_prefix, &rules->Common.black_name,
          &rules->File.black_ext, &rules->File.black_name, &rules->File.black_prefix,
          &rules->File.black_ext_selective_sync, &rules->File.black_name_selective_sync,
          &rules->Directory.black_name, &rules->Directory.black_prefix, &rules->EA.black_ea_name}) {
        add(*set, wide);
        add(*set, all_bytes);
        add(*set, "x");
    }
    rules->Common.max_length = 255;
    rules->Common.max_path = UINT64_MAX;
    // 2^40 does not fit in 32 bits, so a size narrowed on the way out or in would come back
    // different.
    rules->File.max_size = 1ULL << 40;
    rules->File.max_size_selective_sync = 7;

    ASSERT_EQ(filter_write(rules.get(), file.c_str()), 0);
    Rules back;
    ASSERT_EQ(filter_read(back.get(), file.c_str()), 0);
    // filter_equal answers just yes or no; the comparison after it prints the actual entries of
    // the longest set when they differ.
    EXPECT_TRUE(filter_equal(rules.get(), back.get()));
    EXPECT_EQ(entries(back->Common.black_path_prefix_selective_sync),
              entries(rules->Common.black_path_prefix_selective_sync));
}

TEST_F(RuleFileRoundTripTest, RuleThatWouldNotReadBackIsRefusedAndTheOldFileStays) {
    Rules good;
    add(good->File.black_ext, "tmp");
    ASSERT_EQ(filter_write(good.get(), file.c_str()), 0);
    const std::string before = readText(file);

    Rules too_long;
    // The slash and 4095 letters make 4096 bytes, one more than the longest entry of the round
    // trip, and the parser refuses a string of that length. The writer has to refuse it first, or
    // it would replace a good file with one that cannot be read.
    add(too_long->Common.black_path_prefix_selective_sync, repeated("/", 4095, 'x'));
    EXPECT_EQ(filter_write(too_long.get(), file.c_str()), -1);
    EXPECT_EQ(readText(file), before);

    Rules empty_entry;
    add(empty_entry->Common.black_prefix, ""); // would exclude every name
    EXPECT_EQ(filter_write(empty_entry.get(), file.c_str()), -1);
    EXPECT_EQ(readText(file), before);

    // Nothing is left beside the target either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(RuleFileRoundTripTest, WriteReplacesTheFileByRenameAndKeepsItPrivate) {
    writeText(file, "[Version]\nmajor = 1\n");
    // The descriptor stays bound to the old file even after its name points to another one. A
    // write in place would show through it, a rename does not.
    const int old_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old_fd, 0);
    Rules rules;
    add(rules->File.black_ext, "new");
    ASSERT_EQ(filter_write(rules.get(), file.c_str()), 0);

    // The old file was never truncated or rewritten: a reader holding it still sees it whole.
    char buf[64] = {};
    // Reads at most 63 bytes into the zeroed buffer, so the text is always terminated for the
    // string comparison.
    ASSERT_GT(::pread(old_fd, buf, sizeof buf - 1, 0), 0);
    EXPECT_STREQ(buf, "[Version]\nmajor = 1\n");
    ::close(old_fd);

    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission and set-id bits, so the mode must be
    // exactly read and write for the owner.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // One entry in the folder means that no temporary file was left beside the target after the
    // rename.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    Rules back;
    ASSERT_EQ(filter_read(back.get(), file.c_str()), 0);
    EXPECT_EQ(entries(back->File.black_ext), (std::vector<std::string>{"new"}));
}

// The writer does not create parent folders; a missing one makes the write fail with -1.
TEST_F(RuleFileRoundTripTest, WriteIntoMissingFolderFails) {
    Rules rules;
    EXPECT_EQ(filter_write(rules.get(), dir.file("no/such/folder/x.filter").c_str()), -1);
}

// ---- records ----

TEST(RuleFileRecordTest, CopyIsDeepAndEqual) {
    Rules a;
    add(a->File.black_ext, "tmp");
    ASSERT_EQ(vt_string_assign(&a->Common.black_char, ":"), 0);
    a->File.max_size = 5;
    Rules b;
    // The target starts with an entry the source lacks, so equality after the copy shows that
    // filter_copy replaces the old contents and does not merge into them.
    add(b->File.black_name, "stale");
    ASSERT_EQ(filter_copy(b.get(), a.get()), 0);
    EXPECT_TRUE(filter_equal(a.get(), b.get()));
    // Changing the source afterwards must leave the copy as it was. If the two shared a buffer,
    // "more" could appear in b or both records would free the same memory.
    ASSERT_EQ(vt_string_set_insert(&a->File.black_ext, "more"), 0);
    EXPECT_FALSE(filter_equal(a.get(), b.get()));
    EXPECT_EQ(entries(b->File.black_ext), (std::vector<std::string>{"tmp"}));
}

TEST(RuleFileRecordTest, SetRemovalMovesTheLastEntryIntoTheGap) {
    // A zero-initialised set is a valid empty one and needs no init call. It is outside a Rules
    // object, so the test has to destroy it by hand.
    value_type_string_set set{};
    for (const char* s : {"a", "b", "c", "d"}) {
        ASSERT_EQ(vt_string_set_insert(&set, s), 0);
    }
    EXPECT_EQ(vt_string_set_remove(&set, "B"), 0); // case-sensitive: nothing removed
    // Removing "b" at index 1 of a, b, c, d puts the last entry, d, in its place and gives a, d,
    // c. Entry order is thus not kept across a removal, and an index held from before may point to
    // another entry.
    EXPECT_EQ(vt_string_set_remove(&set, "b"), 0);
    EXPECT_EQ(entries(set), (std::vector<std::string>{"a", "d", "c"}));
    // Removing an entry that is not there returns 0 as well, so the return value does not tell
    // whether anything was removed.
    EXPECT_EQ(vt_string_set_remove(&set, "zz"), 0);
    vt_string_set_destroy(&set);
    EXPECT_EQ(set.set, nullptr);
    EXPECT_EQ(vt_string_set_remove(&set, "a"), 0); // a destroyed set is an empty one
}

} // namespace
