// Random kills: kill -9 of either daemon at random moments while all three sides are edited at
// random (creations, edits, renames, removals, folders moved or removed whole; on a killed
// daemon's side also while it is down and at once after its start, which is as the tray
// application starts it: a merge) and the stand-in holds each reply back a random time, so that
// replies on the daemons' parallel connections come back out of order; then every side must
// come back whole: nothing lost, nothing removed or moved away back. Each run prints its two
// seeds; ORVANTA_CRASH_SEED=<seed> runs the same edits and kill times again,
// ORVANTA_CRASH_JITTER_SEED=<seed> the same hold-backs.
// Run in both sync_modes the tray application sends at a start. With sync_mode 0 ("Locally
// deleted files will be re-fetched from your NAS") an item removed or moved away where its daemon
// could not see it (while it was down) comes back from the share, and one it saw stays removed;
// with sync_mode 1 ("Locally deleted files will be removed from your NAS") both stay removed.
// So that the run knows which removals its daemon saw, with sync_mode 0 a kill waits until the
// daemon has noted the removals made on its side, and the edits after a start wait until its
// folder is watched.
// scripts/crash N runs it with ORVANTA_CRASH_KILLS=N; without that variable it is skipped.
#include "crash_suite.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <sstream>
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

// The sync_mode a killed daemon is started again with, as the tray application sends it.
struct RestartMode {
    const char* name;
    bool removes_on_share; // sync_mode 1; else 0
};

void PrintTo(const RestartMode& m, std::ostream* os) {
    *os << m.name;
}

// How long a kill waits for its daemon to note the removals made on its side; past it, a removal
// not noted yet is one the daemon did not see.
constexpr std::chrono::seconds kNoteWait{30};

class CrashRandomTest : public CrashSuite, public ::testing::WithParamInterface<RestartMode> {
protected:
    void SetUp() override {
        m_seed = SeedFrom("ORVANTA_CRASH_SEED");
        m_jitter_seed = SeedFrom("ORVANTA_CRASH_JITTER_SEED");
        m_server_faults = {"--jitter",
                           std::to_string(m_jitter_seed) + ":" + std::to_string(kJitterMaxMs)};
        CrashSuite::SetUp();
        // Started again as the tray application adds its sessions, with the person's choice.
        m_refetch = !GetParam().removes_on_share;
        m_restart_sync_mode = GetParam().removes_on_share;
    }

    enum Where { kOnA, kOnB, kInShare };
    std::string rootOf(Where w) {
        return w == kOnA ? m_a->sync() : (w == kOnB ? m_b->sync() : m_share);
    }
    SyncDaemon& daemonOf(Where w) { return w == kOnA ? *m_a : *m_b; }

