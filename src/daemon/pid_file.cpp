// A pid in a pid file is trusted only as far as the process it names: pids are reused, so a
// file left by a daemon that died names, some day, an unrelated process. A holder counts as
// live only when it runs this program under this user; anything else is stale and replaced.
#include "daemon/pid_file.h"

#include "core/atomic_write.h"
#include "core/logger.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kTag = "client_debug";
// Pid files are a few bytes; anything longer is not ours.
constexpr size_t kMaxPidFileBytes = 32;

std::string baseName(std::string path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a private temporary file beside target holding text; its path, or "" on failure.
std::string writeTemporary(const std::string& target, const std::string& text) {
    std::string tmp = ParentFolderOf(target) + "/." + baseName(target) + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) {
        return std::string();
    }
    const bool ok = WriteAllFd(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(tmp.c_str());
        errno = saved;
        return std::string();
    }
    return tmp;
}

// At most limit bytes of the file (never following a symbolic link); "" when unreadable.
std::string readSmallFile(const std::string& path, size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::string();
    }
    std::string buf(limit, '\0');
    size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, buf.data() + got, limit - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    buf.resize(got);
    return buf;
}

} // namespace

PidFile::PidFile(const ustring& path, std::string program_name)
    : m_path(path), m_program_name(std::move(program_name)) {}

PidFile::Result PidFile::acquire(pid_t pid) {
    m_held_by = 0;
    const std::string path = m_path.str();
    const std::string tmp = writeTemporary(path, std::to_string(pid) + "\n");
    if (tmp.empty()) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] pid_file(%d): failed to create pid file at '%s': %s\n", path.c_str(),
                std::strerror(err));
        return FAILED;
    }

    Result result = FAILED;
    // Two rounds: a stale file is removed once, then the link is tried again. Losing the
    // second round means another daemon got there in between.
    for (int round = 0; round < 2; ++round) {
        if (::link(tmp.c_str(), path.c_str()) == 0) {
            result = WRITTEN;
            break;
        }
        const int err = errno;
        if (err != EEXIST) {
            // A file system without hard links: check the holder, then rename into place.
            const pid_t holder = readPid(m_path);
            if (holder > 0 && holder != pid && isLiveInstance(holder, m_program_name)) {
                m_held_by = holder;
                result = HELD_BY_LIVE;
            } else if (::rename(tmp.c_str(), path.c_str()) == 0) {
                m_written = pid;
                return WRITTEN;
            } else {
                const int rename_err = errno;
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] pid_file(%d): failed to create pid file at '%s': %s\n",
                        path.c_str(), std::strerror(rename_err));
            }
            break;
        }
        const pid_t holder = readPid(m_path);
        if (holder > 0 && holder != pid && isLiveInstance(holder, m_program_name)) {
            m_held_by = holder;
            result = HELD_BY_LIVE;
            break;
        }
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTICE] pid_file(%d): replacing stale pid file '%s' (pid %d is not a running "
                "daemon)\n",
                path.c_str(), static_cast<int>(holder));
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            const int unlink_err = errno;
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] pid_file(%d): failed to create pid file at '%s': cannot remove the "
                    "stale one: %s\n",
                    path.c_str(), std::strerror(unlink_err));
            break;
        }
    }
    ::unlink(tmp.c_str());
    if (result == WRITTEN) {
        m_written = pid;
    } else if (result == FAILED) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] pid_file(%d): failed to create pid file at '%s'\n",
                path.c_str());
    }
    return result;
}

int PidFile::release() {
    if (m_written == 0) {
        return 0;
    }
    // Another daemon may have replaced a file it found stale; its file is not ours to remove.
    if (readPid(m_path) != m_written) {
        m_written = 0;
        return 0;
    }
    m_written = 0;
    if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] pid_file(%d): cannot remove pid file '%s': %s\n",
                m_path.c_str(), std::strerror(err));
        return -1;
    }
    return 0;
}

bool PidFile::isLiveInstance(pid_t pid, const std::string& program_name) {
    if (pid <= 0) {
        return false;
    }
    if (::kill(pid, 0) != 0 && errno != EPERM) {
        return false; // no such process
    }
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat st {};
    // Our daemon runs as this user; a process of another user is not one of ours.
    if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::geteuid()) {
        return false;
    }
    char exe[4096];
    const ssize_t n = ::readlink((proc + "/exe").c_str(), exe, sizeof(exe) - 1);
    if (n > 0) {
        std::string target(exe, static_cast<size_t>(n));
        // A rebuilt or reinstalled program shows as "<path> (deleted)" in the running process.
        const std::string deleted = " (deleted)";
        if (target.size() > deleted.size() &&
            target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
            target.resize(target.size() - deleted.size());
        }
        return baseName(target) == program_name;
    }
    // exe unreadable (a zombie has none): fall back to the first argument.
    const std::string cmdline = readSmallFile(proc + "/cmdline", 4096);
    const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    return !argv0.empty() && baseName(argv0) == program_name;
}

pid_t PidFile::readPid(const ustring& path) {
    const std::string text = readSmallFile(path.str(), kMaxPidFileBytes + 1);
    if (text.empty() || text.size() > kMaxPidFileBytes) {
        return 0;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || value <= 0 || value > 0x3fffffff) {
        return 0;
    }
    // Only a trailing newline may follow the number.
    while (*end == '\n' || *end == '\r' || *end == ' ') {
        ++end;
    }
    return *end == '\0' ? static_cast<pid_t>(value) : 0;
}
