// Exclusion rules: the schema of the rule file, its reader and writer, and the path tests.
//
// Path test, in short (the order decides which code a path gets when several rules match):
//   file:   split at the last "/"; test the name (length, Common rules, path prefixes, File
//           rules), then every folder component of its folder part;
//   folder: test every component of the path, the last one included.
// Names compare ignoring ASCII case. A path-prefix rule matches the path itself or anything
// below it ("/Photos" matches "/photos/a" but never "/photos2/a").
#include "core/rule_file.h"

#include "core/logger.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

constexpr const char* kTag = "rule_file_debug";

constexpr size_t kMaxFolderBytes = 4095;  // a folder part, with its closing "/"
constexpr size_t kMaxNamePartBytes = 511; // a name, an extension, a component chunk
constexpr uint64_t kNameLengthRuleLimit = 4294967296ULL;

#define KEY(sec, member, type)                                                                     \
    { #member, type, offsetof(sec, member) }

} // namespace

const schema_parser ov_filter_schema = {
    1,
    0,
    5,
    {
        {"Version",
         offsetof(Filter, Version),
         2,
         {KEY(VersionSection, major, integer32_type), KEY(VersionSection, minor, integer32_type)}},
        {"Common",
         offsetof(Filter, Common),
         7,
         {KEY(CommonSection, black_char, string_type),
          KEY(CommonSection, black_prefix, string_set_type),
          KEY(CommonSection, black_dir_prefix, string_set_type),
          KEY(CommonSection, black_name, string_set_type),
          KEY(CommonSection, black_path_prefix_selective_sync, string_set_type),
          KEY(CommonSection, max_length, integer64_type),
          KEY(CommonSection, max_path, integer64_type)}},
        {"File",
         offsetof(Filter, File),
         8,
         {KEY(FileSection, black_char, string_type), KEY(FileSection, black_ext, string_set_type),
          KEY(FileSection, black_name, string_set_type),
          KEY(FileSection, black_prefix, string_set_type),
          KEY(FileSection, black_ext_selective_sync, string_set_type),
          KEY(FileSection, black_name_selective_sync, string_set_type),
          KEY(FileSection, max_size, integer64_type),
          KEY(FileSection, max_size_selective_sync, integer64_type)}},
        {"Directory",
         offsetof(Filter, Directory),
         3,
         {KEY(DirectorySection, black_char, string_type),
          KEY(DirectorySection, black_name, string_set_type),
          KEY(DirectorySection, black_prefix, string_set_type)}},
        {"EA", offsetof(Filter, EA), 1, {KEY(EASection, black_ea_name, string_set_type)}},
    },
};

#undef KEY

int filter_init(Filter* filter) {
    std::memset(filter, 0, sizeof *filter);
    return schema_record_init(&ov_filter_schema, filter);
}

void filter_destroy(Filter* filter) {
    schema_record_destroy(&ov_filter_schema, filter);
    std::memset(filter, 0, sizeof *filter);
}

int filter_copy(Filter* to, const Filter* from) {
    return schema_record_copy(&ov_filter_schema, to, from, sizeof(Filter));
}

void filter_swap(Filter* a, Filter* b) {
    std::swap(*a, *b);
}

bool filter_equal(const Filter* a, const Filter* b) {
    return schema_record_equal(&ov_filter_schema, a, b);
}

// ---- reading and writing ----

int filter_read(Filter* filter, const char* file) {
    Filter fresh;
    if (filter_init(&fresh) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] rule-file(%d): out of memory reading '%s'\n",
                file != nullptr ? file : "");
        filter_destroy(filter);
        return -1;
    }
    const parse_result r = parse(file, &ov_filter_schema, &fresh);
    // Unknown keys are acceptable only from a newer minor version of the same format.
    const bool accepted = r == PARSE_DONE || (r == PARSE_PARTIAL && fresh.Version.major == 1 &&
                                              fresh.Version.minor > 0);
    if (r == PARSE_PARTIAL && !accepted) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] rule-file(%d): '%s' (version %d.%d) has keys this version does not "
                "know; not loaded\n",
                file, fresh.Version.major, fresh.Version.minor);
    }
    if (!accepted) {
        filter_destroy(&fresh);
        filter_destroy(filter);
        if (filter_init(filter) != 0) {
            // The zeroed record left by filter_destroy is a valid empty rule set.
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] rule-file(%d): out of memory emptying rules\n");
        }
        return -1;
    }
    filter_destroy(filter);
    *filter = fresh; // the record now owns what fresh held
    return 0;
}

