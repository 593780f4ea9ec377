// Set-aside events in the queue: out of every count, back at their due time (an injected
// clock), at once when their path or a folder above changes, never for the very record pushed
// again, and never lost.
#include "event_manager_fixture.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using Millis = EventManager::Millis;

class SetAsideTest : public EventManagerFixture {
protected:
    std::chrono::steady_clock::time_point now{};
    RecordingTask task;

    void SetUp() override {
        EventManagerFixture::SetUp();
        mgr.SetSetAsideClock([this] { return now; });
        mgr.SetSetAsidePauses(Millis(3000), Millis(12000));
        mgr.SetFileStatusEnabled(false);
    }

    // Queues e, pulls it with task and sets it aside; the pause it got.
    Millis pushAndSetAside(const Event& e, bool server) {
        server ? mgr.PushServerEvent(e) : mgr.PushLocalEvent(e);
        return pullAndSetAside(e.m_path.str());
    }
    Millis pullAndSetAside(const std::string& path, bool* first_out = nullptr) {
        Event got;
        EXPECT_EQ(mgr.PullEvent(&task, got), 0);
        EXPECT_EQ(got.m_path.str(), path);
        Event newer;
        Millis pause{0};
        bool first = false;
        EXPECT_EQ(mgr.SetAside(&task, ERR_SYS_CODE, ustring("a file on the way"), newer, pause,
                               first),
                  0);
        if (first_out != nullptr) {
            *first_out = first;
        }
        return pause;
    }
    bool pulls(std::string* path = nullptr) {
        Event got;
        RecordingTask other;
        if (mgr.PullEvent(&other, got) != 0) {
            return false;
        }
        if (path != nullptr) {
            *path = got.m_path.str();
        }
        Event newer;
        EXPECT_EQ(mgr.DoneEvent(&other, newer), 0);
        return true;
    }
    static constexpr int ERR_SYS_CODE = -3;
};

TEST_F(SetAsideTest, LeavesEveryCountAndComesBackWhenItsPauseEnds) {
    const Event e = ev(1, Event::EV_CREATE, 0, "/lnk/x", 7);
    EXPECT_EQ(pushAndSetAside(e, true), Millis(3000));
    EXPECT_EQ(mgr.GetPendingServerEvent(1), 0u);
    EXPECT_EQ(mgr.GetAllPendingEventCount(1), 0u);
    ASSERT_EQ(mgr.GetSetAsideEvents(1).size(), 1u);
    EXPECT_EQ(mgr.GetSetAsideEvents(1)[0].reason.str(), "a file on the way");
    EXPECT_EQ(mgr.LowestSetAsideSyncId(1), 7u);

    now += Millis(2999);
    EXPECT_FALSE(pulls());
    now += Millis(1);
    std::string path;
    ASSERT_TRUE(pulls(&path)); // the pause is over: tried again, and done this time
    EXPECT_EQ(path, "/lnk/x");
    EXPECT_TRUE(mgr.GetSetAsideEvents(1).empty());
    EXPECT_EQ(mgr.LowestSetAsideSyncId(1), 0u);
}

// An idle worker sleeps until news or the time given here: none while nothing is set aside;
// otherwise what is left of the earliest pause, at most 1 s under a clock of the test's own
// (moved without telling), and 0 once it is due.
TEST_F(SetAsideTest, IdleSleepEndsWhenTheEarliestPauseEnds) {
    EXPECT_EQ(mgr.UntilNextDue(), std::nullopt);
    mgr.SetSetAsidePauses(Millis(800), Millis(12000));
    pushAndSetAside(ev(1, Event::EV_CREATE, 0, "/a", 1), true);
    const struct {
        Millis advance;
        std::optional<Millis> left;
    } cases[] = {
        {Millis(0), Millis(800)},
        {Millis(300), Millis(500)},
        {Millis(500), Millis(0)},
        {Millis(100), Millis(0)}, // past due, not yet pulled
    };
    for (const auto& c : cases) {
        now += c.advance;
        EXPECT_EQ(mgr.UntilNextDue(), c.left) << "after " << c.advance.count() << " ms more";
    }
    ASSERT_TRUE(pulls()); // taken back and done: nothing left to wait for
    EXPECT_EQ(mgr.UntilNextDue(), std::nullopt);
    mgr.SetSetAsidePauses(Millis(5000), Millis(12000));
    pushAndSetAside(ev(1, Event::EV_CREATE, 0, "/b", 2), true);
    EXPECT_EQ(mgr.UntilNextDue(), Millis(1000)); // bounded under the test's clock
}

