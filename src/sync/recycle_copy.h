// Recycling across file systems: a file on a disk mounted below the session folder cannot be
// renamed into the recycle folder (EXDEV), so it is copied there instead, in the order that
// never leaves it on neither side: the copy whole and synced under its recycle name, the
// recycle folder synced, and only then the file removed from its place (and its folder synced).
// A file written meanwhile is not removed: the copy goes again and the file stays.
// Free function; thread-safe (each call works on its own descriptors).
#pragma once

#include "core/copy_records.h"
#include "core/ustring.h"

#include <string>

// Moves the regular file root/from to root/to (a new name in another folder below the root) by
// a copy as described above; never replaces anything at `to` (-EEXIST). 0, or -errno: -EXDEV
// when from is not a regular file (a folder is not copied), -EAGAIN when the file changed while
// it was copied (nothing moved), or what copying, syncing or removing gave. records: where the
// copy is noted while it is made (RootedPlaceCopy), so that one a kill leaves is removed.
[[nodiscard]] int RecycleByCopy(const ustring& root, const std::string& from,
                                const std::string& to, CopyRecords* records);
