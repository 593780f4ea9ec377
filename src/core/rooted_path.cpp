// Resolution in two halves: the folder that holds the last component is opened as an O_PATH
// descriptor beneath the root, then the operation acts on the last name relative to it with
// the *at() call that does not follow a link there (O_NOFOLLOW, AT_SYMLINK_NOFOLLOW, unlinkat
// and renameat2 never follow the last component).
//
// The folder is resolved in one of two ways, with the same results:
//  1. openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS): the kernel refuses any link and any step
//     out of the root, atomically.
//  2. Where openat2 is missing (ENOSYS) or filtered (EPERM), a walk: each component is opened
//     relative to the previous descriptor with O_NOFOLLOW | O_DIRECTORY. A component swapped
//     for a link after its parent was opened fails at its own step; a folder that has been
//     opened stays the folder it was, whatever happens to its name later.
// ".." is refused before either runs, so neither has to reason about leaving the root.
//
// A pinned root (a session folder) is opened by its path with O_NOFOLLOW and taken only when
// the descriptor is the folder pinned: a session folder moved away and replaced by a link, or
// by another folder, would otherwise lead every call below it somewhere else.
#include "core/rooted_path.h"

#include "core/logger.h"
#include "core/tmp_name_gen.h"
#include "core/unique_fd.h"

#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

RootedPathHooks g_rootedPathHooks;

