// The two extension lists share one reader and one test; they differ in schema, key and the
// values their tests give.
#include "detect/extension_lists.h"

#include "core/logger.h"

#include <cstddef>
#include <cstring>
#include <strings.h>

// Loads two lists of file extensions from schema-described files and answers whether a name's
// extension is in one of them. The schema tables tell the parser where each value lands in a
// record, and the templates take the table as an argument, so both lists follow the same path. The
// plain functions add only the right table or field, and the classes add a mutex around them. A
// record must be initialised before it is read, tested or destroyed.
#define LIST_KEY(section, member, type)                                                            \
    { #member, type, offsetof(section, member) }

// LIST_KEY turns the field name into the key text, so renaming white_ext also renames the key
// expected in the file. Section offsets count from the record, key offsets from the section's own
// struct.
const schema_parser white_list_schema = {
    1,
    0,
    2,
    {
        {"Version",
         offsetof(WhiteList, Version),
         2,
         {LIST_KEY(WhiteListVersionSection, major, integer32_type),
          LIST_KEY(WhiteListVersionSection, minor, integer32_type)}},
        {"File",
         offsetof(WhiteList, File),
         1,
         {LIST_KEY(WhiteListFileSection, white_ext, string_set_type)}},
    },
};

const schema_parser force_hash_check_list_schema = {
    1,
    0,
    2,
    {
        {"Version",
         offsetof(ForceHashCheckList, Version),
         2,
         {LIST_KEY(ForceHashCheckListVersionSection, major, integer32_type),
          LIST_KEY(ForceHashCheckListVersionSection, minor, integer32_type)}},
        {"File",
         offsetof(ForceHashCheckList, File),
         1,
         {LIST_KEY(ForceHashCheckListFileSection, force_hash_ext, string_set_type)}},
    },
};

namespace {

const ustring kTag("ext_list_debug");

// Parses into a fresh record and keeps it only when accepted; `list` is left empty otherwise.
template <typename List> int readList(List* list, const char* path, const schema_parser* schema) {
    // Emptying comes first so that every later failure, a null path included, leaves no old
    // entries behind. The record must already be initialised, since its old contents are freed
    // here.
    schema_record_destroy(schema, list);
    if (schema_record_init(schema, list) != 0) {
        return -1;
    }
    if (path == nullptr) {
        return -1;
    }
    List fresh;
    if (schema_record_init(schema, &fresh) != 0) {
        return -1;
    }
    // With an unknown key, a file of version 1.2 is kept, while 1.0 and 2.1 are refused. A
    // complete parse is kept whatever its version says.
    const parse_result r = parse(path, schema, &fresh);
    // Unknown keys are acceptable only from a later minor revision of the same format.
    const bool accepted = r == PARSE_DONE || (r == PARSE_PARTIAL && fresh.Version.major == 1 &&
                                              fresh.Version.minor > 0);
    if (!accepted) {
        schema_record_destroy(schema, &fresh);
        return -1;
    }
    // Releases the empty set made above before the struct assignment overwrites it.
    schema_record_destroy(schema, list);
    *list = fresh; // the record now owns what fresh held
    return 0;
}

// 1 listed, 0 not listed, -1 empty name.
int testExtension(const value_type_string_set& set, const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return -1;
    }
    const char* dot = std::strrchr(name, '.');
    // "a.tar.GZ" gives "GZ", which matches an entry "gz". ".profile", "Makefile" and "name." all
    // give an empty extension, which "*" still matches.
    const char* ext = (dot == nullptr || dot == name) ? "" : dot + 1;
    for (size_t i = 0; i < set.used; ++i) {
        const char* entry = set.set[i];
        if (entry != nullptr && (std::strcmp(entry, "*") == 0 || strcasecmp(entry, ext) == 0)) {
            return 1;
        }
    }
    return 0;
}

// Sets the record up empty; a failure is logged with the list's name.
template <typename List> void initOrLog(List* list, const schema_parser* schema, const char* name) {
    if (schema_record_init(schema, list) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ext-list(%d): %s: out of memory\n", name);
    }
}

// Frees the record and sets it up empty again.
template <typename List> void resetList(List* list, const schema_parser* schema, const char* name) {
    // The old set has to be freed before the init overwrites the record.
    schema_record_destroy(schema, list);
    initOrLog(list, schema, name);
}

} // namespace

int white_list_init(WhiteList* list) {
    return schema_record_init(&white_list_schema, list);
}

int force_hash_check_list_init(ForceHashCheckList* list) {
    return schema_record_init(&force_hash_check_list_schema, list);
}

void white_list_destroy(WhiteList* list) {
    schema_record_destroy(&white_list_schema, list);
}

void force_hash_check_list_destroy(ForceHashCheckList* list) {
    schema_record_destroy(&force_hash_check_list_schema, list);
}

int white_list_read(WhiteList* list, const char* path) {
    return readList(list, path, &white_list_schema);
}

int force_hash_check_list_read(ForceHashCheckList* list, const char* path) {
    return readList(list, path, &force_hash_check_list_schema);
}

// Folds "not listed" and "empty name" into -1, so callers cannot tell them apart.
int white_list_test(const WhiteList* list, const char* name) {
    return testExtension(list->File.white_ext, name) == 1 ? 0 : -1;
}

// Passes all three results through. Zero means not listed here but listed in white_list_test, and
// -1 would count as true in a plain condition.
int force_hash_extension_test(const ForceHashCheckList* list, const char* name) {
    return testExtension(list->File.force_hash_ext, name);
}

// A constructor has no result to return, so a failed set-up shows only in the log.
WhiteListCpp::WhiteListCpp() {
    initOrLog(&list, &white_list_schema, "white list");
}

// Takes no lock, so no other thread may still be using the object.
WhiteListCpp::~WhiteListCpp() {
    white_list_destroy(&list);
}

int WhiteListCpp::Load(const ustring& path) {
    // Held for the whole read, so a concurrent Test waits and never sees the list while it is
    // emptied or half replaced.
    std::lock_guard<std::mutex> guard(lock);
    return white_list_read(&list, path.c_str());
}

void WhiteListCpp::Clear() {
    std::lock_guard<std::mutex> guard(lock);
    resetList(&list, &white_list_schema, "white list");
}

int WhiteListCpp::Test(const ustring& name) {
    std::lock_guard<std::mutex> guard(lock);
    return white_list_test(&list, name.c_str());
}

bool WhiteListCpp::IsEmpty() {
    std::lock_guard<std::mutex> guard(lock);
    // Counts entries, so a list holding just "*" is not empty, while one whose Load failed is.
    return list.File.white_ext.used == 0;
}

ForceHashCheckListCpp::ForceHashCheckListCpp() {
    initOrLog(&list, &force_hash_check_list_schema, "force-hash list");
}

ForceHashCheckListCpp::~ForceHashCheckListCpp() {
    force_hash_check_list_destroy(&list);
}

int ForceHashCheckListCpp::Load(const ustring& path) {
    std::lock_guard<std::mutex> guard(lock);
    return force_hash_check_list_read(&list, path.c_str());
}

void ForceHashCheckListCpp::Clear() {
    std::lock_guard<std::mutex> guard(lock);
    resetList(&list, &force_hash_check_list_schema, "force-hash list");
}

int ForceHashCheckListCpp::Test(const ustring& name) {
    // The test walks strings that Load and Clear free, so the lock must span the whole call.
    std::lock_guard<std::mutex> guard(lock);
    return force_hash_extension_test(&list, name.c_str());
}
