// File operations: stat, copy, cross-device move, removal, folder creation, temporary files
// and small tests. Listing and traversal live in dir_walk.cpp.
//
// Rules every function here keeps:
//  1. An object is examined with lstat: a symbolic link is reported and handled as a link.
//  2. A function that did not do its job returns its error code; partial work is never
//     reported as success.
//  3. A move across file systems never loses the source before the copy is complete and
//     durable: the copy is written beside the target, synced and renamed into place, and only
//     then is the source removed.
#include "core/file_op.h"

#include "core/atomic_write.h"

#include "core/file_op_syscalls.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "core/tmp_name_gen.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

namespace {

const char* const kTag = "file_op_debug";

// Bytes moved per read/write in a copy.
constexpr size_t kCopyBufferSize = 33554432;
// FAT file systems as statfs reports them.
constexpr long kMsdosSuperMagic = 0x4D44;

// Owner given to created folders; all-ones leaves that id unchanged.
unsigned g_owner_uid = 0xFFFFFFFFu;
unsigned g_owner_gid = 0xFFFFFFFFu;

ssize_t realRead(int fd, void* buf, size_t count) {
    return ::read(fd, buf, count);
}
ssize_t realWrite(int fd, const void* buf, size_t count) {
    return ::write(fd, buf, count);
}
int realFsync(int fd) {
    return ::fsync(fd);
}
int realClose(int fd) {
    return ::close(fd);
}
int realRename(const char* from, const char* to) {
    return ::rename(from, to);
}
int realStartWriteOut(int fd, off_t offset, off_t length) {
    return ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

int realFlushWritten(int fd) {
    return ::fdatasync(fd);
}
int realUnlink(const char* path) {
    return ::unlink(path);
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

FILE_TYPE typeFromMode(mode_t mode) {
    if (S_ISREG(mode))
        return FT_FILE;
    if (S_ISDIR(mode))
        return FT_DIR;
    if (S_ISLNK(mode))
        return FT_SLINK;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FT_DEV;
    if (S_ISFIFO(mode))
        return FT_FIFO;
    if (S_ISSOCK(mode))
        return FT_SOCK;
    return FT_ERR;
}

// The folder part of a path ("." for a bare name, "/" for a name in the root).
// fsync then close, both checked; the first failure's errno is kept. Device files (such as a
// terminal or /dev/full) cannot be synced, so only regular files are.
int syncAndClose(int fd) {
    int rc = 0;
    int saved = 0;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && g_fileOpSyscalls.fsync(fd) != 0) {
        rc = -1;
        saved = errno;
    }
    if (g_fileOpSyscalls.close(fd) != 0 && rc == 0) {
        rc = -1;
        saved = errno;
    }
    if (rc != 0)
        errno = saved;
    return rc;
}

// Copies everything readable from in to out. 0; -2 when a write fails for lack of space; -1
// on any other failure (logged).
int copyBytes(int in, int out) {
    std::unique_ptr<char, FreeDeleter> buf(static_cast<char*>(std::malloc(kCopyBufferSize)));
    if (!buf) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): FSCopy: malloc(%d): %s (%d)\n",
                static_cast<int>(kCopyBufferSize), strerror(err), err);
        return -1;
    }
    for (;;) {
        const ssize_t got = g_fileOpSyscalls.read(in, buf.get(), kCopyBufferSize);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): CopyFile: read: %s (%d)\n",
                    strerror(err), err);
            errno = err;
            return -1;
        }
        if (got == 0)
            return 0;
        size_t done = 0;
        while (done < static_cast<size_t>(got)) {
            const ssize_t put =
                g_fileOpSyscalls.write(out, buf.get() + done, static_cast<size_t>(got) - done);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                const int err = errno;
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): CopyFile: write: %s (%d)\n",
                        strerror(err), err);
                errno = err;
                return err == ENOSPC ? -2 : -1;
            }
            if (put == 0) {
                // A write that makes no progress would loop for ever; treat it as a full disk.
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): CopyFile: write: %s (%d)\n",
                        strerror(ENOSPC), ENOSPC);
                errno = ENOSPC;
                return -2;
            }
            done += static_cast<size_t>(put);
        }
    }
}

int openLogged(const char* path, int flags, mode_t mode) {
    const int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd < 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): CopyFile: open(%s): %s (%d)\n", path,
                strerror(err), err);
        errno = err;
    }
    return fd;
}

// fsync of a folder, so that a rename into it is on disk before its source goes away.
int syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int rc = g_fileOpSyscalls.fsync(fd);
    const int saved = errno;
    if (g_fileOpSyscalls.close(fd) != 0 && rc == 0)
        return -1;
    if (rc != 0)
        errno = saved;
    return rc;
}

