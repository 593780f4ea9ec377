// PObject: value semantics over a tagged union. Every writer follows one rule: build the new
// value completely, then release the old one (adopt), so self-assignment and assignment from a
// member of the object itself are safe.
#include "wire/pobject.h"

#include "core/log_text.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>

// Readers hand these out by reference on a miss, so they live as long as the program. They are
// const because many callers share them: a value written into one would show up in every later
// miss.
const PObject PObject::empty_object;
const PObject::map_type PObject::empty_map;
const PObject::array_type PObject::empty_array;
const PObject::binary_type PObject::empty_binary;

namespace {

// Keys whose values are secrets, compared without case after one leading "_" is dropped.
// Exact names first, then endings that mark a secret whatever comes before them.
constexpr std::string_view kSecretKeys[] = {
    "password", "passwd", "proxy_password", "user_password", "user_proxy_pass", "proxy_pass",
    "session",  "token",  "ipc_token",      "secret",        "passphrase",
};
// An ending matches only when something precedes it. "_resume_token" loses its first "_" and then
// ends in "_token", while a bare "token" is found in the exact list above.
constexpr std::string_view kSecretKeyEndings[] = {"_password", "_passwd", "_token", "_secret"};

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast matters because std::tolower is undefined for a negative char, which bytes from
        // 0x80 up are where char is signed.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

void appendUInt64(std::string& out, uint64_t v) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits. With the terminator it fits
    // in 24 bytes, so n is the full length and the text is never cut.
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "%" PRIu64, v);
    out.append(buf, static_cast<size_t>(n));
}

} // namespace

void PObject::binary_type::clear() {
    offset = 0;
    length = 0;
    path.clear();
}

// cloneValue gives this object its own heap value. Sharing the pointer would make both destructors
// delete it.
PObject::PObject(const PObject& other) : type(TYPE_NULL), data{} {
    data = cloneValue(other.type, other.data);
    type = other.type;
}

// Takes over the pointer itself, so nothing is allocated. The source has to become null here, or
// its destructor would delete the value this object now holds.
PObject::PObject(PObject&& other) noexcept : type(other.type), data(other.data) {
    other.type = TYPE_NULL;
    other.data.integer = 0;
}

// A null pointer gives the empty string, not a null object: isNull() is false and isEmpty() is
// true.
PObject::PObject(const char* utf8) : type(TYPE_STRING), data{} {
    data.string = new string_type(utf8 ? utf8 : "");
}

PObject::PObject(const string_type& s) : type(TYPE_STRING), data{} {
    data.string = new string_type(s);
}

PObject::PObject(integer_type v) : type(TYPE_INTEGER), data{} {
    data.integer = v;
}

// The sign is carried through all 64 bits: -1 is stored as 18446744073709551615, and asInt32()
// gives -1 back. The uint32_t form below fills with zeros instead, so 4294967295 stays 4294967295.
PObject::PObject(int32_t v) : PObject(static_cast<integer_type>(static_cast<int64_t>(v))) {}

PObject::PObject(uint32_t v) : PObject(static_cast<integer_type>(v)) {}

PObject::PObject(int64_t v) : PObject(static_cast<integer_type>(v)) {}

// Becoming null releases the held value through the same switch every writer uses. Deleting a map
// or array runs this destructor for each member, so the recursion goes as deep as the nesting.
PObject::~PObject() {
    adopt(TYPE_NULL, Value{});
}

// Copies the value that kind names; kind must match the live member of from, since the wrong
// pointer would be read otherwise. Array and map copies call the PObject copy constructor for each
// member, which comes back here, so the whole tree is duplicated. An allocation failure throws
// before any existing object has changed.
PObject::Value PObject::cloneValue(int kind, const Value& from) {
    Value v{};
    switch (kind) {
    case TYPE_ARRAY:
        v.array = new array_type(*from.array);
        break;
    case TYPE_MAP:
        v.map = new map_type(*from.map);
        break;
    case TYPE_INTEGER:
        v.integer = from.integer;
        break;
    case TYPE_STRING:
        v.string = new string_type(*from.string);
        break;
    case TYPE_BINARY:
        v.binary = new binary_type(*from.binary);
        break;
    default:
        break;
    }
    return v;
}

// Takes ownership of new_data and deletes what was held. It allocates nothing, so it can be
// noexcept; callers do all work that may throw beforehand. new_data must not be the pointer
// already held, or the object would keep a deleted value.
void PObject::adopt(int new_type, Value new_data) noexcept {
    const int old_type = type;
    const Value old_data = data;
    type = new_type;
    data = new_data;
    // Released after the switch, so a value that lives inside the old one stays valid while
    // the new one was built from it.
    switch (old_type) {
    case TYPE_ARRAY:
        delete old_data.array;
        break;
    case TYPE_MAP:
        delete old_data.map;
        break;
    case TYPE_STRING:
        delete old_data.string;
        break;
    case TYPE_BINARY:
        delete old_data.binary;
        break;
    default:
        break;
    }
}

