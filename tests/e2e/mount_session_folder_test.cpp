// A session folder that is itself a mounted disk, unmounted while the daemon is stopped, with an
// older copy of a file left in the folder underneath, end to end: one orvanta-syncd process
// against the storage-server stand-in, with real mounts. The folder was recorded as a medium of
// its own when it was watched: on its parent's disk now, it stands for the missing disk,
// whatever the bare mount folder holds. add_session holds it at once, however often it is
// offered (the tray application offers a held share again): nothing of it is watched,
// rescanned, pulled or synced, so a removal and a new file underneath and a new file of another
// client's change nothing, and the reply names the missing medium. Mounted again and the
// session added again, it syncs as before. Unmounted while the daemon runs, the session is held
// within seconds and get_status names its medium.
// A session folder that is itself a disk image (ext4, known by its fsid; xfs, by its traits),
// attached at another loop device while the daemon was stopped, as a USB disk in another port:
// the same folder, so an edit made on it meanwhile goes up as the person's, with no conflict
// copy and no comparison in full.
// The mounts are undone and the loop devices detached when the test ends (also after a failed
// check); a test skips where this process cannot mount.
#include "mount_reveal_fixture.h"

#include "core/folder_state.h"
#include "support/loop_disks.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

class MountSessionFolderTest : public MountRevealFixture {};

