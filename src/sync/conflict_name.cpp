// A conflict name is chosen and taken in one step: each candidate is tried with a no-replace
// rename (renameat2(RENAME_NOREPLACE) in the rooted-path layer), and -EEXIST moves on to the
// next one. Looking first and renaming afterwards would let an item created in between be
// replaced, and a dangling link read as "free" by access(2) would be replaced too.
//
// All candidates of one call carry the same time stamp, read once, so numbered names of one
// call differ only in their number.
#include "sync/conflict_name.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "core/own_moves.h"
#include "core/rooted_path.h"

#include <locale.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

ConflictNameHooks g_conflictNameHooks;

namespace {

const char* const kTag = "conflict_rename_debug";

// Numbered candidates after the plain name: "_1" to "_100".
constexpr int kMaxNumber = 100;

time_t now() {
    return g_conflictNameHooks.clock ? g_conflictNameHooks.clock() : ::time(nullptr);
}

// The local time as "Mar-05-093012-2014". The month is formatted in the C locale: a name must
// not depend on the language of whoever runs the daemon. False when the time cannot be read.
bool formatStamp(time_t t, std::string& out) {
    struct tm tm {};
    if (::localtime_r(&t, &tm) == nullptr)
        return false;
    const locale_t c_locale = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    if (c_locale == static_cast<locale_t>(nullptr))
        return false;
    char buf[64];
    const size_t n = ::strftime_l(buf, sizeof(buf), "%b-%d-%H%M%S-%Y", &tm, c_locale);
    ::freelocale(c_locale);
    if (n == 0)
        return false;
    out.assign(buf, n);
    return true;
}

// "/" would move the item into another folder and NUL would cut the name short.
std::string cleanComputerName(const ustring& name) {
    std::string out = name.str();
    for (char& c : out) {
        if (c == '/' || c == '\0')
            c = '_';
    }
    return out;
}

// The path without trailing "/": "dir/" must get its conflict name beside it, not inside it.
std::string withoutTrailingSlashes(const ustring& path) {
    std::string out = path.str();
    while (!out.empty() && out.back() == '/')
        out.pop_back();
    return out;
}

// Where the suffix of `path`'s last name goes (GenerateNewFileName's rule): before its last dot,
// or at the end.
size_t suffixPosition(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t separator = path.find_last_of("/\\");
    const bool at_end = dot == std::string::npos || dot + 1 == path.size() ||
                        (separator != std::string::npos && dot < separator);
    return at_end ? path.size() : dot;
}

// Candidate `number` (0: the plain conflict name) of `path`: `suffix` ("_<computer>_<stamp>_
// <reason>") and "_<number>" go before the last dot; at the end when there is no dot, when the
// dot is the last character, or when it comes before the last "/" or "\" (a folder's dot).
std::string GenerateNewFileName(const std::string& path, const std::string& suffix, int number) {
    std::string insert = suffix;
    if (number > 0) {
        insert += '_';
        insert += std::to_string(number);
    }
    const size_t pos = suffixPosition(path);
    return path.substr(0, pos) + insert + path.substr(pos);
}

// Whether text is a stamp as formatStamp writes it: "Mar-05-093012-2014".
bool isStamp(const std::string& text) {
    static const char kShape[] = "Aaa-00-000000-0000";
    if (text.size() != sizeof(kShape) - 1) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char want = kShape[i];
        const bool ok = want == 'A'   ? std::isupper(c) != 0
                        : want == 'a' ? std::islower(c) != 0
                        : want == '0' ? std::isdigit(c) != 0
                                      : c == static_cast<unsigned char>(want);
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The length of stem without a conflict suffix "_<computer>_<stamp>_<reason>" at its end
// (npos when it has none). The computer is this one's name, or a name without "_" (a copy
// another client made: its name is not known here, and a stem of "_"-joined words must not
// lose its own).
size_t suffixStart(const std::string& stem, const std::string& computer) {
    static const std::string kConflict = "Conflict";
    const size_t reason = stem.rfind('_');
    if (reason == std::string::npos || stem.size() - reason - 1 < kConflict.size() ||
        stem.compare(stem.size() - kConflict.size(), kConflict.size(), kConflict) != 0) {
        return std::string::npos;
    }
    for (size_t i = reason + 1; i < stem.size(); ++i) {
        if (std::isalpha(static_cast<unsigned char>(stem[i])) == 0) {
            return std::string::npos;
        }
    }
    constexpr size_t kStampLength = 18;
    if (reason < kStampLength + 1 || stem[reason - kStampLength - 1] != '_' ||
        !isStamp(stem.substr(reason - kStampLength, kStampLength))) {
        return std::string::npos;
    }
    const size_t before_stamp = reason - kStampLength - 1; // the "_" before the stamp
    const std::string own = "_" + computer;
    if (before_stamp >= own.size() &&
        stem.compare(before_stamp - own.size(), own.size(), own) == 0) {
        return before_stamp - own.size();
    }
    const size_t name = stem.rfind('_', before_stamp - 1);
    if (before_stamp == 0 || name == std::string::npos || name + 1 == before_stamp) {
        return std::string::npos;
    }
    return name;
}

// `path` without the conflict suffix its last name carries, if any, and a number after it.
std::string withoutConflictSuffix(const std::string& path, const std::string& computer) {
    const size_t separator = path.find_last_of("/\\");
    const size_t name_at = separator == std::string::npos ? 0 : separator + 1;
    const size_t pos = suffixPosition(path);
    if (pos < name_at) {
        return path;
    }
    const std::string stem = path.substr(name_at, pos - name_at);
    // A number after the suffix ("_3") goes with it.
    std::string bare = stem;
    const size_t number = stem.rfind('_');
    if (number != std::string::npos && number + 1 < stem.size() &&
        stem.find_first_not_of("0123456789", number + 1) == std::string::npos) {
        bare = stem.substr(0, number);
    }
    for (const std::string& s : {bare, stem}) {
        const size_t start = suffixStart(s, computer);
        if (start != std::string::npos) {
            return path.substr(0, name_at) + s.substr(0, start) + path.substr(pos);
        }
    }
    return path;
}

// A rooted-layer result (0 or -errno) as one of ours.
int toResult(int rc) {
    if (rc == 0)
        return CONFLICT_RENAME_OK;
    switch (-rc) {
    case ENAMETOOLONG:
        return CONFLICT_RENAME_NAME_TOO_LONG;
    case ENOENT:
    case ENOTDIR:
        return CONFLICT_RENAME_SOURCE_MISSING;
    case EINVAL:
        return CONFLICT_RENAME_BAD_ARGUMENT; // a NUL in the path, or the root itself
    default:
        return CONFLICT_RENAME_FAILED;
    }
}

// root/rel as one path, for log lines.
std::string shown(const ustring& root, const std::string& rel) {
    std::string out = root.str();
    if (rel.empty() || rel.front() != '/')
        out += '/';
    return EscapeForLog(out + rel);
}

// Moves root/from to the first free conflict name of `base`. `to` receives the last name
// tried. A ConflictRenameResult.
int renameToConflictName(const ustring& root, const ustring& from, const std::string& base,
                         const ustring& client_name, const ustring& reason, std::string& to) {
    std::string stamp;
    if (!formatStamp(now(), stamp)) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] conflict-rename(%d): cannot format the local time for '%s'\n",
                shown(root, from.str()).c_str());
        to = base;
        return CONFLICT_RENAME_FAILED;
    }
    std::string suffix(1, '_');
    suffix += cleanComputerName(client_name);
    suffix += '_';
    suffix += stamp;
    suffix += '_';
    suffix += reason.str();
    const std::string stem = withoutConflictSuffix(base, cleanComputerName(client_name));
    for (int number = 0; number <= kMaxNumber; ++number) {
        to = GenerateNewFileName(stem, suffix, number);
        const int rc = RootedRename(root, from, to, false);
        if (rc == 0)
            return CONFLICT_RENAME_OK;
        if (rc != -EEXIST) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] conflict-rename(%d): rename to '%s': %s\n",
                    shown(root, to).c_str(), strerror(-rc));
            return toResult(rc);
        }
    }
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] conflict-rename(%d): no free conflict name for '%s': the name and its %d "
            "numbered forms are all taken\n",
            shown(root, from.str()).c_str(), kMaxNumber);
    return CONFLICT_RENAME_FAILED;
}

} // namespace

