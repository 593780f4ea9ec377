// Rule-file format: value types, schema tables, and the schema-driven parser and writer pieces.
// Records are plain values owned by their caller; schemas are constant tables.
// No locks: a record is used by one thread at a time, or under its owner's mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Bounds of the format. The reader takes everything the writer can produce: a string of up to
// kRuleMaxStringBytes (a full path), escaped to at most four characters a byte, five strings a
// line. Anything beyond these bounds is a syntax error, never a silent cut.
inline constexpr size_t kRuleMaxNameBytes = 32;     // section and key names
inline constexpr size_t kRuleMaxNumberBytes = 511;  // the text of one number
inline constexpr size_t kRuleMaxStringBytes = 4095; // one string after escapes are resolved
inline constexpr size_t kRuleSetStringsPerLine = 5;
inline constexpr size_t kRuleMaxEscapedStringBytes = 2 + 4 * kRuleMaxStringBytes;
inline constexpr size_t kRuleMaxLineBytes = 128 * 1024;
static_assert(kRuleMaxLineBytes >=
                  kRuleMaxNameBytes + 3 + kRuleSetStringsPerLine * (kRuleMaxEscapedStringBytes + 2),
              "the longest line the writer produces must be readable");

enum value_type {
    integer32_type = 0, // int32_t member
    integer64_type = 1, // uint64_t member
    string_type = 2,    // value_type_string member
    string_set_type = 3 // value_type_string_set member
};

// An owned NUL-terminated text, or null when unset.
struct value_type_string {
    char* str;
};

// Owned texts in insertion order; duplicates are kept. A zeroed set (null array) is a valid
// empty set: every operation below accepts it.
struct value_type_string_set {
    char** set;
    size_t used;
    size_t capacity;
};

struct schema_key {
    const char* name;
    enum value_type value_type;
    size_t offset; // of the member in its section record
};

inline constexpr size_t kSchemaMaxKeys = 64;
inline constexpr size_t kSchemaMaxSections = 32;

struct schema_section {
    const char* name;
    size_t offset; // of the section record in the result record
    size_t key_count;
    schema_key key_schema[kSchemaMaxKeys];
};

struct schema_parser {
    int major; // the format version the schema describes
    int minor;
    size_t section_count;
    schema_section section_schema[kSchemaMaxSections];
};

enum parse_result {
    PARSE_DONE = 0,    // every line understood
    PARSE_PARTIAL = 1, // parsed, but keys unknown to the schema were skipped
    PARSE_ERROR = 2,   // the file could not be read, or a syntax error stopped the parse
};

// Syntax errors; parse_error_name gives the name printed in the error message.
enum class ParseError : int {
    NO_ERROR = 0,
    SECTION_MISSING_LEFT_BRACKET = -1,
    SECTION_MISSING_RIGHT_BRACKET = -2,
    SECTION_MISSING_SECTION = -3,
    SECTION_ILLEGAL_CHARACTER = -4,
    SECTION_TOO_LONG = -5,
    SECTION_UNDEFINED_SECTION = -6,
    KEY_MISSING_KEY = -7,
    KEY_ILLEGAL_CHARACTER = -8,
    KEY_TOO_LONG = -9,
    KEY_UNDEFINED_KEY = -10,
    VALUE_NUMERIC_MISSING_INTEGER_PART = -11,
    VALUE_NUMERIC_MISSING_FRACTIONAL_PART = -12,
    VALUE_NUMERIC_MISSING_VALUE = -13,
    VALUE_NUMERIC_ILLEGAL_SYNTAX = -14,
    VALUE_STRING_MISSING_LEFT_QUOTE = -15,
    VALUE_STRING_MISSING_RIGHT_QUOTE = -16,
    VALUE_STRING_ESCAPE_ILLEGAL_SEQUENCE = -17,
    VALUE_STRING_ESCAPE_ILLEGAL_HEX_VALUE = -18,
    VALUE_STRING_ESCAPE_ILLEGAL_OCT_VALUE = -19,
    VALUE_STRING_ILLEGAL_CHARACTER = -20,
    VALUE_STRING_EMPTY = -21,
    VALUE_SET_MISSING_SEPARATER = -22,
    VALUE_TOO_LONG = -23,
    LINE_NOT_ENDED = -24,
    LINE_NOT_EXPECTED = -25,
    INTERNAL_ERROR = -26,
};

