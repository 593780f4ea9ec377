// The inotify watch tree on real folders: which folders get watches, how the tree follows
// renames and moves, and the records it hands out.
#include "detect/inotify.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMask = 0xFCC;

class INotifyTest : public testing::Test {
protected:
    TempDir dir;
    INotify in{kMask};
    std::string root = dir.file("root");

    void SetUp() override {
        fs::create_directory(root);
        in.SetTimeout(timeval{0, 100000});
    }
    // Reads records until pred holds for one of them (or, with a null pred, until a quiet
    // read); false when the deadline passed first.
    bool readUntil(const std::function<bool(const INotifyEvent&)>& pred, int seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            INotifyEvent e;
            const int rc = in.ReadEvent(e);
            if (rc == 1 && pred && pred(e)) return true;
            if (rc == 0 && !pred) return true;
        }
        return false;
    }
};

TEST_F(INotifyTest, EaDirIsWatchedButNothingBelowIt) {
    for (const char* name : {"@eaDir", "@EADIR"}) {
        SCOPED_TRACE(name);
        INotify tree(kMask);
        tree.SetTimeout(timeval{0, 100000});
        const std::string r = dir.file(std::string("r") + name);
        fs::create_directories(r + "/" + name + "/below");
        ASSERT_GE(tree.Add(r), 0);
        EXPECT_EQ(tree.WatchCount(), 2u); // the root and the folder itself
        fs::create_directory(r + "/" + name + "/new");
        fs::create_directory(r + "/other");
        // The record of "other" comes after that of "new": once it is read, "new" was handled.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        INotifyEvent e;
        while (std::chrono::steady_clock::now() < deadline &&
               !(tree.ReadEvent(e) == 1 && e.GetName() == "other")) {
        }
        EXPECT_EQ(tree.WatchCount(), 3u); // "other" only
    }
}

TEST_F(INotifyTest, RootsAndWhatIsWatchedBelowThem) {
    fs::create_directories(root + "/a/b");
    fs::create_directory(dir.file("elsewhere"));
    fs::create_directory_symlink(dir.file("elsewhere"), root + "/link");
    std::ofstream(root + "/file") << "x";
    // Entry types as the file system reports them, and none reported (checked with lstat).
    for (bool ignore_types : {false, true}) {
        SCOPED_TRACE(ignore_types ? "types from lstat" : "types from the listing");
        INotify tree(kMask);
        tree.SetIgnoreEntryTypes(ignore_types);
        const int wd = tree.Add(root);
        ASSERT_GE(wd, 0);
        EXPECT_EQ(tree.WatchCount(), 3u); // root, a, a/b; not the link, not the file
        EXPECT_EQ(tree.Add(root), wd);    // the same root again
        EXPECT_EQ(tree.Add(root + "/a"), -1); // watched already, as part of another root
        EXPECT_EQ(tree.Add(dir.file("missing")), -1);
        EXPECT_EQ(tree.RootPath(wd), root);
        tree.Remove(wd);
        EXPECT_EQ(tree.WatchCount(), 0u);
    }
}

TEST_F(INotifyTest, NewFoldersAreWatchedBeforeTheyAreListed) {
    ASSERT_GE(in.Add(root), 0);
    fs::create_directories(root + "/n/m/k");
    std::ofstream(root + "/n/m/k/f") << "x";
    ASSERT_TRUE(readUntil(nullptr));
    EXPECT_EQ(in.WatchCount(), 4u);
}

TEST_F(INotifyTest, RenamedFolderIsReparentedAndReportsItsNewPath) {
    fs::create_directories(root + "/a/b");
    ASSERT_GE(in.Add(root), 0);
    fs::rename(root + "/a", root + "/c");
    ASSERT_TRUE(readUntil([](const INotifyEvent& e) { return (e.GetMask() & IN_MOVE_SELF) != 0; }));
    EXPECT_EQ(in.WatchCount(), 3u);
    std::ofstream(root + "/c/b/f") << "x";
    INotifyEvent seen;
    ASSERT_TRUE(readUntil([&](const INotifyEvent& e) {
        seen = e;
        return e.GetName() == "f" && (e.GetMask() & IN_CLOSE_WRITE);
    }));
    EXPECT_EQ(seen.GetPath(), "/c/b");
    EXPECT_EQ(seen.GetEventPath(), "/c/b/f");
    EXPECT_EQ(seen.GetRoot(), in.FindWatch(seen.GetRoot())->wd);
}