// A task sleeps until the earliest due time it saw; an event set aside to come due before that
// wakes it (the task that set it aside may be busy when it comes due), a later one does not.
TEST_F(SetAsideTest, AnEventDueFirstWakesTheSleepingTasks) {
    RecordingTask sleeper;
    sleeper.SetState(Task::RUN);
    const struct {
        const char* path;
        Millis pause;
        bool wakes;
    } cases[] = {
        {"/a", Millis(3000), true},  // the only one
        {"/b", Millis(5000), false}, // after /a
        {"/c", Millis(1000), true},  // before /a
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        mgr.SetSetAsidePauses(c.pause, Millis(12000));
        mgr.PushLocalEvent(ev(1, Event::EV_CREATE, 0, c.path));
        (void)sleeper.WaitForWakeFor(Millis(0)); // takes a Wake left from before
        mgr.WakeOnChange(&sleeper);              // asleep from here on
        pullAndSetAside(c.path);
        const auto start = std::chrono::steady_clock::now();
        if (c.wakes) {
            EXPECT_EQ(sleeper.WaitForWakeFor(Millis(30000)), 0);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        } else {
            EXPECT_EQ(sleeper.WaitForWakeFor(Millis(200)), 0);
            EXPECT_GE(std::chrono::steady_clock::now() - start, Millis(190));
            mgr.ForgetSleeper(&sleeper);
        }
    }
}

TEST_F(SetAsideTest, PauseDoublesUpToItsMostAndTheTrayHearsOnce) {
    const Event e = ev(1, Event::EV_CREATE, 0, "/a", 3);
    bool first = false;
    mgr.PushServerEvent(e);
    EXPECT_EQ(pullAndSetAside("/a", &first), Millis(3000));
    EXPECT_TRUE(first);
    const std::vector<Millis> want = {Millis(6000), Millis(12000), Millis(12000)};
    for (Millis pause : want) {
        now += Millis(60000);
        EXPECT_EQ(pullAndSetAside("/a", &first), pause);
        EXPECT_FALSE(first);
    }
    EXPECT_EQ(mgr.GetStrikes(1, ustring("/a")).steps, 4u);
}

TEST_F(SetAsideTest, AChangeAtItsPathOrAboveWakesItAtOnceMerged) {
    struct Case {
        const char* name;
        Event pushed;
        bool server;
        size_t queued; // the woken event merged with the push (1) or beside it (2)
    };
    const std::vector<Case> cases = {
        {"a local change of the path", ev(1, Event::EV_MODIFY, 0, "/d/x"), false, 1},
        {"a newer record of the path", ev(1, Event::EV_MODIFY, 0, "/d/x", 9), true, 1},
        {"a change of the folder above", ev(1, Event::EV_MODIFY, Event::F_DIR, "/d"), false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mgr.Clear();
        pushAndSetAside(ev(1, Event::EV_CREATE, 0, "/d/x", 5), true);
        c.server ? mgr.PushServerEvent(c.pushed) : mgr.PushLocalEvent(c.pushed);
        EXPECT_TRUE(mgr.GetSetAsideEvents(1).empty());
        EXPECT_EQ(mgr.GetAllPendingEventCount(1), c.queued);
        EXPECT_TRUE(pulls()); // at once, with no time passed
    }
}

TEST_F(SetAsideTest, TheSameRecordPushedAgainOrAnotherPathWakesNothing) {
    const Event e = ev(1, Event::EV_CREATE, 0, "/d/x", 5);
    pushAndSetAside(e, true);
    mgr.PushServerEvent(e);                                    // a syncer pulling again
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, "/d/xy"));   // a sibling, not a folder above
    mgr.PushLocalEvent(ev(2, Event::EV_MODIFY, 0, "/d/x"));    // another session
    EXPECT_EQ(mgr.GetSetAsideEvents(1).size(), 1u);
    std::string path;
    ASSERT_TRUE(pulls(&path));
    EXPECT_EQ(path, "/d/xy");
    EXPECT_FALSE(pulls()) << "the record pushed again is not queued beside the set-aside one";
    EXPECT_EQ(mgr.GetSetAsideEvents(1).size(), 1u);
}

