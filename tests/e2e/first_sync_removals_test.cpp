// A person's removals and renames while a daemon's first sync of a share is still bringing the
// files down: carried out on every side, never undone by the merge that follows the first sync,
// also when the daemon is killed in between; a file the person removes while the daemon is down
// follows the sync_mode the daemon is started with.
#include "e2e_fixture.h"

#include <cstdio>
#include <string>

namespace e2e {
namespace {

std::string FileName(int i, const char* suffix = "") {
    char name[64];
    std::snprintf(name, sizeof name, "/g/f%03d%s.txt", i, suffix);
    return name;
}

std::string Body(int i) {
    return "file " + std::to_string(i) + " of the share\n";
}

class FirstSyncTest : public TwoFoldersFixture {
protected:
    // The share holds files f000.. in /g, as the model does and b once it has them; a is then a
    // daemon on a home of its own that has never synced, started and attached: its first sync
    // runs from here on.
    void firstSyncOf(int files) {
        ASSERT_NO_FATAL_FAILURE(m_a->stop());
        for (int i = 0; i < files; ++i) {
            WriteText(m_share + FileName(i), Body(i));
            WriteText(m_model + FileName(i), Body(i));
        }
        reindex();
        const Tree want = ReadTree(m_model);
        ASSERT_TRUE(WaitUntil([&] { return ReadTree(m_b->sync()) == want; }, kSettle))
            << TreeDiff(want, ReadTree(m_b->sync()));
        m_a = std::make_unique<SyncDaemon>(m_dir.file("a-new"), "login-daemon-a");
        // The queue's log tells when the daemon has taken in a removal.
        WriteText(m_a->home() + "/levels", "client_debug = 7\nsyncer_debug = 7\n"
                                           "worker_debug = 7\ndetector_debug = 7\n"
                                           "event_manager_debug = 7\n");
        ASSERT_NO_FATAL_FAILURE(m_a->start());
        ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    }

    // Waits until a's first sync has brought rel down.
    void arrived(const std::string& rel) {
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_a->sync() + rel); }, kSettle))
            << rel << " never arrived";
    }

    // On a and the model alike.
    void remove(const std::string& rel) {
        for (const std::string& root : {m_a->sync(), m_model}) {
            ASSERT_TRUE(fs::remove(root + rel)) << root + rel;
        }
    }
    void rename(const std::string& from, const std::string& to) {
        for (const std::string& root : {m_a->sync(), m_model}) {
            fs::rename(root + from, root + to);
        }
    }

    // Each file of a's first sync, as it lands: every third one removed, every third one
    // renamed. How many removals the daemon will see (a rename counts as one too).
    int removeAndRenameAsTheyArrive(int files) {
        int removals = 0;
        for (int i = 0; i < files; ++i) {
            if (i % 3 == 0) {
                continue;
            }
            arrived(FileName(i));
            if (HasFatalFailure()) {
                return removals;
            }
            if (i % 3 == 1) {
                remove(FileName(i));
            } else {
                rename(FileName(i), FileName(i, "-renamed"));
            }
            ++removals;
        }
        return removals;
    }

    // Waits until a's queue has taken in this many local removals of the files.
    void seen(int removals) {
        const std::string text = "PushLocalEvent = [Event<EV_REMOVE>: [0] /g/f";
        ASSERT_TRUE(
            WaitUntil([&] { return m_a->logged(text) >= static_cast<size_t>(removals); }, kSettle))
            << m_a->logged(text) << " of " << removals << " removals queued";
    }

    void restartA() {
        ASSERT_NO_FATAL_FAILURE(m_a->killHard());
        ASSERT_NO_FATAL_FAILURE(m_a->start());
        ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    }
};

TEST_F(FirstSyncTest, RemovalsAndRenamesDuringTheFirstSyncAreCarriedOut) {
    constexpr int kFiles = 240;
    ASSERT_NO_FATAL_FAILURE(firstSyncOf(kFiles));
    removeAndRenameAsTheyArrive(kFiles);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the first sync"));
}

TEST_F(FirstSyncTest, RemovalsAndRenamesDuringTheFirstSyncSurviveAKill) {
    constexpr int kFiles = 240;
    ASSERT_NO_FATAL_FAILURE(firstSyncOf(kFiles));
    const int removals = removeAndRenameAsTheyArrive(kFiles);
    ASSERT_FALSE(HasFatalFailure());
    // Killed once the daemon has seen them all, most of them still queued.
    ASSERT_NO_FATAL_FAILURE(seen(removals));
    ASSERT_NO_FATAL_FAILURE(restartA());
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the restart"));
}

// One removal and one rename early in a first sync of 300 files.
TEST_F(FirstSyncTest, OneRemovalAndOneRenameEarlyInALargerFirstSync) {
    ASSERT_NO_FATAL_FAILURE(firstSyncOf(300));
    ASSERT_NO_FATAL_FAILURE(arrived(FileName(1)));
    ASSERT_NO_FATAL_FAILURE(arrived(FileName(2)));
    ASSERT_NO_FATAL_FAILURE(remove(FileName(1)));
    rename(FileName(2), FileName(2, "-renamed"));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the first sync"));
}

