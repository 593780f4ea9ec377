// ustring keeps UTF-8 as the master copy in a std::string and builds the UTF-16 form only when
// asked (c_str_utf16, UTF-16 input, normalisation). Every byte-changing operation drops that
// cache; the next c_str_utf16 rebuilds it. Searches and compares work on raw bytes and never
// allocate. Buffers grow geometrically (std::string), so appending in a loop stays linear.
#include "core/ustring.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace {

// Counts units up to the first zero unit or max, whichever comes first. With npos as max only the
// zero unit ends the walk, so the text must then be terminated.
size_t unitsLength(const uchar16_t* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n] != 0) {
        ++n;
    }
    return n;
}

// Clamps (pos, len) to a slice of a text of `size` bytes, as substr does.
void clampSlice(size_t size, size_t pos, size_t& len) {
    // A pos equal to size is allowed and gives an empty slice; only a pos beyond it throws.
    if (pos > size) {
        throw std::out_of_range("substr");
    }
    // Comparing with size - pos avoids the overflow that pos + len could cause. For size 5, pos 3
    // and len 9, len becomes 2.
    if (len == ustring::npos || len > size - pos) {
        len = size - pos;
    }
}

// Only A to Z change. Bytes of multi-byte UTF-8 characters pass through, so accented capitals and
// small letters stay different in a caseless compare.
unsigned char foldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

} // namespace

ustring::ustring(const char* utf8) { assign(utf8); }
ustring::ustring(const uchar16_t* utf16) { assign(utf16); }
ustring::ustring(const std::string& utf8) : m_data(utf8) {}
ustring::ustring(char c) : m_data(1, c) {}

char& ustring::operator[](size_t i) {
    // A write through the reference changes the bytes, so the cache cannot be trusted.
    dropUtf16();
    // The cache is dropped when the reference is taken, not when it is written. Take a fresh
    // reference after any c_str_utf16 call, or the write leaves the rebuilt cache stale.
    return m_data[i];
}

// Though const, this may fill the cache, so concurrent calls on one object need outside locking.
// If the bytes are not valid UTF-8 the result is an empty string and the cache stays marked
// invalid, so the next call tries again. The pointer holds only until the string next changes.
const uchar16_t* ustring::c_str_utf16() const {
    if (!m_utf16_valid) {
        buildUtf16();
    }
    return m_wdata.c_str();
}

int ustring::buildUtf16() const {
    m_wdata.clear();
    if (m_data.empty()) {
        m_utf16_valid = true;
        return 0;
    }
    UErrorCode err = U_ZERO_ERROR;
    int32_t need = 0;
    // A dry run: with no buffer ICU only reports the units needed and sets
    // U_BUFFER_OVERFLOW_ERROR, which is the expected outcome here and not a failure. A two-byte
    // "é" gives need 1.
    u_strFromUTF8(nullptr, 0, &need, m_data.data(), static_cast<int32_t>(m_data.size()), &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) {
        std::fprintf(stderr, "Warning: u_strFromUTF8: error code %d at line %d\n", err, __LINE__);
        return -1;
    }
    m_wdata.resize(static_cast<size_t>(need));
    err = U_ZERO_ERROR;
    // need + 1 counts the terminator slot that std::u16string keeps behind its last unit, so ICU's
    // closing zero lands there.
    u_strFromUTF8(m_wdata.data(), need + 1, nullptr, m_data.data(),
                  static_cast<int32_t>(m_data.size()), &err);
    if (U_FAILURE(err)) {
        std::fprintf(stderr, "Warning: u_strFromUTF8: error code %d at line %d\n", err, __LINE__);
        m_wdata.clear();
        return -1;
    }
    m_utf16_valid = true;
    return 0;
}

