// BlackList2: a Filter behind one mutex.
//
// Invariants:
//  1. Testers only ever see a complete rule set: Load reads the file into a record of its own,
//     outside the lock, and swaps it in under the lock only when the read succeeded.
//  2. A failed Load changes nothing: the previous rules keep excluding what they excluded.
//  3. Two instances are locked together (std::scoped_lock), never one after the other, so
//     copies in opposite directions cannot deadlock.
#include "core/black_list.h"

#include "core/logger.h"

#include <cstring>
#include <string>

namespace {
constexpr const char* kTag = "black_list_debug";
} // namespace

BlackList2::BlackList2() {
    if (filter_init(&filter) != 0) {
        // The zeroed record filter_init leaves behind is a valid empty rule set.
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] black-list(%d): out of memory creating rules\n");
    }
}

BlackList2::BlackList2(const BlackList2& other) {
    // Filter is cleared and swapped as a plain record, so it must not gain members that need a
    // constructor.
    std::memset(&filter, 0, sizeof filter);
    std::scoped_lock lock(mutex, other.mutex);
    // A constructor has no result to return, so a failed copy shows only in the log.
    if (filter_init(&filter) != 0 || filter_copy(&filter, &other.filter) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] black-list(%d): out of memory copying rules\n");
    }
}

BlackList2& BlackList2::operator=(const BlackList2& other) {
    // Without this test a self-assignment would lock the same non-recursive mutex twice.
    if (this == &other) {
        return *this;
    }
    std::scoped_lock lock(mutex, other.mutex);
    if (filter_copy(&filter, &other.filter) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] black-list(%d): out of memory copying rules; the old rules stay\n");
    }
    return *this;
}

BlackList2::~BlackList2() {
    Destroy();
}

BlackList2& BlackList2::getInstance() {
    // The language makes the first call construct the instance exactly once, even when several
    // threads arrive together.
    static BlackList2 instance;
    return instance;
}

// The destructor comes through here as well, so after an explicit Destroy the same record is
// passed to filter_destroy a second time; that function has to tolerate it.
void BlackList2::Destroy() {
    std::lock_guard<std::mutex> lock(mutex);
    filter_destroy(&filter);
}

void BlackList2::Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    // Freeing and initialising share one lock, so no tester can run between the two.
    filter_destroy(&filter);
    if (filter_init(&filter) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] black-list(%d): out of memory clearing rules\n");
    }
}

int BlackList2::Load(const ustring& path) {
    Filter fresh;
    // filter_read can fail part-way, and the failure path then frees this record; zeroing it first
    // means no pointer in it is left indeterminate.
    std::memset(&fresh, 0, sizeof fresh);
    if (filter_read(&fresh, path.c_str()) != 0) {
        filter_destroy(&fresh);
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] black-list(%d): cannot load rules from '%s'; the rules loaded before "
                "stay\n",
                path.c_str());
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Only this exchange needs the lock, so testers do not wait for the file to be read. When
        // two Loads overlap, the one that swaps last decides the rules, whichever started first.
        filter_swap(&filter, &fresh);
    }
    filter_destroy(&fresh); // the old rules, freed outside the lock
    return 0;
}

int BlackList2::Write(const ustring& path) {
    std::string text;
    int rc;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The rules are turned into text under the lock and committed after it is released, so
        // testers do not wait for the disk. The file therefore holds the rules as they were at
        // this moment; a Load that finishes during the commit is not in it.
        rc = filter_format(&filter, text);
    }
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] black-list(%d): '%s' not written\n", path.c_str());
        return -1;
    }
    return rule_file_commit(path.c_str(), text);
}

Filter* BlackList2::GetFilter() {
    // The lock outlives this call, and the pointer may be used only until ReturnFilter. The mutex
    // is not recursive, so the holding thread must not call Load, Write, Clear or a Test method in
    // between. To save an edit, call GetFilter, then InsertFilter, then ReturnFilter, and only
    // then Write.
    mutex.lock();
    return &filter;
}

void BlackList2::ReturnFilter() {
    mutex.unlock();
}

// Major and minor are read under separate locks, so a Load between the two calls can pair numbers
// from different files. A caller that needs a matching pair reads both through GetFilter.
int BlackList2::GetMajorVersion() const {
    std::lock_guard<std::mutex> lock(mutex);
    return filter.Version.major;
}

int BlackList2::GetMinorVersion() const {
    std::lock_guard<std::mutex> lock(mutex);
    return filter.Version.minor;
}

int BlackList2::TestFilePath(const ustring& path) const {
    std::lock_guard<std::mutex> lock(mutex);
    // The second argument tells filter_test_path what the path names: 0 here for a file, 1 in
    // TestDirectoryPath for a directory.
    return filter_test_path(&filter, 0, path.c_str());
}

int BlackList2::TestDirectoryPath(const ustring& path) const {
    std::lock_guard<std::mutex> lock(mutex);
    return filter_test_path(&filter, 1, path.c_str());
}

int BlackList2::TestFileSize(uint64_t size) const {
    std::lock_guard<std::mutex> lock(mutex);
    return filter_test_file_size(&filter, size);
}

