// Logger: the process-wide logger; every message has a level and a component tag whose maximum
// level comes from the level file. Static only; lives for the whole process.
// Thread-safe: LogMsg/LogMsg2/Rotate run under one process-wide mutex, log_lock, so lines never
// interleave and one thread rotates. Initialize and Destroy take it too, but are meant to run
// before other threads start and after they end.
#pragma once

#include "core/ustring.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

class Logger {
public:
    enum Type {
        ANDROID_LOGGER = 0,
        SYSLOG_LOGGER = 1,
        STDOUT_LOGGER = 2,
        STDERR_LOGGER = 3,
        FILE_LOGGER = 4
    };
    enum Level {
        L_EMERG = 0,
        L_ALERT = 1,
        L_CRIT = 2,
        L_ERR = 3,
        L_WARNING = 4,
        L_NOTICE = 5,
        L_INFO = 6,
        L_DEBUG = 7,
    };

    // A log file is rotated once more than this many bytes were written to it by this process.
    static constexpr int kRotateBytes = 1048576;
    // Length of the time stamp in front of each line, "Mar 05 14:03:07 ".
    static constexpr size_t kTimeStampLength = 16;

    // Reads the level file (if any) and opens the output. For FILE_LOGGER the file is created
    // 0600 (an existing one is made 0600) and appended to; a link or anything but a regular
    // file at the path is refused. 0, or -1 with the earlier output kept.
    static int Initialize(Type type, const ustring& path, const ustring& level_path, int cnt);
    static void LogMsg(Level level, const ustring& component, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void LogMsg2(Level level, const ustring& component, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));
    // Rotates the log file: _0 is the previous log, up to _(cnt-2). 0, or -1 when a rename or
    // the reopen failed; logging goes on to an open file either way.
    static int Rotate();
    // Only for FILE_LOGGER: closes the file and logs to standard output from then on.
    static void Destroy();

    // Whether a message of this level and component would be written (cheap pre-check for
    // callers that build expensive log text).
    static bool IsEnabled(Level level, const ustring& component);
    // False when no component logs this level: the message can be dropped unread. Lock-free.
    static bool MayLog(Level level) {
        return static_cast<int>(level) <= s_ceiling.load(std::memory_order_relaxed);
    }

    // While one lives, its thread's messages more severe than floor are weighed as floor: they
    // show only where that level is logged. For a task that knows its next lines repeat what
    // the log already holds. Nests; the thread's earlier floor comes back at destruction.
    class Demotion {
    public:
        explicit Demotion(Level floor);
        ~Demotion();
        Demotion(const Demotion&) = delete;
        Demotion& operator=(const Demotion&) = delete;

    private:
        int m_saved;
    };

    // The bytes written to the current log file since it was opened or rotated (-1: not
    // counted). For tests and diagnostics.
    static int CurrentLogSize();

    // Writes the time stamp "%b %d %H:%M:%S " of `tm` into `out` (at least kTimeStampLength + 1
    // bytes) with English month names whatever the process locale; returns the length written.
    static size_t FormatTimeStamp(const std::tm& tm, char* out, size_t size);

    // Tests only: closes a log file and puts every setting back to its value at program start
    // (standard error, no level entries, no counting).
    static void ResetForTesting();

private:
    static int RotateLocked();
    static int MaxLevelLocked(const ustring& component);
    static void WriteLocked(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
    static void NoteLocked(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // All guarded by log_lock.
    static std::map<ustring, int> log_level; // component tag -> maximum level
    static Type log_type;
    static FILE* log_fp;
    static int log_size;   // bytes since open/rotation; -1: no counting
    static int rotate_cnt; // rotated files kept: rotate_cnt - 1
    static ustring log_path;
    static std::mutex log_lock;
    // The most verbose level any component logs; written under log_lock, read without it.
    static std::atomic<int> s_ceiling;
    static void UpdateCeilingLocked();
};

// The C-style entry point handed to modules that take a logging callback.
void LogMSG_c(int level, char* component, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Logs with the source line as the first format argument. Our format strings follow one
// pattern: "[LEVEL] module(%d): text\n", for example
//   ORV_LOG(Logger::L_ERR, "file_op_debug", "[ERROR] file-op(%d): open(%s): %s\n", p, err);
// A message above every level in force is dropped before its arguments are built (a reply's
// text, an escaped path) and without the log's lock.
#define ORV_LOG(level, component, format, ...)                                                     \
    do {                                                                                           \
        if (::Logger::MayLog(level)) {                                                             \
            ::Logger::LogMsg((level), (component), format, __LINE__ __VA_OPT__(, ) __VA_ARGS__);   \
        }                                                                                          \
    } while (0)