// The opposite direction to buildUtf16: the caller has put the new text in m_wdata, and the UTF-8
// master is derived from it. Afterwards the two agree, so the cache counts as valid.
void ustring::rebuildUtf8FromUtf16() {
    m_data.clear();
    if (m_wdata.empty()) {
        m_utf16_valid = true;
        return;
    }
    UErrorCode err = U_ZERO_ERROR;
    int32_t need = 0;
    u_strToUTF8(nullptr, 0, &need, m_wdata.data(), static_cast<int32_t>(m_wdata.size()), &err);
    // Any other error skips the second conversion and stays in err for the check below, which
    // handles failures of both passes.
    if (err == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(err)) {
        m_data.resize(static_cast<size_t>(need));
        err = U_ZERO_ERROR;
        u_strToUTF8(m_data.data(), need + 1, nullptr, m_wdata.data(),
                    static_cast<int32_t>(m_wdata.size()), &err);
    }
    // An unpaired surrogate, for example, ends here. Both forms are emptied together, so setting
    // the valid flag afterwards still holds.
    if (U_FAILURE(err)) {
        std::fprintf(stderr, "Warning: u_strToUTF8: error code %d at line %d\n", err, __LINE__);
        m_data.clear();
        m_wdata.clear();
    }
    m_utf16_valid = true;
}

// --- searching ---------------------------------------------------------------------------

size_t ustring::findSeq(const char* s, size_t n, size_t pos) const {
    const size_t len = m_data.size();
    // Unlike std::string::find, a pos at the end finds nothing, even for an empty sequence:
    // searching "abc" from 3 gives npos, not 3.
    if (len == 0 || pos >= len) {
        return npos;
    }
    if (n == 0) {
        return pos;
    }
    const size_t r = m_data.find(s, pos, n);
    return r == std::string::npos ? npos : r;
}

size_t ustring::rfindSeq(const char* s, size_t n, size_t pos) const {
    const size_t len = m_data.size();
    if (len == 0) {
        return npos;
    }
    // A pos past the end, or npos, is pulled back to the last byte. An empty sequence therefore
    // matches at 2 in "abc", where std::string::rfind would give 3.
    const size_t start = (pos == npos || pos >= len) ? len - 1 : pos;
    if (n == 0) {
        return start;
    }
    // The match may start at `start` and run past it.
    const size_t r = m_data.rfind(s, start, n);
    return r == std::string::npos ? npos : r;
}

size_t ustring::findOf(const char* set, size_t n, size_t pos, bool in_set) const {
    const size_t len = m_data.size();
    if (len == 0 || pos >= len) {
        return npos;
    }
    // No byte belongs to an empty set, so looking for a member fails at once, while looking for a
    // non-member succeeds at pos itself.
    if (n == 0) {
        return in_set ? npos : pos;
    }
    const size_t r = in_set ? m_data.find_first_of(set, pos, n) : m_data.find_first_not_of(set, pos, n);
    return r == std::string::npos ? npos : r;
}

size_t ustring::rfindOf(const char* set, size_t n, size_t pos, bool in_set) const {
    const size_t len = m_data.size();
    if (len == 0) {
        return npos;
    }
    // The same clamping as in rfindSeq: the backward scan begins at the last byte at the latest.
    const size_t start = (pos == npos || pos >= len) ? len - 1 : pos;
    if (n == 0) {
        return in_set ? npos : start;
    }
    const size_t r =
        in_set ? m_data.find_last_of(set, start, n) : m_data.find_last_not_of(set, start, n);
    return r == std::string::npos ? npos : r;
}

// A NUL byte given as a char makes the sequence or set empty.
#define USTRING_SEARCH(NAME, CORE, ...)                                                            \
    size_t ustring::NAME(const char* s, size_t pos) const {                                        \
        return CORE(s, s ? std::strlen(s) : 0, pos __VA_OPT__(, ) __VA_ARGS__);                    \
    }                                                                                              \
    size_t ustring::NAME(char c, size_t pos) const {                                               \
        return CORE(&c, c ? 1 : 0, pos __VA_OPT__(, ) __VA_ARGS__);                                \
    }                                                                                              \
    size_t ustring::NAME(const ustring& s, size_t pos) const {                                     \
        return CORE(s.m_data.data(), s.m_data.size(), pos __VA_OPT__(, ) __VA_ARGS__);             \
    }                                                                                              \
    size_t ustring::NAME(const std::string& s, size_t pos) const {                                 \
        return CORE(s.data(), s.size(), pos __VA_OPT__(, ) __VA_ARGS__);                           \
    }

