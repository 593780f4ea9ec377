// Value types of the rule files and the whole-record operations the schema drives: the owned
// strings and string sets every rule record is made of. Allocation is malloc-based so that
// running out of memory is a -1 result, never an exception.
#include "core/rule_schema.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

// ---- value types ----

int vt_string_init(value_type_string* s) {
    // Any pointer already in the field is overwritten, not freed, so this is for storage that owns
    // no text yet.
    s->str = nullptr;
    return 0;
}

// The new copy is made before the old text is freed. A failed strdup therefore leaves the target
// as it was, and text may even point into the string being replaced.
int vt_string_assign(value_type_string* s, const char* text) {
    char* copy = nullptr;
    if (text != nullptr) {
        copy = strdup(text);
        if (copy == nullptr) {
            return -1;
        }
    }
    std::free(s->str);
    s->str = copy;
    return 0;
}

int vt_string_copy(value_type_string* to, const value_type_string* from) {
    if (to == from) {
        return 0;
    }
    return vt_string_assign(to, from->str);
}

void vt_string_destroy(value_type_string* s) {
    std::free(s->str);
    s->str = nullptr;
}

// Overwrites the three fields without freeing an earlier array, so a set that already holds
// entries must be destroyed first.
int vt_string_set_init(value_type_string_set* set, size_t capacity) {
    if (capacity == 0) {
        capacity = 4;
    }
    auto** array = static_cast<char**>(std::calloc(capacity, sizeof(char*)));
    if (array == nullptr) {
        return -1;
    }
    set->set = array;
    set->used = 0;
    set->capacity = capacity;
    return 0;
}

int vt_string_set_insert(value_type_string_set* set, const char* text) {
    if (text == nullptr) {
        return -1;
    }
    if (set->set == nullptr || set->used == set->capacity) {
        // A zeroed set starts at 4 slots and then doubles: the fifth insert grows it to 8, the
        // ninth to 16. The null array of a zeroed set is fine here, since realloc of null acts as
        // malloc.
        const size_t capacity = set->set == nullptr || set->capacity == 0 ? 4 : set->capacity * 2;
        if (capacity > SIZE_MAX / sizeof(char*)) {
            return -1;
        }
        auto** array = static_cast<char**>(std::realloc(set->set, capacity * sizeof(char*)));
        if (array == nullptr) {
            return -1;
        }
        // Stored at once, because realloc may have moved the block and the old pointer is then
        // dead. If the strdup below fails, the set has spare room but the same entries.
        set->set = array;
        set->capacity = capacity;
    }
    char* copy = strdup(text);
    if (copy == nullptr) {
        return -1;
    }
    set->set[set->used++] = copy;
    return 0;
}

int vt_string_set_remove(value_type_string_set* set, const char* text) {
    if (set->set == nullptr || text == nullptr) {
        return 0;
    }
    for (size_t i = 0; i < set->used; ++i) {
        if (std::strcmp(set->set[i], text) == 0) {
            std::free(set->set[i]);
            // Removal does not keep the order: taking "a" out of {a, b, c} gives {c, b}. Only the
            // first match goes, so a duplicate of the text stays.
            set->set[i] = set->set[set->used - 1];
            // When the match was the last entry, the line above copied the freed pointer onto
            // itself, and this null is what clears it.
            set->set[--set->used] = nullptr;
            return 0;
        }
    }
    return 0;
}

// Builds a complete second set and swaps it in only when every insert has succeeded. On failure
// the partial set is destroyed and the target keeps its entries.
int vt_string_set_copy(value_type_string_set* to, const value_type_string_set* from) {
    if (to == from) {
        return 0;
    }
    value_type_string_set fresh{};
    if (vt_string_set_init(&fresh, from->used) != 0) {
        return -1;
    }
    for (size_t i = 0; i < from->used; ++i) {
        if (vt_string_set_insert(&fresh, from->set[i]) != 0) {
            vt_string_set_destroy(&fresh);
            return -1;
        }
    }
    vt_string_set_destroy(to);
    *to = fresh;
    return 0;
}

void vt_string_set_destroy(value_type_string_set* set) {
    if (set->set != nullptr) {
        for (size_t i = 0; i < set->used; ++i) {
            std::free(set->set[i]);
        }
        std::free(set->set);
    }
    set->set = nullptr;
    set->used = 0;
    set->capacity = 0;
}

bool vt_string_equal(const value_type_string* a, const value_type_string* b) {
    // An unset string equals only another unset one; it differs from a set but empty text.
    if (a->str == nullptr || b->str == nullptr) {
        return a->str == b->str;
    }
    return std::strcmp(a->str, b->str) == 0;
}

// Compares position by position, so order and duplicates count: {a, b} and {b, a} are different.
// Because removal moves the last entry forward, two sets with the same texts can compare unequal.
// Capacity is ignored.
bool vt_string_set_equal(const value_type_string_set* a, const value_type_string_set* b) {
    if (a->used != b->used) {
        return false;
    }
    for (size_t i = 0; i < a->used; ++i) {
        if (std::strcmp(a->set[i], b->set[i]) != 0) {
            return false;
        }
    }
    return true;
}

// ---- whole records ----

