// The status report tells the truth at every moment, end to end: one orvanta-syncd process
// against the storage-server stand-in, get_status polled over the real control port while the
// daemon works.
//   - A first sync reads "syncing" until its first pull and first rescan ran, never "uptodate"
//     while the folder and the share differ: with the share's files to come down, and with
//     the folder's files to go up.
//   - get_status is answered at once while a control action waits behind a commit that
//     another connection holds.
//   - A folder that cannot be written while the daemon runs is the session's error within
//     seconds; its downloads wait untried; it syncs again once the folder can be written.
//   - A folder lost while the daemon runs is the session's error in every poll until the
//     session is added again.
//   - A first sync's unfinished count is never more than what is left to do, also while the
//     folders the daemon made are walked once their files are down.
// (A full disk: set_aside_test.cpp.)
#include "e2e_fixture.h"

#include "daemon/session_health.h"
#include "sync/session_fault.h"
#include "sync/worker.h"

#include <sqlite3.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// A status poll must be answered within this (a poller's short deadline is a few seconds):
// generous for a sanitizer build on a loaded machine, far below the waits the tests make.
constexpr uint32_t kAnswerSeconds = 3;

// The daemon's control port, read from the port report the fixture waited for.
int ControlPort(SyncDaemon& daemon) {
    for (const PObject& o : daemon.uiObjects()) {
        if (o.hasMember("daemon_port")) {
            return static_cast<int>(o["daemon_port"].asUInt64());
        }
    }
    return -1;
}

class StatusTruthTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = m_dir.file("server");
        m_share = m_root + "/shares/docs";
        fs::create_directories(m_share);
        m_daemon = std::make_unique<SyncDaemon>(m_dir.file("home"), "login-daemon-a");
        m_daemon->extra_conf["set_aside_pause_ms"] = "500";
    }

    void TearDown() override {
        if (HasFailure() && m_daemon) {
            std::printf("---- daemon (%s) log, last lines %s\n", m_daemon->statusText().c_str(),
                        m_daemon->logTail(80).c_str());
        }
        m_daemon.reset();
        m_server.reset();
    }

    void startServer() {
        m_server = std::make_unique<testsupport::KexholdLite>(
            m_root,
            std::vector<std::string>{"--account", "alice:secret", "--share", "1:docs", "--grant",
                                     "1:alice:read-write", "--session", "login-daemon-a:alice",
                                     "--session", "login-test:alice"});
    }

    void start() {
        startServer();
        ASSERT_NO_FATAL_FAILURE(m_daemon->start());
        ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    }

    // The share with one file, the daemon started on it and up to date with it; m_port set.
    void startSynced() {
        WriteText(m_share + "/seed.txt", "seed\n");
        ASSERT_NO_FATAL_FAILURE(start());
        m_port = ControlPort(*m_daemon);
        ASSERT_GT(m_port, 0);
        ASSERT_TRUE(WaitUntil([&] { return hasFile("seed.txt", "seed\n") && m_daemon->uptodate(); },
                              kSettle));
    }

    // One poll with the short deadline; the session's entry, or a null object when no answer
    // came in time (answered set false).
    PObject poll(bool& answered) {
        PObject reply;
        PObject request;
        request["action"] = "get_status";
        request["ipc_token"] = kToken;
        answered = exchange(m_port, request, reply, kAnswerSeconds) == Exchange::REPLIED;
        if (!answered || !reply["session_list"].isArray() ||
            reply["session_list"].asArray().empty()) {
            return PObject();
        }
        m_last_reply = reply;
        return reply["session_list"].asArray()[0];
    }

    // Polls every pause until an answer reads "uptodate" (within kSettle), each answer's
    // session entry judged first (the judge fails the test where it must); whether one did, and
    // in polls how many answers came.
    bool pollUntilUptodate(std::chrono::milliseconds pause,
                           const std::function<void(const PObject&)>& judge, size_t& polls) {
        polls = 0;
        const auto end = std::chrono::steady_clock::now() + kSettle;
        while (std::chrono::steady_clock::now() < end) {
            bool answered = false;
            const PObject s = poll(answered);
            EXPECT_TRUE(answered) << "a status poll went unanswered";
            if (!answered) {
                return false;
            }
            ++polls;
            judge(s);
            if (HasFatalFailure()) {
                return false;
            }
            if (s["status"].asString().str() == "uptodate") {
                return true;
            }
            ::poll(nullptr, 0, static_cast<int>(pause.count()));
        }
        return false;
    }

    std::string local(const std::string& rel) const { return m_daemon->sync() + "/" + rel; }
    bool hasFile(const std::string& rel, const std::string& bytes) const {
        std::error_code ec;
        return fs::is_regular_file(local(rel), ec) && testsupport::ReadBytes(local(rel)) == bytes;
    }

    TempDir m_dir;
    std::string m_root;
    std::string m_share;
    std::unique_ptr<testsupport::KexholdLite> m_server;
    std::unique_ptr<SyncDaemon> m_daemon;
    int m_port = -1;
    PObject m_last_reply;
};

