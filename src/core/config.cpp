// The reader is strict and bounded: lines are cut at '\n' from a fixed-size chunk buffer, a
// line longer than kMaxLineBytes is a bad line (never split into two), and one bad line
// rejects the whole file. Entries are gathered aside and merged only when the whole file
// parsed, so an I/O error part-way leaves the map as it was.
//
// The writer formats every line first and parses it back with the reader's own parseLine;
// an entry that would not read back the same refuses the whole write before any file is
// touched. The text then goes to a private temporary file beside the target, is synced and
// renamed over it, so readers see the old file or the new one, never a mix.
#include "core/config.h"

#include "core/atomic_write.h"

#include "core/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

// Space and the control characters tab, newline, vertical tab, form feed, carriage return.
bool isBlank(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

bool isKeyChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Bytes that end a value: there are no escapes, so a value never holds them.
bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

size_t skipBlanks(const unsigned char* s, size_t len, size_t i) {
    while (i < len && isBlank(s[i])) {
        ++i;
    }
    return i;
}

// A key for a log line: never a value (it may be a secret), and only printable ASCII so that
// a hostile key cannot forge log lines.
std::string printableKey(const ustring& key) {
    std::string out;
    for (size_t i = 0; i < key.size() && out.size() < 64; ++i) {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return out;
}

} // namespace

int Config::parseLine(const char* line, size_t len, ustring& key, ustring& value) {
    const auto* s = reinterpret_cast<const unsigned char*>(line);
    size_t i = skipBlanks(s, len, 0);
    if (i == len || s[i] == '#') {
        return 0;
    }

    const size_t key_begin = i;
    while (i < len && isKeyChar(s[i])) {
        ++i;
    }
    const size_t key_end = i;
    i = skipBlanks(s, len, i);
    if (i == len || s[i] != '=') {
        return -1;
    }
    i = skipBlanks(s, len, i + 1);
    if (i == len) {
        // An empty value is written as two quote characters.
        return -1;
    }

    size_t value_begin = i;
    size_t value_end = i;
    if (s[i] == '"' || s[i] == '\'') {
        const unsigned char quote = s[i];
        value_begin = ++i;
        while (i < len && s[i] != quote) {
            if (isControl(s[i])) {
                return -1;
            }
            ++i;
        }
        if (i == len) {
            return -1;
        }
        value_end = i++;
    } else {
        while (i < len && s[i] != ' ' && !isControl(s[i])) {
            ++i;
        }
        value_end = i;
    }

    i = skipBlanks(s, len, i);
    if (i != len && s[i] != '#') {
        return -1;
    }
    key = ustring(std::string(line + key_begin, key_end - key_begin));
    value = ustring(std::string(line + value_begin, value_end - value_begin));
    return 1;
}

int Config::leadingInt(const ustring& value) {
    const auto* s = reinterpret_cast<const unsigned char*>(value.c_str());
    const size_t len = value.size();
    size_t i = skipBlanks(s, len, 0);
    bool negative = false;
    if (i < len && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Accumulate with the sign applied so that INT_MIN itself is reachable; stop growing once
    // clamped so that long digit runs cannot overflow.
    long long result = 0;
    for (; i < len && s[i] >= '0' && s[i] <= '9'; ++i) {
        const int digit = s[i] - '0';
        result = negative ? result * 10 - digit : result * 10 + digit;
        if (result > INT_MAX) {
            result = INT_MAX;
        } else if (result < INT_MIN) {
            result = INT_MIN;
        }
    }
    return static_cast<int>(result);
}

int Config::get_int(const ustring& key) {
    return leadingInt(store[key]);
}

int Config::read(const ustring& path) {
    if (path.empty()) {
        return -1;
    }
    // O_NONBLOCK: a pipe put in the file's place must not hold the reader in open() for ever.
    // Only a regular file is read; the flag changes nothing for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    int open_err = 0;
    if (::fstat(fd, &st) != 0) {
        open_err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        open_err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    if (open_err != 0) {
        ::close(fd);
        errno = open_err;
        return -1;
    }

    std::map<ustring, ustring> found;
    std::string line;
    line.reserve(kMaxLineBytes);
    bool malformed = false;
    bool io_error = false;
    ustring key;
    ustring value;
    auto takeLine = [&]() {
        const int kind = parseLine(line.data(), line.size(), key, value);
        if (kind < 0) {
            malformed = true;
        } else if (kind == 1) {
            found[key] = value;
        }
        line.clear();
    };

    char chunk[8192];
    while (!malformed) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            io_error = true;
            break;
        }
        if (n == 0) {
            if (!line.empty()) {
                takeLine();
            }
            break;
        }
        size_t pos = 0;
        const size_t got = static_cast<size_t>(n);
        while (pos < got && !malformed) {
            const void* nl = std::memchr(chunk + pos, '\n', got - pos);
            const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - chunk) : got;
            if (line.size() + (end - pos) > kMaxLineBytes) {
                malformed = true;
                break;
            }
            line.append(chunk + pos, end - pos);
            pos = end;
            if (nl != nullptr) {
                takeLine();
                ++pos;
            }
        }
    }
    ::close(fd);

    if (io_error) {
        return -1;
    }
    if (malformed) {
        store.clear();
        return -1;
    }
    for (auto& [k, v] : found) {
        store[k] = std::move(v);
    }
    return 0;
}

int Config::write(const ustring& path) const {
    if (path.empty()) {
        ORV_LOG(Logger::L_ERR, "config_debug", "[ERROR] config(%d): write to an empty path\n");
        return -1;
    }

    // Every line is checked before anything touches the disk.
    std::string text;
    for (const auto& [key, value] : store) {
        const bool has_double = value.find('"') != ustring::npos;
        const bool has_single = value.find('\'') != ustring::npos;
        const char* quote = !has_double ? "\"" : (!has_single ? "'" : "");
        std::string line = key.str() + "=" + quote + value.str() + quote;
        ustring back_key;
        ustring back_value;
        if (line.size() > kMaxLineBytes ||
            parseLine(line.data(), line.size(), back_key, back_value) != 1 ||
            back_key.str() != key.str() || back_value.str() != value.str()) {
            ORV_LOG(Logger::L_ERR, "config_debug",
                    "[ERROR] config(%d): refusing to write '%s': the entry of key '%s' would not "
                    "read back\n",
                    path.c_str(), printableKey(key).c_str());
            return -1;
        }
        text += line;
        text += '\n';
    }

    return WriteFileAtomically(path, text, "config_debug");
}