TEST_F(INotifyTest, FolderMovedOutDropsItsWatches) {
    fs::create_directories(root + "/a/b/c");
    ASSERT_GE(in.Add(root), 0);
    ASSERT_EQ(in.WatchCount(), 4u);
    fs::rename(root + "/a", dir.file("out"));
    ASSERT_TRUE(readUntil([](const INotifyEvent& e) { return (e.GetMask() & IN_MOVE_SELF) != 0; }));
    EXPECT_EQ(in.WatchCount(), 1u);
    // Changes in its new place are no longer reported.
    std::ofstream(dir.file("out/b/f")) << "x";
    EXPECT_FALSE(readUntil([](const INotifyEvent& e) { return e.GetName() == "f"; }, 1));
}

// A folder without a watch (the cap was reached) renamed in the tree: its own move record never
// comes, so the rename waits until a quiet read forgets it. Until then it counts as held, for
// the detector reads with a time-out only while something is held: one kept for ever could
// later move the watch of another folder of that name.
TEST_F(INotifyTest, RenameOfAnUnwatchedFolderIsHeldUntilAQuietRead) {
    in.SetMaxWatch(1);
    ASSERT_GE(in.Add(root), 0);
    fs::create_directory(root + "/d");
    ASSERT_TRUE(readUntil([](const INotifyEvent& e) { return e.GetName() == "d"; }));
    ASSERT_EQ(in.WatchCount(), 1u); // no watch for "d"
    EXPECT_FALSE(in.HoldsMoves());
    fs::rename(root + "/d", root + "/e");
    ASSERT_TRUE(readUntil([](const INotifyEvent& e) { return (e.GetMask() & IN_MOVED_TO) != 0; }));
    EXPECT_TRUE(in.HoldsMoves());
    ASSERT_TRUE(readUntil(nullptr)); // quiet
    EXPECT_FALSE(in.HoldsMoves());
}

TEST_F(INotifyTest, EventPathsAndNames) {
    struct Case {
        const char* wd_path;
        const char* name;
        const char* path;
    } cases[] = {
        {"/", "", "/"},
        {"/", "x", "/x"},
        {"/a", "", "/a"},
        {"/a/b", "x", "/a/b/x"},
    };
    for (const Case& c : cases) {
        INotifyEvent e;
        e.wd_path = c.wd_path;
        e.name = c.name;
        EXPECT_EQ(e.GetEventPath(), c.path);
    }
    EXPECT_STREQ(INotifyEvent::TypeName(IN_CLOSE_WRITE), "IN_CLOSE_WRITE");
    EXPECT_STREQ(INotifyEvent::TypeName(IN_Q_OVERFLOW), "IN_Q_OVERFLOW");
    EXPECT_STREQ(INotifyEvent::TypeName(IN_CREATE | IN_ISDIR), "IN_CREATE");
    INotifyEvent fresh;
    EXPECT_EQ(fresh.GetRoot(), -1);
    EXPECT_EQ(fresh.GetDescriptor(), -1);
}

// The quiet folder (the daemon's working folder): what is written in it is not reported, but a
// file renamed out of it still pairs with its origin, and a folder moved away from the quiet
// place is watched in full again, so that nothing written in it goes unseen.
class INotifyQuietFolderTest : public INotifyTest {
protected:
    static constexpr uint32_t kQuiet =
        IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

