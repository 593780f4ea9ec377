// Rule-file parser and writer.
//
// The parser reads one line at a time into a growing buffer bounded by kRuleMaxLineBytes and
// walks it with an index; nothing is cut silently: a line, number or string beyond its bound
// is a syntax error. Which kind of line may come next is kept in `next_expect`:
//   1 a section header, 2 a key line, 4 a continuation line of a string set.
// The start expects a header only (1); a header or a complete value allows both (3); a set
// whose line ends with "," wants its continuation (4) and nothing else.
//
// The writer produces exactly what the parser reads back: it refuses (rather than cuts) a
// string the parser would refuse, and escapes every byte that could be misread.
#include "core/rule_schema.h"

#include "core/atomic_write.h"
#include "core/logger.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* kTag = "rule_file_debug";

// Bit values, so several kinds can be allowed at once: 1 | 2 = 3 lets a header or a key line
// follow. parseLine tests them with &.
constexpr unsigned kExpectSection = 1;
constexpr unsigned kExpectKey = 2;
constexpr unsigned kExpectContinuation = 4;

// '\r' counts as blank, so a line ending in "\r\n" parses like one ending in "\n". '\n' is absent
// because readLine has already removed it.
bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}
// Shared by section names and key names. Blanks are not name characters, so "[ File ]" is refused
// while "max_size = 1" ends its key at the blank.
bool isNameChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
// Takes an unsigned char so that bytes from 0x80 up compare as large values and are not taken for
// controls; parseString therefore accepts raw UTF-8 text.
bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}
// Returns 0 to 15, or -1 for a character that is no hex digit. Both letter cases are read,
// although the writer emits lower case.
int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The character a one-letter escape stands for, or -1.
int simpleEscape(unsigned char e) {
    // Pairs of escape letter and resulting byte, laid end to end. The loop bound leaves out the
    // terminating NUL: 22 characters plus NUL make sizeof 23, so the last pair starts at 20 and
    // the NUL is never matched as an escape letter.
    static const char kPairs[] = "a\ab\bf\fn\nr\rt\tv\v''\"\"\\\\??";
    for (size_t i = 0; i + 1 < sizeof kPairs; i += 2) {
        if (static_cast<unsigned char>(kPairs[i]) == e) {
            return static_cast<unsigned char>(kPairs[i + 1]);
        }
    }
    return -1;
}

// The state of one parse. Members follow the order of the format's description; the line is
// held in a std::string so that its bound is ours, not a fixed buffer's.
struct parser {
    // The caller's record. Values are stored into it as lines are read, with no staging copy, so
    // after an error it still holds what earlier lines set.
    void* result = nullptr;
    const schema_parser* parser_schema = nullptr;
    // Points into `result` at the current section's offset. It stays null until the first header
    // is accepted, and next_expect keeps key lines out until then.
    void* section = nullptr;
    const schema_section* section_schema = nullptr;
    char section_name[kRuleMaxNameBytes + 1] = {};
    // Kept from line to line: a continuation line has no key of its own and appends to the set
    // this still points to.
    void* key = nullptr; // null for an unknown key
    const schema_key* key_schema = nullptr;
    char key_name[kRuleMaxNameBytes + 1] = {};
    int line_count = 0;
    size_t line_pos = 0;
    std::string line_buffer;
    // Does not stop the parse; a count above 0 turns the final result from PARSE_DONE into
    // PARSE_PARTIAL.
    int unknown_key_count = 0;
    unsigned next_expect = kExpectSection;
    int error_code = 0;

    // Bytes are viewed as unsigned so that range tests and digit arithmetic work for values above
    // 0x7F. The pointer is good only until line_buffer changes.
    const unsigned char* s() const {
        return reinterpret_cast<const unsigned char*>(line_buffer.data());
    }
    size_t len() const { return line_buffer.size(); }
    bool atEnd() const { return line_pos >= line_buffer.size(); }
    // Call only after atEnd() has returned false.
    unsigned char cur() const { return s()[line_pos]; }
    void skipBlanks() {
        while (!atEnd() && isBlank(cur())) {
            ++line_pos;
        }
    }
    // Only blanks, then the end of the line or a comment.
    bool restIsEmpty() {
        skipBlanks();
        return atEnd() || cur() == '#';
    }
    // Always returns false, so a parse step can record its error and leave with a single `return
    // p.fail(...)`.
    bool fail(ParseError e) {
        error_code = static_cast<int>(e);
        return false;
    }
};

