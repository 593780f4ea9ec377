// The rescan on real folders against the real event database: what a comparison of the disk
// with the records queues, merge mode, selective-sync rows in the filter database, FAT times,
// the lists' own order, and that nothing is derived from what could not be seen (an unreadable
// folder, a missing or empty session folder, a failed listing of the records).
#include "walk_fixture.h"

#include "core/black_list.h"
#include "core/error_codes.h"
#include "core/folder_state.h"
#include "core/rooted_path.h"
#include "core/rooted_copy.h"
#include "daemon/object_peer.h"
#include "daemon/session_health.h"
#include "daemon/settings.h"
#include "detect/file_list.h"

#include "support/kexhold_lite.h"
#include "support/sqlite_shell.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Strings = std::vector<std::string>;

class RescanTest : public WalkFixture {
protected:
    Event rescanEvent(const std::string& path, bool merge) {
        return ev(Event::EV_MODIFY,
                  Event::F_DIR | Event::F_EXPAND | Event::F_RESCAN | (merge ? Event::F_MERGE : 0u),
                  path);
    }
    int rescan(const std::string& path = "/", bool merge = false) {
        hold(rescanEvent(path, merge));
        return w->Rescan();
    }
    // The session's exclusion rules (a [Common] section's lines).
    void setRules(const std::string& common) {
        const std::string f = dir.file("session.filter");
        std::ofstream(f) << "[Version]\nmajor = 1\nminor = 0\n[Common]\n" << common << "\n[File]\n";
        Registry::Entry e;
        ASSERT_EQ(reg.Find(kSession, e), 1);
        e.black_list = std::make_shared<BlackList2>();
        ASSERT_EQ(e.black_list->Load(f), 0);
        reg.Set(e);
    }
    void setMSDOS() {
        Registry::Entry e;
        ASSERT_EQ(reg.Find(kSession, e), 1);
        e.isMSDOS = true;
        reg.Set(e);
    }
    // The synced tree every comparison case starts from.
    void syncedTree() {
        synced("/top.txt", "top");
        syncedDir("/d");
        synced("/d/f1", "one");
        synced("/d/f2", "two");
        syncedDir("/d/e");
        synced("/d/e/g", "g");
    }
};

std::set<std::string> wholeJudgements(FileEventDB& db) {
    std::set<std::string> whole;
    std::set<std::string> items;
    EXPECT_EQ(db.getFetchesPending(whole, items), 0);
    return whole;
}

std::set<std::string> fetchesPending(FileEventDB& db) {
    std::set<std::string> whole;
    std::set<std::string> items;
    EXPECT_EQ(db.getFetchesPending(whole, items), 0);
    return items;
}

// Whether a judgement is unfinished: the fetch-back mark, a folder judged as a whole, or a
// fetch not placed yet.
bool judgementUnfinished(FileEventDB& db) {
    EXPECT_NE(db.fetchBackPending(), -1);
    return db.fetchBackPending() != 0 || !wholeJudgements(db).empty() ||
           !fetchesPending(db).empty();
}

struct CompareCase {
    const char* name;
    bool merge;
    std::function<void(const DiskTree&)> change;
    Strings expected;
};

class RescanCompareTest : public RescanTest, public testing::WithParamInterface<CompareCase> {};

TEST_P(RescanCompareTest, QueuesWhatMakesTheServerAgreeWithTheDisk) {
    const CompareCase& c = GetParam();
    syncedTree();
    c.change(disk);
    EXPECT_EQ(rescan("/", c.merge), 0);
    EXPECT_EQ(asSet(drain()), asSet(c.expected));
}

const CompareCase kCompare[] = {
    // Unchanged.
    {"NothingChanged", false, [](const DiskTree&) {}, {}},
    {"NothingChangedMerge", true, [](const DiskTree&) {}, {}},
    {"FolderTimeAloneIsNoChange", false, [](const DiskTree& t) { t.setTime("/d", 12345); }, {}},
    // Changed on disk.
    {"SizeChangeUploads",
     false,
     [](const DiskTree& t) { t.put("/d/f1", "longer"); },
     {"upload /d/f1"}},
    {"TimeChangeUploads",
     false,
     [](const DiskTree& t) { t.setTime("/d/f2", DiskTree::kTime + 7); },
     {"upload /d/f2"}},
    // The execute bit alone (a chmod while the daemon was away): the records hold it.
    {"ExecBitAloneUploads",
     false,
     [](const DiskTree& t) {
         fs::permissions(t.at("/d/f2"), fs::perms::owner_exec, fs::perm_options::add);
     },
     {"upload /d/f2"}},
    // Same size, and the old time put back by the edit: beyond any weak check (the detector's
    // events and the force-hash list cover it).
    {"SameSizeSameSecondIsSkipped", false, [](const DiskTree& t) { t.put("/d/f1", "ONE"); }, {}},
    {"NewFileAndFolderUpload",
     false,
     [](const DiskTree& t) {
         t.put("/d/new", "n");
         t.put("/n/deep/x", "x");
     },
     {"upload /d/new", "upload /n dir", "upload /n/deep dir", "upload /n/deep/x"}},
    // Gone from disk.
    {"MissingFileIsRemoved",
     false,
     [](const DiskTree& t) { fs::remove(t.at("/d/f1")); },
     {"remove /d/f1"}},
    {"MissingFileIsDownloadedInMerge",
     true,
     [](const DiskTree& t) { fs::remove(t.at("/d/f1")); },
     {"download /d/f1"}},
    {"MissingFolderIsRemoved",
     false,
     [](const DiskTree& t) { fs::remove_all(t.at("/d/e")); },
     {"remove /d/e dir"}},
    // A file where a folder was recorded, and the reverse: the recorded item goes from the
    // server before the new one is uploaded (an upload onto the other kind is a conflict).
    {"FolderWhereAFileWasRemovesTheFileAndUploads",
     false,
     [](const DiskTree& t) {
         fs::remove(t.at("/d/f1"));
         t.mkdirs("/d/f1");
     },
     {"remove /d/f1", "upload /d/f1 dir"}},
    {"FileWhereAFolderWasRemovesTheFolderAndUploads",
     false,
     [](const DiskTree& t) {
         fs::remove_all(t.at("/d/e"));
         t.put("/d/e", "now a file");
     },
     // The folder's removal covers what was recorded below it.
     {"remove /d/e dir", "upload /d/e"}},
    // A link where a file was: links are not synced, so the file is gone.
    {"LinkWhereAFileWasIsRemoved",
     false,
     [](const DiskTree& t) {
         fs::remove(t.at("/d/f2"));
         fs::create_symlink(t.at("/top.txt"), t.at("/d/f2"));
     },
     {"remove /d/f2"}},
};

INSTANTIATE_TEST_SUITE_P(Table, RescanCompareTest, testing::ValuesIn(kCompare),
                         [](const auto& info) { return std::string(info.param.name); });

// A merge brings back only what vanished while nobody watched: a removal the detector reported
// (noted in the event database, also across a kill) goes to the server, and an item recorded
// under the watch is left to the detector's own report; anything else comes back as before.
struct MergeSeenCase {
    const char* name;
    bool watched; // the session's folder watched since the synced tree was recorded (sync 10)
    std::function<void(FileEventDB&, const DiskTree&)> change;
    Strings expected;
};

class MergeSeenTest : public RescanTest, public testing::WithParamInterface<MergeSeenCase> {};

TEST_P(MergeSeenTest, MergeUndoesNoRemovalTheDaemonSaw) {
    const MergeSeenCase& c = GetParam();
    syncedTree();
    if (c.watched) {
        event_db->markWatched();
    }
    c.change(*event_db, disk);
    EXPECT_EQ(rescan("/", true), 0);
    EXPECT_EQ(asSet(drain()), asSet(c.expected));
}

// A recorded file at sync id 20: written after the watch began, when there is one.
void recordNew(FileEventDB& db, const std::string& path) {
    DBFileInfo r;
    r.path = path;
    r.fileSize = 3;
    r.fileModTime = DiskTree::kTime;
    r.syncID = 20;
    r.maxSyncID = 20;
    r.fileCheckSum = "0123456789abcdef0123456789abcdef";
    ASSERT_EQ(db.setEventInfo(r), 0);
}

