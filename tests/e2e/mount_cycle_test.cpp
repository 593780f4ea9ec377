// A disk mounted, edited and unmounted again and again below a session, end to end: one
// orvanta-syncd process against the storage-server stand-in, with real mounts.
//   - The copy underneath that each unmount reveals holds a version the share had: it is
//     replaced by the newest edit, with no conflict copy on any side, cycle after cycle.
//   - Bytes put underneath that the share never had are kept under a conflict name, once.
// Each mount is undone when its test ends (also after a failed check); a test skips where this
// process cannot mount.
#include "mount_reveal_fixture.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace e2e {
namespace {

class MountCycleTest : public MountRevealFixture {
protected:
    // mount(8) with a loop device: the image's file system on target, remembered for TearDown.
    bool mountImage(const std::string& image, const std::string& target) {
        const std::string cmd = "mount -o loop '" + image + "' '" + target + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) {
            m_mount_error = "mount -o loop failed";
            return false;
        }
        m_mounts.push_back(target);
        return true;
    }
    void unmountMedium(const std::string& target) {
        // The daemon may still hold a file of the disk open for a moment after it settled.
        int error = 0;
        ASSERT_TRUE(WaitUntil([&] { return (error = unmount(target)) == 0; }, kSettle))
            << std::strerror(error);
    }
};

// An ext4 image mounted on m (holding nothing at first), its f.txt edited and the image
// unmounted, three times.
TEST_F(MountCycleTest, UnmountsAfterEditsOnTheDiskLeaveNoConflictCopy) {
    const std::string image = m_dir.file("m.img");
    // Without lost+found: a folder the disk alone holds is missing underneath after the
    // unmount, and the folder would be held as a missing medium instead (another story).
    const std::string make = "truncate -s 64M '" + image + "' && mkfs.ext4 -q '" + image + "'";
    const std::string staging = m_dir.file("staging");
    fs::create_directories(staging);
    if (std::system(make.c_str()) != 0 || !mountImage(image, staging)) {
        GTEST_SKIP() << "cannot make and mount an ext4 image";
    }
    fs::remove(staging + "/lost+found");
    ASSERT_NO_FATAL_FAILURE(unmountMedium(staging));
    WriteText(m_share + "/m/f.txt", "f v1 on the share\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return hasFile(local("m/f.txt"), "f v1 on the share\n"); },
                          kSettle));
    ASSERT_NO_FATAL_FAILURE(settle());

    std::string newest = "f v1 on the share\n";
    for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        if (!mountImage(image, local("m"))) {
            if (cycle == 1) {
                GTEST_SKIP() << "cannot mount a loop device";
            }
            FAIL() << m_mount_error;
        }
        ASSERT_TRUE(WaitUntil([&] { return hasFile(local("m/f.txt"), newest); }, kSettle))
            << m_daemon->statusText();
        ASSERT_NO_FATAL_FAILURE(settle());
        newest = "f v" + std::to_string(cycle + 1) + " edited on the disk\n";
        WriteText(local("m/f.txt"), newest);
        ASSERT_TRUE(WaitUntil([&] { return hasFile(m_share + "/m/f.txt", newest); }, kSettle))
            << m_daemon->statusText();
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_NO_FATAL_FAILURE(unmountMedium(local("m")));
        ASSERT_TRUE(WaitUntil([&] { return hasFile(local("m/f.txt"), newest); }, kSettle))
            << m_daemon->statusText();
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(conflictCopies(local("m")), 0u);
        EXPECT_EQ(conflictCopies(m_share + "/m"), 0u);
    }
    EXPECT_TRUE(hasFile(m_share + "/m/f.txt", newest));
    EXPECT_FALSE(heldNamed("/m"));
    // Mounted once more: the disk holds the newest edit and nothing else came onto it.
    ASSERT_TRUE(mountImage(image, local("m"))) << m_mount_error;
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(hasFile(local("m/f.txt"), newest));
    EXPECT_EQ(conflictCopies(local("m")), 0u);
    EXPECT_EQ(conflictCopies(m_share + "/m"), 0u);
}

// While a medium is mounted on m, f.txt underneath is rewritten (through the folder opened
// before the mount) with bytes the share never had. The unmount reveals them: they are kept
// under a conflict name, once; a second cycle adds none.
TEST_F(MountCycleTest, BytesTheShareNeverHadAreKeptUnderAConflictNameOnce) {
    WriteText(m_share + "/m/f.txt", "f v1 on the share\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return hasFile(local("m/f.txt"), "f v1 on the share\n"); },
                          kSettle));
    ASSERT_NO_FATAL_FAILURE(settle());
    const int underneath = ::open(local("m").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(underneath, 0) << std::strerror(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{underneath};

    const std::string medium = m_dir.file("medium");
    const std::string never = "written underneath, never on the share\n";
    std::string newest = "f v1 on the share\n";
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        if (cycle == 1 ? !mountMedium(medium, local("m"))
                       : !mountAt(medium.c_str(), local("m"), nullptr, MS_BIND, nullptr)) {
            GTEST_SKIP() << "cannot mount a medium: " << m_mount_error;
        }
        ASSERT_TRUE(WaitUntil([&] { return hasFile(local("m/f.txt"), newest); }, kSettle))
            << m_daemon->statusText();
        ASSERT_NO_FATAL_FAILURE(settle());
        if (cycle == 1) {
            const int fd = ::openat(underneath, "f.txt", O_WRONLY | O_TRUNC | O_CLOEXEC);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            ASSERT_EQ(::write(fd, never.data(), never.size()),
                      static_cast<ssize_t>(never.size()));
            ::close(fd);
        }
        newest = "f v" + std::to_string(cycle + 1) + " edited on the medium\n";
        WriteText(local("m/f.txt"), newest);
        ASSERT_TRUE(WaitUntil([&] { return hasFile(m_share + "/m/f.txt", newest); }, kSettle))
            << m_daemon->statusText();
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_NO_FATAL_FAILURE(unmountMedium(local("m")));
        ASSERT_TRUE(WaitUntil(
            [&] { return hasFile(local("m/f.txt"), newest) && m_daemon->uptodate(); }, kSettle))
            << m_daemon->statusText();
        ASSERT_NO_FATAL_FAILURE(settle());
    }
    EXPECT_TRUE(hasFile(m_share + "/m/f.txt", newest));
    EXPECT_EQ(conflictCopies(local("m")), 1u);
    EXPECT_TRUE(keptBeside(local("m"), "f.txt", never));
    EXPECT_EQ(conflictCopies(m_share + "/m"), 1u);
    EXPECT_TRUE(keptBeside(m_share + "/m", "f.txt", never));
}

} // namespace
} // namespace e2e