// Reads one line without its newline. False at the end of the input with nothing read. A line
// longer than kRuleMaxLineBytes sets too_long and stops reading there.
bool readLine(FILE* fp, std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    int c;
    // Separates a last line without a newline, which is still returned, from a true end of input.
    // A file ending in "\n" gives no extra empty line.
    bool any = false;
    // The unlocked call skips the stream's lock for every byte, so no other thread may use fp
    // during the parse. EOF also stands for a read error; parse_stream tells the two apart with
    // ferror.
    while ((c = getc_unlocked(fp)) != EOF) {
        any = true;
        if (c == '\n') {
            return true;
        }
        // Tested before the byte is added, so a line of exactly kRuleMaxLineBytes is accepted and
        // one more byte is not. The rest of the long line stays unread, so the caller must stop
        // and not ask for the next line.
        if (line.size() == kRuleMaxLineBytes) {
            too_long = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    return any;
}

// A double-quoted string with its escapes resolved into `out`.
bool parseString(parser& p, std::string& out) {
    out.clear();
    // Expects line_pos on the opening quote; blanks must have been skipped by the caller. On
    // success line_pos is just past the closing quote.
    if (p.atEnd() || p.cur() != '"') {
        return p.fail(ParseError::VALUE_STRING_MISSING_LEFT_QUOTE);
    }
    ++p.line_pos;
    for (;;) {
        if (p.atEnd()) {
            return p.fail(ParseError::VALUE_STRING_MISSING_RIGHT_QUOTE);
        }
        const unsigned char c = p.cur();
        if (c == '"') {
            ++p.line_pos;
            break;
        }
        if (c == '\\') {
            ++p.line_pos;
            if (p.atEnd()) {
                return p.fail(ParseError::VALUE_STRING_ILLEGAL_CHARACTER);
            }
            const unsigned char e = p.cur();
            int value = simpleEscape(e);
            if (value >= 0) {
                ++p.line_pos;
            } else if (e == 'x') {
                // line_pos is on the 'x', so the two digits are at +1 and +2 and both must lie
                // inside the line. Exactly two digits are taken, unlike in C: "\x41b" is 4 * 16 +
                // 1 = 65, 'A', followed by a plain 'b'.
                if (p.line_pos + 2 >= p.len()) {
                    return p.fail(ParseError::VALUE_STRING_ILLEGAL_CHARACTER);
                }
                const int hi = hexValue(p.s()[p.line_pos + 1]);
                const int lo = hexValue(p.s()[p.line_pos + 2]);
                if (hi < 0 || lo < 0) {
                    return p.fail(ParseError::VALUE_STRING_ILLEGAL_CHARACTER);
                }
                value = hi * 16 + lo;
                p.line_pos += 3;
            } else if (e >= '0' && e <= '3') {
                if (p.line_pos + 2 >= p.len()) {
                    return p.fail(ParseError::VALUE_STRING_ILLEGAL_CHARACTER);
                }
                const unsigned char o1 = p.s()[p.line_pos + 1];
                const unsigned char o2 = p.s()[p.line_pos + 2];
                if (o1 < '0' || o1 > '7' || o2 < '0' || o2 > '7') {
                    return p.fail(ParseError::VALUE_STRING_ILLEGAL_CHARACTER);
                }
                value = (e - '0') * 64 + (o1 - '0') * 8 + (o2 - '0');
                p.line_pos += 3;
            } else {
                return p.fail(ParseError::VALUE_STRING_ILLEGAL_CHARACTER);
            }
            // A NUL would silently end the stored text: no name holds one.
            if (value == 0) {
                return p.fail(ParseError::VALUE_STRING_ILLEGAL_CHARACTER);
            }
            out.push_back(static_cast<char>(value));
        } else if (isControl(c)) {
            return p.fail(ParseError::VALUE_STRING_ILLEGAL_CHARACTER);
        } else {
            out.push_back(static_cast<char>(c));
            ++p.line_pos;
        }
        // Checked after each byte, on the resolved text: "\x41" counts as one byte, not four.
        // `out` never grows more than one byte past the bound.
        if (out.size() > kRuleMaxStringBytes) {
            return p.fail(ParseError::VALUE_TOO_LONG);
        }
    }
    // An empty string is an error, so a rule can never hold an empty text. writableText applies
    // the same rule on the writing side.
    if (out.empty()) {
        return p.fail(ParseError::VALUE_STRING_EMPTY);
    }
    return true;
}

// A number: [+-] (0 | [1-9][0-9]*) [. [0-9]+]. Only the integer part is kept, as its sign and
// magnitude (saturated at UINT64_MAX).
bool parseNumber(parser& p, bool& negative, uint64_t& magnitude) {
    const size_t start = p.line_pos;
    negative = false;
    magnitude = 0;
    bool has_sign = false;
    if (!p.atEnd() && (p.cur() == '+' || p.cur() == '-')) {
        negative = p.cur() == '-';
        has_sign = true;
        ++p.line_pos;
    }
    if (p.atEnd() || !isDigit(p.cur())) {
        return p.fail(has_sign ? ParseError::VALUE_NUMERIC_MISSING_INTEGER_PART
                               : ParseError::VALUE_NUMERIC_MISSING_VALUE);
    }
    if (p.cur() == '0') {
        ++p.line_pos;
        // A leading zero must stand alone: "0" and "0.5" pass, "007" does not.
        if (!p.atEnd() && isDigit(p.cur())) {
            return p.fail(ParseError::VALUE_NUMERIC_ILLEGAL_SYNTAX);
        }
    } else {
        while (!p.atEnd() && isDigit(p.cur())) {
            const unsigned d = p.cur() - '0';
            // Tests for overflow before multiplying. With magnitude 1844674407370955161, a next
            // digit 5 gives exactly UINT64_MAX, while a 6 saturates. Once saturated, the test
            // holds for every later digit, so the value stays at the maximum.
            if (magnitude > (UINT64_MAX - d) / 10) {
                magnitude = UINT64_MAX;
            } else {
                magnitude = magnitude * 10 + d;
            }
            ++p.line_pos;
        }
    }
    if (!p.atEnd() && p.cur() == '.') {
        ++p.line_pos;
        if (p.atEnd() || !isDigit(p.cur())) {
            return p.fail(ParseError::VALUE_NUMERIC_MISSING_FRACTIONAL_PART);
        }
        // The fraction is checked for syntax and dropped, which truncates toward zero: "3.9" gives
        // 3 and "-3.9" gives -3.
        while (!p.atEnd() && isDigit(p.cur())) {
            ++p.line_pos;
        }
    }
    // Counts the whole written number, with sign, point and fraction. A number may therefore be
    // too long even if its value is small.
    if (p.line_pos - start > kRuleMaxNumberBytes) {
        return p.fail(ParseError::VALUE_TOO_LONG);
    }
    if (!p.restIsEmpty()) {
        return p.fail(ParseError::VALUE_NUMERIC_ILLEGAL_SYNTAX);
    }
    return true;
}

// The strings of a set line (first line or continuation), each appended to the current key.
bool parseSetStrings(parser& p) {
    // The cast is valid because this is reached either from parseValue for a string_set_type key
    // or on a continuation line, which can follow only such a key.
    auto* set = static_cast<value_type_string_set*>(p.key);
    std::string text;
    for (;;) {
        if (!parseString(p, text)) {
            return false;
        }
        // Each string is stored as soon as it is read, so an error later in the line leaves the
        // earlier ones in the set.
        if (vt_string_set_insert(set, text.c_str()) != 0) {
            return p.fail(ParseError::INTERNAL_ERROR);
        }
        p.skipBlanks();
        // No comma after the last string: the set is complete, and a header or a new key may
        // follow.
        if (p.atEnd() || p.cur() == '#') {
            p.next_expect = kExpectSection | kExpectKey;
            return true;
        }
        if (p.cur() != ',') {
            return p.fail(ParseError::VALUE_SET_MISSING_SEPARATER);
        }
        ++p.line_pos;
        // A comma at the end of the line, with blanks or a comment behind it at most, means that
        // the set goes on. Otherwise the loop expects a string at once, so "a",,"b" fails on the
        // second comma as a missing left quote.
        if (p.restIsEmpty()) {
            p.next_expect = kExpectContinuation;
            return true;
        }
    }
}

// Stores the value through p.key with the type named by the schema, so each key's value_type and
// offset must match the real member; a mismatch would write over its neighbours.
bool parseValue(parser& p) {
    switch (p.key_schema->value_type) {
    case integer32_type:
    case integer64_type: {
        bool negative = false;
        uint64_t magnitude = 0;
        if (!parseNumber(p, negative, magnitude)) {
            return false;
        }
        if (p.key_schema->value_type == integer32_type) {
            // Out-of-range values are clamped, not refused: 3000000000 becomes INT32_MAX. Negation
            // is done in 64 bits because the magnitude 2147483648 of INT32_MIN does not fit a
            // positive int32_t.
            int32_t v;
            if (negative) {
                v = magnitude > uint64_t(INT32_MAX) + 1 ? INT32_MIN
                                                        : static_cast<int32_t>(-int64_t(magnitude));
            } else {
                v = magnitude > uint64_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(magnitude);
            }
            *static_cast<int32_t*>(p.key) = v;
        } else {
            // Members are unsigned: the writer prints them with %llu, so positive values are
            // taken up to UINT64_MAX; a negative one keeps its two's-complement bits.
            uint64_t v;
            // The magnitude is first clamped to 2^63, the size of INT64_MIN, then subtracted from
            // 0 in unsigned arithmetic, where wrapping is well defined: -1 is stored as
            // UINT64_MAX, -5 as UINT64_MAX - 4.
            if (negative) {
                const uint64_t m =
                    magnitude > uint64_t(INT64_MAX) + 1 ? uint64_t(INT64_MAX) + 1 : magnitude;
                v = uint64_t(0) - m;
            } else {
                v = magnitude;
            }
            *static_cast<uint64_t*>(p.key) = v;
        }
        break;
    }
    case string_type: {
        std::string text;
        if (!parseString(p, text)) {
            return false;
        }
        // The tail of the line is checked before the assignment, so a line with trailing junk
        // leaves the member as it was.
        if (!p.restIsEmpty()) {
            return p.fail(ParseError::LINE_NOT_ENDED);
        }
        if (vt_string_assign(static_cast<value_type_string*>(p.key), text.c_str()) != 0) {
            return p.fail(ParseError::INTERNAL_ERROR);
        }
        break;
    }
    case string_set_type:
        // Returns directly because parseSetStrings has set next_expect itself; falling through to
        // the end would overwrite the wait for a continuation line.
        return parseSetStrings(p);
    default:
        return p.fail(ParseError::INTERNAL_ERROR);
    }
    p.next_expect = kExpectSection | kExpectKey;
    return true;
}

// Entered with line_pos on "[". Finds the section by name and makes it current for the key lines
// below it; a section may appear again later, and its keys then go into the same part of the
// record.
bool parseSectionHeader(parser& p) {
    ++p.line_pos; // "["
    size_t n = 0;
    for (;;) {
        if (p.atEnd() || p.cur() == '#') {
            return p.fail(ParseError::SECTION_MISSING_RIGHT_BRACKET);
        }
        const unsigned char c = p.cur();
        if (c == ']') {
            ++p.line_pos;
            break;
        }
        if (!isNameChar(c)) {
            return p.fail(ParseError::SECTION_ILLEGAL_CHARACTER);
        }
        // The array has one byte more than kRuleMaxNameBytes, so the terminating NUL still fits
        // after a name of full length.
        if (n == kRuleMaxNameBytes) {
            return p.fail(ParseError::SECTION_TOO_LONG);
        }
        p.section_name[n++] = static_cast<char>(c);
        ++p.line_pos;
    }
    p.section_name[n] = '\0';
    if (n == 0) {
        return p.fail(ParseError::SECTION_MISSING_SECTION);
    }
    if (!p.restIsEmpty()) {
        return p.fail(ParseError::LINE_NOT_ENDED);
    }
    const schema_parser* schema = p.parser_schema;
    for (size_t i = 0; i < schema->section_count; ++i) {
        const schema_section& sec = schema->section_schema[i];
        if (std::strcmp(sec.name, p.section_name) == 0) {
            p.section_schema = &sec;
            p.section = static_cast<char*>(p.result) + sec.offset;
            p.next_expect = kExpectSection | kExpectKey;
            return true;
        }
    }
    // An unknown section is an error, unlike an unknown key: without a schema there would be
    // nowhere to look up the keys that follow.
    return p.fail(ParseError::SECTION_UNDEFINED_SECTION);
}

bool parseKeyLine(parser& p) {
    size_t n = 0;
    while (!p.atEnd() && isNameChar(p.cur())) {
        if (n == kRuleMaxNameBytes) {
            return p.fail(ParseError::KEY_TOO_LONG);
        }
        p.key_name[n++] = static_cast<char>(p.cur());
        ++p.line_pos;
    }
    p.key_name[n] = '\0';
    if (n == 0) {
        return p.fail(ParseError::KEY_MISSING_KEY);
    }
    p.skipBlanks();
    if (p.atEnd() || p.cur() != '=') {
        return p.fail(ParseError::KEY_ILLEGAL_CHARACTER);
    }
    ++p.line_pos;
    p.skipBlanks();

    // Cleared before the lookup, because a pointer left from the previous key would make an
    // unknown key look found and send its value to the wrong member.
    p.key = nullptr;
    p.key_schema = nullptr;
    // Not null here: kExpectKey is first set by a successful parseSectionHeader, so a key line
    // before the first header never gets this far.
    const schema_section* sec = p.section_schema;
    for (size_t i = 0; i < sec->key_count; ++i) {
        if (std::strcmp(sec->key_schema[i].name, p.key_name) == 0) {
            p.key_schema = &sec->key_schema[i];
            p.key = static_cast<char*>(p.section) + p.key_schema->offset;
            break;
        }
    }
    if (p.key == nullptr) {
        // A newer minor version may add keys; whether that is acceptable is the caller's call.
        ++p.unknown_key_count;
        std::printf("warning: unknown key (%s)\n", p.key_name);
        // The value is neither read nor checked; the rest of the line is dropped.
        p.next_expect = kExpectSection | kExpectKey;
        return true;
    }
    return parseValue(p);
}

bool parseLine(parser& p) {
    p.line_pos = 0;
    p.skipBlanks();
    // Blank and comment lines leave next_expect alone, so they may also stand between the lines of
    // a continued set.
    if (p.atEnd() || p.cur() == '#') {
        return true;
    }
    const unsigned char c = p.cur();
    if (c == '[' && (p.next_expect & kExpectSection)) {
        return parseSectionHeader(p);
    }
    if (c == '"' && (p.next_expect & kExpectContinuation)) {
        return parseSetStrings(p);
    }
    // With a header or key allowed, anything that is not "[" is tried as a key, so a stray quoted
    // string is reported as KEY_MISSING_KEY. LINE_NOT_EXPECTED is left for a line before the first
    // header, or one that fails to continue a set.
    if (p.next_expect & kExpectKey) {
        return parseKeyLine(p);
    }
    return p.fail(ParseError::LINE_NOT_EXPECTED);
}

// Mirrors the limits of parseString: 1 to kRuleMaxStringBytes bytes, measured before escaping.
// Change both together, or the writer could produce a file that the parser refuses.
bool writableText(const char* text) {
    if (text == nullptr) {
        return false;
    }
    const size_t n = std::strlen(text);
    return n > 0 && n <= kRuleMaxStringBytes;
}

} // namespace

const char* parse_error_name(int code) {
    // Indexed by the negated error code, so the order must follow the values of ParseError; a new
    // code needs its name at the matching place.
    static const char* const kNames[] = {
        "NO_ERROR",
        "SECTION_MISSING_LEFT_BRACKET",
        "SECTION_MISSING_RIGHT_BRACKET",
        "SECTION_MISSING_SECTION",
        "SECTION_ILLEGAL_CHARACTER",
        "SECTION_TOO_LONG",
        "SECTION_UNDEFINED_SECTION",
        "KEY_MISSING_KEY",
        "KEY_ILLEGAL_CHARACTER",
        "KEY_TOO_LONG",
        "KEY_UNDEFINED_KEY",
        "VALUE_NUMERIC_MISSING_INTEGER_PART",
        "VALUE_NUMERIC_MISSING_FRACTIONAL_PART",
        "VALUE_NUMERIC_MISSING_VALUE",
        "VALUE_NUMERIC_ILLEGAL_SYNTAX",
        "VALUE_STRING_MISSING_LEFT_QUOTE",
        "VALUE_STRING_MISSING_RIGHT_QUOTE",
        "VALUE_STRING_ESCAPE_ILLEGAL_SEQUENCE",
        "VALUE_STRING_ESCAPE_ILLEGAL_HEX_VALUE",
        "VALUE_STRING_ESCAPE_ILLEGAL_OCT_VALUE",
        "VALUE_STRING_ILLEGAL_CHARACTER",
        "VALUE_STRING_EMPTY",
        "VALUE_SET_MISSING_SEPARATER",
        "VALUE_TOO_LONG",
        "LINE_NOT_ENDED",
        "LINE_NOT_EXPECTED",
        "INTERNAL_ERROR",
    };
    constexpr int kCount = static_cast<int>(sizeof(kNames) / sizeof(kNames[0]));
    // Codes are 0 or negative. With 27 names, -26 is the last valid one. Testing before the
    // negation also keeps INT_MIN from overflowing.
    if (code > 0 || code <= -kCount) {
        return "Unknown error";
    }
    return kNames[-code];
}

// Reads fp to its end or to the first bad line and leaves closing it to the caller. PARSE_ERROR
// with *error_code still 0 means bad arguments or a failed read, not a syntax error.
parse_result parse_stream(FILE* fp, const schema_parser* schema, void* result, int* error_code,
                          int* error_line) {
    if (error_code != nullptr) {
        *error_code = 0;
    }
    if (error_line != nullptr) {
        *error_line = 0;
    }
    if (fp == nullptr || schema == nullptr || result == nullptr) {
        return PARSE_ERROR;
    }
    parser p;
    p.result = result;
    p.parser_schema = schema;
    bool too_long = false;
    while (readLine(fp, p.line_buffer, too_long)) {
        // Counted before the line is parsed, so reported numbers start at 1 and include blank and
        // comment lines.
        ++p.line_count;
        const bool ok = too_long ? p.fail(ParseError::VALUE_TOO_LONG) : parseLine(p);
        if (!ok) {
            std::fprintf(stderr, "parser: %s at line %d\n", parse_error_name(p.error_code),
                         p.line_count);
            if (error_code != nullptr) {
                *error_code = p.error_code;
            }
            if (error_line != nullptr) {
                *error_line = p.line_count;
            }
            return PARSE_ERROR;
        }
    }
    if (std::ferror(fp)) {
        // A read that failed part-way must not pass for a short, complete file.
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] rule-file(%d): read failed after line %d: %s\n",
                p.line_count, std::strerror(errno));
        return PARSE_ERROR;
    }
    // PARSE_PARTIAL means that the known keys were stored and at least one unknown key was
    // skipped.
    return p.unknown_key_count > 0 ? PARSE_PARTIAL : PARSE_DONE;
}