const MergeSeenCase kMergeSeen[] = {
    {"RemovedWhileDownComesBack",
     true,
     [](FileEventDB&, const DiskTree& t) { fs::remove(t.at("/d/f1")); },
     {"download /d/f1"}},
    {"ReportedRemovalGoesToTheServer",
     true,
     [](FileEventDB& db, const DiskTree& t) {
         fs::remove(t.at("/d/f1"));
         ASSERT_EQ(db.noteRemovalsSeen({"/d/f1"}, {}), 0);
     },
     {"remove /d/f1"}},
    {"ReportedRenameRemovesTheOldNameAndUploadsTheNew",
     false,
     [](FileEventDB& db, const DiskTree& t) {
         fs::rename(t.at("/d/f1"), t.at("/d/f1-renamed"));
         ASSERT_EQ(db.noteRemovalsSeen({"/d/f1"}, {}), 0);
     },
     {"remove /d/f1", "upload /d/f1-renamed"}},
    // A folder moved out of the session is reported alone: its note covers what lay below.
    {"FolderMovedAwayGoesWithItsContents",
     true,
     [](FileEventDB& db, const DiskTree& t) {
         fs::rename(t.at("/d/e"), t.scratch + "/e-away");
         ASSERT_EQ(db.noteRemovalsSeen({"/d/e"}, {}), 0);
     },
     {"remove /d/e dir"}},
    {"WrittenUnderTheWatchIsLeftToTheDetector",
     true,
     [](FileEventDB& db, const DiskTree&) { recordNew(db, "/d/new"); },
     {}},
    {"WrittenBeforeTheWatchComesBack",
     false,
     [](FileEventDB& db, const DiskTree&) { recordNew(db, "/d/new"); },
     {"download /d/new"}},
};

INSTANTIATE_TEST_SUITE_P(Table, MergeSeenTest, testing::ValuesIn(kMergeSeen),
                         [](const auto& info) { return std::string(info.param.name); });

// Files named like the daemon's copies: only one its record names is a copy a killed run left,
// which the walk removes with its record; any other is the person's and goes up as any file,
// also one of that name that is recorded as a copy but is a folder now.
TEST_F(RescanTest, OnlyARecordedCopyIsRemovedAndAnyOtherFileOfItsNameSyncs) {
    syncedTree();
    const std::string left = std::string("/d/") + kPartFilePrefix + "Left0_-9";
    const std::string mine = std::string("/d/") + kPartFilePrefix + "notes123";
    const std::string folder = std::string("/d/") + kPartFilePrefix + "folder01";
    put(left, "half a copy");
    put(mine, "my notes");
    mkdirs(folder);
    ASSERT_EQ(event_db->noteCopy(ustring(left)), 0);
    ASSERT_EQ(event_db->noteCopy(ustring(folder)), 0);
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "no merge");
        EXPECT_EQ(rescan("/", merge), 0);
        EXPECT_EQ(asSet(drain()), asSet({"upload " + mine, "upload " + folder + " dir"}));
        EXPECT_FALSE(fs::exists(at(left)));
        EXPECT_TRUE(fs::exists(at(mine)));
        EXPECT_TRUE(fs::is_directory(at(folder)));
        EXPECT_EQ(event_db->isCopy(ustring(left)), 0);
        EXPECT_EQ(event_db->isCopy(ustring(folder)), 0);
    }
}

// A file a download placed before a kill lost its row: while it holds what its placing
// recorded, the rescan writes its row (the recorded version, the listed time) instead of
// sending it up; once the person changed it (other bytes of the same size, or another size)
// it is the person's and goes up. Merged or not.
TEST_F(RescanTest, AFilePlacedBeforeAKillIsRecordedUnlessThePersonChangedIt) {
    struct Case {
        const char* name;
        bool had_row;    // placed over a synced file (its row the previous version's)
        const char* now; // the bytes on disk; placed: "server's"
        bool recorded;
    };
    const Case cases[] = {
        {"as placed", false, "server's", true},
        {"rewritten at the same size", false, "person's", false},
        {"rewritten at another size", false, "the person's own", false},
        {"over a synced file, as placed", true, "server's", true},
        {"over a synced file, rewritten", true, "person's", false},
    };
    for (const bool merge : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (merge ? ", merge" : ""));
            ASSERT_EQ(event_db->clear(), 0);
            fs::remove_all(root);
            syncedTree();
            if (c.had_row) {
                synced("/d/placed.bin", "the previous version");
            }
            put("/d/placed.bin", "server's");
            ustring hash;
            hold(rescanEvent("/", merge));
            ASSERT_EQ(w->CalculateMD4(ustring(at("/d/placed.bin")), hash), 0);
            FileEventDB::Placing placing;
            placing.path = "/d/placed.bin";
            placing.fileSize = 8;
            placing.fileCheckSum = hash;
            placing.syncID = 40;
            placing.maxSyncID = 41;
            ASSERT_EQ(event_db->notePlacing(placing), 0);
            put("/d/placed.bin", c.now, kTime + 5);

            EXPECT_EQ(rescan("/", merge), 0);
            DBFileInfo row;
            if (c.recorded) {
                EXPECT_EQ(drain(), Strings{});
                ASSERT_EQ(event_db->getEventInfo("/d/placed.bin", row), 1);
                EXPECT_EQ(row.syncID, 40u);
                EXPECT_EQ(row.maxSyncID, 41u);
                EXPECT_EQ(row.fileSize, 8u);
                EXPECT_EQ(row.fileCheckSum, hash);
                EXPECT_EQ(row.fileModTime, kTime + 5);
                EXPECT_TRUE(fs::is_regular_file(row.signaturePath.str()));
                // Found as recorded by the next comparison.
                EXPECT_EQ(rescan("/", merge), 0);
                EXPECT_EQ(drain(), Strings{});
            } else {
                EXPECT_EQ(drain(), Strings{"upload /d/placed.bin"});
                EXPECT_EQ(event_db->getEventInfo("/d/placed.bin", row), c.had_row ? 1 : 0);
                EXPECT_NE(row.syncID, 40u);
            }
        }
    }
}

// Folders a download made before a kill lost every row below them (nothing of theirs placed):
// the rescan writes their rows instead of sending them up as the person's new folders; a file
// the person put into one since is theirs and goes up. A folder without a record still goes up.
TEST_F(RescanTest, AFolderMadeByADownloadBeforeAKillIsRecordedNotSent) {
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "no merge");
        ASSERT_EQ(event_db->clear(), 0);
        fs::remove_all(root);
        syncedTree();
        mkdirs("/h/i");
        put("/h/i/mine.txt", "the person's");
        mkdirs("/own");
        std::vector<FileEventDB::Placing> made;
        for (const char* folder : {"/h", "/h/i"}) {
            FileEventDB::Placing placing;
            placing.path = folder;
            placing.syncID = 50;
            placing.maxSyncID = 50;
            made.push_back(placing);
        }
        ASSERT_EQ(event_db->notePlacings(made), 0);

        EXPECT_EQ(rescan("/", merge), 0);
        EXPECT_EQ(asSet(drain()), asSet({"upload /h/i/mine.txt", "upload /own dir"}));
        for (const char* folder : {"/h", "/h/i"}) {
            DBFileInfo row;
            ASSERT_EQ(event_db->getEventInfo(folder, row), 1) << folder;
            EXPECT_EQ(row.fileType, 1u) << folder;
        }
        std::map<std::string, FileEventDB::Placing> left;
        ASSERT_EQ(event_db->getPlacings(left), 0);
        EXPECT_TRUE(left.empty()) << "the records outlive the rows";
    }
}

// A read-only session never sends a removal: a file the person removed under the watch comes
// back from the server, where a writable session's merge removes it there.
TEST_F(RescanTest, AReadOnlySessionFetchesAFileNotedAsRemoved) {
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only" : "writable");
        Registry::Entry e;
        ASSERT_EQ(reg.Find(kSession, e), 1);
        e.read_only = read_only;
        reg.Set(e);
        syncedTree();
        event_db->markWatched();
        fs::remove(at("/d/f1"));
        ASSERT_EQ(event_db->noteRemovalsSeen({"/d/f1"}, {}), 0);
        EXPECT_EQ(rescan("/", true), 0);
        EXPECT_EQ(drain(), read_only ? Strings{"download /d/f1"} : Strings{"remove /d/f1"});
    }
}

// A noted item found on disk came back unseen (the note outlived a kill, or the item was put
// back): the note goes, so that a later removal while the daemon is down is merged back.
TEST_F(RescanTest, NoteOfAnItemFoundOnDiskIsForgotten) {
    syncedTree();
    ASSERT_EQ(event_db->noteRemovalsSeen({"/d/f1"}, {}), 0);
    EXPECT_EQ(rescan("/", true), 0);
    EXPECT_EQ(drain(), Strings{});
    std::set<std::string> notes;
    ASSERT_EQ(event_db->getRemovalsSeen(notes), 0);
    EXPECT_TRUE(notes.empty());
    fs::remove(at("/d/f1"));
    EXPECT_EQ(rescan("/", true), 0);
    EXPECT_EQ(drain(), Strings{"download /d/f1"});
}

