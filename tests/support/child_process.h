// ChildProcess: a helper program run by a test (openssl, a proxy, a stand-in server) with its
// standard input and output on pipes, and runCommand for programs run to completion.
// Owned by the test; destruction closes the pipes, terminates the child and reaps it.
// Used from one thread at a time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

class ChildProcess {
public:
    // Starts argv[0] (looked up in PATH). Standard error goes to stderr_path, or to /dev/null
    // when it is empty. Throws std::runtime_error when the program cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv,
                          const std::string& stderr_path = "") {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe: ") + strerror(errno));
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2,
                                         stderr_path.empty() ? "/dev/null" : stderr_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        int rc = ::posix_spawnp(&m_pid, args[0], &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (rc != 0) {
            m_pid = -1;
            closePipes();
            throw std::runtime_error("cannot start " + argv[0] + ": " + strerror(rc));
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        closePipes();
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            wait();
        }
    }

    pid_t pid() const { return m_pid; }

    // Writes to the child's standard input; false when it is gone.
    bool writeInput(const std::string& s) {
        size_t off = 0;
        while (off < s.size()) {
            ssize_t n = ::write(m_in, s.data() + off, s.size() - off);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            off += static_cast<size_t>(n);
        }
        return true;
    }
    void closeInput() {
        if (m_in >= 0) {
            ::close(m_in);
            m_in = -1;
        }
    }

    // Reads lines of standard output until one contains needle and gives that line (without
    // its newline); false when the output ended or the time ran out first.
    bool waitForLine(const std::string& needle, std::string& line,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            size_t nl;
            while ((nl = m_pending.find('\n')) != std::string::npos) {
                std::string l = m_pending.substr(0, nl);
                m_pending.erase(0, nl + 1);
                if (l.find(needle) != std::string::npos) {
                    line = l;
                    return true;
                }
            }
            if (!readSome(deadline)) {
                return false;
            }
        }
    }

    // Reads standard output until at least len bytes beyond what lines consumed arrived.
    std::string readOutput(size_t len,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_pending.size() < len && readSome(deadline)) {
        }
        std::string r = m_pending.substr(0, std::min(len, m_pending.size()));
        m_pending.erase(0, r.size());
        return r;
    }

    // Waits for the child to end; its exit status (-1 when killed by a signal or not waitable).
    int wait() {
        if (m_pid <= 0) {
            return m_status;
        }
        int st = 0;
        pid_t r;
        do {
            r = ::waitpid(m_pid, &st, 0);
        } while (r < 0 && errno == EINTR);
        m_pid = -1;
        m_status = (r > 0 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
        return m_status;
    }

private:
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (m_out < 0 || left.count() <= 0) {
            return false;
        }
        pollfd p{m_out, POLLIN, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) {
            return true;
        }
        if (rc <= 0) {
            return false;
        }
        char buf[4096];
        ssize_t n = ::read(m_out, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) {
            return true;
        }
        if (n <= 0) {
            return false;
        }
        m_pending.append(buf, static_cast<size_t>(n));
        return true;
    }
    void closePipes() {
        closeInput();
        if (m_out >= 0) {
            ::close(m_out);
            m_out = -1;
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_status = -1;
    std::string m_pending;
};

// Runs a program to completion with no input; its exit status (-1 when it could not run).
// Its standard error goes to stderr_path when given (useful for a failing step's reason).
inline int runCommand(const std::vector<std::string>& argv, const std::string& stderr_path = "") {
    try {
        ChildProcess p(argv, stderr_path);
        p.closeInput();
        // Drain standard output so a talkative program never blocks on a full pipe.
        (void)p.readOutput(size_t{1} << 30, std::chrono::minutes(2));
        return p.wait();
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace testsupport
