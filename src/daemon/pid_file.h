// PidFile: the daemon's pid file, written private (0600) and in one step, refused while another
// live daemon holds it and replaced when the daemon that wrote it is gone.
// Owned by the daemon's entry point for the whole run.
// Not thread-safe: the main thread alone uses it.
#pragma once

#include "core/ustring.h"

#include <sys/types.h>

#include <string>

class PidFile {
public:
    enum Result {
        WRITTEN = 0,       // the file now holds our pid
        FAILED = -1,       // the file could not be written (logged); start-up goes on
        HELD_BY_LIVE = -2, // a running daemon of this program holds it (see heldBy)
    };

    // program_name: the executable's file name that marks a live holder as one of ours.
    explicit PidFile(const ustring& path, std::string program_name = "orvanta-syncd");

    // Writes pid as "%d\n". The content goes to a private temporary file beside the target and
    // is linked into place, so a reader never sees a partial file and two daemons starting at
    // once cannot both win. An existing file is replaced unless the pid in it is a live
    // process of this program owned by this user.
    [[nodiscard]] Result acquire(pid_t pid);
    // The pid found in a file that acquire refused; 0 otherwise.
    pid_t heldBy() const { return m_held_by; }
    // Removes the file when it still holds the pid that acquire wrote. 0 (also when there was
    // nothing of ours to remove), -1 when the removal failed.
    int release();

    // True when pid is a live process of this user whose executable (or, when that cannot be
    // read, first argument) has the file name program_name.
    static bool isLiveInstance(pid_t pid, const std::string& program_name);
    // The pid in the file, or 0 when it is missing, unreadable or holds no positive number.
    static pid_t readPid(const ustring& path);

private:
    ustring m_path;
    std::string m_program_name;
    pid_t m_written = 0; // the pid acquire wrote; 0: nothing of ours is on disk
    pid_t m_held_by = 0;
};
