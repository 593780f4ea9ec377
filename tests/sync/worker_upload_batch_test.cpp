// Plain uploads whose rows are committed together, through the worker's loop against the
// storage-server stand-in run as a process and the real event database: one turn sends every
// queued small file, and while the next one is read the replied ones have their record in
// flight and no row yet; a refusal among them ends as it does on its own while the others are
// committed; a commit that fails leaves every record in flight (what makes the next pull take
// the server's versions as ours) and gives each event back to be tried on its own; a loop that
// ends with uploads parked commits them and hands their events back; a large upload is
// committed on its own; two sessions uploading at once each get the rows of their own files.
#include "stand_in_fixture.h"

#include "core/error_codes.h"
#include "detect/file_event_db.h"
#include "sync/worker_actions.h"

#include "support/sqlite_shell.h"
#include "support/test_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The hook of the block reader (one test at a time, on the test's thread).
std::function<void(Worker&)> g_afterBlockRead;
void afterBlockReadTrampoline(Worker& w) {
    if (g_afterBlockRead) {
        g_afterBlockRead(w);
    }
}

class UploadBatchTest : public StandInFixture {
protected:
    void SetUp() override {
        StandInFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        fs::create_directories(root + "/.MarvessaWorkingDirectory");
        fs::create_directories(config + "/db/sign");
        ASSERT_NO_FATAL_FAILURE(setSession("/"));
        Worker::s_afterBlockRead = afterBlockReadTrampoline;
    }
    void TearDown() override {
        Worker::s_afterBlockRead = nullptr;
        g_afterBlockRead = nullptr;
        StandInFixture::TearDown();
    }

    // The stand-in started over files, the connection pointed at it and a running worker of
    // the loop made (batching as asked).
    void serve(const Files& files = {}, bool batch = true) {
        ASSERT_NO_FATAL_FAILURE(startServer(files));
        ASSERT_EQ(conns.reload(standInConnection("pc1"), nullptr, nullptr), 0);
        Worker::Services s = services();
        s.actions = &WorkerActions::Default();
        s.batch_uploads = batch;
        w = std::make_unique<Worker>(nullptr, nullptr, s);
        w->SetState(Task::RUN);
    }

    // Each file written and its local change queued.
    void queueFiles(const Files& files) {
        for (const auto& [rel, bytes] : files) {
            put(rel, bytes);
            mgr.PushLocalEvent(ev(Event::EV_CREATE, 0, rel));
        }
    }

    int64_t syncIdOf(const std::string& rel) {
        DBFileInfo r;
        const int found = event_db->getEventInfo(rel, r);
        return found == 1 ? static_cast<int64_t>(r.syncID) : found == 0 ? -1 : -2;
    }

    // Every file on the server, recorded with a sync id and its content's size, no record in
    // flight left, and no other name in its folder (no conflict copy).
    void expectSynced(const Files& files) {
        for (const auto& [rel, bytes] : files) {
            EXPECT_TRUE(serverContent(rel.substr(1)) == bytes) << rel;
            DBFileInfo r;
            ASSERT_EQ(event_db->getEventInfo(rel, r), 1) << rel;
            EXPECT_NE(r.syncID, 0u) << rel;
            EXPECT_EQ(r.fileSize, bytes.size()) << rel;
            EXPECT_EQ(event_db->hasUploadInFlight(ustring(rel)), 0) << rel;
            EXPECT_TRUE(testsupport::ReadBytes(root + rel) == bytes) << rel;
        }
    }
    size_t entriesBelowRoot() const {
        size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.path().string().find(".MarvessaWorkingDirectory") == std::string::npos) {
                ++n;
            }
        }
        return n;
    }
};

const std::map<std::string, std::string> kSmall = {
    {"/a.txt", "first file"}, {"/b.txt", "second file"}, {"/c.txt", "third file"},
    {"/d.txt", "fourth file"},
};

