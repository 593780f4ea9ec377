// The recycle-bin cleaner with an injected clock, on real folders and real event databases
// (recycle records written and read with the sqlite3 shell): the 1800 s boundary, a recycled
// folder with nested records, the recycle time after the last entry, a clock set back, a
// worker recycling during a pass, links planted in the working folder, the round robin of two
// sessions and the waits of a turn (until the earliest entry comes due).
#include "sync/recycle_cleaner.h"

#include "detect/file_event_db.h"
#include "support/kexhold_lite.h"
#include "support/sqlite_shell.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kT = 1700000000; // the recycle time of the first entry in every case

class RecycleCleanerTest : public ::testing::Test {
protected:
    TempDir dir;
    Registry reg;
    uint32_t clock_now = kT;
    std::map<uint64_t, shared_pointer<FileEventDB>> dbs;
    std::function<void()> before_update;

    void TearDown() override {
        for (auto& [id, db] : dbs) {
            db->destroy();
        }
    }

    std::string local(uint64_t sess_id) const {
        return dir.file("s" + std::to_string(sess_id) + "/local");
    }
    std::string recycle(uint64_t sess_id) const {
        return local(sess_id) + "/.MarvessaWorkingDirectory/#MarvRecycle";
    }
    std::string dbPath(uint64_t sess_id) const {
        return dir.file("s" + std::to_string(sess_id) + "/event-db.sqlite");
    }

    void addSession(uint64_t sess_id, uint32_t recycle_time) {
        fs::create_directories(recycle(sess_id));
        dbs[sess_id] = shared_pointer<FileEventDB>(new FileEventDB());
        ASSERT_EQ(dbs[sess_id]->initialize(dbPath(sess_id)), 0);
        Registry::Entry e;
        e.sess_id = sess_id;
        e.local_path = local(sess_id);
        e.recycle_time = recycle_time;
        e.event_db = dbs[sess_id];
        reg.Set(e);
    }

    // A recycle record dated t (path relative to the recycle folder) and, unless it is a nested
    // record, its entry on disk.
    void recycled(uint64_t sess_id, const std::string& path, uint32_t t, bool folder = false) {
        const std::string sql = "INSERT INTO recycle_bin_table (path, fileSize, fileCheckSum, "
                                "time) VALUES ('" +
                                path + "', 1, 'h', " + std::to_string(t) + ");";
        int status = -1;
        testsupport::sqliteShell(dbPath(sess_id), sql, &status);
        ASSERT_EQ(status, 0);
        if (folder) {
            fs::create_directories(recycle(sess_id) + path);
        } else {
            testsupport::WriteBytes(recycle(sess_id) + path, "x");
        }
    }

    std::string records(uint64_t sess_id) {
        return testsupport::sqliteShell(dbPath(sess_id),
                                        "SELECT path, time FROM recycle_bin_table ORDER BY path;");
    }

    uint32_t recycleTime(uint64_t sess_id) {
        Registry::Entry e;
        EXPECT_EQ(reg.Find(sess_id, e), 1);
        return e.recycle_time;
    }

    std::unique_ptr<RecycleCleaner> cleaner() {
        RecycleCleaner::Services s;
        s.registry = &reg;
        s.clock = [this] { return clock_now; };
        s.before_update = [this] {
            if (before_update) {
                before_update();
            }
        };
        return std::make_unique<RecycleCleaner>(nullptr, s);
    }

    // One turn on the only session; the wait it asks for.
    unsigned turnAt(RecycleCleaner& c, uint32_t now) {
        clock_now = now;
        return c.Turn();
    }
};