// Moves a regular file to another file system: the bytes, mode and times go to a private
// file beside the target, which is synced and renamed onto the target; then the source is
// removed. 0, or -1 with the target untouched (or already complete when only the final
// removal of the source failed) and the source kept.
int moveFileAcross(const ustring& from, const ustring& to, const struct stat& st) {
    std::string tmp = ParentFolderOf(to.str()) + "/.orvanta-move-XXXXXX";
    const int out = mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): CopyFile: open(%s): %s (%d)\n",
                tmp.c_str(), strerror(err), err);
        return -1;
    }
    const int in = openLogged(from.c_str(), O_RDONLY | O_NOFOLLOW, 0);
    int rc = in < 0 ? -1 : copyBytes(in, out);
    if (in >= 0)
        ::close(in); // read-only: nothing to lose on close
    if (rc == 0) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] file-op(%d): FSRename: cannot keep mode and time on '%s': %s\n",
                    tmp.c_str(), strerror(errno));
            rc = -1;
        }
    }
    if (syncAndClose(out) != 0 && rc == 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): FSRename: fsync/close '%s': %s\n",
                tmp.c_str(), strerror(errno));
        rc = -1;
    }
    if (rc == 0 && g_fileOpSyscalls.rename(tmp.c_str(), to.c_str()) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): FSRename: rename('%s', '%s'): %s\n",
                tmp.c_str(), to.c_str(), strerror(errno));
        rc = -1;
    }
    if (rc != 0) {
        if (::unlink(tmp.c_str()) != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] file-op(%d): FSRename: cannot remove the partial copy '%s': %s\n",
                    tmp.c_str(), strerror(errno));
        }
        return -1;
    }
    if (syncFolder(ParentFolderOf(to.str())) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] file-op(%d): FSRename: cannot sync the folder of '%s': %s; source kept\n",
                to.c_str(), strerror(errno));
        return -1;
    }
    if (g_fileOpSyscalls.unlink(from.c_str()) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] file-op(%d): FSRename: copied to '%s' but cannot remove '%s': %s\n",
                to.c_str(), from.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

// Moves a folder to another file system entry by entry; the first entry that fails stops the
// move and leaves itself and the rest at the source. 0 or -3.
int moveFolderAcross(const ustring& from, const ustring& to, const struct stat& st) {
    // As rename(2) does, a folder only takes the place of an empty folder: moving into one
    // that holds files would replace the user's files of the same names.
    FILE_INFO existing;
    if (GetFileInfo(to, existing) != 0 ||
        (existing.isExist && (existing.type != FT_DIR || ::rmdir(to.c_str()) != 0))) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] file-op(%d): FSRename: target '%s' exists and is not an empty folder\n",
                to.c_str());
        return -3;
    }
    if (FSMKDir(to, true) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): FSRename: cannot create folder '%s'\n",
                to.c_str());
        return -3;
    }
    DIR_HANDLE dh;
    if (FSOpenDir(from, 0, dh) != 0)
        return -3;
    int rc = 0;
    DIR_ENTRY entry;
    for (;;) {
        const int got = FSReadDir(dh, entry);
        if (got == 0)
            break;
        if (got < 0) {
            rc = -3;
            break;
        }
        if (entry.name == "." || entry.name == "..")
            continue;
        if (FSRename(from + "/" + entry.name, to + "/" + entry.name) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] file-op(%d): FSRename: cannot move '%s' into '%s'; the rest stays\n",
                    (from + "/" + entry.name).c_str(), to.c_str());
            rc = -3;
            break;
        }
    }
    FSCloseDir(dh);
    if (rc != 0)
        return rc;
    // Moving the entries changed the new folder's time, so its attributes go on last.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0 ||
        ::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] file-op(%d): FSRename: cannot keep mode and time of folder '%s': %s\n",
                to.c_str(), strerror(errno));
    }
    if (::rmdir(from.c_str()) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] file-op(%d): FSRename: cannot remove folder '%s': %s\n", from.c_str(),
                strerror(errno));
        return -3;
    }
    return 0;
}

} // namespace

FileOpSyscalls fileOpRealSyscalls() {
    return FileOpSyscalls{realRead,   realWrite,  realFsync,         realClose,
                          realRename, realUnlink, realStartWriteOut, realFlushWritten};
}

// Constant-initialised, so it holds the real calls before any constructor runs.
FileOpSyscalls g_fileOpSyscalls{realRead,   realWrite,  realFsync,         realClose,
                                realRename, realUnlink, realStartWriteOut, realFlushWritten};

