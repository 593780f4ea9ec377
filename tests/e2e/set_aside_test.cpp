// Records that can never be placed, end to end: one orvanta-syncd process against the
// storage-server stand-in, each case from a fresh session. The event is set aside: the session
// still reaches "uptodate", the tray application hears of the path once, the log gets one line
// per pause step, and nothing is lost: once the obstacle goes the event finishes, also after a
// restart.
#include "e2e_fixture.h"

#include "sync/lasting_failure.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The first pause of a set-aside event in these tests (it doubles up to 200 times this).
constexpr int kPauseMs = 500;
constexpr const char* kSeed = "seed.txt";

class SetAsideStoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = m_dir.file("server");
        m_share = m_root + "/shares/docs";
        fs::create_directories(m_share);
        // Every share holds one ordinary file: its record gives the forged ones a place.
        WriteText(m_share + "/" + kSeed, "seed\n");
        m_outside = m_dir.file("outside");
        fs::create_directories(m_outside);
        m_daemon = std::make_unique<SyncDaemon>(m_dir.file("home"), "login-daemon-a");
        // The daemon's default log levels: what a user's log would hold (ORVANTA_E2E_LEVELS
        // gives other levels for a look at a failure; the log-line checks then do not hold).
        const char* levels = std::getenv("ORVANTA_E2E_LEVELS");
        WriteText(m_daemon->home() + "/levels", levels != nullptr ? levels : "");
        m_daemon->extra_conf["set_aside_pause_ms"] = std::to_string(kPauseMs);
    }

    void TearDown() override {
        if (HasFailure() && m_daemon) {
            std::printf("---- daemon log, last lines:\n%s\n", m_daemon->logTail().c_str());
            for (int run = 1; run <= 2; ++run) {
                const std::string err =
                    m_daemon->home() + "/daemon-" + std::to_string(run) + ".err";
                std::printf("---- %s:\n%s\n", err.c_str(), DaemonProcess::readFile(err).c_str());
            }
            if (const char* keep = std::getenv("ORVANTA_E2E_KEEP"); keep != nullptr && *keep) {
                std::error_code ec;
                fs::copy(m_dir.path(), keep, fs::copy_options::recursive, ec);
                std::printf("---- state kept in %s (%s)\n", keep, ec.message().c_str());
            }
        }
        m_daemon.reset();
        m_server.reset();
    }

    // Starts the stand-in (with the further options) and the daemon on the share.
    void start(const std::vector<std::string>& server_faults = {}) {
        std::vector<std::string> args = {"--account", "alice:secret",     "--share",
                                         "1:docs",    "--grant",          "1:alice:read-write",
                                         "--session", "login-daemon-a:alice", "--session",
                                         "login-test:alice"};
        args.insert(args.end(), server_faults.begin(), server_faults.end());
        m_server = std::make_unique<testsupport::KexholdLite>(m_root, args);
        ASSERT_NO_FATAL_FAILURE(m_daemon->start());
        ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    }

    void restart() {
        ASSERT_NO_FATAL_FAILURE(m_daemon->killHard());
        ASSERT_NO_FATAL_FAILURE(m_daemon->start());
        ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    }

    // Records the share never held, with every pull (pull_event.conf of the stand-in).
    void forge(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) {
            text += "forge = " + line + "\n";
        }
        WriteText(m_root + "/pull_event.conf.new", text);
        fs::rename(m_root + "/pull_event.conf.new", m_root + "/pull_event.conf");
    }

    void reindex() { ReindexShare(m_server->port()); }

    std::string local(const std::string& rel) const { return m_daemon->sync() + "/" + rel; }

    bool hasFile(const std::string& rel, const std::string& bytes) const {
        std::error_code ec;
        return fs::is_regular_file(local(rel), ec) && testsupport::ReadBytes(local(rel)) == bytes;
    }

    // The tray reports naming path, of the kind notice.
    std::vector<PObject> reportsFor(const std::string& path, const char* notice = "error") {
        std::vector<PObject> out;
        for (const PObject& o : m_daemon->uiObjects()) {
            if (o["notify"].asString().str() == notice && o["path"].asString().str() == path) {
                out.push_back(o);
            }
        }
        return out;
    }

    // Waits until the path is set aside with reason: the session "uptodate" (within a minute),
    // get_status listing it, one tray report naming it (for an item locked to us, the
    // locked_file notice, checked by the caller).
    void expectSetAside(const std::string& path, const char* reason, bool locked = false) {
        SCOPED_TRACE(path);
        std::string last;
        const bool settled = WaitUntil(
            [&] {
                PObject status = m_daemon->status();
                if (!status["session_list"].isArray() ||
                    status["session_list"].asArray().size() != 1) {
                    last = "no status";
                    return false;
                }
                const PObject& s = status["session_list"].asArray()[0];
                last = s.toString().str();
                return s["status"].asString().str() == "uptodate" &&
                       s["unfinished_files"].asUInt64() == 0 && ListsSetAside(s, path, reason);
            },
            60s);
        ASSERT_TRUE(settled) << last;
        if (locked) {
            return;
        }
        ASSERT_TRUE(WaitUntil([&] { return !reportsFor(path).empty(); }, 20s))
            << "no tray report";
        const std::vector<PObject> reports = reportsFor(path);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0]["reason"].asString().str(), reason);
        EXPECT_EQ(reports[0]["sess_id"].asUInt64(), kSess);
    }

    // The log names the path once per pause step: from now until the next step has come (at
    // most the longest pause, 100 s here) and for `window` more, every line naming it is a
    // set-aside line, and the tray heard of it once.
    void expectOneLinePerStep(const std::string& path, std::chrono::seconds window) {
        const std::string needle = "'" + path + "'";
        const size_t from = m_daemon->log().size();
        const auto stepsIn = [&needle](const std::string& span) {
            return CountOf(span, needle + " of session 11 still set aside") +
                   CountOf(span, needle + " of session 11 set aside");
        };
        const bool tried =
            WaitUntil([&] { return stepsIn(m_daemon->log().substr(from)) >= 1; }, 120s);
        ASSERT_TRUE(tried) << "no further try; status " << m_daemon->status().toString().str()
                           << "; the log's lines naming it:\n"
                           << linesNaming(path);
        std::this_thread::sleep_for(window); // the pauses themselves are what is measured
        const std::string span = m_daemon->log().substr(from);
        EXPECT_EQ(CountOf(span, needle), stepsIn(span)) << span;
        EXPECT_EQ(reportsFor(path).size(), 1u) << "reported once, not once per try";
    }

    std::string linesNaming(const std::string& path) const {
        std::istringstream lines(m_daemon->log());
        std::string out;
        for (std::string line; std::getline(lines, line);) {
            if (line.find(path) != std::string::npos) {
                out += line.substr(0, 300) + "\n";
            }
        }
        return out;
    }

    TempDir m_dir;
    std::string m_root;
    std::string m_share;
    std::string m_outside;
    std::unique_ptr<testsupport::KexholdLite> m_server;
    std::unique_ptr<SyncDaemon> m_daemon;
};