// A folder whose attributes changed (made writable again, say) wakes what is set aside at or
// below it, in its own session only, with nothing queued for the folder itself.
TEST_F(SetAsideTest, AFolderWhoseAttributesChangedWakesWhatIsBelowIt) {
    struct Case {
        const char* name;
        uint64_t sess;
        const char* folder;
        std::vector<std::string> woken;
    };
    const std::vector<Case> cases = {
        {"the folder of both", 1, "/d", {"/d/e/y", "/d/x"}},
        {"a folder between", 1, "/d/e", {"/d/e/y"}},
        {"the path itself", 1, "/d/x", {"/d/x"}},
        {"a sibling with the same start", 1, "/dd", {}},
        {"another session", 2, "/d", {}},
    };
    // An idle worker sleeps until news: what is woken here is news (nothing is pushed for it),
    // what stays set aside is not.
    RecordingTask sleeper;
    sleeper.SetState(Task::RUN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mgr.Clear();
        pushAndSetAside(ev(1, Event::EV_CREATE, 0, "/d/x", 5), true);
        pushAndSetAside(ev(1, Event::EV_CREATE, 0, "/d/e/y", 6), true);
        (void)sleeper.WaitForWakeFor(Millis(0)); // takes a Wake left from before
        mgr.WakeOnChange(&sleeper);
        mgr.WakeSetAsideBelow(c.sess, ustring(c.folder));
        const auto start = std::chrono::steady_clock::now();
        (void)sleeper.WaitForWakeFor(c.woken.empty() ? Millis(200) : Millis(20000));
        const auto slept = std::chrono::steady_clock::now() - start;
        if (c.woken.empty()) {
            EXPECT_GE(slept, Millis(190)) << "woken for nothing";
            mgr.ForgetSleeper(&sleeper);
        } else {
            EXPECT_LT(slept, std::chrono::seconds(10)) << "the idle task slept on";
        }
        EXPECT_EQ(mgr.GetSetAsideEvents(1).size(), 2 - c.woken.size());
        EXPECT_EQ(mgr.GetAllPendingEventCount(1), c.woken.size());
        std::vector<std::string> got;
        std::string path;
        while (pulls(&path)) { // at once, with no time passed
            got.push_back(path);
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.woken);
    }
}

