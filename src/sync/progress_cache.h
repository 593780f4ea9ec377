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
    // Copies the oldest entry, whatever its session, into `out`; false (out untouched) when
    // the cache is empty.
    bool getProgressEntry(Entry& out) const;
    // Gives the oldest entry of the row the new sync id; nothing when the row is not cached.
    void updateProgressSyncId(uint64_t row_id, uint64_t sync_id);
    // Removes the oldest entry of the row, keeping the order of the rest. 0, or -1 when the
    // row is not cached.
    [[nodiscard]] int rmProgressEntry(uint64_t row_id);
    // Removes every entry of the session. 0, or -1 when the session has none.
    [[nodiscard]] int rmProgressEntryBySessionId(uint64_t sess_id);
    // Whether any entry belongs to the session.
    bool isInProgrssCache(uint64_t sess_id) const;
    void clear();
    // A copy of every entry, in order.
    std::vector<Entry> getEntries() const;

private:
    std::vector<Entry> m_entries; // guarded by m_mutex; in the order added
    mutable std::mutex m_mutex;
};
