// WhiteList / ForceHashCheckList: a session's two extension lists; *Cpp: their locked wrappers.
// A wrapper lives as long as the last shared pointer to it; a plain record has one owner.
// Wrappers are thread-safe (Load, Clear, Test under `lock`); the plain functions take no lock.
#pragma once

#include "core/rule_schema.h"
#include "core/ustring.h"

#include <cstdint>
#include <mutex>

struct WhiteListVersionSection {
    int32_t major;
    int32_t minor;
};
struct WhiteListFileSection {
    value_type_string_set white_ext; // extensions without the dot; "*" stands for every name
};
struct WhiteList {
    WhiteListVersionSection Version;
    WhiteListFileSection File;
};

struct ForceHashCheckListVersionSection {
    int32_t major;
    int32_t minor;
};
struct ForceHashCheckListFileSection {
    value_type_string_set force_hash_ext;
};
struct ForceHashCheckList {
    ForceHashCheckListVersionSection Version;
    ForceHashCheckListFileSection File;
};

// Format version 1.0: section "Version" (major, minor), section "File" (the one set key).
extern const schema_parser white_list_schema;
extern const schema_parser force_hash_check_list_schema;

// An empty list, version 0.0. 0, or -1 when the set cannot be set up.
[[nodiscard]] int white_list_init(WhiteList* list);
[[nodiscard]] int force_hash_check_list_init(ForceHashCheckList* list);
// Frees the set; version 0.0.
void white_list_destroy(WhiteList* list);
void force_hash_check_list_destroy(ForceHashCheckList* list);
// Reads a list file into the record. 0 when the parse was complete, or complete apart from
// unknown keys in a file of major version 1 and minor above 0; otherwise -1 and the list empty.
[[nodiscard]] int white_list_read(WhiteList* list, const char* path);
[[nodiscard]] int force_hash_check_list_read(ForceHashCheckList* list, const char* path);
// Tests the last path component's extension (after the last "." that is not the first
// character), ignoring ASCII case; an entry "*" lists every name. White list: 0 listed, -1 not
// listed (also for an empty name). Force-hash-check list: 1 listed, 0 not, -1 empty name.
[[nodiscard]] int white_list_test(const WhiteList* list, const char* name);
[[nodiscard]] int force_hash_extension_test(const ForceHashCheckList* list, const char* name);

class WhiteListCpp {
public:
    WhiteListCpp();
    ~WhiteListCpp();
    WhiteListCpp(const WhiteListCpp&) = delete;
    WhiteListCpp& operator=(const WhiteListCpp&) = delete;

    // Empties the list and reads the file; the read's result (the list is empty after -1).
    [[nodiscard]] int Load(const ustring& path);
    void Clear();
    // 0 listed, -1 not listed.
    [[nodiscard]] int Test(const ustring& name);
    // True when the list names no extension: it then admits no file at all.
    [[nodiscard]] bool IsEmpty();

private:
    WhiteList list; // guarded by lock
    std::mutex lock;
};

class ForceHashCheckListCpp {
public:
    ForceHashCheckListCpp();
    ~ForceHashCheckListCpp();
    ForceHashCheckListCpp(const ForceHashCheckListCpp&) = delete;
    ForceHashCheckListCpp& operator=(const ForceHashCheckListCpp&) = delete;

    [[nodiscard]] int Load(const ustring& path);
    void Clear();
    // 1 listed, 0 not listed, -1 empty name.
    [[nodiscard]] int Test(const ustring& name);

private:
    ForceHashCheckList list; // guarded by lock
    std::mutex lock;
};