// A server path that runs through a local link to a folder outside the session. (A record of
// the folder itself would move the link aside under a conflict name; the server sends only the
// file's record here, as it does for a folder the client recorded before the user put a link in
// its place.)
TEST_F(SetAsideStoryTest, APathThroughALocalLinkWaitsUntilTheLinkGoes) {
    WriteText(m_share + "/src.txt", "behind the link\n");
    forge({"1 file lnk/x from src.txt"});
    fs::create_directories(m_daemon->sync());
    fs::create_directory_symlink(m_outside, local("lnk"));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(expectSetAside("/lnk/x", "a symbolic link on the way"));
    EXPECT_TRUE(fs::is_empty(m_outside)) << "nothing written through the link";
    EXPECT_TRUE(fs::is_symlink(local("lnk")));

    // The syncer is not held by it: a later change of the share still arrives.
    WriteText(m_share + "/later.txt", "later\n");
    ASSERT_NO_FATAL_FAILURE(reindex());
    ASSERT_TRUE(WaitUntil([&] { return hasFile("later.txt", "later\n"); }, 60s));
    ASSERT_NO_FATAL_FAILURE(expectOneLinePerStep("/lnk/x", 10s));

    // The link goes: the next try places the file, without a restart.
    fs::remove(local("lnk"));
    ASSERT_TRUE(WaitUntil([&] { return hasFile("lnk/x", "behind the link\n"); }, 90s));
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->uptodate(); }, 60s));
    EXPECT_TRUE(fs::is_empty(m_outside));
}

