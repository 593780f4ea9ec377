// The checks read /proc through a pidfd opened first: once the pidfd is open, the process it
// names cannot be confused with a later one that reuses the number, and poll() on it reports the
// process's end (also for a child that is not reaped yet).
#include "desk/main/daemon_pid.h"

#include "core/logger.h"
#include "core/unique_fd.h"

#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr const char* kTag = "ui_mgr_debug";
constexpr size_t kMaxPidChars = 15;
// After SIGKILL the kernel ends the process at once; this only bounds a wait that cannot hang.
constexpr int kAfterKillMs = 5000;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Whether the process behind pidfd has ended (poll reports it readable), or -1 on failure.
int waitEnd(int pidfd, int timeout_ms) {
    pollfd p{pidfd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeout_ms);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        return n > 0 ? 1 : 0;
    }
}

// Real and effective user ids from /proc/<pid>/status; false when they cannot be read.
bool processUids(pid_t pid, uid_t& real, uid_t& effective) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            unsigned long r = 0;
            unsigned long e = 0;
            if (std::sscanf(line.c_str() + 4, "%lu %lu", &r, &e) != 2) {
                return false;
            }
            real = static_cast<uid_t>(r);
            effective = static_cast<uid_t>(e);
            return true;
        }
    }
    return false;
}

// The resolved program of the process, without the " (deleted)" the kernel appends when the
// file was replaced since (an upgrade); empty when it cannot be read.
std::string processProgram(pid_t pid) {
    char buf[PATH_MAX + 16];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof(buf) - 1);
    if (n <= 0) {
        return {};
    }
    std::string path(buf, static_cast<size_t>(n));
    static const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        path.resize(path.size() - deleted.size());
    }
    return path;
}

} // namespace

const char* oldDaemonName(OldDaemon outcome) {
    switch (outcome) {
    case OldDaemon::kNoPidFile: return "no pid file";
    case OldDaemon::kUnreadable: return "unreadable pid file";
    case OldDaemon::kNoPid: return "no process id";
    case OldDaemon::kGone: return "no such process";
    case OldDaemon::kNotOurs: return "another user's process";
    case OldDaemon::kNotTheDaemon: return "not the daemon";
    case OldDaemon::kEnded: return "ended";
    case OldDaemon::kKilled: return "killed";
    case OldDaemon::kFailed: return "failed";
    }
    return "?";
}

pid_t parseDaemonPid(std::string_view line) {
    while (!line.empty() && isBlank(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && isBlank(line.back())) {
        line.remove_suffix(1);
    }
    if (line.empty() || line.size() > kMaxPidChars) {
        return 0;
    }
    long long value = 0;
    for (char c : line) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    if (value <= 0 || value > INT_MAX) {
        return 0;
    }
    return static_cast<pid_t>(value);
}

namespace {

// The pid the file's first line names, 0 when there is none (never read through a link).
pid_t pidNamedBy(const QByteArray& path) {
    UniqueFd file(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (file.get() < 0) {
        return 0;
    }
    char buf[64];
    ssize_t n = 0;
    do {
        n = ::read(file.get(), buf, sizeof(buf));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return 0;
    }
    std::string_view text(buf, static_cast<size_t>(n));
    return parseDaemonPid(text.substr(0, text.find('\n')));
}

// The daemon we ended cannot remove its pid file (a killed one never does): removed when it
// still names that daemon, so it never names a process that has gone.
OldDaemon forgetEnded(const QByteArray& path, pid_t pid, OldDaemon outcome) {
    if (pidNamedBy(path) == pid && ::unlink(path.constData()) != 0 && errno != ENOENT) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): cannot remove the pid file of %d: %s\n",
                pid, std::strerror(errno));
    }
    return outcome;
}

} // namespace

