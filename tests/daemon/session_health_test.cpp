// SessionHealth: what the status report knows of a session besides its queue, and the hold of
// a session whose folder cannot take files, on an injected clock.
#include "daemon/session_health.h"

#include "core/error_codes.h"
#include "core/folder_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Millis = SessionHealth::Millis;

class SessionHealthTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_health.SetClock([this] { return m_now; });
        m_health.SetPauses(Millis(3000), Millis(20000));
    }

    SessionHealth m_health;
    std::chrono::steady_clock::time_point m_now{std::chrono::hours(1)};
};

// Up to date only on evidence: the first pull since it was added (or resumed) and the rescan
// it was asked for. A session never added is not known at all.
TEST_F(SessionHealthTest, ASessionIsSeenOnlyAfterItsPullAndItsRescan) {
    EXPECT_FALSE(m_health.Get(7).known);
    m_health.Added(7);
    m_health.NoteRescanWanted(7, true);
    SessionHealth::View v = m_health.Get(7);
    EXPECT_TRUE(v.known);
    EXPECT_FALSE(v.pulled);
    EXPECT_TRUE(v.rescan_wanted);
    EXPECT_TRUE(v.rescan_merge) << "the start's merge, until that rescan has run";

    m_health.NotePulled(7);
    EXPECT_TRUE(m_health.Get(7).pulled);
    EXPECT_TRUE(m_health.Get(7).rescan_wanted);
    m_health.NoteRescanDone(7);
    EXPECT_FALSE(m_health.Get(7).rescan_wanted);
    EXPECT_FALSE(m_health.Get(7).rescan_merge);

    // A resumed session waits for its next pull again; the rescan is not asked again.
    m_health.Resumed(7);
    EXPECT_FALSE(m_health.Get(7).pulled);
    EXPECT_FALSE(m_health.Get(7).rescan_wanted);

    // Added again (after a remove): nothing of the old session stands.
    m_health.NotePulled(7);
    m_health.Added(7);
    EXPECT_FALSE(m_health.Get(7).pulled);

    // Notes for sessions never added (or removed) create nothing.
    m_health.NotePulled(8);
    m_health.NoteRescanWanted(8, true);
    EXPECT_FALSE(m_health.Get(8).known);
    m_health.Removed(7);
    EXPECT_FALSE(m_health.Get(7).known);
}

// The pause doubles with each hold step up to the most; only the first step is new (told to
// the tray); the pause is over on the clock; a release or the user's resume ends it and starts
// the steps over.
TEST_F(SessionHealthTest, AHoldGrowsItsPauseAndEndsOnReleaseOrResume) {
    m_health.Added(7);
    const std::vector<long long> pauses = {3000, 6000, 12000, 20000, 20000};
    for (size_t i = 0; i < pauses.size(); ++i) {
        Millis pause{0};
        EXPECT_EQ(m_health.Hold(7, ERR_LOCAL_DISKFULL, "the local disk is full", pause), i == 0)
            << "step " << i;
        EXPECT_EQ(pause.count(), pauses[i]) << "step " << i;
    }
    bool due = true;
    EXPECT_EQ(m_health.HoldOf(7, due), ERR_LOCAL_DISKFULL);
    EXPECT_FALSE(due);
    SessionHealth::View v = m_health.Get(7);
    EXPECT_EQ(v.hold_code, ERR_LOCAL_DISKFULL);
    EXPECT_EQ(v.hold_reason.str(), "the local disk is full");
    EXPECT_FALSE(v.hold_due);
    m_now += 20s;
    EXPECT_EQ(m_health.HoldOf(7, due), ERR_LOCAL_DISKFULL);
    EXPECT_TRUE(due);
    EXPECT_TRUE(m_health.Get(7).hold_due);

    EXPECT_TRUE(m_health.Release(7));
    EXPECT_FALSE(m_health.Release(7));
    EXPECT_EQ(m_health.HoldOf(7, due), 0);
    EXPECT_FALSE(due);
    Millis pause{0};
    EXPECT_TRUE(
        m_health.Hold(7, ERR_PERMISS_READ_ONLY, "the local folder cannot be written", pause));
    EXPECT_EQ(pause.count(), 3000) << "the steps start over after a release";

    m_health.Resumed(7);
    EXPECT_EQ(m_health.Get(7).hold_code, 0);
    EXPECT_TRUE(m_health.Hold(7, ERR_LOCAL_DISKFULL, "the local disk is full", pause));
    EXPECT_EQ(pause.count(), 3000);

    // Other sessions are not touched, and a hold goes with its session.
    EXPECT_EQ(m_health.HoldOf(8, due), 0);
    m_health.Clear();
    EXPECT_EQ(m_health.HoldOf(7, due), 0);
    EXPECT_FALSE(m_health.Get(7).known);
}

