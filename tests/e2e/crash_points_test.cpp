// Kill -9 at each named crash point of daemon a during a two-way sync; started again at once
// (its pid file and the event database's -wal left behind), every side must come back equal
// with nothing lost, nothing outside the session folders touched and the records agreeing with
// the disk. Each case prints whether its point was reached and the outcome of each check.
//
// scripts/test runs each point once at its first pass on a small tree; scripts/crash sets
// ORVANTA_CRASH_FULL=1 (the full tree) and ORVANTA_CRASH_PASSES=1,2,10 (the passes to kill at).
#include "crash_suite.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

const char* const kPoints[] = {
    // upload: sent, reply not read; reply read, row not committed; row committed, status not
    // written
    "upload-sent",
    "upload-replied",
    "upload-committed",
    // download: payload complete, not in place; in place, not committed; the local file renamed
    // aside for a conflict, the download not placed
    "download-complete",
    "download-placed",
    // a batch of small downloads renamed into place, their folders not synced, no row written;
    // the batch's rows committed together, no event finished
    "download-batch-renamed",
    "download-batch-committed",
    "conflict-renamed",
    // the recycle rename done, its records not written; inside an event-database write
    "recycle-renamed",
    "event-db-transaction",
    // a pull's records handed on, its sync id not stored; half-way through a rescan
    "pull-pushed",
    "rescan-half",
    // during a transfer: after a block of an upload's or a download's payload
    "upload-block",
    "download-block",
    // a local removal, a rename's old name among them: decided, not sent; sent, its answer not
    // read; answered, its row not forgotten
    "remove-decided",
    "remove-sent",
    "remove-answered",
};

std::vector<int> Passes() {
    std::vector<int> out;
    const char* text = std::getenv("ORVANTA_CRASH_PASSES");
    std::istringstream in(text != nullptr && *text != 0 ? text : "1");
    for (std::string n; std::getline(in, n, ',');) {
        out.push_back(std::stoi(n));
    }
    return out;
}

class CrashPointsTest : public CrashSuite, public ::testing::WithParamInterface<const char*> {};

TEST_P(CrashPointsTest, KilledAtThePointComesBackWhole) {
    ASSERT_NO_FATAL_FAILURE(buildFixture());
    const std::vector<int> passes = Passes();
    for (size_t round = 0; round < passes.size(); ++round) {
        const int pass = passes[round];
        const std::string at = std::string(GetParam()) + ":" + std::to_string(pass);
        SCOPED_TRACE(at);
        const int kills_before = m_kills;
        const size_t reached_before = m_reached;
        // Armed from a start of its own, as a daemon the user starts again.
        ASSERT_NO_FATAL_FAILURE(m_a->stop());
        m_a->env["ORVANTA_CRASH_AT"] = at;
        ASSERT_NO_FATAL_FAILURE(m_a->start());
        ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), true));

        // The conflicting edits follow at once, while a may still be busy with the others. Each
        // pass edits files of its own.
        ASSERT_NO_FATAL_FAILURE(editRound(static_cast<int>(round)));
        ASSERT_NO_FATAL_FAILURE(conflictRound(static_cast<int>(round)));
        if (std::string(GetParam()) == "rescan-half") {
            // A running daemon rescans once after its start; more rescans come from here.
            ASSERT_NO_FATAL_FAILURE(overflowRescans(pass));
        }
        if (std::string(GetParam()) == "pull-pushed") {
            // The round's changes come down in a few pulls; more come from here, one by one.
            ASSERT_NO_FATAL_FAILURE(spacedShareChanges(pass, static_cast<int>(round)));
        }
        ASSERT_NO_FATAL_FAILURE(settle("after the edits"));
        const CrashChecks c = check();
        const bool reached = m_reached > reached_before;
        const long from_kill =
            static_cast<long>(c.conflict_copies) - static_cast<long>(m_expected_conflicts);
        std::printf("crash point %s: %s (kills %d); stale pid file %s, -wal left %s\n%s"
                    "  conflict copies: %zu, of them caused by the kill alone: %ld\n",
                    at.c_str(), reached ? "reached" : "NEVER REACHED", m_kills - kills_before,
                    m_stale_pid ? "yes" : "no", m_wal_left ? "yes" : "no", Report(c).c_str(),
                    c.conflict_copies, from_kill);
        std::fflush(stdout);
        EXPECT_TRUE(reached) << "the point was never passed " << pass << " times";
        EXPECT_TRUE(c.passed()) << Report(c);
        EXPECT_EQ(from_kill, 0) << "conflict copies that no edit caused; all of them:\n"
                                << c.conflict_names;
        // The next pass starts from the settled state, disarmed.
        m_a->env.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Points, CrashPointsTest, ::testing::ValuesIn(kPoints),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

} // namespace
} // namespace e2e

