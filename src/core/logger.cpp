// Every message is written under log_lock: the level lookup, the time stamp, the text, the
// flush, the size count and a rotation happen as one step, so lines from different threads
// never interleave and exactly one thread rotates.
//
// Rotation keeps an open stream at all times: the current file is renamed while still open,
// the new file is opened, and only then is the old stream closed. When the rename or the open
// fails the old stream stays in use (a note saying why goes into it), so a full or read-only
// log folder never silences the log.
#include "core/logger.h"

#include "core/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

std::map<ustring, int> Logger::log_level;
Logger::Type Logger::log_type = Logger::STDOUT_LOGGER;
FILE* Logger::log_fp = stderr;
int Logger::log_size = -1;
int Logger::rotate_cnt = 50;
ustring Logger::log_path;
std::mutex Logger::log_lock;

namespace {

constexpr int kDefaultMaxLevel = Logger::L_WARNING;
constexpr const char* kDefaultComponent = "default_component";

} // namespace

std::atomic<int> Logger::s_ceiling{kDefaultMaxLevel};

namespace {

// Month names of the C locale: strftime's %b follows LC_TIME, which a GUI toolkit may change.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Opens a log file for appending, private to its owner: created 0600, and an existing file
// with a wider mode is narrowed to 0600. A link at the path is refused (O_NOFOLLOW), so the log
// never writes into a file someone else chose; so is anything but a regular file (O_NONBLOCK
// keeps a pipe from holding the open).
FILE* openLogFile(const char* path) {
    const int fd =
        ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
    } else if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
        err = errno;
    } else {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            err = errno;
        }
    }
    if (err != 0) {
        ::close(fd);
        errno = err;
        return nullptr;
    }
    FILE* fp = ::fdopen(fd, "a");
    if (fp == nullptr) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return fp;
}

bool isOwnStream(FILE* fp) {
    return fp != nullptr && fp != stdout && fp != stderr;
}

std::string rotatedName(const ustring& path, int number) {
    return path.str() + "_" + std::to_string(number);
}

// Writes the time stamp and the message to fp and flushes; the bytes written, or -1 when any
// part of it failed.
long long emitLine(FILE* fp, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
long long emitLine(FILE* fp, const char* format, va_list args) {
    const time_t now = ::time(nullptr);
    std::tm tm{};
    char stamp[64];
    size_t stamp_len = 0;
    if (::localtime_r(&now, &tm) != nullptr) {
        stamp_len = Logger::FormatTimeStamp(tm, stamp, sizeof(stamp));
    }
    const size_t written = std::fwrite(stamp, 1, stamp_len, fp);
    const int text_len = std::vfprintf(fp, format, args);
    const int flushed = std::fflush(fp);
    if (written != stamp_len || text_len < 0 || flushed != 0) {
        return -1;
    }
    return static_cast<long long>(stamp_len) + text_len;
}

} // namespace

