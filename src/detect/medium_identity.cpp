#include "detect/medium_identity.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char kMark[] = " fs:";
constexpr size_t kMarkSize = sizeof(kMark) - 1;

} // namespace

std::string FileSystemIdentity(int fd) {
    struct statfs sf {};
    struct stat st {};
    if (::fstatfs(fd, &sf) != 0 || ::fstat(fd, &st) != 0) {
        return std::string();
    }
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
    if (!fs_a.empty() && !fs_b.empty()) {
        return fs_a == fs_b;
    }
    return device_a == device_b;
}