void FSInitialize(unsigned uid, unsigned gid) {
    g_owner_uid = uid;
    g_owner_gid = gid;
}

void FSChown(const ustring& path) {
    if (g_owner_uid == 0xFFFFFFFFu && g_owner_gid == 0xFFFFFFFFu)
        return;
    if (::chown(path.c_str(), static_cast<uid_t>(g_owner_uid), static_cast<gid_t>(g_owner_gid)) !=
        0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): FSChown: chown(%s, %u, %u): %s\n",
                path.c_str(), g_owner_uid, g_owner_gid, strerror(errno));
    }
}

int FSInit(const ustring& /*path*/) {
    return 0;
}

bool IsFileExist(const ustring& path, bool /*do_case_check*/) {
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

namespace {

// GetFileInfo's answer for an lstat result (rc 0 or -errno) of path.
int fillFileInfo(const ustring& path, int rc, const struct stat& st, FILE_INFO& info) {
    if (rc != 0) {
        if (rc != -ENOENT)
            return -1;
        info.isExist = false;
        info.path = path;
        info.mtime = static_cast<uint32_t>(::time(nullptr));
        info.size = 0;
        info.type = FT_FILE;
        info.uid = 0;
        info.gid = 0;
        return 0;
    }
    const FILE_TYPE type = typeFromMode(st.st_mode);
    if (type == FT_ERR)
        return -1;
    info.isExist = true;
    info.path = path;
    info.mtime = static_cast<uint32_t>(st.st_mtime);
    info.size = static_cast<uint64_t>(st.st_size);
    info.type = type;
    info.uid = st.st_uid;
    info.gid = st.st_gid;
    return 0;
}

} // namespace

int GetFileInfo(const ustring& path, FILE_INFO& info) {
    struct stat st {};
    const int rc = ::lstat(path.c_str(), &st) == 0 ? 0 : -errno;
    return fillFileInfo(path, rc, st, info);
}

int GetRootedFileInfo(const ustring& root, const ustring& rel, FILE_INFO& info) {
    struct stat st {};
    int rc = RootedStat(root, rel, st);
    // Below a root a file on the way (a folder replaced by a file) means nothing is at the path.
    if (rc == -ENOTDIR)
        rc = -ENOENT;
    const std::string& r = rel.str();
    const ustring full = r.empty() || r == "/" ? root : root + (r[0] == '/' ? "" : "/") + rel;
    return fillFileInfo(full, rc, st, info);
}

int GetRootedItemInfo(const RootedItem& item, const ustring& path, FILE_INFO& info) {
    struct stat st {};
    int rc = item.stat(st);
    if (rc == -ENOTDIR)
        rc = -ENOENT; // as GetRootedFileInfo: a file on the way means nothing is at the path
    return fillFileInfo(path, rc, st, info);
}

int FSStat(const ustring& path, FILE_INFO& info, bool /*do_case_check*/) {
    if (path.empty())
        return -1;
    return GetFileInfo(path, info) == 0 ? 0 : -2;
}

namespace {

// Tells whether fd is a regular file; logs and gives false otherwise.
bool isRegularFile(int fd, const ustring& path) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): CopyFile: fstat(%s): %s\n", path.c_str(),
                strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] file-op(%d): CopyFile: '%s' is not a regular file (type %d)\n",
                path.c_str(), static_cast<int>(typeFromMode(st.st_mode)));
        return false;
    }
    return true;
}

} // namespace

int FSCopy(const ustring& src, const ustring& dst, bool isDelOrigin) {
    // O_NONBLOCK on both sides: a pipe put at either path must not hold open() for ever. Only
    // regular files are copied; the flag changes nothing for them.
    const int in = openLogged(src.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
    if (in < 0)
        return -1;
    if (!isRegularFile(in, src)) {
        ::close(in);
        return -1;
    }
    // O_NOFOLLOW: a link planted at the destination must not redirect the write elsewhere.
    // No O_TRUNC yet: a destination that is the source itself (same path or a hard link)
    // must be found before it is emptied.
    const int out =
        openLogged(dst.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
    if (out < 0) {
        ::close(in);
        return -1;
    }
    struct stat inSt;
    struct stat outSt;
    int rc = 0;
    if (!isRegularFile(out, dst)) {
        rc = -1;
    } else if (fstat(in, &inSt) != 0 || fstat(out, &outSt) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): CopyFile: fstat(%s): %s\n", dst.c_str(),
                strerror(errno));
        rc = -1;
    } else if (inSt.st_dev == outSt.st_dev && inSt.st_ino == outSt.st_ino) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): CopyFile: '%s' and '%s' are one file\n",
                src.c_str(), dst.c_str());
        rc = -1;
    } else if (::ftruncate(out, 0) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): CopyFile: ftruncate(%s): %s\n",
                dst.c_str(), strerror(errno));
        rc = -1;
    }
    if (rc == 0)
        rc = copyBytes(in, out);
    ::close(in); // read-only: nothing to lose on close
    // A partial destination stays in place on failure; it is still synced and closed.
    if (syncAndClose(out) != 0 && rc == 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): CopyFile: fsync/close(%s): %s (%d)\n",
                dst.c_str(), strerror(err), err);
        // Delayed allocation reports a full disk only here.
        rc = (err == ENOSPC || err == EDQUOT) ? -2 : -1;
    }
    if (rc != 0)
        return rc;
    if (isDelOrigin && g_fileOpSyscalls.unlink(src.c_str()) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): FSCopy: cannot remove '%s': %s\n",
                src.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