namespace {

const char* const kTag = "file_op_debug";

// Random names tried before RootedMakeTemp gives up.
constexpr int kTempNameAttempts = 16;

// Set once openat2 has answered ENOSYS or EPERM: the walk serves from then on.
std::atomic<bool> g_openat2Missing{false};

// Splits rel into its names: empty and "." components are dropped; "..": -EXDEV; a NUL byte
// inside the text: -EINVAL. 0 otherwise (the list may be empty: the root itself).
int splitRel(const ustring& rel, std::vector<std::string>& names) {
    names.clear();
    const std::string& text = rel.str();
    if (text.find('\0') != std::string::npos)
        return -EINVAL;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('/', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string name = text.substr(pos, end - pos);
        if (name == "..")
            return -EXDEV;
        if (!name.empty() && name != ".")
            names.push_back(name);
        pos = end + 1;
    }
    return 0;
}

// The pinned folders, by their path without trailing "/".
struct Pin {
    dev_t dev = 0;
    ino_t ino = 0;
};
std::mutex g_pinLock;
std::map<std::string, Pin> g_pins; // guarded by g_pinLock

std::string withoutTrailingSlashes(const std::string& path) {
    const size_t end = path.find_last_not_of('/');
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// The pinned folder that root is or lies below (the longest such path): its path, its pin and
// what of root lies below it. False when root lies below no pinned folder.
bool findPin(const std::string& root, std::string& pinned, Pin& pin, std::string& rest) {
    const std::string path = withoutTrailingSlashes(root);
    std::lock_guard<std::mutex> lock(g_pinLock);
    // The path itself, then each folder above it: the first pinned one is the longest.
    for (size_t end = path.size(); end != 0 && end != std::string::npos;
         end = path.rfind('/', end - 1)) {
        const auto it = g_pins.find(path.substr(0, end));
        if (it != g_pins.end()) {
            pinned = it->first;
            pin = it->second;
            rest = path.substr(end);
            return true;
        }
    }
    return false;
}

std::string joinNames(const std::vector<std::string>& names, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += '/';
        out += names[i];
    }
    return out;
}

void afterStep(const std::vector<std::string>& names, size_t count) {
    if (g_rootedPathHooks.afterStep != nullptr)
        g_rootedPathHooks.afterStep(joinNames(names, count).c_str());
}

// The error for a component that O_NOFOLLOW | O_DIRECTORY would not open: ELOOP when it is a
// link, so both ways of resolving report a link alike.
int walkError(int dirfd, const std::string& name, int err) {
    struct stat st;
    if ((err == ENOTDIR || err == ELOOP) &&
        ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return -ELOOP;
    return -err;
}

// Opens the first `count` names below root_fd as a folder, the last of them with the open(2)
// `flags` (O_PATH, or O_RDONLY for a folder to be read), the others as O_PATH: a descriptor or
// -errno. Nothing named is the root: a duplicate of root_fd.
int openFolderBelow(int root_fd, const std::vector<std::string>& names, size_t count,
                    int flags = O_PATH) {
    if (count == 0) {
        const int fd = ::fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
        return fd >= 0 ? fd : -errno;
    }
    if (!g_rootedPathHooks.forceWalk && !g_openat2Missing.load(std::memory_order_relaxed)) {
        struct open_how how {};
        how.flags = static_cast<uint64_t>(flags | O_DIRECTORY | O_CLOEXEC);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const std::string path = joinNames(names, count);
        for (;;) {
            const long fd = ::syscall(SYS_openat2, root_fd, path.c_str(), &how, sizeof(how));
            if (fd >= 0)
                return static_cast<int>(fd);
            if (errno == EINTR)
                continue;
            if (errno == ENOSYS || errno == EPERM) {
                g_openat2Missing.store(true, std::memory_order_relaxed);
                break; // walk instead
            }
            if (errno == EAGAIN)
                break; // a rename raced the lookup: the walk needs no retry
            return -errno;
        }
    }
    UniqueFd cur(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
    if (cur.get() < 0)
        return -errno;
    for (size_t i = 0; i < count; ++i) {
        const int step = i + 1 == count ? flags : O_PATH;
        const int next =
            ::openat(cur.get(), names[i].c_str(), step | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return walkError(cur.get(), names[i], errno);
        cur.reset(next);
        if (i + 1 < count)
            afterStep(names, i + 1);
    }
    return cur.release();
}

// Opens the root as a folder with flags (O_PATH or O_RDONLY): as given, or for a pinned one (or
// a path below one) only through the folder pinned, and below it without a link. The
// descriptor or -errno.
int openRoot(const ustring& root, int flags) {
    if (root.empty() || root.str().find('\0') != std::string::npos)
        return -EINVAL;
    std::string pinned;
    std::string rest;
    Pin pin;
    if (!findPin(root.str(), pinned, pin, rest)) {
        const int fd = ::open(root.c_str(), flags | O_DIRECTORY | O_CLOEXEC);
        return fd >= 0 ? fd : -errno;
    }
    // The pinned name itself is looked at, not followed: a link there opens as the link.
    UniqueFd top(::open(pinned.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (top.get() < 0)
        return -errno;
    struct stat st;
    if (::fstat(top.get(), &st) != 0)
        return -errno;
    if (!S_ISDIR(st.st_mode) || st.st_dev != pin.dev || st.st_ino != pin.ino)
        return -ESTALE;
    std::vector<std::string> names;
    if (const int rc = splitRel(ustring(rest), names); rc != 0)
        return rc;
    if (!names.empty())
        return openFolderBelow(top.get(), names, names.size(), flags);
    if (flags == O_PATH)
        return top.release();
    const int fd = ::openat(top.get(), ".", flags | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
}

// What every operation on one path needs: the folder that holds the last name, and the name.
struct Resolved {
    UniqueFd folder;
    std::string name;
};

// Resolves root/rel down to its folder and last name. 0 or -errno; a rel that names the root
// itself gives -EINVAL.
int resolveParent(const ustring& root, const ustring& rel, Resolved& out) {
    std::vector<std::string> names;
    if (const int rc = splitRel(rel, names); rc != 0)
        return rc;
    if (names.empty() || root.empty() || root.str().find('\0') != std::string::npos)
        return -EINVAL;
    UniqueFd root_fd(openRoot(root, O_PATH));
    if (root_fd.get() < 0)
        return root_fd.release();
    const int folder = openFolderBelow(root_fd.get(), names, names.size() - 1);
    if (folder < 0)
        return folder;
    out.folder.reset(folder);
    out.name = names.back();
    afterStep(names, names.size() - 1);
    return 0;
}

int removeEntryAt(int parent_fd, const char* name, const std::string& shown);

// Removes everything inside the folder open as fd (consumed). Entries are reached relative to
// the open folder, so a folder swapped for a link during the walk is never followed.
int emptyFolderAt(int fd, const std::string& shown) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): remove: cannot list '%s': %s\n",
                shown.c_str(), strerror(err));
        ::close(fd);
        return -err;
    }
    int rc = 0;
    for (;;) {
        errno = 0;
        const struct dirent* e = ::readdir(dir);
        if (e == nullptr) {
            if (errno != 0) {
                rc = -errno;
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): remove: cannot list '%s': %s\n",
                        shown.c_str(), strerror(-rc));
            }
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        rc = removeEntryAt(::dirfd(dir), e->d_name, shown + "/" + e->d_name);
        if (rc != 0)
            break;
    }
    ::closedir(dir);
    return rc;
}

// Removes one entry of the folder parent_fd: a folder with everything in it, anything else (a
// link included) as itself. 0 (also when it is already gone) or -errno.
int removeEntryAt(int parent_fd, const char* name, const std::string& shown) {
    struct stat st;
    if (::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return 0;
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): remove: lstat(%s): %s\n", shown.c_str(),
                strerror(err));
        return -err;
    }
    if (S_ISDIR(st.st_mode)) {
        // O_NOFOLLOW: if the folder was replaced by a link since the lstat, this fails.
        const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): remove: open(%s): %s\n",
                    shown.c_str(), strerror(err));
            return -err; // nothing is removed unseen
        }
        if (const int rc = emptyFolderAt(fd, shown); rc != 0)
            return rc;
        if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0) {
            const int err = errno;
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): remove: rmdir(%s): %s\n",
                    shown.c_str(), strerror(err));
            return -err;
        }
        return 0;
    }
    if (::unlinkat(parent_fd, name, 0) != 0) {
        if (errno == ENOENT)
            return 0;
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): remove: unlink(%s): %s\n", shown.c_str(),
                strerror(err));
        return -err;
    }
    return 0;
}