// The start's rescan (the session's first of its whole folder since it was added, the daemon
// watching by then) follows the session's "sync_mode". Merge (the default, "re-fetched"): what
// vanished while the daemon was down is fetched back. Without merge ("removed"): it goes to the
// server, unless the daemon cannot tell a removal from an absence (another folder or path, a
// mount change, no mount points kept before, a fetch that may have been cut short, a link in
// its place). In either mode a removal the daemon saw goes to the server.
struct StartCase {
    const char* name;
    bool merge;
    std::function<void(FileEventDB&, const DiskTree&)> change;
    Strings expected;
    bool points_kept = true; // mount points were kept before this start
    // The fetch-back mark is set (another folder or path, or mount points kept for the first
    // time, before a start judged what it covers).
    bool marked = false;
};

void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.name;
}

class RescanAtStartTest : public RescanTest, public testing::WithParamInterface<StartCase> {
protected:
    void SetUp() override {
        RescanTest::SetUp();
        SessionHealth::getInstance().Added(kSession);
        SessionHealth::getInstance().NoteRescanWanted(kSession, GetParam().merge);
    }
    void TearDown() override {
        SessionHealth::getInstance().Removed(kSession);
        RescanTest::TearDown();
    }
    // As an earlier start left the database: its mount points kept, and (unless marked) what
    // the mark covered judged.
    void keptByAnEarlierStart(bool marked) {
        ASSERT_EQ(event_db->setMountPoints({}), 0); // the first keeping sets the mark
        if (!marked) {
            ASSERT_EQ(event_db->recordFetches({}, {}, true), 0);
        }
    }
};

TEST_P(RescanAtStartTest, WhatVanishedWhileDownFollowsTheSyncModeWhereTheFactsAllow) {
    const StartCase& c = GetParam();
    syncedTree();
    if (c.points_kept) {
        ASSERT_NO_FATAL_FAILURE(keptByAnEarlierStart(c.marked));
    }
    event_db->markWatched();
    c.change(*event_db, disk);
    EXPECT_EQ(rescan("/", c.merge), 0);
    EXPECT_EQ(asSet(drain()), asSet(c.expected));
}

void removeF1(FileEventDB&, const DiskTree& t) {
    fs::remove(t.at("/d/f1"));
}

// Another folder in the session folder's place, which lacks /d/f1; the folder recorded before
// had /d/f2's removal seen (a note a kill left, or the daemon's own rename taken for one).
void anotherFolder(FileEventDB& db, const DiskTree& t) {
    ASSERT_EQ(db.noteRemovalsSeen({"/d/f2"}, {}), 0);
    ASSERT_EQ(db.takeSessionFolder("1:1"), 0);
    ASSERT_EQ(db.takeSessionFolder("1:2"), 1);
    fs::remove(t.at("/d/f1"));
    fs::remove(t.at("/d/f2"));
}

// The same folder chosen at another path than the recorded one.
void anotherPath(FileEventDB& db, const DiskTree& t) {
    ASSERT_EQ(db.noteRemovalsSeen({"/d/f2"}, {}), 0);
    ASSERT_EQ(db.takeSessionFolder("1:1", "/home/p/docs"), 0);
    ASSERT_EQ(db.takeSessionFolder("1:1", "/home/p/docs-chosen"), 0);
    fs::remove(t.at("/d/f1"));
    fs::remove(t.at("/d/f2"));
}

const StartCase kAtStart[] = {
    {"NothingChanged", true, [](FileEventDB&, const DiskTree&) {}, {}},
    {"NothingChangedWithoutMerge", false, [](FileEventDB&, const DiskTree&) {}, {}},
    // Merge: what went unseen comes back.
    {"RemovedWhileDownComesBack", true, removeF1, {"download /d/f1"}},
    {"FolderMovedWhileDownComesBackAndItsNewNameUploads",
     true,
     [](FileEventDB&, const DiskTree& t) { fs::rename(t.at("/d/e"), t.at("/e-moved")); },
     {"download /d/e dir", "download /d/e/g", "upload /e-moved dir", "upload /e-moved/g"}},
    {"MissingWithNoMountPointsKeptComesBack", true, removeF1, {"download /d/f1"}, false},
    // Without merge: what went unseen is removed on the server.
    {"RemovedWhileDownGoesToTheServerWithoutMerge", false, removeF1, {"remove /d/f1"}},
    {"FolderMovedWhileDownIsRemovedAndUploadedAtItsNewNameWithoutMerge",
     false,
     [](FileEventDB&, const DiskTree& t) { fs::rename(t.at("/d/e"), t.at("/e-moved")); },
     {"remove /d/e dir", "upload /e-moved dir", "upload /e-moved/g"}},
    {"FileReplacedByAFolderWhileDownIsRemovedFirstWithoutMerge",
     false,
     [](FileEventDB&, const DiskTree& t) {
         fs::remove(t.at("/d/f1"));
         t.mkdirs("/d/f1");
     },
     {"remove /d/f1", "upload /d/f1 dir"}},
    // Without merge, where a removal cannot be told from an absence: fetched back.
    {"NoMountPointsEverKeptFetchesBackWithoutMerge", false, removeF1, {"download /d/f1"}, false},
    {"MountPointsKeptForTheFirstTimeFetchBackWithoutMerge",
     false,
     [](FileEventDB& db, const DiskTree& t) {
         ASSERT_EQ(db.setMountPoints({}), 0); // the start's detector, on an older database
         removeF1(db, t);
     },
     {"download /d/f1"},
     false},
    {"AFetchCutShortFetchesBackWithoutMerge",
     false,
     [](FileEventDB& db, const DiskTree& t) {
         ASSERT_EQ(db.recordFetches({"/d/f1"}, {}, false), 0);
         removeF1(db, t);
     },
     {"download /d/f1"}},
    {"TheMarkSetFetchesBackWithoutMerge", false, removeF1, {"download /d/f1"}, true, true},
    {"FolderRevealedByAMountFetchesBackWithoutMerge",
     false,
     [](FileEventDB& db, const DiskTree& t) {
         ASSERT_EQ(db.noteMountChange("/d/e", FileEventDB::MountState::kMounted), 0);
         fs::remove(t.at("/d/e/g"));
         fs::remove(t.at("/d/f1"));
     },
     {"download /d/e/g", "remove /d/f1"}},
    {"LinkInItsPlaceFetchesBackWithoutMerge",
     false,
     [](FileEventDB&, const DiskTree& t) {
         fs::remove(t.at("/d/f1"));
         fs::create_symlink(t.at("/top.txt"), t.at("/d/f1"));
     },
     {"download /d/f1"}},
    // Another folder or another path: nothing is removed, in either mode, also what the folder
    // recorded before had seen removed.
    {"AnotherFolderInItsPlaceRemovesNothing",
     true,
     anotherFolder,
     {"download /d/f1", "download /d/f2"}},
    {"AnotherFolderInItsPlaceRemovesNothingWithoutMerge",
     false,
     anotherFolder,
     {"download /d/f1", "download /d/f2"}},
    {"AnotherPathRemovesNothing", true, anotherPath, {"download /d/f1", "download /d/f2"}},
    {"AnotherPathRemovesNothingWithoutMerge",
     false,
     anotherPath,
     {"download /d/f1", "download /d/f2"}},
    // Either mode: what the daemon saw removed goes to the server; what this run wrote and the
    // person removed under the watch is the detector's to report (a merge) or removed.
    {"SeenRemovalGoesToTheServer",
     true,
     [](FileEventDB& db, const DiskTree& t) {
         removeF1(db, t);
         ASSERT_EQ(db.noteRemovalsSeen({"/d/f1"}, {}), 0);
     },
     {"remove /d/f1"}},
    {"SeenRemovalGoesToTheServerAlsoWhileFetchingBackWithoutMerge",
     false,
     [](FileEventDB& db, const DiskTree& t) {
         removeF1(db, t);
         ASSERT_EQ(db.noteRemovalsSeen({"/d/f1"}, {}), 0);
     },
     {"remove /d/f1"},
     true,
     true},
    {"WrittenUnderTheWatchIsLeftToTheDetector",
     true,
     [](FileEventDB& db, const DiskTree&) { recordNew(db, "/d/new"); },
     {}},
    {"WrittenUnderTheWatchIsRemovedWithoutMerge",
     false,
     [](FileEventDB& db, const DiskTree&) { recordNew(db, "/d/new"); },
     {"remove /d/new"},
     true,
     true},
};

INSTANTIATE_TEST_SUITE_P(Table, RescanAtStartTest, testing::ValuesIn(kAtStart),
                         [](const auto& info) { return std::string(info.param.name); });