// 1799 s after the recycle time nothing happens; at 1800 s the entry and its record go, the one
// recycled a second later stays and becomes the recycle time; after the last, the time is 0
// and later passes leave even an unrecorded entry alone.
TEST_F(RecycleCleanerTest, EntriesGoAt1800Seconds) {
    addSession(1, kT);
    recycled(1, "/old.txt", kT);
    recycled(1, "/young.txt", kT + 1);
    auto c = cleaner();
    EXPECT_EQ(turnAt(*c, kT + 1799), 1u);
    EXPECT_TRUE(fs::exists(recycle(1) + "/old.txt"));
    EXPECT_EQ(recycleTime(1), kT);

    EXPECT_EQ(turnAt(*c, kT + 1800), 1u);
    EXPECT_FALSE(fs::exists(recycle(1) + "/old.txt"));
    EXPECT_TRUE(fs::exists(recycle(1) + "/young.txt"));
    EXPECT_EQ(records(1), "/young.txt|" + std::to_string(kT + 1) + "\n");
    EXPECT_EQ(recycleTime(1), kT + 1);

    EXPECT_EQ(turnAt(*c, kT + 1801), 60u); // nothing left to come due
    EXPECT_FALSE(fs::exists(recycle(1) + "/young.txt"));
    EXPECT_EQ(records(1), "");
    EXPECT_EQ(recycleTime(1), 0u);

    testsupport::WriteBytes(recycle(1) + "/unrecorded", "x");
    EXPECT_EQ(turnAt(*c, kT + 99999), 60u);
    EXPECT_TRUE(fs::exists(recycle(1) + "/unrecorded"));
}

// A recycled folder is one entry: it goes with everything in it, and its nested records too.
TEST_F(RecycleCleanerTest, FolderEntryGoesWithItsNestedRecords) {
    addSession(1, kT);
    recycled(1, "/d", kT, true);
    recycled(1, "/d/x.txt", kT);
    recycled(1, "/d/sub/y.txt", kT);
    auto c = cleaner();
    EXPECT_EQ(turnAt(*c, kT + 1800), 60u); // nothing left to come due
    EXPECT_FALSE(fs::exists(recycle(1) + "/d"));
    EXPECT_TRUE(fs::exists(recycle(1)));
    EXPECT_EQ(records(1), "");
    EXPECT_EQ(recycleTime(1), 0u);
}

// The clock set back behind the recycle time: the pass still runs, but only entries recorded
// at least 1800 s before the clock's time go; a clock before 1800 s takes nothing.
TEST_F(RecycleCleanerTest, ClockSetBack) {
    addSession(1, kT);
    recycled(1, "/ancient.txt", kT - 5000);
    recycled(1, "/recent.txt", kT);
    auto c = cleaner();
    EXPECT_EQ(turnAt(*c, kT - 100), 1u);
    EXPECT_FALSE(fs::exists(recycle(1) + "/ancient.txt"));
    EXPECT_TRUE(fs::exists(recycle(1) + "/recent.txt"));
    EXPECT_EQ(recycleTime(1), kT);

    EXPECT_EQ(turnAt(*c, 1000), 1u);
    EXPECT_TRUE(fs::exists(recycle(1) + "/recent.txt"));
    EXPECT_EQ(records(1), "/recent.txt|" + std::to_string(kT) + "\n");
}

// A worker recycles an item while the pass runs, after the pass read the oldest remaining
// record: the worker's time stands, so the new entry is cleaned up in its turn.
TEST_F(RecycleCleanerTest, WorkerRecyclingDuringThePassKeepsItsTime) {
    addSession(1, kT);
    recycled(1, "/old.txt", kT);
    auto c = cleaner();
    const uint32_t worker_time = kT + 1800;
    before_update = [&] {
        // As a server removal does: the record first, then the recycle time lowered.
        recycled(1, "/fresh.txt", worker_time);
        Registry::Entry e;
        e.sess_id = 1;
        reg.InitRecycleTime(e, worker_time);
    };
    EXPECT_EQ(turnAt(*c, kT + 1800), 60u); // the fresh entry is due in 1800 s
    before_update = nullptr;
    EXPECT_EQ(recycleTime(1), worker_time);
    EXPECT_EQ(turnAt(*c, worker_time + 1800), 60u);
    EXPECT_FALSE(fs::exists(recycle(1) + "/fresh.txt"));
    EXPECT_EQ(recycleTime(1), 0u);
}

