// What the person removes or moves while the daemon is down, or a moment after a kill, is carried
// out when it is started again with sync_mode true ("Locally deleted files will be removed from
// your NAS"): nothing removed or moved away comes back, on any side; only a file another client
// changed meanwhile is kept, at its old place. Each case ends with the crash suite's four checks.
#include "crash_suite.h"

#include <sys/wait.h>

#include <string>

namespace e2e {
namespace {

class CrashWhileDownTest : public CrashSuite {
protected:
    std::string file(int i) const { return fileName(i, SuiteSizes().folders); }
    static std::string folder(int i) { return std::string("/d0") + std::to_string(i); }

    void settleAndCheck(const std::string& what) {
        ASSERT_NO_FATAL_FAILURE(settle(what));
        const CrashChecks c = check();
        EXPECT_TRUE(c.passed()) << Report(c);
        EXPECT_EQ(c.conflict_copies, 0u) << c.conflict_names;
    }
};

// Killed after the server took an upload and before its row was written; then, while it is
// down, the person removes that file and one synced long before. The start must send both
// removals instead of fetching the files back.
TEST_F(CrashWhileDownTest, RemovalsWhileDownAfterAnUploadLostItsRowStayRemoved) {
    ASSERT_NO_FATAL_FAILURE(buildFixture());
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    m_a->env["ORVANTA_CRASH_AT"] = "upload-replied:1";
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), m_restart_sync_mode));
    ASSERT_NO_FATAL_FAILURE(waitUptodate());

    const std::string edited = file(2);
    put(m_a->sync(), edited, CrashNoise(9000, 77));
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return m_a->ended(status); }, kSettle))
        << "a never reached the point after its upload";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(testsupport::ReadBytes(m_share + edited), CrashNoise(9000, 77))
        << "the server never took the upload";

    removeOn(m_a->sync(), edited);
    removeOn(m_a->sync(), file(10)); // synced long ago, untouched since
    ASSERT_NO_FATAL_FAILURE(reviveIfKilled());
    ASSERT_NO_FATAL_FAILURE(settleAndCheck("after the removals while down"));
    EXPECT_FALSE(fs::exists(m_share + edited));
    EXPECT_FALSE(fs::exists(m_share + file(10)));
}

// Folders moved while the daemon is down after a kill, and at once after it is started again
// (before or while its folder is being watched): the old folders must not come back beside the
// new ones.
TEST_F(CrashWhileDownTest, FoldersMovedAroundAKillStayMoved) {
    ASSERT_NO_FATAL_FAILURE(buildFixture());
    ASSERT_NO_FATAL_FAILURE(m_a->killHard());
    moveFolderOn(m_a->sync(), folder(1), "/moved-while-down");
    ASSERT_NO_FATAL_FAILURE(reviveIfKilled());
    moveFolderOn(m_a->sync(), folder(2), "/moved-after-the-start");
    removeOn(m_a->sync(), folder(3));
    ASSERT_NO_FATAL_FAILURE(settleAndCheck("after the moves around the kill"));
    for (int i : {1, 2, 3}) {
        EXPECT_FALSE(fs::exists(m_share + folder(i))) << folder(i);
    }
}

struct StoppedChange {
    const char* name;
    bool rename; // else removed
};

void PrintTo(const StoppedChange& c, std::ostream* out) {
    *out << c.name;
}

class StoppedFolderChangeTest : public CrashWhileDownTest,
                                public ::testing::WithParamInterface<StoppedChange> {};

// A folder renamed or removed while the daemon was stopped, one file in it changed by another
// client meanwhile: the rename or removal is carried out, and only the changed file stays at
// its old place, with the other client's bytes.
TEST_P(StoppedFolderChangeTest, OnlyTheFileChangedElsewhereStays) {
    ASSERT_NO_FATAL_FAILURE(buildFixture());
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    const std::string from = folder(3);
    if (GetParam().rename) {
        moveFolderOn(m_a->sync(), from, "/d03-renamed");
    } else {
        removeOn(m_a->sync(), from);
        m_deleted.insert(from);
    }
    const std::string changed = file(11); // in /d03
    const std::string bytes = CrashNoise(12000, 4242);
    put(m_b->sync(), changed, bytes);
    ASSERT_TRUE(WaitUntil([&] { return testsupport::ReadBytes(m_share + changed) == bytes; },
                          kSettle))
        << "b's change never reached the share";

    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), m_restart_sync_mode));
    ASSERT_NO_FATAL_FAILURE(settleAndCheck("after the start"));
    std::vector<std::string> left;
    for (const auto& [rel, e] : ReadTree(m_share + from)) {
        left.push_back(rel);
    }
    EXPECT_EQ(left, std::vector<std::string>{changed.substr(from.size())})
        << "the share's " << from << " holds more than the changed file";
}

const StoppedChange kStoppedChanges[] = {{"Renamed", true}, {"Removed", false}};

INSTANTIATE_TEST_SUITE_P(Stopped, StoppedFolderChangeTest, ::testing::ValuesIn(kStoppedChanges),
                         [](const ::testing::TestParamInfo<StoppedChange>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace e2e