bool PObject::isEmpty() const {
    switch (type) {
    case TYPE_NULL:
        return true;
    case TYPE_ARRAY:
        return data.array->empty();
    case TYPE_MAP:
        return data.map->empty();
    case TYPE_STRING:
        return data.string->empty();
    case TYPE_BINARY:
        return data.binary->empty();
    default:
        return false;
    }
}

// The kind is tested first because data.map is only valid for a map. A key whose value is null
// still counts as a member, which operator[] cannot show: it returns a null object both for that
// key and for a missing one.
bool PObject::hasMember(const string_type& key) const {
    return isMap() && data.map->find(key) != data.map->end();
}

const PObject::map_type& PObject::asMap() const {
    return isMap() ? *data.map : empty_map;
}

const PObject::array_type& PObject::asArray() const {
    return isArray() ? *data.array : empty_array;
}

const PObject::binary_type& PObject::asBinary() const {
    return isBinary() ? *data.binary : empty_binary;
}

bool PObject::asBool() const {
    // Integers are tested apart because isEmpty() is false for them, so 0 would otherwise read as
    // true. The string "0" is true, as it is not empty.
    return isInteger() ? data.integer != 0 : !isEmpty();
}

PObject::string_type PObject::asString() const {
    if (isString()) {
        return *data.string;
    }
    if (isInteger()) {
        std::string text;
        appendUInt64(text, data.integer);
        return string_type(text);
    }
    return string_type();
}

const PObject& PObject::operator[](const string_type& key) const {
    if (!isMap()) {
        return empty_object;
    }
    const auto it = data.map->find(key);
    return it == data.map->end() ? empty_object : it->second;
}

const PObject& PObject::operator[](size_t i) const {
    if (isArray()) {
        return i < data.array->size() ? (*data.array)[i] : empty_object;
    }
    if (isMap() && i < data.map->size()) {
        // Map iterators move one entry at a time, so reaching entry i takes i steps; a loop over
        // all entries by index grows with the square of the size. Iterate asMap() instead for
        // large maps.
        return std::next(data.map->begin(), static_cast<std::ptrdiff_t>(i))->second;
    }
    return empty_object;
}

PObject& PObject::operator[](const string_type& key) {
    // A non-const object picks this overload even for a plain read, so looking up a missing key
    // inserts it, and a string or integer is replaced by a map. In obj["a"]["b"] = 5 the first
    // lookup inserts "a" as null, and the second turns that null into a map.
    return asMap()[key];
}

PObject& PObject::operator[](size_t i) {
    // Unlike the const overload, this one takes no arrays and has no shared empty object to
    // return, since the caller may write through the result.
    if (!isMap() || i >= data.map->size()) {
        throw std::out_of_range("out_of_range: PObject::operator[]");
    }
    return std::next(data.map->begin(), static_cast<std::ptrdiff_t>(i))->second;
}

PObject::map_type& PObject::asMap() {
    // The new map is allocated before adopt, so if that throws the old value is still in place.
    // After a change of kind, references into the old value are dead. The two accessors below work
    // the same way.
    if (!isMap()) {
        Value v{};
        v.map = new map_type();
        adopt(TYPE_MAP, v);
    }
    return *data.map;
}

PObject::array_type& PObject::asArray() {
    if (!isArray()) {
        Value v{};
        v.array = new array_type();
        adopt(TYPE_ARRAY, v);
    }
    return *data.array;
}

PObject::binary_type& PObject::asBinary() {
    if (!isBinary()) {
        Value v{};
        v.binary = new binary_type();
        adopt(TYPE_BINARY, v);
    }
    return *data.binary;
}

PObject& PObject::operator=(const PObject& other) {
    copy(other);
    return *this;
}

PObject& PObject::operator=(PObject&& other) noexcept {
    if (this != &other) {
        // Detach first: other may be a member of this object, which adopt() releases.
        const int t = other.type;
        // For obj = std::move(obj["child"]) the child's pointer is saved and the child set to null
        // first. adopt then deletes the old map with a harmless null child in it, instead of the
        // value just taken.
        const Value v = other.data;
        other.type = TYPE_NULL;
        other.data.integer = 0;
        adopt(t, v);
    }
    return *this;
}

PObject& PObject::operator=(const string_type& s) {
    Value v{};
    // s may be the string this object holds, or one deep inside it, so it is copied before adopt
    // deletes the old value. The map, array and slice overloads below depend on the same order.
    v.string = new string_type(s);
    adopt(TYPE_STRING, v);
    return *this;
}

PObject& PObject::operator=(string_type&& s) {
    Value v{};
    v.string = new string_type(std::move(s));
    adopt(TYPE_STRING, v);
    return *this;
}

