#include "sync/syncer.h"

Syncer::Syncer(TaskManager* owner) : AbortableTask(owner, nullptr) {}

Syncer::~Syncer() {
    stopAndJoin();
}

int Syncer::Resume() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_last_error = 0;
    }
    return AbortableTask::Resume();
}

void Syncer::AddRescanEvent(uint64_t sess_id, bool merge) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_rescan[sess_id] = merge;
}

bool Syncer::TakeRescanRequest(uint64_t sess_id, bool& merge) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_rescan.find(sess_id);
    if (it == m_rescan.end()) {
        return false;
    }
    merge = it->second;
    m_rescan.erase(it);
    return true;
}

int Syncer::getLastError() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_last_error;
}

void Syncer::DoTask() {}