// A synced folder went from the session and the share: what was set aside below it exists on
// neither side and goes (no syncer is held back for it), and an event below it still queued is
// finished when it would be set aside, until a change below the folder is pushed again. The
// folder itself, siblings with the same start and other sessions are untouched.
TEST_F(SetAsideTest, WhatLiesBelowAFolderThatLeftTheSessionIsNotSetAside) {
    pushAndSetAside(ev(2, Event::EV_CREATE, 0, "/d/x", 8), true);
    EXPECT_FALSE(pulls()); // the emptied pool's turn in the ready queue goes
    pushAndSetAside(ev(1, Event::EV_CREATE, Event::F_DIR, "/d", 6), true);
    pushAndSetAside(ev(1, Event::EV_CREATE, 0, "/d/x", 5), true);
    pushAndSetAside(ev(1, Event::EV_MODIFY, 0, "/d/e/y"), false);
    pushAndSetAside(ev(1, Event::EV_CREATE, 0, "/dd/z", 7), true);
    mgr.PushServerEvent(ev(1, Event::EV_CREATE, 0, "/d/queued", 9));
    ASSERT_EQ(mgr.LowestSetAsideSyncId(1), 5u);

    mgr.PathLeftSession(1, ustring("/d"));
    std::vector<std::string> left;
    for (const auto& item : mgr.GetSetAsideEvents(1)) {
        left.push_back(item.event.m_path.str());
    }
    EXPECT_EQ(left, (std::vector<std::string>{"/d", "/dd/z"}));
    EXPECT_EQ(mgr.GetSetAsideEvents(2).size(), 1u);
    EXPECT_EQ(mgr.LowestSetAsideSyncId(1), 6u);

    // Queued before the folder went: tried, failed, and finished instead of set aside.
    Event got;
    ASSERT_EQ(mgr.PullEvent(&task, got), 0);
    ASSERT_EQ(got.m_path.str(), "/d/queued");
    Event newer;
    Millis pause{0};
    bool first = false;
    EXPECT_EQ(mgr.SetAside(&task, ERR_SYS_CODE, ustring("a symbolic link on the way"), newer,
                           pause, first),
              1);
    EXPECT_EQ(mgr.GetSetAsideEvents(1).size(), 2u);
    EXPECT_EQ(mgr.GetAllPendingEventCount(1), 0u);
    EXPECT_FALSE(pulls());

    // Something below the folder again: set aside as ever.
    pushAndSetAside(ev(1, Event::EV_CREATE, 0, "/d/new", 10), true);
    EXPECT_EQ(mgr.GetSetAsideEvents(1).size(), 3u);
}

TEST_F(SetAsideTest, ARescanWakesEverySetAsideEventOfItsSession) {
    pushAndSetAside(ev(1, Event::EV_CREATE, 0, "/a/b", 5), true);
    RecordingTask second;
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, "/c"));
    {
        Event got;
        ASSERT_EQ(mgr.PullEvent(&second, got), 0);
        Event newer;
        Millis pause{0};
        bool first = false;
        ASSERT_EQ(mgr.SetAside(&second, -22, ustring("the local disk is full"), newer, pause,
                               first),
                  0);
    }
    ASSERT_EQ(mgr.GetSetAsideEvents(1).size(), 2u);
    mgr.IssueRescan(1, ustring("/"), false);
    EXPECT_TRUE(mgr.GetSetAsideEvents(1).empty());
    EXPECT_EQ(mgr.GetAllPendingEventCount(1), 3u); // both, and the root folder's own event
}

TEST_F(SetAsideTest, AChangeWhileItWasTriedIsHandedOverInsteadOfSetAside) {
    mgr.PushServerEvent(ev(1, Event::EV_CREATE, 0, "/f", 5));
    Event got;
    ASSERT_EQ(mgr.PullEvent(&task, got), 0);
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, "/f"));
    Event newer;
    Millis pause{0};
    bool first = false;
    EXPECT_EQ(mgr.SetAside(&task, -3, ustring("x"), newer, pause, first), -1);
    EXPECT_EQ(newer.m_path.str(), "/f");
    EXPECT_TRUE(mgr.GetSetAsideEvents(1).empty());
    EXPECT_EQ(mgr.DoneEvent(&task, newer), 0);
}