// What this run's first sync wrote and the person removed while the daemon was down (killed):
// with the default sync_mode ("re-fetched") the start after the kill fetches it back, and the
// share and b keep it; with sync_mode true ("removed") it is removed on every side, the folder
// being the one the rows were written for.
TEST_F(FirstSyncTest, FileRemovedWhileTheDaemonWasDownComesBack) {
    ASSERT_NO_FATAL_FAILURE(firstSyncOf(30));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the first sync"));
    ASSERT_NO_FATAL_FAILURE(m_a->killHard());
    ASSERT_TRUE(fs::remove(m_a->sync() + FileName(5)));
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the restart"));
}

TEST_F(FirstSyncTest, FileRemovedWhileTheDaemonWasDownStaysRemovedWithSyncModeOn) {
    ASSERT_NO_FATAL_FAILURE(firstSyncOf(30));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the first sync"));
    ASSERT_NO_FATAL_FAILURE(m_a->killHard());
    ASSERT_NO_FATAL_FAILURE(remove(FileName(5)));
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), true));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the restart"));
}

} // namespace
} // namespace e2e

namespace e2e {
namespace {

// The person's acts of a first sync, killed a moment later: 2,000 small files in ten folders
// g0 .. g9 come down; once g1/f010.txt is there a file is removed, one renamed and the folder g1
// moved to g1moved, and the daemon is killed this many milliseconds later and started again.
// What the person did stands on every side: nothing comes back, nothing stands under both
// names (the files of g1 that came down after the move land in g1 made again), nothing is lost.
class FirstSyncKillTest : public FirstSyncTest, public ::testing::WithParamInterface<int> {
protected:
    static std::string Grouped(int g, int i, const char* stem = "f") {
        char name[64];
        std::snprintf(name, sizeof name, "/g%d/%s%03d.txt", g, stem, i);
        return name;
    }
    static std::string Content(int g, int i) {
        std::string body = "group " + std::to_string(g) + " file " + std::to_string(i) + "\n";
        body.resize(600, '.');
        return body;
    }

    // What is wrong with the settled tree; "" when nothing.
    static std::string Judge(const Tree& t) {
        std::string wrong;
        const auto has = [&t](const std::string& rel) { return t.count(rel) != 0; };
        if (has("/g0/f001.txt")) {
            wrong += "  the removed /g0/f001.txt came back\n";
        }
        if (has("/g0/f003.txt")) {
            wrong += "  the renamed /g0/f003.txt stands under its old name\n";
        }
        if (!has("/g0/r003.txt") || t.at("/g0/r003.txt").bytes != Content(0, 3)) {
            wrong += "  /g0/r003.txt is missing or not the renamed file\n";
        }
        if (!has("/g1moved") || t.at("/g1moved").type != 'd') {
            wrong += "  the moved folder /g1moved is missing\n";
        }
        const auto right = [&t](const std::string& rel, const std::string& bytes) {
            auto it = t.find(rel);
            return it != t.end() && it->second.bytes == bytes;
        };
        for (int g = 0; g < 10; ++g) {
            for (int i = 0; i < 200; ++i) {
                if (g == 0 && (i == 1 || i == 3)) {
                    continue;
                }
                const std::string rel = Grouped(g, i);
                if (g != 1) {
                    if (!right(rel, Content(g, i))) {
                        wrong += "  lost: " + rel + "\n";
                    }
                    continue;
                }
                // What was in g1 went with it; what came down after the move lands in g1 made
                // again by the daemon: each file in one of the two, never in both.
                const std::string moved = "/g1moved" + rel.substr(3);
                const bool here = right(rel, Content(g, i));
                const bool there = right(moved, Content(g, i));
                if (here && there) {
                    wrong += "  under both names: " + rel + " and " + moved + "\n";
                } else if (!here && !there) {
                    wrong += "  lost: " + rel + "\n";
                }
            }
        }
        return wrong;
    }
};

TEST_P(FirstSyncKillTest, WhatThePersonDidSurvivesAKillRightAfter) {
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    for (int g = 0; g < 10; ++g) {
        for (int i = 0; i < 200; ++i) {
            WriteText(m_share + Grouped(g, i), Content(g, i));
        }
    }
    reindex();
    m_a = std::make_unique<SyncDaemon>(m_dir.file("a-new"), "login-daemon-a");
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));

    const std::string a = m_a->sync();
    // The folders come down in no set order: the acts wait for what they act on.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return fs::exists(a + "/g1/f010.txt") && fs::exists(a + "/g0/f001.txt") &&
                   fs::exists(a + "/g0/f003.txt");
        },
        kSettle))
        << "the first sync never brought /g1/f010.txt, /g0/f001.txt and /g0/f003.txt";
    ASSERT_TRUE(fs::remove(a + "/g0/f001.txt"));
    fs::rename(a + "/g0/f003.txt", a + "/g0/r003.txt");
    fs::rename(a + "/g1", a + "/g1moved");
    // The kill comes this long after the daemon has read the acts' records: what it never read
    // (a machine too busy to run it in time) no daemon can keep.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return m_a->logged("name: 'g1moved', path: '/g1moved'") > 0 &&
                   m_a->logged("name: 'r003.txt', path: '/g0/r003.txt'") > 0;
        },
        kSettle))
        << "the daemon never read the moves' records";
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
    ASSERT_NO_FATAL_FAILURE(m_a->killHard());
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    ASSERT_NO_FATAL_FAILURE(expectSettled(Judge, "after the restart"));
}

INSTANTIATE_TEST_SUITE_P(KilledAfter, FirstSyncKillTest, ::testing::Values(500, 1000, 4000),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "ms";
                         });

} // namespace
} // namespace e2e
