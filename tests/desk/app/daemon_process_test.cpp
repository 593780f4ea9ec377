// The daemon's life as a process, with fake_syncd forcing each fault: the start and its limits,
// the link sequence, the stop, and the poll's crash and hang rules.
#include "daemon_fixture.h"
#include "manual_time.h"

#include <csignal>
#include <cerrno>

namespace {

int pidIn(const std::string& pid_file) {
    std::ifstream in(pid_file);
    int pid = 0;
    in >> pid;
    return pid;
}

bool alive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

// The hand-moved clock, remembering how long each back-off asked to wait.
class RecordingTime : public ManualTime {
public:
    void sleepFor(std::chrono::milliseconds step, const std::function<bool()>& woken) override {
        {
            std::lock_guard<std::mutex> lock(m_steps_mutex);
            m_steps.push_back(step.count());
        }
        ManualTime::sleepFor(step, woken);
    }
    std::vector<long long> steps() const {
        std::lock_guard<std::mutex> lock(m_steps_mutex);
        return m_steps;
    }

private:
    mutable std::mutex m_steps_mutex;
    std::vector<long long> m_steps;
};

} // namespace

class DaemonProcess : public DaemonFixture {
protected:
    std::string pidFile() const { return data() + "/config/daemon.pid"; }
    int countOf(const std::string& action) const {
        int n = 0;
        for (auto& request : requests()) {
            n += request.at("action") == action ? 1 : 0;
        }
        return n;
    }
};

TEST_F(DaemonProcess, LinkSendsLinkedServersAndEverySessionThenStopEndsTheDaemon) {
    useFake();
    const ConnectionEntry linked = storedConnection(1, 1, "KX-1");
    const ConnectionEntry unlinked = storedConnection(0, 2, "KX-2");
    const uint64_t c1 = linked.connection_info.conn_id;
    const uint64_t c2 = unlinked.connection_info.conn_id;
    const SessionInfo a = storedSession(c1, "docs", 1);
    const SessionInfo b = storedSession(c1, "photos", 2);
    const SessionInfo c = storedSession(c2, "music", 3);
    makeManager();
    startAndLink();

    const std::string s = "session_id=";
    const std::string m = " sync_mode=1";
    EXPECT_EQ(transcript(), (std::vector<std::string>{
                                "link",
                                "link_connection connection_id=" + std::to_string(c1),
                                "add_session connection_id=" + std::to_string(c1) + " " + s +
                                    std::to_string(a.session_id) + m + " read_only=0",
                                "resume " + s + std::to_string(a.session_id),
                                "add_session connection_id=" + std::to_string(c1) + " " + s +
                                    std::to_string(b.session_id) + m + " read_only=0",
                                "resume " + s + std::to_string(b.session_id),
                                // An unlinked server's session is added and resumed too.
                                "add_session connection_id=" + std::to_string(c2) + " " + s +
                                    std::to_string(c.session_id) + m + " read_only=0",
                                "resume " + s + std::to_string(c.session_id),
                            }));
    ConnectionInfo stored;
    ASSERT_EQ(SystemDB::getConnectionInfoById(c2, stored), 0);
    EXPECT_EQ(stored.status, ConnectionObj::CONN_STAT_UNLINK);
    // A linked server is connecting until the daemon reports it connected.
    ASSERT_EQ(SystemDB::getConnectionInfoById(c1, stored), 0);
    EXPECT_EQ(stored.status, ConnectionObj::CONN_STAT_CONNECTING);
    for (uint64_t id : {a.session_id, b.session_id, c.session_id}) {
        EXPECT_EQ(sessionStatus(id), SessionObj::SESSION_STAT_SYNCING) << id;
    }
    // Each session folder is ready: the rule files and the white-list row's database.
    EXPECT_TRUE(fs::exists(data() + "/session/" + std::to_string(a.session_id) +
                           "/conf/whitelist.filter"));
    // The poll runs.
    ASSERT_TRUE(waitFor([&] { return countOf("get_status") >= 2; }));

    const int pid = pidIn(pidFile());
    ASSERT_TRUE(alive(pid));
    forgetRequests();
    onManager([this] { m_mgr->quitDaemon(); });
    m_mgr->joinThread();
    EXPECT_EQ(transcript({"connection_id"}),
              (std::vector<std::string>{"pause connection_id=0", "remove_session connection_id=0",
                                        "unlink_connection connection_id=0",
                                        "stop connection_id=0"}));
    EXPECT_FALSE(alive(pid));
    EXPECT_FALSE(fs::exists(pidFile()));
    EXPECT_EQ(m_crash->count(), 0);
    m_mgr.reset();
}