parse_result parse(const char* file, const schema_parser* schema, void* result) {
    if (file == nullptr) {
        return PARSE_ERROR;
    }
    // The "e" opens the file close-on-exec, so a child process started meanwhile does not inherit
    // the descriptor.
    FILE* fp = std::fopen(file, "re");
    if (fp == nullptr) {
        return PARSE_ERROR;
    }
    int error_code = 0;
    int error_line = 0;
    const parse_result r = parse_stream(fp, schema, result, &error_code, &error_line);
    std::fclose(fp);
    // A file that cannot be opened has already returned without a log entry, and a failed read is
    // logged in parse_stream; this covers syntax errors, where the file name is known only here.
    if (r == PARSE_ERROR && error_code != 0) {
        // parse_stream has said it on standard error; the log is where it is looked for later.
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] rule-file(%d): '%s' is damaged: %s at line %d\n",
                file, parse_error_name(error_code), error_line);
    }
    return r;
}

// ---- writer ----

void rule_write_section(std::string& out, const char* name) {
    out += '[';
    out += name;
    out += "]\n";
}

void rule_write_int32(std::string& out, const char* key, int32_t value) {
    char buf[48];
    // The longest text, " = -2147483648\n", is 15 characters, so the buffer cannot cut it.
    std::snprintf(buf, sizeof buf, " = %d\n", value);
    out += key;
    out += buf;
}