// The name of a syntax error code; "Unknown error" for any other number.
const char* parse_error_name(int code);

// Parses a rule file into `result`, a record laid out as the schema's offsets say, on top of
// what it already holds (a repeated string replaces, a set grows). A syntax error prints
// "parser: NAME at line N" on standard error and stops; what was parsed before stays.
[[nodiscard]] parse_result parse(const char* file, const schema_parser* schema, void* result);
// The same on an open stream (the caller closes it). When error_code / error_line are given
// they receive the syntax error (ParseError value) and its line.
[[nodiscard]] parse_result parse_stream(FILE* fp, const schema_parser* schema, void* result,
                                        int* error_code = nullptr, int* error_line = nullptr);

// Value-type operations. Every int result is 0, or -1 when memory runs out (the target is
// then unchanged).
int vt_string_init(value_type_string* s);
// Replaces the text with an owned copy; a null text unsets it.
[[nodiscard]] int vt_string_assign(value_type_string* s, const char* text);
[[nodiscard]] int vt_string_copy(value_type_string* to, const value_type_string* from);
void vt_string_destroy(value_type_string* s);
// An empty set with room for `capacity` texts (0 means 4).
[[nodiscard]] int vt_string_set_init(value_type_string_set* set, size_t capacity);
// Appends an owned copy; the array doubles when full.
[[nodiscard]] int vt_string_set_insert(value_type_string_set* set, const char* text);
// Removes the first entry equal to the text (case-sensitive) by moving the last entry into its
// place; 0 also when the text is absent.
int vt_string_set_remove(value_type_string_set* set, const char* text);
// Replaces `to`'s entries by copies of `from`'s.
[[nodiscard]] int vt_string_set_copy(value_type_string_set* to, const value_type_string_set* from);
// Frees every entry and the array; the set is left zeroed (a valid empty set).
void vt_string_set_destroy(value_type_string_set* set);
bool vt_string_equal(const value_type_string* a, const value_type_string* b);
bool vt_string_set_equal(const value_type_string_set* a, const value_type_string_set* b);

// Whole-record operations driven by a schema: every member the schema names, by its type.
// init: every string unset, every set empty, every number 0 (the record is zeroed first).
[[nodiscard]] int schema_record_init(const schema_parser* schema, void* record);
// Frees every string and set; the record is left zeroed.
void schema_record_destroy(const schema_parser* schema, void* record);
// Deep copy into a record of the same layout, replacing what it held; 0, or -1 with `to`
// unchanged.
[[nodiscard]] int schema_record_copy(const schema_parser* schema, void* to, const void* from,
                                     size_t record_size);
bool schema_record_equal(const schema_parser* schema, const void* a, const void* b);

// Writer pieces: each appends one line (or one header) to `out` in the form the parser reads.
// The string forms give -1, appending nothing, for a text the parser would refuse (empty, or
// longer than kRuleMaxStringBytes).
void rule_write_section(std::string& out, const char* name);
void rule_write_int32(std::string& out, const char* key, int32_t value);
void rule_write_int64(std::string& out, const char* key, uint64_t value);
[[nodiscard]] int rule_write_string(std::string& out, const char* key, const char* text);
// "key = " then the escaped strings separated by ", ", a newline after every fifth separator.
[[nodiscard]] int rule_write_string_set(std::string& out, const char* key,
                                        const value_type_string_set* set);
// The escaped, quoted form of one string.
void rule_escape_string(std::string& out, const char* text);

// Puts `text` in place as the file `path`: written beside it, synced, renamed over it, and the
// folder synced. 0, or -1 (logged) with the old file untouched.
[[nodiscard]] int rule_file_commit(const char* path, const std::string& text);