// The other kind in a recorded item's place (a folder where a synced file was, a file where a
// synced folder was), judged as the recorded item missing is. Where the person is known to have
// replaced it (a start without merge, a removal seen), the recorded item goes from the server
// first and the new one is uploaded in its place, the removal noted for the upload's own
// judgement. Anywhere else (a merge, a start that fetches back, a mount change, another folder
// in the session folder's place) the new item is moved aside at once under a conflict name and
// sent up under it, with the files it holds under their own names, and the recorded item (with
// what it held) is fetched back, its fetch recorded: no upload of the path is queued to meet
// the fetch, and nothing is removed on the server.
struct KindCase {
    const char* name;
    bool merge;
    bool at_start;
    bool now_dir; // a folder (holding in.txt) where the file /d/f1 was; else a file where /d/e was
    std::function<void(FileEventDB&)> facts;
    bool kept_aside;
    // Written under this run's watch and gone without a removal note (an overflow lost it):
    // left to the detector, which reports the removal, and the new item uploaded.
    bool left = false;
};

void PrintTo(const KindCase& c, std::ostream* out) {
    *out << c.name;
}

class RescanOtherKindTest : public RescanTest, public testing::WithParamInterface<KindCase> {
protected:
    void SetUp() override {
        RescanTest::SetUp();
        SessionHealth::getInstance().Added(kSession);
        if (GetParam().at_start) {
            SessionHealth::getInstance().NoteRescanWanted(kSession, GetParam().merge);
        }
    }
    void TearDown() override {
        SessionHealth::getInstance().Removed(kSession);
        RescanTest::TearDown();
    }
};

// The queue with each conflict name's suffix cut to "_Conflict" (its time and computer vary).
Strings withPlainConflictNames(const Strings& queued) {
    Strings out;
    for (const std::string& e : queued) {
        const size_t end = e.find("_Conflict");
        const size_t start = e.rfind('/', end);
        if (end == std::string::npos || start == std::string::npos) {
            out.push_back(e);
            continue;
        }
        // The suffix begins at the first "_" of the name that the conflict rename added: the
        // test's names hold none of their own.
        const size_t suffix = e.find('_', start);
        out.push_back(e.substr(0, suffix) + e.substr(end));
    }
    return out;
}

TEST_P(RescanOtherKindTest, TheRecordedItemGoesOnlyWhereThePersonReplacedIt) {
    const KindCase& c = GetParam();
    syncedTree();
    ASSERT_EQ(event_db->setMountPoints({}), 0);
    ASSERT_EQ(event_db->recordFetches({}, {}, true), 0); // as a start that judged all
    event_db->markWatched();
    const std::string path = c.now_dir ? "/d/f1" : "/d/e";
    if (c.now_dir) {
        fs::remove(at(path));
        put(path + "/in.txt", "the person's");
    } else {
        fs::remove_all(at(path));
        put(path, "now a file");
    }
    c.facts(*event_db);

    EXPECT_EQ(rescan("/", c.merge), 0);
    const Strings queued = withPlainConflictNames(drain());
    std::set<std::string> whole;
    std::set<std::string> items;
    ASSERT_EQ(event_db->getFetchesPending(whole, items), 0);
    std::set<std::string> noted;
    ASSERT_EQ(event_db->getRemovalsSeen(noted), 0);
    if (c.left) {
        const std::multiset<std::string> want =
            c.now_dir ? asSet({"upload /d/f1 dir", "upload /d/f1/in.txt"}) : asSet({"upload /d/e"});
        EXPECT_EQ(asSet(queued), want);
        EXPECT_TRUE(noted.empty());
        EXPECT_TRUE(items.empty()) << "nothing fetched back";
        EXPECT_TRUE(fs::exists(at(path)));
        return;
    }
    if (!c.kept_aside) {
        const std::multiset<std::string> want =
            c.now_dir ? asSet({"remove /d/f1", "upload /d/f1 dir", "upload /d/f1/in.txt"})
                      : asSet({"remove /d/e dir", "upload /d/e"}); // covers /d/e/g
        EXPECT_EQ(asSet(queued), want);
        EXPECT_EQ(noted.count(path), 1u) << "the upload's judgement finds the removal noted";
        EXPECT_TRUE(fs::exists(at(path)));
        return;
    }
    const std::string aside = path + "_Conflict";
    std::string kept;
    for (const auto& entry : fs::directory_iterator(at("/d"))) {
        if (entry.path().filename().string().find("_Conflict") != std::string::npos) {
            kept = entry.path().string();
        }
    }
    ASSERT_FALSE(kept.empty()) << "nothing kept aside";
    EXPECT_FALSE(fs::exists(at(path)));
    if (c.now_dir) {
        EXPECT_EQ(testsupport::ReadBytes(kept + "/in.txt"), "the person's")
            << "its file keeps its own name";
    } else {
        EXPECT_EQ(testsupport::ReadBytes(kept), "now a file");
    }
    const std::set<std::string> fetched =
        c.now_dir ? std::set<std::string>{"/d/f1"} : std::set<std::string>{"/d/e", "/d/e/g"};
    for (const std::string& f : fetched) {
        const std::string want = "download " + f + (f == "/d/e" ? " dir" : "");
        EXPECT_EQ(std::count(queued.begin(), queued.end(), want), 1) << want;
        EXPECT_EQ(items.count(f), 1u) << f << ": its fetch is recorded before it is queued";
    }
    const std::string upload = "upload " + aside + (c.now_dir ? " dir" : "");
    EXPECT_NE(std::find(queued.begin(), queued.end(), upload), queued.end())
        << testing::PrintToString(queued);
    for (const std::string& e : queued) {
        EXPECT_EQ(e.rfind("remove", 0), std::string::npos) << e;
        EXPECT_NE(e, "upload " + path + (c.now_dir ? " dir" : "")) << "meets the fetch";
    }
}

void noFacts(FileEventDB&) {}

const KindCase kKinds[] = {
    // Not known for the person's replacement: kept beside the share's.
    {"FolderForAFileInAMerge", true, false, true, noFacts, true},
    {"FileForAFolderInAMerge", true, false, false, noFacts, true},
    {"FolderForAFileAtAStartThatFetchesBack", true, true, true, noFacts, true},
    {"FileForAFolderAtAStartThatFetchesBack", true, true, false, noFacts, true},
    {"FolderForAFileInAFolderAMountRevealedWithoutMerge", false, true, true,
     [](FileEventDB& db) {
         ASSERT_EQ(db.noteMountChange("/d", FileEventDB::MountState::kMounted), 0);
     },
     true},
    {"FileForAFolderInAFolderAMountRevealedWithoutMerge", false, true, false,
     [](FileEventDB& db) {
         ASSERT_EQ(db.noteMountChange("/d", FileEventDB::MountState::kMounted), 0);
     },
     true},
    {"FolderForAFileInAnotherFolderWithoutMerge", false, true, true,
     [](FileEventDB& db) {
         ASSERT_EQ(db.takeSessionFolder("1:1"), 0);
         ASSERT_EQ(db.takeSessionFolder("1:2"), 1);
     },
     true},
    {"FileForAFolderInAnotherFolderWithoutMerge", false, true, false,
     [](FileEventDB& db) {
         ASSERT_EQ(db.takeSessionFolder("1:1"), 0);
         ASSERT_EQ(db.takeSessionFolder("1:2"), 1);
     },
     true},
    // The person's: the recorded item goes first.
    {"FolderForAFileAtAStartWithoutMerge", false, true, true, noFacts, false},
    {"FileForAFolderAtAStartWithoutMerge", false, true, false, noFacts, false},
    {"FolderForAFileSeenGoingInAMerge", true, true, true,
     [](FileEventDB& db) { ASSERT_EQ(db.noteRemovalsSeen({"/d/f1"}, {}), 0); }, false},
    {"FileForAFolderSeenGoingInAMerge", true, true, false,
     [](FileEventDB& db) { ASSERT_EQ(db.noteRemovalsSeen({"/d/e"}, {}), 0); }, false},
    // Written under this run's watch, its removal note lost to an overflow: the rescan leaves
    // the recorded item to the detector's report and still sends the new one up.
    {"FolderForAFileWrittenUnderTheWatchAfterAnOverflow", true, false, true,
     [](FileEventDB& db) { recordNew(db, "/d/f1"); }, false, true},
    {"FileForAFolderWrittenUnderTheWatchAfterAnOverflow", true, false, false,
     [](FileEventDB& db) { recordNew(db, "/d/e/g"); }, false, true},
};

