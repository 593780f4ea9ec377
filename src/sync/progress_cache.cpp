/*
 * Keeps the pending resume conditions in a vector in the order they arrived, so the front is the
 * oldest and a search from the front meets the oldest match first. Entries are appended at the
 * back and erased without moving the others past each other, which keeps the turns. Each operation
 * on the entries takes the mutex once and calls no other operation, since the mutex is not
 * recursive. Readers work on copies, so a row may be gone by the time they update or remove it,
 * and both calls accept that.
 */
#include "sync/progress_cache.h"

#include "core/logger.h"

#include <algorithm>

// Built at the first call; the language lets one thread construct it while others wait, so this
// needs no lock.
ProgressCache& ProgressCache::getInstance() {
    static ProgressCache instance;
    return instance;
}

void ProgressCache::addProgressEntry(uint64_t row_id, const ResumeCondition& condition) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_entries.push_back(Entry{row_id, condition});
    }
    // Logged after the lock is released, from the caller's condition: the stored entry may already
    // be changed or removed by another thread.
    ORV_LOG(Logger::L_DEBUG, "progress_cache_debug",
            "[DEBUG] progress_cache(%d): addProgressEntry row_id = '%llu', sess_id = '%llu', "
            "sync_id = '%llu', type = '%d', desc= '%s'.\n",
            static_cast<unsigned long long>(row_id),
            static_cast<unsigned long long>(condition.sess_id),
            static_cast<unsigned long long>(condition.sync_id), condition.filter_type,
            condition.filter_desc.c_str());
}

bool ProgressCache::getProgressEntry(Entry& out) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_entries.empty()) {
        ORV_LOG(Logger::L_DEBUG, "progress_cache_debug",
                "[DEBUG] progress_cache(%d): cache_list is empty. \n");
        return false;
    }
    out = m_entries.front();
    return true;
}

void ProgressCache::updateProgressSyncId(uint64_t row_id, uint64_t sync_id) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [row_id](const Entry& e) { return e.row_id == row_id; });
    if (it == m_entries.end()) {
        return;
    }
    // Changed in place, so the condition keeps its turn in the queue.
    it->condition.sync_id = sync_id;
    ORV_LOG(Logger::L_DEBUG, "progress_cache_debug",
            "[DEBUG] progress_cache(%d): updateProgressSyncId to %llu for row_id = %llu.\n",
            static_cast<unsigned long long>(sync_id), static_cast<unsigned long long>(row_id));
}

int ProgressCache::rmProgressEntry(uint64_t row_id) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [row_id](const Entry& e) { return e.row_id == row_id; });
    if (it == m_entries.end()) {
        return -1;
    }
    m_entries.erase(it);
    return 0;
}

int ProgressCache::rmProgressEntryBySessionId(uint64_t sess_id) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Every condition of a removed session goes at once: one left behind would keep the
    // syncer away from a session that no longer exists.
    const size_t removed = std::erase_if(
        m_entries, [sess_id](const Entry& e) { return e.condition.sess_id == sess_id; });
    return removed > 0 ? 0 : -1;
}

bool ProgressCache::isInProgrssCache(uint64_t sess_id) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [sess_id](const Entry& e) { return e.condition.sess_id == sess_id; });
}

void ProgressCache::clear() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_entries.clear();
}

std::vector<ProgressCache::Entry> ProgressCache::getEntries() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    // The copy is complete before the guard unlocks, because a return value is built before locals
    // are destroyed.
    return m_entries;
}
