// Random kills: kill -9 of either daemon at random moments while all three sides are edited at
// random (creations, edits, renames, removals) and the stand-in holds each reply back a random
// time, so that replies on the daemons' parallel connections come back out of order; then every
// side must come back whole. Each run prints its two seeds; ORVANTA_CRASH_SEED=<seed> runs the
// same edits and kill times again, ORVANTA_CRASH_JITTER_SEED=<seed> the same hold-backs.
// scripts/crash N runs it with ORVANTA_CRASH_KILLS=N; without that variable it is skipped.
#include "crash_suite.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace e2e {
namespace {

// The seed in the variable name, or a fresh one when it is unset.
uint32_t SeedFrom(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? static_cast<uint32_t>(std::stoul(text))
                                         : std::random_device{}();
}

// The longest hold-back of a reply: long enough to reorder the workers' replies, short against
// the daemons' own time-outs.
constexpr int kJitterMaxMs = 150;

class CrashRandomTest : public CrashSuite {
protected:
    void SetUp() override {
        m_seed = SeedFrom("ORVANTA_CRASH_SEED");
        m_jitter_seed = SeedFrom("ORVANTA_CRASH_JITTER_SEED");
        m_server_faults = {"--jitter",
                           std::to_string(m_jitter_seed) + ":" + std::to_string(kJitterMaxMs)};
        CrashSuite::SetUp();
    }

    enum Where { kOnA, kOnB, kInShare };
    std::string rootOf(Where w) {
        return w == kOnA ? m_a->sync() : (w == kOnB ? m_b->sync() : m_share);
    }

    // One random edit on side w, on a name only that side ever edits, so that every outcome is
    // known; a share edit is indexed again by the caller.
    void randomEdit(std::mt19937& rng, Where w) {
        std::vector<std::string>& names = m_owned[w];
        const std::string root = rootOf(w);
        const unsigned what = names.empty() ? 0 : rng() % 4;
        const size_t size = rng() % 5 == 0 ? 524288 + rng() % 200000 : 1 + rng() % 40000;
        const std::string bytes = CrashNoise(size, static_cast<uint32_t>(rng()));
        if (what == 0) {
            const std::string rel =
                "/random/" + std::to_string(w) + "/n" + std::to_string(m_next++) + ".bin";
            put(root, rel, bytes, rng() % 7 == 0);
            names.push_back(rel);
            return;
        }
        const size_t at = rng() % names.size();
        if (!fs::exists(root + names[at])) {
            return; // not there yet: its side has not received it
        }
        if (what == 1) {
            put(root, names[at], bytes);
        } else if (what == 2) {
            const std::string to = names[at] + ".r" + std::to_string(m_next++);
            renameOn(root, names[at], to);
            names[at] = to;
        } else {
            removeOn(root, names[at]);
            names.erase(names.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }

    // kills kill -9 of either daemon at random moments of random edits, then the checks;
    // strict_copies: a conflict copy fails the run too.
    void runKills(int kills, bool strict_copies);

    std::vector<std::string> m_owned[3];
    int m_next = 0;
    uint32_t m_seed = 0;
    uint32_t m_jitter_seed = 0;
};

void CrashRandomTest::runKills(int kills, bool strict_copies) {
    const uint32_t seed = m_seed;
    const std::string again = "ORVANTA_CRASH_SEED=" + std::to_string(seed) +
                              " ORVANTA_CRASH_JITTER_SEED=" + std::to_string(m_jitter_seed);
    std::printf("random kills: %d, %s\n", kills, again.c_str());
    std::fflush(stdout);
    RecordProperty("seed", std::to_string(seed));
    RecordProperty("jitter_seed", std::to_string(m_jitter_seed));
    std::mt19937 rng(seed);

    ASSERT_NO_FATAL_FAILURE(buildFixture());
    int killed_a = 0;
    int killed_b = 0;
    for (int k = 0; k < kills; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k + 1) + " of " + again);
        bool share_edited = false;
        for (unsigned e = 1 + rng() % 4; e > 0; --e) {
            const Where w = static_cast<Where>(rng() % 3);
            randomEdit(rng, w);
            share_edited = share_edited || w == kInShare;
        }
        if (share_edited) {
            ASSERT_NO_FATAL_FAILURE(reindex());
        }
        // A random moment within the next two seconds.
        const auto wake =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(rng() % 2000);
        (void)WaitUntil([&] { return std::chrono::steady_clock::now() >= wake; },
                        std::chrono::seconds(3));
        if (rng() % 2 == 0) {
            ASSERT_NO_FATAL_FAILURE(m_a->killHard());
            ASSERT_NO_FATAL_FAILURE(reviveIfKilled());
            ++killed_a;
        } else {
            ASSERT_NO_FATAL_FAILURE(m_b->killHard());
            ASSERT_NO_FATAL_FAILURE(m_b->start());
            ASSERT_NO_FATAL_FAILURE(m_b->attach(m_server->port(), true));
            ++killed_b;
        }
    }
    ASSERT_NO_FATAL_FAILURE(settle("after the random kills"));
    const CrashChecks c = check();
    std::printf("random kills (%s): a %d, b %d; stale pid file %s, -wal left %s\n%s"
                "  conflict copies caused by the kills: %zu\n",
                again.c_str(), killed_a, killed_b, m_stale_pid ? "yes" : "no",
                m_wal_left ? "yes" : "no", Report(c).c_str(), c.conflict_copies);
    EXPECT_TRUE(c.passed()) << Report(c) << "again with " << again;
    if (strict_copies) {
        EXPECT_EQ(c.conflict_copies, 0u) << "no edit of the random run conflicts with another; "
                                            "the copies:\n"
                                         << c.conflict_names;
    }
}

TEST_F(CrashRandomTest, KilledAtRandomWhileEveryoneEditsComesBackWhole) {
    const char* kills_text = std::getenv("ORVANTA_CRASH_KILLS");
    if (kills_text == nullptr || *kills_text == 0) {
        GTEST_SKIP() << "scripts/crash N runs the random kills";
    }
    runKills(std::stoi(kills_text), true);
}

// The suite's own short run: fifteen kills of either daemon on the small tree, so that every
// run of the tests kills at new random moments (its seeds are printed to run it again). It
// asks for the four checks (all sides equal, nothing lost or brought back, nothing outside
// touched, records agreeing); conflict copies a kill caused are printed, and the scripted long
// run above fails on them.
TEST_F(CrashRandomTest, FifteenRandomKillsOfTwoDaemonsComeBackWhole) {
    runKills(15, false);
}

} // namespace
} // namespace e2e