int filter_format(const Filter* f, std::string& out) {
    out.clear();
    bool ok = true;
    auto str = [&](const char* section, const char* key, const value_type_string& s) {
        // An empty text means "no characters", the same as unset, and the reader refuses "".
        if (s.str == nullptr || s.str[0] == '\0') {
            return;
        }
        if (rule_write_string(out, key, s.str) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] rule-file(%d): rule %s/%s is longer than %zu bytes; it would not "
                    "read back\n",
                    section, key, kRuleMaxStringBytes);
            ok = false;
        }
    };
    auto set = [&](const char* section, const char* key, const value_type_string_set& s) {
        if (rule_write_string_set(out, key, &s) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] rule-file(%d): rule %s/%s holds an empty text or one longer than %zu "
                    "bytes; it would not read back\n",
                    section, key, kRuleMaxStringBytes);
            ok = false;
        }
    };

    rule_write_section(out, "Version");
    rule_write_int32(out, "major", f->Version.major);
    rule_write_int32(out, "minor", f->Version.minor);
    out += '\n';

    rule_write_section(out, "Common");
    str("Common", "black_char", f->Common.black_char);
    set("Common", "black_prefix", f->Common.black_prefix);
    set("Common", "black_dir_prefix", f->Common.black_dir_prefix);
    set("Common", "black_name", f->Common.black_name);
    set("Common", "black_path_prefix_selective_sync", f->Common.black_path_prefix_selective_sync);
    rule_write_int64(out, "max_length", f->Common.max_length);
    rule_write_int64(out, "max_path", f->Common.max_path);
    out += '\n';

    rule_write_section(out, "File");
    str("File", "black_char", f->File.black_char);
    set("File", "black_ext", f->File.black_ext);
    set("File", "black_ext_selective_sync", f->File.black_ext_selective_sync);
    set("File", "black_name_selective_sync", f->File.black_name_selective_sync);
    set("File", "black_name", f->File.black_name);
    set("File", "black_prefix", f->File.black_prefix);
    rule_write_int64(out, "max_size", f->File.max_size);
    rule_write_int64(out, "max_size_selective_sync", f->File.max_size_selective_sync);
    out += '\n';

    rule_write_section(out, "Directory");
    str("Directory", "black_char", f->Directory.black_char);
    set("Directory", "black_name", f->Directory.black_name);
    set("Directory", "black_prefix", f->Directory.black_prefix);
    out += '\n';

    rule_write_section(out, "EA");
    set("EA", "black_ea_name", f->EA.black_ea_name);
    out += '\n';
    return ok ? 0 : -1;
}

int filter_print(const Filter* filter, FILE* fp) {
    std::string text;
    if (filter_format(filter, text) != 0) {
        return -1;
    }
    if (std::fwrite(text.data(), 1, text.size(), fp) != text.size() || std::fflush(fp) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] rule-file(%d): writing the rules to a stream failed: %s\n",
                std::strerror(errno));
        return -1;
    }
    return 0;
}

int filter_write(const Filter* filter, const char* file) {
    std::string text;
    if (filter_format(filter, text) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] rule-file(%d): '%s' not written\n",
                file != nullptr ? file : "");
        return -1;
    }
    return rule_file_commit(file, text);
}

// ---- tests ----

namespace {

// The bytes of a character rule as a 256-bit set, built once per path test.
struct CharSet {
    uint64_t bits[4] = {0, 0, 0, 0};
    bool empty = true;

