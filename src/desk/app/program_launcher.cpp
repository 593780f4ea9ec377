// Waiting: posix_spawnp of "env" in a process group of its own, the input placed in the pipe
// before the child starts (so writing can never block or raise SIGPIPE), then a poll loop over
// standard output in short slices that looks at the deadline and the abort flag.
// Detached: a double fork. Everything the children use is made before the first fork; between
// fork and exec they make only async-signal-safe calls (other threads may hold any lock). The
// grandchild reports a failed exec through a close-on-exec pipe, whose end of file without a
// word means env runs.
#include "desk/app/program_launcher.h"

#include "core/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often the loop looks at the abort flag while the program is silent.
constexpr int kSliceMs = 50;
// What fits a pipe without a reader: more input than this is refused rather than risk a block.
constexpr size_t kMaxInput = 16384;

bool flagRaised(const int* flag) {
    return flag != nullptr && __atomic_load_n(flag, __ATOMIC_ACQUIRE) != 0;
}

bool makePipe(UniqueFd& read_end, UniqueFd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

// Kills the program's whole group (a script's own children included) and reaps it.
void killAndReap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Waits (slice by slice) for the child to end after its output closed; false at the deadline
// or abort, child still running.
bool reap(pid_t pid, SteadyClock::time_point deadline, const int* flag, int& status) {
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return true;
        }
        if (r < 0 && errno != EINTR) {
            status = 0;
            return true; // not ours to wait for any more
        }
        if (SteadyClock::now() >= deadline || flagRaised(flag)) {
            return false;
        }
        ::usleep(kSliceMs * 1000 / 5);
    }
}

// env as execvp would find it in PATH (the system's default path when PATH is unset); empty
// when no executable file of that name is found.
std::string findEnv() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t from = 0;
    for (;;) {
        const size_t colon = dirs.find(':', from);
        const std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos
                                                                             : colon - from);
        // An empty entry names the working folder, as for execvp. Built whole rather than by
        // assigning "." to dir: GCC's optimizer warns (-Wrestrict) on that assignment.
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/env";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string::npos) {
            return {};
        }
        from = colon + 1;
    }
}

// In the grandchild, after fork: async-signal-safe calls only. Never returns.
[[noreturn]] void execDetached(const char* env_path, char* const* argv, int null_fd,
                               int report_fd) {
    ::setsid();
    if (null_fd > 2) {
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        ::sigaction(sig, &dfl, nullptr); // fails only for signals that cannot be changed
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(env_path, argv, environ);
    const int err = errno;
    ssize_t ignored = ::write(report_fd, &err, sizeof(err)); // the parent reads it, or sees EOF
    (void)ignored;
    ::_exit(127);
}

} // namespace

std::vector<std::string> EnvArguments(const std::string& program,
                                      const std::vector<std::string>& args) {
    std::vector<std::string> out = {"LD_LIBRARY_PATH=", program};
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

bool StartDetachedThroughEnv(const std::string& program, const std::vector<std::string>& args,
                             std::string& reason) {
    const std::string env_path = findEnv();
    if (env_path.empty()) {
        reason = "cannot start env: not found in PATH";
        return false;
    }
    std::vector<std::string> argv_text = EnvArguments(program, args);
    argv_text.insert(argv_text.begin(), "env");
    std::vector<char*> argv;
    for (std::string& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    UniqueFd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null_fd.get() < 0) {
        reason = std::string("/dev/null: ") + std::strerror(errno);
        return false;
    }
    UniqueFd report_read, report_write;
    if (!makePipe(report_read, report_write)) {
        reason = std::string("pipe: ") + std::strerror(errno);
        return false;
    }

    // No handler of ours may run in the children before they reset them.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t middle = ::fork();
    if (middle == 0) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            execDetached(env_path.c_str(), argv.data(), null_fd.get(), report_write.get());
        }
        if (pid < 0) {
            const int err = errno;
            ssize_t ignored = ::write(report_write.get(), &err, sizeof(err));
            (void)ignored;
            ::_exit(1);
        }
        ::_exit(0);
    }
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    report_write.reset();
    if (middle < 0) {
        reason = std::string("fork: ") + std::strerror(fork_error);
        return false;
    }
    // The intermediate ends right after its fork: this is no wait on the program.
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int child_error = 0;
    ssize_t n = 0;
    do {
        n = ::read(report_read.get(), &child_error, sizeof(child_error));
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof(child_error))) {
        reason = std::string("cannot start env: ") + std::strerror(child_error);
        return false;
    }
    if (n != 0) {
        reason = std::string("cannot learn whether env started: ") +
                 (n < 0 ? std::strerror(errno) : "a short report");
        return false;
    }
    return true;
}

LaunchResult RunThroughEnv(const LaunchRequest& request) {
    LaunchResult result;
    if (request.input.size() > kMaxInput) {
        result.reason = "input too large for the program's pipe";
        return result;
    }
    UniqueFd in_read, in_write, out_read, out_write;
    if (!makePipe(in_read, in_write) || !makePipe(out_read, out_write)) {
        result.reason = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    // The input waits in the pipe; the child reads it and then the end of file.
    if (!request.input.empty() &&
        ::write(in_write.get(), request.input.data(), request.input.size()) !=
            static_cast<ssize_t>(request.input.size())) {
        result.reason = std::string("writing the input: ") + std::strerror(errno);
        return result;
    }
    in_write.reset();

    std::vector<std::string> argv_text = EnvArguments(request.program, request.args);
    argv_text.insert(argv_text.begin(), "env");
    std::vector<char*> argv;
    for (std::string& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A group of its own, so that a kill reaches a script's children; default signal handling
    // and no blocked signals, whatever the caller's thread had.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "env", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    in_read.reset();
    out_write.reset();
    if (rc != 0) {
        result.reason = std::string("cannot start env: ") + std::strerror(rc);
        return result;
    }

    const SteadyClock::time_point deadline = SteadyClock::now() + request.limit;
    char buf[4096];
    bool open = true;
    while (open) {
        if (flagRaised(request.abort_flag)) {
            killAndReap(pid);
            result.outcome = LaunchResult::Outcome::kAborted;
            result.reason = "aborted";
            return result;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) {
            killAndReap(pid);
            result.outcome = LaunchResult::Outcome::kTimedOut;
            result.reason = "still running at the time limit";
            return result;
        }
        pollfd p{out_read.get(), POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), kSliceMs)));
        if (n < 0 && errno != EINTR) {
            killAndReap(pid);
            result.outcome = LaunchResult::Outcome::kStartFailed;
            result.reason = std::string("poll: ") + std::strerror(errno);
            return result;
        }
        if (n <= 0) {
            continue;
        }
        const ssize_t got = ::read(out_read.get(), buf, sizeof(buf));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            open = false;
            break;
        }
        const size_t room =
            request.output_limit - std::min(request.output_limit, result.output.size());
        result.output.append(buf, std::min(room, static_cast<size_t>(got)));
    }
    int status = 0;
    if (!reap(pid, deadline, request.abort_flag, status)) {
        const bool aborted = flagRaised(request.abort_flag);
        killAndReap(pid);
        result.outcome =
            aborted ? LaunchResult::Outcome::kAborted : LaunchResult::Outcome::kTimedOut;
        result.reason = aborted ? "aborted" : "still running at the time limit";
        return result;
    }
    if (WIFSIGNALED(status)) {
        result.outcome = LaunchResult::Outcome::kSignalled;
        result.reason = std::string("ended by signal ") + std::to_string(WTERMSIG(status));
        return result;
    }
    result.outcome = LaunchResult::Outcome::kExited;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