TEST_F(DaemonProcess, SyncModeComesFromTheWizardOrTheOption) {
    struct Case {
        bool by_wizard;
        int option;
        const char* sync_mode;
    };
    for (const Case& c : {Case{true, 1, "0"}, Case{false, 1, "1"}, Case{false, 0, "0"},
                          Case{false, 7, "1"}}) {
        SCOPED_TRACE(std::to_string(c.by_wizard) + " " + std::to_string(c.option));
        TearDown();
        SetUp();
        useFake();
        const uint64_t conn = storedConnection(1).connection_info.conn_id;
        storedSession(conn, "docs", 1);
        m_general_sync_mode = c.option;
        makeManager();
        startAndLink(c.by_wizard);
        auto sent = requests();
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent[2]["action"], "add_session");
        EXPECT_EQ(sent[2]["sync_mode"], c.sync_mode);
    }
}

TEST_F(DaemonProcess, StartFailuresAreSignalledOnceAndAddNoSession) {
    struct Case {
        const char* name;
        std::string scenario; // empty with no_program: nothing to start
        bool no_program;
    };
    const std::vector<Case> cases = {
        {"no port report", "report=none\n", false},
        {"a report of 0", "report=0\n", false},
        {"a report of abc", "report=abc\n", false},
        {"a missing program", "", true},
        {"link refused", "link=error\n", false},
        {"link unanswered", "link=silent\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (!c.no_program) {
            useFake(c.scenario);
        }
        const uint64_t conn = storedConnection(1).connection_info.conn_id;
        const SessionInfo session = storedSession(conn, "docs", 1);
        DaemonManager::Options options = defaultOptions();
        options.report_wait = std::chrono::milliseconds(1500);
        options.give_up_failures = 1; // no restarts: the first failure is the last
        makeManager(options);
        onManager([&] { m_mgr->startup(false, m_handler->getControlPort()); });
        ASSERT_TRUE(waitFor([&] { return crashes() != 0; }));
        // Give a late second signal the chance to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(crashes(), 1);
        EXPECT_EQ(countOf("add_session"), 0);
        EXPECT_EQ(countOf("resume"), 0);
        bool running = true;
        onManager([&] { running = m_mgr->isDaemonRunning(); });
        EXPECT_FALSE(running);
        EXPECT_EQ(sessionStatus(session.session_id), SessionObj::SESSION_STAT_STOP);
    }
}

TEST_F(DaemonProcess, AHomeWhosePathsTheFileCannotCarryStartsNoDaemon) {
    useFake();
    DaemonManager::Options options = defaultOptions();
    options.home = m_dir.path() + "/it's \"home\"";
    fs::create_directories(options.home.str());
    makeManager(options);
    onManager([&] { m_mgr->startup(false, m_handler->getControlPort()); });
    ASSERT_TRUE(waitFor([&] { return crashes() != 0; }));
    bool running = true;
    onManager([&] { running = m_mgr->isDaemonRunning(); });
    EXPECT_FALSE(running);
    EXPECT_FALSE(fs::exists(options.home.str() + "/.Orvanta/Orvanta-data/config/client.conf"));
    EXPECT_TRUE(requests().empty());
}

