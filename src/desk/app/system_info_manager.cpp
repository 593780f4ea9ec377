// The status values, each under its own mutex, and the shared collections.
#include "desk/app/system_info_manager.h"

// The language makes the first call construct the object once, even when several threads arrive
// together.
SystemInfoManager& SystemInfoManager::getInstance() {
    static SystemInfoManager instance;
    return instance;
}

// Returns string literals, so the pointer stays valid and no lock is needed. Because the switch is
// on an int, the compiler does not warn about an enumerator without a case: a new status needs its
// line here too.
const char* SystemInfoManager::statusName(int status) {
    switch (status) { // an int: a value no enumerator names is logged too
    case SYS_INIT:
        return "SYS_INIT";
    case SYS_PAUSE:
        return "SYS_PAUSE";
    case SYS_STOP:
        return "SYS_STOP";
    case SYS_UPTODATE:
        return "SYS_UPTODATE";
    case SYS_SYNCING:
        return "SYS_SYNCING";
    case SYS_DISABLE:
        return "SYS_DISABLE";
    case SYS_ERR_IO:
        return "SYS_ERR_IO";
    case SYS_ERR_AUTH:
        return "SYS_ERR_AUTH";
    case SYS_ERR_VERSION:
        return "SYS_ERR_VERSION";
    case SYS_ERR_KXMDISABLE:
        return "SYS_ERR_KXMDISABLE";
    case SYS_ERR_QUOTA:
        return "SYS_ERR_QUOTA";
    case SYS_ERR_DISKFULL:
        return "SYS_ERR_DISKFULL";
    case SYS_ERR_ABNORMAL:
        return "SYS_ERR_ABNORMAL";
    case SYS_ERR_VERSION_OLD_SERVER:
        return "SYS_ERR_VERSION_OLD_SERVER";
    case SYS_ERR_VERSION_OLD_CLIENT:
        return "SYS_ERR_VERSION_OLD_CLIENT";
    case SYS_ERR_KXID_CHANGED:
        return "SYS_ERR_KXID_CHANGED";
    case SYS_ERR_ABNORMAL_PAUSE:
        return "SYS_ERR_ABNORMAL_PAUSE";
    case SYS_ERR_LOCAL_DISKFULL:
        return "SYS_ERR_LOCAL_DISKFULL";
    case SYS_ERR_MAX:
        return "SYS_ERR_MAX";
    case SYS_ERR_UNREACHABLE:
        return "SYS_ERR_UNREACHABLE";
    case SYS_ERR_SERVICE_STOPPED:
        return "SYS_ERR_SERVICE_STOPPED";
    }
    // Reached by values such as 6 or -16, which no enumerator has.
    return "an unknown status";
}

// Status, count and flag have separate mutexes, so reading two of them one after the other may
// combine values from different reports.
void SystemInfoManager::setSysStatus(SystemStatus status) {
    std::lock_guard<std::mutex> guard(m_state_mutex);
    m_sys_status = status;
}

SystemInfoManager::SystemStatus SystemInfoManager::getSysStatus() const {
    std::lock_guard<std::mutex> guard(m_state_mutex);
    return m_sys_status;
}

// Takes m_state_mutex through setSysStatus, so it must not be called with that mutex held:
// std::mutex is not recursive.
void SystemInfoManager::resetSysStatus() {
    setSysStatus(SYS_INIT);
}

void SystemInfoManager::setUnfinishedFileCount(uint32_t count) {
    std::lock_guard<std::mutex> guard(m_count_mutex);
    m_undone_file_count = count;
}

uint32_t SystemInfoManager::getUnfinishedFileCount() const {
    std::lock_guard<std::mutex> guard(m_count_mutex);
    return m_undone_file_count;
}

void SystemInfoManager::setNewShareNotify(bool show) {
    std::lock_guard<std::mutex> guard(m_new_share_mutex);
    m_show_share_notify = show;
}

bool SystemInfoManager::getNewShareNotify() const {
    std::lock_guard<std::mutex> guard(m_new_share_mutex);
    return m_show_share_notify;
}

// Locks inside setNewShareNotify, so the same rule holds for m_new_share_mutex.
void SystemInfoManager::resetNewShareNotify() {
    setNewShareNotify(false);
}

// The list belongs to the function and not to an object, so a separately made SystemInfoManager
// shares it. None of this class's mutexes covers what a caller does through the reference.
FileEventQ2& SystemInfoManager::getRecentFileList() {
    static FileEventQ2 list;
    return list;
}

FileEventQ2& SystemInfoManager::getSyncingFileList() {
    static FileEventQ2 list;
    return list;
}

FileEventQ2& SystemInfoManager::getReadOnlyFileList() {
    static FileEventQ2 list;
    return list;
}

FileEventQ2& SystemInfoManager::getErrorFileList() {
    static FileEventQ2 list;
    return list;
}

// One set for the whole process, created at the first call like the lists above.
WorkerInfoManager& SystemInfoManager::getWorkerInfoList() {
    static WorkerInfoManager list;
    return list;
}
