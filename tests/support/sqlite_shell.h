// sqliteShell: runs the real `sqlite3` shell on a database file and gives its output.
// A free function; each call is its own child process, reaped before it returns.
// Call from one thread at a time (it uses testsupport::ChildProcess).
#pragma once

#include "support/child_process.h"

#include <chrono>
#include <string>

namespace testsupport {

// The standard output of `sqlite3 -batch db sql` (a dot command or SQL). exit_status receives
// the shell's exit status (-1 when it could not run); a failing command also gives its error
// text on standard error, which goes to the test's log.
inline std::string sqliteShell(const std::string& db, const std::string& sql,
                               int* exit_status = nullptr) {
    std::string out;
    int status = -1;
    try {
        ChildProcess p({"sqlite3", "-batch", db, sql});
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
