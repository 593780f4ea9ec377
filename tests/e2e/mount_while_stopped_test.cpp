// Mounts below a session that changed while the daemon was not running (a disk in fstab mounted
// at boot before the daemon starts, a stick plugged in or pulled out while it is stopped), end to
// end: one orvanta-syncd process against the storage-server stand-in, with real mounts.
//   - Mounted while stopped: an older copy on the disk is not sent over the share's newer file;
//     the share's version comes down and the disk's bytes stay beside it under a conflict name.
//   - Unmounted while stopped: the folder underneath is held as a missing medium, named in
//     get_status; nothing is fetched onto it and nothing on the share changes.
//   - Restarted with every mount as it was: nothing is held, no conflict copy is made, and the
//     mounted folder is not compared as a mount change.
// Each mount is undone when its test ends (also after a failed check); a test skips where this
// process cannot mount.
#include "mount_reveal_fixture.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <map>
#include <string>

namespace e2e {
namespace {

using namespace std::chrono_literals;

class MountWhileStoppedTest : public MountRevealFixture {
protected:
    // The daemon stopped; the next start is startAgain().
    void stopDaemon() { ASSERT_NO_FATAL_FAILURE(m_daemon->stop()); }
    void startAgain() {
        m_rescans_before = rootRescans();
        ASSERT_NO_FATAL_FAILURE(m_daemon->start());
        ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    }
    // The start's notes of mount changes made while nobody watched.
    size_t unwatchedChanges() { return m_daemon->logged("while it was not watched"); }
};

constexpr const char* kNewest = "f v2 newest\n";
constexpr const char* kStick = "f v0 old copy on the stick\n";

// The first recipe: the share's m/f.txt is newer than the stick's copy, which is
// bind-mounted on m while the daemon is stopped.
TEST_F(MountWhileStoppedTest, AnOlderCopyMountedWhileStoppedIsNotSentOverTheShare) {
    WriteText(m_share + "/m/f.txt", kNewest);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return hasFile(local("m/f.txt"), kNewest); }, kSettle));
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(stopDaemon());

    const std::string stick = m_dir.file("stick");
    fs::create_directories(stick);
    if (!mountAt("tmpfs", stick, "tmpfs", 0, "size=8m,mode=0755")) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << m_mount_error;
    }
    WriteText(stick + "/f.txt", kStick);
    const struct timespec old_time[2] = {{1735689600, 0}, {1735689600, 0}}; // 2025-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, (stick + "/f.txt").c_str(), old_time, 0), 0);
    ASSERT_TRUE(mountAt(stick.c_str(), local("m"), nullptr, MS_BIND, nullptr)) << m_mount_error;

    ASSERT_NO_FATAL_FAILURE(startAgain());
    ASSERT_TRUE(WaitUntil(
        [&] {
            return hasFile(local("m/f.txt"), kNewest) && keptBeside(local("m"), "f.txt", kStick) &&
                   m_daemon->uptodate();
        },
        kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(hasFile(m_share + "/m/f.txt", kNewest));
    EXPECT_EQ(conflictCopies(local("m")), 1u);
    EXPECT_TRUE(keptBeside(m_share + "/m", "f.txt", kStick)) << "the stick's bytes are kept";
    EXPECT_EQ(unwatchedChanges(), 1u);
}

// The second recipe: a medium mounted on mnt holds a file from the share and one written
// on it; it is unmounted while the daemon is stopped. At the start the folder underneath (empty)
// is held and named, before and after one more restart: nothing is fetched onto it, nothing on
// the share changes. Mounted again, it syncs without a conflict copy.
TEST_F(MountWhileStoppedTest, AMediumUnmountedWhileStoppedIsHeld) {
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

    ASSERT_NO_FATAL_FAILURE(stopDaemon());
    ASSERT_NO_FATAL_FAILURE(unmountMedium(local("mnt")));
    ASSERT_NO_FATAL_FAILURE(startAgain());
    ASSERT_TRUE(WaitUntil([&] { return heldNamed("/mnt"); }, kSettle)) << m_daemon->statusText();
    const auto expect_held = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_NO_FATAL_FAILURE(settle()); // the start's rescan and a pull are done
        EXPECT_TRUE(heldNamed("/mnt")) << m_daemon->statusText();
        EXPECT_EQ(filesIn(m_share + "/mnt"), on_share) << "removed or replaced on the share";
        EXPECT_TRUE(filesIn(local("mnt")).empty()) << "fetched onto the disk underneath";
    };
    expect_held("at the start after the unmount");
    ASSERT_NO_FATAL_FAILURE(restart());
    expect_held("after one more restart");

    ASSERT_TRUE(mountAt(medium.c_str(), local("mnt"), nullptr, MS_BIND, nullptr))
        << m_mount_error;
    ASSERT_TRUE(WaitUntil([&] { return !heldNamed("/mnt") && m_daemon->uptodate(); }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(filesIn(medium), on_share);
    EXPECT_EQ(filesIn(m_share + "/mnt"), on_share);
    EXPECT_EQ(conflictCopies(medium), 0u);
}

// Restarted twice with the medium mounted all along, and once with a file edited on it while
// stopped: nothing is held, no conflict copy is made, the folder is never compared as a mount
// change, and the edit is sent as the person's.
TEST_F(MountWhileStoppedTest, ARestartWithEveryMountAsItWasChangesNothing) {
    fs::create_directories(m_share + "/mnt");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return fs::is_directory(local("mnt")); }, kSettle));
    ASSERT_NO_FATAL_FAILURE(settle());
    const std::string medium = m_dir.file("medium");
    if (!mountMedium(medium, local("mnt"))) {
        GTEST_SKIP() << "cannot mount a medium: " << m_mount_error;
    }
    WriteText(local("mnt/f.txt"), "f v1\n");
    ASSERT_TRUE(WaitUntil([&] { return hasFile(m_share + "/mnt/f.txt", "f v1\n"); }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    const size_t compared = m_daemon->logged("is compared after its mount change");
    const std::string disk_rescan = "rescaning directory '" + local("mnt") + "'";
    const size_t disk_rescans = m_daemon->logged(disk_rescan); // the live mount's

    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(stopDaemon());
    WriteText(local("mnt/f.txt"), "f v2 edited while stopped\n");
    ASSERT_NO_FATAL_FAILURE(startAgain());
    ASSERT_TRUE(WaitUntil(
        [&] { return hasFile(m_share + "/mnt/f.txt", "f v2 edited while stopped\n"); }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());

    EXPECT_FALSE(heldNamed("/mnt"));
    EXPECT_EQ(conflictCopies(local("mnt")), 0u);
    EXPECT_EQ(conflictCopies(m_share + "/mnt"), 0u);
    EXPECT_EQ(unwatchedChanges(), 0u);
    EXPECT_EQ(m_daemon->logged("is compared after its mount change"), compared);
    EXPECT_EQ(m_daemon->logged(disk_rescan), disk_rescans)
        << "the disk is compared by the start's rescan of the session folder alone";
}

} // namespace
} // namespace e2e
