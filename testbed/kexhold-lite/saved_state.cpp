// The saved state's text form, its reader (bounded; the whole file or nothing) and its writer
// (beside, synced, renamed, folder synced).
#include "saved_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// Saves and restores the server's state as lines of blank-separated fields, one record a line.
// FormatSavedState builds the text, which WriteSavedState puts on disk. ReadSavedState loads a
// file within the size limit and gives it to ParseSavedState, which checks the frame (header,
// clean mark, end line) and passes the records between to Reader. A record names no parent: a
// version belongs to the last item read, an item or a change to the last share, so the order of
// lines carries meaning and writer and reader must agree on it.
constexpr const char* kHeader = "kexhold-lite state 1";
// Longer than any line the writer makes: a text field of 4096 bytes, all escaped, is 12 KiB.
constexpr size_t kMaxLineBytes = 64 * 1024;
// Bounds a text field after unescaping; its escaped form in the file may be up to three times as
// long.
constexpr size_t kMaxTextBytes = 8 * 1024;

// Escapes a string into one field without blanks or newlines, so that splitting lines and fields
// stays unambiguous: "a b%" becomes "=a%20b%25". The leading "=" keeps an empty string visible as
// "=" instead of an empty field.
std::string text(const std::string& s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "=";
    // The byte must be unsigned here: as a negative char, 0xC3 would give a negative index into
    // kHex.
    for (unsigned char c : s) {
        if (c <= 0x20 || c >= 0x7f || c == '%') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Lower-case digits are accepted too, though text() writes upper-case ones.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Reverses text(). A false return may leave part of the text in out, so callers drop the record
// then.
bool untext(const std::string& field, std::string& out) {
    if (field.empty() || field[0] != '=') {
        return false;
    }
    out.clear();
    for (size_t i = 1; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // Both digits must be inside the field: "=%41" (size 4, i = 1) passes as "A", while "=%4"
        // (size 3) is refused.
        if (i + 2 >= field.size()) {
            return false;
        }
        const int hi = hexValue(field[i + 1]);
        const int lo = hexValue(field[i + 2]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out.size() <= kMaxTextBytes;
}

// Stricter than strtoull: digits only, with no sign, blank or base prefix, and out is set only on
// success. Twenty digits are enough for the largest uint64_t.
bool number(const std::string& field, uint64_t& out) {
    if (field.empty() || field.size() > 20 ||
        field.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    uint64_t n = 0;
    for (char c : field) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying. With n = 1844674407370955161, a digit of 5 gives
        // exactly the maximum and passes; with a digit of 6 the bound drops to 1844674407370955160
        // and the number is refused.
        if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            return false;
        }
        n = n * 10 + digit;
    }
    out = n;
    return true;
}

// Just "0" and "1" count, as the writer puts them; "2" or "01" makes the whole record bad.
bool flag(const std::string& field, bool& out) {
    if (field != "0" && field != "1") {
        return false;
    }
    out = field == "1";
    return true;
}

bool u32(const std::string& field, uint32_t& out) {
    uint64_t n = 0;
    if (!number(field, n) || n > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    out = static_cast<uint32_t>(n);
    return true;
}

// A change time in nanoseconds, or -1 (not seen on disk).
bool changeTime(const std::string& field, int64_t& out) {
    // The one negative value allowed; number() takes no sign, so it has to be caught first.
    if (field == "-1") {
        out = -1;
        return true;
    }
    uint64_t n = 0;
    if (!number(field, n) || n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return false;
    }
    out = static_cast<int64_t>(n);
    return true;
}

// Refuses a path that normalising would alter, rather than repairing it, so one item cannot appear
// in the map under two spellings.
bool isNormalised(const std::string& path) {
    const auto normal = ServerState::NormalizePath(path);
    return normal && *normal == path;
}

// An empty hash passes, and no exact length is asked for: up to 64 lower-case hexadecimal digits.
bool isHash(const std::string& hash) {
    return hash.size() <= 64 && hash.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    // "<=" lets a trailing blank yield a last empty field and an empty line yield one empty field.
    // So f[0] exists for any line, and a doubled blank shifts the field count instead of being
    // swallowed.
    while (start <= line.size()) {
        size_t blank = line.find(' ', start);
        if (blank == std::string::npos) {
            blank = line.size();
        }
        out.push_back(line.substr(start, blank - start));
        start = blank + 1;
    }
    return out;
}

// One line's record into state; the item and share it belongs to are the last ones read.
class Reader {
public:
    explicit Reader(SavedState& state) : m_state(state) {}

    // The field count is checked along with the kind, so the handlers can index f without checks
    // of their own. A count includes the kind itself: a version is 1 + 10 fields. A new field
    // needs changes here, in its handler and in FormatSavedState.
    bool line(const std::string& l, std::string& why) {
        const std::vector<std::string> f = fieldsOf(l);
        const std::string& kind = f[0];
        if (kind == "session" && f.size() == 3) {
            return session(f, why);
        }
        if (kind == "share" && f.size() == 4) {
            return share(f, why);
        }
        if (kind == "item" && f.size() == 3) {
            return item(f, why);
        }
        if (kind == "version" && f.size() == 11) {
            return version(f, why);
        }
        if (kind == "change" && f.size() == 9) {
            return change(f, why);
        }
        why = "not a record";
        return false;
    }

    // Every share read is whole.
    bool finish(std::string& why) {
        // No later record closes the file's last item, so this does.
        if (!closeItem(why)) {
            return false;
        }
        for (const auto& [id, share] : m_state.shares) {
            // The empty path is the share's top folder. It can only be checked at the end, as a
            // share's items come after its share line.
            auto top = share.items.find("");
            if (top == share.items.end() || !top->second.is_dir) {
                why = "share " + std::to_string(id) + " has no top folder";
                return false;
            }
        }
        return true;
    }

private:
    bool session(const std::vector<std::string>& f, std::string& why) {
        std::string token;
        std::string user;
        if (!untext(f[1], token) || !untext(f[2], user) || token.empty() || user.empty() ||
            token.size() > 256) {
            why = "bad session";
            return false;
        }
        // A token that comes twice keeps the later user; unlike shares and items, this is no
        // error.
        m_state.sessions[token] = user;
        return true;
    }

    bool share(const std::vector<std::string>& f, std::string& why) {
        // The item still open belongs to the previous share and must be checked before m_share
        // moves on.
        if (!closeItem(why)) {
            return false;
        }
        uint64_t id = 0;
        SavedShare s;
        if (!number(f[1], id) || id == 0 || !untext(f[2], s.name) || s.name.empty() ||
            s.name.find('/') != std::string::npos || !isNormalised(s.name) ||
            !number(f[3], s.next_sync_id) || s.next_sync_id == 0 ||
            m_state.shares.count(id) != 0) {
            why = "bad share";
            return false;
        }
        // The address is kept for the item, version and change lines that follow, so the share
        // must not move in memory while they are read.
        m_share = &m_state.shares.emplace(id, std::move(s)).first->second;
        return true;
    }

    bool item(const std::vector<std::string>& f, std::string& why) {
        if (!closeItem(why)) {
            return false;
        }
        bool is_dir = false;
        std::string path;
        // The empty path skips the normalised test because it names the top folder; a path already
        // in the share is refused.
        if (m_share == nullptr || !flag(f[1], is_dir) || !untext(f[2], path) ||
            (!path.empty() && !isNormalised(path)) || m_share->items.count(path) != 0) {
            why = "bad item";
            return false;
        }
        // Creates the item with no versions yet; the version lines that follow fill it, and
        // closeItem() refuses it if none came.
        m_item = &m_share->items[path];
        m_item->is_dir = is_dir;
        return true;
    }

    bool version(const std::vector<std::string>& f, std::string& why) {
        ItemVersion v;
        if (m_item == nullptr || !number(f[1], v.sync_id) || !number(f[2], v.size) ||
            !u32(f[3], v.mtime) || !u32(f[4], v.exec_bit) || v.exec_bit > 1 ||
            !flag(f[5], v.in_share) || !number(f[6], v.ino) || !changeTime(f[7], v.ctime_ns) ||
            !untext(f[8], v.hash) || !isHash(v.hash) || !untext(f[9], v.client_id) ||
            !untext(f[10], v.content)) {
            why = "bad version";
            return false;
        }
        // Sync ids must rise strictly within an item and stay below the share's next_sync_id. With
        // next_sync_id 8, versions 3 then 7 pass, while 7 then 3, a second 7, or 8 are refused.
        // m_share is set here, since an item opens only inside a share.
        const uint64_t after = m_item->versions.empty() ? 0 : m_item->versions.back().sync_id;
        if (v.sync_id == 0 || v.sync_id <= after || v.sync_id >= m_share->next_sync_id) {
            why = "version out of order";
            return false;
        }
        // Where its bytes are: nowhere (lost), in the share, or in the versions folder.
        const bool placed =
            v.content.empty() ||
            (isNormalised(v.content) &&
             (v.in_share || (v.content.rfind("versions/", 0) == 0 && !m_item->is_dir)));
        if (!placed) {
            why = "version content outside the state folder";
            return false;
        }
        m_item->versions.push_back(std::move(v));
        return true;
    }

    bool change(const std::vector<std::string>& f, std::string& why) {
        // A change ends the item before it, so a version line after a change finds no open item
        // and is refused.
        if (!closeItem(why)) {
            return false;
        }
        ChangeRecord r;
        if (m_share == nullptr || !number(f[1], r.sync_id) || !flag(f[2], r.is_dir) ||
            !flag(f[3], r.is_removed) || !number(f[4], r.size) || !u32(f[5], r.mtime) ||
            !u32(f[6], r.exec_bit) || r.exec_bit > 1 || !untext(f[7], r.hash) ||
            !isHash(r.hash) || !untext(f[8], r.path) || !isNormalised(r.path) || r.path.empty()) {
            why = "bad change";
            return false;
        }
        // Strict order matters to pulls, which continue from the last sync id of a chunk: two
        // changes with the same id could be split between chunks and the second one missed.
        const uint64_t after = m_share->changes.empty() ? 0 : m_share->changes.back().sync_id;
        if (r.sync_id <= after || r.sync_id >= m_share->next_sync_id) {
            why = "change out of order";
            return false;
        }
        m_share->changes.push_back(std::move(r));
        return true;
    }

    // The item being read has its versions.
    bool closeItem(std::string& why) {
        // Runs before the next item, share or change and at the end. Having no open item is fine,
        // so calling it again does no harm.
        if (m_item != nullptr && m_item->versions.empty()) {
            why = "item without versions";
            return false;
        }
        m_item = nullptr;
        return true;
    }

    SavedState& m_state;
    // Null until the first share line, which makes an earlier item or change a bad record.
    SavedShare* m_share = nullptr;
    // Null while no item is open; version() refuses its line then.
    Item* m_item = nullptr;
};

// Makes a rename in the folder last through a power loss; syncing the file alone does not cover
// its directory entry.
bool syncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The slash is kept so that "/state" gives "/" and not an empty name; a bare file name means
    // the current folder.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Each share line comes before its items, each item before its versions, and the changes after all
// items, as Reader requires. The field order must match the indices in Reader's handlers.
std::string FormatSavedState(const SavedState& state) {
    std::string out = std::string(kHeader) + "\n";
    out += state.clean ? "clean 1\n" : "clean 0\n";
    for (const auto& [token, user] : state.sessions) {
        out += "session " + text(token) + " " + text(user) + "\n";
    }
    for (const auto& [id, share] : state.shares) {
        out += "share " + std::to_string(id) + " " + text(share.name) + " " +
               std::to_string(share.next_sync_id) + "\n";
        for (const auto& [path, item] : share.items) {
            out += std::string("item ") + (item.is_dir ? "1 " : "0 ") + text(path) + "\n";
            for (const ItemVersion& v : item.versions) {
                out += "version " + std::to_string(v.sync_id) + " " + std::to_string(v.size) + " " +
                       std::to_string(v.mtime) + " " + std::to_string(v.exec_bit) + " " +
                       (v.in_share ? "1 " : "0 ") + std::to_string(v.ino) + " " +
                       std::to_string(v.ctime_ns) + " " + text(v.hash) + " " +
                       text(v.client_id) + " " + text(v.content) + "\n";
            }
        }
        for (const ChangeRecord& r : share.changes) {
            out += "change " + std::to_string(r.sync_id) + (r.is_dir ? " 1" : " 0") +
                   (r.is_removed ? " 1 " : " 0 ") + std::to_string(r.size) + " " +
                   std::to_string(r.mtime) + " " + std::to_string(r.exec_bit) + " " +
                   text(r.hash) + " " + text(r.path) + "\n";
        }
    }
    // Marks the text as whole: a file cut exactly at a line's end would otherwise pass as a
    // shorter state.
    out += "end\n";
    return out;
}

// On false, out may hold the records read before the bad line, so it must not be used; why then
// says what failed, with the line number where one applies.
bool ParseSavedState(const std::string& bytes, SavedState& out, std::string& why) {
    out = SavedState();
    Reader reader(out);
    size_t start = 0;
    size_t number_of_line = 0;
    bool ended = false;
    while (start < bytes.size()) {
        const size_t newline = bytes.find('\n', start);
        if (newline == std::string::npos) {
            why = "the last line is cut short";
            return false;
        }
        const std::string line = bytes.substr(start, newline - start);
        start = newline + 1;
        ++number_of_line;
        const std::string where = "line " + std::to_string(number_of_line) + ": ";
        if (line.size() > kMaxLineBytes) {
            why = where + "too long";
            return false;
        }
        // Tested before the line's content, so even a second "end" or an empty line after the end
        // is refused.
        if (ended) {
            why = where + "after the end";
            return false;
        }
        if (number_of_line == 1) {
            if (line != kHeader) {
                why = where + "not a saved state of this form";
                return false;
            }
        } else if (number_of_line == 2) {
            if (line != "clean 0" && line != "clean 1") {
                why = where + "no clean mark";
                return false;
            }
            out.clean = line == "clean 1";
        } else if (line == "end") {
            if (!reader.finish(why)) {
                why = where + why;
                return false;
            }
            ended = true;
        } else if (!reader.line(line, why)) {
            why = where + why;
            return false;
        }
    }
    if (!ended) {
        why = "no end";
        return false;
    }
    return true;
}

// Returns 1 when the state was read, 0 when there is no file (out is left as it was) and -1 with
// why set for anything else, so a damaged file is not mistaken for a first start.
int ReadSavedState(const std::string& path, SavedState& out, std::string& why) {
    // With O_NOFOLLOW, a symbolic link as the last part of the path fails to open and returns -1.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return 0;
        }
        why = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > kMaxSavedStateBytes) {
        why = path + " is not a regular file of at most " + std::to_string(kMaxSavedStateBytes) +
              " bytes";
        ::close(fd);
        return -1;
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            why = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return -1;
        }
        if (n == 0) {
            break;
        }
        // The size from fstat may be out of date by now, so the limit is applied again to what is
        // really read.
        if (bytes.size() + static_cast<size_t>(n) > kMaxSavedStateBytes) {
            why = path + " grew past " + std::to_string(kMaxSavedStateBytes) + " bytes";
            ::close(fd);
            return -1;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ParseSavedState(bytes, out, why)) {
        why = path + ": " + why;
        return -1;
    }
    return 1;
}

// Until the rename, a failure leaves the old file at path untouched. Calls for the same path must
// not overlap, as they share one ".new" name.
bool WriteSavedState(const std::string& path, const std::string& bytes, std::string& why) {
    const std::string beside = path + ".new";
    // A file left by a write that was cut short is only ever a draft.
    if (::unlink(beside.c_str()) != 0 && errno != ENOENT) {
        why = "cannot remove " + beside + ": " + std::strerror(errno);
        return false;
    }
    // O_EXCL insists on a new file, which is why an old draft is removed first; mode 0600 keeps
    // the session tokens in it readable by the owner only.
    const int fd =
        ::open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = "cannot create " + beside + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from done; a return of 0
        // counts as failure and cannot spin.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (!ok || ::fsync(fd) != 0) {
        why = "cannot write " + beside + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(beside.c_str());
        return false;
    }
    if (::close(fd) != 0) {
        why = "cannot close " + beside + ": " + std::strerror(errno);
        ::unlink(beside.c_str());
        return false;
    }
    if (::rename(beside.c_str(), path.c_str()) != 0) {
        why = "cannot rename " + beside + " to " + path + ": " + std::strerror(errno);
        ::unlink(beside.c_str());
        return false;
    }
    // By now the new state is already in place under path, so false here means that its lasting
    // through a crash is not assured, not that the old state remains.
    if (!syncFolderOf(path)) {
        why = "cannot sync the folder of " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