// RootedOpen's work once the folder that holds the last name is open.
int openNameAt(int folder, const std::string& name, int flags, mode_t mode) {
    // O_NONBLOCK so that a pipe cannot hold the open; it is taken off again for a regular file.
    const bool wantsNonblock = (flags & O_NONBLOCK) != 0;
    UniqueFd fd(::openat(folder, name.c_str(),
                         flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode));
    if (fd.get() < 0)
        return walkError(folder, name, errno); // a link asked for as a folder: ELOOP
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return -errno;
    const bool wantsFolder = (flags & O_DIRECTORY) != 0;
    if (S_ISDIR(st.st_mode) && !wantsFolder)
        return -EISDIR;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return -ENXIO; // as open(2) itself answers for a pipe without a reader or a socket
    if (!wantsNonblock) {
        // F_SETFL takes only the status flags (access mode and creation flags are ignored),
        // so the flags asked for serve without reading them back first.
        if (::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
            return -errno;
    }
    return fd.release();
}

} // namespace

int RootedOpen(const ustring& root, const ustring& rel, int flags, mode_t mode) {
    Resolved r;
    if (const int rc = resolveParent(root, rel, r); rc != 0)
        return rc;
    return openNameAt(r.folder.get(), r.name, flags, mode);
}

int RootedMakeTemp(const ustring& root, const ustring& folder, ustring& rel) {
    std::vector<std::string> names;
    if (const int rc = splitRel(folder, names); rc != 0)
        return rc;
    if (root.empty())
        return -EINVAL;
    UniqueFd root_fd(openRoot(root, O_PATH));
    if (root_fd.get() < 0)
        return root_fd.release();
    UniqueFd dir(openFolderBelow(root_fd.get(), names, names.size()));
    if (dir.get() < 0)
        return dir.release();
    afterStep(names, names.size());
    const std::string prefix = names.empty() ? std::string() : joinNames(names, names.size()) + "/";
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const ustring name = TmpNameGen::getInstance().getTmpName();
        const int fd = ::openat(dir.get(), name.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            rel = prefix + name.str();
            return fd;
        }
        if (errno != EEXIST)
            return -errno;
    }
    return -EEXIST;
}

