// The event manager against a real file status database: round robin, expansions and rescans,
// aborts, the hand-back of newer events, redo, unknown sessions and session removal.
#include "event_manager_fixture.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t DIR = Event::F_DIR;
constexpr uint32_t SRV = Event::F_SERVER;

using EventManagerTest = EventManagerFixture;

TEST_F(EventManagerTest, SessionsTakeTurnsAndABusySessionIsPassedOver) {
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, "/a1"));
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, "/a2"));
    mgr.PushServerEvent(ev(2, Event::EV_CREATE, 0, "/b1", 5));
    RecordingTask t1, t2, t3, t4;
    Event e;
    ASSERT_EQ(mgr.PullEvent(&t1, e), 0);
    EXPECT_EQ(e.m_sess_id, 1u);
    ASSERT_EQ(mgr.PullEvent(&t2, e), 0);
    EXPECT_EQ(e.m_sess_id, 2u);
    EXPECT_TRUE(e.isServerEvent());
    ASSERT_EQ(mgr.PullEvent(&t3, e), 0);
    EXPECT_EQ(e.m_path.str(), "/a2");
    EXPECT_EQ(mgr.PullEvent(&t4, e), -1); // session 2's only event is in progress
    EXPECT_EQ(mgr.GetPendingServerEvent(2), 1u);
    EXPECT_EQ(mgr.GetAllPendingEventCount(1), 2u);
    EXPECT_EQ(mgr.GetAllPendingEventCount(7), 0u); // never had an event
    Event out;
    EXPECT_EQ(mgr.DoneEvent(&t2, out), 0);
    EXPECT_EQ(mgr.GetPendingServerEvent(2), 0u);
    EXPECT_EQ(mgr.DoneEvent(&t4, out), 0); // holds nothing: nothing happens
}

TEST_F(EventManagerTest, ExpansionsWaitForTheTreeAndARescanOfTheRootReplacesThem) {
    mgr.IssueExpand(1, "/x");
    mgr.IssueExpand(1, "/y");
    mgr.PushLocalEvent(ev(1, Event::EV_CREATE, Event::F_EXPAND, "/file-expand")); // no F_DIR
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, "/f"));
    RecordingTask t1, t2, t3, t4;
    Event e;
    ASSERT_EQ(mgr.PullEvent(&t1, e), 0);
    EXPECT_EQ(e.m_path.str(), "/f");
    ASSERT_EQ(mgr.PullEvent(&t2, e), 0);
    EXPECT_EQ(e.m_path.str(), "/x");
    EXPECT_EQ(e.m_mode, DIR | Event::F_EXPAND);

    // A second expansion of the folder t2 expands interrupts it.
    mgr.IssueExpand(1, "/x");
    EXPECT_EQ(t2.aborts.load(), 1);

    mgr.IssueRescan(1, "/", true);
    ASSERT_EQ(mgr.PullEvent(&t3, e), 0);
    EXPECT_EQ(e.m_path.str(), "/");
    EXPECT_EQ(e.m_type, Event::EV_MODIFY);
    EXPECT_EQ(e.m_mode, DIR);
    Event out;
    ASSERT_EQ(mgr.DoneEvent(&t3, out), 0);
    ASSERT_EQ(mgr.PullEvent(&t3, e), 0);
    EXPECT_EQ(e.m_mode, 0x1Du); // the rescan; /y and the second /x were dropped
    EXPECT_EQ(mgr.PullEvent(&t4, e), -1);
}

// Only the first reported creation of a folder a download noted is marked made here: not a
// later one at the same path, not one whose making was called off, not one of another session,
// and not one below a folder whose own creation was reported first (that folder's expansion
// covers it), nor one of a session whose local events were dropped.
TEST_F(EventManagerTest, AnExpansionIsMarkedMadeHereOnlyForTheCreationADownloadNoted) {
    mgr.NoteFolderMade(1, "/made");
    mgr.NoteFolderMade(1, "/called-off");
    mgr.ForgetFolderMade(1, "/called-off");
    mgr.NoteFolderMade(1, "/top/below");
    mgr.NoteFolderMade(1, "/top-sibling");
    mgr.NoteFolderMade(2, "/other-session");
    mgr.NoteFolderMade(2, "/dropped");
    mgr.DropLocalEvents(2);

    const std::vector<std::pair<uint64_t, std::string>> reported = {
        {1, "/made"}, {1, "/made"}, {1, "/called-off"}, {1, "/top"}, {1, "/top/below"},
        {1, "/top-sibling"}, {2, "/made"}, {2, "/dropped"}, {1, "/other-session"},
    };
    for (const auto& [sess, path] : reported) {
        mgr.IssueExpand(sess, path);
    }
    mgr.NoteFolderMade(2, "/other-session");
    mgr.IssueExpand(2, "/other-session");

    std::vector<std::string> got;
    RecordingTask t;
    Event e;
    Event out;
    while (mgr.PullEvent(&t, e) == 0) {
        got.push_back(std::to_string(e.m_sess_id) + e.m_path.str() +
                      (e.isMadeHere() ? " made here" : ""));
        ASSERT_EQ(mgr.DoneEvent(&t, out), 0);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{
                       "1/called-off", "1/made", "1/made made here", "1/other-session", "1/top",
                       "1/top-sibling made here", "1/top/below", "2/dropped", "2/made",
                       "2/other-session made here"}));
}