// Kept past a restart: the syncer stored no place past the set-aside record.
TEST_F(SetAsideStoryTest, ASetAsideRecordComesAgainAfterARestart) {
    WriteText(m_share + "/src.txt", "behind the link\n");
    forge({"1 file lnk/x from src.txt"});
    fs::create_directories(m_daemon->sync());
    fs::create_directory_symlink(m_outside, local("lnk"));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(expectSetAside("/lnk/x", "a symbolic link on the way"));
    WriteText(m_share + "/later.txt", "later\n");
    ASSERT_NO_FATAL_FAILURE(reindex());
    ASSERT_TRUE(WaitUntil([&] { return hasFile("later.txt", "later\n"); }, 60s));

    fs::remove(local("lnk"));
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(WaitUntil([&] { return hasFile("lnk/x", "behind the link\n"); }, 60s));
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->uptodate(); }, 60s));
    EXPECT_TRUE(hasFile("later.txt", "later\n"));
}

// A pull on its way when the link goes ends while the record is tried again (the stand-in
// holds the pull back, and every download 15 s): it must not store a place past the record. The
// daemon is killed before the try ends; started again, it must still be given the record.
TEST_F(SetAsideStoryTest, APullEndingWhileTheRecordIsTriedAgainKeepsItsPlace) {
    // Its content comes from a file the rules keep out of the session: no local copy of it
    // spares the download.
    WriteText(m_share + "/" + kExcludedName, "behind the link\n");
    forge({std::string("1 file lnk/x from ") + kExcludedName});
    fs::create_directories(m_daemon->sync());
    fs::create_directory_symlink(m_outside, local("lnk"));
    const std::string trace = m_dir.file("trace");
    ASSERT_NO_FATAL_FAILURE(start({"--stall", "download:15", "--stall", "resume_download:15",
                                   "--trace", trace}));
    ASSERT_NO_FATAL_FAILURE(expectSetAside("/lnk/x", "a symbolic link on the way"));

    const auto pulls = [&trace] { return CountOf(DaemonProcess::readFile(trace), "pull_event"); };
    ASSERT_NO_FATAL_FAILURE(HoldPulls(m_server->port(), 20));
    const size_t before = pulls();
    // The idle syncer pulls every few seconds: by now one waits at the stand-in. (Only whether
    // the fault is met hangs on this time, never the verdict.)
    std::this_thread::sleep_for(10s);
    fs::remove(local("lnk"));
    ASSERT_TRUE(WaitUntil([&] { return pulls() > before; }, 60s)) << "no pull ended";
    if (hasFile("lnk/x", "behind the link\n")) {
        GTEST_SKIP() << "the try ended before the pull; nothing to see on this machine";
    }
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(WaitUntil([&] { return hasFile("lnk/x", "behind the link\n"); }, 90s))
        << "the record never came again";
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->uptodate(); }, 60s));
}

