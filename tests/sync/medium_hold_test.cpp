// The folder a path's mount note comes from, over the real event database: only the folder
// itself and what lies below it by whole components; a sibling whose name merely begins like
// the folder is neither held nor compared as revealed.
#include "sync/medium_hold.h"

#include "detect/file_event_db.h"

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

} // namespace
