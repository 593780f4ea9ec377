#include "sync/progress_cache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The message thread adds conditions while the progress syncer serves them front first
// (get, update, remove): every condition is served exactly once, in the order added, and
// the update reaches the entry it was meant for.
TEST(ProgressCacheThreadsTest, AddingWhileServingLosesAndRepeatsNothing) {
    constexpr uint64_t kRows = 2000;
    ProgressCache cache;
    std::vector<uint64_t> served;
    std::vector<uint64_t> synced;

    std::thread server([&] {
        while (served.size() < kRows) {
            ProgressCache::Entry entry;
            if (!cache.getProgressEntry(entry)) {
                std::this_thread::yield();
                continue;
            }
            cache.updateProgressSyncId(entry.row_id, entry.row_id + 1000000);
            ProgressCache::Entry updated;
            ASSERT_TRUE(cache.getProgressEntry(updated));
            synced.push_back(updated.condition.sync_id);
            ASSERT_EQ(cache.rmProgressEntry(entry.row_id), 0);
            served.push_back(entry.row_id);
        }
    });
    for (uint64_t row = 0; row < kRows; ++row) {
        ResumeCondition c;
        c.sess_id = 1 + row % 3;
        c.sync_id = row;
        cache.addProgressEntry(row, c);
        if (row % 100 == 0) {
            (void)cache.isInProgrssCache(c.sess_id);
        }
    }
    server.join();

    ASSERT_EQ(served.size(), kRows);
    for (uint64_t row = 0; row < kRows; ++row) {
        EXPECT_EQ(served[row], row);
        EXPECT_EQ(synced[row], row + 1000000);
    }
    EXPECT_TRUE(cache.getEntries().empty());
    EXPECT_FALSE(cache.isInProgrssCache(1));
}

} // namespace
