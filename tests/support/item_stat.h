// The permission bits and times of an item as the tests set and read them, never through a
// link (a link's own are used). Free functions without state.
// Thread-safe; a failed assertion reports to the calling test.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

namespace testsupport {

// The item's permission bits (07777), 0 when there is nothing at path.
inline mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets the item's access and modification times to seconds (whole seconds).
inline void SetTimes(const std::string& path, time_t seconds) {
    struct timespec ts[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

} // namespace testsupport