// How many times a worker began an action (the line a held session's events never reach).
size_t ActionsBegun(const std::string& log) {
    size_t n = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("[INFO] worker(") != std::string::npos &&
            line.find("current event: ") != std::string::npos) {
            ++n;
        }
    }
    return n;
}

// While the server holds every pull, nothing is known of the share: the session reads
// "syncing" (not "uptodate" with 0 unfinished, as a queue that is merely empty would say).
// Once the pulls go, the files arrive and only then does it read "uptodate".
TEST_F(StatusTruthTest, AFirstSyncIsSyncingUntilItsPullAndRescanRan) {
    for (int i = 0; i < 40; ++i) {
        WriteText(m_share + "/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    }
    startServer();
    ASSERT_NO_FATAL_FAILURE(HoldPulls(m_server->port(), 12));
    ASSERT_NO_FATAL_FAILURE(m_daemon->start());
    ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    m_port = ControlPort(*m_daemon);
    ASSERT_GT(m_port, 0);
    const Tree want = ReadTree(m_share);

    // Every answer while the pull is held, and after, until the folder holds the share.
    const auto held_until = std::chrono::steady_clock::now() + 8s;
    size_t polls = 0;
    const bool done = pollUntilUptodate(
        100ms,
        [&](const PObject& s) {
            const std::string status = s["status"].asString().str();
            if (status == "uptodate") {
                const Tree got = ReadTree(m_daemon->sync());
                ASSERT_TRUE(got == want) << "\"uptodate\" while the folder and the share differ:\n"
                                         << TreeDiff(want, got);
            } else if (std::chrono::steady_clock::now() < held_until) {
                EXPECT_EQ(status, "syncing") << s.toString().str();
            }
        },
        polls);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(done) << "never uptodate; last " << m_last_reply.toString().str();
    EXPECT_GT(polls, 20u);
}

// A first sync of a folder holding files the share lacks: the first pull finds the share empty
// at once, while the folder's watch (one per folder: it takes a while for many) and then the
// first rescan that finds the files are still to come. No answer reads "uptodate" before the
// share holds every file of the folder, and one does after.
TEST_F(StatusTruthTest, AFirstSyncIsSyncingUntilTheFolderFilesTheShareLacksAreUp) {
    constexpr int kFolders = 1500;
    for (int i = 0; i < kFolders; ++i) {
        WriteText(local("d" + std::to_string(i / 50) + "/e" + std::to_string(i)) + "/f.txt",
                  "file " + std::to_string(i));
    }
    const Tree want = ReadTree(m_daemon->sync());
    ASSERT_NO_FATAL_FAILURE(start());
    m_port = ControlPort(*m_daemon);
    ASSERT_GT(m_port, 0);

    size_t polls = 0;
    const bool done = pollUntilUptodate(
        20ms,
        [&](const PObject& s) {
            if (s["status"].asString().str() == "uptodate") {
                const Tree share = ReadTree(m_share);
                ASSERT_TRUE(share == want) << "\"uptodate\" after " << polls
                                           << " polls while the share lacks the folder's files:\n"
                                           << TreeDiff(want, share);
            }
        },
        polls);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(done) << "never uptodate; last " << m_last_reply.toString().str();
    EXPECT_TRUE(ReadTree(m_daemon->sync()) == want) << "the folder changed";
}

// Regular files below root, the working folder left out.
size_t FilesOnDisk(const std::string& root) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it.depth() == 0 && it->path().filename() == kWorkingFolder) {
            it.disable_recursion_pending();
            continue;
        }
        n += it->is_regular_file(ec) ? 1 : 0;
    }
    return n;
}