INSTANTIATE_TEST_SUITE_P(Table, RescanOtherKindTest, testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Another folder in the session folder's place: its start fetches what is missing back and hands
// the mark on to the fetches it queued, which go as each is placed. Until then a start judges
// them as before (a kill cut them short); an item removed while down meanwhile is the person's
// (the starts here are those of "removed from your NAS", which remove what went while down).
TEST_F(RescanTest, TheFetchBackMarkGoesWithTheFetchesItCovers) {
    syncedTree();
    ASSERT_EQ(event_db->setMountPoints({}), 0);
    ASSERT_EQ(event_db->recordFetches({}, {}, true), 0);
    event_db->markWatched();
    ASSERT_EQ(event_db->takeSessionFolder("1:1"), 0);
    ASSERT_EQ(event_db->takeSessionFolder("1:2"), 1);
    SessionHealth::getInstance().Added(kSession);
    const auto start = [this] {
        SessionHealth::getInstance().NoteRescanWanted(kSession, false);
        EXPECT_EQ(rescan("/", false), 0);
        return asSet(drain());
    };
    fs::remove(at("/d/f1"));
    fs::remove(at("/d/e/g"));
    EXPECT_EQ(start(), asSet({"download /d/f1", "download /d/e/g"}));
    EXPECT_EQ(event_db->fetchBackPending(), 0) << "handed on to the fetches";
    EXPECT_TRUE(judgementUnfinished(*event_db));

    fs::remove(at("/top.txt")); // while down, after a kill that placed nothing
    EXPECT_EQ(start(), asSet({"download /d/f1", "download /d/e/g", "remove /top.txt"}));

    synced("/d/f1", "one"); // placed: its row is written
    EXPECT_TRUE(judgementUnfinished(*event_db)) << "/d/e/g is not placed yet";
    fs::remove(at("/d/f1"));
    EXPECT_EQ(start(), asSet({"download /d/e/g", "remove /d/f1", "remove /top.txt"}));
    synced("/d/e/g", "g");
    EXPECT_FALSE(judgementUnfinished(*event_db));
    SessionHealth::getInstance().Removed(kSession);
}

// A folder a mount change touched stays judged as revealed until the comparison that judged it
// recorded its fetches, and each fetch until it is placed: a start after a kill at any point
// fetches the same files (a revealed copy that differs is not taken for an edit, a file missing
// is not taken for removed, even by a start that removes what went while down), and once all are
// placed nothing of it is judged again.
TEST_F(RescanTest, ARevealedJudgementLastsUntilItsFetchesArePlaced) {
    syncedTree();
    ASSERT_EQ(event_db->setMountPoints({}), 0);
    ASSERT_EQ(event_db->recordFetches({}, {}, true), 0);
    event_db->markWatched();
    SessionHealth::getInstance().Added(kSession);
    const auto start = [this] {
        SessionHealth::getInstance().NoteRescanWanted(kSession, false);
        EXPECT_EQ(rescan("/", false), 0);
        return asSet(drain());
    };
    ASSERT_EQ(event_db->noteMountChange("/d", FileEventDB::MountState::kMounted), 0);
    put("/d/f1", "older copy", kTime - 100);
    fs::remove(at("/d/e/g"));
    // A kill before the comparison ended: the note is gone, the folder's judgement is not.
    ASSERT_EQ(event_db->holdJudgement("/d"), 0);
    ASSERT_EQ(event_db->forgetMountChange("/d", FileEventDB::MountState::kMounted), 0);
    const auto judged = asSet({"download /d/f1", "download /d/e/g"});
    EXPECT_EQ(start(), judged);
    std::set<std::string> whole;
    std::set<std::string> items;
    ASSERT_EQ(event_db->getFetchesPending(whole, items), 0);
    EXPECT_TRUE(whole.empty());
    EXPECT_EQ(items, (std::set<std::string>{"/d/e/g", "/d/f1"}));
    EXPECT_EQ(start(), judged) << "a kill before they were placed";

    fs::rename(at("/d/e"), at("/e-conflict")); // the folder's conflict copy, its fetch cut short
    EXPECT_EQ(start(), asSet({"download /d/e dir", "download /d/e/g", "download /d/f1",
                              "upload /e-conflict dir"}))
        << "a folder holding a pending fetch is judged with it";
    fs::remove_all(at("/e-conflict"));
    syncedDir("/d/e");
    synced("/d/e/g", "g");
    synced("/d/f1", "one");
    EXPECT_FALSE(judgementUnfinished(*event_db));
    put("/d/f1", "the person's edit", kTime + 100);
    EXPECT_EQ(start(), asSet({"upload /d/f1"})) << "placed: edits are the person's again";
    SessionHealth::getInstance().Removed(kSession);
}

// SQL on the event database through another connection (the sqlite3 shell), as a damaged or
// locked file would leave it for the statements the worker runs next.
void onEventDb(const std::string& db_file, const std::string& sql) {
    int status = -1;
    const std::string out = testsupport::sqliteShell(db_file, sql, &status);
    ASSERT_EQ(status, 0) << sql << "\n" << out;
}

// A comparison stopped midway (a pause, the daemon's exit) records and queues the fetches it
// judged so far, as a finished one does, but the folder it judged as a whole stays judged until a
// comparison of it finishes: what it had not reached yet is judged as revealed again.
TEST_F(RescanTest, AComparisonStoppedMidwayKeepsItsWholeJudgementAndQueuesWhatItJudged) {
    syncedTree();
    ASSERT_EQ(event_db->noteMountChange("/d", FileEventDB::MountState::kMounted), 0);
    fs::remove(at("/d/f1"));
    fs::remove(at("/d/e/g"));
    static std::vector<std::string> judged;
    judged.clear();
    Worker::s_afterJudged = [](Worker& wk, const std::string& path) {
        judged.push_back(path);
        wk.abortFlag().set(true); // the user paused the session right then
    };
    const int stopped = rescan("/", false);
    Worker::s_afterJudged = nullptr;
    w->abortFlag().set(false);
    EXPECT_EQ(stopped, -1);
    ASSERT_EQ(judged.size(), 1u) << "stopped after its first judgement";
    EXPECT_EQ(drain(), Strings{"download " + judged[0]}) << "what it judged is queued";
    EXPECT_EQ(fetchesPending(*event_db), std::set<std::string>{judged[0]})
        << "and recorded before it is queued";
    EXPECT_EQ(wholeJudgements(*event_db), std::set<std::string>{"/d"})
        << "the folder is still judged as a whole";

    // Once a comparison runs to its end, the whole judgement goes with the fetches it recorded.
    EXPECT_EQ(rescan("/", false), 0);
    EXPECT_EQ(asSet(drain()), asSet({"download /d/f1", "download /d/e/g"}));
    EXPECT_TRUE(wholeJudgements(*event_db).empty());
    EXPECT_EQ(fetchesPending(*event_db), (std::set<std::string>{"/d/e/g", "/d/f1"}));
}

// A mount note goes only once the folder's judgement is kept (FileEventDB::holdJudgement): when
// it cannot be kept, the note stays for the next rescan, for a mount as for an unmount whose
// folder lacks nothing.
TEST_F(RescanTest, AMountNoteIsSettledOnlyWithItsJudgementHeld) {
    using State = FileEventDB::MountState;
    syncedTree();
    onEventDb(config + "/db/event.sqlite",
              "CREATE TRIGGER refuse_judgements BEFORE INSERT ON fetch_pending_table "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    for (const State state : {State::kMounted, State::kUnmounted}) {
        SCOPED_TRACE(state == State::kMounted ? "mounted" : "unmounted");
        ASSERT_EQ(event_db->noteMountChange("/d", state), 0);
        EXPECT_EQ(rescan("/", false), 0);
        EXPECT_EQ(drain(), Strings{});
        std::map<std::string, State> notes;
        ASSERT_EQ(event_db->getMountChanges(notes), 0);
        EXPECT_EQ(notes, (std::map<std::string, State>{{"/d", state}}));
        ASSERT_EQ(event_db->forgetMountChange("/d", state), 0);
    }
}

// A subfolder rescan below a folder still judged as a whole (its comparison did not finish)
// judges what it finds as revealed: a file missing there is fetched back, not removed, and the
// whole judgement stays for the folder's own comparison.
TEST_F(RescanTest, ASubfolderRescanBelowAFolderJudgedWholeJudgesItAsRevealed) {
    syncedTree();
    ASSERT_EQ(event_db->holdJudgement("/d"), 0);
    fs::remove(at("/d/e/g"));
    EXPECT_EQ(rescan("/d/e", false), 0);
    EXPECT_EQ(drain(), Strings{"download /d/e/g"});
    EXPECT_EQ(wholeJudgements(*event_db), std::set<std::string>{"/d"});
}

// A judged fetch whose item the rescan finds as its row describes it (placed by a copy the row
// already told, or put back) has nothing left to fetch: its entry goes, and a later absence of
// the item is judged afresh.
TEST_F(RescanTest, AFetchPendingWhoseItemIsFoundAsItsRowDescribesGoes) {
    syncedTree();
    ASSERT_EQ(event_db->recordFetches({"/d/f1", "/d/f2"}, {}, false), 0);
    fs::remove(at("/d/f2"));
    EXPECT_EQ(rescan("/", false), 0);
    EXPECT_EQ(drain(), Strings{"download /d/f2"}) << "still judged as revealed";
    EXPECT_EQ(fetchesPending(*event_db), std::set<std::string>{"/d/f2"});
}

// A start's comparison that could not read a folder has not judged what the fetch-back mark
// covers there: the mark stays for the next start (what it could read is fetched back as usual).
TEST_F(RescanTest, AStartThatSkippedAnUnreadableFolderKeepsTheFetchBackMark) {
    syncedTree();
    synced("/locked/g", "g");
    ASSERT_EQ(event_db->setMountPoints({}), 0);
    event_db->markWatched();
    ASSERT_EQ(event_db->takeSessionFolder("1:1"), 0);
    ASSERT_EQ(event_db->takeSessionFolder("1:2"), 1); // another folder: the mark is set
    ASSERT_EQ(event_db->fetchBackPending(), 1);
    fs::remove(at("/d/f1"));
    SessionHealth::getInstance().Added(kSession);
    SessionHealth::getInstance().NoteRescanWanted(kSession, false);
    hold(rescanEvent("/", false));
    const Unprivileged got = runAsNobody({"/locked"}, [](Worker& wk) { return wk.Rescan(); });
    SessionHealth::getInstance().Removed(kSession);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.events, Strings{"download /d/f1"});
    EXPECT_EQ(event_db->fetchBackPending(), 1);
}

// A mark that cannot be read is taken as set: a start that removes what went while the daemon
// was down fetches it back instead (here the mark's row is there, and reading it fails).
TEST_F(RescanTest, AFetchBackMarkThatCannotBeReadCountsAsSet) {
    syncedTree();
    ASSERT_EQ(event_db->setMountPoints({}), 0); // kept: only the mark decides
    event_db->markWatched();
    fs::remove(at("/d/f1"));
    // Every read of the mark's row fails; the other rows read as before.
    onEventDb(config + "/db/event.sqlite",
              "ALTER TABLE config_table RENAME TO config_rows; "
              "CREATE VIEW config_table AS SELECT key, value FROM config_rows "
              "WHERE key <> 'fetch_back' OR abs(-9223372036854775807 - 1);");
    ASSERT_EQ(event_db->fetchBackPending(), -1);
    std::map<std::string, std::string> points;
    bool kept = false;
    ASSERT_EQ(event_db->getMountPoints(points, kept), 0);
    ASSERT_TRUE(kept);
    SessionHealth::getInstance().Added(kSession);
    SessionHealth::getInstance().NoteRescanWanted(kSession, false);
    EXPECT_EQ(rescan("/", false), 0);
    SessionHealth::getInstance().Removed(kSession);
    EXPECT_EQ(drain(), Strings{"download /d/f1"});
}

// A read-only session sends no removal: rescanned without merge, what a mount change revealed
// missing is fetched back as in a writable one.
TEST_F(RescanTest, AReadOnlySessionRescannedWithoutMergeFetchesARevealedItem) {
    Registry::Entry e;
    ASSERT_EQ(reg.Find(kSession, e), 1);
    e.read_only = true;
    reg.Set(e);
    syncedTree();
    ASSERT_EQ(event_db->noteMountChange("/d/e", FileEventDB::MountState::kMounted), 0);
    fs::remove(at("/d/e/g"));
    EXPECT_EQ(rescan("/", false), 0);
    EXPECT_EQ(drain(), Strings{"download /d/e/g"});
}

// A file with its recorded size and time is trusted only when its row was written in a later
// second than the file's time: a same-size rewrite in the second the row was written (or in a
// second still ahead of it) changes nothing the listing shows, so its content decides, which
// the upload reads. The row's signature file tells when the row was written.
struct RowAgeCase {
    const char* name;
    std::string content;
    bool signed_row;  // the row has its signature file
    int written_after; // seconds from the file's time to the row's writing
    bool uploaded;
};

class RescanRowAgeTest : public RescanTest, public testing::WithParamInterface<RowAgeCase> {};

TEST_P(RescanRowAgeTest, OnlyARowWrittenAfterTheFilesSecondIsTrusted) {
    const RowAgeCase& c = GetParam();
    put("/d/f", c.content);
    signed_at = c.signed_row ? static_cast<uint32_t>(static_cast<int64_t>(kTime) + c.written_after)
                             : 0;
    record("/d/f", false, c.content.size());
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "no merge");
        EXPECT_EQ(rescan("/", merge), 0);
        EXPECT_EQ(drain(), c.uploaded ? Strings{"upload /d/f"} : Strings{});
    }
}