// A removed session's notes go with it: added again, its folders' creations are its own news,
// not the ones a download of the earlier session made (those expansions would skip files).
TEST_F(EventManagerTest, ARemovedSessionForgetsTheFoldersItsDownloadsNoted) {
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, "/queued"));
    mgr.NoteFolderMade(1, "/made");
    mgr.NoteFolderMade(2, "/kept");
    mgr.RemoveSession(1);

    mgr.IssueExpand(1, "/made");
    mgr.IssueExpand(2, "/kept");
    std::vector<std::string> got;
    RecordingTask t;
    Event e;
    Event out;
    while (mgr.PullEvent(&t, e) == 0) {
        got.push_back(std::to_string(e.m_sess_id) + e.m_path.str() +
                      (e.isMadeHere() ? " made here" : ""));
        ASSERT_EQ(mgr.DoneEvent(&t, out), 0);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"1/made", "2/kept made here"}));
}

TEST_F(EventManagerTest, LocalRemovalAbortsAnUploadButNotADownload) {
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, "/up"));
    mgr.PushServerEvent(ev(1, Event::EV_CREATE, 0, "/down", 4));
    RecordingTask uploader, downloader;
    Event e;
    ASSERT_EQ(mgr.PullEvent(&uploader, e), 0);
    ASSERT_EQ(e.m_path.str(), "/up");
    ASSERT_EQ(mgr.PullEvent(&downloader, e), 0);
    ASSERT_EQ(e.m_path.str(), "/down");

    mgr.PushLocalEvent(ev(1, Event::EV_REMOVE, 0, "/up"));
    mgr.PushLocalEvent(ev(1, Event::EV_REMOVE, 0, "//down")); // same path once canonical
    EXPECT_EQ(uploader.aborts.load(), 1);
    EXPECT_EQ(downloader.aborts.load(), 0);

    Event newer;
    ASSERT_EQ(mgr.DoneEvent(&uploader, newer), -1);
    EXPECT_EQ(newer.m_type, Event::EV_REMOVE);
    EXPECT_TRUE(newer.isLocalEvent());
    ASSERT_EQ(mgr.DoneEvent(&downloader, newer), -1);
    EXPECT_EQ(newer.m_path.str(), "/down");
    EXPECT_TRUE(newer.isServerEvent()); // server change against a local removal: the server's
    EXPECT_EQ(mgr.DoneEvent(&uploader, newer), 0);
    EXPECT_EQ(mgr.DoneEvent(&downloader, newer), 0);
    EXPECT_EQ(mgr.GetAllPendingEventCount(1), 0u);
}