// A folder swapped for a link while its files come down (the stand-in holds every download a
// few seconds): the folder goes from the session, so it goes from the share, and what was on its
// way down goes with it: nothing is left set aside for paths that exist nowhere, the session
// reads "uptodate", and a clean restart, which pulls the server's history again from before
// those records, sets nothing aside either. Nothing is written through the link.
TEST_F(SetAsideStoryTest, AFolderSwappedForALinkMidDownloadLeavesNothingSetAside) {
    fs::create_directories(m_share + "/big");
    WriteText(m_share + "/big/large.bin", std::string(size_t{4} << 20, 'L'));
    WriteText(m_share + "/big/small.txt", "small\n");
    ASSERT_NO_FATAL_FAILURE(start({"--stall", "download:3", "--stall", "resume_download:3"}));
    ASSERT_TRUE(WaitUntil([&] { return fs::is_directory(local("big")); }, 60s))
        << m_daemon->statusText();
    fs::rename(local("big"), m_dir.file("big_away"));
    fs::create_directory_symlink(m_outside, local("big"));

    std::string last;
    const auto settled = [&] {
        std::error_code ec;
        const PObject status = m_daemon->status();
        last = status.toString().str();
        if (!status["session_list"].isArray() || status["session_list"].asArray().size() != 1) {
            return false;
        }
        const PObject& s = status["session_list"].asArray()[0];
        return !fs::exists(m_share + "/big", ec) && s["status"].asString().str() == "uptodate" &&
               !s["set_aside"].isArray();
    };
    const auto settledAfterAnEmptyPull = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(WaitUntil(settled, kSettle)) << last;
        // Several pauses of a set-aside event and a few pulls of the idle syncer: one set aside
        // again would show by now.
        std::this_thread::sleep_for(8s);
        ASSERT_TRUE(settled()) << last;
        EXPECT_TRUE(fs::is_empty(m_outside)) << "nothing written through the link";
        EXPECT_TRUE(fs::is_symlink(local("big")));
        EXPECT_TRUE(hasFile(kSeed, "seed\n"));
    };
    ASSERT_NO_FATAL_FAILURE(settledAfterAnEmptyPull("running"));

    ASSERT_NO_FATAL_FAILURE(m_daemon->stop());
    ASSERT_NO_FATAL_FAILURE(m_daemon->start());
    ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    ASSERT_NO_FATAL_FAILURE(settledAfterAnEmptyPull("after a restart"));
}

// Records a hostile or broken server sends for paths that cannot exist here, and downloads
// whose reply lies about the content it carries (after the whole-file fetch).
struct NeverPlaced {
    const char* name;
    std::string forged;       // "SYNC_ID file|dir PATH", or "" for none
    std::string server_fault; // a --download-fault, or ""
    std::string path;
    const char* reason;
};

class NeverPlacedTest : public SetAsideStoryTest, public ::testing::WithParamInterface<NeverPlaced> {};

