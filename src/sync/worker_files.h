// Small helpers the worker's actions share for items below the session folder: a descriptor
// guard, the path of a full path below the root, the test that a file did not change between two
// looks at its descriptor, the looks at an item through its open folder, the time grain of FAT
// folders, and the one read of a file that gives its hash and its block signature. Free functions
// and a move-less guard; nothing here keeps state beyond the guard's descriptor. Called on a
// worker's own thread; nothing here locks.
#pragma once

#include "core/file_op.h"
#include "core/unique_fd.h"
#include "core/ustring.h"

class RootedItem;
class SimpleFileReader;

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

// Every signature the worker writes or records uses these: the server keeps it for the next
// delta, and `rdiff signature -H md4 -R rollsum -b 2048 -S 8` writes the same bytes.
constexpr unsigned kSignatureBlockSize = 2048;
constexpr unsigned kSignatureHashSize = 8;

// An open descriptor (or a negative value meaning none), closed when it leaves scope.
using ScopedFd = UniqueFd;

// The session folder without trailing "/" (the stored form may carry one); "/" stays "/".
std::string TrimmedRoot(const ustring& root);

// The path of `full` below the session folder, with its leading "/" ("/a/b"); "" when it does
// not lie below it (the folder itself included).
std::string RelBelowRoot(const ustring& root, const ustring& full);

// Nothing was written to the file between two looks at its descriptor (same inode and size,
// times to the nanosecond, so a same-size write within the second shows too).
bool SameFileState(const struct stat& a, const struct stat& b);

// The folder that holds rel below root, opened for reading (to be synced after a rename into
// it): the root itself for a name at the top ("", "/" or "/name"). A descriptor or -errno.
int OpenFolderOf(const ustring& root, const std::string& rel);

// Whether the item root/rel is refused to this process for `mode` (access(2)'s R_OK, W_OK),
// judged below the session folder without following any link: a folder on the way that cannot
// be entered refuses it, and a link is tested as itself. The session folder itself ("" or "/")
// by the root's path.
bool ItemLocked(const ustring& root, const ustring& rel, int mode);

// The item root/rel as the worker's records see it (GetRootedFileInfo, the FAT time grain applied
// when msdos): through the folder `at` holds when it is open (see RootedItem), else by the path.
// 0 or -1 as GetRootedFileInfo.
int LookAtItem(const RootedItem* at, const ustring& root, const ustring& rel, bool msdos,
               FILE_INFO& info);

// Whether root/rel still names the file whose status is `now` (same device and inode), resolved
// again from the root with no link followed: when `at` is open, its folder must still be where
// the path leads and the name in it that file; else the path is resolved whole.
bool StillNamed(const RootedItem* at, const ustring& root, const ustring& rel,
                const struct stat& now);

// A modification time in seconds as the records keep it: bit 0 cleared in FAT session folders.
uint32_t GrainedTime(time_t seconds, bool msdos);
// Whether a file of this time and size, recorded by a read done by the second recorded_at,
// may have been rewritten unseen in that read's second (same size, same whole second): then its
// content must decide. An empty file never. (worker_weak_check.cpp)
bool RacyRecord(uint32_t mtime, uint64_t size, uint32_t recorded_at, bool msdos);

// Sets reader up for the one read of the open file fd (path only names it in diagnostics): its
// MD4 into hash and its block signature, with the parameters above, into sig_path; abort_flag
// stops the read. The caller may add more handlers (delta, copy) before it reads.
void SetUpHashAndSignature(SimpleFileReader& reader, int* abort_flag, const ustring& path, int fd,
                           ustring& hash, const ustring& sig_path);
