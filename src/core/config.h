// Config: an ordered key = value map read from and written to configuration files
// (client.conf, the log level file, small state files).
// A plain value owned by its user; copies are independent.
// Not thread-safe: callers that share one guard it themselves.
#pragma once

#include "core/ustring.h"

#include <cstddef>
#include <map>

class Config {
public:
    // The longest line the reader takes, without its newline; longer lines are bad lines, and
    // the writer refuses entries whose line would be longer.
    static constexpr size_t kMaxLineBytes = 8191;

    Config() = default;

    // Adds the file's entries to the map (a key read again takes the last value). One bad line
    // empties the whole map and gives -1; a missing or unreadable file, or anything but a
    // regular file (a pipe is refused at once, never waited on), gives -1 with errno set and
    // leaves the map as it was.
    [[nodiscard]] int read(const ustring& path);
    // Writes every entry in key order, beside the target then renamed into place (mode 0600).
    // -1, with the file untouched, when an entry could not be read back (control bytes, both
    // quote kinds with a blank or a leading quote, a key outside [A-Za-z0-9_-], a line longer
    // than kMaxLineBytes) or when any write fails.
    [[nodiscard]] int write(const ustring& path) const;

    // The value of a key; a missing key is inserted with an empty value.
    ustring& operator[](const ustring& key) { return store[key]; }
    // The value's leading decimal integer (0 when none, clamped to int); inserts a missing key
    // like operator[].
    int get_int(const ustring& key);

    // Read-only access for callers that must not insert.
    bool contains(const ustring& key) const { return store.count(key) != 0; }
    const std::map<ustring, ustring>& entries() const { return store; }
    void erase(const ustring& key) { store.erase(key); }

    // Parses one line (without its newline). Returns 1 and fills key/value for an entry, 0 for
    // a blank or comment line, -1 for a malformed line. Shared by read() and the writer's
    // read-back check.
    static int parseLine(const char* line, size_t len, ustring& key, ustring& value);
    // The leading decimal integer of a text: optional blanks, an optional sign, digits; 0 when
    // there are no digits, clamped to the int range.
    static int leadingInt(const ustring& value);

private:
    std::map<ustring, ustring> store;
};
