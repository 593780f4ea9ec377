/*
 * Hands a folder's entries below a root, except . and .., to a callback, giving 0 or -errno.
 */
#include "core/rooted_listing.h"

#include "core/rooted_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int RootedListFolder(const ustring& root, const ustring& rel,
                     const std::function<bool(int folder_fd, const dirent& entry)>& each) {
    const int fd = rel.empty() ? RootedOpenRoot(root, O_RDONLY)
                               : RootedOpen(root, rel, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return fd;
    }
    // On success the stream owns fd, and closedir closes it.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int err = errno;
        ::close(fd);
        return -err;
    }
    int rc = 0;
    for (;;) {
        // Null means end or error; only an errno cleared beforehand tells them apart.
        errno = 0;
        const struct dirent* e = ::readdir(dir);
        if (e == nullptr) {
            rc = -errno;
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        // Stopping early still returns 0.
        if (!each(::dirfd(dir), *e)) {
            break;
        }
    }
    ::closedir(dir);
    return rc;
}