namespace {

// Calls fn for each key in table order with the member's offset from the start of the whole
// record: a section at 64 with a key at 16 gives 80. There is no early exit, so callbacks that
// fail must skip the remaining calls themselves.
template <typename Fn> void forEachKey(const schema_parser* schema, Fn fn) {
    for (size_t i = 0; i < schema->section_count; ++i) {
        const schema_section& sec = schema->section_schema[i];
        for (size_t k = 0; k < sec.key_count; ++k) {
            fn(sec.key_schema[k], sec.offset + sec.key_schema[k].offset);
        }
    }
}

// The cast is unchecked: T has to match the key's value_type, and the schema's offset must be that
// of a member of this type.
template <typename T> T* member(void* record, size_t offset) {
    return reinterpret_cast<T*>(static_cast<char*>(record) + offset);
}
template <typename T> const T* member(const void* record, size_t offset) {
    return reinterpret_cast<const T*>(static_cast<const char*>(record) + offset);
}

} // namespace

// Overwrites strings and sets without freeing them, so a record in use goes through
// schema_record_destroy first.
int schema_record_init(const schema_parser* schema, void* record) {
    // Zeroed strings and sets are valid empty values; a set still gets its first slots here.
    int rc = 0;
    forEachKey(schema, [&](const schema_key& key, size_t offset) {
        switch (key.value_type) {
        case integer32_type:
            *member<int32_t>(record, offset) = 0;
            break;
        case integer64_type:
            *member<uint64_t>(record, offset) = 0;
            break;
        case string_type:
            vt_string_init(member<value_type_string>(record, offset));
            break;
        case string_set_type: {
            auto* set = member<value_type_string_set>(record, offset);
            *set = value_type_string_set{};
            // After one failed allocation the walk goes on, and later sets are still zeroed by the
            // line above. The destroy below then meets only null or owned pointers.
            if (rc == 0 && vt_string_set_init(set, 0) != 0) {
                rc = -1;
            }
            break;
        }
        }
    });
    if (rc != 0) {
        schema_record_destroy(schema, record);
    }
    return rc;
}

// Pointers are nulled and counts cleared as they are freed, so destroying the same record twice
// does no harm.
void schema_record_destroy(const schema_parser* schema, void* record) {
    forEachKey(schema, [&](const schema_key& key, size_t offset) {
        switch (key.value_type) {
        case integer32_type:
            *member<int32_t>(record, offset) = 0;
            break;
        case integer64_type:
            *member<uint64_t>(record, offset) = 0;
            break;
        case string_type:
            vt_string_destroy(member<value_type_string>(record, offset));
            break;
        case string_set_type:
            vt_string_set_destroy(member<value_type_string_set>(record, offset));
            break;
        }
    });
}

// The target must already be an initialised record, because its old strings and sets are freed
// before the new ones move in. record_size has to cover every member the schema names.
int schema_record_copy(const schema_parser* schema, void* to, const void* from,
                       size_t record_size) {
    if (to == from) {
        return 0;
    }
    // Built aside and moved in at the end, so a failure leaves `to` as it was.
    const size_t slots = (record_size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    // The size is rounded up to whole max_align_t units so that any member type is aligned in the
    // buffer. With a 32-byte unit, a 100-byte record takes (100 + 31) / 32 = 4 slots.
    std::unique_ptr<std::max_align_t[]> fresh(new (std::nothrow) std::max_align_t[slots]);
    if (!fresh) {
        return -1;
    }
    void* tmp = fresh.get();
    if (schema_record_init(schema, tmp) != 0) {
        return -1;
    }
    int rc = 0;
    forEachKey(schema, [&](const schema_key& key, size_t offset) {
        // Once a copy has failed, the remaining keys keep the empty values schema_record_init gave
        // them, which lets the cleanup below destroy the whole temporary record.
        if (rc != 0) {
            return;
        }
        switch (key.value_type) {
        case integer32_type:
            *member<int32_t>(tmp, offset) = *member<int32_t>(from, offset);
            break;
        case integer64_type:
            *member<uint64_t>(tmp, offset) = *member<uint64_t>(from, offset);
            break;
        case string_type:
            rc = vt_string_copy(member<value_type_string>(tmp, offset),
                                member<value_type_string>(from, offset));
            break;
        case string_set_type:
            rc = vt_string_set_copy(member<value_type_string_set>(tmp, offset),
                                    member<value_type_string_set>(from, offset));
            break;
        }
    });
    if (rc != 0) {
        schema_record_destroy(schema, tmp);
        return -1;
    }
    schema_record_destroy(schema, to);
    // This moves ownership: the pointers now belong to the target, and the temporary buffer is
    // released as raw storage. Calling schema_record_destroy on it here would free the target's
    // texts.
    std::memcpy(to, tmp, record_size);
    return 0;
}

// Compares only the members the schema names, each by its type, so padding and pointer values play
// no part. After the first difference the remaining keys are skipped.
bool schema_record_equal(const schema_parser* schema, const void* a, const void* b) {
    bool equal = true;
    forEachKey(schema, [&](const schema_key& key, size_t offset) {
        if (!equal) {
            return;
        }
        switch (key.value_type) {
        case integer32_type:
            equal = *member<int32_t>(a, offset) == *member<int32_t>(b, offset);
            break;
        case integer64_type:
            equal = *member<uint64_t>(a, offset) == *member<uint64_t>(b, offset);
            break;
        case string_type:
            equal = vt_string_equal(member<value_type_string>(a, offset),
                                    member<value_type_string>(b, offset));
            break;
        case string_set_type:
            equal = vt_string_set_equal(member<value_type_string_set>(a, offset),
                                        member<value_type_string_set>(b, offset));
            break;
        }
    });
    return equal;
}