TEST_F(DaemonProcess, AStopTheDaemonIgnoresEndsInAKill) {
    useFake("stop=ignore\n");
    DaemonManager::Options options = defaultOptions();
    options.stop_wait = std::chrono::milliseconds(800);
    makeManager(options);
    startAndLink();
    const int pid = pidIn(pidFile());
    ASSERT_TRUE(alive(pid));
    onManager([this] { m_mgr->quitDaemon(); });
    m_mgr->joinThread();
    EXPECT_EQ(countOf("stop"), 1);
    EXPECT_FALSE(alive(pid));
    m_mgr.reset();
}

TEST_F(DaemonProcess, WithoutAProcessTheStopSendsNothing) {
    useFake();
    makeManager();
    onManager([this] { m_mgr->quitDaemon(); });
    m_mgr->joinThread();
    m_mgr.reset();
    EXPECT_TRUE(requests().empty());
}

// A daemon that hangs (it is killed) or ends is started again after the back-off and given its
// servers and shares as at start; meanwhile every server shows as connecting and nobody is told.
TEST_F(DaemonProcess, AHungOrEndedDaemonIsStartedAgainAndLinkedAsAtStart) {
    struct Case {
        const char* name;
        std::string scenario;
        int least_polls;
    };
    for (const Case& c : {Case{"get_status hangs", "get_status=hang\n", 1},
                          Case{"exits while polled", "exit_after_polls=3\n", 3}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        useFake(c.scenario);
        const uint64_t conn = storedConnection(1).connection_info.conn_id;
        const SessionInfo session = storedSession(conn, "docs", 1);
        auto time = std::make_shared<RecordingTime>();
        DaemonManager::Options options = defaultOptions();
        options.timing = MonitorTiming{time, time};
        options.stop_wait = std::chrono::seconds(5);
        makeManager(options);
        startAndLink();
        const int pid = pidIn(pidFile());
        // Lost: the back-off waits on the hand-moved clock.
        ASSERT_TRUE(time->waitForSleepers(1));
        EXPECT_GE(countOf("get_status"), c.least_polls);
        EXPECT_FALSE(alive(pid));
        EXPECT_EQ(SystemInfoManager::getInstance().getSysStatus(), SystemInfoManager::SYS_ERR_IO);
        KXManager::KXStatus status = KXManager::KX_STATUS_UPTODATE;
        bool all_error = false;
        ASSERT_EQ(m_kx->getKXStatusByConnId(conn, status, all_error), 0);
        EXPECT_EQ(status, KXManager::KX_STATUS_CONNECTING);
        EXPECT_EQ(countOf("link"), 1);
        forgetRequests();
        time->advance(std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return managerPort() != 0; }));
        EXPECT_NE(pidIn(pidFile()), pid);
        EXPECT_EQ(transcript({"connection_id", "session_id"}).size() >= 4, true);
        const std::vector<std::string> sent = transcript({"connection_id", "session_id"});
        ASSERT_GE(sent.size(), 4u);
        EXPECT_EQ(sent[0], "link");
        EXPECT_EQ(sent[1], "link_connection connection_id=1");
        EXPECT_EQ(sent[2], "add_session connection_id=1 session_id=" +
                               std::to_string(session.session_id));
        EXPECT_EQ(time->steps(), (std::vector<long long>{1000}));
        EXPECT_EQ(crashes(), 0);
        int restarts = 0;
        onManager([&] { restarts = m_mgr->restartCount(); });
        EXPECT_EQ(restarts, 1);
    }
}