size_t Logger::FormatTimeStamp(const std::tm& tm, char* out, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int month = ((tm.tm_mon % 12) + 12) % 12;
    const int n = std::snprintf(out, size, "%s %02d %02d:%02d:%02d ", kMonths[month], tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

int Logger::Initialize(Type type, const ustring& path, const ustring& level_path, int cnt) {
    // File I/O stays outside the lock. A missing level file is normal (nothing to override);
    // only one that exists but cannot be used earns a warning.
    Config levels;
    bool level_file_unreadable = false;
    if (!level_path.empty() && levels.read(level_path) != 0) {
        struct stat st {};
        level_file_unreadable = ::stat(level_path.c_str(), &st) == 0;
    }

    int rc = 0;
    int open_errno = 0;
    {
        std::lock_guard<std::mutex> guard(log_lock);
        log_level[kDefaultComponent] = kDefaultMaxLevel;
        for (const auto& [component, value] : levels.entries()) {
            log_level[component] = Config::leadingInt(value);
        }
        UpdateCeilingLocked();

        if (type == SYSLOG_LOGGER || type == STDOUT_LOGGER || type == STDERR_LOGGER) {
            if (isOwnStream(log_fp)) {
                std::fclose(log_fp);
            }
            log_type = type;
            log_fp = type == SYSLOG_LOGGER ? nullptr : (type == STDOUT_LOGGER ? stdout : stderr);
            log_path.clear();
            log_size = -1;
        } else if (path.empty()) {
            rc = -1;
            open_errno = EINVAL;
        } else if (FILE* fp = openLogFile(path.c_str()); fp == nullptr) {
            rc = -1;
            open_errno = errno;
        } else {
            if (isOwnStream(log_fp)) {
                std::fclose(log_fp);
            }
            log_type = type;
            log_fp = fp;
            log_size = 0;
            log_path = path;
            rotate_cnt = cnt;
        }
    }

    if (rc != 0) {
        ORV_LOG(L_ERR, "logger", "[ERROR] logger(%d): cannot open log file '%s': %s\n",
                path.c_str(), std::strerror(open_errno));
    }
    if (level_file_unreadable) {
        ORV_LOG(L_WARNING, "logger",
                "[WARNING] logger(%d): level file '%s' is malformed or unreadable; default "
                "levels apply\n",
                level_path.c_str());
    }
    return rc;
}

void Logger::LogMsg(Level level, const ustring& component, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogMsg2(level, component, format, args);
    va_end(args);
}

namespace {

// The thread's Demotion floor; -1 for none.
thread_local int t_floor = -1;

int weighed(Logger::Level level) {
    return std::max(static_cast<int>(level), t_floor);
}

} // namespace

Logger::Demotion::Demotion(Level floor) : m_saved(t_floor) {
    t_floor = std::max(t_floor, static_cast<int>(floor));
}

Logger::Demotion::~Demotion() {
    t_floor = m_saved;
}

void Logger::LogMsg2(Level level, const ustring& component, const char* format, va_list args) {
    std::lock_guard<std::mutex> guard(log_lock);
    if (log_type != SYSLOG_LOGGER && log_fp == nullptr) {
        return;
    }
    if (weighed(level) > MaxLevelLocked(component)) {
        return;
    }
    WriteLocked(format, args);
}

void Logger::WriteLocked(const char* format, va_list args) {
    switch (log_type) {
    case SYSLOG_LOGGER:
        // Every level goes out as LOG_ERR: the level word is in the text itself.
        ::vsyslog(LOG_ERR, format, args);
        return;
    case STDOUT_LOGGER:
    case STDERR_LOGGER:
    case FILE_LOGGER:
        break;
    default:
        std::vfprintf(stderr, format, args);
        return;
    }

    const long long written = emitLine(log_fp, format, args);
    if (log_type != FILE_LOGGER || log_size < 0 || written < 0) {
        return;
    }
    const long long total = static_cast<long long>(log_size) + written;
    if (total > kRotateBytes) {
        // A failed rotation has already left its reason in the log; the count restarts
        // either way so that a stuck rotation is retried only once per kRotateBytes.
        (void)RotateLocked();
        log_size = 0;
    } else {
        log_size = static_cast<int>(total);
    }
}

int Logger::Rotate() {
    std::lock_guard<std::mutex> guard(log_lock);
    return RotateLocked();
}

// Notes about a failed rotation go into the stream that stays in use; they bypass the level
// table and are not counted, so writing one can never start another rotation.
void Logger::NoteLocked(const char* format, ...) {
    va_list args;
    va_start(args, format);
    (void)emitLine(log_fp, format, args);
    va_end(args);
}

int Logger::RotateLocked() {
    if (log_path.empty() || log_fp == nullptr) {
        return -1;
    }
    const int count = rotate_cnt < 1 ? 1 : rotate_cnt;
    bool shift_noted = false;
    for (int i = count - 2; i >= 0; --i) {
        const std::string from = rotatedName(log_path, i);
        const std::string to = rotatedName(log_path, i + 1);
        if (std::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT && !shift_noted) {
            NoteLocked("[WARNING] logger(%d): cannot rename '%s' to '%s': %s\n", __LINE__,
                       from.c_str(), to.c_str(), std::strerror(errno));
            shift_noted = true;
        }
    }
    const std::string oldest = rotatedName(log_path, count - 1);
    if (::unlink(oldest.c_str()) != 0 && errno != ENOENT && !shift_noted) {
        NoteLocked("[WARNING] logger(%d): cannot remove '%s': %s\n", __LINE__, oldest.c_str(),
                   std::strerror(errno));
    }

    // Renamed while still open: the stream keeps working whatever happens next.
    int rc = 0;
    const std::string first = rotatedName(log_path, 0);
    if (std::rename(log_path.c_str(), first.c_str()) != 0) {
        const int err = errno;
        rc = -1;
        if (err != ENOENT) {
            NoteLocked("[ERROR] logger(%d): cannot rename '%s' to '%s': %s; logging goes on in the "
                       "same file\n",
                       __LINE__, log_path.c_str(), first.c_str(), std::strerror(err));
            return rc;
        }
        // The current stream is no longer at log_path (an earlier reopen failed, or someone
        // moved the file): open log_path anew below so that logging returns to it.
    }

    FILE* fp = openLogFile(log_path.c_str());
    if (fp == nullptr) {
        const int err = errno;
        // After a successful rename the old stream now writes to _0.
        NoteLocked("[ERROR] logger(%d): cannot open '%s' after rotation: %s; logging goes on in "
                   "'%s'\n",
                   __LINE__, log_path.c_str(), std::strerror(err),
                   rc == 0 ? first.c_str() : "the previous file");
        return -1;
    }
    FILE* old = log_fp;
    log_fp = fp;
    if (isOwnStream(old) && std::fclose(old) != 0) {
        NoteLocked("[WARNING] logger(%d): closing the rotated log '%s' failed: %s\n", __LINE__,
                   first.c_str(), std::strerror(errno));
    }
    return rc;
}

void Logger::Destroy() {
    std::lock_guard<std::mutex> guard(log_lock);
    if (log_type != FILE_LOGGER) {
        return;
    }
    if (isOwnStream(log_fp)) {
        std::fclose(log_fp);
    }
    log_type = STDOUT_LOGGER;
    log_fp = stdout;
    log_size = -1;
    log_path.clear();
}

bool Logger::IsEnabled(Level level, const ustring& component) {
    std::lock_guard<std::mutex> guard(log_lock);
    return weighed(level) <= MaxLevelLocked(component);
}

int Logger::CurrentLogSize() {
    std::lock_guard<std::mutex> guard(log_lock);
    return log_size;
}

void Logger::ResetForTesting() {
    std::lock_guard<std::mutex> guard(log_lock);
    if (isOwnStream(log_fp)) {
        std::fclose(log_fp);
    }
    log_level.clear();
    UpdateCeilingLocked();
    log_type = STDOUT_LOGGER;
    log_fp = stderr;
    log_size = -1;
    rotate_cnt = 50;
    log_path.clear();
}

void Logger::UpdateCeilingLocked() {
    int ceiling = kDefaultMaxLevel; // a component without an entry
    for (const auto& [component, level] : log_level) {
        ceiling = std::max(ceiling, level);
    }
    s_ceiling.store(ceiling, std::memory_order_relaxed);
}

int Logger::MaxLevelLocked(const ustring& component) {
    const auto it = log_level.find(component);
    return it == log_level.end() ? kDefaultMaxLevel : it->second;
}

void LogMSG_c(int level, char* component, const char* format, va_list args) {
    // Out-of-range values would not be a Level; clamp them to the nearest one.
    const int clamped = level < Logger::L_EMERG
                            ? Logger::L_EMERG
                            : (level > Logger::L_DEBUG ? Logger::L_DEBUG : level);
    Logger::LogMsg2(static_cast<Logger::Level>(clamped), ustring(component ? component : ""),
                    format, args);
}
