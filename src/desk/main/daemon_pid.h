// terminateOldDaemon: stops a daemon left running by an earlier run of the tray application,
// named by the daemon's pid file. A pid file can be stale: the number it holds may by now name any
// process, so only a process of this user that runs our installed daemon program is signalled.
// Free functions without state.
// Thread-safe; meant for the start-up, before any daemon of this run exists.
#pragma once

#include <QString>

#include <sys/types.h>

#include <chrono>
#include <string_view>

enum class OldDaemon {
    kNoPidFile,    // nothing to do
    kUnreadable,   // the pid file cannot be opened or read
    kNoPid,        // the first line is not a process id above 0
    kGone,         // no such process (or it ended while being looked at)
    kNotOurs,      // another user's process
    kNotTheDaemon, // a process of ours running another program
    kEnded,        // it ended after SIGTERM within the wait
    kKilled,       // it outlived the wait and was killed
    kFailed,       // signalling or waiting failed
};
const char* oldDaemonName(OldDaemon outcome);

// The process id in the pid file's first line (without its line end): 1 to 15 decimal digits with
// blanks around them allowed; 0 for anything else (no digits, a sign, other characters, a longer
// line, a number beyond the range of process ids).
pid_t parseDaemonPid(std::string_view firstLine);

// Reads pidFile; when it names a live process whose real and effective user ids are ours and
// whose program (/proc/<pid>/exe) is daemonProgram (both compared resolved), sends it SIGTERM,
// waits up to `wait` for it to end, then kills it. The process is held through a pidfd from
// before the checks to the signal, so a process id reused meanwhile is never signalled. A daemon
// it ended (kEnded, kKilled) no longer has its pid file when the file still named it. Logs what
// it found and did.
OldDaemon terminateOldDaemon(const QString& pidFile, const QString& daemonProgram,
                             std::chrono::milliseconds wait);
