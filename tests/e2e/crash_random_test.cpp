// Random kills: kill -9 of either daemon at random moments while all three sides are edited at
// random (creations, edits, renames, removals, folders moved or removed whole; on a killed
// daemon's side also while it is down and at once after its start, which is as the tray
// application starts it: a merge) and the stand-in holds each reply back a random time, so that
// replies on the daemons' parallel connections come back out of order; then every side must
// come back whole: nothing lost, nothing removed or moved away back. Each run prints its two
// seeds; ORVANTA_CRASH_SEED=<seed> runs the same edits and kill times again,
// ORVANTA_CRASH_JITTER_SEED=<seed> the same hold-backs.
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
        // Started again as the tray application adds its sessions: a merge, which must carry
        // out what the person removed or moved while the daemon was down.
        m_restart_sync_mode = std::nullopt;
    }

    enum Where { kOnA, kOnB, kInShare };
    std::string rootOf(Where w) {
        return w == kOnA ? m_a->sync() : (w == kOnB ? m_b->sync() : m_share);
    }

    // One random edit on side w, on a name only that side ever edits, so that every outcome is
    // known; a share edit is indexed again by the caller. Files lie in folders of their side,
    // which are moved or removed whole too.
    void randomEdit(std::mt19937& rng, Where w) {
        std::vector<std::string>& names = m_owned[w];
        std::vector<std::string>& groups = m_groups[w];
        const std::string root = rootOf(w);
        const unsigned what = names.empty() ? 0 : rng() % 10;
        const size_t size = rng() % 5 == 0 ? 524288 + rng() % 200000 : 1 + rng() % 40000;
        const std::string bytes = CrashNoise(size, static_cast<uint32_t>(rng()));
        if (what <= 2) {
            if (groups.empty() || rng() % 4 == 0) {
                groups.push_back("/random/" + std::to_string(w) + "/g" + std::to_string(m_next++));
            }
            const std::string rel =
                groups[rng() % groups.size()] + "/n" + std::to_string(m_next++) + ".bin";
            put(root, rel, bytes, rng() % 7 == 0);
            names.push_back(rel);
            return;
        }
        if (what >= 7) {
            const size_t at = rng() % groups.size();
            const std::string group = groups[at];
            if (!fs::exists(root + group)) {
                return; // not there yet: its side has not received it
            }
            const auto below = [&group](const std::string& n) {
                return n.compare(0, group.size() + 1, group + "/") == 0;
            };
            if (what <= 8) {
                const std::string to = group + "m" + std::to_string(m_next++);
                moveFolderOn(root, group, to);
                for (std::string& n : names) {
                    if (below(n)) {
                        n = to + n.substr(group.size());
                    }
                }
                groups[at] = to;
            } else {
                removeOn(root, group);
                m_deleted.insert(group);
                std::erase_if(names, below);
                groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(at));
            }
            return;
        }
        const size_t at = rng() % names.size();
        if (!fs::exists(root + names[at])) {
            return; // not there yet: its side has not received it
        }
        if (what <= 4) {
            put(root, names[at], bytes);
        } else if (what == 5) {
            const std::string to = names[at] + ".r" + std::to_string(m_next++);
            renameOn(root, names[at], to);
            names[at] = to;
        } else {
            removeOn(root, names[at]);
            names.erase(names.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }

    // A few random edits on the side of a daemon that is down or was just started again.
    void editsAroundTheKill(std::mt19937& rng, Where w) {
        for (unsigned e = rng() % 3; e > 0; --e) {
            randomEdit(rng, w);
        }
    }

    // kills kill -9 of either daemon at random moments of random edits, then the checks;
    // strict_copies: a conflict copy fails the run too.
    void runKills(int kills, bool strict_copies);

    std::vector<std::string> m_owned[3];
    std::vector<std::string> m_groups[3]; // each side's folders of its files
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
        // Edits on the killed daemon's side while it is down, and within a second of its
        // start again (before or while its folder is being watched).
        if (rng() % 2 == 0) {
            ASSERT_NO_FATAL_FAILURE(m_a->killHard());
            ASSERT_NO_FATAL_FAILURE(editsAroundTheKill(rng, kOnA));
            ASSERT_NO_FATAL_FAILURE(reviveIfKilled());
            ASSERT_NO_FATAL_FAILURE(editsAroundTheKill(rng, kOnA));
            ++killed_a;
        } else {
            ASSERT_NO_FATAL_FAILURE(m_b->killHard());
            ASSERT_NO_FATAL_FAILURE(editsAroundTheKill(rng, kOnB));
            ASSERT_NO_FATAL_FAILURE(m_b->start());
            ASSERT_NO_FATAL_FAILURE(m_b->attach(m_server->port(), m_restart_sync_mode));
            ASSERT_NO_FATAL_FAILURE(editsAroundTheKill(rng, kOnB));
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
