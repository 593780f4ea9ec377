// The status stores: the reported-file queue's one-sided match and the transfer merge on an
// injected clock.
#include "desk/app/file_event_queue.h"
#include "desk/app/system_info_manager.h"
#include "desk/app/worker_info_manager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// These tests pin down the single-threaded behaviour of the stores behind the desktop's status
// display. Small builders make events and transfers, the tests feed them to a fresh store, and the
// result is read back by draining the queue or copying the merged list. Matching rules come first,
// then removal, lookup and popping on the queue, then rates and progress computed between two
// merges, and last the plain status values. Time enters only through a local variable that the
// merge tests advance by hand, so no test sleeps.
FileEvent Event(uint64_t session, const char* path, bool is_dir = false) {
    FileEvent e;
    e.m_op = FileEvent::OP_ADD;
    e.m_session_id = session;
    e.m_path = path;
    e.m_is_dir = is_dir;
    return e;
}

// Pops until the queue reports empty, so q is spent afterwards and the call must come last. Each
// event becomes session, colon, path, such as "2:/a", which shows both what is left and its order.
std::vector<std::string> Paths(FileEventQ2& q) {
    std::vector<std::string> out;
    FileEvent e;
    while (q.pop(e) == 0) {
        out.push_back(std::to_string(e.m_session_id) + ":" + e.m_path.c_str());
    }
    return out;
}

} // namespace

// Equality here is not symmetric: an empty path on the right stands for any path of the same
// session, while on the left it is compared literally. Swapping the operands in a search would
// therefore change which events match.
TEST(FileEventTest, EmptyPathMatchesOnlyOnTheRight) {
    const FileEvent named = Event(7, "/a");
    const FileEvent whole_session = Event(7, "");
    EXPECT_TRUE(named == whole_session);
    EXPECT_FALSE(whole_session == named);
    EXPECT_FALSE(Event(8, "/a") == whole_session);
    EXPECT_FALSE(Event(7, "/b") == named);
}

// Types 1, 3 and 4 give an add; 0 and 99 stand for values outside the known range and come out as
// a delete, like type 2.
TEST(FileEventTest, EventTypesMapToOperations) {
    const std::pair<int, FileEvent::OperationMode> rows[] = {
        {1, FileEvent::OP_ADD}, {2, FileEvent::OP_DEL}, {3, FileEvent::OP_ADD},
        {4, FileEvent::OP_ADD}, {0, FileEvent::OP_DEL}, {99, FileEvent::OP_DEL}};
    for (const auto& [type, op] : rows) {
        EXPECT_EQ(FileEvent::eventTypeToOperation(type), op) << type;
    }
}

