// Listing a folder below a root without following a link on the way: the rooted-path layer's
// open (see rooted_path.h) and one pass over the entries.
// A free function without state; thread-safe as rooted_path.h is.
#pragma once

#include "core/ustring.h"

#include <dirent.h>

#include <functional>

// Calls `each` with the open folder's descriptor and every entry of the folder root/rel but
// "." and ".." (in the order the system lists them, as readdir gives them: d_type may be
// DT_UNKNOWN; an entry is whatever it is, a link included), until `each` answers false. An empty rel lists the root itself. 0 when
// every entry was given or `each` stopped; -errno when the folder cannot be opened (as
// RootedOpen and RootedOpenRoot answer) or its listing failed midway, so that a caller never
// takes a short listing for a whole one.
[[nodiscard]] int RootedListFolder(const ustring& root, const ustring& rel,
                                   const std::function<bool(int folder_fd, const dirent& entry)>& each);