namespace e2e {
namespace {

class CrashRemovalTest : public CrashSuite {};

// A removal no record reported (lost to a queue overflow) is decided by the rescan that
// follows; killed before it is sent, the daemon is started again with a merge, which must send
// it rather than bring the file back: the decision is noted before it is queued.
TEST_F(CrashRemovalTest, ARemovalFoundByARescanSurvivesAKillBeforeItIsSent) {
    ASSERT_NO_FATAL_FAILURE(buildFixture());
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    m_a->env["ORVANTA_CRASH_AT"] = "remove-decided:1";
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), true));
    ASSERT_NO_FATAL_FAILURE(waitUptodate());

    // Stopped, a's queue fills with changes of the excluded name; the removal after them finds
    // no room, so only the rescan after the overflow can find it.
    const std::string scratch = m_a->sync() + "/" + kExcludedName;
    const std::string gone = fileName(3, SuiteSizes().folders);
    ASSERT_TRUE(m_a->signal(SIGSTOP));
    ASSERT_NO_FATAL_FAILURE(FillChangeQueue(scratch));
    removeOn(m_a->sync(), gone);
    ASSERT_TRUE(m_a->signal(SIGCONT));
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return m_a->ended(status); }, kSettle))
        << "a never decided the removal of " << gone;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(CountOf(m_a->standardError(), "crash point remove-decided reached"), 1u);
    ASSERT_EQ(::unlink(scratch.c_str()), 0) << scratch;

    // Started again as after a session added anew: the merge judges what is missing.
    m_a->env.clear();
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    ASSERT_NO_FATAL_FAILURE(settle("after the restart"));
    const CrashChecks c = check();
    EXPECT_TRUE(c.passed()) << Report(c);
}

// Killed once its removal is sent and before the answer is read: the server has removed the
// file, and the person makes a new one at the same name while the daemon is down. The server's
// removal that the next pull brings is the daemon's own (recorded before it went), so the new
// file is not judged against it: it keeps its name and goes up, with no conflict copy.
TEST_F(CrashRemovalTest, ANewFileWhereARemovalWasSentBeforeAKillKeepsItsName) {
    ASSERT_NO_FATAL_FAILURE(buildFixture());
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    m_a->env["ORVANTA_CRASH_AT"] = "remove-sent:1";
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), true));
    ASSERT_NO_FATAL_FAILURE(waitUptodate());

    const std::string gone = fileName(5, SuiteSizes().folders);
    removeOn(m_a->sync(), gone);
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return m_a->ended(status); }, kSettle))
        << "a never sent the removal of " << gone;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(CountOf(m_a->standardError(), "crash point remove-sent reached"), 1u);
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(m_share + gone); }, kSettle))
        << "the server never took the removal of " << gone;
    put(m_a->sync(), gone, "made anew while the daemon was down\n");

    // Started again as the tray application adds a session it synced before.
    m_a->env.clear();
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), true));
    ASSERT_NO_FATAL_FAILURE(settle("after the restart"));
    const CrashChecks c = check();
    EXPECT_TRUE(c.passed()) << Report(c);
    EXPECT_EQ(c.conflict_copies, 0u) << c.conflict_names;
    EXPECT_EQ(testsupport::ReadBytes(m_share + gone), "made anew while the daemon was down\n");
}

} // namespace
} // namespace e2e
