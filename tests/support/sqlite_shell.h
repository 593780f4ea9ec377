// sqliteShell: runs the real `sqlite3` shell on a database file and gives its output.
// A free function; each call is its own child process, reaped before it returns.
// Call from one thread at a time (it uses testsupport::ChildProcess).
#pragma once

#include "support/child_process.h"

#include <chrono>
#include <string>

namespace testsupport {

// The standard output of `sqlite3 -batch db sql` (a dot command or SQL), waiting up to 10 s for
// a lock another connection holds. exit_status receives the shell's exit status (-1 when it
// could not run); a failing command's error text is not kept (standard error goes to
// /dev/null), so a caller that must tell an empty answer from a failure asks for the status.
inline std::string sqliteShell(const std::string& db, const std::string& sql,
                               int* exit_status = nullptr) {
    std::string out;
    int status = -1;
    try {
        // A program under test may hold the file's lock for a moment (a daemon starting up
        // writes its settings): the shell waits for it, as the program's own connections do,
        // instead of printing nothing.
        ChildProcess p({"sqlite3", "-batch", "-cmd", ".timeout 10000", db, sql});
        p.closeInput();
        out = p.readOutput(size_t{1} << 26, std::chrono::minutes(1));
        status = p.wait();
    } catch (const std::exception&) {
        status = -1;
    }
    if (exit_status != nullptr) {
        *exit_status = status;
    }
    return out;
}

} // namespace testsupport