// A share of many files in a few folders into an empty folder. The detector reports the
// folders the daemon made only once the downloads into them have quietened, and each such
// report walks its folder, by then full: every poll's unfinished count stays at most what is
// still to do (the files not yet down, a few events of each folder, the downloads a worker may
// hold placed but not yet recorded), also after the last file landed, while those walks run.
TEST_F(StatusTruthTest, AFirstSyncCountsOnlyWhatIsLeftToDo) {
    constexpr size_t kFolders = 3;
    constexpr size_t kFiles = 2400;
    // Changed an hour ago: a record written in the second of a file's last change is judged by
    // its content, whoever made the change.
    const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (size_t i = 0; i < kFiles; ++i) {
        const std::string path = m_share + "/d" + std::to_string(i % kFolders) + "/f" +
                                 std::to_string(i) + ".txt";
        WriteText(path, "file " + std::to_string(i) + "\n");
        fs::last_write_time(path, earlier);
    }
    ASSERT_NO_FATAL_FAILURE(start());
    m_port = ControlPort(*m_daemon);
    ASSERT_GT(m_port, 0);

    const size_t slack = 4 * kFolders + 2 * Worker::kBatchMost;
    size_t worst = 0;
    std::string worst_at;
    size_t polls = 0;
    const auto walked = [&] {
        for (size_t f = 0; f < kFolders; ++f) {
            const std::string line = "expanding directory '" + local("d" + std::to_string(f)) + "'";
            if (m_daemon->logged(line) == 0) {
                return false;
            }
        }
        return true;
    };
    // Until every file is down and the session up to date after every folder was walked (or,
    // should the first rescan have taken the walks' place, a while after it first read so).
    std::optional<std::chrono::steady_clock::time_point> settled;
    const bool done = WaitUntil(
        [&] {
            // Counted before the answer is asked for: files only come, so no fewer are left
            // when the daemon answers.
            const size_t left = kFiles - std::min(kFiles, FilesOnDisk(m_daemon->sync()));
            const bool all_walked = left == 0 && walked();
            bool answered = false;
            const PObject s = poll(answered);
            if (!answered) {
                return false;
            }
            ++polls;
            const size_t unfinished = s["unfinished_files"].asUInt32();
            const size_t over = unfinished > left ? unfinished - left : 0;
            if (over > worst) {
                worst = over;
                worst_at = std::to_string(unfinished) + " unfinished with " +
                           std::to_string(left) + " files left, poll " + std::to_string(polls);
            }
            if (left != 0 || s["status"].asString().str() != "uptodate") {
                return false;
            }
            const auto now = std::chrono::steady_clock::now();
            settled = settled.value_or(now);
            return all_walked || now - *settled > 15s;
        },
        kSettle);
    EXPECT_TRUE(done) << "never walked and up to date; last " << m_last_reply.toString().str();
    EXPECT_LE(worst, slack) << "the count went beyond what was left: " << worst_at;
    EXPECT_TRUE(ReadTree(m_daemon->sync()) == ReadTree(m_share));
}

// A worker's commit waits for a lock another connection holds on the event database; a pause
// meanwhile waits for that worker to let go of its event, so the message thread is busy for as
// long as the lock is held. Status polls are still answered, every one in time.
TEST_F(StatusTruthTest, StatusIsAnsweredWhileAControlActionWaitsBehindAHeldCommit) {
    ASSERT_NO_FATAL_FAILURE(startSynced());

    const std::string db = m_daemon->home() + "/session-config/db/event-db.sqlite";
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
    sqlite3_busy_timeout(holder, 10000);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(holder);
    struct Release {
        sqlite3* db;
        ~Release() {
            (void)sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
    } release{holder};

    // The download is placed, then its row waits for the lock (or an earlier write of its
    // run does: either way a worker holds the session's event).
    WriteText(m_share + "/late.txt", "late\n");
    ASSERT_NO_FATAL_FAILURE(ReindexShare(m_server->port()));
    (void)WaitUntil([&] { return hasFile("late.txt", "late\n"); }, 20s);
    std::future<bool> paused = std::async(std::launch::async, [&] { return m_daemon->tryPause(); });

    const auto end = std::chrono::steady_clock::now() + 8s;
    size_t polls = 0;
    while (std::chrono::steady_clock::now() < end) {
        bool answered = false;
        (void)poll(answered);
        ASSERT_TRUE(answered) << "a status poll went unanswered after " << polls;
        ++polls;
        ::poll(nullptr, 0, 200);
    }
    EXPECT_GT(polls, 10u);
    // The story's premise: the pause was held by the commit all along.
    EXPECT_EQ(paused.wait_for(0s), std::future_status::timeout)
        << "the pause did not wait for the held commit; nothing was shown";

    (void)sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
    ASSERT_EQ(paused.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(paused.get());
    ASSERT_NO_FATAL_FAILURE(m_daemon->resume());
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->uptodate(); }, kSettle));
    EXPECT_TRUE(hasFile("late.txt", "late\n"));
}

