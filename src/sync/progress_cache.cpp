#include "sync/progress_cache.h"

#include "core/logger.h"

#include <algorithm>

ProgressCache& ProgressCache::getInstance() {
    static ProgressCache instance;
    return instance;
}

void ProgressCache::addProgressEntry(uint64_t row_id, const ResumeCondition& condition) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_entries.push_back(Entry{row_id, condition});
    }
    ORV_LOG(Logger::L_DEBUG, "progress_cache_debug",
            "[DEBUG] progress_cache(%d): addProgressEntry row_id = '%llu', sess_id = '%llu', "
            "sync_id = '%llu', type = '%d', desc= '%s'.\n",
            static_cast<unsigned long long>(row_id),
            static_cast<unsigned long long>(condition.sess_id),
            static_cast<unsigned long long>(condition.sync_id), condition.filter_type,
            condition.filter_desc.c_str());
}

int ProgressCache::rmProgressEntryBySessionId(uint64_t sess_id) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [sess_id](const Entry& e) {
        return e.condition.sess_id == sess_id;
    });
    if (it == m_entries.end()) {
        return -1;
    }
    m_entries.erase(it);
    return 0;
}

void ProgressCache::clear() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_entries.clear();
}

std::vector<ProgressCache::Entry> ProgressCache::getEntries() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_entries;
}