const RowAgeCase kRowAge[] = {
    {"WrittenInTheFilesSecondUploads", "abc", true, 0, true},
    // A time ahead of the clock (the server's): the row was written before it.
    {"FileTimeAfterTheRowUploads", "abc", true, -5, true},
    {"WrittenASecondLaterIsSkipped", "abc", true, 1, false},
    {"WrittenLongAfterIsSkipped", "abc", true, 86400, false},
    // A row that lost its signature tells nothing of when it was written.
    {"RowWithoutSignatureUploads", "abc", false, 0, true},
    // An empty file rewritten at the same size is the same empty file.
    {"EmptyFileInTheRowsSecondIsSkipped", "", true, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Table, RescanRowAgeTest, testing::ValuesIn(kRowAge),
                         [](const auto& info) { return std::string(info.param.name); });

// The second a row's content was read by is kept with the row when it is written: the rescan
// judges by it, with no look-up of the row and no look at its signature file, which may be gone
// or rewritten since.
TEST_F(RescanTest, TheRowsOwnReadTimeDecidesWithoutItsSignature) {
    put("/d/f", "abc");
    signed_at = static_cast<uint32_t>(kTime + 60);
    record("/d/f", false, 3);
    DBFileInfo row;
    ASSERT_EQ(event_db->getEventInfo("/d/f", row), 1);
    ASSERT_EQ(::unlink(row.signaturePath.c_str()), 0);
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "no merge");
        EXPECT_EQ(rescan("/", merge), 0);
        EXPECT_EQ(drain(), Strings{});
    }
    // The rule stands: a file changed in (or after) that second is judged by its content.
    const struct timeval times[2] = {{kTime + 60, 0}, {kTime + 60, 0}};
    ASSERT_EQ(::utimes(at("/d/f").c_str(), times), 0);
    record("/d/f", false, 3, static_cast<uint32_t>(kTime + 60));
    EXPECT_EQ(rescan("/", false), 0);
    EXPECT_EQ(drain(), Strings{"upload /d/f"});
}

// Siblings whose names sort differently as whole paths and as path components: "/a.b" comes
// before "/a/x" in the lists' order, after it byte-wise (likewise "/a-1" and "/a b").
struct SiblingCase {
    const char* name;
    Strings files;               // on disk; recorded unless named below
    const char* only_in_records; // on disk, not recorded; nullptr: none
    const char* only_on_disk;    // recorded, gone from disk; nullptr: none
    Strings expected;
};

class SiblingOrderTest : public RescanTest, public testing::WithParamInterface<SiblingCase> {};

TEST_P(SiblingOrderTest, OneMissingEntryGivesExactlyItsOwnEvent) {
    const SiblingCase& c = GetParam();
    for (const std::string& f : c.files) {
        put(f, "content of " + f);
        if (c.only_in_records == nullptr || f != c.only_in_records) {
            record(f, false, ("content of " + f).size());
        }
    }
    record("/a", true);
    if (c.only_on_disk != nullptr) {
        fs::remove(at(c.only_on_disk));
    }
    EXPECT_EQ(rescan(), 0);
    EXPECT_EQ(drain(), c.expected);
}

const Strings kAll = {"/a/x", "/a.b", "/a-1", "/a b", "/a/y.z", "/a0"};

