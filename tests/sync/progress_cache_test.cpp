/*
 * Checks ProgressCache as an ordered list of resume conditions, each kept under a row id and
 * carrying a session id and a sync id. Most of the behaviour is driven from a table: each case
 * replays its steps on a new cache, checks what each call returns, then compares the entries left
 * over with an expected list. Separate tests cover duplicate rows, clearing the process-wide
 * instance and the message logged when an empty cache is asked for an entry. Order matters
 * throughout, since both the entry served and the one changed depend on which was added first.
 */
#include "sync/progress_cache.h"

#include "support/wire_bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The filter type is the same for every condition, so tests tell entries apart by session, sync id
// and description.
ResumeCondition condition(uint64_t sess_id, uint64_t sync_id, const char* desc) {
    ResumeCondition c;
    c.sess_id = sess_id;
    c.sync_id = sync_id;
    c.filter_type = -13;
    c.filter_desc = desc;
    return c;
}

// Keeps cache order and repeated ids, so one vector comparison checks both.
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
    // The middle entry differs from its neighbours in session, sync id and description, so fields
    // taken from the wrong entry would show.
    const auto entries = cache.getEntries();
    EXPECT_EQ(entries[1].condition.sess_id, 2u);
    EXPECT_EQ(entries[1].condition.sync_id, 200u);
    EXPECT_EQ(entries[1].condition.filter_type, -13);
    EXPECT_EQ(entries[1].condition.filter_desc.str(), "/b");
}

// Sequences of calls as the daemon, the syncer and the progress syncer make them, each
// checked step by step and then against the entries left (row, session, sync id, in order).
struct Step {
    enum Kind { Add, Get, Update, Remove, RemoveSession, InCache } kind;
    uint64_t a = 0;     // row id (Add, Get's expected row, Update, Remove) or session id
    uint64_t b = 0;     // Add: session; Update: new sync id
    // Removing a session yields 0 however many entries went, not their number: session 7 loses
    // rows 10, 12 and 13 for a single 0, and a second try gives -1.
    int64_t expect = 0; // Remove*/InCache: result; Get: 1 found, 0 empty
    uint64_t sync = 0;  // Add: sync id; Get: expected sync id
};

// The defaulted comparison goes member by member, which lets whole vectors of these be compared,
// order included.
struct Left {
    uint64_t row, sess, sync;
    bool operator==(const Left&) const = default;
};

struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<Left> left;
};

// In the case of a row cached twice, row 3 is held with sync ids 100 and 200. The update turns the
// 100 into 500, Get then sees 500, and the removal drops that entry, leaving session 2 with 200.
TEST(ProgressCacheTest, SequencesOfCalls) {
    const SequenceCase cases[] = {
        {"empty cache answers nothing and changes nothing",
         {{Step::Get, 0, 0, 0},
          {Step::Update, 5, 9},
          {Step::Remove, 5, 0, -1},
          {Step::RemoveSession, 1, 0, -1},
          {Step::InCache, 1, 0, 0}},
         {}},
        {"every condition of a removed session goes at once",
         {{Step::Add, 10, 7, 0, 1},
          {Step::Add, 11, 8, 0, 1},
          {Step::Add, 12, 7, 0, 1},
          {Step::Add, 13, 7, 0, 1},
          {Step::InCache, 7, 0, 1},
          {Step::RemoveSession, 7, 0, 0},
          {Step::InCache, 7, 0, 0},
          {Step::InCache, 8, 0, 1},
          {Step::RemoveSession, 7, 0, -1}},
         {{11, 8, 1}}},
        {"a row cached twice: update and removal take the older",
         {{Step::Add, 3, 1, 0, 100},
          {Step::Add, 3, 2, 0, 200},
          {Step::Update, 3, 500},
          {Step::Get, 3, 0, 1, 500},
          {Step::Remove, 3, 0, 0}},
         {{3, 2, 200}}},
        {"get gives the oldest of any session; removals keep the order",
         {{Step::Add, 1, 1, 0, 10},
          {Step::Add, 2, 2, 0, 20},
          {Step::Add, 3, 1, 0, 30},
          {Step::Add, 4, 3, 0, 40},
          {Step::Get, 1, 0, 1, 10},
          {Step::Remove, 3, 0, 0},
          {Step::Get, 1, 0, 1, 10},
          {Step::Remove, 1, 0, 0},
          {Step::Get, 2, 0, 1, 20}},
         {{2, 2, 20}, {4, 3, 40}}},
        {"an unknown row is neither updated nor removed",
         {{Step::Add, 1, 1, 0, 10}, {Step::Update, 9, 77}, {Step::Remove, 9, 0, -1}},
         {{1, 1, 10}}},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressCache cache;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // Nested inside the case name's trace, so a failure reports both the case and the
            // index of its step.
            SCOPED_TRACE(testing::Message() << "step " << i);
            const Step& s = c.steps[i];
            switch (s.kind) {
            case Step::Add:
                cache.addProgressEntry(s.a, condition(s.b, s.sync, "/p"));
                break;
            case Step::Get: {
                ProgressCache::Entry out;
                out.row_id = 424242; // an empty cache leaves it alone
                const bool found = cache.getProgressEntry(out);
                EXPECT_EQ(found, s.expect == 1);
                // When something is found, the row must be the step's expected one; otherwise the
                // preset value must have survived the call.
                EXPECT_EQ(out.row_id, found ? s.a : 424242u);
                if (found) {
                    EXPECT_EQ(out.condition.sync_id, s.sync);
                }
                break;
            }
            case Step::Update:
                cache.updateProgressSyncId(s.a, s.b);
                break;
            case Step::Remove:
                EXPECT_EQ(cache.rmProgressEntry(s.a), s.expect);
                break;
            case Step::RemoveSession:
                EXPECT_EQ(cache.rmProgressEntryBySessionId(s.a), s.expect);
                break;
            case Step::InCache:
                EXPECT_EQ(cache.isInProgrssCache(s.a), s.expect == 1);
                break;
            }
        }
        // Updates are not checked when they are made, so a change to the wrong entry, or one made
        // for unknown row 9, may only show here.
        std::vector<Left> left;
        for (const ProgressCache::Entry& e : cache.getEntries()) {
            left.push_back({e.row_id, e.condition.sess_id, e.condition.sync_id});
        }
        EXPECT_EQ(left, c.left);
    }
}

// The instance is shared by the whole process, so this also leaves it empty for whatever runs
// next.
TEST(ProgressCacheTest, ClearEmptiesTheProcessWideCache) {
    ProgressCache& cache = ProgressCache::getInstance();
    cache.addProgressEntry(1, condition(1, 1, "/a"));
    cache.addProgressEntry(2, condition(2, 1, "/b"));
    cache.clear();
    EXPECT_TRUE(cache.getEntries().empty());
    EXPECT_EQ(cache.rmProgressEntryBySessionId(1), -1);
}

TEST(ProgressCacheTest, AskingAnEmptyCacheIsLogged) {
    // Capturing starts before the call whose message is looked for.
    wirebytes::LogCapture log({"progress_cache_debug"});
    ProgressCache cache;
    ProgressCache::Entry out;
    EXPECT_FALSE(cache.getProgressEntry(out));
    EXPECT_NE(log.text().find("cache_list is empty. "), std::string::npos) << log.text();
}

} // namespace
