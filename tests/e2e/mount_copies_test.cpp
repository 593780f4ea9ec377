// Downloads placed by copying them into a file system mounted below the session folder, end to
// end: the daemon's copy (".orvanta-part-...") never reaches the share, and one a kill left is
// gone after the next start; a file system too small for a file sets the download aside with
// one report, fetches it only a few times, lets the rest of the session sync, and holds nothing
// open on the mount.
#include "mount_fixture.h"

#include "core/rooted_copy.h"
#include "sync/lasting_failure.h"

#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

using MountCopiesTest = MountFixture;

bool anyCopyIn(const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& n) { return IsPartFileName(n); });
}

std::string patterned(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    return bytes;
}

// Killed once the copy is whole and synced beside its target, not yet renamed into place: after
// the restart the file arrives, the copy is gone from the folder and never reached the share.
TEST_F(MountCopiesTest, ACopyAKillLeftIsRemovedAtTheNextStartAndNeverSynced) {
    fs::create_directories(m_share + "/m");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(settleWith("m"));
    if (!mountAt("tmpfs", local("m"), "tmpfs", 0, "size=32m,mode=0755")) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << m_mount_error;
    }
    ASSERT_NO_FATAL_FAILURE(m_daemon->stop());
    const std::string big = patterned(6u << 20);
    WriteText(m_share + "/m/big.bin", big);
    ASSERT_NO_FATAL_FAILURE(reindex());

    m_daemon->env["ORVANTA_CRASH_AT"] = "copy-synced:1";
    ASSERT_NO_FATAL_FAILURE(m_daemon->start());
    ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->ended(status); }, kSettle))
        << "the copy was never made";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_TRUE(anyCopyIn(namesIn(local("m")))) << "the kill left no copy to test with";

    m_daemon->env.clear();
    ASSERT_NO_FATAL_FAILURE(m_daemon->start());
    ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    ASSERT_TRUE(WaitUntil(
        [&] { return hasFile(local("m/big.bin"), big) && m_daemon->uptodate(); }, kSettle))
        << m_daemon->statusText();
    EXPECT_EQ(namesIn(local("m")), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(namesIn(m_share + "/m"), std::vector<std::string>{"big.bin"});
}

// A server file larger than the mounted file system: set aside after its tries with one report
// naming the folder, fetched a few times at most; a small file elsewhere arrives meanwhile, and
// the mount can be unmounted (nothing of the daemon's is open on it).
TEST_F(MountCopiesTest, AFullFileSystemSetsTheDownloadAsideAndHoldsNothingOpen) {
    fs::create_directories(m_share + "/full");
    fs::create_directories(m_share + "/other");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(settleWith("full"));
    if (!mountAt("tmpfs", local("full"), "tmpfs", 0, "size=2m,mode=0755")) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << m_mount_error;
    }
    const size_t size = 6u << 20;
    WriteText(m_share + "/full/big.bin", patterned(size));
    ASSERT_NO_FATAL_FAILURE(reindex());
    const std::string reason = NoSpaceInFolderReason(ustring("/full")).str();
    ASSERT_TRUE(WaitUntil([&] { return setAside("/full/big.bin", reason); }, kSettle))
        << m_daemon->status().toString().str();
    WriteText(m_share + "/other/small.txt", "small\n");
    ASSERT_NO_FATAL_FAILURE(reindex());
    ASSERT_TRUE(WaitUntil([&] { return hasFile(local("other/small.txt"), "small\n"); }, kSettle))
        << m_daemon->statusText();
    // A while for more tries, were there any.
    std::this_thread::sleep_for(10s);
    EXPECT_LE(downloadsOfAtLeast(size), 3u) << "fetched again and again";
    EXPECT_EQ(reportsOf(reason), 1u);
    EXPECT_TRUE(setAside("/full/big.bin", reason));
    EXPECT_FALSE(anyCopyIn(namesIn(local("full"))));
    EXPECT_FALSE(anyCopyIn(namesIn(m_share + "/full")));
    EXPECT_EQ(unmount(local("full")), 0) << "the mount is held busy";
}

} // namespace
} // namespace e2e