const SiblingCase kSiblings[] = {
    {"NothingMissing", kAll, nullptr, nullptr, {}},
    // All siblings together; missing from the records: one upload.
    {"UnrecordedDotName", kAll, "/a.b", nullptr, {"upload /a.b"}},
    {"UnrecordedDashName", kAll, "/a-1", nullptr, {"upload /a-1"}},
    {"UnrecordedBlankName", kAll, "/a b", nullptr, {"upload /a b"}},
    {"UnrecordedInFolder", kAll, "/a/x", nullptr, {"upload /a/x"}},
    // Missing from the disk: one removal.
    {"DeletedDotName", kAll, nullptr, "/a.b", {"remove /a.b"}},
    {"DeletedDashName", kAll, nullptr, "/a-1", {"remove /a-1"}},
    {"DeletedBlankName", kAll, nullptr, "/a b", {"remove /a b"}},
    {"DeletedInFolder", kAll, nullptr, "/a/x", {"remove /a/x"}},
    {"DeletedLastInFolder", kAll, nullptr, "/a/y.z", {"remove /a/y.z"}},
    // Each sibling right next to the folder's contents in the lists.
    {"UnrecordedDotNameNextToFolder", {"/a/x", "/a.b"}, "/a.b", nullptr, {"upload /a.b"}},
    {"UnrecordedDashNameNextToFolder", {"/a/x", "/a-1"}, "/a-1", nullptr, {"upload /a-1"}},
    {"UnrecordedBlankNameNextToFolder", {"/a/x", "/a b"}, "/a b", nullptr, {"upload /a b"}},
    {"DeletedDotNameNextToFolder", {"/a/x", "/a.b"}, nullptr, "/a.b", {"remove /a.b"}},
    {"DeletedDashNameNextToFolder", {"/a/x", "/a-1"}, nullptr, "/a-1", {"remove /a-1"}},
    {"DeletedBlankNameNextToFolder", {"/a/x", "/a b"}, nullptr, "/a b", {"remove /a b"}},
    {"DeletedInFolderNextToDotName", {"/a/x", "/a.b"}, nullptr, "/a/x", {"remove /a/x"}},
};

INSTANTIATE_TEST_SUITE_P(Table, SiblingOrderTest, testing::ValuesIn(kSiblings),
                         [](const auto& info) { return std::string(info.param.name); });

// The order the comparison relies on is the lists' own: check it against FileList directly, so
// a change of the list's order shows here first.
TEST_F(RescanTest, ListsShowSiblingsComponentByComponent) {
    StringBuffer names;
    FileList list(names);
    for (const char* p : {"/a/x", "/a.b", "/a-1", "/a b", "/a0"}) {
        ASSERT_EQ(list.AddFile(p, FileList::Attribute{}), 0) << p;
    }
    Strings order;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        order.push_back(it->path.str());
    }
    EXPECT_EQ(order, (Strings{"/a0", "/a.b", "/a-1", "/a b", "/a/x", "/a"}));
}

TEST_F(RescanTest, SelectiveSyncPrefixKeepsTheServerCopyAndRecordsTheItem) {
    syncedTree();
    synced("/skip/held.txt", "h");
    fs::remove_all(at("/skip"));
    fs::remove(at("/d/f1"));
    setRules("black_path_prefix_selective_sync = \"/skip\"");
    EXPECT_EQ(rescan("/", false), 0);
    EXPECT_EQ(drain(), Strings{"remove /d/f1"});
    int status = -1;
    const std::string rows = testsupport::sqliteShell(
        dir.file("filter.sqlite"),
        "SELECT sess_id, path, file_type, is_exist, filtered_type, base_name FROM "
        "filtered_local_event_table ORDER BY path;",
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rows, "1|/skip|1|0|-13|\n1|/skip/held.txt|0|0|-13|held.txt\n");
}

// A recorded execute bit that is gone from the file is a change too, in the full rescan and in
// the one-level comparison; on FAT the bits are the mount's, never the user's, and count for
// nothing.
TEST_F(RescanTest, ExecuteBitClearedSinceTheRecordUploadsExceptOnFat) {
    put("/tool.sh", "run");
    record("/tool.sh", false, 3);
    DBFileInfo r;
    ASSERT_EQ(event_db->getEventInfo("/tool.sh", r), 1);
    r.execBit = 1;
    ASSERT_EQ(event_db->setEventInfo(r), 0);
    EXPECT_EQ(rescan(), 0);
    EXPECT_EQ(drain(), Strings{"upload /tool.sh"});
    hold(ev(Event::EV_MODIFY, Event::F_DIR | Event::F_LOCAL_SUBDIR_RESCAN, "/"));
    EXPECT_EQ(w->ExpandLocalDeleteEvent("/"), 0);
    EXPECT_EQ(drain(), Strings{"upload /tool.sh"});
    setMSDOS();
    EXPECT_EQ(rescan(), 0);
    EXPECT_EQ(drain(), Strings{});
}

TEST_F(RescanTest, FatFolderComparesTimesAtTwoSecondGrain) {
    put("/odd", "x", kTime + 1);
    record("/odd", false, 1, kTime);
    EXPECT_EQ(rescan(), 0);
    EXPECT_EQ(drain(), Strings{"upload /odd"}); // not FAT: the second differs
    setMSDOS();
    EXPECT_EQ(rescan(), 0);
    EXPECT_EQ(drain(), Strings{});
    // The one-level comparison of a subfolder rescan reads times at the same grain.
    hold(ev(Event::EV_MODIFY, Event::F_DIR | Event::F_LOCAL_SUBDIR_RESCAN, "/"));
    EXPECT_EQ(w->ExpandLocalDeleteEvent("/"), 0);
    EXPECT_EQ(drain(), Strings{});
}

TEST_F(RescanTest, WorkingFolderIsNeverListed) {
    syncedTree();
    put("/.MarvessaWorkingDirectory/#MarvRecycle/trash", "t");
    put("/.MarvessaWorkingDirectory/partial", "p");
    // A stale record below it is not a removal either.
    record("/.MarvessaWorkingDirectory/old", false, 1);
    EXPECT_EQ(rescan("/", false), 0);
    EXPECT_EQ(rescan("/", true), 0);
    EXPECT_EQ(drain(), Strings{});
}

TEST_F(RescanTest, RescanOfASubfolderComparesOnlyItsTree) {
    syncedTree();
    fs::remove(at("/top.txt"));
    fs::remove(at("/d/e/g"));
    put("/d/new", "n");
    EXPECT_EQ(rescan("/d", false), 0);
    EXPECT_EQ(asSet(drain()), asSet({"remove /d/e/g", "upload /d/new"}));
}

TEST_F(RescanTest, InterruptedRescanQueuesNothing) {
    syncedTree();
    fs::remove(at("/d/f1"));
    hold(rescanEvent("/", false));
    w->SetAbort(true);
    EXPECT_EQ(w->Rescan(), -1);
    EXPECT_EQ(drain(), Strings{});
}

TEST_F(RescanTest, FailedListingOfTheRecordsQueuesNothing) {
    syncedTree();
    put("/d/new", "n");
    event_db->destroy(); // every statement now fails
    EXPECT_EQ(rescan(), -1);
    EXPECT_EQ(drain(), Strings{});
    ASSERT_EQ(event_db->initialize(config + "/db/event.sqlite"), 0);
}

// An unreadable folder keeps its recorded subtree out of the comparison, whatever the mode;
// what else changed is still queued.
TEST_F(RescanTest, UnreadableFolderIsNeverRemovedOrDownloaded) {
    syncedTree();
    synced("/locked/g", "g");
    synced("/locked/sub/h", "h");
    // Read, these would be an upload and a removal (or download): the user's rights hold.
    put("/locked/new", "n");
    record("/locked/gone", false, 1);
    fs::remove(at("/locked/sub/h"));
    put("/d/f2", "changed");
    for (const mode_t mode : {0700, 0744}) {
        for (const bool merge : {false, true}) {
            SCOPED_TRACE(std::string(merge ? "merge" : "no merge") + " mode " +
                         std::to_string(mode));
            hold(rescanEvent("/", merge));
            const Unprivileged got = runAsNobody(
                {"/locked"}, [](Worker& wk) { return wk.Rescan(); }, mode);
            EXPECT_EQ(got.result, 0);
            EXPECT_EQ(got.events, Strings{"upload /d/f2"});
        }
    }
}

// The session folder missing, unreadable or found empty while its records list items: the
// session stops with "Sync Folder is miss", nothing is queued and its queued local events go.
class SyncFolderMissTest : public RescanTest {
protected:
    std::unique_ptr<LoopbackListener> ui;

    void SetUp() override {
        RescanTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ui = std::make_unique<LoopbackListener>(dir.file("ui.sock"));
        ASSERT_TRUE(ui->ok());
        const std::string conf = dir.file("client.conf");
        std::ofstream(conf) << "ui_socket_path = " << dir.file("ui.sock") << "\n";
        ASSERT_EQ(Settings::getInstance().loadConfigSettings(conf), 0);
        syncedTree();
    }

