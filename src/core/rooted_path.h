// Rooted paths: open, create, make folder, remove and rename a path below a root folder, so
// that no component below the root is a symbolic link and none leads out of it.
// Free functions without state; the only thing that outlives a call is the descriptor returned.
// Thread-safe: any thread may call them. g_rootedPathHooks is set by tests only, between calls.
#pragma once

#include "core/ustring.h"

#include <sys/stat.h>
#include <sys/types.h>

// How paths are read. `root` is trusted and opened as given (links in it are followed). `rel`
// names something below it: names separated by "/", where leading, repeated and trailing "/"
// and "." components mean nothing (so a session event path such as "/a/b" works as is).
// Below the root no component may be a symbolic link, in the middle or at the end, and none
// may be "..". Paths are resolved with openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) where the
// kernel has it, else by a walk that opens one component at a time with O_NOFOLLOW; both give
// the same results.
//
// Every function returns 0 (or a descriptor) on success and a negative errno value on failure:
//   -ELOOP   a component below the root is a symbolic link
//   -EXDEV   rel holds a ".." component
//   -EINVAL  rel names nothing where a name is needed, or holds a NUL byte
//   -ENXIO   RootedOpen: a pipe, socket or device is there
//   -EISDIR  RootedOpen: a folder is there and O_DIRECTORY was not asked
//   -ENOENT, -ENOTDIR, -EEXIST, -EACCES, -ENOSPC, ... as the system call gave them.
// Nothing is logged but which entry inside a folder RootedRemove could not remove: the caller
// knows what the path means and says so.

// Opens root/rel with the open(2) `flags` and, when it creates, `mode` (less the umask).
// O_NOFOLLOW and O_CLOEXEC are always added. Only a regular file is opened (a folder when flags
// hold O_DIRECTORY): a pipe, socket or device is refused (-ENXIO) without blocking. The
// descriptor.
[[nodiscard]] int RootedOpen(const ustring& root, const ustring& rel, int flags,
                             mode_t mode = 0600);

// Creates a new empty file (0600, exclusive) with a random name in the folder root/folder and
// opens it for reading and writing. `rel` receives its path below the root. The descriptor.
[[nodiscard]] int RootedMakeTemp(const ustring& root, const ustring& folder, ustring& rel);

// Creates the folder root/rel with `mode` (less the umask); with `parents`, missing folders on
// the way too. 0, also when it is a folder already; -EEXIST when something else is there.
[[nodiscard]] int RootedMakeFolder(const ustring& root, const ustring& rel, mode_t mode,
                                   bool parents);

// Removes root/rel: a file, special file or link (as itself), or a folder with everything in
// it (links inside are removed, never followed). 0, also when it is already missing.
[[nodiscard]] int RootedRemove(const ustring& root, const ustring& rel);

// Moves root/from to root/to. Without `replace` an existing target is never replaced
// (-EEXIST); with it, the target is replaced as rename(2) does.
[[nodiscard]] int RootedRename(const ustring& root, const ustring& from, const ustring& to,
                               bool replace);

// Reads the status of root/rel itself (a link there is described, never followed; rel naming
// nothing is the root). 0 with st filled, or -errno as above.
[[nodiscard]] int RootedStat(const ustring& root, const ustring& rel, struct stat& st);

// Test hooks. forceWalk resolves by the component walk even where openat2 works. afterStep,
// when set, runs after each folder below the root is opened and once more after the folder
// that holds the last component is resolved (`done` is how much of rel is resolved so far),
// so a test can swap a component for a link between two steps.
struct RootedPathHooks {
    bool forceWalk = false;
    void (*afterStep)(const char* done) = nullptr;
};
extern RootedPathHooks g_rootedPathHooks;