    // A name side w removed or moved away: while its daemon ran, or while it was down.
    void gone(Where w, const std::string& rel) {
        if (w != kInShare) {
            (m_down[w] ? m_gone_down[w] : m_gone_running[w]).push_back(rel);
        }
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
            if (std::any_of(m_back.begin(), m_back.end(),
                            [&below](const auto& b) { return below(b.first); })) {
                return; // an item to be fetched back lies there: it is judged where it was
            }
            if (what <= 8) {
                const std::string to = group + "m" + std::to_string(m_next++);
                moveFolderOn(root, group, to);
                gone(w, group);
                for (std::string& n : names) {
                    if (below(n)) {
                        n = to + n.substr(group.size());
                    }
                }
                groups[at] = to;
            } else {
                removeOn(root, group);
                gone(w, group);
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
            gone(w, names[at]);
            names[at] = to;
        } else {
            removeOn(root, names[at]);
            gone(w, names[at]);
            names.erase(names.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }

    // A few random edits on the side of a daemon that is down or was just started again.
    void editsAroundTheKill(std::mt19937& rng, Where w) {
        for (unsigned e = rng() % 3; e > 0; --e) {
            randomEdit(rng, w);
        }
    }

    // The recorded items of d at or below the names in gone whose removal d has not noted
    // (removal_seen_table, at the item or a folder above): what a start fetches back with
    // sync_mode 0. Read by the sqlite3 shell; none when it failed.
    std::optional<std::vector<std::string>> notNoted(SyncDaemon& d,
                                                     const std::vector<std::string>& gone);

    // Kills the daemon of side w. With sync_mode 0, first waits until it has noted every removal
    // made on its side since its start: one it has not noted by then it did not see.
    void killSide(Where w);
    // Side w's daemon is down and its side edited: with sync_mode 0, what it had recorded and did
    // not see go is expected back from the share; the rest of those names may come back or not
    // (an upload of ours the share took while its reply was lost comes down again).
    void expectFetchedBack(Where w);
    // Starts the daemon of side w again, as the tray application does.
    void restartSide(Where w);

    // kills kill -9 of either daemon at random moments of random edits, then the checks;
    // strict_copies: a conflict copy fails the run too.
    void runKills(int kills, bool strict_copies);

    std::vector<std::string> m_owned[3];
    std::vector<std::string> m_groups[3]; // each side's folders of its files
    int m_next = 0;
    uint32_t m_seed = 0;
    uint32_t m_jitter_seed = 0;
    bool m_refetch = true; // sync_mode 0
    bool m_down[3] = {};   // the side's daemon is down
    std::vector<std::string> m_gone_running[3]; // removed or moved away since its daemon's start
    std::vector<std::string> m_gone_down[3];    // removed or moved away where it could not see
};

// Whether rel is at or below folder.
bool AtOrBelow(const std::string& rel, const std::string& folder) {
    return rel == folder || rel.compare(0, folder.size() + 1, folder + "/") == 0;
}

std::optional<std::vector<std::string>>
CrashRandomTest::notNoted(SyncDaemon& d, const std::vector<std::string>& gone) {
    std::vector<std::string> out;
    if (gone.empty()) {
        return out;
    }
    const std::string db = d.home() + "/session-config/db/event-db.sqlite";
    int status = -1;
    const std::string rows =
        testsupport::sqliteShell(db, "SELECT path FROM event_table WHERE isExist = 1;", &status);
    if (status != 0) {
        return std::nullopt;
    }
    const std::string notes =
        testsupport::sqliteShell(db, "SELECT path FROM removal_seen_table;", &status);
    if (status != 0) {
        return std::nullopt;
    }
    std::vector<std::string> noted;
    std::istringstream in_notes(notes);
    for (std::string line; std::getline(in_notes, line);) {
        noted.push_back(line);
    }
    std::istringstream in_rows(rows);
    for (std::string row; std::getline(in_rows, row);) {
        const auto covers = [&row](const std::string& p) { return AtOrBelow(row, p); };
        if (std::any_of(gone.begin(), gone.end(), covers) &&
            std::none_of(noted.begin(), noted.end(), covers)) {
            out.push_back(row);
        }
    }
    return out;
}

void CrashRandomTest::killSide(Where w) {
    SyncDaemon& d = daemonOf(w);
    std::vector<std::string>& running = m_gone_running[w];
    if (m_refetch && !running.empty()) {
        std::vector<std::string> left = running; // unread: none is known noted
        (void)WaitUntil(
            [&] {
                if (auto now = notNoted(d, running)) {
                    left = std::move(*now);
                }
                return left.empty();
            },
            kNoteWait);
        for (const std::string& rel : running) {
            if (std::any_of(left.begin(), left.end(),
                            [&rel](const std::string& r) { return AtOrBelow(r, rel); })) {
                m_gone_down[w].push_back(rel); // not seen: as if made while it was down
            }
        }
    }
    running.clear();
    ASSERT_NO_FATAL_FAILURE(d.killHard());
    m_down[w] = true;
}

void CrashRandomTest::expectFetchedBack(Where w) {
    std::vector<std::string>& down = m_gone_down[w];
    if (m_refetch && !down.empty()) {
        const auto recorded = notNoted(daemonOf(w), down);
        ASSERT_TRUE(recorded.has_value()) << "the records of the stopped daemon cannot be read";
        for (const std::string& rel : *recorded) {
            const auto it = m_history.find(rel);
            if (it != m_history.end()) {
                m_back[rel] = it->second;
            }
        }
        // Those names may come back (and the folders above what must): not removals to check.
        for (auto it = m_deleted.begin(); it != m_deleted.end();) {
            const std::string& rel = *it;
            const bool may = std::any_of(down.begin(), down.end(), [&rel](const std::string& g) {
                return AtOrBelow(rel, g);
            });
            it = may ? m_deleted.erase(it) : std::next(it);
        }
    }
    down.clear();
    m_down[w] = false;
}

void CrashRandomTest::restartSide(Where w) {
    SyncDaemon& d = daemonOf(w);
    const std::string ready = "' is ready (setting: ";
    const size_t before = d.logged(ready);
    if (w == kOnA) {
        ASSERT_NO_FATAL_FAILURE(reviveIfKilled());
    } else {
        ASSERT_NO_FATAL_FAILURE(d.start());
        ASSERT_NO_FATAL_FAILURE(d.attach(m_server->port(), m_restart_sync_mode));
    }
    if (m_refetch) {
        // What the person removes from now on the daemon sees.
        ASSERT_TRUE(WaitUntil([&] { return d.logged(ready) > before; }, kSettle))
            << "its folder was never watched";
    }
}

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
        // start again (with sync_mode 1 before or while its folder is being watched, with 0
        // once it is).
        const Where w = rng() % 2 == 0 ? kOnA : kOnB;
        ASSERT_NO_FATAL_FAILURE(killSide(w));
        ASSERT_NO_FATAL_FAILURE(editsAroundTheKill(rng, w));
        ASSERT_NO_FATAL_FAILURE(expectFetchedBack(w));
        ASSERT_NO_FATAL_FAILURE(restartSide(w));
        ASSERT_NO_FATAL_FAILURE(editsAroundTheKill(rng, w));
        ++(w == kOnA ? killed_a : killed_b);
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

TEST_P(CrashRandomTest, KilledAtRandomWhileEveryoneEditsComesBackWhole) {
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
TEST_P(CrashRandomTest, FifteenRandomKillsOfTwoDaemonsComeBackWhole) {
    runKills(15, false);
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashRandomTest,
                         ::testing::Values(RestartMode{"RefetchedFromTheShare", false},
                                           RestartMode{"RemovedFromTheShare", true}),
                         [](const ::testing::TestParamInfo<RestartMode>& i) {
                             return std::string(i.param.name);
                         });

} // namespace
} // namespace e2e