void rule_write_int64(std::string& out, const char* key, uint64_t value) {
    char buf[48];
    // Printed unsigned, so a value read as -1 is written as 18446744073709551615, which parses
    // back to the same bits.
    std::snprintf(buf, sizeof buf, " = %llu\n", static_cast<unsigned long long>(value));
    out += key;
    out += buf;
}

// Appends the quoted form of a non-null text. No length check is made here; rule_write_string and
// rule_write_string_set do that first.
void rule_escape_string(std::string& out, const char* text) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const unsigned char c = *p;
        switch (c) {
        case '\t':
            out += "\\t";
            // `continue` moves the for loop on to the next byte, past the hex test below; `break`
            // in the default case leads to it.
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\v':
            out += "\\v";
            continue;
        case '\f':
            out += "\\f";
            continue;
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        default:
            break;
        }
        // '\r' has no case above and lands here as \x0d. UTF-8 bytes are escaped one by one: 0xC3
        // 0xA9 becomes \xc3\xa9. A digit after an escape is not misread, since the parser takes
        // exactly two.
        if (isControl(c) || c >= 0x80 || c == '$' || c == '@' || c == '`') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

int rule_write_string(std::string& out, const char* key, const char* text) {
    // Checked before anything is appended, so `out` is unchanged on failure.
    if (!writableText(text)) {
        return -1;
    }
    out += key;
    out += " = ";
    rule_escape_string(out, text);
    out += '\n';
    return 0;
}

