// Mounts below a session that changed while the daemon was not running (a disk in fstab mounted
// at boot before the daemon starts, a stick plugged in or pulled out while it is stopped), end to
// end: one orvanta-syncd process against the storage-server stand-in, with real mounts.
//   - Mounted while stopped: an older copy on the disk is not sent over the share's newer file;
//     the share's version comes down and the disk's bytes stay beside it under a conflict name.
//   - Unmounted while stopped: the folder underneath is held as a missing medium, named in
//     get_status; nothing is fetched onto it and nothing on the share changes.
//   - Restarted with every mount as it was: nothing is held, no conflict copy is made, and the
//     mounted folder is not compared as a mount change.
//   - The same disk attached at another loop device (another device number, as a USB disk in
//     another port) is the same disk, an ext4 and an xfs one alike: an edit made on it while
//     stopped goes up as the person's, with no conflict copy.
//   - Another xfs disk of the same size at the same loop device (two sticks in one port) is
//     another disk, whatever sync_mode says: its differing files are kept as conflict copies,
//     nothing of the share is replaced or removed.
// Each mount is undone when its test ends (also after a failed check); a test skips where this
// process cannot mount.
#include "mount_reveal_fixture.h"

#include "support/loop_disks.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

class MountWhileStoppedTest : public MountRevealFixture {
protected:
    // Detached after TearDown's lazy unmounts: a busy loop device frees itself once its last
    // user is gone.
    testsupport::LoopDisks m_loops;

    // The daemon stopped; the next start is startAgain().
    void stopDaemon() { ASSERT_NO_FATAL_FAILURE(m_daemon->stop()); }
    void startAgain(std::optional<bool> sync_mode = std::nullopt) {
        m_rescans_before = rootRescans();
        ASSERT_NO_FATAL_FAILURE(m_daemon->start());
        ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port(), sync_mode));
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

// A disk of each kind: ext4 is known by its fsid, xfs (whose fsid is its device number) by its
// traits, as no udev lists its UUID here.
class MountDiskKindTest : public MountWhileStoppedTest,
                          public ::testing::WithParamInterface<const char*> {
protected:
    // An image of the test's kind at path; false (with why in m_skip) when it cannot be made.
    bool makeImage(const std::string& path) {
        m_skip = testsupport::LoopDisks::makeImage(path, GetParam());
        return m_skip.empty();
    }
    // The disk at device mounted on med: false (with why in m_skip) when it cannot be.
    bool mountDisk(const std::string& device) {
        if (!mountAt(device.c_str(), local("med"), GetParam(), 0, nullptr)) {
            m_skip = "cannot mount a loop device: " + m_mount_error;
            return false;
        }
        return true;
    }
    // med unmounted, which must succeed (the stopped daemon's last holds may take a moment).
    void unmountDisk() {
        int error = 0;
        ASSERT_TRUE(WaitUntil([&] { return (error = unmount(local("med"))) == 0; }, kSettle))
            << std::strerror(error);
    }
    dev_t deviceOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_dev;
    }
    std::string m_skip;
};