int RootedMakeFolder(const ustring& root, const ustring& rel, mode_t mode, bool parents) {
    if (!parents) {
        Resolved r;
        if (const int rc = resolveParent(root, rel, r); rc != 0)
            return rc;
        if (::mkdirat(r.folder.get(), r.name.c_str(), mode) == 0)
            return 0;
        const int err = errno;
        struct stat st;
        if (err == EEXIST &&
            ::fstatat(r.folder.get(), r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return S_ISDIR(st.st_mode) ? 0 : (S_ISLNK(st.st_mode) ? -ELOOP : -EEXIST);
        return -err;
    }
    // With parents every level is made and then opened without following links: a walk.
    std::vector<std::string> names;
    if (const int rc = splitRel(rel, names); rc != 0)
        return rc;
    if (names.empty() || root.empty())
        return -EINVAL;
    UniqueFd cur(openRoot(root, O_PATH));
    if (cur.get() < 0)
        return cur.release();
    for (size_t i = 0; i < names.size(); ++i) {
        const char* name = names[i].c_str();
        const bool last = i + 1 == names.size();
        if (::mkdirat(cur.get(), name, mode) == 0) {
            if (last) {
                // Made: what becomes of it from now on (removed, or a link put in its place at
                // once) is someone else's doing, not a failure to make it.
                afterStep(names, i + 1);
                return 0;
            }
        } else if (errno != EEXIST) {
            return -errno;
        }
        const int next = ::openat(cur.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int rc = walkError(cur.get(), names[i], errno);
            return rc == -ENOTDIR && last ? -EEXIST : rc;
        }
        cur.reset(next);
        if (i + 1 < names.size())
            afterStep(names, i + 1);
    }
    return 0;
}

int RootedRemove(const ustring& root, const ustring& rel) {
    Resolved r;
    const int rc = resolveParent(root, rel, r);
    if (rc == -ENOENT)
        return 0; // a folder on the way is missing, so the path is too
    if (rc != 0)
        return rc;
    return removeEntryAt(r.folder.get(), r.name.c_str(), root.str() + "/" + rel.str());
}

int RootedStat(const ustring& root, const ustring& rel, struct stat& st) {
    std::vector<std::string> names;
    if (const int rc = splitRel(rel, names); rc != 0)
        return rc;
    if (names.empty()) {
        if (root.empty() || root.str().find('\0') != std::string::npos)
            return -EINVAL;
        std::string pinned;
        std::string rest;
        Pin pin;
        if (!findPin(root.str(), pinned, pin, rest))
            return ::stat(root.c_str(), &st) == 0 ? 0 : -errno;
        UniqueFd fd(openRoot(root, O_PATH));
        if (fd.get() < 0)
            return fd.release();
        return ::fstat(fd.get(), &st) == 0 ? 0 : -errno;
    }
    Resolved r;
    if (const int rc = resolveParent(root, rel, r); rc != 0)
        return rc;
    return ::fstatat(r.folder.get(), r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int RootedRename(const ustring& root, const ustring& from, const ustring& to, bool replace) {
    Resolved src;
    if (const int rc = resolveParent(root, from, src); rc != 0)
        return rc;
    Resolved dst;
    if (const int rc = resolveParent(root, to, dst); rc != 0)
        return rc;
    const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
    if (::renameat2(src.folder.get(), src.name.c_str(), dst.folder.get(), dst.name.c_str(),
                    flags) == 0)
        return 0;
    if (replace || errno != EINVAL)
        return -errno;
    // A file system without RENAME_NOREPLACE: a hard link cannot replace anything either.
    // Folders cannot be linked, so they are refused there.
    if (::linkat(src.folder.get(), src.name.c_str(), dst.folder.get(), dst.name.c_str(), 0) != 0)
        return -errno;
    if (::unlinkat(src.folder.get(), src.name.c_str(), 0) != 0) {
        const int err = errno;
        (void)::unlinkat(dst.folder.get(), dst.name.c_str(), 0); // back to one name
        return -err;
    }
    return 0;
}

int PinRoot(const ustring& root) {
    const std::string path = withoutTrailingSlashes(root.str());
    if (path.empty() || path.find('\0') != std::string::npos)
        return -EINVAL;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return -errno;
    if (S_ISLNK(st.st_mode))
        return -ELOOP;
    if (!S_ISDIR(st.st_mode))
        return -ENOTDIR;
    std::lock_guard<std::mutex> lock(g_pinLock);
    g_pins[path] = Pin{st.st_dev, st.st_ino};
    return 0;
}

void UnpinRoot(const ustring& root) {
    std::lock_guard<std::mutex> lock(g_pinLock);
    g_pins.erase(withoutTrailingSlashes(root.str()));
}

void UnpinAllRoots() {
    std::lock_guard<std::mutex> lock(g_pinLock);
    g_pins.clear();
}

int RootedOpenRoot(const ustring& root, int flags) {
    return openRoot(root, flags);
}

int RootedItem::open(const ustring& root, const ustring& rel) {
    m_root.reset();
    m_folder.reset();
    m_folderPath.clear();
    m_name.clear();
    m_error = -EINVAL;
    std::vector<std::string> names;
    if (const int rc = splitRel(rel, names); rc != 0)
        return m_error = rc;
    if (names.empty() || root.empty() || root.str().find('\0') != std::string::npos)
        return m_error;
    UniqueFd root_fd(openRoot(root, O_PATH));
    if (root_fd.get() < 0)
        return m_error = root_fd.release();
    const size_t depth = names.size() - 1;
    // A name at the top is looked up in the root itself. Below it the folder is opened for
    // reading: one that can be searched but not read is locked to us.
    UniqueFd folder;
    if (depth > 0) {
        folder.reset(openFolderBelow(root_fd.get(), names, depth, O_RDONLY));
        if (folder.get() < 0)
            return m_error = folder.release();
        if (::fstat(folder.get(), &m_folderState) != 0)
            return m_error = -errno;
    }
    m_root.reset(root_fd.release());
    m_folder.reset(folder.release());
    m_name = names.back();
    names.pop_back();
    m_folderPath = std::move(names);
    m_error = 0;
    afterStep(m_folderPath, m_folderPath.size());
    return 0;
}

int RootedItem::folder() const {
    return m_folder.get() >= 0 ? m_folder.get() : m_root.get();
}

int RootedItem::stat(struct stat& st) const {
    if (m_error != 0)
        return m_error;
    return ::fstatat(folder(), m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int RootedItem::access(int mode) const {
    if (m_error != 0)
        return m_error;
    return ::faccessat(folder(), m_name.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int RootedItem::openFile(int flags, mode_t mode) const {
    if (m_error != 0)
        return m_error;
    return openNameAt(folder(), m_name, flags, mode);
}

int RootedItem::stillLeadsHere() const {
    if (m_error != 0)
        return m_error;
    if (m_folderPath.empty())
        return 0; // the root itself: trusted as given
    UniqueFd again(openFolderBelow(m_root.get(), m_folderPath, m_folderPath.size()));
    if (again.get() < 0)
        return again.release();
    struct stat st;
    if (::fstat(again.get(), &st) != 0)
        return -errno;
    return st.st_dev == m_folderState.st_dev && st.st_ino == m_folderState.st_ino ? 0 : -ESTALE;
}
