// ProgressCache: the resume cache, the pending selective-sync resume conditions (with their
// filter-database row ids) that the progress syncer works through in order.
// One process-wide instance (getInstance) lives until exit; tests build their own.
// Thread-safe: every operation runs under m_mutex (a leaf: taken alone, never together with
// the filter database or an event database) and hands out copies.
#pragma once

#include "detect/filter_db.h"

#include <cstdint>
#include <mutex>
#include <vector>

class ProgressCache {
public:
    struct Entry {
        uint64_t row_id = 0;
        ResumeCondition condition;
    };

    ProgressCache() = default;
    ProgressCache(const ProgressCache&) = delete;
    ProgressCache& operator=(const ProgressCache&) = delete;

    static ProgressCache& getInstance();

    // Appends {row_id, a copy of condition}; an entry of the same row is not looked for.
    void addProgressEntry(uint64_t row_id, const ResumeCondition& condition);
    // Removes the first entry of the session. 0, or -1 when the session has none.
    [[nodiscard]] int rmProgressEntryBySessionId(uint64_t sess_id);
    void clear();
    // A copy of every entry, in order.
    std::vector<Entry> getEntries() const;

private:
    std::vector<Entry> m_entries; // guarded by m_mutex; in the order added
    mutable std::mutex m_mutex;
};
