// Whole-file replacement that readers never see half done, and the write loop under it.
// Free functions without state.
// Thread-safe; two writers of the same path each replace it whole, the last one wins.
#pragma once

#include "core/ustring.h"

#include <cstddef>
#include <string>

// Writes all `len` bytes to fd, carrying on after short writes and EINTR. True, or false with
// errno set.
[[nodiscard]] bool WriteAllFd(int fd, const char* data, size_t len);

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string ParentFolderOf(const std::string& path);

// Replaces `path` by a file holding `text`: written to a private (0600) temporary beside it,
// synced, renamed into place, then the folder is synced. 0; or -1 with the reason logged under
// `component`, the old file untouched and no temporary left behind.
[[nodiscard]] int WriteFileAtomically(const ustring& path, const std::string& text,
                                      const ustring& component);