PObject& PObject::operator=(const char* utf8) {
    return *this = string_type(utf8 ? utf8 : "");
}

PObject& PObject::operator=(integer_type value) {
    Value v{};
    v.integer = value;
    adopt(TYPE_INTEGER, v);
    return *this;
}

PObject& PObject::operator=(int32_t value) {
    return *this = static_cast<integer_type>(static_cast<int64_t>(value));
}

PObject& PObject::operator=(uint32_t value) {
    return *this = static_cast<integer_type>(value);
}

PObject& PObject::operator=(int64_t value) {
    return *this = static_cast<integer_type>(value);
}

PObject& PObject::operator=(bool value) {
    // There is no boolean kind: true is stored as the integer 1, compares equal to it and prints
    // as 1.
    return *this = static_cast<integer_type>(value ? 1 : 0);
}

PObject& PObject::operator=(const map_type& m) {
    Value v{};
    v.map = new map_type(m);
    adopt(TYPE_MAP, v);
    return *this;
}

PObject& PObject::operator=(const array_type& a) {
    Value v{};
    v.array = new array_type(a);
    adopt(TYPE_ARRAY, v);
    return *this;
}

PObject& PObject::operator=(const binary_type& b) {
    Value v{};
    v.binary = new binary_type(b);
    adopt(TYPE_BINARY, v);
    return *this;
}

void PObject::copy(const PObject& other) {
    if (this == &other) {
        return;
    }
    // Both arguments are finished before adopt runs, so other may be a member of the value that
    // adopt deletes. The test for self above only saves a needless clone.
    adopt(other.type, cloneValue(other.type, other.data));
}

void PObject::clear() {
    adopt(TYPE_NULL, Value{});
}

void PObject::swap(PObject& other) noexcept {
    std::swap(type, other.type);
    std::swap(data, other.data);
}

bool PObject::operator==(const PObject& other) const {
    // Different kinds are never equal, even when they read alike: the integer 5 and the string "5"
    // differ. Past this test both objects have the same union member live, so the pointers can be
    // followed.
    if (type != other.type) {
        return false;
    }
    switch (type) {
    case TYPE_NULL:
        return true;
    case TYPE_ARRAY:
        return *data.array == *other.data.array;
    case TYPE_MAP:
        return *data.map == *other.data.map;
    case TYPE_INTEGER:
        return data.integer == other.data.integer;
    case TYPE_STRING:
        return *data.string == *other.data.string;
    case TYPE_BINARY:
        return *data.binary == *other.data.binary;
    default:
        return false;
    }
}

bool PObject::isSecretKey(const string_type& key) {
    std::string_view k(key.str());
    if (!k.empty() && k.front() == '_') {
        k.remove_prefix(1);
    }
    for (const std::string_view name : kSecretKeys) {
        if (equalsNoCase(k, name)) {
            return true;
        }
    }
    for (const std::string_view ending : kSecretKeyEndings) {
        // The length test comes first because the unsigned subtraction would wrap for a shorter
        // key. For "my_token", 8 - 6 = 2, and the text from position 2 is "_token".
        if (k.size() > ending.size() && equalsNoCase(k.substr(k.size() - ending.size()), ending)) {
            return true;
        }
    }
    return false;
}

PObject::string_type PObject::toString() const {
    std::string out;
    renderTo(out);
    return string_type(out);
}

// Appends to one string passed down the whole tree, so nested values need no temporary texts of
// their own. A map with a number and a secret comes out as {"a": 5, "token": ***}.
void PObject::renderTo(std::string& out) const {
    switch (type) {
    case TYPE_NULL:
        out += "null";
        break;
    case TYPE_STRING:
        out += '"';
        out += EscapeForLog(data.string->str());
        out += '"';
        break;
    case TYPE_INTEGER:
        appendUInt64(out, data.integer);
        break;
    case TYPE_BINARY:
        out += "{offset: ";
        appendUInt64(out, data.binary->offset);
        out += ", length: ";
        appendUInt64(out, data.binary->length);
        out += ", path: \"";
        out += EscapeForLog(data.binary->path.str());
        out += "\"}";
        break;
    case TYPE_MAP: {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : *data.map) {
            if (!first) {
                out += ", ";
            }
            first = false;
            out += '"';
            out += EscapeForLog(key.str());
            out += "\": ";
            // Masking is decided here because only the map knows the key. It covers everything
            // below that key: a map under "session" is shown as *** and never walked.
            if (isSecretKey(key)) {
                out += "***";
            } else {
                value.renderTo(out);
            }
        }
        out += '}';
        break;
    }
    case TYPE_ARRAY: {
        out += '[';
        bool first = true;
        for (const PObject& element : *data.array) {
            if (!first) {
                out += ", ";
            }
            first = false;
            element.renderTo(out);
        }
        out += ']';
        break;
    }
    default:
        break;
    }
}