// One turn sends every queued small file; while a later one is read, every earlier one was
// replied and has its record in flight and no row yet. After the turn all rows are there and
// every record in flight is gone. Without batching each row is committed before the next send.
TEST_F(UploadBatchTest, OneTurnCommitsTheRowsOfEveryRepliedUploadTogether) {
    for (const bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "batched" : "one by one");
        ASSERT_NO_FATAL_FAILURE(serve({}, batch));
        for (const auto& [rel, bytes] : kSmall) {
            fs::remove(root + rel);
            ASSERT_EQ(event_db->rmEventInfo(rel), 0);
        }
        queueFiles(kSmall);
        std::vector<std::string> seen; // at each read: the earlier paths' state
        g_afterBlockRead = [&](Worker& worker) {
            const std::string reading = worker.context.current_event.m_path.str();
            for (const auto& [rel, bytes] : kSmall) {
                if (!onServer(rel.substr(1)) || rel == reading) {
                    continue;
                }
                const int64_t id = syncIdOf(rel);
                const int flight = event_db->hasUploadInFlight(ustring(rel));
                seen.push_back(reading + ": " + rel + (id > 0 ? " row" : " no row") +
                               (flight == 1 ? " in flight" : ""));
            }
        };
        ASSERT_TRUE(w->RunOnce());
        for (int turn = 0; !batch && turn < 10 && w->RunOnce(); ++turn) {
        }
        g_afterBlockRead = nullptr;
        ASSERT_EQ(seen.size(), 6u) << testing::PrintToString(seen);
        for (const std::string& s : seen) {
            const bool parked = s.find("no row in flight") != std::string::npos;
            const bool committed = s.size() > 4 && s.compare(s.size() - 4, 4, " row") == 0;
            EXPECT_TRUE(batch ? parked : committed) << s;
        }
        expectSynced(kSmall);
        EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
        EXPECT_FALSE(w->context.current_event.isValid());
        EXPECT_FALSE(w->RunOnce());
    }
}

// The server refuses one upload of the batch (another client's file holds its path): that one
// ends as it does on its own (the local file set aside under a conflict name), and the others
// are committed with the batch.
TEST_F(UploadBatchTest, ARefusalAmongTheUploadsEndsOnItsOwnAndTheOthersAreCommitted) {
    ASSERT_NO_FATAL_FAILURE(serve({{"b.txt", "another client's"}}));
    queueFiles(kSmall);
    for (int turn = 0; turn < 10 && mgr.GetAllPendingEventCount(kSession) != 0; ++turn) {
        (void)w->RunOnce();
    }
    Files others = kSmall;
    others.erase("/b.txt");
    expectSynced(others);
    EXPECT_TRUE(serverContent("b.txt") == "another client's");
    EXPECT_EQ(event_db->hasUploadInFlight(ustring("/b.txt")), 0) << "refused: nothing taken";
    EXPECT_EQ(syncIdOf("/b.txt"), -1);
    EXPECT_FALSE(fs::exists(root + "/b.txt")) << "set aside under a conflict name";
    EXPECT_EQ(entriesBelowRoot(), kSmall.size()) << "the conflict copy in its place";
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
}

// The rows cannot be committed (a row the database refuses is among them): no row is written,
// every upload keeps its record in flight matching what the server took, nothing is renamed,
// and each event goes back to be tried on its own. Once the database takes rows again, each is
// uploaded alone (the ones taken already answered as the server's own, the pull's business).
TEST_F(UploadBatchTest, ACommitThatFailsLeavesEveryRecordInFlightAndGivesEachEventBack) {
    ASSERT_NO_FATAL_FAILURE(serve());
    int status = -1;
    (void)testsupport::sqliteShell(config + "/db/event.sqlite",
                                   "CREATE TRIGGER refuse BEFORE INSERT ON event_table WHEN "
                                   "NEW.path = '/c.txt' BEGIN SELECT RAISE(ABORT, 'refused'); "
                                   "END;",
                                   &status);
    ASSERT_EQ(status, 0);
    queueFiles(kSmall);
    ASSERT_TRUE(w->RunOnce());
    for (const auto& [rel, bytes] : kSmall) {
        EXPECT_TRUE(serverContent(rel.substr(1)) == bytes) << rel;
        EXPECT_EQ(syncIdOf(rel), -1) << rel << ": all or none";
        uint32_t mtime = 0;
        EXPECT_EQ(event_db->findUploadInFlight(ustring(rel), false, bytes.size(),
                                               ustring(testsupport::md4Hex(bytes)), kTime, mtime),
                  1)
            << rel;
        EXPECT_TRUE(testsupport::ReadBytes(root + rel) == bytes) << rel;
    }
    EXPECT_EQ(entriesBelowRoot(), kSmall.size());
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), kSmall.size()) << "each given back";

    (void)testsupport::sqliteShell(config + "/db/event.sqlite", "DROP TRIGGER refuse;", &status);
    ASSERT_EQ(status, 0);
    for (int turn = 0; turn < 20 && mgr.GetAllPendingEventCount(kSession) != 0; ++turn) {
        (void)w->RunOnce();
    }
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    EXPECT_EQ(entriesBelowRoot(), kSmall.size()) << "no conflict copy for our own uploads";
    for (const auto& [rel, bytes] : kSmall) {
        EXPECT_TRUE(serverContent(rel.substr(1)) == bytes) << rel;
        EXPECT_EQ(event_db->hasUploadInFlight(ustring(rel)) + (syncIdOf(rel) > 0 ? 1 : 0), 1)
            << rel << ": a row, or the record the pull takes the server's version by";
    }
}