OldDaemon terminateOldDaemon(const QString& pidFile, const QString& daemonProgram,
                             std::chrono::milliseconds wait) {
    const QByteArray path = pidFile.toLocal8Bit();
    UniqueFd file(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            ORV_LOG(Logger::L_INFO, kTag, "[INFO] ui-main(%d): No pid file found, do nothing\n");
            return OldDaemon::kNoPidFile;
        }
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): Open pid file failed, do nothing: %s\n",
                std::strerror(errno));
        return OldDaemon::kUnreadable;
    }
    // Enough for the longest line we take, its line end and a few blanks; more is not a pid.
    char buf[64];
    ssize_t n = 0;
    do {
        n = ::read(file.get(), buf, sizeof(buf));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): Open pid file failed, do nothing: %s\n",
                std::strerror(errno));
        return OldDaemon::kUnreadable;
    }
    std::string_view text(buf, static_cast<size_t>(n));
    const size_t eol = text.find('\n');
    const bool whole_line = eol != std::string_view::npos || static_cast<size_t>(n) < sizeof(buf);
    const pid_t pid = whole_line ? parseDaemonPid(text.substr(0, eol)) : 0;
    if (pid <= 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] ui-main(%d): the daemon's pid file holds no process id, nothing "
                "signalled\n");
        return OldDaemon::kNoPid;
    }

    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (pidfd.get() < 0) {
        if (errno == ESRCH) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] ui-main(%d): no process %d of the daemon's pid file runs\n", pid);
            return OldDaemon::kGone;
        }
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): pidfd_open(%d): %s\n", pid,
                std::strerror(errno));
        return OldDaemon::kFailed;
    }
    uid_t real = 0;
    uid_t effective = 0;
    const bool have_uids = processUids(pid, real, effective);
    if (have_uids && (real != ::getuid() || effective != ::getuid())) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] ui-main(%d): process %d of the daemon's pid file belongs to user %u, "
                "not signalled\n",
                pid, static_cast<unsigned>(real));
        return OldDaemon::kNotOurs;
    }
    const std::string program = processProgram(pid);
    QString wanted = QFileInfo(daemonProgram).canonicalFilePath();
    if (wanted.isEmpty()) {
        wanted = QFileInfo(daemonProgram).absoluteFilePath();
    }
    // Checked after the reads: a process that ended meanwhile left what they saw to another.
    if (waitEnd(pidfd.get(), 0) != 0 || !have_uids) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] ui-main(%d): process %d has ended\n", pid);
        return OldDaemon::kGone;
    }
    if (program.empty() || QString::fromLocal8Bit(program.c_str()) != wanted) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] ui-main(%d): process %d of the daemon's pid file runs [%s], not the "
                "daemon; not signalled\n",
                pid, program.c_str());
        return OldDaemon::kNotTheDaemon;
    }

    ORV_LOG(Logger::L_INFO, kTag, "[INFO] ui-main(%d): stopping the old daemon, process %d\n", pid);
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, 0) != 0) {
        if (errno == ESRCH) {
            return OldDaemon::kGone;
        }
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): SIGTERM to %d: %s\n", pid,
                std::strerror(errno));
        return OldDaemon::kFailed;
    }
    // A stopped (frozen) daemon acts on SIGTERM only once it runs again: it ends now rather
    // than after the whole wait and a kill.
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGCONT, nullptr, 0) != 0 && errno != ESRCH) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] ui-main(%d): SIGCONT to %d: %s\n", pid,
                std::strerror(errno));
    }
    const int wait_ms = static_cast<int>(std::min<long long>(wait.count(), INT_MAX));
    const int ended = waitEnd(pidfd.get(), wait_ms);
    if (ended == 1) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] ui-main(%d): the old daemon %d has ended\n", pid);
        return forgetEnded(path, pid, OldDaemon::kEnded);
    }
    ORV_LOG(Logger::L_WARNING, kTag,
            "[WARNING] ui-main(%d): the old daemon %d did not end within %d ms; killing it\n", pid,
            wait_ms);
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): SIGKILL to %d: %s\n", pid,
                std::strerror(errno));
        return OldDaemon::kFailed;
    }
    if (waitEnd(pidfd.get(), kAfterKillMs) != 1) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): the old daemon %d outlived SIGKILL\n",
                pid);
        return OldDaemon::kFailed;
    }
    return forgetEnded(path, pid, OldDaemon::kKilled);
}