TEST_P(NeverPlacedTest, IsSetAsideAndTheRestSyncs) {
    const NeverPlaced& c = GetParam();
    if (!c.forged.empty()) {
        forge({c.forged});
    }
    std::vector<std::string> faults;
    if (!c.server_fault.empty()) {
        WriteText(m_share + c.path, "the server lies about me\n");
        faults = {"--download-fault", c.server_fault + ":1000000"};
    }
    ASSERT_NO_FATAL_FAILURE(start(faults));
    ASSERT_NO_FATAL_FAILURE(expectSetAside(c.path, c.reason));
    if (c.server_fault.empty()) {
        EXPECT_TRUE(hasFile(kSeed, "seed\n"));
    }
    std::error_code ec;
    EXPECT_FALSE(fs::exists(local(c.path.substr(1)), ec));
    // Nothing was moved aside: a record that cannot be placed never costs a local item its name.
    for (const auto& entry : fs::recursive_directory_iterator(m_daemon->sync(), ec)) {
        EXPECT_EQ(entry.path().filename().string().find("_Conflict"), std::string::npos)
            << entry.path();
    }
    if (c.path.size() < 40) { // a name the log shows in full
        ASSERT_NO_FATAL_FAILURE(expectOneLinePerStep(c.path, 10s));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NeverPlacedTest,
    ::testing::Values(
        NeverPlaced{"LongName", "1 file d/" + std::string(256, 'n') + " from seed.txt", "",
                    "/d/" + std::string(256, 'n'), kLastingNameTooLong},
        NeverPlaced{"ChildOfAFile", "1 file seed.txt/c from seed.txt", "", "/seed.txt/c",
                    kLastingFileOnTheWay},
        NeverPlaced{"WrongHash", "", "wrong_hash", "/lie.txt", kLastingContentMismatch},
        NeverPlaced{"WrongSize", "", "wrong_size", "/lie.txt", kLastingContentMismatch}),
    [](const ::testing::TestParamInfo<NeverPlaced>& info) { return info.param.name; });

// A folder below the session folder that the daemon's user cannot write (chmod 0555), as a user
// who is not root meets it: the daemon runs as user 65534, whom permission bits stop (root
// they do not). Each download into it fails at the rename; it is set aside with the usual
// growing pause (3 s first, as configured by default), the tray application hears of it once
// with the folder that refuses it, the session reads "uptodate" with the file listed as set
// aside, and the file is placed once the folder can be written again.
class UnwritableSubfolderTest : public SetAsideStoryTest {
protected:
    static constexpr uid_t kUser = 65534;

    void SetUp() override {
        SetAsideStoryTest::SetUp();
        if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
            GTEST_SKIP() << "needs root and setpriv to run the daemon as another user";
        }
        // The test's own temporary folder is private to root: the daemon's home lies in one
        // that user can enter.
        char pattern[] = "/tmp/orvanta-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_reachable = pattern;
        ASSERT_EQ(::chmod(m_reachable.c_str(), 0711), 0);
        m_daemon = std::make_unique<SyncDaemon>(m_reachable + "/home", "login-daemon-a");
        m_daemon->run_as = kUser;
    }
    void TearDown() override {
        SetAsideStoryTest::TearDown();
        if (!m_reachable.empty()) {
            std::error_code ec;
            fs::remove_all(m_reachable, ec);
        }
    }

    std::string m_reachable;
};

TEST_F(UnwritableSubfolderTest, ADownloadIntoItWaitsSetAsideAndArrivesOnceItCanBeWritten) {
    fs::create_directories(m_share + "/sub");
    WriteText(m_share + "/sub/old.txt", "old\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(
        WaitUntil([&] { return hasFile("sub/old.txt", "old\n") && m_daemon->uptodate(); }, kSettle))
        << m_daemon->statusText();
    const std::string sub = local("sub");
    ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);

    WriteText(m_share + "/sub/new.txt", "new\n");
    const auto changed = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(reindex());
    const std::string reason = UnwritableFolderReason(ustring("/sub")).str();
    ASSERT_NO_FATAL_FAILURE(expectSetAside("/sub/new.txt", reason.c_str()));

    // Over the minute after the change: a few tries, not one every second or so.
    std::this_thread::sleep_until(changed + 60s); // the pauses themselves are what is measured
    const size_t tries = m_daemon->logged("MoveFile: fail to rename");
    EXPECT_GE(tries, 3u);
    EXPECT_LE(tries, 10u);
    EXPECT_EQ(reportsFor("/sub/new.txt").size(), 1u) << "told once, not once per try";
    EXPECT_FALSE(fs::exists(local("sub/new.txt")));

    // Writable again: placed (the folder's change wakes it; the next pause is longer).
    ASSERT_EQ(::chmod(sub.c_str(), 0755), 0);
    ASSERT_TRUE(WaitUntil([&] { return hasFile("sub/new.txt", "new\n"); }, 90s));
    ASSERT_TRUE(WaitUntil(
        [&] {
            PObject status = m_daemon->status();
            return m_daemon->uptodate() &&
                   !status["session_list"].asArray()[0]["set_aside"].isArray();
        },
        kSettle))
        << m_daemon->status().toString().str();
    EXPECT_EQ(reportsFor("/sub/new.txt").size(), 1u);
}

