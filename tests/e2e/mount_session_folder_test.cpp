// A session folder that is itself a mounted disk, unmounted while the daemon is stopped, with a
// file written into the empty mount folder meanwhile, end to end: one orvanta-syncd process
// against the storage-server stand-in, with real mounts. The folder was recorded as a medium of
// its own when it was watched: on its parent's disk now, it stands for the missing disk, however
// little it holds. The session is held ("Sync Folder is miss"): nothing of the share is fetched
// onto the home disk, the stray file is not sent, and nothing on the share changes. Mounted
// again and the session added again, it syncs as before.
// The mount is undone when the test ends (also after a failed check); the test skips where this
// process cannot mount.
#include "mount_reveal_fixture.h"

#include <sys/mount.h>

#include <string>
#include <vector>

namespace e2e {
namespace {

class MountSessionFolderTest : public MountRevealFixture {};

TEST_F(MountSessionFolderTest, AStrayFileInTheBareMountFolderFetchesNothingOntoIt) {
    WriteText(m_share + "/d/a.txt", "a\n");
    const std::string sync = m_daemon->sync();
    const std::string disk = m_dir.file("disk");
    if (!mountMedium(disk, sync)) {
        GTEST_SKIP() << "cannot mount a medium: " << m_mount_error;
    }
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return hasFile(disk + "/d/a.txt", "a\n"); }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    const Tree share = ReadTree(m_share);

    ASSERT_NO_FATAL_FAILURE(m_daemon->stop());
    ASSERT_NO_FATAL_FAILURE(unmountMedium(sync));
    WriteText(sync + "/stray.txt", "written into the bare mount folder\n");
    ASSERT_NO_FATAL_FAILURE(m_daemon->start());
    ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->logged("the medium is missing") > 0; }, kSettle))
        << m_daemon->statusText();
    PObject status = m_daemon->status();
    ASSERT_TRUE(status["session_list"].isArray() && !status["session_list"].asArray().empty());
    EXPECT_EQ(status["session_list"].asArray()[0]["error_type"].asInt32(), ERR_SYNCFOLDER_MISS);
    Tree left = ReadTree(sync);
    EXPECT_EQ(
        TreeDiff({{"/stray.txt", {'f', "written into the bare mount folder\n", false}}}, left), "")
        << "fetched onto the home disk";
    EXPECT_EQ(TreeDiff(share, ReadTree(m_share)), "") << "the share changed";

    // The disk back: the session, added again as the tray application does, syncs on it.
    ASSERT_TRUE(mountAt(disk.c_str(), sync, nullptr, MS_BIND, nullptr)) << m_mount_error;
    m_rescans_before = rootRescans();
    ASSERT_NO_FATAL_FAILURE(m_daemon->addSessionAgain());
    WriteText(m_share + "/d/new.txt", "new\n");
    ASSERT_NO_FATAL_FAILURE(reindex());
    ASSERT_TRUE(WaitUntil([&] { return hasFile(disk + "/d/new.txt", "new\n"); }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(hasFile(disk + "/d/a.txt", "a\n"));
    EXPECT_TRUE(hasFile(m_share + "/d/a.txt", "a\n"));
    EXPECT_FALSE(fs::exists(m_share + "/stray.txt")) << "the bare folder's file was sent";
}

} // namespace
} // namespace e2e