// Idle tasks sleep until the queue changes instead of looking again after a fixed time: a task
// that named itself and then found nothing is woken by the next queued event, a syncer by a
// finished one; each wake is delivered once, and a forgotten task gets none.
TEST_F(EventManagerTest, SleepersAreWokenOnceByTheNextChange) {
    using Clock = std::chrono::steady_clock;
    // Seconds a wakeable sleep of the task lasted (60 s when no wake came).
    const auto slept = [](RecordingTask& t, unsigned limit) {
        const auto start = Clock::now();
        EXPECT_EQ(t.WaitForWake(limit), 0);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    RecordingTask worker, syncer, other, gone;
    for (RecordingTask* t : {&worker, &syncer, &other, &gone}) {
        t->SetState(Task::RUN);
    }
    Event e;
    for (RecordingTask* t : {&worker, &gone}) {
        mgr.WakeOnChange(t);
        ASSERT_EQ(mgr.PullEvent(t, e), -1);
    }
    mgr.ForgetSleeper(&gone);
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, "/new"));
    EXPECT_LT(slept(worker, 60), 30.0);
    EXPECT_GE(slept(gone, 1), 0.9);

    // Taken by the other task (which names itself too, as a worker does); the woken worker
    // is no sleeper any more.
    mgr.WakeOnChange(&other);
    ASSERT_EQ(mgr.PullEvent(&other, e), 0);
    mgr.WakeOnChange(&syncer);
    mgr.PushLocalEvent(ev(2, Event::EV_MODIFY, 0, "/second"));
    EXPECT_GE(slept(worker, 1), 0.9);
    EXPECT_LT(slept(syncer, 60), 30.0);

    mgr.WakeOnChange(&syncer);
    Event out;
    ASSERT_EQ(mgr.DoneEvent(&other, out), 0);
    EXPECT_LT(slept(syncer, 60), 30.0);
}

TEST_F(EventManagerTest, RedoPutsTheEventBackAndAFailedRedoKeepsTheTask) {
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, "/r"));
    mgr.IssueExpand(1, "/folder");
    RecordingTask t;
    Event e;
    ASSERT_EQ(mgr.PullEvent(&t, e), 0);
    ASSERT_EQ(mgr.RedoEvent(&t, e), 0);
    ASSERT_EQ(mgr.PullEvent(&t, e), 0);
    EXPECT_EQ(e.m_path.str(), "/r");

    Event stranger = ev(9, Event::EV_MODIFY, 0, "/r"); // no pool
    EXPECT_EQ(mgr.RedoEvent(&t, stranger), -1);
    Event out;
    ASSERT_EQ(mgr.DoneEvent(&t, out), 0); // still registered with /r: finishes it

    // An expansion that is redone goes back to the expansions, not into the tree.
    ASSERT_EQ(mgr.PullEvent(&t, e), 0);
    ASSERT_TRUE(e.isExpand());
    ASSERT_EQ(mgr.RedoEvent(&t, e), 0);
    ASSERT_EQ(mgr.PullEvent(&t, e), 0);
    EXPECT_EQ(e.m_path.str(), "/folder");
    ASSERT_EQ(mgr.DoneEvent(&t, out), 0);
    EXPECT_EQ(mgr.PullEvent(&t, e), -1);
}

// A task holding several events keeps each in its own slot: finishing, handing back or a
// newer event of one path touches that slot alone.
TEST_F(EventManagerTest, EachSlotOfATaskHoldsItsOwnEvent) {
    mgr.PushServerEvent(ev(1, Event::EV_CREATE, 0, "/s0", 4));
    mgr.PushServerEvent(ev(1, Event::EV_CREATE, 0, "/s1", 5));
    mgr.PushServerEvent(ev(1, Event::EV_CREATE, 0, "/s2", 6));
    RecordingTask t;
    Event e0, e1, e2;
    ASSERT_EQ(mgr.PullEvent(&t, e0, 0), 0);
    ASSERT_EQ(mgr.PullEvent(&t, e1, 1), 0);
    ASSERT_EQ(mgr.PullEvent(&t, e2, 2), 0);
    EXPECT_EQ(e0.m_path.str(), "/s0");
    EXPECT_EQ(e1.m_path.str(), "/s1");
    EXPECT_EQ(e2.m_path.str(), "/s2");
    EXPECT_EQ(mgr.GetPendingServerEvent(1), 3u); // all three in progress

    // A newer version of slot 1's path waits for that slot only.
    mgr.PushServerEvent(ev(1, Event::EV_MODIFY, 0, "/s1", 9));
    Event out;
    ASSERT_EQ(mgr.DoneEvent(&t, out, 0), 0);
    ASSERT_EQ(mgr.DoneEvent(&t, out, 1), -1);
    EXPECT_EQ(out.m_path.str(), "/s1");
    EXPECT_EQ(out.m_sync_id, 9u);

    // Slot 2 handed back: its event is queued again, slot 1 still holds the newer one.
    ASSERT_EQ(mgr.RedoEvent(&t, e2, 2), 0);
    Event again;
    ASSERT_EQ(mgr.PullEvent(&t, again, 3), 0);
    EXPECT_EQ(again.m_path.str(), "/s2");
    Event none;
    EXPECT_EQ(mgr.PullEvent(&t, none, 4), -1); // /s1 is still held
    ASSERT_EQ(mgr.DoneEvent(&t, out, 1), 0);
    ASSERT_EQ(mgr.DoneEvent(&t, out, 3), 0);
    EXPECT_EQ(mgr.GetPendingServerEvent(1), 0u);
    EXPECT_EQ(mgr.DoneEvent(&t, out, 2), 0); // handed back: holds nothing any more
}