// What the daemon's user cannot read (a file of root's, 0600; a folder of root's, 0700), moved
// into the session folder whole: its upload fails the same way on every try. It is set aside
// (a first pause of a minute here, so that the chmod's wake is told from the pause's end): a few
// tries, not one every second or two; one locked_file notice, not one per try; the session reads
// "uptodate" with the item listed. Once the user makes it readable, it goes within seconds,
// the folder with what it holds (it could not be watched or looked into when it came).
TEST_F(UnwritableSubfolderTest, AnUploadItCannotReadWaitsSetAsideAndGoesOnceItCanBeRead) {
    m_daemon->extra_conf["set_aside_pause_ms"] = "60000";
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(
        WaitUntil([&] { return hasFile(kSeed, "seed\n") && m_daemon->uptodate(); }, kSettle))
        << m_daemon->statusText();
    const struct {
        std::string path;
        std::string stage;
        mode_t locked;
        mode_t opened;
    } items[] = {
        {"/secret.txt", m_reachable + "/secret.txt", 0600, 0644},
        {"/private", m_reachable + "/private", 0700, 0755},
    };
    WriteText(items[0].stage, "secret\n");
    fs::create_directories(items[1].stage);
    WriteText(items[1].stage + "/inner.txt", "inner\n");
    for (const auto& item : items) {
        ASSERT_EQ(::chmod(item.stage.c_str(), item.locked), 0);
    }
    for (const auto& item : items) {
        ASSERT_EQ(::rename(item.stage.c_str(), local(item.path.substr(1)).c_str()), 0);
    }
    const auto placed = std::chrono::steady_clock::now();
    for (const auto& item : items) {
        ASSERT_NO_FATAL_FAILURE(expectSetAside(item.path, kLastingUnreadable, true));
    }

    std::this_thread::sleep_until(placed + 20s); // the pauses themselves are what is measured
    for (const auto& item : items) {
        SCOPED_TRACE(item.path);
        const size_t tries =
            m_daemon->logged("locked/no permission file '" + local(item.path.substr(1)) + "'");
        EXPECT_GE(tries, 3u);
        EXPECT_LE(tries, 4u) << "tried again and again";
        EXPECT_EQ(reportsFor(item.path, "locked_file").size(), 1u) << "told once, not per try";
        EXPECT_TRUE(reportsFor(item.path).empty()) << "the notice the tray lists it by";
        EXPECT_FALSE(fs::exists(m_share + item.path));
    }

    // Readable again: the chmod wakes each at once (its next try is due after a minute).
    for (const auto& item : items) {
        ASSERT_EQ(::chmod(local(item.path.substr(1)).c_str(), item.opened), 0);
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code ec;
            return fs::is_regular_file(m_share + "/secret.txt", ec) &&
                   testsupport::ReadBytes(m_share + "/secret.txt") == "secret\n" &&
                   fs::is_regular_file(m_share + "/private/inner.txt", ec) &&
                   testsupport::ReadBytes(m_share + "/private/inner.txt") == "inner\n";
        },
        20s))
        << m_daemon->statusText();
    ASSERT_TRUE(WaitUntil(
        [&] {
            PObject status = m_daemon->status();
            return m_daemon->uptodate() &&
                   !status["session_list"].asArray()[0]["set_aside"].isArray();
        },
        kSettle))
        << m_daemon->status().toString().str();
}

