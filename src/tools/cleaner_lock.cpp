// The daemon removes its pid file while it still holds the lock, so a file opened just before
// that removal locks a name that no longer exists: after locking, the path must still name the
// open file, else the new one is tried (as the daemon's own pid file does).
#include "tools/cleaner_lock.h"

#include "core/atomic_write.h"
#include "core/rooted_path.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr int kRounds = 5;

std::string errnoText(int negative) {
    return negative == -ELOOP ? "a symbolic link is on the way" : std::strerror(-negative);
}

// The pid at the start of the open file, 0 when none.
pid_t pidIn(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
    if (n <= 0) {
        return 0;
    }
    const long pid = std::strtol(text, nullptr, 10);
    return pid > 0 && pid < (1L << 22) ? static_cast<pid_t>(pid) : 0;
}

} // namespace

CleanerLock::CleanerLock(ustring root, ustring rel) : m_root(std::move(root)), m_rel(std::move(rel)) {}

CleanerLock::~CleanerLock() {
    (void)release(); // the caller reports a failure when it releases itself
}

int CleanerLock::openOrCreate(std::string& why) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NONBLOCK: a pipe there cannot stall us (RootedOpen refuses it anyway).
        int fd = RootedOpen(m_root, m_rel, O_RDONLY | O_NONBLOCK);
        if (fd >= 0) {
            m_created = false;
            return fd;
        }
        if (fd != -ENOENT) {
            why = errnoText(fd);
            return -1;
        }
        fd = RootedOpen(m_root, m_rel, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            m_created = true;
            return fd;
        }
        if (fd != -EEXIST) {
            why = errnoText(fd);
            return -1;
        }
        // Made by someone else meanwhile: open theirs.
    }
    why = "it kept being replaced";
    return -1;
}

CleanerLock::Result CleanerLock::acquire(std::string& why) {
    m_held_by = 0;
    if (m_fd >= 0) {
        return TAKEN;
    }
    for (int round = 0; round < kRounds; ++round) {
        const int fd = openOrCreate(why);
        if (fd < 0) {
            return FAILED;
        }
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int err = errno;
            if (err == EWOULDBLOCK) {
                m_held_by = pidIn(fd);
            }
            ::close(fd);
            if (err == EWOULDBLOCK) {
                return HELD_BY_LIVE;
            }
            why = std::string("cannot lock it: ") + std::strerror(err);
            return FAILED;
        }
        struct stat open_file {};
        struct stat at_path {};
        if (::fstat(fd, &open_file) == 0 && RootedStat(m_root, m_rel, at_path) == 0 &&
            open_file.st_dev == at_path.st_dev && open_file.st_ino == at_path.st_ino) {
            m_fd = fd;
            break;
        }
        ::close(fd); // removed by the daemon that held it: try the new one
        m_created = false;
    }
    if (m_fd < 0) {
        why = "it kept being replaced";
        return FAILED;
    }
    if (m_created) {
        // Our own file: it says who holds the lock, as a daemon's does.
        const std::string text = std::to_string(::getpid()) + "\n";
        if (!WriteAllFd(m_fd, text.data(), text.size())) {
            // The lock still guards the run; only the pid is missing for readers.
            why = std::string("cannot write our pid into it: ") + std::strerror(errno);
        }
    }
    return TAKEN;
}

int CleanerLock::release() {
    if (m_fd < 0) {
        return 0;
    }
    int rc = 0;
    struct stat open_file {};
    struct stat at_path {};
    if (m_created && ::fstat(m_fd, &open_file) == 0 && RootedStat(m_root, m_rel, at_path) == 0 &&
        open_file.st_dev == at_path.st_dev && open_file.st_ino == at_path.st_ino) {
        rc = RootedRemove(m_root, m_rel);
    }
    ::close(m_fd);
    m_fd = -1;
    m_created = false;
    return rc;
}