    // A queued local removal that the loss would otherwise carry to the server.
    void queueRemoval() { push(ev(Event::EV_REMOVE, 0, "/d/f1")); }

    // The loss report; where loss is given, it names that loss with its reason.
    void expectSessionError(std::optional<FolderLoss> loss = std::nullopt) {
        PObject msg;
        ASSERT_TRUE(ui->receive(msg, 30000));
        EXPECT_EQ(msg["notify"].asString(), "error");
        EXPECT_EQ(msg["session_id"].asInteger(), kSession);
        EXPECT_EQ(msg["conn_id"].asInteger(), kConnection);
        EXPECT_EQ(msg["error_type"].asInt32(), ERR_SYNCFOLDER_MISS);
        if (loss) {
            EXPECT_EQ(msg[kFolderStateKey].asString().str(), FolderStateOf(*loss));
            EXPECT_EQ(msg["reason"].asString().str(), FolderLossReason(*loss, ustring(root)).str());
        }
    }
};

TEST_F(SyncFolderMissTest, MissingRootStopsTheSession) {
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "no merge");
        queueRemoval();
        fs::rename(root, dir.file("moved-away"));
        EXPECT_EQ(rescan("/", merge), -1);
        EXPECT_EQ(drain(), Strings{});
        expectSessionError();
        fs::rename(dir.file("moved-away"), root);
    }
}

TEST_F(SyncFolderMissTest, EmptyRootWithRecordsStopsTheSession) {
    // What an unmounted medium leaves: the bare mount point (the daemon may have put its
    // working folder back there).
    fs::rename(root, dir.file("medium"));
    fs::create_directory(root);
    put("/.MarvessaWorkingDirectory/#MarvRecycle/x", "x");
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "no merge");
        queueRemoval();
        EXPECT_EQ(rescan("/", merge), -1);
        EXPECT_EQ(drain(), Strings{});
        expectSessionError();
    }
}

// Another folder in the session folder's place (noted "/" when the session was added), empty:
// at the path the records were written for it is a medium's bare mount point and is held; at
// another path it is a folder the person chose for the share, which gets the share's content.
TEST_F(SyncFolderMissTest, AnEmptyFolderChosenAtAnotherPathGetsTheSharesContent) {
    using State = FileEventDB::MountState;
    struct Case {
        const char* name;
        std::string recorded_path; // empty: none recorded (a file of an earlier release)
        bool held;
    };
    const Case cases[] = {
        {"at the recorded path", root, true},
        {"no path recorded", "", true},
        {"at another path", dir.file("chosen-before"), false},
    };
    fs::rename(root, dir.file("medium"));
    fs::create_directory(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(event_db->setSessionFolderPath(ustring(c.recorded_path)), 0);
        ASSERT_EQ(event_db->noteMountChange("/", State::kMounted), 0);
        EXPECT_EQ(rescan("/", true), c.held ? -1 : 0);
        if (c.held) {
            EXPECT_EQ(drain(), Strings{});
            // The settled note's notice comes first.
            PObject msg;
            while (ui->receive(msg, 30000) && msg["notify"].asString() != "error") {
            }
            EXPECT_EQ(msg["error_type"].asInt32(), ERR_SYNCFOLDER_MISS);
            continue;
        }
        EXPECT_EQ(asSet(drain()), asSet({"download /top.txt", "download /d dir", "download /d/f1",
                                         "download /d/f2", "download /d/e dir",
                                         "download /d/e/g"}));
        ustring recorded;
        ASSERT_EQ(event_db->getSessionFolderPath(recorded), 0);
        EXPECT_EQ(recorded.str(), root) << "the records describe the chosen folder now";
    }
}

// The session folder judged by its own medium as recorded when it was watched (the test's
// folder lies on its parent's device). Recorded as a medium of its own, it stands for the
// missing medium whatever it holds; recorded as never one and found empty, it was made again
// and gets the share's content in either mode; with nothing recorded for it (a fact of another
// folder, or none) or a fact first recorded at this watch (an older database), an empty one is
// held as before.
TEST_F(SyncFolderMissTest, TheSessionFolderIsJudgedByItsRecordedMedium) {
    struct Case {
        const char* name;
        FolderMedium recorded;
        std::string recorded_for; // the path the fact was recorded for
        bool stray;               // a file written into the folder
        bool held;
    };
    const Case cases[] = {
        {"its medium missing, the folder empty", FolderMedium::kOwn, root, false, true},
        {"its medium missing, a stray file there", FolderMedium::kOwn, root, true, true},
        {"never its own medium, made again empty", FolderMedium::kParent, root, false, false},
        {"first recorded at this watch, empty", FolderMedium::kParentOnce, root, false, true},
        {"recorded for another folder, empty", FolderMedium::kParent, dir.file("before"), false,
         true},
    };
    fs::rename(root, dir.file("medium"));
    fs::create_directory(root);
    for (const Case& c : cases) {
        for (const bool merge : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (merge ? ", merge" : ", no merge"));
            ASSERT_EQ(event_db->setFolderMedium(ustring(c.recorded_for), c.recorded), 0);
            if (c.stray) {
                put("/stray.txt", "written into the bare mount folder");
            }
            if (!c.held) {
                EXPECT_EQ(rescan("/", merge), 0);
                EXPECT_EQ(asSet(drain()),
                          asSet({"download /top.txt", "download /d dir", "download /d/f1",
                                 "download /d/f2", "download /d/e dir", "download /d/e/g"}));
                continue;
            }
            queueRemoval();
            EXPECT_EQ(rescan("/", merge), -1);
            EXPECT_EQ(drain(), Strings{}) << "nothing sent, fetched or removed";
            expectSessionError(c.recorded == FolderMedium::kOwn ? FolderLoss::kMediumMissing
                                                                : FolderLoss::kEmpty);
            fs::remove(at("/stray.txt"));
        }
    }
}

// A session folder recorded as a medium of its own that lies on its parent's disk is reported as
// its missing medium, not as a folder gone, also where the daemon finds another folder in the
// place of the one the session was added with (it pins that one): the bare mount folder.
TEST_F(SyncFolderMissTest, AMissingMediumIsReportedAsTheMediumNotAsAFolderGone) {
    ASSERT_EQ(event_db->setFolderMedium(ustring(root), FolderMedium::kOwn), 0);
    for (const bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "the folder the session was added with pinned" : "not pinned");
        struct Unpin {
            std::string root;
            bool pinned;
            ~Unpin() {
                if (pinned) {
                    UnpinRoot(ustring(root));
                }
            }
        } unpin{root, pinned};
        if (pinned) {
            ASSERT_EQ(PinRoot(ustring(root)), 0);
        }
        const std::string medium = dir.file(pinned ? "medium-pinned" : "medium");
        fs::rename(root, medium);
        fs::create_directory(root);
        queueRemoval();
        EXPECT_EQ(rescan("/", true), -1);
        EXPECT_EQ(drain(), Strings{}) << "nothing sent, fetched or removed";
        expectSessionError(FolderLoss::kMediumMissing);
        fs::remove_all(root);
        fs::rename(medium, root);
    }
}

// A fact first recorded at this watch holds once a rescan compared the folder as it stands on
// its parent's device.
TEST_F(SyncFolderMissTest, ACompareConfirmsTheFolderLiesOnItsParentsDevice) {
    for (const auto& [before, after] : {std::pair{FolderMedium::kParentOnce, FolderMedium::kParent},
                                        std::pair{FolderMedium::kParent, FolderMedium::kParent}}) {
        ASSERT_EQ(event_db->setFolderMedium(ustring(root), before), 0);
        EXPECT_EQ(rescan("/", true), 0);
        FolderMedium now = FolderMedium::kUnknown;
        ASSERT_EQ(event_db->getFolderMedium(ustring(root), now), 0);
        EXPECT_EQ(now, after);
    }
    EXPECT_EQ(drain(), Strings{});
}

TEST_F(SyncFolderMissTest, UnreadableRootStopsTheSession) {
    hold(rescanEvent("/", false));
    // The root itself stays root's own; the listener socket must stay reachable for the child.
    const Unprivileged got = runAsNobody({"/"}, [](Worker& wk) { return wk.Rescan(); });
    EXPECT_EQ(got.result, -1);
    EXPECT_EQ(got.events, Strings{});
    expectSessionError();
}

TEST_F(SyncFolderMissTest, EmptyRootWithoutRecordsIsAnEmptySession) {
    ASSERT_EQ(event_db->clear(), 0);
    fs::remove_all(root);
    fs::create_directory(root);
    EXPECT_EQ(rescan(), 0);
    EXPECT_EQ(drain(), Strings{});
}

} // namespace
