// runUnprivileged: runs a test step in a forked child as user 65534, since CI runs as root,
// which permission bits do not stop.
// Header-only test helper; the child lives only for the call.
// Call from one test thread at a time (fork copies only the calling thread).
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// fn's result (0..254) is the child's exit code; -1 when the child could not drop its rights,
// returned 255, or died.
inline int runUnprivileged(const std::function<int()>& fn) {
    const pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                               setresuid(65534, 65534, 65534) != 0)) {
            _exit(255);
        }
        _exit(fn() & 0xff);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    const int code = WEXITSTATUS(status);
    return code == 255 ? -1 : code;
}