    // Every record until one names `marker`, which the caller created last.
    std::vector<INotifyEvent> recordsUntil(const std::string& marker) {
        std::vector<INotifyEvent> seen;
        EXPECT_TRUE(readUntil([&](const INotifyEvent& e) {
            seen.push_back(e);
            return e.GetName() == marker;
        }));
        return seen;
    }
    static bool has(const std::vector<INotifyEvent>& seen, const std::string& path, uint32_t bit) {
        return std::any_of(seen.begin(), seen.end(), [&](const INotifyEvent& e) {
            return e.GetEventPath() == path && (e.GetMask() & bit) != 0;
        });
    }
    // A file written, closed, its mode and time set, as a staged download is.
    static void stage(const std::string& path) {
        std::ofstream(path) << "payload";
        fs::permissions(path, fs::perms::owner_all);
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
};

TEST_F(INotifyQuietFolderTest, WritesInItAreNotReportedButItsMovesPair) {
    fs::create_directories(root + "/w");
    fs::create_directories(root + "/d");
    in.SetEventMask(kMask | IN_MODIFY);
    in.SetQuietFolder("w", kQuiet);
    ASSERT_GE(in.Add(root), 0);
    stage(root + "/w/staged");
    fs::rename(root + "/w/staged", root + "/d/placed");
    stage(root + "/d/own");
    std::ofstream(root + "/marker") << "x";
    const auto seen = recordsUntil("marker");

    EXPECT_TRUE(has(seen, "/w/staged", IN_CREATE));
    for (const uint32_t bit : {IN_MODIFY, IN_ATTRIB, IN_CLOSE_WRITE}) {
        SCOPED_TRACE(INotifyEvent::TypeName(bit));
        EXPECT_FALSE(has(seen, "/w/staged", bit));
        EXPECT_TRUE(has(seen, "/d/own", bit)); // a folder that is not quiet reports them
    }
    const auto from = std::find_if(seen.begin(), seen.end(), [](const INotifyEvent& e) {
        return e.GetEventPath() == "/w/staged" && (e.GetMask() & IN_MOVED_FROM);
    });
    const auto to = std::find_if(seen.begin(), seen.end(), [](const INotifyEvent& e) {
        return e.GetEventPath() == "/d/placed" && (e.GetMask() & IN_MOVED_TO);
    });
    ASSERT_NE(from, seen.end());
    ASSERT_NE(to, seen.end());
    EXPECT_EQ(from->GetCookie(), to->GetCookie());
}

TEST_F(INotifyQuietFolderTest, MovedAwayItIsWatchedInFullAndAFolderMovedInIsQuiet) {
    fs::create_directories(root + "/w");
    fs::create_directories(root + "/d");
    fs::create_directories(root + "/sub");
    in.SetQuietFolder("w", kQuiet);
    ASSERT_GE(in.Add(root), 0);
    // Renamed within the root, and moved below another folder: both places are watched in full.
    fs::rename(root + "/w", root + "/was-w");
    ASSERT_TRUE(readUntil([](const INotifyEvent& e) { return (e.GetMask() & IN_MOVE_SELF) != 0; }));
    stage(root + "/was-w/f");
    std::ofstream(root + "/marker1") << "x";
    auto seen = recordsUntil("marker1");
    EXPECT_TRUE(has(seen, "/was-w/f", IN_CLOSE_WRITE));
    EXPECT_TRUE(has(seen, "/was-w/f", IN_ATTRIB));

    fs::rename(root + "/was-w", root + "/sub/w");
    ASSERT_TRUE(readUntil([](const INotifyEvent& e) { return (e.GetMask() & IN_MOVE_SELF) != 0; }));
    stage(root + "/sub/w/g");
    std::ofstream(root + "/marker2") << "x";
    seen = recordsUntil("marker2");
    EXPECT_TRUE(has(seen, "/sub/w/g", IN_CLOSE_WRITE)); // the name alone does not make it quiet

    // A folder moved into the quiet place is quiet there.
    fs::rename(root + "/d", root + "/w");
    ASSERT_TRUE(readUntil([](const INotifyEvent& e) { return (e.GetMask() & IN_MOVE_SELF) != 0; }));
    stage(root + "/w/h");
    std::ofstream(root + "/marker3") << "x";
    seen = recordsUntil("marker3");
    EXPECT_TRUE(has(seen, "/w/h", IN_CREATE));
    EXPECT_FALSE(has(seen, "/w/h", IN_CLOSE_WRITE));
    EXPECT_EQ(in.WatchCount(), 4u); // root, sub, sub/w, w
}

} // namespace
