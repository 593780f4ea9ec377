#include "syncd/session_folder_identity.h"

#include "detect/medium_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

int SessionFolderIdentity(int fd, std::string& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return errno;
    }
    // Appended piece by piece: g++ 12 at -O3 warns (-Wrestrict, a false positive) on a chain of
    // "+" whose first operand is a temporary string.
    id = std::to_string(static_cast<unsigned long long>(st.st_dev));
    id += ':';
    id += std::to_string(static_cast<unsigned long long>(st.st_ino));
    // Without a birth time (an older kernel, a file system keeping none) the device and inode
    // stand alone: the event database takes such an identity as matching either way.
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME) != 0) {
        id += ':';
        id += std::to_string(static_cast<long long>(sx.stx_btime.tv_sec));
        id += '.';
        id += std::to_string(static_cast<unsigned long>(sx.stx_btime.tv_nsec));
    }
    // The same disk attached at another device number holds the same folder.
    id = WithFileSystemIdentity(id, FileSystemIdentity(fd));
    return 0;
}