TEST_F(SetAsideTest, StrikesCountTheSameLastingFailureInARowUntilTheEventIsDone) {
    const ustring path("/n/c");
    const ustring link("a symbolic link on the way");
    EXPECT_EQ(mgr.NoteLastingFailure(1, path, -3, link).in_a_row, 1u);
    EXPECT_EQ(mgr.NoteLastingFailure(1, path, -3, link).in_a_row, 2u);
    EXPECT_EQ(mgr.NoteLastingFailure(1, path, -5, link).in_a_row, 1u) << "another code";
    EXPECT_EQ(mgr.NoteLastingFailure(1, path, -5, ustring("a file on the way")).in_a_row, 1u);
    mgr.NotePassingFailure(1, path);
    EXPECT_EQ(mgr.NoteLastingFailure(1, path, -5, link).in_a_row, 1u) << "a passing one between";
    EXPECT_EQ(mgr.NoteLastingFailure(2, path, -5, link).in_a_row, 1u) << "another session";

    mgr.PushServerEvent(ev(1, Event::EV_CREATE, 0, "/n/c", 4));
    Event got;
    ASSERT_EQ(mgr.PullEvent(&task, got), 0);
    Event newer;
    ASSERT_EQ(mgr.DoneEvent(&task, newer), 0);
    EXPECT_EQ(mgr.GetStrikes(1, path).in_a_row, 0u) << "forgotten once the path was done";
    EXPECT_EQ(mgr.GetStrikes(2, path).in_a_row, 1u);
}

// A record woken from set-aside holds the syncer's place while it is tried again, whether it
// waits in the tree or is in a task's hands, and whether it is set aside once more or given
// back; only when its path is done does the place go past it. (A pull ending while the record
// was tried used to store the place past it, and a restart then never brought it again.)
TEST_F(SetAsideTest, ARecordTriedAgainHoldsThePlaceUntilItIsDone) {
    struct Case {
        const char* name;
        bool woken_by_change; // a local change at its path; else its pause ends
    };
    for (const Case& c : {Case{"its pause ended", false}, Case{"its path changed", true}}) {
        SCOPED_TRACE(c.name);
        mgr.RemoveSession(1);
        pushAndSetAside(ev(1, Event::EV_CREATE, 0, "/lnk/x", 7), true);
        ASSERT_EQ(mgr.LowestSetAsideSyncId(1), 7u);
        if (c.woken_by_change) {
            mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, "/lnk/x"));
            ASSERT_TRUE(mgr.GetSetAsideEvents(1).empty()) << "woken";
            EXPECT_EQ(mgr.LowestSetAsideSyncId(1), 7u) << "back in the tree";
        } else {
            now += Millis(60000); // woken by the next look for work
        }

        Event got;
        ASSERT_EQ(mgr.PullEvent(&task, got), 0);
        ASSERT_TRUE(mgr.GetSetAsideEvents(1).empty()) << "woken";
        EXPECT_EQ(mgr.LowestSetAsideSyncId(1), 7u) << "in a task's hands";
        ASSERT_EQ(mgr.RedoEvent(&task, got), 0);
        EXPECT_EQ(mgr.LowestSetAsideSyncId(1), 7u) << "given back";

        ASSERT_EQ(mgr.PullEvent(&task, got), 0);
        Event newer;
        Millis pause{0};
        bool first = false;
        ASSERT_EQ(mgr.SetAside(&task, ERR_SYS_CODE, ustring("a file on the way"), newer, pause,
                               first),
                  0);
        EXPECT_EQ(mgr.LowestSetAsideSyncId(1), 7u) << "set aside once more";

        now += Millis(60000);
        std::string path;
        ASSERT_TRUE(pulls(&path));
        EXPECT_EQ(path, "/lnk/x");
        EXPECT_EQ(mgr.LowestSetAsideSyncId(1), 0u) << "done";
    }
}