    explicit CharSet(const value_type_string& rule) {
        if (rule.str == nullptr) {
            return;
        }
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(rule.str); *c != 0;
             ++c) {
            bits[*c >> 6] |= uint64_t{1} << (*c & 63);
            empty = false;
        }
    }
    // Any byte of name[0, n) is in the set.
    bool any(const char* name, size_t n) const {
        if (empty) {
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            if ((bits[c >> 6] >> (c & 63)) & 1) {
                return true;
            }
        }
        return false;
    }
};

// ASCII case folding only: names are UTF-8 bytes, and the locale must not change what a rule
// matches.
inline unsigned char fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// The entry is exactly name[0, n), ignoring ASCII case.
bool equalsFolded(const char* entry, const char* name, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned char e = static_cast<unsigned char>(entry[i]);
        if (e == 0 || fold(e) != fold(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return entry[n] == '\0';
}

// name[0, n) begins with the entry, ignoring ASCII case; *len receives the entry's length.
bool beginsWithFolded(const char* entry, const char* name, size_t n, size_t* len) {
    size_t i = 0;
    for (; entry[i] != '\0'; ++i) {
        if (i >= n || fold(static_cast<unsigned char>(entry[i])) !=
                          fold(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    *len = i;
    return true;
}

bool hasName(const value_type_string_set& rule, const char* name, size_t n) {
    for (size_t i = 0; i < rule.used; ++i) {
        if (equalsFolded(rule.set[i], name, n)) {
            return true;
        }
    }
    return false;
}

bool hasPrefix(const value_type_string_set& rule, const char* name, size_t n) {
    size_t len;
    for (size_t i = 0; i < rule.used; ++i) {
        if (beginsWithFolded(rule.set[i], name, n, &len)) {
            return true;
        }
    }
    return false;
}

// The path is the entry, or lies below it.
bool underPathPrefix(const value_type_string_set& rule, const char* path, size_t n) {
    size_t len;
    for (size_t i = 0; i < rule.used; ++i) {
        if (beginsWithFolded(rule.set[i], path, n, &len) && (len == n || path[len] == '/')) {
            return true;
        }
    }
    return false;
}

// What one path test needs besides the path: the rules, their character sets, and the two
// path-prefix rules, which look at the whole path whichever component is being tested and so
// are decided once.
struct PathTest {
    const Filter* f;
    CharSet common_chars;
    CharSet file_chars;
    CharSet dir_chars;
    bool dir_prefix_hit;
    bool selective_hit;

    PathTest(const Filter* filter, const char* path, size_t plen)
        : f(filter), common_chars(filter->Common.black_char), file_chars(filter->File.black_char),
          dir_chars(filter->Directory.black_char),
          dir_prefix_hit(underPathPrefix(filter->Common.black_dir_prefix, path, plen)),
          selective_hit(
              underPathPrefix(filter->Common.black_path_prefix_selective_sync, path, plen)) {}

    bool tooLong(size_t n) const {
        const uint64_t limit = f->Common.max_length;
        return limit != 0 && limit < kNameLengthRuleLimit && n > limit;
    }
};

// One folder component (or a chunk of a long one).
int testComponent(const PathTest& t, const char* c, size_t n) {
    const Filter* f = t.f;
    if (t.common_chars.any(c, n)) {
        return FILTER_CHAR;
    }
    if (hasPrefix(f->Common.black_prefix, c, n)) {
        return FILTER_PREFIX;
    }
    if (t.dir_prefix_hit) {
        return FILTER_DIR_PREFIX;
    }
    if (hasName(f->Common.black_name, c, n)) {
        return FILTER_NAME;
    }
    if (t.tooLong(n)) {
        return FILTER_LENGTH;
    }
    if (t.selective_hit) {
        return FILTER_PATH_PREFIX_SELECTIVE_SYNC;
    }
    if (t.dir_chars.any(c, n)) {
        return FILTER_CHAR;
    }
    if (hasName(f->Directory.black_name, c, n)) {
        return FILTER_NAME;
    }
    if (hasPrefix(f->Directory.black_prefix, c, n)) {
        return FILTER_PREFIX;
    }
    return 0;
}

// Every component of path[0, n); empty components are skipped.
int testComponents(const PathTest& t, const char* path, size_t n) {
    size_t i = 0;
    while (i < n) {
        while (i < n && path[i] == '/') {
            ++i;
        }
        size_t end = i;
        while (end < n && path[end] != '/') {
            ++end;
        }
        // A component is taken at most kMaxNamePartBytes at a time.
        for (size_t off = i; off < end; off += kMaxNamePartBytes) {
            const size_t len = std::min(kMaxNamePartBytes, end - off);
            const int r = testComponent(t, path + off, len);
            if (r != 0) {
                return r;
            }
        }
        i = end;
    }
    return 0;
}

int testFile(const PathTest& t, const char* path, size_t plen) {
    const Filter* f = t.f;
    const char* last = static_cast<const char*>(::memrchr(path, '/', plen));
    const size_t folder_len = static_cast<size_t>(last - path) + 1;
    const char* name = last + 1;
    const size_t nlen = plen - folder_len;
    if (folder_len > kMaxFolderBytes || nlen > kMaxNamePartBytes) {
        return FILTER_ERROR;
    }
    // The extension follows the last dot, unless that dot opens the name (".bashrc").
    const char* dot = static_cast<const char*>(::memrchr(name, '.', nlen));
    const bool has_ext = dot != nullptr && dot != name;
    const char* ext = has_ext ? dot + 1 : "";
    const size_t elen = has_ext ? nlen - static_cast<size_t>(dot + 1 - name) : 0;

    if (t.tooLong(nlen)) {
        return FILTER_LENGTH;
    }
    if (t.common_chars.any(name, nlen)) {
        return FILTER_CHAR;
    }
    if (hasPrefix(f->Common.black_prefix, name, nlen)) {
        return FILTER_PREFIX;
    }
    if (t.dir_prefix_hit) {
        return FILTER_DIR_PREFIX;
    }
    if (hasName(f->Common.black_name, name, nlen)) {
        return FILTER_NAME;
    }
    if (t.selective_hit) {
        return FILTER_PATH_PREFIX_SELECTIVE_SYNC;
    }
    if (t.file_chars.any(name, nlen)) {
        return FILTER_CHAR;
    }
    if (has_ext && hasName(f->File.black_ext, ext, elen)) {
        return FILTER_EXT;
    }
    if (hasName(f->File.black_name, name, nlen)) {
        return FILTER_NAME;
    }
    if (hasPrefix(f->File.black_prefix, name, nlen)) {
        return FILTER_PREFIX;
    }
    if (hasName(f->File.black_name_selective_sync, name, nlen)) {
        return FILTER_NAME_SELECTIVE_SYNC;
    }
    if (has_ext && hasName(f->File.black_ext_selective_sync, ext, elen)) {
        return FILTER_EXT_SELECTIVE_SYNC;
    }
    return testComponents(t, path, folder_len);
}

} // namespace

int filter_test_path(const Filter* filter, int is_dir, const char* path) {
    if (filter == nullptr || path == nullptr) {
        return FILTER_ERROR;
    }
    const size_t plen = std::strlen(path);
    if (is_dir) {
        if (plen > kMaxFolderBytes) {
            return FILTER_ERROR;
        }
    } else if (plen == 0 || path[0] != '/') {
        return FILTER_ERROR;
    }
    const PathTest t(filter, path, plen);
    return is_dir ? testComponents(t, path, plen) : testFile(t, path, plen);
}

int filter_test_file_size(const Filter* filter, uint64_t size) {
    if (filter->File.max_size != 0 && size > filter->File.max_size) {
        return FILTER_FILE_SIZE;
    }
    if (filter->File.max_size_selective_sync != 0 && size > filter->File.max_size_selective_sync) {
        return FILTER_FILE_SIZE_SELECTIVE_SYNC;
    }
    return 0;
}

int filter_test_full_path_size(const Filter* filter, uint64_t length) {
    if (filter->Common.max_path != 0 && length > filter->Common.max_path) {
        return FILTER_PATH_SIZE;
    }
    return 0;
}

int filter_test_ea(const Filter* filter, const char* name) {
    if (name != nullptr && hasName(filter->EA.black_ea_name, name, std::strlen(name))) {
        return FILTER_EA_NAME;
    }
    return 0;
}