// The sync folder goes while the daemon runs (moved away, as an unmounted disk goes): the
// session's error within seconds, named in every poll (the one report the daemon sends of it
// may never reach the tray application), and still so once the folder is back, since the
// daemon no longer watches it; added again (as the tray application does then) it syncs.
TEST_F(StatusTruthTest, ALostFolderIsTheSessionsErrorUntilItIsAddedAgain) {
    ASSERT_NO_FATAL_FAILURE(startSynced());

    const std::string away = m_daemon->home() + "/sync.away";
    fs::rename(m_daemon->sync(), away);
    std::string last;
    const auto lost = [&] {
        bool answered = false;
        const PObject s = poll(answered);
        last = s.toString().str();
        return s["status"].asString().str() == "error" &&
               s["error_type"].asInt32() == ERR_SYNCFOLDER_MISS &&
               s["reason"].asString().str() == kFolderLost;
    };
    ASSERT_TRUE(WaitUntil(lost, 30s)) << last;
    const auto stays = [&] {
        for (int i = 0; i < 10; ++i) {
            if (!lost()) {
                return false;
            }
            ::poll(nullptr, 0, 200);
        }
        return true;
    };
    EXPECT_TRUE(stays()) << last;

    fs::rename(away, m_daemon->sync());
    EXPECT_TRUE(stays()) << "back, but not watched until it is added again: " << last;
    WriteText(m_share + "/late.txt", "late\n");
    ASSERT_NO_FATAL_FAILURE(ReindexShare(m_server->port()));
    ASSERT_NO_FATAL_FAILURE(m_daemon->addSessionAgain());
    ASSERT_TRUE(
        WaitUntil([&] { return hasFile("late.txt", "late\n") && m_daemon->uptodate(); }, kSettle))
        << m_daemon->statusText();
}

// The sync folder made unreadable while the daemon runs as a user the permission bits stop: the
// detector hears nothing of it (a mode change of the folder itself is no loss), so a worker
// finds it, at the next download. That worker's finding is the session's error in get_status
// as the detector's would be, and no download is tried again and again meanwhile.
TEST_F(StatusTruthTest, AFolderOnlyAWorkerFindsUnreadableIsTheSessionsError) {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to run the daemon as another user";
    }
    char pattern[] = "/tmp/orvanta-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string reachable = pattern;
    struct Cleanup {
        std::string at;
        ~Cleanup() {
            std::error_code ec;
            fs::permissions(at + "/home/sync", fs::perms::owner_all, ec);
            fs::remove_all(at, ec);
        }
    } cleanup{reachable};
    ASSERT_EQ(::chmod(reachable.c_str(), 0711), 0);
    m_daemon = std::make_unique<SyncDaemon>(reachable + "/home", "login-daemon-a");
    m_daemon->run_as = 65534;
    ASSERT_NO_FATAL_FAILURE(startSynced());

    ASSERT_EQ(::chmod(m_daemon->sync().c_str(), 0), 0);
    WriteText(m_share + "/late.txt", "late\n");
    ASSERT_NO_FATAL_FAILURE(ReindexShare(m_server->port()));
    std::string last;
    const auto lost = [&] {
        const PObject reply = m_daemon->status();
        if (!reply["session_list"].isArray() || reply["session_list"].asArray().empty()) {
            last = "no status";
            return false;
        }
        const PObject& s = reply["session_list"].asArray()[0];
        last = s.toString().str();
        return s["status"].asString().str() == "error" &&
               s["error_type"].asInt32() == ERR_SYNCFOLDER_MISS &&
               s["reason"].asString().str() == kFolderLost;
    };
    ASSERT_TRUE(WaitUntil(lost, 60s)) << last;
    EXPECT_GE(m_daemon->logged("nothing is derived from it"), 1u) << "found by a worker";
}

