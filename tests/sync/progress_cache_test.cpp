#include "sync/progress_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

ResumeCondition condition(uint64_t sess_id, uint64_t sync_id, const char* desc) {
    ResumeCondition c;
    c.sess_id = sess_id;
    c.sync_id = sync_id;
    c.filter_type = -13;
    c.filter_desc = desc;
    return c;
}

std::vector<uint64_t> rowIds(const ProgressCache& cache) {
    std::vector<uint64_t> ids;
    for (const ProgressCache::Entry& e : cache.getEntries()) {
        ids.push_back(e.row_id);
    }
    return ids;
}

TEST(ProgressCacheTest, EntriesKeepTheOrderAddedAndDuplicateRows) {
    ProgressCache cache;
    cache.addProgressEntry(3, condition(1, 100, "/a"));
    cache.addProgressEntry(1, condition(2, 200, "/b"));
    cache.addProgressEntry(3, condition(1, 100, "/a")); // same row again: not looked for
    EXPECT_EQ(rowIds(cache), (std::vector<uint64_t>{3, 1, 3}));
    const auto entries = cache.getEntries();
    EXPECT_EQ(entries[1].condition.sess_id, 2u);
    EXPECT_EQ(entries[1].condition.sync_id, 200u);
    EXPECT_EQ(entries[1].condition.filter_type, -13);
    EXPECT_EQ(entries[1].condition.filter_desc.str(), "/b");
}

TEST(ProgressCacheTest, RemovingBySessionTakesOneEntryAtATimeFromTheFront) {
    ProgressCache cache;
    cache.addProgressEntry(10, condition(7, 1, "/x"));
    cache.addProgressEntry(11, condition(8, 1, "/y"));
    cache.addProgressEntry(12, condition(7, 1, "/z"));
    EXPECT_EQ(cache.rmProgressEntryBySessionId(7), 0);
    EXPECT_EQ(rowIds(cache), (std::vector<uint64_t>{11, 12}));
    EXPECT_EQ(cache.rmProgressEntryBySessionId(7), 0);
    EXPECT_EQ(rowIds(cache), (std::vector<uint64_t>{11}));
    EXPECT_EQ(cache.rmProgressEntryBySessionId(7), -1);
    EXPECT_EQ(cache.rmProgressEntryBySessionId(99), -1);
    EXPECT_EQ(rowIds(cache), (std::vector<uint64_t>{11}));
}

TEST(ProgressCacheTest, ClearEmptiesTheProcessWideCache) {
    ProgressCache& cache = ProgressCache::getInstance();
    cache.addProgressEntry(1, condition(1, 1, "/a"));
    cache.addProgressEntry(2, condition(2, 1, "/b"));
    cache.clear();
    EXPECT_TRUE(cache.getEntries().empty());
    EXPECT_EQ(cache.rmProgressEntryBySessionId(1), -1);
}

} // namespace
