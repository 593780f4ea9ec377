// The look at the path: names against the file system's own limit, then each folder on the way
// from the session folder, never following a link (lstat-like, one component at a time), then
// (when the action's writing was refused) whether the deepest of them takes writes, then the
// free space of the session folder's file system.
#include "sync/lasting_failure.h"

#include "core/error_codes.h"
#include "core/rooted_path.h"
#include "core/unique_fd.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

std::vector<std::string> components(const std::string& rel) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < rel.size()) {
        const size_t slash = rel.find('/', at);
        const size_t end = slash == std::string::npos ? rel.size() : slash;
        if (end > at) {
            out.push_back(rel.substr(at, end - at));
        }
        at = end + 1;
    }
    return out;
}

} // namespace

ustring UnwritableFolderReason(const ustring& folder) {
    return ustring("the folder '" + folder.str() + "' cannot be written");
}

namespace {
const char kNoSpacePrefix[] = "no space left in the folder '";
} // namespace

ustring NoSpaceInFolderReason(const ustring& folder) {
    return ustring(kNoSpacePrefix + folder.str() + "'");
}

bool IsNoSpaceReason(const ustring& reason) {
    return reason.str().rfind(kNoSpacePrefix, 0) == 0;
}

ustring KeepsFailingReason(int code) {
    return ustring(std::string("it failed every try (") + GetErrorString(code) + ")");
}

bool FolderTakesWrites(int dirfd, const char* path) {
    if (::faccessat(dirfd, path, W_OK, AT_EACCESS) == 0) {
        return true;
    }
    return !(errno == EACCES || errno == EPERM || errno == EROFS);
}

bool RefusedByFolder(int rc) {
    return rc == -EACCES || rc == -EPERM || rc == -EROFS;
}

bool NoSpaceLeft(int rc) { return rc == -ENOSPC || rc == -EDQUOT; }

bool MayLast(int code) {
    switch (code) {
    case ERR_OK:
    case ERR_IO:
    case ERR_AUTH:
    case ERR_SERVER:
    case ERR_TIMEOUT:
    case ERR_VERSION:
    case ERR_USER:
    case ERR_PASSWORD:
    case ERR_KXMDISABLE:
    case ERR_QUOTA:
    case ERR_DISKFULL:
    case ERR_SYNCFOLDER_MISS:
    case ERR_VIEW:
    case ERR_PERMISS:
    case ERR_VIEW_PATH:
    case ERR_CH_CONNECTION_ABORT:
    case ERR_LOCKED_FILE:
    case ERR_SSL_VERIFY_FAIL:
    case ERR_PERMISS_READ_ONLY:
        return false;
    default:
        return true; // local failures, and codes outside the table
    }
}

bool FailedForTheConnection(int code) {
    return code == ERR_IO || code == ERR_TIMEOUT;
}

ustring LastingReason(const ustring& root, const ustring& rel, int code, LastingHint hint) {
    // A locked item is passing (another program's moment) unless the action found permission
    // in the way: then nothing changes until someone changes an attribute.
    const bool refused =
        code == ERR_LOCKED_FILE &&
        (hint == LastingHint::kUnreadableItem || hint == LastingHint::kUnwritableFolder);
    if (!MayLast(code) && !refused) {
        return ustring();
    }
    if (hint == LastingHint::kUnreadableItem) {
        return code == ERR_LOCKED_FILE ? ustring(kLastingUnreadable) : ustring();
    }
    if (hint == LastingHint::kContentMismatch) {
        return ustring(kLastingContentMismatch);
    }
    if (code == ERR_LOCAL_DISKFULL) {
        return ustring(kLastingDiskFull);
    }
    if (root.empty()) {
        return ustring();
    }
    UniqueFd dir(RootedOpenRoot(root, O_PATH));
    if (dir.get() < 0) {
        return ustring(); // the session folder's own trouble is reported as such elsewhere
    }
    struct statvfs vfs {};
    const bool have_vfs = ::fstatvfs(dir.get(), &vfs) == 0;
    const size_t name_max = have_vfs && vfs.f_namemax > 0 ? vfs.f_namemax : NAME_MAX;
    const std::vector<std::string> parts = components(rel.str());
    for (const std::string& name : parts) {
        if (name.size() > name_max) {
            return ustring(kLastingNameTooLong);
        }
    }
    if (root.size() + rel.size() >= PATH_MAX) {
        return ustring(kLastingPathTooLong);
    }
    // The folders on the way (the item itself is the action's to replace); reached: the deepest
    // of them that is there ("" for the session folder).
    std::string reached;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        struct stat st {};
        if (::fstatat(dir.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            break; // missing (made by the action) or unreadable: nothing found on the way
        }
        if (S_ISLNK(st.st_mode)) {
            return ustring(kLastingLinkOnTheWay);
        }
        if (!S_ISDIR(st.st_mode)) {
            return ustring(kLastingFileOnTheWay);
        }
        const int next =
            ::openat(dir.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            break;
        }
        dir.reset(next);
        reached += "/" + parts[i];
    }
    if (hint == LastingHint::kUnwritableFolder && !FolderTakesWrites(dir.get(), ".")) {
        return UnwritableFolderReason(ustring(reached.empty() ? std::string("/") : reached));
    }
    if (hint == LastingHint::kNoSpaceInFolder) {
        // What the placing found; the folder named is where the file would go.
        return NoSpaceInFolderReason(ustring(reached.empty() ? std::string("/") : reached));
    }
    if (have_vfs && vfs.f_bavail == 0) {
        return ustring(kLastingDiskFull);
    }
    return ustring();
}