int BlackList2::TestFullPathSize(uint64_t length) const {
    std::lock_guard<std::mutex> lock(mutex);
    return filter_test_full_path_size(&filter, length);
}

// ---- editing ----

bool BlackList2::StringSetValueExist(const value_type_string_set* set, const char* text) {
    if (set == nullptr || set->set == nullptr || text == nullptr) {
        return false;
    }
    // ASCII case only, as the rule tests compare: the locale must not decide what is a duplicate.
    auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    for (size_t i = 0; i < set->used; ++i) {
        const unsigned char* a = reinterpret_cast<const unsigned char*>(set->set[i]);
        const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
        // If the text ends first, its NUL differs from the entry's byte and stops the loop, so
        // neither string is read past its end. "Tmp" and "tmp" reach both NULs together and match;
        // "tmp" against "tmpx" stops with 'x' left over and does not. Bytes outside A-Z have to be
        // identical, accented UTF-8 letters included.
        while (*a != 0 && fold(*a) == fold(*b)) {
            ++a;
            ++b;
        }
        if (*a == 0 && *b == 0) {
            return true;
        }
    }
    return false;
}

int BlackList2::AddUnique(value_type_string_set* set, const ustring& text) {
    // The spelling already stored wins, and the caller gets 0 as for a real insertion: adding
    // "TMP" to a set holding "tmp" leaves "tmp", which is then the spelling RemoveFilter needs.
    if (StringSetValueExist(set, text.c_str())) {
        return 0;
    }
    return vt_string_set_insert(set, text.c_str()) == 0 ? 0 : -1;
}

int BlackList2::InsertFilter(VersionSection* section, int major, int minor) {
    section->major = major;
    section->minor = minor;
    return 0;
}

// Limits are single values, so a new one overwrites the old. A key that names a text rule gives -1
// here, just as a limit's key does in the text overload.
int BlackList2::InsertFilter(CommonSection* section, int key, uint64_t value) {
    switch (key) {
    case FILTER_PATH_SIZE:
        section->max_path = value;
        return 0;
    case FILTER_LENGTH:
        section->max_length = value;
        return 0;
    default:
        return -1;
    }
}

int BlackList2::InsertFilter(CommonSection* section, int key, const ustring& text) {
    switch (key) {
    case FILTER_CHAR:
        // This rule is one string rather than a set: the text replaces the previous one, so a
        // caller adding to it passes the old content too.
        return vt_string_assign(&section->black_char, text.c_str()) == 0 ? 0 : -1;
    case FILTER_PREFIX:
        return AddUnique(&section->black_prefix, text);
    case FILTER_NAME:
        return AddUnique(&section->black_name, text);
    case FILTER_DIR_PREFIX:
        return AddUnique(&section->black_dir_prefix, text);
    case FILTER_PATH_PREFIX_SELECTIVE_SYNC:
        return AddUnique(&section->black_path_prefix_selective_sync, text);
    default:
        return -1;
    }
}

int BlackList2::InsertFilter(FileSection* section, int key, uint64_t value) {
    switch (key) {
    case FILTER_FILE_SIZE_SELECTIVE_SYNC:
        section->max_size_selective_sync = value;
        return 0;
    case FILTER_FILE_SIZE:
        section->max_size = value;
        return 0;
    default:
        return -1;
    }
}

// The section's type selects the rule as much as the key does: FILTER_NAME and FILTER_PREFIX are
// also keys of CommonSection, where they fill different sets.
int BlackList2::InsertFilter(FileSection* section, int key, const ustring& text) {
    switch (key) {
    case FILTER_NAME_SELECTIVE_SYNC:
        return AddUnique(&section->black_name_selective_sync, text);
    case FILTER_EXT_SELECTIVE_SYNC:
        return AddUnique(&section->black_ext_selective_sync, text);
    case FILTER_EXT:
        return AddUnique(&section->black_ext, text);
    case FILTER_NAME:
        return AddUnique(&section->black_name, text);
    case FILTER_PREFIX:
        return AddUnique(&section->black_prefix, text);
    default:
        return -1;
    }
}

int BlackList2::InsertFilter(DirectorySection* section, int key, const ustring& text) {
    if (key != FILTER_NAME) {
        return -1;
    }
    return AddUnique(&section->black_name, text);
}

// Takes fewer keys than InsertFilter: FILTER_NAME, for instance, can be added to this section but
// gives -1 here.
int BlackList2::RemoveFilter(CommonSection* section, int key, const ustring& text) {
    switch (key) {
    case FILTER_DIR_PREFIX:
        return vt_string_set_remove(&section->black_dir_prefix, text.c_str());
    case FILTER_PREFIX:
        return vt_string_set_remove(&section->black_prefix, text.c_str());
    default:
        return -1;
    }
}

int BlackList2::RemoveFilter(FileSection* section, int key, const ustring& text) {
    if (key != FILTER_EXT_SELECTIVE_SYNC) {
        return -1;
    }
    return vt_string_set_remove(&section->black_ext_selective_sync, text.c_str());
}