int rule_write_string_set(std::string& out, const char* key, const value_type_string_set* set) {
    // The key is left out altogether, because "key =" without a string is a syntax error. Reading
    // the file into an initialised record gives the empty set again.
    if (set->used == 0) {
        return 0;
    }
    // A separate pass over the whole set, so that a bad string in the middle cannot leave half an
    // entry in `out`.
    for (size_t i = 0; i < set->used; ++i) {
        if (!writableText(set->set[i])) {
            return -1;
        }
    }
    out += key;
    out += " = ";
    for (size_t i = 0; i < set->used; ++i) {
        rule_escape_string(out, set->set[i]);
        // No separator after the last string: a closing comma would make the parser wait for a
        // continuation and refuse the next key or header.
        if (i + 1 < set->used) {
            out += ", ";
            // Continuation lines begin with a string, so the break comes after the separator.
            if ((i + 1) % kRuleSetStringsPerLine == 0) {
                out += '\n';
            }
        }
    }
    out += '\n';
    return 0;
}

// Takes the finished text as a whole, so formatting errors must be dealt with before this call,
// while the old file is still in place.
int rule_file_commit(const char* path, const std::string& text) {
    if (path == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] rule-file(%d): write to an empty path\n");
        return -1;
    }
    return WriteFileAtomically(path, text, kTag);
}
