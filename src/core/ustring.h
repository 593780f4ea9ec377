// ustring: the one string type of the system (paths, names, keys, messages), UTF-8 with a lazy UTF-16 cache.
// A plain value type; copies are independent and it owns both of its buffers.
// Not thread-safe: even const access may build the UTF-16 cache, so a string shared between
// threads needs the owner's lock.
#pragma once

#include <unicode/umachine.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

// One UTF-16 code unit, as ICU spells it.
using uchar16_t = UChar;

class ustring {
public:
    // No position in results; "up to the end" in arguments.
    static constexpr size_t npos = 0xFFFFFFFFu;

    enum normalization_form { NFC = 0, NFD = 1 };

    ustring() = default;
    ustring(const char* utf8);
    ustring(const uchar16_t* utf16);
    ustring(const std::string& utf8);
    explicit ustring(char c);
    ustring(const ustring&) = default;
    ustring(ustring&&) noexcept = default;
    ~ustring() = default;

    // Access. The UTF-8 form is the master copy; the UTF-16 form is built on demand.
    const char* c_str() const { return m_data.c_str(); }
    const char* c_str_utf8() const { return m_data.c_str(); }
    const uchar16_t* c_str_utf16() const;
    size_t length() const { return m_data.size(); }
    size_t size() const { return m_data.size(); }
    bool empty() const { return m_data.empty(); }
    // Unchecked byte access; the caller passes an offset below length().
    char operator[](size_t i) const { return m_data[i]; }
    char& operator[](size_t i);
    // The UTF-8 bytes as a standard string (a copy-free view for callers that need one).
    const std::string& str() const { return m_data; }

    // Byte-wise searches over the UTF-8 form; results are byte offsets or npos.
    size_t find(const char* s, size_t pos = 0) const;
    size_t find(char c, size_t pos = 0) const;
    size_t find(const ustring& s, size_t pos = 0) const;
    size_t find(const std::string& s, size_t pos = 0) const;
    size_t rfind(const char* s, size_t pos = npos) const;
    size_t rfind(char c, size_t pos = npos) const;
    size_t rfind(const ustring& s, size_t pos = npos) const;
    size_t rfind(const std::string& s, size_t pos = npos) const;
    size_t find_first_of(const char* set, size_t pos = 0) const;
    size_t find_first_of(char c, size_t pos = 0) const;
    size_t find_first_of(const ustring& set, size_t pos = 0) const;
    size_t find_first_of(const std::string& set, size_t pos = 0) const;
    size_t find_first_not_of(const char* set, size_t pos = 0) const;
    size_t find_first_not_of(char c, size_t pos = 0) const;
    size_t find_first_not_of(const ustring& set, size_t pos = 0) const;
    size_t find_first_not_of(const std::string& set, size_t pos = 0) const;
    size_t find_last_of(const char* set, size_t pos = npos) const;
    size_t find_last_of(char c, size_t pos = npos) const;
    size_t find_last_of(const ustring& set, size_t pos = npos) const;
    size_t find_last_of(const std::string& set, size_t pos = npos) const;
    size_t find_last_not_of(const char* set, size_t pos = npos) const;
    size_t find_last_not_of(char c, size_t pos = npos) const;
    size_t find_last_not_of(const ustring& set, size_t pos = npos) const;
    size_t find_last_not_of(const std::string& set, size_t pos = npos) const;

    // Changing. Every change to the UTF-8 bytes drops the UTF-16 cache. Self-assignment and
    // self-append (also of the string's own c_str()) are safe.
    ustring& assign(const char* s);
    ustring& assign(const char* s, size_t n);
    ustring& assign(char c, size_t n);
    ustring& assign(const uchar16_t* s);
    ustring& assign(const uchar16_t* s, size_t n);
    ustring& assign(uchar16_t u, size_t n);
    ustring& assign(const ustring& s, size_t pos = 0, size_t len = npos);
    ustring& assign(const std::string& s, size_t pos = 0, size_t len = npos);
    ustring& append(const char* s);
    ustring& append(const char* s, size_t n);
    ustring& append(char c, size_t n);
    ustring& append(const uchar16_t* s);
    ustring& append(const uchar16_t* s, size_t n);
    ustring& append(uchar16_t u, size_t n);
    ustring& append(const ustring& s, size_t pos = 0, size_t len = npos);
    ustring& append(const std::string& s, size_t pos = 0, size_t len = npos);

