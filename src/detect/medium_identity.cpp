#include "detect/medium_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char kMark[] = " fs:";
constexpr size_t kMarkSize = sizeof(kMark) - 1;

// Parts of an identity that is not a bare fsid: "key=value", joined by ",".
constexpr const char kUuidKey[] = "uuid=";
constexpr const char kTraitsKey[] = "traits=";

// The fsid when it is the file system's own, as 16 hex digits; "" when it is 0 or only the
// device number again.
std::string ownFsid(const struct statfs& sf, const struct stat& st) {
    // The two words as the kernel fills them from a 64-bit value (low word first).
    uint32_t words[2] = {0, 0};
    static_assert(sizeof(sf.f_fsid) == sizeof(words));
    std::memcpy(words, &sf.f_fsid, sizeof(words));
    const uint64_t fsid = (static_cast<uint64_t>(words[1]) << 32) | words[0];
    const uint64_t swapped = (static_cast<uint64_t>(words[0]) << 32) | words[1];
    const uint64_t device = static_cast<uint64_t>(st.st_dev);
    if (fsid == 0 || fsid == device || swapped == device) {
        return std::string(); // nothing the device number does not tell already
    }
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(fsid));
    return text;
}

// A UUID as a link's name may carry it into a record: no separator of the record's own.
bool plainName(const char* name) {
    if (name[0] == '\0' || name[0] == '.') {
        return false;
    }
    for (const char* c = name; *c != '\0'; ++c) {
        const bool fits = (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') ||
                          (*c >= 'A' && *c <= 'Z') || *c == '-' || *c == '_' || *c == '.';
        if (!fits) {
            return false;
        }
    }
    return true;
}

// The birth time of the topmost folder above the folder fd on its device (the root of the file
// system as this process reaches it), as "seconds.nanoseconds"; "" when fd is no folder or no
// birth time is kept (0 counts as none: vfat's root has no entry to keep one in).
std::string rootBirth(int fd, const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) {
        return std::string();
    }
    struct stat here = st;
    int top = -1; // fd itself while -1
    for (int steps = 0; steps < 4096; ++steps) {
        const int up = ::openat(top < 0 ? fd : top, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (up < 0) {
            break; // not searchable: the topmost folder reached stands for the root
        }
        struct stat above {};
        if (::fstat(up, &above) != 0 || above.st_dev != here.st_dev ||
            above.st_ino == here.st_ino) {
            ::close(up);
            break; // another device above, or the top of the tree
        }
        if (top >= 0) {
            ::close(top);
        }
        top = up;
        here = above;
    }
    struct statx sx {};
    const int rc = ::statx(top < 0 ? fd : top, "", AT_EMPTY_PATH, STATX_BTIME, &sx);
    if (top >= 0) {
        ::close(top);
    }
    if (rc != 0 || (sx.stx_mask & STATX_BTIME) == 0 ||
        (sx.stx_btime.tv_sec == 0 && sx.stx_btime.tv_nsec == 0)) {
        return std::string();
    }
    return std::to_string(static_cast<long long>(sx.stx_btime.tv_sec)) + "." +
           std::to_string(static_cast<unsigned long>(sx.stx_btime.tv_nsec));
}

// The facts an identity carries; each "" when it does not.
struct MediumFacts {
    std::string fsid;
    std::string uuid;
    std::string traits;
};

MediumFacts factsOf(const std::string& identity) {
    MediumFacts out;
    if (identity.find('=') == std::string::npos) {
        out.fsid = identity; // a bare fsid, as earlier releases recorded it
        return out;
    }
    size_t at = 0;
    while (at <= identity.size()) {
        size_t end = identity.find(',', at);
        if (end == std::string::npos) {
            end = identity.size();
        }
        const std::string part = identity.substr(at, end - at);
        if (part.rfind(kUuidKey, 0) == 0) {
            out.uuid = part.substr(sizeof(kUuidKey) - 1);
        } else if (part.rfind(kTraitsKey, 0) == 0) {
            out.traits = part.substr(sizeof(kTraitsKey) - 1);
        } // a part a later release added: not a fact this one compares
        at = end + 1;
    }
    return out;
}

} // namespace

std::string FileSystemUuid(dev_t device, const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return std::string(); // no udev here: nothing listed
    }
    std::string found;
    while (const struct dirent* entry = ::readdir(dir)) {
        if (!plainName(entry->d_name)) {
            continue;
        }
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISBLK(st.st_mode) &&
            st.st_rdev == device) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string FileSystemIdentity(int fd, const std::string& uuid_folder) {
    struct statfs sf {};
    struct stat st {};
    if (::fstatfs(fd, &sf) != 0 || ::fstat(fd, &st) != 0) {
        return std::string();
    }
    if (std::string fsid = ownFsid(sf, st); !fsid.empty()) {
        return fsid;
    }
    std::string out;
    if (const std::string uuid = FileSystemUuid(st.st_dev, uuid_folder); !uuid.empty()) {
        out = kUuidKey + uuid;
    }
    if (const std::string birth = rootBirth(fd, st); !birth.empty()) {
        char kind[32];
        std::snprintf(kind, sizeof(kind), "%llx",
                      static_cast<unsigned long long>(static_cast<uint64_t>(sf.f_type)));
        if (!out.empty()) {
            out += ',';
        }
        out += kTraitsKey;
        out += kind;
        out += '.';
        out += std::to_string(static_cast<unsigned long long>(sf.f_blocks));
        out += '.';
        out += birth;
    }
    return out;
}

std::string WithFileSystemIdentity(const std::string& text, const std::string& identity) {
    return identity.empty() ? text : text + kMark + identity;
}

MediumText SplitFileSystemIdentity(const std::string& recorded) {
    const size_t at = recorded.rfind(kMark);
    if (at == std::string::npos) {
        return MediumText{recorded, std::string()};
    }
    return MediumText{recorded.substr(0, at), recorded.substr(at + kMarkSize)};
}

bool SameMedium(const std::string& device_a, const std::string& fs_a, const std::string& device_b,
                const std::string& fs_b) {
    const MediumFacts a = factsOf(fs_a);
    const MediumFacts b = factsOf(fs_b);
    if (!a.fsid.empty() && !b.fsid.empty()) {
        return a.fsid == b.fsid;
    }
    if (!a.uuid.empty() && !b.uuid.empty()) {
        return a.uuid == b.uuid;
    }
    if (!a.traits.empty() && !b.traits.empty()) {
        return a.traits == b.traits;
    }
    return device_a == device_b;
}
