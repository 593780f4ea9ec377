// Rooted paths: open, create, make folder, remove and rename a path below a root folder, so
// that no component below the root is a symbolic link and none leads out of it.
// Free functions without state (the only thing that outlives a call is the descriptor returned),
// and RootedItem, which holds the folder of one item for several looks at it.
// Thread-safe: any thread may call them. g_rootedPathHooks is set by tests only, between calls.
#pragma once

#include "core/unique_fd.h"
#include "core/ustring.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <string>
#include <vector>

// How paths are read. `root` is trusted and opened as given (links in it are followed), unless
// it is a pinned folder or lies below one (PinRoot below). `rel`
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
//   -ESTALE  the root is (or lies below) a pinned folder that is no longer the one pinned:
//            a link, another folder or something else stands at its path now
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
// the way too. 0, also when it is a folder already, and when it was made and at once replaced
// or removed by someone else; -EEXIST when something else is there.
[[nodiscard]] int RootedMakeFolder(const ustring& root, const ustring& rel, mode_t mode,
                                   bool parents);

// Removes root/rel: a file, special file or link (as itself), or a folder with everything in
// it (links inside are removed, never followed). 0, also when it is already missing.
[[nodiscard]] int RootedRemove(const ustring& root, const ustring& rel);

// Moves root/from to root/to. Without `replace` an existing target is never replaced
// (-EEXIST); with it, the target is replaced as rename(2) does.
[[nodiscard]] int RootedRename(const ustring& root, const ustring& from, const ustring& to,
                               bool replace);

// Pins the folder at `root` (a session folder): from now on until UnpinRoot, a root that is
// this path, or a path below it, is reached only while the folder found at the path, its own
// name not followed as a link, is the one pinned (same device and inode). A link or another
// folder put in its place is never followed: every function here answers -ESTALE. Pinning a
// path again pins what is there now. 0; -ELOOP when root is a link, -ENOTDIR when it is not a
// folder, -EINVAL for an empty path, "/" or a NUL byte, -errno when it cannot be looked at.
[[nodiscard]] int PinRoot(const ustring& root);
// The pin of root goes (nothing when there is none); UnpinAllRoots: every pin goes.
void UnpinRoot(const ustring& root);
void UnpinAllRoots();

// Opens the root itself as a folder, O_PATH or O_RDONLY as `flags` say (O_DIRECTORY and
// O_CLOEXEC added), with the pin's check above. The descriptor or -errno.
[[nodiscard]] int RootedOpenRoot(const ustring& root, int flags);

// Reads the status of root/rel itself (a link there is described, never followed; rel naming
// nothing is the root). 0 with st filled, or -errno as above.
[[nodiscard]] int RootedStat(const ustring& root, const ustring& rel, struct stat& st);

// One item below a root, for a caller that looks at it several times: the folder that holds
// its last name is opened once (no link on the way, as everywhere here) and every look and open
// after that acts on that name in that folder, never following a link there.
//
// The folder stays the one opened whatever later happens to its name: renamed, moved out of the
// root or replaced by a link, it is still what the descriptor reads. Before what was seen
// through it is taken as the state of root/rel, stillLeadsHere() resolves the path again.
// Not thread-safe: one owner at a time. Neither copied nor moved.
class RootedItem {
public:
    RootedItem() = default;

    // Opens the folder that holds rel's last name below root (for reading; a name at the top is
    // looked up in the root itself). 0 or -errno as the functions above; a rel that names the
    // root itself: -EINVAL. Every call below answers this error until an open succeeds.
    [[nodiscard]] int open(const ustring& root, const ustring& rel);
    // 0 once open, else what open answered (-EINVAL before any open).
    int error() const { return m_error; }

    // The status of the name itself (a link is described, never followed). 0 or -errno.
    [[nodiscard]] int stat(struct stat& st) const;
    // access(2) of the name itself with the real ids; a link is tested as itself. 0 or -errno.
    [[nodiscard]] int access(int mode) const;
    // Opens the name as RootedOpen does (same flags, same refusals). The descriptor or -errno.
    [[nodiscard]] int openFile(int flags, mode_t mode = 0600) const;
    // Whether rel still leads from the root to the folder held: resolved again by its path with
    // no link followed. 0; -ESTALE when the path leads to another folder now; -errno when it
    // leads nowhere (-ENOENT, -ELOOP for a link on the way, ...). A name at the top: 0.
    [[nodiscard]] int stillLeadsHere() const;

private:
    int folder() const;

    UniqueFd m_root;   // the root as opened (O_PATH)
    UniqueFd m_folder; // the folder of the name, or none when that is the root
    struct stat m_folderState {};
    std::vector<std::string> m_folderPath;
    std::string m_name;
    int m_error = -EINVAL;
};

// Test hooks. forceWalk resolves by the component walk even where openat2 works. afterStep,
// when set, runs after each folder below the root is opened and once more after the folder
// that holds the last component is resolved, by RootedItem::open too (`done` is how much of rel is
// resolved so far), so a test can swap a component for a link between two steps.
struct RootedPathHooks {
    bool forceWalk = false;
    void (*afterStep)(const char* done) = nullptr;
};
extern RootedPathHooks g_rootedPathHooks;
