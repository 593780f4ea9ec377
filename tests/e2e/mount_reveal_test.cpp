// What a mount change below a session reveals, end to end: one orvanta-syncd process against
// the storage-server stand-in, with real mounts.
//   - A file a mount or an unmount reveals is not the user's edit: where it differs from the
//     share's, the share's stays and the revealed bytes are kept under a conflict name.
//   - A folder a file system was unmounted from, lacking what its records list, is held as a
//     missing medium: named in get_status, nothing below it removed on the share, nothing
//     fetched onto the disk underneath, nothing from there sent; the same after a restart;
//     mounted again it agrees with the share without a conflict copy.
//   - A folder that never was a mount point and is emptied by the user still syncs removals.
// Each mount is undone when its test ends (also after a failed check); a test skips where this
// process cannot mount.
#include "mount_reveal_fixture.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

using MountRevealTest = MountRevealFixture;

constexpr const char* kCurrent = "v1 current on the share\n";
constexpr const char* kOld = "v0 old copy on a stick\n";

// A stick holding an older copy of a synced file, bind-mounted over its folder: the share keeps
// its newer content, the folder holds it too, and the stick's bytes stay beside it under a
// conflict name.
TEST_F(MountRevealTest, AnOlderCopyRevealedByAMountIsNotSentOverTheShare) {
    WriteText(m_share + "/m/f.txt", kCurrent);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return hasFile(local("m/f.txt"), kCurrent); }, kSettle));
    ASSERT_NO_FATAL_FAILURE(settle());

    const std::string stick = m_dir.file("stick");
    fs::create_directories(stick);
    if (!mountAt("tmpfs", stick, "tmpfs", 0, "size=16m,mode=0755")) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << m_mount_error;
    }
    WriteText(stick + "/f.txt", kOld);
    const struct timespec old_time[2] = {{1735689600, 0}, {1735689600, 0}}; // 2025-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, (stick + "/f.txt").c_str(), old_time, 0), 0);
    ASSERT_TRUE(mountAt(stick.c_str(), local("m"), nullptr, MS_BIND, nullptr)) << m_mount_error;

    ASSERT_TRUE(WaitUntil(
        [&] {
            return hasFile(local("m/f.txt"), kCurrent) && keptBeside(local("m"), "f.txt", kOld) &&
                   m_daemon->uptodate();
        },
        kSettle))
        << m_daemon->statusText();
    EXPECT_TRUE(hasFile(m_share + "/m/f.txt", kCurrent));
    EXPECT_EQ(conflictCopies(local("m")), 1u);
}

// The share holds m/f.txt from before this run; a tmpfs mounted on m gets it, it changes there
// (edited on the mount, or by another client while mounted), and the tmpfs goes: the copy
// underneath is the old one, a version the share had. The share keeps the change and the
// folder gets it, with no conflict copy: the old bytes were never the person's.
class UnmountReveal : public MountRevealTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnmountReveal, TheCopyUnderneathIsNotSentOverTheChange) {
    const bool edited_here = GetParam();
    WriteText(m_share + "/m/f.txt", kCurrent);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return hasFile(local("m/f.txt"), kCurrent); }, kSettle));
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_NO_FATAL_FAILURE(settle());

    if (!mountAt("tmpfs", local("m"), "tmpfs", 0, "size=16m,mode=0755")) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << m_mount_error;
    }
    ASSERT_TRUE(WaitUntil([&] { return hasFile(local("m/f.txt"), kCurrent); }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    const std::string changed = edited_here ? "v2 edited on the mount\n" : "v2 of another client\n";
    if (edited_here) {
        WriteText(local("m/f.txt"), changed);
        ASSERT_TRUE(WaitUntil([&] { return hasFile(m_share + "/m/f.txt", changed); }, kSettle))
            << m_daemon->statusText();
    } else {
        WriteText(m_share + "/m/f.txt", changed);
        ASSERT_NO_FATAL_FAILURE(reindex());
        ASSERT_TRUE(WaitUntil([&] { return hasFile(local("m/f.txt"), changed); }, kSettle))
            << m_daemon->statusText();
    }
    ASSERT_NO_FATAL_FAILURE(settle());

    ASSERT_NO_FATAL_FAILURE(unmountMedium(local("m")));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return hasFile(local("m/f.txt"), changed) && m_daemon->uptodate();
        },
        kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(hasFile(m_share + "/m/f.txt", changed));
    EXPECT_EQ(conflictCopies(local("m")), 0u);
    EXPECT_EQ(conflictCopies(m_share + "/m"), 0u);
    EXPECT_FALSE(heldNamed("/m")) << "nothing it records is missing";
}