// Each use defines four overloads (C string, char, ustring, std::string) that forward to one core;
// the extra argument becomes in_set. A null C string arrives with length 0, which the cores answer
// before they touch the pointer.
USTRING_SEARCH(find, findSeq)
USTRING_SEARCH(rfind, rfindSeq)
USTRING_SEARCH(find_first_of, findOf, true)
USTRING_SEARCH(find_first_not_of, findOf, false)
USTRING_SEARCH(find_last_of, rfindOf, true)
USTRING_SEARCH(find_last_not_of, rfindOf, false)
#undef USTRING_SEARCH

// --- changing ------------------------------------------------------------------------------

ustring& ustring::assign(const char* s) {
    if (s == m_data.c_str()) {
        return *this; // assigning our own buffer is a no-op
    }
    // std::string::assign reads an aliased source before overwriting it.
    m_data.assign(s ? s : "");
    dropUtf16();
    return *this;
}

ustring& ustring::assign(const char* s, size_t n) {
    // n is an upper bound, not an exact length: a NUL byte within the first n ends the text, and a
    // null s gives an empty one.
    const size_t len = s ? strnlen(s, n) : 0;
    if (s == m_data.c_str() && len == m_data.size()) {
        return *this;
    }
    m_data.assign(std::string(s ? s : "", len)); // copy first: s may point into m_data
    dropUtf16();
    return *this;
}

ustring& ustring::assign(char c, size_t n) {
    m_data.assign(n, c);
    dropUtf16();
    return *this;
}

ustring& ustring::assign(const uchar16_t* s) { return assign(s, npos); }

ustring& ustring::assign(const uchar16_t* s, size_t n) {
    const size_t units = s ? unitsLength(s, n) : 0;
    std::u16string copy(s ? s : u"", units); // s may point into our own cache
    // The units become the cache first and the UTF-8 is then derived from them, so no dropUtf16
    // belongs here: it would discard a cache that is already right.
    m_wdata.swap(copy);
    rebuildUtf8FromUtf16();
    return *this;
}

ustring& ustring::assign(uchar16_t u, size_t n) {
    m_wdata.assign(n, u);
    rebuildUtf8FromUtf16();
    return *this;
}

// pos and len count bytes, not characters, so a slice can cut a multi-byte character in two.
ustring& ustring::assign(const ustring& s, size_t pos, size_t len) {
    return assign(s.m_data, pos, len);
}

ustring& ustring::assign(const std::string& s, size_t pos, size_t len) {
    // This throws before anything is changed, so a bad pos leaves the string as it was.
    clampSlice(s.size(), pos, len);
    m_data = s.substr(pos, len); // substr copies before the assignment, so self-slices work
    dropUtf16();
    return *this;
}

ustring& ustring::append(const char* s) {
    if (s) {
        m_data.append(s); // aliasing-safe
    }
    dropUtf16();
    return *this;
}

ustring& ustring::append(const char* s, size_t n) {
    if (s) {
        // strnlen stops at a NUL or after n bytes, so s needs no terminator when n bytes can be
        // read.
        m_data.append(s, strnlen(s, n));
    }
    dropUtf16();
    return *this;
}

ustring& ustring::append(char c, size_t n) {
    m_data.append(n, c);
    dropUtf16();
    return *this;
}

ustring& ustring::append(const uchar16_t* s) { return append(s, npos); }

ustring& ustring::append(const uchar16_t* s, size_t n) {
    const size_t units = s ? unitsLength(s, n) : 0;
    return appendUtf16(s, units);
}

ustring& ustring::append(uchar16_t u, size_t n) {
    const std::u16string units(n, u);
    return appendUtf16(units.data(), units.size());
}

ustring& ustring::appendUtf16(const uchar16_t* s, size_t n) {
    // The copy has to come before buildUtf16, which clears the cache that s may point into.
    std::u16string copy(s ? s : u"", n); // s may point into our own cache
    // m_wdata must hold the whole current text before the new units are added, because the UTF-8
    // is then rebuilt from all of it. Each call thus converts the full string, not just the added
    // part.
    if (!m_utf16_valid) {
        buildUtf16();
    }
    m_wdata.append(copy);
    rebuildUtf8FromUtf16();
    return *this;
}

