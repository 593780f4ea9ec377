#include "daemon/registry.h"

#include <mutex>
#include <utility>

namespace {

// The registry's lock, held for one look-up or change. No yield after the release: the mutex
// already wakes a waiter, and on a busy machine a yield gives the core away for a whole time
// slice, which every worker paid several times per file.
using RegistryLock = std::lock_guard<std::mutex>;

} // namespace

Registry::Entry::~Entry() {
    force_hash_check_list.reset();
    event_db.reset();
    white_list.reset();
    black_list.reset();
}

void Registry::Entry::clear() {
    conn_id = sess_id = view_id = node_id = 0;
    recycle_time = 0;
    recursive = false;
    pause = false;
    local_path.clear();
    remote_path.clear();
    config_path.clear();
    black_list.reset();
    white_list.reset();
    force_hash_check_list.reset();
    event_db.reset();
    isMSDOS = false;
    read_only = false;
    perm_mode = PERM_SYNC_ALL;
}

Registry& Registry::getInstance() {
    static Registry instance;
    return instance;
}

size_t Registry::Size() {
    RegistryLock lock(m_mutex);
    return m_index.size();
}

int Registry::Find(uint64_t sess_id, Entry& out) {
    RegistryLock lock(m_mutex);
    auto it = m_index.find(sess_id);
    if (it == m_index.end()) {
        return 0;
    }
    out = it->second;
    return 1;
}

int Registry::FindLocalPath(uint64_t sess_id, ustring& local_path) {
    // Called on every queued event: no yield after it.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_index.find(sess_id);
    if (it == m_index.end()) {
        return 0;
    }
    local_path = it->second.local_path;
    return 1;
}

int Registry::FindNext(uint64_t sess_id, Entry& out) {
    RegistryLock lock(m_mutex);
    if (m_index.empty()) {
        return 0;
    }
    auto it = m_index.lower_bound(sess_id);
    if (it == m_index.end() || it->first != sess_id) {
        it = m_index.begin(); // not registered: restart at the smallest
    } else if (++it == m_index.end()) {
        it = m_index.begin(); // after the largest: wrap round
    }
    out = it->second;
    return 1;
}

void Registry::GetAll(std::vector<Entry>& out) {
    out.clear();
    RegistryLock lock(m_mutex);
    out.reserve(m_index.size());
    for (const auto& [id, entry] : m_index) {
        out.push_back(entry);
    }
}

void Registry::Set(const Entry& entry) {
    // The replaced shares may be the last ones: drop them after the lock, so that closing an
    // event database never happens under the registry lock.
    Entry replaced;
    {
        RegistryLock lock(m_mutex);
        auto [it, inserted] = m_index.try_emplace(entry.sess_id, entry);
        if (!inserted) {
            replaced = std::move(it->second);
            it->second = entry;
        }
    }
}

void Registry::Clear(uint64_t sess_id) {
    Entry removed;
    {
        RegistryLock lock(m_mutex);
        auto it = m_index.find(sess_id);
        if (it == m_index.end()) {
            return;
        }
        removed = std::move(it->second);
        m_index.erase(it);
    }
}

void Registry::Remove(uint64_t sess_id) {
    Clear(sess_id);
}

void Registry::Clear() {
    std::map<uint64_t, Entry> removed;
    {
        RegistryLock lock(m_mutex);
        removed.swap(m_index);
    }
}

void Registry::InitRecycleTime(const Entry& entry, uint32_t time) {
    RegistryLock lock(m_mutex);
    auto it = m_index.find(entry.sess_id);
    if (it != m_index.end() && (it->second.recycle_time == 0 || time < it->second.recycle_time)) {
        it->second.recycle_time = time;
    }
}

void Registry::UpdateRecycleTime(const Entry& entry, uint32_t time) {
    RegistryLock lock(m_mutex);
    auto it = m_index.find(entry.sess_id);
    if (it != m_index.end()) {
        it->second.recycle_time = time;
    }
}