int ConflictRename(const ustring& root, const ustring& old_path, const ustring& client_name,
                   const ustring& reason, ustring* renamed_to) {
    const std::string path = withoutTrailingSlashes(old_path);
    std::string to;
    int rc = CONFLICT_RENAME_BAD_ARGUMENT;
    if (!root.empty() && !path.empty()) {
        // The daemon's own move: its old name going is never the person's removal.
        ownmoves::Expect(root.str(), path);
        rc = renameToConflictName(root, path, path, client_name, reason, to);
        if (rc != CONFLICT_RENAME_OK)
            ownmoves::Withdraw(root.str(), path);
    }
    if (rc == CONFLICT_RENAME_OK && renamed_to != nullptr) {
        *renamed_to = ustring(to);
    }
    if (rc == CONFLICT_RENAME_OK) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] conflict-rename(%d): ConflictRename from [%s] to [%s], reason = [%s].\n",
                shown(root, path).c_str(), shown(root, to).c_str(), EscapeForLog(reason).c_str());
    } else {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] conflict-rename(%d): ConflictRename failed. From:[%s] To:[%s] err = "
                "[%d]\n",
                shown(root, path).c_str(), shown(root, to).c_str(), rc);
    }
    return rc;
}

int WhiteSpaceConflictRename(const ustring& root, const ustring& fullpath, const ustring& basename,
                             const ustring& clientname) {
    const std::string path = withoutTrailingSlashes(fullpath);
    if (root.empty() || path.empty() || basename.empty()) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] conflict-rename(%d): WhiteSpaceConflictRename failed. From:[%s] To:[] "
                "err=[%d]\n",
                shown(root, path).c_str(), CONFLICT_RENAME_BAD_ARGUMENT);
        return CONFLICT_RENAME_BAD_ARGUMENT;
    }
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    ustring trimmed = basename;
    trimmed.rtrim(" ");
    // A name of blanks only has no trimmed form: its conflict name stands alone in the folder.
    const std::string target = folder + trimmed.str();
    std::string to = target;
    int rc = CONFLICT_RENAME_FAILED;
    ownmoves::Expect(root.str(), path); // as in ConflictRename
    if (!trimmed.empty()) {
        rc = toResult(RootedRename(root, path, target, false));
        if (rc != CONFLICT_RENAME_OK)
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] conflict-rename(%d): '%s' cannot take the name '%s' (%d)\n",
                    shown(root, path).c_str(), shown(root, target).c_str(), rc);
    }
    if (rc != CONFLICT_RENAME_OK)
        rc = renameToConflictName(root, path, target, clientname, "WhiteSpaceConflict", to);
    if (rc != CONFLICT_RENAME_OK)
        ownmoves::Withdraw(root.str(), path);
    if (rc == CONFLICT_RENAME_OK) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] conflict-rename(%d): WhiteSpaceConflictRename from [%s] to [%s].\n",
                shown(root, path).c_str(), shown(root, to).c_str());
    } else {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] conflict-rename(%d): WhiteSpaceConflictRename failed. From:[%s] To:[%s] "
                "err=[%d]\n",
                shown(root, path).c_str(), shown(root, to).c_str(), rc);
    }
    return rc;
}