    ustring& operator=(const ustring& s) = default;
    ustring& operator=(ustring&& s) noexcept = default;
    ustring& operator=(const char* s) { return assign(s); }
    ustring& operator=(const uchar16_t* s) { return assign(s); }
    ustring& operator=(const std::string& s) { return assign(s); }
    ustring& operator=(char c) { return assign(c, 1); }
    ustring& operator=(uchar16_t u) { return assign(u, 1); }
    ustring& operator+=(const ustring& s) { return append(s); }
    ustring& operator+=(const char* s) { return append(s); }
    ustring& operator+=(const uchar16_t* s) { return append(s); }
    ustring& operator+=(const std::string& s) { return append(s); }
    ustring& operator+=(char c) { return append(c, 1); }
    ustring& operator+=(uchar16_t u) { return append(u, 1); }

    void clear();
    void swap(ustring& other) noexcept;
    ustring& ltrim(const char* set);
    ustring& ltrim(const ustring& set) { return ltrim(set.c_str()); }
    ustring& rtrim(const char* set);
    ustring& rtrim(const ustring& set) { return rtrim(set.c_str()); }
    ustring& trim(const char* set);
    ustring& trim(const ustring& set) { return trim(set.c_str()); }
    // Replaces every occurrence of one byte by another, in place.
    void replace(char from, char to);

    // Throws std::out_of_range("substr") when start is beyond the length.
    ustring substr(size_t start = 0, size_t len = npos) const;

    int compare(const ustring& other) const { return compare(*this, other, false); }
    // Compares at most the first n bytes, as strncmp does with unsigned bytes.
    int compare(const ustring& other, size_t n) const;
    // Byte-wise three-way compare; caseless folds only ASCII A-Z.
    static int compare(const ustring& a, const ustring& b, bool caseless);

    ustring normalize(normalization_form form) const { return normalize(*this, form); }
    static ustring normalize(const ustring& s, normalization_form form);
    // False only when ICU finds an invalid UTF-8 sequence; the empty string is valid.
    static bool is_valid(const ustring& s);

private:
    // Rebuilds the UTF-16 cache from the UTF-8 bytes; -1 (cache left empty) on bad UTF-8.
    int buildUtf16() const;
    // Rebuilds the UTF-8 bytes from the UTF-16 form; on failure both forms are emptied.
    void rebuildUtf8FromUtf16();
    void dropUtf16() { m_utf16_valid = false; }
    ustring& appendUtf16(const uchar16_t* s, size_t n);
    size_t findSeq(const char* s, size_t n, size_t pos) const;
    size_t rfindSeq(const char* s, size_t n, size_t pos) const;
    size_t findOf(const char* set, size_t n, size_t pos, bool in_set) const;
    size_t rfindOf(const char* set, size_t n, size_t pos, bool in_set) const;

    std::string m_data;                 // UTF-8 bytes, the master copy
    mutable std::u16string m_wdata;     // UTF-16 cache, valid only when m_utf16_valid
    mutable bool m_utf16_valid = false; // false: the cache must be rebuilt before use
};

void swap(ustring& a, ustring& b) noexcept;

ustring operator+(const ustring& a, const ustring& b);
ustring operator+(const ustring& a, const char* b);
ustring operator+(const ustring& a, char b);
ustring operator+(const ustring& a, const uchar16_t* b);
ustring operator+(const ustring& a, uchar16_t b);
ustring operator+(const char* a, const ustring& b);

inline bool operator<(const ustring& a, const ustring& b) { return ustring::compare(a, b, false) < 0; }
inline bool operator>(const ustring& a, const ustring& b) { return ustring::compare(a, b, false) > 0; }
inline bool operator==(const ustring& a, const ustring& b) { return ustring::compare(a, b, false) == 0; }
inline bool operator!=(const ustring& a, const ustring& b) { return ustring::compare(a, b, false) != 0; }
inline bool operator<=(const ustring& a, const ustring& b) { return ustring::compare(a, b, false) <= 0; }
inline bool operator>=(const ustring& a, const ustring& b) { return ustring::compare(a, b, false) >= 0; }

std::ostream& operator<<(std::ostream& os, const ustring& s);
std::istream& operator>>(std::istream& is, ustring& s);

template <> struct std::hash<ustring> {
    size_t operator()(const ustring& s) const noexcept { return std::hash<std::string>()(s.str()); }
};