// The back-off doubles from 1 s to at most 60 s on the injected clock; the fifth failure within
// ten minutes ends the restarts with the error status and one crash signal; failures older than
// the window do not count.
TEST_F(DaemonProcess, RestartBackOffDoublesToItsLimitAndGivesUpOnRepeatedFailures) {
    struct Case {
        const char* name;
        int give_up;
        std::vector<long long> steps;
        bool wait_out_the_window; // 11 minutes pass during the first back-off
    };
    const Case cases[] = {
        {"five failures", 5, {1000, 2000, 4000, 8000}, false},
        {"to the limit", 9, {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}, false},
        // An old failure neither counts nor lengthens the wait.
        {"an old failure drops out", 2, {1000, 1000}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        useFake("exit_after_polls=1\n");
        storedConnection(1);
        auto time = std::make_shared<RecordingTime>();
        DaemonManager::Options options = defaultOptions();
        options.timing = MonitorTiming{time, time};
        options.give_up_failures = c.give_up;
        makeManager(options);
        startAndLink();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            ASSERT_TRUE(time->waitForEntriesAbove(static_cast<int>(i))) << i;
            // The manager's thread is in the wait: nothing may be asked of it now.
            ASSERT_TRUE(time->waitForSleepers(1)) << i;
            const auto step = std::chrono::milliseconds(time->steps().back());
            // Short of its step the wait goes on.
            time->advance(step - std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(time->sleepers(), 1) << i;
            time->advance(c.wait_out_the_window && i == 0 ? std::chrono::minutes(11)
                                                          : std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(waitFor([&] { return crashes() != 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(crashes(), 1);
        EXPECT_EQ(time->steps(), c.steps);
        EXPECT_EQ(SystemInfoManager::getInstance().getSysStatus(),
                  SystemInfoManager::SYS_ERR_ABNORMAL);
        bool running = true;
        onManager([&] { running = m_mgr->isDaemonRunning(); });
        EXPECT_FALSE(running);
    }
}

TEST_F(DaemonProcess, ARefusedAddSessionIsNeverResumed) {
    useFake("add_session=error\n");
    const uint64_t conn = storedConnection(1).connection_info.conn_id;
    const SessionInfo present = storedSession(conn, "docs", 1);
    SessionInfo gone;
    gone.conn_id = conn;
    gone.share_name = "gone";
    gone.view_id = 2;
    gone.sync_folder = home() + "/unmounted/Sync"; // its parent is missing too: never made
    gone.setEnabled();
    ASSERT_EQ(SystemDB::addNewSessionInfo(gone), 0);
    makeManager();
    startAndLink();
    // The share whose folder is missing is held back: the daemon never hears of it.
    EXPECT_EQ(countOf("add_session"), 1);
    EXPECT_EQ(countOf("resume"), 0);
    EXPECT_EQ(sessionStatus(present.session_id), SessionObj::SESSION_STAT_STOP);
    EXPECT_EQ(sessionError(present.session_id), SessionObj::SESSION_ERR_UNKNOWN);
    EXPECT_EQ(sessionStatus(gone.session_id), SessionObj::SESSION_STAT_STOP);
    EXPECT_EQ(sessionError(gone.session_id), SessionObj::SESSION_ERR_SYNCFOLDER_MISS);
    EXPECT_FALSE(fs::exists(home() + "/unmounted"));
}

TEST_F(DaemonProcess, ASecondPortReportLinksAgainAndAReportOfZeroIsDropped) {
    useFake();
    storedConnection(1);
    const SessionInfo session = storedSession(1, "docs", 1);
    makeManager();
    startAndLink();
    const int port = managerPort();
    forgetRequests();
    // A report of 0 neither waits nor changes anything.
    onManager([this] { m_mgr->initialize(0); });
    EXPECT_EQ(managerPort(), port);
    EXPECT_TRUE(transcript().empty());
    // A second report: the registry is rebuilt and everything is linked again.
    onManager([&] { m_mgr->initialize(port); });
    EXPECT_EQ(transcript(),
              (std::vector<std::string>{"link", "link_connection connection_id=1",
                                        "add_session connection_id=1 session_id=1 sync_mode=1 "
                                        "read_only=0",
                                        "resume session_id=1"}));
    SessionInfo known;
    EXPECT_EQ(m_kx->getSessionInfoBySessId(session.session_id, known), 0);
    EXPECT_EQ(sessionStatus(session.session_id), SessionObj::SESSION_STAT_SYNCING);
    EXPECT_TRUE(waitFor([&] { return countOf("get_status") >= 1; })); // polling again
    EXPECT_EQ(crashes(), 0);
}
