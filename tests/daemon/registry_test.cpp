// The session registry: the round-robin walk, copies that share the session's objects, and
// the recycle times.
#include "daemon/registry.h"

#include "core/black_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Every value follows from the id, so a test can predict it: id 3 gives conn_id 103 and local_path
// "/home/u/s3". Each call makes its own BlackList2, so two entries with the same id can still be
// told apart by that object.
Registry::Entry entry(uint64_t id) {
    Registry::Entry e;
    e.sess_id = id;
    e.conn_id = 100 + id;
    e.local_path = "/home/u/s" + std::to_string(id);
    e.black_list = shared_pointer<BlackList2>(new BlackList2());
    return e;
}

TEST(RegistryTest, FindNextWalksInIdOrderAndRestartsAtTheSmallest) {
    Registry reg;
    Registry::Entry out;
    // A mark that was never registered: had FindNext written to out on an empty registry, the 77
    // would be gone.
    out.sess_id = 77;
    EXPECT_EQ(reg.FindNext(0, out), 0);
    EXPECT_EQ(out.sess_id, 77u); // untouched

    // Set out of order, so the ascending walk below cannot come from the order of insertion.
    for (uint64_t id : {12u, 5u, 9u})
        reg.Set(entry(id));
    const struct {
        uint64_t from;
        uint64_t next;
    } cases[] = {
        {5, 9}, {9, 12}, {12, 5}, // registered: the next one, wrapping round
        {0, 5}, {7, 5},  {99, 5}, // not registered: the smallest, not the next larger
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        ASSERT_EQ(reg.FindNext(c.from, out), 1);
        EXPECT_EQ(out.sess_id, c.next);
    }
    // The vector already holds three default entries; a size of 3 afterwards shows that GetAll
    // replaces them, since appending would give 6.
    std::vector<Registry::Entry> all(3);
    reg.GetAll(all);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].sess_id, 5u);
    EXPECT_EQ(all[2].sess_id, 12u);
}

TEST(RegistryTest, CopiesShareObjectsThatOutliveRemoval) {
    Registry reg;
    Registry::Entry e = entry(3);
    // A weak_ptr does not own the object, so expired() tells when the last owning copy has let go.
    std::weak_ptr<BlackList2> watch = e.black_list;
    reg.Set(e);
    e.clear(); // this copy only
    EXPECT_EQ(e.perm_mode, PERM_SYNC_ALL);
    EXPECT_FALSE(e.black_list);

    Registry::Entry held;
    ASSERT_EQ(reg.Find(3, held), 1);
    EXPECT_EQ(held.local_path.str(), "/home/u/s3");
    EXPECT_EQ(held.black_list.get(), watch.lock().get());

    reg.Clear(3);
    EXPECT_EQ(reg.Size(), 0u);
    EXPECT_FALSE(watch.expired()); // a thread's copy keeps the object
    held.clear();
    EXPECT_TRUE(watch.expired()); // the last copy takes it along

    reg.Clear(42); // unknown id: nothing happens
    EXPECT_EQ(reg.Find(42, held), 0);
}

TEST(RegistryTest, SetReplacesEveryMemberIncludingSharedObjects) {
    Registry reg;
    Registry::Entry first = entry(8);
    std::weak_ptr<BlackList2> old_list = first.black_list;
    reg.Set(first);
    // The test's own copy must let go first, or old_list would stay alive even after the registry
    // had dropped it.
    first.clear();
    Registry::Entry second = entry(8);
    second.pause = true;
    second.local_path = "/elsewhere";
    reg.Set(second);
    EXPECT_TRUE(old_list.expired());
    Registry::Entry out;
    ASSERT_EQ(reg.Find(8, out), 1);
    EXPECT_TRUE(out.pause);
    EXPECT_EQ(out.local_path.str(), "/elsewhere");
    EXPECT_EQ(out.black_list.get(), second.black_list.get());
}

TEST(RegistryTest, RecycleTimeKeepsTheOldest) {
    Registry reg;
    reg.Set(entry(1));
    reg.Set(entry(2));
    Registry::Entry out;
    const Registry::Entry one = entry(1);
    const Registry::Entry two = entry(2);
    // The two sessions get the same times in opposite order, 100 then 200 and 200 then 100. Both
    // end at 100, so the smaller time wins whichever comes first.
    reg.InitRecycleTime(one, 100);
    reg.InitRecycleTime(one, 200);
    reg.InitRecycleTime(two, 200);
    reg.InitRecycleTime(two, 100);
    ASSERT_EQ(reg.Find(1, out), 1);
    EXPECT_EQ(out.recycle_time, 100u);
    ASSERT_EQ(reg.Find(2, out), 1);
    EXPECT_EQ(out.recycle_time, 100u);
    // Unlike InitRecycleTime, this overwrites: the later 200 replaces the stored 100.
    reg.UpdateRecycleTime(two, 200);
    ASSERT_EQ(reg.Find(2, out), 1);
    EXPECT_EQ(out.recycle_time, 200u);
    reg.InitRecycleTime(entry(9), 5); // not registered: nothing happens
    EXPECT_EQ(reg.Find(9, out), 0);
}

} // namespace
