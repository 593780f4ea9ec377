// A start judging a folder a stick revealed, killed at each point of its path, end to end: one
// orvanta-syncd process against the storage-server stand-in, with a real mount. The share holds
// m/f.txt and m/doc1.txt newer than the stick's copies, and m/g.txt, which the stick lacks; the
// stick is mounted on m while the daemon is stopped. The start is killed at one crash point and
// the daemon started again: that start judges m as the first did. The share keeps its versions
// and g.txt, the stick's bytes stay beside them under conflict names, nothing is removed.
#include "mount_reveal_fixture.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

namespace e2e {
namespace {

constexpr const char* kF = "f v2 newest, from another client\n";
constexpr const char* kDoc = "doc1 v2 newest, from another client\n";
constexpr const char* kG = "g only on the share\n";
constexpr const char* kStickF = "f v0 old copy on the stick\n";
constexpr const char* kStickDoc = "doc1 v0 old copy on the stick\n";

class KilledWhileJudgingARevealedFolder : public MountRevealFixture,
                                          public ::testing::WithParamInterface<const char*> {
protected:
    // The share's versions in m, the stick's bytes kept beside them, in folder.
    bool judged(const std::string& folder) const {
        return hasFile(folder + "/f.txt", kF) && hasFile(folder + "/doc1.txt", kDoc) &&
               hasFile(folder + "/g.txt", kG) && keptBeside(folder, "f.txt", kStickF) &&
               keptBeside(folder, "doc1.txt", kStickDoc);
    }
};

TEST_P(KilledWhileJudgingARevealedFolder, TheNextStartJudgesItTheSameWay) {
    WriteText(m_share + "/m/f.txt", kF);
    WriteText(m_share + "/m/doc1.txt", kDoc);
    WriteText(m_share + "/m/g.txt", kG);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return hasFile(local("m/g.txt"), kG); }, kSettle));
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(m_daemon->stop());

    const std::string stick = m_dir.file("stick");
    fs::create_directories(stick);
    if (!mountAt("tmpfs", stick, "tmpfs", 0, "size=8m,mode=0755")) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << m_mount_error;
    }
    WriteText(stick + "/f.txt", kStickF);
    WriteText(stick + "/doc1.txt", kStickDoc);
    const struct timespec old_time[2] = {{1735689600, 0}, {1735689600, 0}}; // 2025-01-01
    for (const char* name : {"/f.txt", "/doc1.txt"}) {
        ASSERT_EQ(::utimensat(AT_FDCWD, (stick + name).c_str(), old_time, 0), 0);
    }
    ASSERT_TRUE(mountAt(stick.c_str(), local("m"), nullptr, MS_BIND, nullptr)) << m_mount_error;

    m_daemon->env["ORVANTA_CRASH_AT"] = std::string(GetParam()) + ":1";
    m_rescans_before = rootRescans();
    ASSERT_NO_FATAL_FAILURE(m_daemon->start());
    ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    int status = 0;
    bool killed = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            killed = m_daemon->ended(status);
            return killed || (judged(local("m")) && m_daemon->uptodate());
        },
        kSettle))
        << m_daemon->statusText();
    if (!killed) {
        GTEST_SKIP() << GetParam() << " is not on this start's path";
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    m_daemon->env.erase("ORVANTA_CRASH_AT");
    m_rescans_before = rootRescans();
    ASSERT_NO_FATAL_FAILURE(m_daemon->start());
    ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    ASSERT_TRUE(WaitUntil([&] { return judged(local("m")) && m_daemon->uptodate(); }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(judged(local("m")));
    EXPECT_TRUE(judged(m_share + "/m")) << "nothing older replaces the share's version";
    EXPECT_EQ(conflictCopies(local("m")), 2u);
    EXPECT_EQ(conflictCopies(m_share + "/m"), 2u);
    EXPECT_EQ(m_daemon->logged("was removed while the daemon watched"), 0u);
}

INSTANTIATE_TEST_SUITE_P(CrashPoint, KilledWhileJudgingARevealedFolder,
                         testing::Values("rescan-half", "conflict-renamed", "download-complete",
                                         "copy-synced", "download-placed", "download-batch-renamed",
                                         "download-batch-committed"),
                         [](const testing::TestParamInfo<const char*>& i) {
                             std::string name = i.param;
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
} // namespace e2e