ustring& ustring::append(const ustring& s, size_t pos, size_t len) {
    return append(s.m_data, pos, len);
}

ustring& ustring::append(const std::string& s, size_t pos, size_t len) {
    clampSlice(s.size(), pos, len);
    // Appending a string to itself arrives here with s being m_data; the slice is copied out
    // before the buffer grows.
    if (&s == &m_data) {
        const std::string copy = s.substr(pos, len);
        m_data.append(copy);
    } else {
        m_data.append(s, pos, len);
    }
    dropUtf16();
    return *this;
}

void ustring::clear() {
    m_data.clear();
    m_wdata.clear();
    // Marking the cache invalid costs little: for empty text buildUtf16 returns without calling
    // ICU.
    m_utf16_valid = false;
}

// The cache and its flag must travel with the bytes; otherwise each string would offer the other's
// UTF-16 form as its own.
void ustring::swap(ustring& other) noexcept {
    m_data.swap(other.m_data);
    m_wdata.swap(other.m_wdata);
    std::swap(m_utf16_valid, other.m_utf16_valid);
}

void swap(ustring& a, ustring& b) noexcept { a.swap(b); }

// set is matched byte by byte, so keep it to ASCII: a multi-byte character in it would also match
// single bytes of other characters. A null or empty set changes nothing.
ustring& ustring::ltrim(const char* set) {
    if (set && *set) {
        const size_t first = m_data.find_first_not_of(set);
        // npos means that every byte is in the set, so the whole text goes.
        m_data.erase(0, first == std::string::npos ? m_data.size() : first);
        dropUtf16();
    }
    return *this;
}

ustring& ustring::rtrim(const char* set) {
    if (set && *set) {
        const size_t last = m_data.find_last_not_of(set);
        // For "ab" followed by two spaces, last is 1 and everything from index 2 is erased. When
        // all bytes are in the set the erase starts at 0.
        m_data.erase(last == std::string::npos ? 0 : last + 1);
        dropUtf16();
    }
    return *this;
}

ustring& ustring::trim(const char* set) {
    // Erasing at the front shifts the bytes that remain, so cutting the tail first leaves fewer to
    // move.
    rtrim(set);
    return ltrim(set);
}

void ustring::replace(char from, char to) {
    std::replace(m_data.begin(), m_data.end(), from, to);
    dropUtf16();
}

ustring ustring::substr(size_t start, size_t len) const {
    // start and len are byte offsets; a start past the end throws std::out_of_range.
    clampSlice(m_data.size(), start, len);
    return ustring(m_data.substr(start, len));
}

// --- comparing -----------------------------------------------------------------------------

int ustring::compare(const ustring& a, const ustring& b, bool caseless) {
    if (!caseless) {
        // memcmp over the shorter length plus its terminator: the shorter string's NUL sorts
        // before any byte of the longer one, as a byte-by-byte walk to the NUL would.
        const size_t n = std::min(a.m_data.size(), b.m_data.size()) + 1;
        return std::memcmp(a.m_data.c_str(), b.m_data.c_str(), n);
    }
    // Unsigned bytes make values from 0x80 up sort after ASCII, in line with memcmp on the exact
    // path.
    const auto* pa = reinterpret_cast<const unsigned char*>(a.m_data.c_str());
    const auto* pb = reinterpret_cast<const unsigned char*>(b.m_data.c_str());
    // Both buffers are NUL-terminated, so the walk stops at the shorter string's terminator.
    for (size_t i = 0;; ++i) {
        const unsigned char ca = foldAscii(pa[i]);
        const unsigned char cb = foldAscii(pb[i]);
        if (ca != cb || ca == 0) {
            // "Ab" against "aC" passes the first byte as equal and returns 'b' - 'c', which is -1.
            // Two terminators reached together return 0.
            return static_cast<int>(ca) - static_cast<int>(cb);
        }
    }
}

