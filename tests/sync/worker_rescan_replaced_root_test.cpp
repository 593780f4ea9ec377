// The rescan of a session folder that another folder replaced (a backup restored in its place):
// the session folder's note ("/", written when the session was added) makes what it shows
// revealed content, judged as a mount's: a file that differs from its record is fetched, never
// sent; a recorded file missing is fetched, never removed on the server, in either rescan mode;
// a file the records lack goes up as new. A rescan of the whole folder judges it and forgets
// the note; a rescan of a folder below judges alike and leaves the note.
#include "walk_fixture.h"

#include "detect/file_event_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using State = FileEventDB::MountState;
using Notes = std::map<std::string, State>;
using Strings = std::vector<std::string>;

struct ReplacedRootCase {
    const char* name;
    const char* rescanned;
    bool merge;
    bool noted; // the session folder's note present
    Strings expected;
    Notes notes_after;
};

class RescanReplacedRootTest : public WalkFixture,
                               public testing::WithParamInterface<ReplacedRootCase> {};

TEST_P(RescanReplacedRootTest, WhatTheFolderShowsIsNotSentOverTheShare) {
    const ReplacedRootCase& c = GetParam();
    syncedDir("/d");
    synced("/d/f1", "one");
    synced("/d/f2", "two");
    synced("/d/f3", "three");
    if (c.noted) {
        ASSERT_EQ(event_db->noteMountChange("/", State::kMounted), 0);
    }
    put("/d/f1", "one, older and longer"); // differs from its record
    fs::remove(at("/d/f2"));               // recorded, missing
    put("/d/n", "new");                    // not recorded

    hold(ev(Event::EV_MODIFY,
            Event::F_DIR | Event::F_EXPAND | Event::F_RESCAN | (c.merge ? Event::F_MERGE : 0u),
            c.rescanned));
    EXPECT_EQ(w->Rescan(), 0);
    EXPECT_EQ(asSet(drain()), asSet(c.expected));
    Notes notes;
    ASSERT_EQ(event_db->getMountChanges(notes), 0);
    EXPECT_EQ(notes, c.notes_after);
}

const Notes kRootNote = {{"/", State::kMounted}};

const ReplacedRootCase kReplacedRoot[] = {
    {"WholeFolderMerge",
     "/",
     true,
     true,
     {"download /d/f1", "download /d/f2", "upload /d/n"},
     {}},
    {"WholeFolderMirror",
     "/",
     false,
     true,
     {"download /d/f1", "download /d/f2", "upload /d/n"},
     {}},
    {"FolderBelowMerge",
     "/d",
     true,
     true,
     {"download /d/f1", "download /d/f2", "upload /d/n"},
     kRootNote},
    {"FolderBelowMirror",
     "/d",
     false,
     true,
     {"download /d/f1", "download /d/f2", "upload /d/n"},
     kRootNote},
    // The control: the same folder, its differences the person's.
    {"SameFolderMerge", "/", true, false, {"upload /d/f1", "download /d/f2", "upload /d/n"}, {}},
    {"SameFolderMirror", "/", false, false, {"upload /d/f1", "remove /d/f2", "upload /d/n"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, RescanReplacedRootTest, testing::ValuesIn(kReplacedRoot),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
