// Defaults follow the tray application's layout of the data folder (config/, db/, log/), so a
// daemon started without client.conf still keeps every file private to the user. When no home
// folder can be found the path defaults stay empty: no pid file, and the file logger refuses
// to start, rather than writing into a shared folder.
#include "daemon/settings.h"

#include "core/config.h"
#include "core/data_folder.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/working_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

namespace {

constexpr const char* kTag = "client_debug";

ustring underDataFolder(const ustring& data, const char* relative) {
    return data.empty() ? ustring() : data + relative;
}

// Why the configuration reader refused path, found out after the fact for the message alone
// (opened without blocking, so a FIFO there cannot hold us; nothing is read).
std::string unreadableConfigReason(const ustring& path) {
    if (path.empty()) {
        return "the path is empty";
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::strerror(errno);
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) {
        return "not a regular file";
    }
    return "the file is damaged (a line that is malformed, too long or holds a byte that is not "
           "allowed); nothing was taken from it";
}

} // namespace

Settings::Settings() {
    const ustring data = dataFolderPath();
    pid_file_path = underDataFolder(data, "/config/daemon.pid");
    log_file_path = underDataFolder(data, "/log/daemon.log");
    log_level_file_path = underDataFolder(data, "/log/syncfolder_c.debug");
    work_dir_name = kWorkingFolderName;
    fstat_db_path = underDataFolder(data, "/db/file-status.sqlite");
    filter_db_path = underDataFolder(data, "/db/filter.sqlite");
    history_db_path = underDataFolder(data, "/db/history.sqlite");
    system_filter_path = underDataFolder(data, "/config/filter");
}

Settings& Settings::getInstance() {
    static Settings instance;
    return instance;
}

int Settings::loadConfigSettings(const ustring& path, std::string* why) {
    Config conf;
    if (conf.read(path) != 0) {
        const std::string reason = unreadableConfigReason(path);
        if (why != nullptr) {
            *why = reason;
        } else {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] settings(%d): cannot read configuration '%s': %s; defaults stay\n",
                    EscapeForLog(path).c_str(), reason.c_str());
        }
        return -1;
    }

    // Notes about odd values are logged after the lock is released (the logger is a leaf).
    std::vector<std::string> notes;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto takePath = [&conf](const char* key, ustring& member) {
            const ustring& value = conf[key];
            if (!value.empty()) {
                member = value;
            }
        };
        takePath("history_db_path", history_db_path);
        takePath("fstat_db_path", fstat_db_path);
        takePath("filter_db_path", filter_db_path);
        takePath("system_filter_path", system_filter_path);
        takePath("pid_file_path", pid_file_path);
        takePath("log_file_path", log_file_path);
        takePath("log_level_file_path", log_level_file_path);
        takePath("cert_path", cert_path);
        takePath("work_dir_name", work_dir_name);

        // A count below one would leave the task array too small for its four fixed tasks.
        if (const ustring& value = conf["worker_count"]; !value.empty()) {
            const int count = Config::leadingInt(value);
            if (count < 1) {
                worker_count = kDefaultWorkerCount;
                notes.push_back("worker_count '" + EscapeForLog(value) +
                                "' is not a count of at least " + "1; using " +
                                std::to_string(kDefaultWorkerCount));
            } else if (static_cast<uint32_t>(count) > kMaxWorkerCount) {
                worker_count = kMaxWorkerCount;
                notes.push_back("worker_count " + std::to_string(count) + " is above " +
                                std::to_string(kMaxWorkerCount) + "; using " +
                                std::to_string(kMaxWorkerCount));
            } else {
                worker_count = static_cast<uint32_t>(count);
            }
        }

        if (const ustring& value = conf["set_aside_pause_ms"]; !value.empty()) {
            const int ms = Config::leadingInt(value);
            set_aside_pause_ms = ms < 1 ? kDefaultSetAsidePauseMs : static_cast<uint32_t>(ms);
        }
        if (const ustring& value = conf["modify_quiet_ms"]; !value.empty()) {
            const int ms = Config::leadingInt(value);
            modify_quiet_ms = ms < 1 ? kDefaultModifyQuietMs : static_cast<uint32_t>(ms);
        }
        if (const ustring& value = conf["modify_longest_wait_ms"]; !value.empty()) {
            const int ms = Config::leadingInt(value);
            modify_longest_wait_ms =
                ms < 1 ? kDefaultModifyLongestWaitMs : static_cast<uint32_t>(ms);
        }

        takePath("socket_path", socket_path);
        takePath("ui_socket_path", ui_socket_path);
        if (const ustring& value = conf["ui_port"]; !value.empty()) {
            // Out of range is "no port", not the default: a port the tray application did not
            // name could belong to another program, and the token travels to it.
            const int port = Config::leadingInt(value);
            if (port < 1 || port > kMaxUIPort) {
                ui_port = 0;
                notes.push_back("ui_port '" + EscapeForLog(value) + "' is not a port in 1.." +
                                std::to_string(kMaxUIPort) + "; no UI port is used");
            } else {
                ui_port = port;
            }
        }
        if (const ustring& value = conf["is_foreground"]; !value.empty()) {
            is_foreground = value == "true";
        }
        takePath("ipc_token", ipc_token);
    }
    for (const std::string& note : notes) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] settings(%d): %s\n", note.c_str());
    }
    return 0;
}

uint32_t Settings::getWorkerCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return worker_count;
}

uint32_t Settings::getSetAsidePauseMs() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return set_aside_pause_ms;
}

uint32_t Settings::getModifyQuietMs() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return modify_quiet_ms;
}

uint32_t Settings::getModifyLongestWaitMs() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return modify_longest_wait_ms;
}

int Settings::getUIPort() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return ui_port;
}

bool Settings::isForeground() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return is_foreground;
}

ustring Settings::getMember(const ustring& member) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return member;
}
