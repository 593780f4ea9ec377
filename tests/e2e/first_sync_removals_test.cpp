// A person's removals and renames while a daemon's first sync of a share is still bringing the
// files down: carried out on every side, never undone by the merge that follows the first sync,
// also when the daemon is killed in between; a file removed while the daemon is down still
// comes back from the server.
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

// What this run's first sync wrote and the person removed while the daemon was down is still
// brought back by the merge after the restart: the daemon never saw that removal.
TEST_F(FirstSyncTest, FileRemovedWhileTheDaemonWasDownComesBack) {
    ASSERT_NO_FATAL_FAILURE(firstSyncOf(30));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the first sync"));
    ASSERT_NO_FATAL_FAILURE(m_a->killHard());
    ASSERT_TRUE(fs::remove(m_a->sync() + FileName(5)));
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the restart"));
}

} // namespace
} // namespace e2e