TEST_F(EventManagerTest, FileStatusMarksFollowTheQueue) {
    std::vector<std::pair<std::string, std::string>> notices; // (kind, path)
    mgr.SetIconNotices(
        [&](const ustring& p, const ustring& f) {
            EXPECT_EQ(f.str(), folder(1));
            notices.emplace_back("syncing", p.str());
        },
        [&](const ustring& p, const ustring&) { notices.emplace_back("uptodate", p.str()); });
    const std::string s1 = folder(1);
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, "/d/x"));
    // A forced download of /d: it gives way to a local removal of the folder (a pulled version
    // would keep its place, for the download to judge it against the folder gone here).
    mgr.PushServerEvent(ev(1, Event::EV_CREATE, DIR, "/d", MAX_SYNC_ID));
    EXPECT_EQ(rows(), s1 + "/d|1|2\n" + s1 + "/d/x|0|2\n");

    // A local removal of /d prunes the queued local change below it: its mark goes.
    mgr.PushLocalEvent(ev(1, Event::EV_REMOVE, DIR, "/d"));
    EXPECT_EQ(rows(), s1 + "/d|1|2\n");
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[2], std::make_pair(std::string("syncing"), s1 + "/d"));
    EXPECT_EQ(notices[3], std::make_pair(std::string("uptodate"), s1 + "/d/x"));

    // Rescans and expansions mark nothing; neither do refused or unknown-session events.
    mgr.IssueRescan(1, "/sub", false);
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, "/bad/"));
    mgr.PushServerEvent(ev(5, Event::EV_CREATE, 0, "/nobody", 1));
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, std::string("/\xff\xfe")));
    EXPECT_EQ(rows(), s1 + "/d|1|2\n");
    EXPECT_EQ(mgr.GetAllPendingEventCount(5), 0u);

    RecordingTask t;
    Event e, out;
    ASSERT_EQ(mgr.PullEvent(&t, e), 0);
    ASSERT_EQ(e.m_path.str(), "/d");
    ASSERT_EQ(mgr.DoneEvent(&t, out), 0);
    ASSERT_EQ(mgr.SyncedEvent2FStatDB(s1 + "/d"), 0);
    EXPECT_EQ(rows(), "");
    // A worker's finished path: row cleared and the installed notice sent, once.
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, "/y"));
    const size_t before = notices.size();
    ASSERT_EQ(mgr.MarkSynced(s1 + "/y", s1), 0);
    EXPECT_EQ(rows(), "");
    ASSERT_EQ(notices.size(), before + 1);
    EXPECT_EQ(notices.back(), std::make_pair(std::string("uptodate"), s1 + "/y"));
    for (const auto& n : notices) {
        EXPECT_NE(n.second, s1) << "the session folder itself was never queued";
    }
}

TEST_F(EventManagerTest, RemovingASessionRemovesItsPoolAndItsMarks) {
    mgr.PushLocalEvent(ev(2, Event::EV_MODIFY, 0, "/q1"));
    mgr.PushLocalEvent(ev(2, Event::EV_MODIFY, 0, "/q2"));
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, "/keep"));
    RecordingTask t;
    Event e;
    ASSERT_EQ(mgr.PullEvent(&t, e), 0);
    ASSERT_EQ(e.m_sess_id, 2u); // t holds /q1 of session 2
    mgr.RemoveSession(2);
    EXPECT_EQ(mgr.GetAllPendingEventCount(2), 0u);
    // /q2's mark is gone; /q1's stays with the task, which clears it when it finishes.
    EXPECT_EQ(rows(), folder(1) + "/keep|0|2\n" + folder(2) + "/q1|0|2\n");
    Event out;
    EXPECT_EQ(mgr.DoneEvent(&t, out), 0);
    ASSERT_EQ(mgr.PullEvent(&t, e), 0);
    EXPECT_EQ(e.m_sess_id, 1u);
    RecordingTask other;
    EXPECT_EQ(mgr.PullEvent(&other, e), -1); // the removed pool is out of the turn order
    mgr.PushLocalEvent(ev(2, Event::EV_MODIFY, 0, "/again"));
    EXPECT_EQ(mgr.GetAllPendingEventCount(2), 1u);
}

} // namespace