int FSMKDir(const ustring& path, bool isCreateParent) {
    if (path.empty())
        return -1;
    FILE_INFO info;
    if (GetFileInfo(path, info) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): FSMKDir: Failed to to file info '%s'\n",
                path.c_str());
        return -1;
    }
    if (info.isExist) {
        if (info.type == FT_DIR)
            return 0;
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] file-op(%d): FSMKDir: Create a folder but local file system is not "
                "directory '%s' (%d)\n",
                path.c_str(), static_cast<int>(info.type));
        return -1;
    }
    if (isCreateParent) {
        if (FSMKDirP(path, nullptr, false, 0xFFFFFFFFu) != 0)
            return -2;
    } else if (::mkdir(path.c_str(), 0777) != 0) { // user folders follow the user's umask
        return -2;
    }
    FSChown(path);
    return 0;
}

int FSMKDirP(const ustring& path, const char** stop, bool blForceCreate, unsigned mode) {
    if (path.empty())
        return -1;
    const bool exactMode = mode != 0xFFFFFFFFu;
    const bool doChown = g_owner_uid != 0xFFFFFFFFu || g_owner_gid != 0xFFFFFFFFu;
    const uid_t uid = g_owner_uid != 0xFFFFFFFFu ? static_cast<uid_t>(g_owner_uid) : geteuid();
    const gid_t gid = g_owner_gid != 0xFFFFFFFFu ? static_cast<gid_t>(g_owner_gid) : getegid();

    const std::string& full = path.str();
    // The usual case, a folder that is there already, costs one stat instead of one per
    // component (the loop below leaves existing folders as they are).
    struct stat whole;
    if (::stat(full.c_str(), &whole) == 0 && S_ISDIR(whole.st_mode)) {
        if (stop)
            *stop = path.c_str() + full.size();
        return 0;
    }
    size_t pos = 0;
    while (pos < full.size() && full[pos] == '/')
        ++pos; // a leading "/" stays
    while (pos < full.size()) {
        size_t end = full.find('/', pos);
        if (end == std::string::npos)
            end = full.size();
        const bool last = full.find_first_not_of('/', end) == std::string::npos;
        const std::string prefix = full.substr(0, end);
        auto fail = [&]() {
            if (stop)
                *stop = path.c_str() + end;
            return -1;
        };

        struct stat st;
        bool create = false;
        if (::stat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                if (!blForceCreate) {
                    errno = last ? EEXIST : ENOTDIR;
                    return fail();
                }
                if (::unlink(prefix.c_str()) != 0)
                    return fail();
                create = true;
            }
        } else if (errno == ENOENT) {
            create = true;
        } else {
            return fail();
        }
        if (create) {
            // The exact mode goes on by chmod: changing the umask would race with other threads.
            if (::mkdir(prefix.c_str(), exactMode ? (mode & 07777) : 0777) != 0) {
                if (errno != EEXIST || ::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                    return fail();
                }
            } else {
                if (exactMode && ::chmod(prefix.c_str(), mode & 07777) != 0)
                    return fail();
                if (doChown && ::chown(prefix.c_str(), uid, gid) != 0) {
                    const int err = errno;
                    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): FSMKDirP: chown(%s): %s\n",
                            prefix.c_str(), strerror(err));
                    errno = err;
                    return fail();
                }
            }
        }
        pos = end;
        while (pos < full.size() && full[pos] == '/')
            ++pos;
    }
    if (stop)
        *stop = path.c_str() + full.size();
    return 0;
}

