#include "core/atomic_write.h"

#include "core/file_op_syscalls.h"
#include "core/logger.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool WriteAllFd(int fd, const char* data, size_t len) {
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

std::string ParentFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

int WriteFileAtomically(const ustring& path, const std::string& text, const ustring& component) {
    if (path.empty()) {
        ORV_LOG(Logger::L_ERR, component, "[ERROR] atomic-write(%d): write to an empty path\n");
        return -1;
    }
    std::string tmp = path.str() + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC); // 0600, exclusive
    if (fd < 0) {
        ORV_LOG(Logger::L_ERR, component,
                "[ERROR] atomic-write(%d): cannot create a temporary file beside '%s': %s\n",
                path.c_str(), std::strerror(errno));
        return -1;
    }
    const char* failed = nullptr;
    int err = 0;
    if (!WriteAllFd(fd, text.data(), text.size())) {
        failed = "write";
        err = errno;
    } else if (g_fileOpSyscalls.fsync(fd) != 0) {
        failed = "fsync";
        err = errno;
    }
    if (g_fileOpSyscalls.close(fd) != 0 && failed == nullptr) {
        failed = "close";
        err = errno;
    }
    // Only a synced file is renamed into place: after a crash the path holds the old text or
    // the whole new one, never a file whose blocks never reached the disk.
    if (failed == nullptr && g_fileOpSyscalls.rename(tmp.c_str(), path.c_str()) != 0) {
        failed = "rename";
        err = errno;
    }
    if (failed != nullptr) {
        ::unlink(tmp.c_str());
        ORV_LOG(Logger::L_ERR, component, "[ERROR] atomic-write(%d): %s of '%s' failed: %s\n",
                failed, std::strcmp(failed, "rename") == 0 ? path.c_str() : tmp.c_str(),
                std::strerror(err));
        return -1;
    }
    // Make the rename itself durable. The new file is complete and in place already, so a
    // folder that cannot be synced only earns a warning.
    const std::string folder = ParentFolderOf(path.str());
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0 || g_fileOpSyscalls.fsync(dir_fd) != 0) {
        ORV_LOG(Logger::L_WARNING, component,
                "[WARNING] atomic-write(%d): cannot sync folder '%s' after writing '%s': %s\n",
                folder.c_str(), path.c_str(), std::strerror(errno));
    }
    if (dir_fd >= 0) {
        ::close(dir_fd);
    }
    return 0;
}
