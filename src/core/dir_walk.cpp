// Folder listing (FSOpenDir, FSReadDir, FSCloseDir) and tree traversal (TraverseDir).
// Symbolic links are never followed: a link to a folder is reported and passed on as a link.
// A listing that fails part-way is an error, never a short but "complete" listing: callers
// derive removals from listings.
#include "core/file_op.h"

#include "core/logger.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

const char* const kTag = "file_op_debug";

FILE_TYPE typeFromDirent(unsigned char d_type) {
    switch (d_type) {
    case DT_REG:
        return FT_FILE;
    case DT_DIR:
        return FT_DIR;
    case DT_LNK:
        return FT_SLINK;
    case DT_CHR:
    case DT_BLK:
        return FT_DEV;
    case DT_FIFO:
        return FT_FIFO;
    case DT_SOCK:
        return FT_SOCK;
    default:
        return FT_ERR;
    }
}

// The entry's type; file systems that leave the listing's type unknown are asked by lstat.
FILE_TYPE entryType(const struct dirent* de, const ustring& full) {
    if (de->d_type != DT_UNKNOWN)
        return typeFromDirent(de->d_type);
    FILE_INFO info;
    // GetFileInfo succeeds for a missing path and calls it FT_FILE, so without the isExist test an
    // entry deleted since the listing would pass as a file.
    if (GetFileInfo(full, info) != 0 || !info.isExist)
        return FT_ERR;
    return info.type;
}

// Reads the next entry of dp, skipping "." and "..". 1 with *out set, 0 at the end, -1 on a
// read error (errno set).
int nextEntry(DIR* dp, struct dirent** out) {
    for (;;) {
        // readdir returns null both at the end and on failure and leaves errno alone at the end,
        // so it must be cleared before each call.
        errno = 0;
        struct dirent* de = ::readdir(dp);
        if (de == nullptr)
            return errno == 0 ? 0 : -1;
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
            continue;
        *out = de;
        return 1;
    }
}

} // namespace

// Walks depth first, each folder before its contents: for a folder a holding b/c, the callback
// gets a, a/b, a/b/c. Any non-zero callback result ends the whole walk with -2; -1 means bad
// arguments or that folder is not a directory. One directory stream stays open per level of depth.
int TraverseDir(const ustring& folder, TraverseDirCallback callback, void* priv) {
    if (folder.empty() || callback == nullptr)
        return -1;
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] file-op(%d): TraverseDir: '%s' is not directory, stop here\n",
                folder.c_str());
        return -1;
    }
    DIR* dp = ::opendir(folder.c_str());
    if (dp == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] file-op(%d): TraverseDir: Failed to open directory '%s'. %s\n",
                folder.c_str(), strerror(errno));
        return -2;
    }
    int rc = 0;
    // The folder is opened before it is reported, so the callback never sees a folder that cannot
    // be opened.
    if (callback(folder, priv) != 0) {
        rc = -2;
    } else {
        struct dirent* de = nullptr;
        for (;;) {
            const int got = nextEntry(dp, &de);
            if (got == 0)
                break;
            if (got < 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] file-op(%d): TraverseDir: Failed to read directory '%s'. %s\n",
                        folder.c_str(), strerror(errno));
                rc = -2;
                break;
            }
            const ustring full = folder + "/" + de->d_name;
            // An entry of unknown type (FT_ERR) goes to the callback like a file. The -1 of a
            // subfolder that vanished after being listed becomes -2 here and stops the walk.
            const int sub = entryType(de, full) == FT_DIR ? TraverseDir(full, callback, priv)
                                                          : callback(full, priv);
            if (sub != 0) {
                rc = -2;
                break;
            }
        }
    }
    ::closedir(dp);
    return rc;
}

// dh is filled only on success. Bit 0 of flag makes FSReadDir fetch each entry's time and size, at
// the cost of one lstat per entry.
int FSOpenDir(const ustring& path, int flag, DIR_HANDLE& dh) {
    DIR* dp = ::opendir(path.c_str());
    if (dp == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] file-op(%d): FSOpenDir: Failed to open directory '%s'. %s\n", path.c_str(),
                strerror(errno));
        return -1;
    }
    dh.path = path;
    dh.flag = flag;
    dh.dp = dp;
    return 0;
}

// Gives 1 with entry filled, 0 at the end, -1 on an error. Unlike nextEntry it also hands out "."
// and "..", which callers such as moveFolderAcross skip themselves.
int FSReadDir(DIR_HANDLE& dh, DIR_ENTRY& entry) {
    if (dh.dp == nullptr) {
        errno = EBADF;
        return -1;
    }
    errno = 0;
    const struct dirent* de = ::readdir(dh.dp);
    if (de == nullptr) {
        if (errno == 0)
            return 0;
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] file-op(%d): FSOpenDir: Failed to read directory '%s'. %s\n",
                dh.path.c_str(), strerror(errno));
        return -1;
    }
    const ustring full = dh.path + "/" + de->d_name;
    if (dh.flag & 1) {
        FILE_INFO info;
        // An entry deleted since readdir is no failure here: FSStat still returns 0, with the
        // current time and size 0.
        if (FSStat(full, info) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] file-op(%d): FSOpenDir: Failed to get info for '%s'\n", full.c_str());
            return -1;
        }
        entry.mtime = info.mtime;
        entry.size = info.size;
    } else {
        // Callers reuse one DIR_ENTRY across calls, so the fields are reset rather than left with
        // an earlier entry's values.
        entry.mtime = 0;
        entry.size = 0;
    }
    entry.name = de->d_name;
    entry.type = entryType(de, full);
    return 1;
}

void FSCloseDir(DIR_HANDLE& dh) {
    if (dh.dp != nullptr)
        ::closedir(dh.dp);
    // With dp null, a second close does nothing and a later FSReadDir fails with EBADF instead of
    // using a closed stream.
    dh.dp = nullptr;
    dh.path = ustring();
}
