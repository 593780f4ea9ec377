// The guard is the lock, never the pid in the file: pids are reused, and two starters that both
// judge a pid stale and replace the file by path can both win. flock() on the open file is
// taken by exactly one process, and the kernel drops it when that process ends however it ends,
// so a file left by a daemon that died simply gets locked by the next one.
//
// Only the lock holder ever removes the file, and it does so while still holding the lock. A
// starter that opened the file just before that removal gets the lock on an inode that is no
// longer at the path; it notices (the path names another inode, or none) and starts over.
#include "daemon/pid_file.h"

#include "core/atomic_write.h"
#include "core/logger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kTag = "client_debug";
// Pid files are a few bytes; anything longer is not ours.
constexpr size_t kMaxPidFileBytes = 32;
// Each round loses only to a holder that removed the file in between; a few are plenty.
constexpr int kLockRounds = 8;

// At most limit bytes of the file (never following a symbolic link); "" when unreadable.
std::string readSmallFile(const std::string& path, size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::string();
    }
    std::string buf(limit, '\0');
    size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, buf.data() + got, limit - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    buf.resize(got);
    return buf;
}

// True when path names the very file open at fd.
bool pathNamesFd(const std::string& path, int fd) {
    struct stat at_path {};
    struct stat open_file {};
    return ::lstat(path.c_str(), &at_path) == 0 && ::fstat(fd, &open_file) == 0 &&
           at_path.st_dev == open_file.st_dev && at_path.st_ino == open_file.st_ino;
}

int lockWithoutWaiting(int fd) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

} // namespace

PidFile::PidFile(const ustring& path) : m_path(path) {}

PidFile::~PidFile() {
    (void)release(); // a failure is logged there
}

PidFile::Result PidFile::acquire(pid_t pid) {
    m_held_by = 0;
    const std::string path = m_path.str();
    if (m_fd < 0) {
        for (int round = 0; round < kLockRounds && m_fd < 0; ++round) {
            // O_NOFOLLOW: a symbolic link planted at the path is refused, never written
            // through. O_NONBLOCK: a pipe there cannot stall the start.
            const int fd =
                ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
            if (fd < 0) {
                const int err = errno;
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] pid_file(%d): failed to create pid file at '%s': %s\n",
                        path.c_str(), err == ELOOP ? "it is a symbolic link" : std::strerror(err));
                return FAILED;
            }
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] pid_file(%d): failed to create pid file at '%s': not a regular "
                        "file\n",
                        path.c_str());
                ::close(fd);
                return FAILED;
            }
            if (lockWithoutWaiting(fd) != 0) {
                const int err = errno;
                ::close(fd);
                if (err == EWOULDBLOCK) {
                    m_held_by = readPid(m_path);
                    return HELD_BY_LIVE;
                }
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] pid_file(%d): failed to create pid file at '%s': cannot lock "
                        "it: %s\n",
                        path.c_str(), std::strerror(err));
                return FAILED;
            }
            if (!pathNamesFd(path, fd)) {
                ::close(fd); // removed by the daemon that held it: try the new one
                continue;
            }
            m_fd = fd;
        }
        if (m_fd < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] pid_file(%d): failed to create pid file at '%s': it kept being "
                    "replaced\n",
                    path.c_str());
            return FAILED;
        }
    }

    // The lock is ours. An older file may be more open than 0600; its content is replaced.
    const std::string text = std::to_string(pid) + "\n";
    if (::fchmod(m_fd, 0600) != 0 || ::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0 ||
        !WriteAllFd(m_fd, text.data(), text.size()) || ::fsync(m_fd) != 0) {
        // The lock still guards the run; only the pid is missing for readers.
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] pid_file(%d): failed to create pid file at '%s': cannot write it: %s\n",
                path.c_str(), std::strerror(err));
        return FAILED;
    }
    return WRITTEN;
}

int PidFile::release() {
    if (m_fd < 0) {
        return 0;
    }
    int rc = 0;
    // Removed before the lock goes (see the top of this file). A file that is no longer the one
    // we locked is someone else's and stays.
    if (pathNamesFd(m_path.str(), m_fd) && ::unlink(m_path.c_str()) != 0 && errno != ENOENT) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] pid_file(%d): cannot remove pid file '%s': %s\n",
                m_path.c_str(), std::strerror(err));
        rc = -1;
    }
    ::close(m_fd);
    m_fd = -1;
    return rc;
}

pid_t PidFile::readPid(const ustring& path) {
    const std::string text = readSmallFile(path.str(), kMaxPidFileBytes + 1);
    if (text.empty() || text.size() > kMaxPidFileBytes) {
        return 0;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || value <= 0 || value > 0x3fffffff) {
        return 0;
    }
    // Only a trailing newline may follow the number.
    while (*end == '\n' || *end == '\r' || *end == ' ') {
        ++end;
    }
    return *end == '\0' ? static_cast<pid_t>(value) : 0;
}
