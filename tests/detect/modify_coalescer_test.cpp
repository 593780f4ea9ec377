// The rules that hold back files written without a close, on a clock the test moves by hand.
#include "detect/modify_coalescer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Key = ModifyCoalescer::Key;
using ms = std::chrono::milliseconds;

const ModifyCoalescer::Clock::time_point t0{};

ModifyCoalescer::Clock::time_point at(int millis) { return t0 + ms(millis); }

std::vector<std::string> paths(const std::vector<Key>& keys) {
    std::vector<std::string> out;
    for (const Key& k : keys) out.push_back(std::to_string(k.root) + ":" + k.path);
    return out;
}

} // namespace

// A file written every 200 ms for 10 s, then left alone: reported once per longest wait while
// it changes and once more a quiet period after its last write; a single write is reported a
// quiet period after it.
TEST(ModifyCoalescerTest, ReportsOncePerLongestWaitAndAfterTheLastWrite) {
    struct Case {
        const char* name;
        int quiet_ms;
        int longest_ms;
        int writes;             // one every 200 ms from 0
        std::vector<int> times; // when the file is reported, checked every 100 ms
    };
    const std::vector<Case> cases = {
        {"one write", 1000, 3000, 1, {1000}},
        // Writes at 0, 200, ..., 9800: a wait starts with the first write after a report.
        {"written 10 s, longest 3 s", 1000, 3000, 50, {3000, 6200, 9400, 10800}},
        // Never more often than once per quiet period.
        {"written 10 s, longest wait below quiet", 1000, 10, 50,
         {1000, 2200, 3400, 4600, 5800, 7000, 8200, 9400, 10600}},
        {"written 10 s, longest wait beyond it", 1000, 60000, 50, {10800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModifyCoalescer w(ms(c.quiet_ms), ms(c.longest_ms), 16);
        const Key key{3, "/log.txt"};
        std::vector<int> reported;
        for (int now = 0; now <= 20000; now += 100) {
            if (now % 200 == 0 && now / 200 < c.writes) {
                ASSERT_TRUE(w.Touch(key, at(now)));
            }
            for (const Key& k : w.TakeDue(at(now))) {
                EXPECT_EQ(k, key);
                reported.push_back(now);
            }
        }
        EXPECT_EQ(reported, c.times);
        EXPECT_TRUE(w.empty());
    }
}

TEST(ModifyCoalescerTest, ForgettingEndsTheWaitOfTheFileAndWhatLiesBelowAFolder) {
    const std::vector<Key> all = {
        {1, "/d"}, {1, "/d/a"}, {1, "/d/sub/b"}, {1, "/d!x"}, {1, "/dx"}, {1, "/e"}, {2, "/d/a"},
    };
    struct Case {
        const char* name;
        std::function<void(ModifyCoalescer&)> forget;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {"closed after writing", [](ModifyCoalescer& w) { w.Forget({1, "/d"}); },
         {"1:/d!x", "1:/d/a", "1:/d/sub/b", "1:/dx", "1:/e", "2:/d/a"}},
        // Names that only begin like the folder ("/d!x" sorts between "/d" and "/d/") stay.
        {"folder removed", [](ModifyCoalescer& w) { w.ForgetTree({1, "/d"}); },
         {"1:/d!x", "1:/dx", "1:/e", "2:/d/a"}},
        {"file removed", [](ModifyCoalescer& w) { w.ForgetTree({1, "/d/a"}); },
         {"1:/d", "1:/d!x", "1:/d/sub/b", "1:/dx", "1:/e", "2:/d/a"}},
        {"root folder", [](ModifyCoalescer& w) { w.ForgetTree({1, "/"}); }, {"2:/d/a"}},
        {"root unwatched", [](ModifyCoalescer& w) { w.ForgetRoot(1); }, {"2:/d/a"}},
        {"nothing of that name", [](ModifyCoalescer& w) { w.ForgetTree({2, "/d/a/z"}); },
         {"1:/d", "1:/d!x", "1:/d/a", "1:/d/sub/b", "1:/dx", "1:/e", "2:/d/a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModifyCoalescer w(ms(1000), ms(3000), 64);
        for (const Key& k : all) ASSERT_TRUE(w.Touch(k, at(0)));
        c.forget(w);
        // What is still held, and the count of what left, are what a mirror of it goes by.
        for (const Key& k : all) {
            const std::string name = paths({k})[0];
            EXPECT_EQ(w.Holds(k), std::count(c.left.begin(), c.left.end(), name) == 1) << name;
        }
        EXPECT_EQ(w.departures(), all.size() - c.left.size());
        EXPECT_EQ(paths(w.TakeAll()), c.left);
        EXPECT_EQ(w.departures(), all.size());
    }
}

// One entry per file, however often it is written; past the capacity a new file is refused
// (the caller reports all and starts over) while files already held are still taken.
TEST(ModifyCoalescerTest, MemoryIsOneEntryPerFileUpToTheCapacity) {
    ModifyCoalescer w(ms(1000), ms(3000), 3);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(w.Touch({1, "/a"}, at(i)));
    ASSERT_TRUE(w.Touch({1, "/b"}, at(0)));
    ASSERT_TRUE(w.Touch({1, "/c"}, at(0)));
    EXPECT_EQ(w.size(), 3u);
    EXPECT_FALSE(w.Touch({1, "/d"}, at(5)));
    EXPECT_TRUE(w.Touch({1, "/a"}, at(5)));
    EXPECT_EQ(w.size(), 3u);
    EXPECT_EQ(paths(w.TakeAll()), (std::vector<std::string>{"1:/a", "1:/b", "1:/c"}));
    EXPECT_TRUE(w.Touch({1, "/d"}, at(5)));
}

// Due files come out in the order of their first unreported write, not by name.
TEST(ModifyCoalescerTest, DueFilesComeOldestFirst) {
    ModifyCoalescer w(ms(1000), ms(3000), 16);
    ASSERT_TRUE(w.Touch({2, "/z"}, at(0)));
    ASSERT_TRUE(w.Touch({1, "/m"}, at(100)));
    ASSERT_TRUE(w.Touch({1, "/a"}, at(200)));
    ASSERT_TRUE(w.Touch({1, "/late"}, at(900)));
    EXPECT_TRUE(w.TakeDue(at(999)).empty());
    EXPECT_EQ(paths(w.TakeDue(at(1200))), (std::vector<std::string>{"2:/z", "1:/m", "1:/a"}));
    EXPECT_EQ(w.departures(), 3u);
    EXPECT_EQ(paths(w.TakeDue(at(1900))), (std::vector<std::string>{"1:/late"}));
    EXPECT_EQ(w.departures(), 4u);
}
