// Settings: the daemon's start-up settings (file locations, task count, how to reach the tray
// application and how to listen), read once from client.conf.
// main() loads the process-wide instance before any thread starts; it lives until process exit.
// Code below main takes a Settings& where it can, so tests build their own instances.
// Thread-safe: every member is under m_lock; getters hand out copies, never references.
#pragma once

#include "core/ustring.h"

#include <cstdint>
#include <mutex>
#include <string>

class Settings {
public:
    // Used when worker_count is missing, not a number or below 1.
    static constexpr uint32_t kDefaultWorkerCount = 3;
    // The most workers the task array is sized for; larger values are cut to this.
    static constexpr uint32_t kMaxWorkerCount = 64;
    static constexpr int kDefaultUIPort = 1024;
    // The highest ui_port: the control port is searched from ui_port + 1 upward. A value outside
    // 1..kMaxUIPort in the file becomes 0, "no UI port" (nothing is sent, nothing listens).
    static constexpr int kMaxUIPort = 65534;

    // Defaults: every path lies under the data folder (dataFolderPath() at construction time),
    // never in a shared folder.
    Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The process-wide instance, built on first use.
    static Settings& getInstance();

    // Overwrites every member whose key holds a non-empty value in the file at path.
    // 0, or -1 when the file cannot be read or parsed (every member then keeps its value). On
    // -1 the reason goes to *why when given (one line, for the caller to report), else to the
    // log.
    int loadConfigSettings(const ustring& path, std::string* why = nullptr);

    ustring getPidFilePath() const { return getMember(pid_file_path); }
    ustring getLogFilePath() const { return getMember(log_file_path); }
    ustring getLogLevelFilePath() const { return getMember(log_level_file_path); }
    ustring getCertPath() const { return getMember(cert_path); }
    ustring getWorkDirName() const { return getMember(work_dir_name); }
    ustring getFStatDbPath() const { return getMember(fstat_db_path); }
    ustring getFilterDbPath() const { return getMember(filter_db_path); }
    ustring getHistoryDbPath() const { return getMember(history_db_path); }
    ustring getSystemFilterPath() const { return getMember(system_filter_path); }
    ustring getSocketPath() const { return getMember(socket_path); }
    ustring getUISocketPath() const { return getMember(ui_socket_path); }
    // The loopback token every object on the control and UI ports carries; empty: none
    // configured, and then no token is sent or asked for.
    ustring getIpcToken() const { return getMember(ipc_token); }
    uint32_t getWorkerCount() const;
    // The first pause of a set-aside event in milliseconds (it doubles up to 200 times this);
    // key "set_aside_pause_ms", for tests that cannot wait minutes.
    static constexpr uint32_t kDefaultSetAsidePauseMs = 3000;
    uint32_t getSetAsidePauseMs() const;
    // A file written without a close is reported once no write came for this many
    // milliseconds (key "modify_quiet_ms"), and, while it keeps changing, once its first
    // unreported write is "modify_longest_wait_ms" old (never less than the quiet period).
    static constexpr uint32_t kDefaultModifyQuietMs = 3000;
    static constexpr uint32_t kDefaultModifyLongestWaitMs = 30000;
    uint32_t getModifyQuietMs() const;
    uint32_t getModifyLongestWaitMs() const;
    // 1..kMaxUIPort, or 0 when no usable port is configured.
    int getUIPort() const;
    bool isForeground() const;

private:
    ustring getMember(const ustring& member) const;

    // All guarded by m_lock.
    ustring db_path; // never read from the file; kept for the record's shape
    ustring pid_file_path;
    ustring log_file_path;
    ustring log_level_file_path;
    ustring cert_path;
    ustring work_dir_name;
    ustring fstat_db_path;
    ustring filter_db_path;
    ustring history_db_path;
    ustring system_filter_path;
    uint32_t worker_count = kDefaultWorkerCount; // always 1..kMaxWorkerCount
    uint32_t set_aside_pause_ms = kDefaultSetAsidePauseMs; // always at least 1
    uint32_t modify_quiet_ms = kDefaultModifyQuietMs;              // always at least 1
    uint32_t modify_longest_wait_ms = kDefaultModifyLongestWaitMs; // always at least 1
    ustring socket_path;
    ustring ui_socket_path;
    int ui_port = kDefaultUIPort; // always 0..kMaxUIPort
    bool is_foreground = false;
    ustring ipc_token; // secret: never logged
    mutable std::mutex m_lock;
};
