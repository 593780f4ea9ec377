// The folder a path's mount note comes from, over the real event database: only the folder
// itself and what lies below it by whole components; a sibling whose name merely begins like
// the folder is neither held nor compared as revealed. The same holds for a folder removed
// above a held one, through the worker's loop with scripted actions.
#include "sync/medium_hold.h"

#include "detect/file_event_db.h"

#include "worker_fixture.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MountNoteOfTest, ANoteCoversItsFolderAndWhatLiesBelowItOnly) {
    TempDir dir;
    FileEventDB db;
    ASSERT_EQ(db.initialize(dir.file("event-db.sqlite")), 0);
    ASSERT_EQ(db.noteMountChange("/m", FileEventDB::MountState::kHeld), 0);
    ASSERT_EQ(db.noteMountChange("/a/b", FileEventDB::MountState::kMounted), 0);
    struct Case {
        const char* path;
        const char* folder; // "" for none
        bool missing;
    };
    const std::vector<Case> cases = {
        // Held, and below it.
        {"/m", "/m", true},
        {"/m/f", "/m", true},
        // A sibling whose name begins like it.
        {"/mx/f", "", false},
        {"/mx", "", false},
        // Mounted, below it, beside it and above it.
        {"/a/b/c", "/a/b", false},
        {"/a/bc", "", false},
        {"/a", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        bool missing = !c.missing;
        EXPECT_EQ(MountNoteOf(&db, c.path, missing), c.folder);
        EXPECT_EQ(missing, c.missing);
    }
    bool missing = true;
    EXPECT_EQ(MountNoteOf(nullptr, "/m/f", missing), "");
    EXPECT_FALSE(missing);
}

class HeldBelowRemovalTest : public WorkerFixture {};

// /parx/med is held. Removing /parx goes around it: its sibling's removal is sent, the held
// folder stays. Removing /par, whose name merely begins like the held folder's parent, is an
// ordinary removal: /parx and what it holds are not touched.
TEST_F(HeldBelowRemovalTest, OnlyAFolderAboveTheHeldOneByWholeComponentsGoesAroundIt) {
    const auto record = [&](const std::string& path, bool is_dir) {
        DBFileInfo r;
        r.path = path;
        r.fileType = is_dir ? 1 : 0;
        r.syncID = 5;
        r.maxSyncID = 5;
        ASSERT_EQ(event_db->setEventInfo(r), 0) << path;
    };
    record("/par", true);
    record("/par/f.txt", false);
    record("/parx", true);
    record("/parx/g.txt", false);
    record("/parx/med", true);
    record("/parx/med/h.txt", false);
    ASSERT_EQ(event_db->noteMountChange("/parx/med", FileEventDB::MountState::kHeld), 0);
    struct Case {
        const char* removed;
        std::vector<std::string> actions;
    };
    const std::vector<Case> cases = {
        {"/par", {"RemoveRemote /par"}},
        {"/parx", {"RemoveRemote /parx/g.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        actions.clear();
        Worker w(nullptr, nullptr, services());
        push(ev(Event::EV_REMOVE, Event::F_DIR, c.removed));
        for (int turns = 0; turns < 10 && w.RunOnce(); ++turns) {
        }
        EXPECT_EQ(actions.log(), c.actions);
        EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    }
}

} // namespace
