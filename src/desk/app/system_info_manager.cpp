// The status values, each under its own mutex, and the shared collections.
#include "desk/app/system_info_manager.h"

SystemInfoManager& SystemInfoManager::getInstance() {
    static SystemInfoManager instance;
    return instance;
}

void SystemInfoManager::setSysStatus(SystemStatus status) {
    std::lock_guard<std::mutex> guard(m_state_mutex);
    m_sys_status = status;
}

SystemInfoManager::SystemStatus SystemInfoManager::getSysStatus() const {
    std::lock_guard<std::mutex> guard(m_state_mutex);
    return m_sys_status;
}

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

void SystemInfoManager::resetNewShareNotify() {
    setNewShareNotify(false);
}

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

WorkerInfoManager& SystemInfoManager::getWorkerInfoList() {
    static WorkerInfoManager list;
    return list;
}
