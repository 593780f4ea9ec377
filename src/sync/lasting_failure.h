// Lasting failures: whether an action failed for a reason that trying again cannot change,
// judged from the local side of the event's path (a name too long for the local file system, a
// link or a file on the way, a full disk, a folder on the way that refuses writing) or from what
// the action found (a reply whose content is not what it promised). The worker sets such events
// aside instead of retrying them every few seconds.
// Free functions; no state.
// Thread-safe: each call works on its own descriptors.
#pragma once

#include "core/ustring.h"

// What the action itself found, when it knows better than a look at the path: a reply that lied,
// a write into a folder on the way that was refused (its placing or removing failed for
// permission), or an item that refuses reading to this process (its mode, owner or a folder on
// the way). Only a change of attributes (or a rescan) can end the last two.
// A file placed into a folder whose file system is full (another one than the session folder's,
// a mount point below it) is set aside until space may be free there.
enum class LastingHint {
    kNone,
    kContentMismatch,
    kUnwritableFolder,
    kUnreadableItem,
    kNoSpaceInFolder
};

// The reason texts, as the log, the tray report and get_status show them.
inline constexpr const char* kLastingNameTooLong = "name too long for the local file system";
inline constexpr const char* kLastingPathTooLong = "path too long for the local file system";
inline constexpr const char* kLastingLinkOnTheWay = "a symbolic link on the way";
inline constexpr const char* kLastingFileOnTheWay = "a file on the way";
inline constexpr const char* kLastingDiskFull = "the local disk is full";
inline constexpr const char* kLastingContentMismatch =
    "the downloaded content does not match what the reply promised";
inline constexpr const char* kLastingUnreadable = "the item cannot be read";
// Not a failure but reported as one (once, with the folder's path): a synced folder that a link
// replaced goes from the share, and what the link leads to is never synced.
inline constexpr const char* kLinkInPlaceOfFolder =
    "a symbolic link took the folder's place; links are not synced";

// The reason of a folder that refuses writing; folder is its session path ("/" first).
ustring UnwritableFolderReason(const ustring& folder);
// The reason of a folder whose file system has no space left for a file placed there.
ustring NoSpaceInFolderReason(const ustring& folder);
// Whether the reason is one NoSpaceInFolderReason gave: space freed may end it.
bool IsNoSpaceReason(const ustring& reason);
// The reason of an event that failed every one of its tries with code, for no cause the worker
// knows to last: it is set aside like a lasting failure, so that it holds up nothing else.
ustring KeepsFailingReason(int code);

// Whether this process may write into the folder at path (relative to dirfd, as faccessat
// takes them): false only when the kernel refuses for permission, an immutable flag or a
// read-only mount; a folder that is missing is another fault, reported as such.
bool FolderTakesWrites(int dirfd, const char* path);

// Whether a failed write into a folder (a rename, a removal or a folder made, as -errno) was
// refused by that folder: permission, an immutable flag or a read-only mount.
bool RefusedByFolder(int rc);

// Whether a failed write (as -errno) found no space left: the file system full, or the quota.
bool NoSpaceLeft(int rc);

// Whether a failure with this shared error code may have a lasting local cause at all; codes
// of the connection, the server and the session folder never do (they have reports of their
// own and pass with time or the user's action elsewhere). A locked item (ERR_LOCKED_FILE) lasts
// only when the action says what refused it (see LastingReason).
bool MayLast(int code);

// Whether a request failed for the connection: it broke or the peer did not answer in time.
// Such a failure is tried again after a pause that grows while it lasts (the same steps as a
// set-aside event's), not every few seconds. An interrupted transfer (its worker was told to
// stop) is not one.
bool FailedForTheConnection(int code);

// The reason why the failure of the event at rel below root (a session-relative path, "/"
// first) cannot pass by itself, or "" when nothing lasting was found. code is the action's
// shared error code; hint what the action found. With kUnwritableFolder the deepest folder on the
// way that is there is looked at: where the item (or a missing folder above it) would be made,
// or whence it would go. With kUnreadableItem the action's own finding is the reason.
ustring LastingReason(const ustring& root, const ustring& rel, int code, LastingHint hint);
