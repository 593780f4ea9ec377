// ReadFolder lists one folder from a descriptor opened below the session root (the root itself
// is opened as given, it is trusted), so a link swapped in anywhere below the root is never
// followed: RootedOpen refuses it, and entries are examined with fstatat relative to the open
// folder without following them. A folder is read whole before the walk descends, so a deep
// tree holds one descriptor at a time.
#include "sync/dir_walk.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_copy.h"
#include "core/rooted_path.h"
#include "sync/worker_context.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const char* const kTag = "worker_debug";

bool isRootPath(const ustring& rel) {
    return rel.empty() || rel.str() == "/";
}

// The full path for log lines.
std::string shown(const ustring& root, const ustring& rel) {
    return EscapeForLog(isRootPath(rel) ? root.str() : root.str() + rel.str());
}

int openFolder(const ustring& root, const ustring& rel) {
    if (isRootPath(rel)) {
        return RootedOpenRoot(root, O_RDONLY);
    }
    return RootedOpen(root, rel, O_RDONLY | O_DIRECTORY);
}

// Removes the copy named `name` from the folder open at dirfd (opened through the rooted
// layer, so no link on the way was followed), which its record names as one a killed run left:
// a regular file only, never a folder. Its record goes once it is gone; something else there
// took the name since and is left alone, its stale record forgotten. False when the item is
// not such a copy and is to be listed as any.
bool removeLeftCopy(int dirfd, const ustring& root, const ustring& rel, const char* name,
                    CopyRecords& copies) {
    const ustring path = ChildPath(rel, name);
    struct stat st {};
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): FSOpenDir(%s): cannot look at the copy '%s' a stopped "
                    "run left: %s\n",
                    shown(root, rel).c_str(), EscapeForLog(name).c_str(), std::strerror(errno));
            return true; // neither removed nor taken for the person's: a later walk tries again
        }
        (void)copies.forgetCopy(path); // gone already; a failure is logged there
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        (void)copies.forgetCopy(path);
        return false;
    }
    NoteLeftCopyRemoved(name);
    if (::unlinkat(dirfd, name, 0) != 0 && errno != ENOENT) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): FSOpenDir(%s): cannot remove the copy '%s' a stopped run "
                "left: %s\n",
                shown(root, rel).c_str(), EscapeForLog(name).c_str(), std::strerror(errno));
        return true;
    }
    ORV_LOG(Logger::L_NOTICE, kTag,
            "[NOTE] worker(%d): FSOpenDir(%s): removed the copy '%s' a stopped run left\n",
            shown(root, rel).c_str(), EscapeForLog(name).c_str());
    (void)copies.forgetCopy(path); // a failure is logged there; the record then names nothing
    return true;
}

// The item's type by the listing alone; FT_ERR when a stat must tell.
FILE_TYPE typeOf(unsigned char d_type) {
    switch (d_type) {
    case DT_REG:
        return FT_FILE;
    case DT_DIR:
        return FT_DIR;
    case DT_UNKNOWN:
        return FT_ERR;
    default:
        return FT_SLINK; // a link, device, pipe or socket: never an item
    }
}

} // namespace

ustring ChildPath(const ustring& rel, const std::string& name) {
    std::string out;
    if (!isRootPath(rel)) {
        out = rel.str();
    }
    out += '/';
    out += name;
    return ustring(out);
}

WalkResult ReadFolder(const ustring& root, const ustring& rel, int flags, CopyRecords* copies,
                      std::vector<WalkItem>& out, const AbortFlag* abort, int& err) {
    out.clear();
    err = 0;
    const int fd = openFolder(root, rel);
    if (fd < 0) {
        err = -fd;
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] worker(%d): FSOpenDir(%s): %s\n",
                shown(root, rel).c_str(), std::strerror(err));
        return WalkResult::Unreadable;
    }
    DIR* dp = ::fdopendir(fd);
    if (dp == nullptr) {
        err = errno;
        ::close(fd);
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] worker(%d): FSOpenDir(%s): %s\n",
                shown(root, rel).c_str(), std::strerror(err));
        return WalkResult::Unreadable;
    }
    const bool at_root = isRootPath(rel);
    const bool want_stat = (flags & WALK_STAT) != 0;
    WalkResult result = WalkResult::Complete;
    for (;;) {
        if (abort != nullptr && abort->isSet()) {
            result = WalkResult::Aborted;
            break;
        }
        errno = 0;
        const struct dirent* de = ::readdir(dp);
        if (de == nullptr) {
            if (errno != 0) {
                err = errno;
                result = WalkResult::Unreadable;
                ORV_LOG(Logger::L_WARNING, kTag,
                        "[WARNING] worker(%d): FSOpenDir(%s): reading failed midway: %s\n",
                        shown(root, rel).c_str(), std::strerror(err));
            }
            break;
        }
        const char* name = de->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        // The daemon's own working folder (partial downloads, the recycle folder) never syncs.
        if (at_root && std::strcmp(name, kWorkingFolderName) == 0) {
            continue;
        }
        // The daemon's copies being placed into another file system never sync either; one
        // that no copy of this run is writing and that its record names was left by a run that
        // was killed while copying. Any other file of that name is the person's.
        if (IsPartFileName(name)) {
            if (IsPartFileInFlight(name)) {
                continue;
            }
            const int recorded = copies != nullptr ? copies->isCopy(ChildPath(rel, name)) : 0;
            if (recorded < 0) {
                // Neither listed nor removed: the folder is reported not seen in full.
                err = EIO;
                result = WalkResult::Unreadable;
                ORV_LOG(Logger::L_WARNING, kTag,
                        "[WARNING] worker(%d): FSOpenDir(%s): cannot tell whether '%s' is a "
                        "copy a stopped run left\n",
                        shown(root, rel).c_str(), EscapeForLog(name).c_str());
                continue;
            }
            if (recorded == 1 && removeLeftCopy(::dirfd(dp), root, rel, name, *copies)) {
                continue;
            }
        }
        WalkItem item;
        item.type = typeOf(de->d_type);
        if (item.type == FT_SLINK) {
            continue;
        }
        if (want_stat || item.type == FT_ERR) {
            struct stat st;
            if (::fstatat(::dirfd(dp), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) {
                    continue; // gone since the listing: it is not there
                }
                err = errno;
                result = WalkResult::Unreadable;
                ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] worker(%d): FSOpenDir(%s): '%s': %s\n",
                        shown(root, rel).c_str(), EscapeForLog(name).c_str(), std::strerror(err));
                continue;
            }
            if (S_ISREG(st.st_mode)) {
                item.type = FT_FILE;
            } else if (S_ISDIR(st.st_mode)) {
                item.type = FT_DIR;
            } else {
                continue;
            }
            if (want_stat) {
                item.exec = item.type == FT_FILE && (st.st_mode & 0111) != 0;
                item.mtime = static_cast<uint32_t>(st.st_mtim.tv_sec);
                item.size = item.type == FT_FILE ? static_cast<uint64_t>(st.st_size) : 0;
                if ((flags & WALK_FAT_TIME) != 0) {
                    item.mtime &= ~uint32_t{1};
                }
            }
        }
        item.name = name;
        out.push_back(std::move(item));
    }
    ::closedir(dp);
    return result;
}
