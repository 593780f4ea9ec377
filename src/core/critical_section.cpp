// CriticalSection: the held flag is per instance, so a second start() by the same holder
// neither deadlocks on the mutex nor stacks another flock.
#include "core/critical_section.h"

#include "core/logger.h"

#include <cerrno>
#include <cstring>
#include <sys/file.h>

namespace {

const char* const kTag = "utility_debug";

} // namespace

// A null mutex selects the descriptor branch with lock_fd -1, so start() then fails with EBADF and
// returns -1.
CriticalSection::CriticalSection(pthread_mutex_t* mutex)
    : lock_mutex(mutex), lock_fd(-1), in_lock(false) {}

CriticalSection::CriticalSection(int fd) : lock_mutex(nullptr), lock_fd(fd), in_lock(false) {}

// Does nothing after a failed start() or an explicit end(). A failed release can only be logged
// here, by end().
CriticalSection::~CriticalSection() {
    (void)end();
}

int CriticalSection::start() {
    if (in_lock)
        return 0;
    int rc = 0;
    if (lock_mutex != nullptr) {
        rc = pthread_mutex_lock(lock_mutex);
    } else {
        // A signal can interrupt the wait, so flock is retried; pthread_mutex_lock never returns
        // EINTR and needs no loop.
        while ((rc = flock(lock_fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        // flock reports through errno, pthread_mutex_lock through its result; after this, rc is an
        // error number for strerror either way.
        if (rc != 0)
            rc = errno;
    }
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] utility(%d): cannot enter critical section: %s\n",
                strerror(rc));
        return -1;
    }
    in_lock = true;
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] utility(%d): entering critical section\n");
    return 0;
}

int CriticalSection::end() {
    if (!in_lock)
        return 0;
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] utility(%d): leaving critical section\n");
    // Cleared before the release, so a failed one is reported once and not tried again by the
    // destructor.
    in_lock = false;
    const int rc = lock_mutex != nullptr ? pthread_mutex_unlock(lock_mutex)
                                         : (flock(lock_fd, LOCK_UN) == 0 ? 0 : errno);
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] utility(%d): cannot leave critical section: %s\n",
                strerror(rc));
        return -1;
    }
    return 0;
}