// A file the server removed, in a local folder the daemon's user cannot write (chmod 0555): the
// removal is refused on every try. It is set aside as a download into such a folder is (here
// with a first pause of a minute): a few tries, one report naming the folder, the session
// "uptodate" with the file listed; once the folder can be written, the file goes within seconds.
TEST_F(UnwritableSubfolderTest, AServerRemovalItRefusesWaitsSetAsideAndGoesOnceItCanBeWritten) {
    m_daemon->extra_conf["set_aside_pause_ms"] = "60000";
    WriteText(m_share + "/sub/old.txt", "old\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(
        WaitUntil([&] { return hasFile("sub/old.txt", "old\n") && m_daemon->uptodate(); }, kSettle))
        << m_daemon->statusText();
    const std::string sub = local("sub");
    ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);

    fs::remove(m_share + "/sub/old.txt");
    const auto changed = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(reindex());
    const std::string reason = UnwritableFolderReason(ustring("/sub")).str();
    ASSERT_NO_FATAL_FAILURE(expectSetAside("/sub/old.txt", reason.c_str()));

    std::this_thread::sleep_until(changed + 20s); // the pauses themselves are what is measured
    const size_t tries =
        m_daemon->logged("RenameRemoveFile: failed remove file from '" + local("sub/old.txt"));
    EXPECT_GE(tries, 3u);
    EXPECT_LE(tries, 4u) << "tried again and again";
    EXPECT_EQ(reportsFor("/sub/old.txt").size(), 1u) << "told once, not once per try";
    EXPECT_TRUE(hasFile("sub/old.txt", "old\n"));

    // Writable again: the folder's change wakes it at once (its next try is a minute away).
    ASSERT_EQ(::chmod(sub.c_str(), 0755), 0);
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(local("sub/old.txt")); }, 20s))
        << m_daemon->statusText();
    ASSERT_TRUE(WaitUntil(
        [&] {
            PObject status = m_daemon->status();
            return m_daemon->uptodate() &&
                   !status["session_list"].asArray()[0]["set_aside"].isArray();
        },
        kSettle))
        << m_daemon->status().toString().str();
    EXPECT_EQ(reportsFor("/sub/old.txt").size(), 1u);
}

