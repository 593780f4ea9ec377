// Placing a file across file systems below a root: a rename cannot carry a file to a folder on
// another file system (a mount point inside the root), so its bytes go there instead, the way
// no half-written file is ever seen at the target: copied into a new private file beside the
// target (created exclusively, no link followed on the way), given the source's mode and times,
// synced, then renamed into place in that folder.
// Free functions and one process-wide list of the copies in flight, which the change detector
// asks so that their writes are not taken for the user's. Thread-safe.
#pragma once

#include "core/ustring.h"

#include <functional>
#include <string>
#include <string_view>

// Names of the copies in flight begin with this (the rest is random).
inline constexpr const char* kPartFilePrefix = ".orvanta-part-";

// Copies the open regular file from_fd (read from offset 0, whatever its position) to root/to
// as described above. Without `replace` an item at the target is never replaced (-EEXIST).
// Neither the target's folder is synced nor the source removed: both are the caller's, in that
// order, once this succeeded. 0 or -errno (-ENOSPC for a full file system, -EROFS, -EACCES,
// ... from creating the copy; -ELOOP for a link on the way); on failure the private copy is
// gone and the target untouched. before_rename, when given, is asked once the copy is synced,
// just before the rename: a result other than 0 (-errno) is returned in place of placing it
// (the caller's item at the target may have changed while the bytes were copied).
[[nodiscard]] int RootedPlaceCopy(const ustring& root, int from_fd, const ustring& to,
                                  bool replace,
                                  const std::function<int()>& before_rename = nullptr);

// Whether `name` is the file name of a copy RootedPlaceCopy is writing now.
bool IsPartFileInFlight(const std::string& name);

// Whether `name` has the form of such a copy's name (the prefix and eight symbols of the
// temporary-name alphabet): one of this daemon's copies, in flight or left by a killed run.
// Such a file is never the person's: it is never synced, and one not in flight is removed.
bool IsPartFileName(std::string_view name);