// Case-sensitive and limited to the first n bytes, like strncmp: "abc" and "abd" are equal for n =
// 2 and differ for n = 3. The check for a zero byte keeps the walk from running past the end of
// equal strings.
int ustring::compare(const ustring& other, size_t n) const {
    const auto* pa = reinterpret_cast<const unsigned char*>(m_data.c_str());
    const auto* pb = reinterpret_cast<const unsigned char*>(other.m_data.c_str());
    for (size_t i = 0; i < n; ++i) {
        if (pa[i] != pb[i] || pa[i] == 0) {
            return static_cast<int>(pa[i]) - static_cast<int>(pb[i]);
        }
    }
    return 0;
}

// --- ICU services --------------------------------------------------------------------------

ustring ustring::normalize(const ustring& s, normalization_form form) {
    ustring out;
    if (s.empty()) {
        return out;
    }
    UErrorCode err = U_ZERO_ERROR;
    // The "nfc" data serves both forms, and the mode chooses between composing and decomposing;
    // any form other than NFC decomposes. ICU owns the returned instance, so it is not freed here.
    const UNormalizer2* norm =
        unorm2_getInstance(nullptr, "nfc", form == NFC ? UNORM2_COMPOSE : UNORM2_DECOMPOSE, &err);
    if (U_FAILURE(err) || norm == nullptr) {
        std::fprintf(stderr, "Warning: unorm2_getInstance: error code %d at line %d\n", err,
                     __LINE__);
        return out;
    }
    // This call must come before m_wdata.size() is read, because it fills the cache. Input that is
    // not valid UTF-8 gives length 0 and so an empty result.
    const uchar16_t* src = s.c_str_utf16();
    const auto src_len = static_cast<int32_t>(s.m_wdata.size());
    const int32_t need = unorm2_normalize(norm, src, src_len, nullptr, 0, &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) {
        std::fprintf(stderr, "Warning: unorm2_normalize: error code %d at line %d\n", err, __LINE__);
        return out;
    }
    out.m_wdata.resize(static_cast<size_t>(need));
    // The dry run leaves an overflow error in err, and ICU functions return at once when handed a
    // failure code, so it must be reset before the real call.
    err = U_ZERO_ERROR;
    unorm2_normalize(norm, src, src_len, out.m_wdata.data(), need + 1, &err);
    if (U_FAILURE(err)) {
        std::fprintf(stderr, "Warning: unorm2_normalize: error code %d at line %d\n", err, __LINE__);
        out.clear();
        return out;
    }
    // The normalised text exists only as UTF-16 until this derives the UTF-8 master from it.
    out.rebuildUtf8FromUtf16();
    return out;
}

bool ustring::is_valid(const ustring& s) {
    if (s.empty()) {
        return true;
    }
    UErrorCode err = U_ZERO_ERROR;
    int32_t need = 0;
    u_strFromUTF8(nullptr, 0, &need, s.m_data.data(), static_cast<int32_t>(s.m_data.size()), &err);
    // The dry run normally ends in a buffer overflow error, so only the invalid-character code
    // counts as a bad text.
    return err != U_INVALID_CHAR_FOUND;
}

// --- free operators ------------------------------------------------------------------------

ustring operator+(const ustring& a, const ustring& b) { return ustring(a).append(b); }
// These operators append to a copy of the left operand, so neither operand changes. A null C
// string on either side counts as empty.
ustring operator+(const ustring& a, const char* b) { return ustring(a).append(b); }
ustring operator+(const ustring& a, char b) { return ustring(a).append(b, 1); }
ustring operator+(const ustring& a, const uchar16_t* b) { return ustring(a).append(b); }
ustring operator+(const ustring& a, uchar16_t b) { return ustring(a).append(b, 1); }
ustring operator+(const char* a, const ustring& b) { return ustring(a).append(b); }

std::ostream& operator<<(std::ostream& os, const ustring& s) { return os << s.str(); }

std::istream& operator>>(std::istream& is, ustring& s) {
    std::string word;
    // Reads one word delimited by whitespace. When nothing can be read s keeps its old value, and
    // the stream state tells the caller.
    if (is >> word) {
        s.assign(word);
    }
    return is;
}
