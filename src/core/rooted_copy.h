// Placing a file across file systems below a root: a rename cannot carry a file to a folder on
// another file system (a mount point inside the root), so its bytes go there instead, the way
// no half-written file is ever seen at the target: copied into a new private file beside the
// target (created exclusively, no link followed on the way), given the source's mode and times,
// synced, then renamed into place in that folder.
// Free functions and one process-wide list of this process's copies (in flight, and the last
// ones ended), which the change detector asks so that their writes are not taken for the
// person's. Which files are copies is known by their records (core/copy_records.h), never by
// their names alone. Thread-safe.
#pragma once

#include "core/copy_records.h"
#include "core/ustring.h"

#include <functional>
#include <string>
#include <string_view>

// Names of the copies begin with this (the rest is random).
inline constexpr const char* kPartFilePrefix = ".orvanta-part-";

// Copies the open regular file from_fd (read from offset 0, whatever its position) to root/to
// as described above. Without `replace` an item at the target is never replaced (-EEXIST).
// Neither the target's folder is synced nor the source removed: both are the caller's, in that
// order, once this succeeded. 0 or -errno (-ENOSPC for a full file system, -EROFS, -EACCES,
// ... from creating the copy; -ELOOP for a link on the way); on failure the private copy is
// gone and the target untouched. before_rename, when given, is asked once the copy is synced,
// just before the rename: a result other than 0 (-errno) is returned in place of placing it
// (the caller's item at the target may have changed while the bytes were copied).
// records (null: none are kept, for tests of the copy alone) gets the copy noted before it is
// created and forgotten once it is placed or removed; a copy that could not be removed stays
// noted, so that a later walk removes it. A copy that cannot be noted is not made (-EIO).
[[nodiscard]] int RootedPlaceCopy(const ustring& root, int from_fd, const ustring& to, bool replace,
                                  CopyRecords* records,
                                  const std::function<int()>& before_rename = nullptr);

// Whether `name` is the file name of a copy this process is writing now.
bool IsPartFileInFlight(const std::string& name);

// Whether `name` is one of this process's copies: in flight, or one of the last ones that ended
// (placed, removed, or a copy a killed run left that a walk removed). The change detector reads
// a copy's records some time after they were written, when the copy may be placed already.
bool IsOwnCopyName(std::string_view name);

// A copy a killed run left (known by its record), about to be removed by this process: what
// the change detector reads of its removal is the daemon's own doing.
void NoteLeftCopyRemoved(const std::string& name);

// Whether `name` has the form of a copy's name (the prefix and eight symbols of the
// temporary-name alphabet). Only a first sieve: a file of that form is a copy when this
// process writes it (IsOwnCopyName) or its record says so; any other is the person's.
bool IsPartFileName(std::string_view name);
