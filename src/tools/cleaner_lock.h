// CleanerLock: the cleaner's hold on the daemon's one-instance lock. The lock is the daemon's
// own (an advisory lock on its pid file), so while it is held no daemon starts and while a
// daemon holds it the cleaner does nothing. Unlike the daemon, the cleaner changes only a file
// it created itself: a file found at the place is locked as it is, never rewritten or removed.
// Owned by the cleaner's run; the lock goes with the object.
// Not thread-safe: one thread uses it.
#pragma once

#include "core/ustring.h"

#include <sys/types.h>

#include <string>

class CleanerLock {
public:
    enum Result {
        TAKEN = 0,         // the lock is ours
        FAILED = -1,       // the file could not be made, opened or locked (see why)
        HELD_BY_LIVE = -2, // a daemon holds it (see heldBy)
    };

    // The lock file root/rel: rel is resolved below root without following any link.
    CleanerLock(ustring root, ustring rel);
    ~CleanerLock();
    CleanerLock(const CleanerLock&) = delete;
    CleanerLock& operator=(const CleanerLock&) = delete;

    // Opens the file found there, or creates it (0600, exclusive, holding our pid) when there is
    // none, and locks it without waiting.
    [[nodiscard]] Result acquire(std::string& why);
    // The pid in the file a daemon holds (0 when it holds none yet).
    pid_t heldBy() const { return m_held_by; }
    // Removes the file if this object created it (still under the lock), then drops the lock.
    // 0, or -errno of a failed removal (the lock is dropped all the same).
    int release();

private:
    int openOrCreate(std::string& why);

    ustring m_root;
    ustring m_rel;
    int m_fd = -1;
    bool m_created = false;
    pid_t m_held_by = 0;
};