INSTANTIATE_TEST_SUITE_P(EditedOnTheMountOrByAnotherClient, UnmountReveal, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OnTheMount" : "ByAnotherClient");
                         });

// A medium bind-mounted on a synced folder gets a file from the share and one written on it;
// unmounted, the folder underneath lacks both: held and named, before and after a restart, with
// nothing removed on the share, nothing fetched underneath and nothing from there sent (a file
// written there under a medium's name stays off the share). Mounted again, it agrees with the
// share and no conflict copy is made.
TEST_F(MountRevealTest, AFolderWhoseMediumIsUnmountedIsHeldUntilMountedAgain) {
    fs::create_directories(m_share + "/mnt");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return fs::is_directory(local("mnt")); }, kSettle));
    ASSERT_NO_FATAL_FAILURE(settle());
    const std::string medium = m_dir.file("medium");
    if (!mountMedium(medium, local("mnt"))) {
        GTEST_SKIP() << "cannot mount a medium: " << m_mount_error;
    }
    WriteText(m_share + "/mnt/small.txt", "small\n");
    ASSERT_NO_FATAL_FAILURE(reindex());
    ASSERT_TRUE(WaitUntil([&] { return hasFile(medium + "/small.txt", "small\n"); }, kSettle))
        << m_daemon->statusText();
    WriteText(local("mnt/local1.txt"), "local\n");
    ASSERT_TRUE(WaitUntil([&] { return hasFile(m_share + "/mnt/local1.txt", "local\n"); }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    const std::map<std::string, std::string> on_share = filesIn(m_share + "/mnt");
    ASSERT_EQ(on_share.size(), 2u);

    ASSERT_NO_FATAL_FAILURE(unmountMedium(local("mnt")));
    ASSERT_TRUE(WaitUntil([&] { return heldNamed("/mnt"); }, kSettle)) << m_daemon->statusText();
    // Written underneath under the medium's name: not the medium's file, never sent over it.
    WriteText(local("mnt/small.txt"), "underneath\n");
    WriteText(m_share + "/mnt/later.txt", "later\n"); // a change on the share meanwhile
    ASSERT_NO_FATAL_FAILURE(reindex());
    const auto underneath = std::map<std::string, std::string>{{"small.txt", "underneath\n"}};
    const auto expect_held = [&](const char* when) {
        SCOPED_TRACE(when);
        // Long enough for the change to be pulled and the local write reported.
        std::this_thread::sleep_for(8s);
        EXPECT_TRUE(heldNamed("/mnt")) << m_daemon->statusText();
        auto share_now = filesIn(m_share + "/mnt");
        EXPECT_EQ(share_now.erase("later.txt"), 1u);
        EXPECT_EQ(share_now, on_share) << "removed or replaced on the share";
        EXPECT_EQ(filesIn(local("mnt")), underneath) << "fetched onto the disk underneath";
    };
    expect_held("held while running");
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_NO_FATAL_FAILURE(settle()); // its first pull and rescan are done
    expect_held("held after a restart");

    ASSERT_TRUE(mountAt(medium.c_str(), local("mnt"), nullptr, MS_BIND, nullptr))
        << m_mount_error;
    const auto want = std::map<std::string, std::string>{
        {"small.txt", "small\n"}, {"local1.txt", "local\n"}, {"later.txt", "later\n"}};
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !heldNamed("/mnt") && filesIn(medium) == want && m_daemon->uptodate();
        },
        kSettle))
        << m_daemon->statusText();
    EXPECT_EQ(filesIn(m_share + "/mnt"), want);
    EXPECT_EQ(conflictCopies(medium), 0u);
}

// A folder that never was a mount point, emptied by the user: its files go from the share.
TEST_F(MountRevealTest, AFolderEmptiedByTheUserStillSyncsItsRemovals) {
    WriteText(m_share + "/plain/a.txt", "a\n");
    WriteText(m_share + "/plain/b.txt", "b\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return filesIn(local("plain")).size() == 2; }, kSettle));
    ASSERT_NO_FATAL_FAILURE(settle());
    fs::remove(local("plain/a.txt"));
    fs::remove(local("plain/b.txt"));
    ASSERT_TRUE(WaitUntil(
        [&] { return filesIn(m_share + "/plain").empty() && m_daemon->uptodate(); }, kSettle))
        << m_daemon->statusText();
    EXPECT_TRUE(fs::is_directory(m_share + "/plain"));
    EXPECT_FALSE(heldNamed("/plain"));
}

} // namespace
} // namespace e2e