namespace {

// A burst of pushes under a StatusBatch marks its paths when the batch ends, in one
// transaction, with the notices in queue order; a worker's own mark change drains the held
// marks first, so nothing lands out of order.
TEST_F(EventManagerTest, HeldMarksLandTogetherWhenTheBatchEnds) {
    std::vector<std::string> notices;
    mgr.SetIconNotices([&](const ustring& p, const ustring&) { notices.push_back("s " + p.str()); },
                       [&](const ustring& p, const ustring&) { notices.push_back("u " + p.str()); });
    const std::string s1 = folder(1);
    {
        EventManager::StatusBatch outer(mgr);
        {
            EventManager::StatusBatch inner(mgr);
            mgr.PushServerEvent(ev(1, Event::EV_CREATE, 0, "/a", 1));
            mgr.PushServerEvent(ev(1, Event::EV_CREATE, DIR, "/d", 2));
        }
        mgr.PushServerEvent(ev(1, Event::EV_CREATE, 0, "/d/x", 3));
        EXPECT_EQ(rows(), ""); // held until the last batch ends
        EXPECT_TRUE(notices.empty());
    }
    EXPECT_EQ(rows(), s1 + "/a|0|2\n" + s1 + "/d|1|2\n" + s1 + "/d/x|0|2\n");
    EXPECT_EQ(notices, (std::vector<std::string>{"s " + s1 + "/a", "s " + s1 + "/d",
                                                 "s " + s1 + "/d/x"}));

    {
        EventManager::StatusBatch batch(mgr);
        mgr.PushServerEvent(ev(1, Event::EV_CREATE, 0, "/b", 4));
        // A finished path while marks are held: the held "syncing" mark of /b is written
        // first, then /a's mark is cleared.
        ASSERT_EQ(mgr.MarkSynced(s1 + "/a", s1), 0);
        EXPECT_EQ(rows(), s1 + "/b|0|2\n" + s1 + "/d|1|2\n" + s1 + "/d/x|0|2\n");
    }
    EXPECT_EQ(notices.back(), "u " + s1 + "/a");
    EXPECT_EQ(rows(), s1 + "/b|0|2\n" + s1 + "/d|1|2\n" + s1 + "/d/x|0|2\n");
}

// A finished path queued with the marks (a batch of downloads finished together) is cleared in
// queue order with them when the last batch ends: a change of the path pushed after the clear
// marks it again, one pushed before is cleared with it. Without a batch it is cleared at once.
TEST_F(EventManagerTest, QueuedClearsLandInQueueOrderWhenTheBatchEnds) {
    std::vector<std::string> notices;
    mgr.SetIconNotices(
        [&](const ustring& p, const ustring&) { notices.push_back("s " + p.str()); },
        [&](const ustring& p, const ustring&) { notices.push_back("u " + p.str()); });
    const std::string s1 = folder(1);
    for (const char* path : {"/a", "/b", "/c"}) {
        mgr.PushServerEvent(ev(1, Event::EV_CREATE, 0, path, 1));
    }
    const std::string before = s1 + "/a|0|2\n" + s1 + "/b|0|2\n" + s1 + "/c|0|2\n";
    ASSERT_EQ(rows(), before);
    notices.clear();
    {
        EventManager::StatusBatch batch(mgr);
        mgr.QueueSynced(s1 + "/a", s1);
        mgr.PushServerEvent(ev(1, Event::EV_MODIFY, 0, "/a", 5)); // after the clear
        mgr.PushServerEvent(ev(1, Event::EV_CREATE, 0, "/d", 6));
        mgr.QueueSynced(s1 + "/b", s1);
        mgr.QueueSynced(s1 + "/d", s1); // its push came first
        EXPECT_EQ(rows(), before) << "written before the batch ended";
        EXPECT_TRUE(notices.empty());
    }
    EXPECT_EQ(rows(), s1 + "/a|0|2\n" + s1 + "/c|0|2\n");
    EXPECT_EQ(notices,
              (std::vector<std::string>{"u " + s1 + "/a", "s " + s1 + "/a", "s " + s1 + "/d",
                                        "u " + s1 + "/b", "u " + s1 + "/d"}));

    mgr.QueueSynced(s1 + "/c", s1);
    EXPECT_EQ(rows(), s1 + "/a|0|2\n");
    EXPECT_EQ(notices.back(), "u " + s1 + "/c");
}

} // namespace