TEST_F(MountSessionFolderTest, TheBareMountFolderIsHeldAtAddSessionWhateverItHolds) {
    WriteText(m_share + "/d/a.txt", "a\n");
    const std::string sync = m_daemon->sync();
    const std::string disk = m_dir.file("disk");
    // The older copy underneath, hidden by the disk.
    WriteText(sync + "/d/a.txt", "an older a\n");
    if (!mountMedium(disk, sync)) {
        GTEST_SKIP() << "cannot mount a medium: " << m_mount_error;
    }
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return hasFile(disk + "/d/a.txt", "a\n"); }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());

    ASSERT_NO_FATAL_FAILURE(m_daemon->stop());
    ASSERT_NO_FATAL_FAILURE(unmountMedium(sync));
    ASSERT_TRUE(hasFile(sync + "/d/a.txt", "an older a\n"));
    // A removal and a new file underneath, a new file of another client's.
    fs::remove(sync + "/d/a.txt");
    WriteText(sync + "/stray.txt", "written into the bare mount folder\n");
    WriteText(m_share + "/d/other.txt", "another client's\n");
    ASSERT_NO_FATAL_FAILURE(reindex());
    const Tree share = ReadTree(m_share);
    const Tree underneath = ReadTree(sync);

    ASSERT_NO_FATAL_FAILURE(m_daemon->start());
    ASSERT_NO_FATAL_FAILURE(m_daemon->linkOnly(m_server->port()));
    const std::string reason = "the medium of folder '" + sync + "' is not mounted";
    // Offered as the tray offers a held share, a few times over a few seconds.
    for (int offer = 0; offer < 4; ++offer) {
        SCOPED_TRACE(offer);
        const PObject reply = m_daemon->offerSession();
        EXPECT_EQ(reply["error"].asString().str(), reason) << reply.toString().c_str();
        EXPECT_EQ(reply["error_type"].asInt32(), ERR_SYNCFOLDER_MISS);
        EXPECT_EQ(reply[kFolderStateKey].asString().str(), kFolderMediumMissing);
        PObject status = m_daemon->status();
        EXPECT_FALSE(status["session_list"].isArray() && !status["session_list"].asArray().empty())
            << status.toString().c_str();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    EXPECT_GT(m_daemon->logged("the medium recorded for it"), 0u);
    EXPECT_EQ(TreeDiff(underneath, ReadTree(sync)), "") << "the folder underneath was changed";
    EXPECT_EQ(TreeDiff(share, ReadTree(m_share)), "") << "the share changed";

    // The disk back: the session, added again as the tray application does, syncs on it.
    ASSERT_TRUE(mountAt(disk.c_str(), sync, nullptr, MS_BIND, nullptr)) << m_mount_error;
    m_rescans_before = rootRescans();
    const PObject accepted = m_daemon->offerSession();
    EXPECT_FALSE(accepted.hasMember("error")) << accepted.toString().c_str();
    ASSERT_TRUE(
        WaitUntil([&] { return hasFile(disk + "/d/other.txt", "another client's\n"); }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(hasFile(disk + "/d/a.txt", "a\n"));
    EXPECT_TRUE(hasFile(m_share + "/d/a.txt", "a\n"));
    EXPECT_FALSE(fs::exists(m_share + "/stray.txt")) << "the bare folder's file was sent";
    EXPECT_EQ(conflictCopies(disk + "/d"), 0u);
    EXPECT_EQ(TreeDiff(ReadTree(m_share), ReadTree(disk)), "");
}

class SessionFolderDiskTest : public MountRevealFixture,
                              public ::testing::WithParamInterface<const char*> {
protected:
    // Detached after TearDown's lazy unmounts.
    testsupport::LoopDisks m_loops;
};

TEST_P(SessionFolderDiskTest, TheSessionFolderDiskAtAnotherDeviceNumberIsTheSameFolder) {
    const std::string sync = m_daemon->sync();
    const std::string image = m_dir.file("sync.img");
    if (const std::string why = testsupport::LoopDisks::makeImage(image, GetParam());
        !why.empty()) {
        GTEST_SKIP() << why;
    }
    std::string why;
    const std::string first = m_loops.attach(image, why);
    if (first.empty()) {
        GTEST_SKIP() << why;
    }
    if (!mountAt(first.c_str(), sync, GetParam(), 0, nullptr)) {
        GTEST_SKIP() << "cannot mount a loop device: " << m_mount_error;
    }
    fs::remove(sync + "/lost+found"); // a folder the disk alone holds is another story
    struct stat at_first {};
    ASSERT_EQ(::stat(sync.c_str(), &at_first), 0);
    WriteText(m_share + "/d/a.txt", "a v1\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return hasFile(sync + "/d/a.txt", "a v1\n"); }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(m_daemon->stop());

    // Another port: the image at a second loop device while the first still holds it.
    int error = 0;
    ASSERT_TRUE(WaitUntil([&] { return (error = unmount(sync)) == 0; }, kSettle))
        << std::strerror(error);
    const std::string second = m_loops.attach(image, why);
    ASSERT_FALSE(second.empty()) << why;
    ASSERT_TRUE(mountAt(second.c_str(), sync, GetParam(), 0, nullptr)) << m_mount_error;
    struct stat at_second {};
    ASSERT_EQ(::stat(sync.c_str(), &at_second), 0);
    ASSERT_NE(at_second.st_dev, at_first.st_dev) << "another device number";
    WriteText(sync + "/d/a.txt", "a v2 edited on the disk while stopped\n");

    m_rescans_before = rootRescans();
    ASSERT_NO_FATAL_FAILURE(m_daemon->start());
    ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    // Until the edit is up, or kept aside as another folder's would be.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return hasFile(m_share + "/d/a.txt", "a v2 edited on the disk while stopped\n") ||
                   conflictCopies(sync + "/d") != 0;
        },
        kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(hasFile(m_share + "/d/a.txt", "a v2 edited on the disk while stopped\n"))
        << "the edit goes up as the person's";
    EXPECT_TRUE(hasFile(sync + "/d/a.txt", "a v2 edited on the disk while stopped\n"))
        << "nothing is fetched over the edit";
    EXPECT_EQ(conflictCopies(sync + "/d"), 0u);
    EXPECT_EQ(conflictCopies(m_share + "/d"), 0u);
    EXPECT_EQ(m_daemon->logged("is not the one its records were written for"), 0u)
        << "the same folder";
}

INSTANTIATE_TEST_SUITE_P(Kinds, SessionFolderDiskTest, ::testing::Values("ext4", "xfs"),
                         [](const auto& info) { return std::string(info.param); });

// The same disk unmounted while the daemon runs (a bind mount here, whose unmount no watch
// reports; the mount table does): within seconds get_status names the session's missing medium,
// as add_session's refusal does, not a folder gone. Nothing underneath is sent, nothing is
// fetched onto it. Mounted again and added again, the session syncs as before.
TEST_F(MountSessionFolderTest, AnUnmountWhileRunningIsNamedForTheMediumAtOnce) {
    WriteText(m_share + "/d/a.txt", "a\n");
    const std::string sync = m_daemon->sync();
    const std::string disk = m_dir.file("disk");
    WriteText(sync + "/d/a.txt", "an older a\n");
    if (!mountMedium(disk, sync)) {
        GTEST_SKIP() << "cannot mount a medium: " << m_mount_error;
    }
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return hasFile(disk + "/d/a.txt", "a\n"); }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());

    ASSERT_NO_FATAL_FAILURE(unmountMedium(sync));
    ASSERT_TRUE(hasFile(sync + "/d/a.txt", "an older a\n"));
    const std::string reason = "the medium of folder '" + sync + "' is not mounted";
    const auto namedForItsMedium = [&] {
        PObject status = m_daemon->status();
        if (!status["session_list"].isArray() || status["session_list"].asArray().empty()) {
            return false;
        }
        const PObject& s = status["session_list"].asArray()[0];
        return s["status"].asString().str() == "error" &&
               s["error_type"].asInt32() == ERR_SYNCFOLDER_MISS &&
               s[kFolderStateKey].asString().str() == kFolderMediumMissing &&
               s["reason"].asString().str() == reason;
    };
    ASSERT_TRUE(WaitUntil(namedForItsMedium, std::chrono::seconds(10))) << m_daemon->statusText();
    EXPECT_GT(m_daemon->logged("is unmounted"), 0u);
    // A removal and a new file underneath, a new file of another client's.
    fs::remove(sync + "/d/a.txt");
    WriteText(sync + "/stray.txt", "written into the bare mount folder\n");
    WriteText(m_share + "/d/other.txt", "another client's\n");
    ASSERT_NO_FATAL_FAILURE(reindex());
    const Tree share = ReadTree(m_share);
    const Tree underneath = ReadTree(sync);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(namedForItsMedium()) << m_daemon->statusText();
    EXPECT_EQ(TreeDiff(underneath, ReadTree(sync)), "") << "the folder underneath was changed";
    EXPECT_EQ(TreeDiff(share, ReadTree(m_share)), "") << "the share changed";

    // The disk back: the session, added again as the tray application does, syncs on it.
    ASSERT_TRUE(mountAt(disk.c_str(), sync, nullptr, MS_BIND, nullptr)) << m_mount_error;
    m_rescans_before = rootRescans();
    ASSERT_NO_FATAL_FAILURE(m_daemon->addSessionAgain());
    ASSERT_TRUE(
        WaitUntil([&] { return hasFile(disk + "/d/other.txt", "another client's\n"); }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(hasFile(disk + "/d/a.txt", "a\n"));
    EXPECT_TRUE(hasFile(m_share + "/d/a.txt", "a\n"));
    EXPECT_FALSE(fs::exists(m_share + "/stray.txt")) << "the bare folder's file was sent";
    EXPECT_EQ(conflictCopies(disk + "/d"), 0u);
    EXPECT_EQ(TreeDiff(ReadTree(m_share), ReadTree(disk)), "");
}

} // namespace
} // namespace e2e
