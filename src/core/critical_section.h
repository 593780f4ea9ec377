// CriticalSection: a scoped lock over a mutex or an exclusive flock on a descriptor; start()
// takes it once, end() (or the destructor) releases it.
// Owned by the scope that uses it; the mutex or descriptor must outlive it.
// One thread uses an instance; with a descriptor it also excludes other processes that flock
// the same file.
#pragma once

#include <pthread.h>

class CriticalSection {
public:
    explicit CriticalSection(pthread_mutex_t* mutex);
    explicit CriticalSection(int fd);
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Takes the lock (blocking) unless this instance holds it already. 0, or -1 when the lock
    // could not be taken (then it is not held).
    [[nodiscard]] int start();
    // Releases the lock when held. 0, or -1 when the release failed.
    int end();

private:
    pthread_mutex_t* lock_mutex;
    int lock_fd;
    bool in_lock;
};
