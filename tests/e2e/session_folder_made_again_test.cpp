// The session folder made again, empty, at its path (`rm -rf Sync; mkdir Sync`), end to end: one
// orvanta-syncd process against the storage-server stand-in. The folder never was a medium of
// its own, so its emptiness is the person's doing, not a missing disk: the share's content comes
// down into it, with the daemon running (the session added again once the folder is back, as
// the tray application does) and across a restart, in either choice of what a start does with
// what went missing. Nothing is removed on the share.
#include "mount_reveal_fixture.h"

#include <optional>
#include <ostream>
#include <string>

namespace e2e {
namespace {

constexpr const char* kA = "a: the share's\n";
constexpr const char* kB = "b: deeper\n";

struct MadeAgainCase {
    const char* name;
    bool daemon_running;
    std::optional<bool> sync_mode; // as the tray application sends it; none: left out
};

void PrintTo(const MadeAgainCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionFolderMadeAgainTest : public MountRevealFixture,
                                   public ::testing::WithParamInterface<MadeAgainCase> {
protected:
    // get_status says the session's folder is lost.
    bool folderLost() {
        PObject status = m_daemon->status();
        if (!status["session_list"].isArray() || status["session_list"].asArray().empty()) {
            return false;
        }
        const PObject& s = status["session_list"].asArray()[0];
        return s["status"].asString().str() == "error" &&
               s["error_type"].asInt32() == ERR_SYNCFOLDER_MISS;
    }
    bool holdsTheShare() {
        return hasFile(local("seed.txt"), "seed\n") && hasFile(local("d/a.txt"), kA) &&
               hasFile(local("d/e/b.txt"), kB);
    }
};

TEST_P(SessionFolderMadeAgainTest, TheSharesContentComesDownAndNothingGoesFromTheShare) {
    const MadeAgainCase& c = GetParam();
    WriteText(m_share + "/d/a.txt", kA);
    WriteText(m_share + "/d/e/b.txt", kB);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return holdsTheShare(); }, kSettle)) << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    const Tree share = ReadTree(m_share);

    const std::string sync = m_daemon->sync();
    if (c.daemon_running) {
        fs::remove_all(sync);
        ASSERT_TRUE(WaitUntil([&] { return folderLost(); }, kSettle)) << m_daemon->statusText();
        fs::create_directory(sync);
        m_rescans_before = rootRescans();
        ASSERT_NO_FATAL_FAILURE(m_daemon->addSessionAgain());
    } else {
        ASSERT_NO_FATAL_FAILURE(m_daemon->stop());
        fs::remove_all(sync);
        fs::create_directory(sync);
        m_rescans_before = rootRescans();
        ASSERT_NO_FATAL_FAILURE(m_daemon->start());
        ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port(), c.sync_mode));
    }
    ASSERT_TRUE(WaitUntil([&] { return holdsTheShare() && m_daemon->uptodate(); }, kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(TreeDiff(share, ReadTree(m_share)), "") << "the share changed";
    EXPECT_EQ(TreeDiff(share, ReadTree(sync)), "") << "the folder holds what the share holds";
    EXPECT_EQ(m_daemon->logged("is empty while its records list items"), 0u);
    // Filled by the start's pull (its records of items recorded and missing are fetched back
    // under the fetch-back mark of another folder) or by the start's rescan, which says the
    // folder was made again when it still finds it empty: either way no absence is taken for
    // the person's removal.
    EXPECT_EQ(m_daemon->logged("its removal goes to the server"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Daemon, SessionFolderMadeAgainTest,
                         ::testing::Values(MadeAgainCase{"Running", true, std::nullopt},
                                           MadeAgainCase{"StoppedReFetched", false, false},
                                           MadeAgainCase{"StoppedRemovedFromTheShare", false,
                                                         true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