// A loop that ends (here by a throw while the third file is read) with uploads parked commits
// their rows and hands their events back; taken again, they find nothing left to send.
TEST_F(UploadBatchTest, ParkedUploadsAreCommittedAndHandedBackWhenTheLoopEnds) {
    ASSERT_NO_FATAL_FAILURE(serve());
    queueFiles(kSmall);
    int reads = 0;
    g_afterBlockRead = [&](Worker&) {
        if (++reads == 3) {
            throw std::runtime_error("the disk went away");
        }
    };
    ASSERT_EQ(w->Run(), 0);
    ASSERT_EQ(w->Join(), 0); // the loop ends by itself with the throw
    g_afterBlockRead = nullptr;
    EXPECT_TRUE(w->HasFailed());
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), kSmall.size());
    size_t rows = 0;
    for (const auto& [rel, bytes] : kSmall) {
        if (syncIdOf(rel) > 0) {
            ++rows;
            EXPECT_TRUE(serverContent(rel.substr(1)) == bytes) << rel;
        }
    }
    EXPECT_EQ(rows, 2u) << "the two replied before the throw";

    // Taken again, the committed ones finish as any synced file does; the file whose read
    // threw is the loop's own business and not looked at here.
    w->SetState(Task::RUN);
    for (int turn = 0; turn < 10 && w->RunOnce(); ++turn) {
    }
    Files done = kSmall;
    for (auto it = done.begin(); it != done.end();) {
        it = onServer(it->first.substr(1)) && syncIdOf(it->first) > 0 ? std::next(it)
                                                                         : done.erase(it);
    }
    EXPECT_EQ(done.size(), kSmall.size() - 1) << "all but the one whose read threw";
    expectSynced(done);
}

// A file above the plain upload's size goes resumably: its row is committed as soon as the
// server replied, before the next file is read, while the small ones before it stay parked
// until the end of the turn.
TEST_F(UploadBatchTest, AResumableUploadIsCommittedOnItsOwn) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const Files files = {{"/a.txt", "small before"},
                         {"/b.bin", testsupport::randomBytes(600000, 7)},
                         {"/c.txt", "small after"}};
    queueFiles(files);
    std::string at_c; // the state of the others when c.txt is read
    g_afterBlockRead = [&](Worker& worker) {
        if (worker.context.current_event.m_path.str() == "/c.txt") {
            at_c = std::string("a.txt ") + (syncIdOf("/a.txt") > 0 ? "row" : "no row") +
                   ", b.bin " + (syncIdOf("/b.bin") > 0 ? "row" : "no row");
        }
    };
    ASSERT_TRUE(w->RunOnce());
    g_afterBlockRead = nullptr;
    EXPECT_EQ(at_c, "a.txt no row, b.bin row");
    for (int turn = 0; turn < 10 && mgr.GetAllPendingEventCount(kSession) != 0; ++turn) {
        (void)w->RunOnce();
    }
    expectSynced(files);
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
}

// Small uploads of two sessions queued together (the queue hands them out in turn): each
// session's rows land in its own event database, none in the other's, and every file is on the
// server with no record in flight left.
TEST_F(UploadBatchTest, TwoSessionsUploadingAtOnceEachRecordTheirOwnFiles) {
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(addSecondSession());
    const Files first = {{"/a1.txt", "first session, one"}, {"/a2.txt", "first session, two"}};
    const Files second = {{"/b1.txt", "second session, one"}, {"/b2.txt", "second session, two"}};
    auto it1 = first.begin();
    auto it2 = second.begin();
    for (; it1 != first.end(); ++it1, ++it2) {
        put(it1->first, it1->second);
        mgr.PushLocalEvent(ev(Event::EV_CREATE, 0, it1->first));
        DiskTree{root2, ""}.put(it2->first, it2->second);
        Event e = ev(Event::EV_CREATE, 0, it2->first);
        e.m_sess_id = kSession2;
        mgr.PushLocalEvent(e);
    }
    for (int turn = 0;
         turn < 10 &&
         mgr.GetAllPendingEventCount(kSession) + mgr.GetAllPendingEventCount(kSession2) != 0;
         ++turn) {
        (void)w->RunOnce();
    }
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession2), 0u);
    expectSynced(first);
    for (const auto& [rel, bytes] : second) {
        SCOPED_TRACE(rel);
        EXPECT_TRUE(serverContent(rel.substr(1)) == bytes);
        DBFileInfo r;
        ASSERT_EQ(event_db2->getEventInfo(rel, r), 1) << "not in its own session's database";
        EXPECT_NE(r.syncID, 0u);
        EXPECT_EQ(r.fileSize, bytes.size());
        EXPECT_EQ(event_db2->hasUploadInFlight(ustring(rel)), 0);
        EXPECT_EQ(syncIdOf(rel), -1) << "recorded in the other session's database";
    }
    for (const auto& [rel, bytes] : first) {
        DBFileInfo r;
        EXPECT_EQ(event_db2->getEventInfo(rel, r), 0) << rel;
    }
}

} // namespace
