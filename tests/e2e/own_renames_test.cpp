// The daemon's own renames are never the person's removals, end to end: two orvanta-syncd
// processes on one share of the stand-in. A conflict copy is made in the ordinary way (a paused,
// conf.txt edited there and by the other client, a resumed) or by a restore from a backup while a
// is stopped; then another, new, empty folder is chosen for a's share. The new folder gets the
// share's content: conf.txt stays the other client's version on every side and the conflict copy
// stays beside it; nothing is removed on the share.
#include "e2e_fixture.h"

#include "support/child_process.h"

#include <sys/wait.h>

#include <csignal>
#include <string>

namespace e2e {
namespace {

constexpr const char* kOld = "conf v1\n";
constexpr const char* kHere = "conf edited here while paused\n";
constexpr const char* kThere = "conf edited by the other client\n";
constexpr const char* kKept = "k\n";

struct ConflictCase {
    const char* name;
    bool by_restore;
    const char* copy_bytes; // what the conflict copy holds
};

void PrintTo(const ConflictCase& c, std::ostream* os) {
    *os << c.name;
}

class ConflictCopyFixture : public TwoFoldersFixture {
protected:
    // "" when t holds the other client's conf.txt, one conflict copy of bytes beside it and the
    // untouched file; else what is wrong.
    static std::string judge(const Tree& t, const std::string& bytes) {
        std::string wrong;
        size_t copies = 0;
        for (const auto& [path, entry] : t) {
            if (path == "/conf.txt") {
                wrong += entry.bytes == kThere ? "" : "conf.txt is not the other client's\n";
            } else if (path == "/keep" || (path == "/keep/k.txt" && entry.bytes == kKept)) {
            } else if (path.find("_Conflict") != std::string::npos && entry.bytes == bytes) {
                ++copies;
            } else {
                wrong += "unexpected: " + path + " (" + entry.bytes + ")\n";
            }
        }
        if (t.count("/conf.txt") == 0) {
            wrong += "conf.txt is gone\n";
        }
        if (t.count("/keep/k.txt") == 0) {
            wrong += "keep/k.txt is gone\n";
        }
        if (copies != 1) {
            wrong += std::to_string(copies) + " conflict copies of the local bytes\n";
        }
        return wrong;
    }
};

class ChosenAfterAConflictCopy : public ConflictCopyFixture,
                                 public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(ChosenAfterAConflictCopy, NothingIsRemovedOnTheShare) {
    const ConflictCase& c = GetParam();
    WriteText(m_share + "/conf.txt", kOld);
    WriteText(m_share + "/keep/k.txt", kKept);
    reindex();
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_share), "the share's first files"));

    if (c.by_restore) {
        // cp -a Sync backup (without the working folder); the other client edits; with a
        // stopped, rm -rf Sync; cp -a backup Sync.
        const std::string backup = m_dir.file("backup");
        ASSERT_EQ(testsupport::runCommand({"cp", "-a", m_a->sync(), backup}), 0);
        fs::remove_all(backup + "/" + kWorkingFolder);
        WriteText(m_b->sync() + "/conf.txt", kThere);
        ASSERT_NO_FATAL_FAILURE(expectConverged({{"/conf.txt", {'f', kThere, false}},
                                                 {"/keep", {'d', "", false}},
                                                 {"/keep/k.txt", {'f', kKept, false}}},
                                                "the other client's edit"));
        ASSERT_NO_FATAL_FAILURE(m_a->stop());
        fs::remove_all(m_a->sync());
        ASSERT_EQ(testsupport::runCommand({"cp", "-a", backup, m_a->sync()}), 0);
        ASSERT_NO_FATAL_FAILURE(m_a->start());
        ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    } else {
        ASSERT_NO_FATAL_FAILURE(m_a->pause());
        WriteText(m_a->sync() + "/conf.txt", kHere);
        WriteText(m_b->sync() + "/conf.txt", kThere);
        ASSERT_TRUE(WaitUntil(
            [&] { return testsupport::ReadBytes(m_share + "/conf.txt") == kThere; }, kSettle))
            << "the other client's edit never reached the share";
        ASSERT_NO_FATAL_FAILURE(m_a->resume());
    }
    const auto judged = [&c](const Tree& t) { return judge(t, c.copy_bytes); };
    ASSERT_NO_FATAL_FAILURE(expectSettled(judged, "the conflict copy made"));

    ASSERT_NO_FATAL_FAILURE(m_a->chooseFolder(m_dir.file("chosen")));
    ASSERT_NO_FATAL_FAILURE(expectSettled(judged, "another, new, empty folder chosen"));
    EXPECT_EQ(m_a->logged("was removed while the daemon watched"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Copy, ChosenAfterAConflictCopy,
                         testing::Values(ConflictCase{"Plain", false, kHere},
                                         ConflictCase{"ByARestore", true, kOld}),
                         [](const testing::TestParamInfo<ConflictCase>& i) {
                             return std::string(i.param.name);
                         });

// The same conflict met by a daemon whose person chose "Locally deleted files will be removed
// from your NAS", killed right after its own conflict rename emptied conf.txt's place and before
// the other client's version was placed there. conf.txt's place is empty with its row: the next
// start must not take that for the person's removal (its pull places the download before the
// rescan judges what is missing, and a removal naming the older version would be refused), so
// the share keeps the other client's version, which comes down beside the conflict copy.
class KilledAfterItsOwnConflictRename : public ConflictCopyFixture {};

TEST_F(KilledAfterItsOwnConflictRename, TheNextStartRemovesNothingOnTheShare) {
    WriteText(m_share + "/conf.txt", kOld);
    WriteText(m_share + "/keep/k.txt", kKept);
    reindex();
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_share), "the share's first files"));
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    m_a->env["ORVANTA_CRASH_AT"] = "conflict-renamed:1";
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), true));
    ASSERT_TRUE(WaitUntil([&] { return m_a->uptodate(); }, kSettle)) << m_a->statusText();

    ASSERT_NO_FATAL_FAILURE(m_a->pause());
    WriteText(m_a->sync() + "/conf.txt", kHere);
    WriteText(m_b->sync() + "/conf.txt", kThere);
    ASSERT_TRUE(
        WaitUntil([&] { return testsupport::ReadBytes(m_share + "/conf.txt") == kThere; }, kSettle))
        << "the other client's edit never reached the share";
    ASSERT_NO_FATAL_FAILURE(m_a->resume());
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return m_a->ended(status); }, kSettle))
        << "never renamed conf.txt aside for the download";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_FALSE(fs::exists(m_a->sync() + "/conf.txt")) << "killed before the download was placed";

    m_a->env.erase("ORVANTA_CRASH_AT");
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), true));
    ASSERT_NO_FATAL_FAILURE(expectSettled([](const Tree& t) { return judge(t, kHere); },
                                          "the start after the kill"));
    EXPECT_EQ(m_a->logged("was removed or moved away while the daemon was down"), 0u);
}

} // namespace
} // namespace e2e
