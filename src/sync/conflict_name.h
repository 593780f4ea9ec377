// Conflict names: a local item moved aside, in its own folder, to a name saying where, when, why.
// Free functions without state; nothing outlives a call.
// Any thread may call them; g_conflictNameHooks is set by tests only, between calls.
#pragma once

#include "core/ustring.h"

#include <ctime>
#include <functional>

// The conflict name of a path: the suffix "_<computer>_<time>_<reason>" goes before the last
// "." of the name, so the extension stays at the end; at the very end when the name has no
// dot, or ends with one. <time> is the local time as "Mar-05-093012-2014" with English month
// names whatever the user's locale; "/" and NUL in the computer name become "_".
//   report.txt      -> report_pc1_Mar-05-093012-2014_Conflict.txt
//   a.tar.gz        -> a.tar_pc1_Mar-05-093012-2014_Conflict.gz
//   .profile        -> _pc1_Mar-05-093012-2014_Conflict.profile
//   notes.          -> notes._pc1_Mar-05-093012-2014_Conflict
//   dir.old/readme  -> dir.old/readme_pc1_Mar-05-093012-2014_Conflict
// When that name is taken, "_1" to "_100" follow the suffix (report_..._Conflict_1.txt).
// A name that carries a conflict suffix already (a conflict copy in conflict again) gets the
// new suffix in its place, never a second one:
//   report_pc1_Mar-05-093012-2014_Conflict_2.txt -> report_pc1_Apr-01-101500-2014_Conflict.txt
//
// Paths are relative to the session folder `root` and go through core's rooted-path layer: no
// component below the root is followed through a link. Nothing is ever replaced: each name is
// tried with a no-replace rename, and a name that is taken (also one taken between the choice
// and the rename) moves on to the next number.

// Result codes of both functions.
enum ConflictRenameResult {
    CONFLICT_RENAME_OK = 0,
    CONFLICT_RENAME_BAD_ARGUMENT = -1,   // an empty root or path, or a path naming the root
    CONFLICT_RENAME_SOURCE_MISSING = -2, // the item, or a folder on its way, is not there
    CONFLICT_RENAME_FAILED = -3,         // anything else: every name taken, a link on the way...
    CONFLICT_RENAME_NAME_TOO_LONG = -100,
};

// Renames root/old_path to its first free conflict name for `reason` ("Conflict",
// "TailCharacterConflict", ...). A ConflictRenameResult; on failure the item stays where it was.
// renamed_to, when given, receives the new path (relative to root) on success.
[[nodiscard]] int ConflictRename(const ustring& root, const ustring& old_path,
                                 const ustring& client_name, const ustring& reason,
                                 ustring* renamed_to = nullptr);

// For an item whose name `basename` (the last name of root/fullpath) ends with blanks: renames
// it to the name without them when that is free, else to that trimmed name's conflict name
// for "WhiteSpaceConflict". A ConflictRenameResult.
[[nodiscard]] int WhiteSpaceConflictRename(const ustring& root, const ustring& fullpath,
                                           const ustring& basename, const ustring& clientname);

// Test hooks. clock, when set, replaces time(nullptr) as the time written into names.
struct ConflictNameHooks {
    std::function<time_t()> clock;
};
extern ConflictNameHooks g_conflictNameHooks;
