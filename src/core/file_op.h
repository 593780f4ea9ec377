// File operations: free functions over the POSIX file system (stat, copy, move, removal,
// folder creation, temporary files, listing, traversal and small tests), on ustring paths.
// Stateless apart from the folder owner pair, which is set once at start-up by FSInitialize.
// Thread-safe: every call may run on any thread; the owner pair is written before threads start.
#pragma once

#include "core/ustring.h"

#include <cstdint>
#include <dirent.h>

class RootedItem;

// The kind of a file-system object. Objects are examined without following symbolic links.
typedef enum _FILE_TYPE_tag {
    FT_ERR = 0,   // no recognised type (or the listing does not report one)
    FT_FILE = 1,  // regular file
    FT_DIR = 2,   // folder
    FT_SLINK = 3, // symbolic link
    FT_HLINK = 4, // hard link; never produced
    FT_DEV = 5,   // character or block device
    FT_FIFO = 6,  // named pipe
    FT_SOCK = 7,  // socket
} FILE_TYPE;

// What GetFileInfo learned about one path. `name` is never filled by the functions here:
// callers that want the last path component set it themselves.
typedef struct _FILE_INFO_tag {
    ustring path;
    ustring name;
    FILE_TYPE type = FT_ERR;
    uint32_t mtime = 0; // seconds since the epoch
    uint64_t size = 0;  // bytes
    bool isExist = false;
    uint32_t uid = 0;
    uint32_t gid = 0;

    _FILE_INFO_tag() = default;
    // Owner and group do not take part in the comparison.
    bool operator==(const _FILE_INFO_tag& other) const {
        return isExist == other.isExist && size == other.size && mtime == other.mtime &&
               type == other.type && path == other.path && name == other.name;
    }
    bool operator!=(const _FILE_INFO_tag& other) const { return !(*this == other); }
} FILE_INFO;

// An open folder listing. `flag` bit value 1 makes FSReadDir fill each entry's time and size.
struct DIR_HANDLE {
    ustring path;
    int flag = 0;
    DIR* dp = nullptr;
};

// One entry of a folder listing; `name` is the bare entry name.
struct DIR_ENTRY {
    ustring name;
    FILE_TYPE type = FT_ERR;
    uint32_t mtime = 0;
    uint64_t size = 0;
};

// Called by TraverseDir for every path it meets; a non-zero result stops the walk.
typedef int (*TraverseDirCallback)(const ustring& path, void* pPriv);

// Owner given to the folders this module creates; the all-ones value leaves that id unchanged.
void FSInitialize(unsigned uid, unsigned gid);
// chown of the path to the owner pair; a failure is logged.
void FSChown(const ustring& path);
// Nothing to do; kept for callers that initialise per path. Always 0.
int FSInit(const ustring& path);