// The share removed a path whose server change waits set aside (never placed, so no row
// records it): the change is dropped, the removal queued alone, and the syncer's place no
// longer held for it; a local change or an older removal drops nothing: the change is tried
// again and keeps its strikes and the place its record holds until it is done.
TEST_F(SetAsideTest, AServerRemovalDropsTheOlderServerChangesSetAsideAtOrBelowIt) {
    struct Case {
        const char* name;
        Event held;
        bool held_server;
        Event removal;
        bool dropped;
    };
    const std::vector<Case> cases = {
        {"the file removed", ev(1, Event::EV_CREATE, 0, "/full/big.bin", 5), true,
         ev(1, Event::EV_REMOVE, 0, "/full/big.bin", 8), true},
        {"its folder removed", ev(1, Event::EV_MODIFY, 0, "/full/big.bin", 5), true,
         ev(1, Event::EV_REMOVE, Event::F_DIR, "/full", 8), true},
        {"a removal older than the change", ev(1, Event::EV_CREATE, 0, "/full/big.bin", 9), true,
         ev(1, Event::EV_REMOVE, 0, "/full/big.bin", 8), false},
        {"a local change set aside", ev(1, Event::EV_MODIFY, 0, "/full/big.bin"), false,
         ev(1, Event::EV_REMOVE, 0, "/full/big.bin", 8), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mgr.RemoveSession(1);
        pushAndSetAside(c.held, c.held_server);
        EXPECT_EQ(mgr.HoldsSetAsideServerChange(1, c.removal.m_path), c.held_server);
        mgr.PushServerEvent(c.removal);
        EXPECT_TRUE(mgr.GetSetAsideEvents(1).empty()) << "dropped or woken";
        const EventManager::Strikes strikes = mgr.GetStrikes(1, c.held.m_path);
        if (!c.dropped) {
            EXPECT_EQ(strikes.steps, 1u) << "its strikes stay";
            const uint64_t place = c.held_server ? c.held.m_sync_id : 0;
            EXPECT_EQ(strikes.held_sync_id, place);
            EXPECT_EQ(mgr.LowestSetAsideSyncId(1), place) << "the syncer's place stays";
        }
        std::vector<std::string> pulled;
        for (std::string path; pulls(&path);) {
            pulled.push_back(path);
        }
        if (c.dropped) {
            EXPECT_EQ(pulled, std::vector<std::string>{c.removal.m_path.str()});
            EXPECT_EQ(strikes.steps, 0u) << "forgotten";
        } else {
            EXPECT_FALSE(pulled.empty());
        }
        EXPECT_EQ(mgr.LowestSetAsideSyncId(1), 0u);
        EXPECT_FALSE(mgr.HoldsSetAsideServerChange(1, ustring("/full")));
    }
}

// A change woken from set-aside and in a task's hands still counts: a removal pulled while it
// is tried is news.
TEST_F(SetAsideTest, AChangeTriedAgainAfterItsPauseIsStillHeld) {
    pushAndSetAside(ev(1, Event::EV_CREATE, 0, "/full/big.bin", 5), true);
    now += Millis(60000);
    Event got;
    ASSERT_EQ(mgr.PullEvent(&task, got), 0);
    EXPECT_TRUE(mgr.GetSetAsideEvents(1).empty());
    EXPECT_TRUE(mgr.HoldsSetAsideServerChange(1, ustring("/full/big.bin")));
    EXPECT_TRUE(mgr.HoldsSetAsideServerChange(1, ustring("/")));
    EXPECT_FALSE(mgr.HoldsSetAsideServerChange(2, ustring("/full/big.bin")));
    Event newer;
    ASSERT_EQ(mgr.DoneEvent(&task, newer), 0);
    EXPECT_FALSE(mgr.HoldsSetAsideServerChange(1, ustring("/full/big.bin")));
}

TEST_F(SetAsideTest, LowestSyncIdCountsOnlyServerRecords) {
    pushAndSetAside(ev(1, Event::EV_CREATE, 0, "/s9", 9), true);
    pushAndSetAside(ev(1, Event::EV_CREATE, 0, "/s4", 4), true);
    pushAndSetAside(ev(1, Event::EV_MODIFY, 0, "/local"), false);
    EXPECT_EQ(mgr.LowestSetAsideSyncId(1), 4u);
    EXPECT_EQ(mgr.LowestSetAsideSyncId(2), 0u);
    mgr.DropLocalEvents(1); // the session folder went: its local changes are found again later
    EXPECT_EQ(mgr.GetSetAsideEvents(1).size(), 2u);
    mgr.RemoveSession(1);
    EXPECT_TRUE(mgr.GetSetAsideEvents(1).empty());
}

} // namespace
