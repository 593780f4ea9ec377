// The session folder's own medium, by the facts recorded when it was watched. A session folder
// that is itself a mount point (or a subvolume: another device than its parent's) stands for its
// medium: found on its parent's device, the medium is missing and what the bare mount folder
// holds (nothing, or a stray file written there) is not the share's content gone or changed.
// One that never was its own medium and is found empty was made again by the person, and gets
// the share's content. Where nothing was recorded for it, an empty folder whose records list
// items is held, as an unmounted medium's mount point would be.
//
// The fact, as the detector updates it at each watch (FolderMediumAtWatch) and the rescan of the
// session folder confirms it (FolderMediumConfirmed), from -> to:
//   any            -> kOwn         its own medium now
//   kOwn           -> kOwn         on its parent's device now: the medium is missing (kept
//                                  until the medium is back, or another folder is chosen)
//   kUnknown       -> kParentOnce  on its parent's device now, nothing recorded before (a file
//                                  of an earlier release: a medium may be missing right now)
//   kParentOnce    -> kParent      a rescan compared the folder on its parent's device
//   kParent        -> kParent
// Free functions without state; thread-safe.
#pragma once

#include <cstdint>

// Stored as these numbers (FileEventDB::setFolderMedium).
enum class FolderMedium : int {
    kUnknown = 0,    // nothing recorded for the folder at this path
    kOwn = 1,        // a medium of its own when watched
    kParent = 2,     // on its parent's device, known so before its contents were compared
    kParentOnce = 3, // on its parent's device when first recorded; not yet confirmed
};

// The fact to record when the folder is watched; own_now as OwnMedium (detect/mount_table.h)
// gives it (-1: cannot be told, the fact stays).
FolderMedium FolderMediumAtWatch(FolderMedium recorded, int own_now);

// The fact after a rescan compared the whole session folder as it stands (own_now as above).
FolderMedium FolderMediumConfirmed(FolderMedium recorded, int own_now);

// What the rescan of the session folder does with it.
enum class SessionFolderVerdict {
    kCompare,       // compared as it stands
    kMediumMissing, // recorded as its own medium, on its parent's device now: held
    kEmptyHeld,     // empty while its records list items, nothing tells why: held
    kMadeAgain,     // empty, never its own medium: made again; the share's content comes
};

struct SessionFolderFacts {
    FolderMedium recorded = FolderMedium::kUnknown;
    int own_now = -1;              // OwnMedium now
    bool empty = false;            // found empty while its records list items
    bool chosen_elsewhere = false; // another folder chosen at another path than the rows'
};

SessionFolderVerdict JudgeSessionFolder(const SessionFolderFacts& facts);