// The path is not empty and access(F_OK) succeeds. do_case_check has no effect.
[[nodiscard]] bool IsFileExist(const ustring& path, bool do_case_check = false);
// lstat into info. A missing path is not an error: 0 with isExist false, type FT_FILE, size 0
// and mtime the current time. -1 on any other failure or an unknown object type.
[[nodiscard]] int GetFileInfo(const ustring& path, FILE_INFO& info);
// GetFileInfo for root/rel resolved through the rooted-path layer (no component followed through
// a link; see core/rooted_path.h); `path` becomes the root joined with rel. A link on the way or
// a ".." in rel: -1. A file on the way counts as missing (isExist false).
[[nodiscard]] int GetRootedFileInfo(const ustring& root, const ustring& rel, FILE_INFO& info);
// GetRootedFileInfo for an item whose folder is open already (RootedItem): the name is looked at
// in that folder. An item whose open failed answers as GetRootedFileInfo would have (a missing
// folder or a file on the way: isExist false; anything else: -1). `path` becomes info.path.
[[nodiscard]] int GetRootedItemInfo(const RootedItem& item, const ustring& path, FILE_INFO& info);
// GetFileInfo for a non-empty path: 0; -1 for an empty path; -2 when GetFileInfo fails.
[[nodiscard]] int FSStat(const ustring& path, FILE_INFO& info, bool do_case_check = false);
// Copies a file's bytes to dst (created or truncated; a symbolic link at dst is refused).
// Both sides must be regular files: a pipe, device or socket on either side is refused (-1)
// without blocking. 0; -2 when a write fails for lack of space; -1 on any other failure (a
// partial destination is left in place). With isDelOrigin the source is removed after a
// complete copy.
[[nodiscard]] int FSCopy(const ustring& src, const ustring& dst, bool isDelOrigin);
// Creates one folder (or with its missing parents). 0 (also when it is already a folder);
// -1 for an empty path, an existing non-folder or a stat failure; -2 when creation fails.
[[nodiscard]] int FSMKDir(const ustring& path, bool isCreateParent);
// Creates every missing folder along path, with the exact mode given (the all-ones value
// means 0777 less the umask). An existing non-folder on the way fails with EEXIST (last
// component) or ENOTDIR (inner one) unless blForceCreate, which replaces it by a folder.
// When stop is given it points into path's text: just after the failed component, or at the
// end on success. 0 or -1.
[[nodiscard]] int FSMKDirP(const ustring& path, const char** stop, bool blForceCreate,
                           unsigned mode);
// Moves a file or folder, also across file systems; an existing target may be replaced.
// 0; -1 empty path; -2 source missing or not examinable; -3 the move failed (across file
// systems, whatever did not move stays at the source); -100 a name too long.
[[nodiscard]] int FSRename(const ustring& from, const ustring& to, bool do_case_check = false);
// Removes a file, link or special file, or a folder with everything in it (links inside are
// removed as links). 0 (also for a missing path); -1 empty path or stat failure; -3 failure.
// The folders on the way are the caller's to trust: a path below a root that others can
// write to goes through RootedRemove (core/rooted_path.h), which refuses links on the way.
[[nodiscard]] int FSRemove(const ustring& path, bool allowundo = false);
// Creates an empty private file (0600, exclusive) with a unique name in folder. 0 or -1.
// As with FSRemove the folder is trusted as given; below a root use RootedMakeTemp.
[[nodiscard]] int FSMktemp(const ustring& folder, ustring& path);
// path = a random path in folder; creates nothing. 0; -1 when the result is empty.
[[nodiscard]] int FSCreateTempPath(const ustring& folder, ustring& path);
// Sets access and modification times (seconds). 0 or -1.
[[nodiscard]] int FSUTime(const ustring& path, long atime, long mtime);
[[nodiscard]] bool FSTimeEqual(long a, long b);

// Walks a folder tree: the callback sees each folder before its entries; symbolic links are
// not followed. 0 when complete; -1 bad arguments or not a folder; -2 stopped by the callback,
// or a folder that cannot be opened or listed.
[[nodiscard]] int TraverseDir(const ustring& folder, TraverseDirCallback callback, void* priv);
// Opens a folder listing into dh. 0, or -1 (logged).
[[nodiscard]] int FSOpenDir(const ustring& path, int flag, DIR_HANDLE& dh);
// Reads the next entry ("." and ".." included): 1 for an entry, 0 at the end, -1 on error.
[[nodiscard]] int FSReadDir(DIR_HANDLE& dh, DIR_ENTRY& entry);
// Closes the listing and clears dp and path.
void FSCloseDir(DIR_HANDLE& dh);

// True when access(path, mode) is refused with EPERM or EACCES; a missing file is not locked.
[[nodiscard]] bool isFileLocked(const ustring& path, int mode);
// True when the path lies on a FAT file system.
[[nodiscard]] bool IsMSDOS(const ustring& path);
// Replaces path by its canonical absolute form. 0, or -1 with path unchanged.
[[nodiscard]] int FSGetRealPath(ustring& path);
// True when the path itself (not a link to one) is a folder.
[[nodiscard]] bool IsValidSyncFolder(const ustring& path);
