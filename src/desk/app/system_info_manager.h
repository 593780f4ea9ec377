// SystemInfoManager: what the daemon last reported for the whole tray application: the overall
// status, the new-shared-folder flag, the number of files still to sync, and the shared
// reported-file lists and transfer set.
// One per process (getInstance, created on first use, destroyed at exit); the collections are
// function-local statics of the same lifetime.
// Thread-safe: each value has its own mutex, never held while calling out; no lock order.
#pragma once

#include "desk/app/file_event_queue.h"
#include "desk/app/worker_info_manager.h"

#include <cstdint>
#include <mutex>

class SystemInfoManager {
public:
    enum SystemStatus {
        SYS_INIT = 0,
        SYS_PAUSE = 1,
        SYS_STOP = 2,
        SYS_UPTODATE = 3,
        SYS_SYNCING = 4,
        SYS_DISABLE = 5,
        SYS_ERR_IO = -1,
        SYS_ERR_AUTH = -2,
        SYS_ERR_VERSION = -3,
        SYS_ERR_KXMDISABLE = -4,
        SYS_ERR_QUOTA = -5,
        SYS_ERR_DISKFULL = -6,
        SYS_ERR_ABNORMAL = -7,
        SYS_ERR_VERSION_OLD_SERVER = -8,
        SYS_ERR_VERSION_OLD_CLIENT = -9,
        SYS_ERR_KXID_CHANGED = -10,
        SYS_ERR_ABNORMAL_PAUSE = -11,
        SYS_ERR_LOCAL_DISKFULL = -12,
        SYS_ERR_MAX = -13, // end marker
        // A linked server whose connection attempt failed (the tray shows the connection error,
        // not "connecting"); after the end marker so the values of the table keep theirs.
        SYS_ERR_UNREACHABLE = -14,
        // The daemon failed again and again and is started no more: the tray says so, where its
        // log is and that Exit and a new start try again.
        SYS_ERR_SERVICE_STOPPED = -15,
    };

    static SystemInfoManager& getInstance();

    // The status's name for the logs ("SYS_ERR_LOCAL_DISKFULL"): the bare number reads as
    // another code of the same value (the session error -12 is a disk not mounted).
    static const char* statusName(int status);

    void setSysStatus(SystemStatus status);
    SystemStatus getSysStatus() const;
    void resetSysStatus();

    void setUnfinishedFileCount(uint32_t count);
    uint32_t getUnfinishedFileCount() const;

    void setNewShareNotify(bool show);
    bool getNewShareNotify() const;
    void resetNewShareNotify();

    static FileEventQ2& getRecentFileList();
    static FileEventQ2& getSyncingFileList();
    static FileEventQ2& getReadOnlyFileList();
    static FileEventQ2& getErrorFileList();
    static WorkerInfoManager& getWorkerInfoList();

    // Public so that tests can make a fresh one; the process uses getInstance().
    SystemInfoManager() = default;
    SystemInfoManager(const SystemInfoManager&) = delete;
    SystemInfoManager& operator=(const SystemInfoManager&) = delete;

private:
    SystemStatus m_sys_status = SYS_INIT; // guarded by m_state_mutex
    bool m_show_share_notify = false;     // guarded by m_new_share_mutex
    uint32_t m_undone_file_count = 0;     // guarded by m_count_mutex
    mutable std::mutex m_count_mutex;
    mutable std::mutex m_state_mutex;
    mutable std::mutex m_new_share_mutex;
};
