// BlackList2: one set of exclusion rules that many threads test while one thread reloads it.
// The daemon keeps a process-wide instance and one per session (shared by the registry entry).
// Thread-safe: every member runs under `mutex`; GetFilter holds it until ReturnFilter.
#pragma once

#include "core/rule_file.h"
#include "core/ustring.h"

#include <cstdint>
#include <mutex>

class BlackList2 {
public:
    // An empty rule set: version 0.0, no rules, no limits; it allows everything.
    BlackList2();
    BlackList2(const BlackList2& other);
    // Replaces the rules by a deep copy of other's. Locks both instances together, so two
    // threads assigning in opposite directions cannot deadlock. On a copy failure (out of
    // memory, logged) the old rules stay.
    BlackList2& operator=(const BlackList2& other);
    ~BlackList2();

    // The process-wide instance (system rules), created empty on first use.
    static BlackList2& getInstance();

    // Frees every rule; the instance allows everything until the next Load.
    void Destroy();
    // Frees every rule and leaves an empty rule set.
    void Clear();

    // Reads the file and, only when it was read completely, replaces the rules in one step.
    // 0; or -1 (missing file, syntax error, unknown keys in a 1.0 file) with the rules loaded
    // before kept: emptying them would allow everything they excluded.
    [[nodiscard]] int Load(const ustring& path);
    // Writes the rules beside the file, syncs and renames it into place. 0, or -1 with the old
    // file untouched.
    [[nodiscard]] int Write(const ustring& path);

    // Locks the rules and hands them out for reading or editing; ReturnFilter must follow on
    // the same thread. The Insert/Remove operations below are meant for this window.
    Filter* GetFilter();
    void ReturnFilter();

    int GetMajorVersion() const;
    int GetMinorVersion() const;

    // 0 when allowed, else the filter_result code of the rule that matched.
    [[nodiscard]] int TestFilePath(const ustring& path) const;
    [[nodiscard]] int TestDirectoryPath(const ustring& path) const;
    [[nodiscard]] int TestFileSize(uint64_t size) const;
    [[nodiscard]] int TestFullPathSize(uint64_t length) const;

    // Editing, between GetFilter and ReturnFilter (they do not lock). `key` is the filter
    // result code naming the rule. 0; -1 for a key the section has no rule for, or when memory
    // runs out. Adding a text already present (ignoring ASCII case) changes nothing; removal
    // takes the first entry equal to the text (case-sensitive), and a missing text is no error.
    static int InsertFilter(VersionSection* section, int major, int minor);
    static int InsertFilter(CommonSection* section, int key, uint64_t value);
    static int InsertFilter(CommonSection* section, int key, const ustring& text);
    static int InsertFilter(FileSection* section, int key, uint64_t value);
    static int InsertFilter(FileSection* section, int key, const ustring& text);
    static int InsertFilter(DirectorySection* section, int key, const ustring& text);
    static int RemoveFilter(CommonSection* section, int key, const ustring& text);
    static int RemoveFilter(FileSection* section, int key, const ustring& text);

    // True when an entry equals the text ignoring ASCII case; false for an empty set.
    static bool StringSetValueExist(const value_type_string_set* set, const char* text);

private:
    static int AddUnique(value_type_string_set* set, const ustring& text);

    Filter filter; // guarded by mutex
    mutable std::mutex mutex;
};