int FSRename(const ustring& from, const ustring& to, bool /*do_case_check*/) {
    if (from.empty() || to.empty())
        return -1;
    FILE_INFO info;
    if (FSStat(from, info) != 0 || !info.isExist)
        return -2;
    if (g_fileOpSyscalls.rename(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno == ENAMETOOLONG)
        return -100;
    if (errno != EXDEV) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): FSRename: rename('%s', '%s'): %s\n",
                from.c_str(), to.c_str(), strerror(errno));
        return -3;
    }
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return -2;
    if (S_ISREG(st.st_mode))
        return moveFileAcross(from, to, st) == 0 ? 0 : -3;
    if (S_ISDIR(st.st_mode))
        return moveFolderAcross(from, to, st);
    // Links, pipes, devices and sockets cannot be carried over by copying their bytes.
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] file-op(%d): FSRename: cannot move '%s' (type %d) to another file system\n",
            from.c_str(), static_cast<int>(typeFromMode(st.st_mode)));
    errno = EXDEV;
    return -3;
}

int FSRemove(const ustring& path, bool /*allowundo*/) {
    if (path.empty())
        return -1;
    FILE_INFO info;
    if (GetFileInfo(path, info) != 0)
        return -1;
    if (!info.isExist)
        return 0;
    std::string target = path.str();
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    // The folder part is the caller's to trust; the last name is removed relative to it, as
    // itself when it is a link, and a folder's contents without following any link inside.
    const size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const int rc = RootedRemove(ParentFolderOf(target), name);
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): FSRemove: '%s': %s\n", target.c_str(),
                strerror(-rc));
        return -3;
    }
    return 0;
}

int FSMktemp(const ustring& folder, ustring& path) {
    if (folder.empty()) { // "/XXXXXX" would land in the root folder
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): mkstemp(%s): %s\n", "",
                strerror(EINVAL));
        errno = EINVAL;
        return -1;
    }
    char buf[4096];
    const int n = snprintf(buf, sizeof(buf), "%s/XXXXXX", folder.c_str());
    if (n < 0 || static_cast<size_t>(n) >= sizeof(buf)) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): mkstemp(%s): %s\n", folder.c_str(),
                strerror(ENAMETOOLONG));
        errno = ENAMETOOLONG;
        return -1;
    }
    // mkstemp creates exclusively with mode 0600; the file stays private.
    const int fd = mkostemp(buf, O_CLOEXEC);
    if (fd < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): mkstemp(%s): %s\n", buf,
                strerror(errno));
        return -1;
    }
    // Not synced: the empty file only holds the name. Whoever fills it syncs what it writes
    // before anything depends on it, and an empty file lost in a crash costs nothing.
    if (g_fileOpSyscalls.close(fd) != 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] file-op(%d): mkstemp(%s): %s\n", buf, strerror(err));
        ::unlink(buf);
        errno = err;
        return -1;
    }
    path = buf;
    return 0;
}

int FSCreateTempPath(const ustring& folder, ustring& path) {
    path = TmpNameGen::getInstance().getTmpPath(folder);
    return path.empty() ? -1 : 0;
}

int FSUTime(const ustring& path, long atime, long mtime) {
    struct utimbuf times;
    times.actime = static_cast<time_t>(atime);
    times.modtime = static_cast<time_t>(mtime);
    return ::utime(path.c_str(), &times) == 0 ? 0 : -1;
}

bool FSTimeEqual(long a, long b) {
    return a == b;
}

bool isFileLocked(const ustring& path, int mode) {
    if (::access(path.c_str(), mode) == 0)
        return false;
    return errno == EPERM || errno == EACCES;
}

bool IsMSDOS(const ustring& path) {
    struct statfs fs;
    if (::statfs(path.c_str(), &fs) != 0) {
        ORV_LOG(
            Logger::L_ERR, kTag,
            "[ERROR] file-op(%d): IsSupportLargeFile: Failed to get file system info '%s'. %s\n",
            path.c_str(), strerror(errno));
        return false;
    }
    if (static_cast<long>(fs.f_type) != kMsdosSuperMagic)
        return false;
    ORV_LOG(Logger::L_WARNING, kTag,
            "[WARNING] file-op(%d): Detect a MSDOS platform for path '%s'.\n", path.c_str());
    return true;
}

int FSGetRealPath(ustring& path) {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] file-op(%d):  org path [%s]\n", path.c_str());
    std::unique_ptr<char, FreeDeleter> real(::realpath(path.c_str(), nullptr));
    if (!real)
        return -1;
    path = real.get();
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] file-op(%d):  get full path [%s]\n", path.c_str());
    return 0;
}

bool IsValidSyncFolder(const ustring& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        ORV_LOG(Logger::L_ERR, "default_component",
                "[ERROR] policy(%d): fail to lstat file type [%s]\n", path.c_str());
        return false;
    }
    return S_ISDIR(st.st_mode);
}