// Links planted in the working folder are never followed: a recycle entry that is a link goes
// as a link; a working folder that is a link fails the pass (3 s wait) and leaves the records,
// the recycle time and everything outside as they were.
TEST_F(RecycleCleanerTest, PlantedLinksAreNeverFollowed) {
    const std::string outside = dir.file("outside");
    testsupport::WriteBytes(outside + "/keep.txt", "precious");
    {
        addSession(1, kT);
        fs::create_directory_symlink(outside, recycle(1) + "/link");
        recycled(1, "/gone.txt", kT);
        testsupport::sqliteShell(dbPath(1), "INSERT INTO recycle_bin_table (path, fileSize, "
                                            "fileCheckSum, time) VALUES ('/link', 0, '', " +
                                                std::to_string(kT) + ");");
        auto c = cleaner();
        EXPECT_EQ(turnAt(*c, kT + 1800), 60u);
        EXPECT_FALSE(fs::is_symlink(recycle(1) + "/link"));
        EXPECT_EQ(testsupport::ReadBytes(outside + "/keep.txt"), "precious");
    }
    {
        addSession(2, kT);
        const std::string working = local(2) + "/.MarvessaWorkingDirectory";
        fs::remove_all(working);
        fs::create_directories(outside + "/#MarvRecycle");
        testsupport::WriteBytes(outside + "/#MarvRecycle/victim.txt", "mine");
        fs::create_directory_symlink(outside, working);
        testsupport::sqliteShell(dbPath(2), "INSERT INTO recycle_bin_table (path, fileSize, "
                                            "fileCheckSum, time) VALUES ('/victim.txt', 1, 'h', " +
                                                std::to_string(kT) + ");");
        reg.Clear(1);
        auto c = cleaner();
        EXPECT_EQ(turnAt(*c, kT + 1800), 3u);
        EXPECT_EQ(testsupport::ReadBytes(outside + "/#MarvRecycle/victim.txt"), "mine");
        EXPECT_EQ(records(2), "/victim.txt|" + std::to_string(kT) + "\n");
        EXPECT_EQ(recycleTime(2), kT);
    }
}

// Two sessions are visited in turn; with none registered a turn asks for the longest wait.
TEST_F(RecycleCleanerTest, SessionsAlternateAndAnEmptyRegistryWaits) {
    auto c = cleaner();
    EXPECT_EQ(c->Turn(), 60u);
    addSession(4, kT);
    addSession(9, kT);
    clock_now = kT + 1800; // both due
    std::vector<uint64_t> visited;
    for (int i = 0; i < 4; ++i) {
        c->Turn();
        visited.push_back(c->context.entry.sess_id);
    }
    EXPECT_EQ(visited, (std::vector<uint64_t>{4, 9, 4, 9}));
    reg.Clear();
    EXPECT_EQ(c->Turn(), 60u);
    EXPECT_EQ(c->context.entry.sess_id, 0u);
}

// A turn asks for one second while some session's oldest entry is due (the round robin reaches
// it one session a second), otherwise for the time until the earliest comes due, at most 60 s
// (what is recycled meanwhile comes due 1800 s later, so it is never late by more), and 3 s
// after a failure. An idle daemon does not wake every second to find nothing to delete.
TEST_F(RecycleCleanerTest, TurnWaitsUntilTheEarliestEntryComesDue) {
    const struct {
        const char* name;
        uint32_t visited;   // the recycle time of session 1, visited by the turn
        uint32_t other;     // that of session 2
        uint32_t now;
        unsigned wait;
    } cases[] = {
        {"nothing recycled", 0, 0, kT, 60},
        {"the earliest far off", kT, kT + 100, kT + 200, 60},
        {"the other session's entry in 30 s", 0, kT, kT + 1770, 30},
        {"the visited one's in 1 s", kT, 0, kT + 1799, 1},
        {"the other session's due now", 0, kT, kT + 1800, 1},
        {"a clock set back: due now", 0, kT, kT - 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reg.Clear();
        addSession(1, c.visited);
        addSession(2, c.other);
        auto task = cleaner();
        EXPECT_EQ(turnAt(*task, c.now), c.wait);
        EXPECT_EQ(task->context.entry.sess_id, 1u);
    }
    // A failed pass: the session's event database is gone.
    reg.Clear();
    addSession(1, kT);
    Registry::Entry e;
    ASSERT_EQ(reg.Find(1, e), 1);
    e.event_db = shared_pointer<FileEventDB>();
    reg.Set(e);
    EXPECT_EQ(turnAt(*cleaner(), kT + 1800), 3u);
}

} // namespace