// How the folder is made unwritable and writable again.
struct Unwritable {
    const char* name;
    bool bind_mount; // a read-only bind mount; else the immutable flag (chattr +i)
};

class UnwritableFolderTest : public StatusTruthTest,
                             public ::testing::WithParamInterface<Unwritable> {
protected:
    void TearDown() override {
        makeWritable();
        StatusTruthTest::TearDown();
    }

    // False (with why) where this machine cannot.
    bool makeUnwritable(std::string& why) {
        const std::string& root = m_daemon->sync();
        if (GetParam().bind_mount) {
            if (::mount(root.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                why = std::string("cannot bind-mount (needs root): ") + std::strerror(errno);
                return false;
            }
            m_mounted = true;
            if (::mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                        nullptr) != 0) {
                why = std::string("cannot make the bind mount read-only: ") + std::strerror(errno);
                return false;
            }
            return true;
        }
        m_immutable = std::system(("chattr +i '" + root + "' 2>/dev/null").c_str()) == 0;
        why = "chattr +i is not available here";
        return m_immutable;
    }

    void makeWritable() {
        if (m_mounted) {
            (void)::umount2(m_daemon->sync().c_str(), MNT_DETACH);
            m_mounted = false;
        }
        if (m_immutable) {
            (void)std::system(("chattr -i '" + m_daemon->sync() + "' 2>/dev/null").c_str());
            m_immutable = false;
        }
    }

    bool m_mounted = false;
    bool m_immutable = false;
};

TEST_P(UnwritableFolderTest, IsTheSessionsErrorUntilItCanBeWrittenAgain) {
    ASSERT_NO_FATAL_FAILURE(startSynced());
    std::string why;
    if (!makeUnwritable(why)) {
        GTEST_SKIP() << why;
    }

    WriteText(m_share + "/new.txt", "new\n");
    ASSERT_NO_FATAL_FAILURE(ReindexShare(m_server->port()));
    // The session's error within seconds of the first failure (the pull that brings the file
    // comes first).
    std::string last;
    const bool reported = WaitUntil(
        [&] {
            bool answered = false;
            const PObject s = poll(answered);
            last = s.toString().str();
            return s["status"].asString().str() == "error" &&
                   s["error_type"].asInt32() == ERR_PERMISS_READ_ONLY &&
                   s["reason"].asString().str() == kFolderNotWritable;
        },
        30s);
    ASSERT_TRUE(reported) << last;
    // The server still answers: the connection is not taken for lost.
    ASSERT_TRUE(m_last_reply["connection_list"].isArray());
    EXPECT_EQ(m_last_reply["connection_list"].asArray()[0]["status"].asString().str(), "connected");

    // Its downloads wait untried: no try of the file for a while, however often polled.
    const size_t tries = ActionsBegun(m_daemon->log());
    const auto quiet_end = std::chrono::steady_clock::now() + 6s;
    while (std::chrono::steady_clock::now() < quiet_end) {
        bool answered = false;
        EXPECT_EQ(poll(answered)["status"].asString().str(), "error");
        ::poll(nullptr, 0, 250);
    }
    EXPECT_EQ(ActionsBegun(m_daemon->log()), tries)
        << "the session's events were tried while the folder could not be written";
    EXPECT_FALSE(fs::exists(local("new.txt")));

    // Writable again: synced within a few polls, without a restart or a resume.
    makeWritable();
    ASSERT_TRUE(WaitUntil([&] { return hasFile("new.txt", "new\n"); }, 30s)) << last;
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->uptodate(); }, kSettle));
    EXPECT_EQ(CountOf(m_daemon->log(), "the folder of session 11 can be written again"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, UnwritableFolderTest,
                         ::testing::Values(Unwritable{"Immutable", false},
                                           Unwritable{"ReadOnlyMount", true}),
                         [](const ::testing::TestParamInfo<Unwritable>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace e2e
