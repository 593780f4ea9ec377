// PObject: the one dynamically typed value (null, array, map, integer, string, file slice).
// A plain value: it owns its value and every member; copies are always deep.
// Not thread-safe: an object crosses threads only by copy (or by encoding), never by sharing.
#pragma once

#include "core/ustring.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class PObject {
public:
    enum {
        TYPE_NULL = 0,
        TYPE_ARRAY = 1,
        TYPE_MAP = 2,
        TYPE_INTEGER = 3,
        TYPE_STRING = 4,
        TYPE_BINARY = 5,
    };

    // A slice of a file. Sent: the `length` bytes of `path` from `offset`. Received: where the
    // incoming bytes are stored (and, afterwards, how many are there). Empty when `path` is.
    struct binary_type {
        uint64_t offset = 0;
        uint64_t length = 0;
        ustring path;

        binary_type() = default;
        void clear();
        bool empty() const { return path.empty(); }
        bool operator==(const binary_type& other) const {
            return offset == other.offset && length == other.length && path == other.path;
        }
    };
    using integer_type = uint64_t;
    using string_type = ustring;
    using array_type = std::vector<PObject>;
    // Ordered by ustring byte order; that order is also the order on the wire.
    using map_type = std::map<ustring, PObject>;

    // What the const readers hand back when the asked-for member or kind is not there.
    static const PObject empty_object;
    static const map_type empty_map;
    static const array_type empty_array;
    static const binary_type empty_binary;

    constexpr PObject() noexcept : type(TYPE_NULL), data{} {}
    PObject(const PObject& other);
    PObject(PObject&& other) noexcept;
    PObject(const char* utf8);
    PObject(const string_type& s);
    PObject(integer_type v);
    // Signed values keep their 64-bit two's-complement pattern (-1 is 2^64 - 1).
    PObject(int32_t v);
    PObject(uint32_t v);
    PObject(int64_t v);
    ~PObject();

    int getType() const { return type; }
    bool isNull() const { return type == TYPE_NULL; }
    bool isArray() const { return type == TYPE_ARRAY; }
    bool isMap() const { return type == TYPE_MAP; }
    bool isInteger() const { return type == TYPE_INTEGER; }
    bool isString() const { return type == TYPE_STRING; }
    bool isBinary() const { return type == TYPE_BINARY; }
    bool isContainer() const { return isArray() || isMap(); }
    bool isPrimitive() const { return isString() || isInteger() || isBinary(); }
    // Null, "", {}, [] and a slice without a path are empty; an integer (0 too) never is.
    bool isEmpty() const;
    bool hasMember(const string_type& key) const;

    // Readers: never change the object, never allocate, never fail.
    const map_type& asMap() const;
    const array_type& asArray() const;
    const binary_type& asBinary() const;
    // The integer; 0 for any other kind. The narrower forms take the low bits.
    uint64_t asUInt64() const { return isInteger() ? data.integer : 0; }
    uint64_t asInteger() const { return asUInt64(); }
    int64_t asInt64() const { return static_cast<int64_t>(asUInt64()); }
    uint32_t asUInt32() const { return static_cast<uint32_t>(asUInt64()); }
    int32_t asInt32() const { return static_cast<int32_t>(asUInt32()); }
    uint16_t asUInt16() const { return static_cast<uint16_t>(asUInt64()); }
    int16_t asInt16() const { return static_cast<int16_t>(asUInt16()); }
    uint8_t asUInt8() const { return static_cast<uint8_t>(asUInt64()); }
    int8_t asInt8() const { return static_cast<int8_t>(asUInt8()); }
    // An integer is true when non-zero; anything else when not isEmpty().
    bool asBool() const;
    // The string; for an integer the unsigned decimal text of all 64 bits; else "".
    string_type asString() const;
    // The member, or empty_object when this is not a map or has no such key.
    const PObject& operator[](const string_type& key) const;
    // Array element i, or the value of the i-th map entry in key order; else empty_object.
    const PObject& operator[](size_t i) const;
    // One line for logs; values under secret-bearing keys (isSecretKey) show as ***, and keys,
    // texts and paths have their control characters escaped (EscapeForLog).
    string_type toString() const;

    // Writers. A write accessor first turns the object into the kind it needs (dropping the
    // old value); a missing key is inserted as null, so obj["a"]["b"] = 5 builds nested maps.
    PObject& operator[](const string_type& key);
    // The value of the i-th map entry; throws std::out_of_range for anything else.
    PObject& operator[](size_t i);
    map_type& asMap();
    array_type& asArray();
    binary_type& asBinary();

    // Every assignment builds the new value before it releases the old one, so assigning an
    // object from its own member (obj = obj["child"]) is safe.
    PObject& operator=(const PObject& other);
    PObject& operator=(PObject&& other) noexcept;
    PObject& operator=(const string_type& s);
    PObject& operator=(string_type&& s);
    PObject& operator=(const char* utf8);
    PObject& operator=(integer_type v);
    PObject& operator=(int32_t v);
    PObject& operator=(uint32_t v);
    PObject& operator=(int64_t v);
    PObject& operator=(bool v);
    PObject& operator=(const map_type& m);
    PObject& operator=(const array_type& a);
    PObject& operator=(const binary_type& b);
    void copy(const PObject& other);
    void clear();
    void swap(PObject& other) noexcept;

    // Deep equality: same kind and equal values (slices compare all three members).
    bool operator==(const PObject& other) const;
    bool operator!=(const PObject& other) const { return !(*this == other); }

    // The one list of keys whose values never reach a log: password, passwd, proxy_password,
    // session, token, ipc_token and their kin. Case is ignored, and so is one leading "_"
    // (the wire drops it), so "_resume_token" and "Password" are secret too.
    static bool isSecretKey(const string_type& key);

private:
    // Held value: integers inline, everything else on the heap. All pointers are null for
    // TYPE_NULL; exactly the member that `type` names is live otherwise.
    union Value {
        integer_type integer;
        string_type* string;
        array_type* array;
        map_type* map;
        binary_type* binary;
    };

    // Releases the current value and takes over (kind, value) without copying.
    void adopt(int new_type, Value new_data) noexcept;
    static Value cloneValue(int kind, const Value& from);
    void renderTo(std::string& out) const;

    int type;
    Value data;
};