// A disk in another port: an image at one loop device mounted on med, the daemon stopped, the
// image unmounted and attached at another loop device, mounted again on med, and a file on it
// edited.
// At the start the disk is the one recorded: the edit goes up as the person's, nothing is
// fetched over it, no conflict copy is made and the folder is no mount change.
TEST_P(MountDiskKindTest, TheSameDiskAtAnotherDeviceNumberIsTheSameDisk) {
    const std::string image = m_dir.file("med.img");
    if (!makeImage(image)) {
        GTEST_SKIP() << m_skip;
    }
    const std::string first = m_loops.attach(image, m_skip);
    if (first.empty()) {
        GTEST_SKIP() << m_skip;
    }
    WriteText(m_share + "/med/f.txt", "f v1 on the share\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(
        WaitUntil([&] { return hasFile(local("med/f.txt"), "f v1 on the share\n"); }, kSettle));
    ASSERT_NO_FATAL_FAILURE(settle());
    // Mounted while watched (the share's file comes onto it), its lost+found removed: a folder
    // the disk alone holds is another story.
    if (!mountDisk(first)) {
        GTEST_SKIP() << m_skip;
    }
    fs::remove(local("med/lost+found"));
    const dev_t at_first = deviceOf(local("med"));
    ASSERT_TRUE(
        WaitUntil([&] { return hasFile(local("med/f.txt"), "f v1 on the share\n"); }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(stopDaemon());

    // Another port: the image at a second loop device while the first still holds it.
    ASSERT_NO_FATAL_FAILURE(unmountDisk());
    const std::string second = m_loops.attach(image, m_skip);
    ASSERT_FALSE(second.empty()) << m_skip;
    ASSERT_NE(second, first);
    ASSERT_TRUE(mountDisk(second)) << m_skip;
    ASSERT_NE(deviceOf(local("med")), at_first) << "another device number";
    WriteText(local("med/f.txt"), "f v2 edited on the disk while stopped\n");

    ASSERT_NO_FATAL_FAILURE(startAgain());
    // Until the edit is up, or kept aside as another disk's would be.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return hasFile(m_share + "/med/f.txt", "f v2 edited on the disk while stopped\n") ||
                   conflictCopies(local("med")) != 0;
        },
        kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(hasFile(m_share + "/med/f.txt", "f v2 edited on the disk while stopped\n"))
        << "the edit goes up as the person's";
    EXPECT_TRUE(hasFile(local("med/f.txt"), "f v2 edited on the disk while stopped\n"))
        << "nothing is fetched over the edit";
    EXPECT_EQ(conflictCopies(local("med")), 0u);
    EXPECT_EQ(conflictCopies(m_share + "/med"), 0u);
    EXPECT_EQ(unwatchedChanges(), 0u) << "the same disk: no mount change";
    EXPECT_FALSE(heldNamed("/med"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, MountDiskKindTest, ::testing::Values("ext4", "xfs"),
                         [](const auto& info) { return std::string(info.param); });

// Two sticks of one kind and size in one port: an xfs disk on med holding p1-p4 is synced; while
// the daemon is stopped another client edits p2, and the disk is swapped for another one that
// comes up at the same loop device, holding older p1 and p2, an equal p3, a new o.jpg and no p4.
// Whatever the person chose for what goes missing while stopped, the other disk is another
// disk: its differing files are kept beside the share's as conflict copies, the share's files
// (the other client's edit among them) stand, p4 is not removed from the share but comes onto
// the disk, and the new file goes up.
class AnotherDiskTest : public MountWhileStoppedTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AnotherDiskTest, AnotherDiskAtTheSameDeviceNumberIsAnotherDisk) {
    const std::string ours = m_dir.file("ours.img");
    const std::string theirs = m_dir.file("theirs.img");
    for (const std::string& image : {ours, theirs}) {
        if (const std::string why = testsupport::LoopDisks::makeImage(image, "xfs"); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    // The other disk's files, written before the story (a week old).
    std::string why;
    const std::string filler = m_loops.attach(theirs, why);
    if (filler.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string stage = m_dir.file("stage");
    fs::create_directories(stage);
    if (!mountAt(filler.c_str(), stage, "xfs", 0, nullptr)) {
        GTEST_SKIP() << "cannot mount a loop device: " << m_mount_error;
    }
    const std::map<std::string, std::string> on_theirs = {
        {"p1", "p1 v0 older, on the other disk\n"},
        {"p2", "p2 v0 older, on the other disk\n"},
        {"p3", "p3 v1\n"},
        {"o.jpg", "a photo only the other disk holds\n"},
    };
    const struct timespec week_old[2] = {{1797000000, 0}, {1797000000, 0}};
    for (const auto& [name, bytes] : on_theirs) {
        WriteText(stage + "/" + name, bytes);
        ASSERT_EQ(::utimensat(AT_FDCWD, (stage + "/" + name).c_str(), week_old, 0), 0);
    }
    ASSERT_EQ(unmount(stage), 0);
    ASSERT_TRUE(m_loops.detach(filler));

    for (const char* name : {"p1", "p2", "p3", "p4"}) {
        WriteText(m_share + "/med/" + name, std::string(name) + " v1\n");
    }
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return hasFile(local("med/p4"), "p4 v1\n"); }, kSettle));
    ASSERT_NO_FATAL_FAILURE(settle());
    const std::string loop = m_loops.attach(ours, why);
    if (loop.empty()) {
        GTEST_SKIP() << why;
    }
    if (!mountAt(loop.c_str(), local("med"), "xfs", 0, nullptr)) {
        GTEST_SKIP() << "cannot mount a loop device: " << m_mount_error;
    }
    struct stat at_first {};
    ASSERT_EQ(::stat(local("med").c_str(), &at_first), 0);
    ASSERT_TRUE(WaitUntil([&] { return filesIn(local("med")).size() == 4u; }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(stopDaemon());

    WriteText(m_share + "/med/p2", "p2 v2 edited by another client\n");
    ASSERT_NO_FATAL_FAILURE(reindex());
    int error = 0;
    ASSERT_TRUE(WaitUntil([&] { return (error = unmount(local("med"))) == 0; }, kSettle))
        << std::strerror(error);
    ASSERT_TRUE(m_loops.detach(loop));
    // The same port: the other disk at the device the first one left.
    if (!WaitUntil([&] { return m_loops.attach(theirs, why, loop) == loop; },
                   std::chrono::seconds(10))) {
        GTEST_SKIP() << "the freed loop device was taken meanwhile: " << why;
    }
    ASSERT_TRUE(mountAt(loop.c_str(), local("med"), "xfs", 0, nullptr)) << m_mount_error;
    struct stat at_second {};
    ASSERT_EQ(::stat(local("med").c_str(), &at_second), 0);
    ASSERT_EQ(at_second.st_dev, at_first.st_dev) << "the same device number";

    ASSERT_NO_FATAL_FAILURE(startAgain(GetParam()));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return hasFile(local("med/p4"), "p4 v1\n") &&
                   hasFile(m_share + "/med/o.jpg", on_theirs.at("o.jpg")) && m_daemon->uptodate();
        },
        kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    const std::map<std::string, std::string> share_files = {
        {"p1", "p1 v1\n"},
        {"p2", "p2 v2 edited by another client\n"},
        {"p3", "p3 v1\n"},
        {"p4", "p4 v1\n"},
    };
    for (const auto& [name, bytes] : share_files) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(hasFile(m_share + "/med/" + name, bytes)) << "replaced or removed on the share";
        EXPECT_TRUE(hasFile(local("med/" + name), bytes));
    }
    for (const char* name : {"p1", "p2"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(keptBeside(local("med"), name, on_theirs.at(name))) << "the disk's copy";
        EXPECT_TRUE(keptBeside(m_share + "/med", name, on_theirs.at(name)));
    }
    EXPECT_EQ(conflictCopies(local("med")), 2u) << "p3 is equal";
    EXPECT_TRUE(hasFile(local("med/o.jpg"), on_theirs.at("o.jpg")));
    EXPECT_EQ(unwatchedChanges(), 1u) << "another disk: a mount change";
    EXPECT_FALSE(heldNamed("/med"));
}

INSTANTIATE_TEST_SUITE_P(Modes, AnotherDiskTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Removed" : "ReFetched"; });

} // namespace
} // namespace e2e