// One table over a queue holding 1:/a, 2:/a, 1:/b, 1:/a (in that order).
TEST(FileEventQ2Test, RemoveAndContainsTable) {
    struct Row {
        const char* name;
        uint64_t session;
        const char* path;
        bool by_event; // remove(FileEvent) rather than remove(session, path)
        bool result;
        std::vector<std::string> left;
    };
    // The two remove overloads treat an empty path differently. With session and path it clears
    // the whole session, so three of the four events go for session 1; with an event it takes out
    // a single match.
    const Row rows[] = {
        {"whole session", 1, "", false, true, {"2:/a"}},
        {"first match only", 1, "/a", false, true, {"2:/a", "1:/b", "1:/a"}},
        {"no match", 3, "/a", false, false, {"1:/a", "2:/a", "1:/b", "1:/a"}},
        {"by event, first match", 1, "/a", true, true, {"2:/a", "1:/b", "1:/a"}},
        // The element is on the left: an empty path in the argument matches the session's first.
        {"by event, empty path", 2, "", true, true, {"1:/a", "1:/b", "1:/a"}},
        {"by event, no match", 2, "/b", true, false, {"1:/a", "2:/a", "1:/b", "1:/a"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new queue for each row, since both the removal and the draining in Paths change it.
        FileEventQ2 q;
        for (const FileEvent& e :
             {Event(1, "/a"), Event(2, "/a"), Event(1, "/b"), Event(1, "/a")}) {
            q.push(e);
        }
        const bool removed =
            row.by_event ? q.remove(Event(row.session, row.path)) : q.remove(row.session, row.path);
        EXPECT_EQ(removed, row.result);
        EXPECT_EQ(Paths(q), row.left);
    }
}

// A share's first failed file is its own, never another share's queued before it.
TEST(FileEventQ2Test, FirstOfAShareIsThatSharesFirst) {
    FileEventQ2 q;
    for (const FileEvent& e : {Event(1, "/one"), Event(2, "/two"), Event(2, "/later")}) {
        q.push(e);
    }
    const std::pair<uint64_t, const char*> rows[] = {{1, "/one"}, {2, "/two"}, {3, nullptr}};
    for (const auto& [session, first] : rows) {
        SCOPED_TRACE(session);
        // The output starts with values no queued event has, so a miss can be seen to leave it
        // alone: session 3 returns false and the event still reads 9 and "/untouched".
        FileEvent found = Event(9, "/untouched");
        EXPECT_EQ(q.firstOf(session, found), first != nullptr);
        EXPECT_EQ(found.m_path, ustring(first != nullptr ? first : "/untouched"));
        EXPECT_EQ(found.m_session_id, first != nullptr ? session : 9u);
    }
}

// On an empty queue pop fails with -1 and leaves its argument as it was, while peekFirst answers
// 0, its count of events delivered. Both remove overloads return true here, unlike a search of a
// filled queue that finds nothing, which returns false.
TEST(FileEventQ2Test, EmptyQueueAnswers) {
    FileEventQ2 q;
    FileEvent e = Event(5, "/kept");
    EXPECT_EQ(q.pop(e), -1);
    EXPECT_EQ(e.m_path, ustring("/kept"));
    EXPECT_EQ(q.peekFirst(e), 0);
    EXPECT_TRUE(q.remove(Event(1, "/x")));
    EXPECT_TRUE(q.remove(1, "/x"));
    EXPECT_TRUE(q.isEmpty());
}

TEST(FileEventQ2Test, PopKeepsEveryFieldAndOrder) {
    FileEventQ2 q;
    FileEvent locked = Event(3, "/dir", true);
    locked.m_op = FileEvent::OP_DEL;
    locked.m_error_reason = "file locked";
    locked.m_error_code = -23;
    q.push(locked);
    q.push(Event(3, "/second"));
    // The probe is an add of a plain file while the queued event is a delete of a folder, so
    // operation and folder flag play no part in matching.
    EXPECT_TRUE(q.contains(Event(3, "/dir")));
    EXPECT_TRUE(q.contains(Event(3, "")));
    FileEvent peeked;
    // The result is 1 although two events are queued: it counts the event copied out, not the
    // queue length, and the queue keeps both.
    EXPECT_EQ(q.peekFirst(peeked), 1);
    EXPECT_EQ(q.numOfItem(), 2u);
    FileEvent popped;
    ASSERT_EQ(q.pop(popped), 0);
    EXPECT_TRUE(popped.m_is_dir);
    EXPECT_EQ(popped.m_op, FileEvent::OP_DEL);
    EXPECT_EQ(popped.m_error_reason, ustring("file locked"));
    EXPECT_EQ(popped.m_error_code, -23);
    EXPECT_EQ(peeked.m_path, popped.m_path);
    // The same object is reused on purpose of the check below: the folder flag left true by the
    // first pop must be overwritten by the second event's false.
    ASSERT_EQ(q.pop(popped), 0);
    EXPECT_EQ(popped.m_path, ustring("/second"));
    EXPECT_FALSE(popped.m_is_dir);
}

namespace {

using Entry = WorkerInfoManager::process_file_t;

// Sets only what a report carries. Rate, progress and update time are left for merge to fill in.
Entry Transfer(uint64_t session, const char* name, const char* action, uint64_t done,
               uint64_t total) {
    Entry e;
    e.sess_id = session;
    e.file_name = name;
    e.action = action;
    e.transfered_total_bytes = done;
    e.total_bytes = total;
    return e;
}

} // namespace

// Each row merges a first report at t = 1000 and a second one at 1000 + seconds, then reads
// the entry of session 1, file "/f" back.
TEST(WorkerInfoManagerTest, MergeTable) {
    constexpr uint64_t kMiB = 1048576;
    // Rate is in MiB per second and progress in percent. From 1 to 3 MiB of 4 over 2 s gives 1.0
    // and 75; with no time elapsed the divisor is one second, giving 2.0. A total of 0 yields
    // progress 0 instead of a division, and 12 of 10 is capped at 100.
    struct Row {
        const char* name;
        std::vector<Entry> first;
        uint32_t seconds;
        std::vector<Entry> second;
        bool present;
        double rate;
        double progress;
    };
    const Row rows[] = {
        {"new entry", {}, 2, {Transfer(1, "/f", "uploading", kMiB, 4 * kMiB)}, true, 0, 25},
        {"growth over 2 s",
         {Transfer(1, "/f", "uploading", kMiB, 4 * kMiB)},
         2,
         {Transfer(1, "/f", "uploading", 3 * kMiB, 4 * kMiB)},
         true,
         1.0,
         75},
        {"no growth",
         {Transfer(1, "/f", "uploading", kMiB, 4 * kMiB)},
         2,
         {Transfer(1, "/f", "uploading", kMiB, 4 * kMiB)},
         true,
         0,
         25},
        {"action changed",
         {Transfer(1, "/f", "uploading", kMiB, 4 * kMiB)},
         2,
         {Transfer(1, "/f", "downloading", 3 * kMiB, 4 * kMiB)},
         true,
         0,
         75},
        {"same second counts as one",
         {Transfer(1, "/f", "uploading", kMiB, 4 * kMiB)},
         0,
         {Transfer(1, "/f", "uploading", 3 * kMiB, 4 * kMiB)},
         true,
         2.0,
         75},
        {"dropped when not reported",
         {Transfer(1, "/f", "uploading", kMiB, 4 * kMiB)},
         2,
         {Transfer(1, "/g", "uploading", kMiB, 4 * kMiB)},
         false,
         0,
         0},
        {"total 0", {}, 2, {Transfer(1, "/f", "uploading", 5, 0)}, true, 0, 0},
        {"none done", {}, 2, {Transfer(1, "/f", "uploading", 0, 10)}, true, 0, 0},
        {"done above total", {}, 2, {Transfer(1, "/f", "uploading", 12, 10)}, true, 0, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        uint32_t now = 1000;
        // The clock captures now by reference, so advancing the variable between the merges is
        // what the manager sees as elapsed time.
        WorkerInfoManager m([&] { return now; });
        m.merge(std::set<Entry>(row.first.begin(), row.first.end()));
        now += row.seconds;
        m.merge(std::set<Entry>(row.second.begin(), row.second.end()));
        const std::set<Entry> got = m.getProcessFileList();
        // The second report replaces the list rather than adding to it, so an entry it lacks is
        // gone.
        EXPECT_EQ(got.size(), row.second.size());
        // The lookup key has an empty action and zero byte counts and still finds the entry,
        // because the set orders by session and file name. If another field joined that ordering,
        // a changed action would no longer meet its earlier entry.
        auto it = got.find(Transfer(1, "/f", "", 0, 0));
        ASSERT_EQ(it != got.end(), row.present);
        if (row.present) {
            EXPECT_DOUBLE_EQ(it->rate, row.rate);
            EXPECT_DOUBLE_EQ(it->progress, row.progress);
            // The time is renewed even when no bytes were added.
            EXPECT_EQ(it->last_update_time, now);
        }
    }
}

// Entries before, between and after the stored ones are matched in one walk.
TEST(WorkerInfoManagerTest, MergeMatchesAcrossSessions) {
    uint32_t now = 50;
    WorkerInfoManager m([&] { return now; });
    m.merge({Transfer(1, "/b", "uploading", 100, 1000), Transfer(2, "/a", "uploading", 0, 10),
             Transfer(3, "/z", "downloading", 0, 10)});
    now = 51;
    // Session 1's "/b" grows by 1048676 - 100 = 1048576 bytes in one second, hence 1.0. "/a" and
    // "/q" are new and have rate 0 despite bytes already done, and session 2 is dropped.
    m.merge(
        {Transfer(1, "/a", "uploading", 10, 1000), Transfer(1, "/b", "uploading", 1048676, 2000000),
         Transfer(3, "/z", "downloading", 1048576, 2097152), Transfer(4, "/q", "uploading", 1, 2)});
    const std::set<Entry> got = m.getProcessFileList();
    std::vector<std::pair<std::string, double>> rates;
    for (const Entry& e : got) {
        rates.emplace_back(std::to_string(e.sess_id) + e.file_name.c_str(), e.rate);
    }
    const std::vector<std::pair<std::string, double>> want = {
        {"1/a", 0}, {"1/b", 1.0}, {"3/z", 1.0}, {"4/q", 0}};
    EXPECT_EQ(rates, want);
    // Takes out both files of session 1, leaving those of sessions 3 and 4.
    m.removeBySession(1);
    EXPECT_EQ(m.numOfItem(), 2u);
}

// Each reset returns its value to the starting one. The last two checks compare addresses:
// getInstance gives one shared object, while the recent and error lists are separate objects, so
// filling one cannot show up in the other.
TEST(SystemInfoManagerTest, ValuesStartAndReset) {
    SystemInfoManager s;
    EXPECT_EQ(s.getSysStatus(), SystemInfoManager::SYS_INIT);
    EXPECT_FALSE(s.getNewShareNotify());
    EXPECT_EQ(s.getUnfinishedFileCount(), 0u);
    s.setSysStatus(SystemInfoManager::SYS_ERR_QUOTA);
    s.setNewShareNotify(true);
    s.setUnfinishedFileCount(12);
    EXPECT_EQ(s.getSysStatus(), SystemInfoManager::SYS_ERR_QUOTA);
    EXPECT_EQ(s.getUnfinishedFileCount(), 12u);
    s.resetSysStatus();
    s.resetNewShareNotify();
    EXPECT_EQ(s.getSysStatus(), SystemInfoManager::SYS_INIT);
    EXPECT_FALSE(s.getNewShareNotify());
    EXPECT_EQ(&SystemInfoManager::getInstance(), &SystemInfoManager::getInstance());
    EXPECT_NE(&SystemInfoManager::getRecentFileList(), &SystemInfoManager::getErrorFileList());
}
