// PidFile: the daemon's pid file (0600, holding "%d\n"), and with it the one-daemon guard: an
// advisory lock on the open file, held from acquire until release (or the process's end).
// Owned by the daemon's entry point for the whole run; the lock goes with the object.
// Not thread-safe: the main thread alone uses it.
#pragma once

#include "core/ustring.h"

#include <sys/types.h>

class PidFile {
public:
    enum Result {
        WRITTEN = 0,       // the lock is ours and the file holds our pid
        FAILED = -1,       // the file could not be opened, locked or written (logged)
        HELD_BY_LIVE = -2, // another process holds the lock: a daemon runs (see heldBy)
    };

    explicit PidFile(const ustring& path);
    // Releases the file as release() does.
    ~PidFile();
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;

    // Opens (creating it 0600, never through a symbolic link) and locks the file without
    // waiting, then writes pid as "%d\n" and syncs it. The lock is the guard: whatever the file
    // held before (a dead daemon's pid, anything) is replaced, and a file whose lock another
    // process holds is left untouched.
    [[nodiscard]] Result acquire(pid_t pid);
    // The pid found in a file that acquire refused (0 when it held none yet); 0 otherwise.
    pid_t heldBy() const { return m_held_by; }
    // Removes the file while still holding the lock, then closes it (dropping the lock). 0 (also
    // when nothing was acquired), -1 when the removal failed (logged; the lock is dropped).
    int release();

    // The pid in the file, or 0 when it is missing, unreadable or holds no positive number.
    static pid_t readPid(const ustring& path);

private:
    ustring m_path;
    int m_fd = -1; // open and locked while acquired
    pid_t m_held_by = 0;
};