// The same folder holding a file the daemon's user cannot read (an upload that keeps failing
// beside the download): the folder made writable again still wakes the download at once, not
// at the end of its pause (made a minute long here, so that only the wake can bring it soon).
TEST_F(UnwritableSubfolderTest, AFolderMadeWritableWakesItsDownloadBesideAnUnreadableFile) {
    m_daemon->extra_conf["set_aside_pause_ms"] = "60000";
    fs::create_directories(m_share + "/sub");
    WriteText(m_share + "/sub/old.txt", "old\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(
        WaitUntil([&] { return hasFile("sub/old.txt", "old\n") && m_daemon->uptodate(); }, kSettle))
        << m_daemon->statusText();
    const std::string sub = local("sub");
    {
        // Unreadable from its creation on: no upload of it can ever succeed.
        const int fd = ::open(local("sub/locked.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::write(fd, "mine\n", 5), 5);
        ::close(fd);
    }
    ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);
    WriteText(m_share + "/sub/new.txt", "new\n");
    ASSERT_NO_FATAL_FAILURE(reindex());
    std::string last;
    const bool set_aside = WaitUntil(
        [&] {
            const PObject status = m_daemon->status();
            last = status.toString().str();
            if (!status["session_list"].isArray() || status["session_list"].asArray().empty()) {
                return false;
            }
            const PObject& s = status["session_list"].asArray()[0];
            if (!s["set_aside"].isArray()) {
                return false;
            }
            for (const PObject& item : s["set_aside"].asArray()) {
                if (item["path"].asString().str() == "/sub/new.txt") {
                    return true;
                }
            }
            return false;
        },
        90s);
    ASSERT_TRUE(set_aside) << last;

    ASSERT_EQ(::chmod(sub.c_str(), 0755), 0);
    EXPECT_TRUE(WaitUntil([&] { return hasFile("sub/new.txt", "new\n"); }, 20s))
        << "not woken by the folder's change; status " << m_daemon->statusText();
    EXPECT_EQ(::access(local("sub/locked.txt").c_str(), F_OK), 0);
}

// A session folder on a file system that is full: the first failure makes it the session's
// error (the tray application told once, get_status "error" with the code), the connection is
// not taken for lost, the download is tried again only after a growing pause, nothing staged is
// left behind, and freeing space lets the download finish on the next try, without a resume.
TEST_F(SetAsideStoryTest, AFullDiskHoldsTheSessionUntilSpaceIsFreed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    fs::create_directories(m_daemon->sync());
    if (::mount("tmpfs", m_daemon->sync().c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    struct Unmount {
        std::string at;
        ~Unmount() { (void)::umount2(at.c_str(), MNT_DETACH); }
    } unmount{m_daemon->sync()};
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return hasFile(kSeed, "seed\n") && m_daemon->uptodate(); }, 60s));

    // Fill it up (outside the session's view: an excluded name would still be a local change).
    const std::string working = m_daemon->sync() + "/.MarvessaWorkingDirectory";
    const std::string filler = working + "/filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'f');
        while (out.write(block.data(), block.size())) {
        }
    }
    const std::string big(300000, 'b');
    WriteText(m_share + "/big.bin", big);
    ASSERT_NO_FATAL_FAILURE(reindex());

    std::string last;
    PObject status;
    const bool reported = WaitUntil(
        [&] {
            status = m_daemon->status();
            last = status.toString().str();
            if (!status["session_list"].isArray()) {
                return false;
            }
            const PObject& s = status["session_list"].asArray()[0];
            return s["status"].asString().str() == "error" &&
                   s["error_type"].asInt32() == ERR_LOCAL_DISKFULL &&
                   s["reason"].asString().str() == kLastingDiskFull;
        },
        30s);
    ASSERT_TRUE(reported) << last;
    EXPECT_EQ(status["connection_list"].asArray()[0]["status"].asString().str(), "connected")
        << "a full disk is not a lost server";
    const auto sessionErrors = [&] {
        size_t n = 0;
        for (const PObject& o : m_daemon->uiObjects()) {
            if (o["notify"].asString().str() == "error" && o.hasMember("session_id") &&
                o["error_type"].asInt32() == ERR_LOCAL_DISKFULL && !o.hasMember("path")) {
                ++n;
            }
        }
        return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return sessionErrors() > 0; }, 20s)) << "no tray report";

    // No tight retry: over 6 s the pause (0.5 s doubling) allows a handful of tries at most.
    const std::string before = m_daemon->log();
    std::this_thread::sleep_for(6s); // the pauses themselves are what is measured
    const std::string span = m_daemon->log().substr(before.size());
    EXPECT_LE(CountOf(span, "failed again: the local disk is full"), 4u) << span;
    EXPECT_EQ(sessionErrors(), 1u) << "told once, not once per try";
    // Nothing staged is kept past a failure: the working folder holds the filler alone (and
    // the recycle folder). A try may be under way while the folder is listed, its staged file
    // not yet removed, so the listing is taken again until it is clean; a file kept past its
    // try stays, and so does a new one from every try.
    std::string extra;
    const bool clean = WaitUntil(
        [&] {
            extra.clear();
            for (const auto& entry : fs::directory_iterator(working)) {
                const std::string name = entry.path().filename().string();
                if (name != "filler" && name != "#MarvRecycle") {
                    extra += name + " ";
                }
            }
            return extra.empty();
        },
        5s);
    EXPECT_TRUE(clean) << "kept in the working folder: " << extra;

    fs::remove(filler);
    ASSERT_TRUE(WaitUntil([&] { return hasFile("big.bin", big); }, 90s));
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->uptodate(); }, 60s));
}

} // namespace
} // namespace e2e