// A lost folder keeps the reason it was first lost for, told to the tray by its state text; a
// session added again starts over.
TEST_F(SessionHealthTest, ALostFolderKeepsItsFirstReasonUntilTheSessionIsAddedAgain) {
    const struct {
        FolderLoss why;
        const char* state;
        const char* reason;
    } cases[] = {
        {FolderLoss::kGone, kFolderGone, kFolderLost},
        {FolderLoss::kMediumMissing, kFolderMediumMissing,
         "the medium of folder '/home/u/docs' is not mounted"},
        {FolderLoss::kEmpty, kFolderEmpty, kFolderFoundEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_STREQ(FolderStateOf(c.why), c.state);
        EXPECT_EQ(FolderLossReason(c.why, ustring("/home/u/docs")).str(), c.reason);
        m_health.Added(7);
        EXPECT_FALSE(m_health.NoteFolderLost(8, c.why)) << "a session never added is not marked";
        EXPECT_TRUE(m_health.NoteFolderLost(7, c.why));
        EXPECT_FALSE(m_health.NoteFolderLost(7, FolderLoss::kGone));
        const SessionHealth::View v = m_health.Get(7);
        EXPECT_TRUE(v.folder_lost);
        EXPECT_EQ(v.folder_loss, c.why);
    }
    m_health.Added(7);
    EXPECT_FALSE(m_health.Get(7).folder_lost);
    EXPECT_EQ(FolderStateOf(FolderLoss::kNone), nullptr);
}

// A folder made again is being filled until its queue is found empty while the session is up to
// date: pulled and rescanned since it was added or resumed, not held, its folder there.
TEST_F(SessionHealthTest, AFolderMadeAgainIsFilledOnlyOnceTheSessionIsUpToDate) {
    const struct {
        const char* name;
        std::function<void(SessionHealth&)> state; // after Added, NotePulled, NoteMadeAgain
        bool filled;
    } cases[] = {
        {"up to date", [](SessionHealth&) {}, true},
        {"not pulled since it was resumed", [](SessionHealth& h) { h.Resumed(7); }, false},
        {"its rescan still wanted",
         [](SessionHealth& h) { h.NoteRescanWanted(7, true); }, false},
        {"held for a full disk",
         [](SessionHealth& h) {
             SessionHealth::Millis pause{};
             (void)h.Hold(7, ERR_LOCAL_DISKFULL, "the local disk is full", pause);
         },
         false},
        {"its folder lost", [](SessionHealth& h) { (void)h.NoteFolderLost(7, FolderLoss::kGone); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_health.Added(7);
        m_health.NotePulled(7);
        m_health.NoteMadeAgain(7);
        c.state(m_health);
        m_health.NoteQueueEmpty(8); // another session's
        EXPECT_TRUE(m_health.Get(7).made_again);
        m_health.NoteQueueEmpty(7);
        EXPECT_EQ(m_health.Get(7).made_again, !c.filled);
    }
    m_health.NoteQueueEmpty(9); // never added: nothing made
    EXPECT_FALSE(m_health.Get(9).known);
}

} // namespace
