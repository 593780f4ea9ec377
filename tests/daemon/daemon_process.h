// DaemonProcess: one orvanta-syncd run as a real child process with its own HOME, its standard
// output and error captured in files; waits for its end through a pidfd (no sleeping).
// Owned by one test; a daemon still running when the object goes is killed and reaped.
// Not thread-safe: one test thread uses an instance.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

class DaemonProcess {
public:
    DaemonProcess() = default;
    ~DaemonProcess() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_pidfd >= 0) {
            ::close(m_pidfd);
        }
    }
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    // Starts the program with args (argv[1]...), HOME=home and the NAME=value texts of
    // extra_env added to this process's environment, output into out_prefix + ".out" and
    // ".err". True when the process started.
    bool start(const std::string& program, const std::vector<std::string>& args,
               const std::string& home, const std::string& out_prefix,
               const std::vector<std::string>& extra_env = {}) {
        m_out = out_prefix + ".out";
        m_err = out_prefix + ".err";
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "HOME=", 5) != 0) {
                env_text.emplace_back(*e);
            }
        }
        env_text.push_back("HOME=" + home);
        env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
        std::vector<char*> envp;
        for (std::string& s : env_text) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> argv_text{program};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : argv_text) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        const int rc =
            posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            m_pid = -1;
            return false;
        }
        m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
        return m_pidfd >= 0;
    }

    pid_t pid() const { return m_pid; }

    // Waits up to timeout_ms for the process to end. True when it ended; status is waitpid's.
    bool waitExit(int timeout_ms, int& status) {
        if (m_reaped) {
            status = m_status;
            return true;
        }
        pollfd p{m_pidfd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) {
            return false;
        }
        if (::waitpid(m_pid, &m_status, 0) != m_pid) {
            return false;
        }
        m_reaped = true;
        status = m_status;
        return true;
    }

    std::string standardOutput() const { return readFile(m_out); }
    std::string standardError() const { return readFile(m_err); }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    pid_t m_pid = -1;
    int m_pidfd = -1;
    bool m_reaped = false;
    int m_status = 0;
    std::string m_out;
    std::string m_err;
};
