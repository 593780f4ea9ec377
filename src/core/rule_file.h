// Filter: the exclusion rules of one rule file, with its schema, reader, writer and path tests.
// A plain record owned by its caller (BlackList2 wraps one); it owns every string it holds.
// No locks: one thread at a time, or under the owner's mutex (BlackList2's).
#pragma once

#include "core/rule_schema.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Results of the tests; 0 means allowed. The selective-sync codes double as the rule types of
// the filter database.
enum filter_result {
    FILTER_ERROR = -1,                       // the path cannot be tested
    FILTER_CHAR = -2,                        // a name holds a character of a black_char rule
    FILTER_PREFIX = -3,                      // a name begins with a black_prefix entry
    FILTER_NAME = -4,                        // a name equals a black_name entry
    FILTER_EXT = -5,                         // a file's extension is in black_ext
    FILTER_LENGTH = -6,                      // a name is longer than max_length
    FILTER_PATH = -7,                        // defined; no test returns it
    FILTER_FILE_SIZE = -8,                   // a file is larger than max_size
    FILTER_PATH_SIZE = -9,                   // a full path is longer than max_path
    FILTER_EA_NAME = -10,                    // an extended-attribute name is in black_ea_name
    FILTER_DIR_PREFIX = -11,                 // the path is, or lies under, a black_dir_prefix entry
    FILTER_EXT_SELECTIVE_SYNC = -12,         // extension in black_ext_selective_sync
    FILTER_PATH_PREFIX_SELECTIVE_SYNC = -13, // path under black_path_prefix_selective_sync
    FILTER_NAME_SELECTIVE_SYNC = -14,        // file name in black_name_selective_sync
    FILTER_FILE_SIZE_SELECTIVE_SYNC = -15,   // file larger than max_size_selective_sync
};

struct VersionSection {
    int32_t major;
    int32_t minor;
};

struct CommonSection {
    value_type_string black_char;
    value_type_string_set black_prefix;
    value_type_string_set black_dir_prefix;
    value_type_string_set black_name;
    value_type_string_set black_path_prefix_selective_sync;
    uint64_t max_length; // longest allowed name in bytes; 0: no limit
    uint64_t max_path;   // longest allowed full path in bytes; 0: no limit
};

struct FileSection {
    value_type_string black_char;
    value_type_string_set black_ext;
    value_type_string_set black_name;
    value_type_string_set black_prefix;
    value_type_string_set black_ext_selective_sync;
    value_type_string_set black_name_selective_sync;
    uint64_t max_size;                // bytes; 0: no limit
    uint64_t max_size_selective_sync; // bytes; 0: no limit
};

struct DirectorySection {
    value_type_string black_char;
    value_type_string_set black_name;
    value_type_string_set black_prefix;
};

struct EASection {
    value_type_string_set black_ea_name;
};

struct Filter {
    VersionSection Version;
    CommonSection Common;
    FileSection File;
    DirectorySection Directory;
    EASection EA;
};

// The exclusion schema, version 1.0.
extern const schema_parser ov_filter_schema;

// An empty record: version 0.0, no strings, empty sets, all limits 0. 0, or -1 out of memory.
[[nodiscard]] int filter_init(Filter* filter);
// Frees everything; the record is left zeroed (re-initialise it before use).
void filter_destroy(Filter* filter);
// Deep copy into an initialised record, replacing what it held. 0, or -1 with `to` unchanged.
[[nodiscard]] int filter_copy(Filter* to, const Filter* from);
// Exchanges the contents of two records (no allocation).
void filter_swap(Filter* a, Filter* b);
// Every member equal (sets in the same order).
bool filter_equal(const Filter* a, const Filter* b);

// Reads a rule file. On success (every line understood, or unknown keys in a 1.x file with
// x > 0) the record holds exactly the file's rules and the result is 0. Otherwise -1 and the
// record is left empty (initialised): a failed read never yields some of the rules.
[[nodiscard]] int filter_read(Filter* filter, const char* file);
// Writes the record beside the file, syncs it and renames it into place. 0, or -1 with the old
// file untouched (cannot write, or a rule the reader would refuse: see filter_format).
[[nodiscard]] int filter_write(const Filter* filter, const char* file);
// The writer on an open stream. 0, or -1 when the record cannot be written faithfully or the
// stream fails.
[[nodiscard]] int filter_print(const Filter* filter, FILE* fp);
// The file text of the record. -1 (text incomplete) when a string is empty or longer than
// kRuleMaxStringBytes, since the reader would refuse or change it.
[[nodiscard]] int filter_format(const Filter* filter, std::string& out);

// Path test: is_dir 0 tests a file path, 1 a folder path. 0 or a filter_result code.
[[nodiscard]] int filter_test_path(const Filter* filter, int is_dir, const char* path);
// FILTER_FILE_SIZE, FILTER_FILE_SIZE_SELECTIVE_SYNC or 0.
[[nodiscard]] int filter_test_file_size(const Filter* filter, uint64_t size);
// FILTER_PATH_SIZE or 0.
[[nodiscard]] int filter_test_full_path_size(const Filter* filter, uint64_t length);
// FILTER_EA_NAME or 0.
[[nodiscard]] int filter_test_ea(const Filter* filter, const char* name);
