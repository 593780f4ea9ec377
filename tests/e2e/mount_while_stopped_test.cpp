// Mounts below a session that changed while the daemon was not running (a disk in fstab mounted
// at boot before the daemon starts, a stick plugged in or pulled out while it is stopped), end to
// end: one orvanta-syncd process against the storage-server stand-in, with real mounts.
//   - Mounted while stopped: an older copy on the disk is not sent over the share's newer file;
//     the share's version comes down and the disk's bytes stay beside it under a conflict name.
//   - Unmounted while stopped: the folder underneath is held as a missing medium, named in
//     get_status; nothing is fetched onto it and nothing on the share changes.
//   - Restarted with every mount as it was: nothing is held, no conflict copy is made, and the
//     mounted folder is not compared as a mount change.
//   - The same ext4 disk attached at another loop device (another device number, as a USB disk
//     in another port) is the same disk: an edit made on it while stopped goes up as the
//     person's, with no conflict copy.
// Each mount is undone when its test ends (also after a failed check); a test skips where this
// process cannot mount.
#include "mount_reveal_fixture.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

class MountWhileStoppedTest : public MountRevealFixture {
protected:
    void TearDown() override {
        MountRevealFixture::TearDown(); // the mounts first (lazily): a busy loop device
        for (const std::string& device : m_loops) {
            // frees itself once its last user is gone
            const std::string cmd = "losetup -d '" + device + "' 2>/dev/null";
            if (std::system(cmd.c_str()) != 0) {
                std::printf("note: %s was not detached\n", device.c_str());
            }
        }
    }
    // The image attached at a free loop device (remembered for TearDown); "" when it cannot be.
    std::string attachLoop(const std::string& image) {
        const std::string cmd = "losetup -f --show '" + image + "' 2>/dev/null";
        FILE* out = ::popen(cmd.c_str(), "r");
        if (out == nullptr) {
            return std::string();
        }
        char line[256] = {};
        const bool got = std::fgets(line, sizeof(line), out) != nullptr;
        const int rc = ::pclose(out);
        std::string device = got ? std::string(line) : std::string();
        while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) {
            device.pop_back();
        }
        if (rc != 0 || device.rfind("/dev/loop", 0) != 0) {
            return std::string();
        }
        m_loops.push_back(device);
        return device;
    }
    std::vector<std::string> m_loops;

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

// The recipe: an ext4 image at one loop device mounted on med, the daemon stopped, the
// image unmounted and attached at another loop device, mounted again on med, and a file on it
// edited. At the start the disk is the one recorded: the edit goes up as the person's, nothing
// is fetched over it, no conflict copy is made and the folder is no mount change.
TEST_F(MountWhileStoppedTest, TheSameDiskAtAnotherDeviceNumberIsTheSameDisk) {
    const std::string image = m_dir.file("med.img");
    const std::string make = "truncate -s 64M '" + image + "' && mkfs.ext4 -q '" + image + "'";
    if (std::system(make.c_str()) != 0) {
        GTEST_SKIP() << "cannot make an ext4 image";
    }
    const std::string first = attachLoop(image);
    if (first.empty()) {
        GTEST_SKIP() << "cannot attach a loop device";
    }
    WriteText(m_share + "/med/f.txt", "f v1 on the share\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(
        WaitUntil([&] { return hasFile(local("med/f.txt"), "f v1 on the share\n"); }, kSettle));
    ASSERT_NO_FATAL_FAILURE(settle());
    // Mounted while watched (the share's file comes onto it), its lost+found removed: a folder
    // the disk alone holds is another story.
    if (!mountAt(first.c_str(), local("med"), "ext4", 0, nullptr)) {
        GTEST_SKIP() << "cannot mount a loop device: " << m_mount_error;
    }
    fs::remove(local("med/lost+found"));
    struct stat at_first {};
    ASSERT_EQ(::stat(local("med").c_str(), &at_first), 0);
    ASSERT_TRUE(
        WaitUntil([&] { return hasFile(local("med/f.txt"), "f v1 on the share\n"); }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(stopDaemon());

    // Another port: the image at a second loop device while the first still holds it.
    int error = 0;
    ASSERT_TRUE(WaitUntil([&] { return (error = unmount(local("med"))) == 0; }, kSettle))
        << std::strerror(error);
    const std::string second = attachLoop(image);
    ASSERT_FALSE(second.empty());
    ASSERT_NE(second, first);
    ASSERT_TRUE(mountAt(second.c_str(), local("med"), "ext4", 0, nullptr)) << m_mount_error;
    struct stat at_second {};
    ASSERT_EQ(::stat(local("med").c_str(), &at_second), 0);
    ASSERT_NE(at_second.st_dev, at_first.st_dev) << "another device number";
    WriteText(local("med/f.txt"), "f v2 edited on the disk while stopped\n");

    ASSERT_NO_FATAL_FAILURE(startAgain());
    ASSERT_TRUE(WaitUntil(
        [&] { return hasFile(m_share + "/med/f.txt", "f v2 edited on the disk while stopped\n"); },
        kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(hasFile(local("med/f.txt"), "f v2 edited on the disk while stopped\n"))
        << "nothing is fetched over the edit";
    EXPECT_EQ(conflictCopies(local("med")), 0u);
    EXPECT_EQ(conflictCopies(m_share + "/med"), 0u);
    EXPECT_EQ(unwatchedChanges(), 0u) << "the same disk: no mount change";
    EXPECT_FALSE(heldNamed("/med"));
}

} // namespace
} // namespace e2e
