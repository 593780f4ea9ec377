// The daemon's life as a process, with fake_syncd forcing each fault: the start and its limits,
// the link sequence, the stop, and the poll's crash and hang rules.
#include "daemon_fixture.h"
#include "manual_time.h"
#include "status_trail.h"

#include "core/logger.h"
#include "support/kexhold_lite.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace {

int pidIn(const std::string& pid_file) {
    std::ifstream in(pid_file);
    int pid = 0;
    in >> pid;
    return pid;
}

bool alive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

} // namespace

class DaemonProcess : public DaemonFixture {
protected:
    std::string pidFile() const { return data() + "/config/daemon.pid"; }
    // The back-offs announced so far, in ms.
    std::vector<long long> delays(QSignalSpy& pending) {
        std::vector<long long> out;
        onManager([&] {
            for (const QList<QVariant>& args : pending) {
                out.push_back(args.at(0).toLongLong());
            }
        });
        return out;
    }
    bool restartPending() {
        bool pending = false;
        onManager([&] { pending = m_mgr->isRestartPending(); });
        return pending;
    }
    KXManager::KXStatus serverStatus(uint64_t conn) {
        KXManager::KXStatus status = KXManager::KX_STAUTS_MAX;
        bool all_error = false;
        EXPECT_EQ(m_kx->getKXStatusByConnId(conn, status, all_error), 0);
        return status;
    }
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

// A daemon that hangs or ends is started again after the back-off and given its servers and
// shares as at start. A hang is judged after exactly hung_polls unanswered polls (each within its
// own short deadline); from the first of them until a daemon answers again a server the daemon
// had reported connected shows as connecting, and nobody is told.
TEST_F(DaemonProcess, AHungOrEndedDaemonIsStartedAgainAndLinkedAsAtStart) {
    struct Case {
        const char* name;
        std::string scenario;
        int polls;           // get_status requests the lost daemon received
        bool still_running;  // the process runs when its server first shows as connecting
    };
    for (const Case& c :
         {Case{"get_status stalls", "connected=1\nstall_polls_after=2\n", 2 + 3, true},
          Case{"exits while polled", "connected=1\nexit_after_polls=3\n", 3, false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        useFake(c.scenario);
        const uint64_t conn = storedConnection(1).connection_info.conn_id;
        const SessionInfo session = storedSession(conn, "docs", 1);
        auto time = std::make_shared<ManualTime>();
        DaemonManager::Options options = defaultOptions();
        options.timing = MonitorTiming{time, time};
        options.stop_wait = std::chrono::seconds(5);
        options.poll_deadline = std::chrono::milliseconds(300);
        makeManager(options);
        StatusTrail trail(*m_mgr, *m_kx, conn);
        QSignalSpy pending(m_mgr.get(), &DaemonManager::sigDaemonRestartPending);
        onManager([&] { m_mgr->startup(false, m_handler->getControlPort()); });
        ASSERT_TRUE(waitFor([&] { return delays(pending).size() == 1; }));
        EXPECT_EQ(countOf("get_status"), c.polls);
        EXPECT_EQ(countOf("link"), 1);
        EXPECT_FALSE(fs::exists(pidFile())) << "a pid file naming the lost daemon";
        EXPECT_EQ(SystemInfoManager::getInstance().getSysStatus(), SystemInfoManager::SYS_ERR_IO);
        EXPECT_EQ(serverStatus(conn), KXManager::KX_STATUS_CONNECTING);
        // What the tray showed on the way: up to date once reported so, then connecting; for a
        // hang already while the daemon still ran, before it was killed.
        const std::vector<StatusTrail::Step> steps = trail.steps();
        const auto first_up = std::find_if(steps.begin(), steps.end(), [](auto& step) {
            return step.server == KXManager::KX_STATUS_UPTODATE;
        });
        ASSERT_NE(first_up, steps.end()) << "the server was never reported connected";
        const auto first_lost = std::find_if(first_up, steps.end(), [](auto& step) {
            return step.server != KXManager::KX_STATUS_UPTODATE;
        });
        ASSERT_NE(first_lost, steps.end());
        EXPECT_EQ(first_lost->server, KXManager::KX_STATUS_CONNECTING);
        EXPECT_EQ(first_lost->tray, SystemInfoManager::SYS_ERR_IO);
        if (c.still_running) {
            // An exit may be seen first as an unanswered poll too: only a hang is certain.
            EXPECT_TRUE(first_lost->daemon_running);
        }
        for (auto step = first_lost; step != steps.end(); ++step) {
            EXPECT_NE(step->tray, SystemInfoManager::SYS_UPTODATE);
            EXPECT_NE(step->server, KXManager::KX_STATUS_UPTODATE);
        }
        forgetRequests();
        time->advance(std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return managerPort() != 0; }));
        const std::vector<std::string> sent = transcript({"connection_id", "session_id"});
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent[0], "link");
        EXPECT_EQ(sent[1], "link_connection connection_id=1");
        EXPECT_EQ(sent[2], "add_session connection_id=1 session_id=" +
                               std::to_string(session.session_id));
        EXPECT_EQ(delays(pending), (std::vector<long long>{1000}));
        EXPECT_EQ(crashes(), 0);
        int restarts = 0;
        onManager([&] { restarts = m_mgr->restartCount(); });
        EXPECT_EQ(restarts, 1);
    }
}

// The back-off doubles from 1 s to at most 60 s on the injected clock; the fifth failure within
// ten minutes ends the restarts with the service-stopped status and one crash signal; failures
// older than the window do not count.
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
        auto time = std::make_shared<ManualTime>();
        DaemonManager::Options options = defaultOptions();
        options.timing = MonitorTiming{time, time};
        options.give_up_failures = c.give_up;
        makeManager(options);
        QSignalSpy pending(m_mgr.get(), &DaemonManager::sigDaemonRestartPending);
        onManager([&] { m_mgr->startup(false, m_handler->getControlPort()); });
        for (size_t i = 0; i < c.steps.size(); ++i) {
            ASSERT_TRUE(waitFor([&] { return delays(pending).size() > i; })) << i;
            const auto step = std::chrono::milliseconds(delays(pending).back());
            // Short of its step the wait goes on (the timer looks every poll interval).
            time->advance(step - std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(restartPending()) << i;
            EXPECT_EQ(countOf("link"), static_cast<int>(i) + 1) << i;
            time->advance(c.wait_out_the_window && i == 0 ? std::chrono::minutes(11)
                                                          : std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(waitFor([&] { return crashes() != 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(crashes(), 1);
        EXPECT_EQ(delays(pending), c.steps);
        EXPECT_EQ(SystemInfoManager::getInstance().getSysStatus(),
                  SystemInfoManager::SYS_ERR_SERVICE_STOPPED);
        bool running = true;
        onManager([&] { running = m_mgr->isDaemonRunning(); });
        EXPECT_FALSE(running);
        EXPECT_FALSE(restartPending());
    }
}

// A daemon that answered its polls for a healthy run before it was lost is restarted after the
// first step again; only losses that follow one another closely double the wait.
TEST_F(DaemonProcess, AHealthyRunBringsTheRestartDelayBackDown) {
    struct Case {
        const char* name;
        std::chrono::minutes ran; // how long each daemon answers its polls before it is killed
        std::vector<long long> steps;
    };
    const Case cases[] = {
        {"killed right after its link", std::chrono::minutes(0), {1000, 2000, 4000}},
        {"killed after two healthy minutes", std::chrono::minutes(2), {1000, 1000, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        useFake("connected=1\n");
        storedConnection(1);
        auto time = std::make_shared<ManualTime>();
        DaemonManager::Options options = defaultOptions();
        options.timing = MonitorTiming{time, time};
        options.give_up_failures = 9;
        makeManager(options);
        QSignalSpy pending(m_mgr.get(), &DaemonManager::sigDaemonRestartPending);
        onManager([&] { m_mgr->startup(false, m_handler->getControlPort()); });
        for (size_t i = 0; i < c.steps.size(); ++i) {
            ASSERT_TRUE(waitFor([&] { return managerPort() != 0 && countOf("link") == int(i) + 1; }))
                << i;
            const int pid = daemonPid();
            ASSERT_GT(pid, 0);
            time->advance(c.ran);
            // Polls answered after the clock moved.
            const int polls = countOf("get_status");
            ASSERT_TRUE(waitFor([&] { return countOf("get_status") >= polls + 3; })) << i;
            onManager([] {}); // their answers handled
            ASSERT_EQ(::kill(pid, SIGKILL), 0);
            ASSERT_TRUE(waitFor([&] { return delays(pending).size() > i; })) << i;
            time->advance(std::chrono::milliseconds(delays(pending).back()));
        }
        EXPECT_EQ(delays(pending), c.steps);
        EXPECT_EQ(crashes(), 0);
    }
}

// The back-off blocks nothing: requests made while the lost daemon waits for its restart are
// served at once with the clock standing still, sent to no daemon, and nothing reads up to date
// or paused meanwhile, whatever the user resumed or paused; a stop requested then lets no
// restart begin however much time passes, and the quit that follows starts none either.
TEST_F(DaemonProcess, RequestsDuringTheBackOffAreServedAtOnceAndAStopEndsIt) {
    useFake("connected=1\nexit_after_polls=3\n");
    const uint64_t conn = storedConnection(1).connection_info.conn_id;
    storedSession(conn, "docs", 1);
    auto time = std::make_shared<ManualTime>();
    DaemonManager::Options options = defaultOptions();
    options.timing = MonitorTiming{time, time};
    makeManager(options);
    QSignalSpy pending(m_mgr.get(), &DaemonManager::sigDaemonRestartPending);
    onManager([&] { m_mgr->startup(false, m_handler->getControlPort()); });
    ASSERT_TRUE(waitFor([&] { return delays(pending).size() == 1; }));
    forgetRequests();

    struct Request {
        const char* name;
        std::function<void(DaemonManager&)> run;
    };
    const Request requests_made[] = {
        {"pause a server", [conn](DaemonManager& m) { m.slotPauseByConnId(conn); }},
        {"pause", [](DaemonManager& m) { m.pause(); }},
        {"resume", [](DaemonManager& m) { m.resume(); }},
        {"resume a server", [conn](DaemonManager& m) { m.slotResumeByConnId(conn); }},
    };
    for (const Request& request : requests_made) {
        SCOPED_TRACE(request.name);
        std::atomic<bool> served{false};
        QMetaObject::invokeMethod(
            m_mgr.get(),
            [&] {
                request.run(*m_mgr);
                served = true;
            },
            Qt::QueuedConnection);
        // A manager asleep on the hand-moved clock would never get to it.
        ASSERT_TRUE(waitFor([&] { return served.load(); }, std::chrono::seconds(30)));
        EXPECT_EQ(SystemInfoManager::getInstance().getSysStatus(), SystemInfoManager::SYS_ERR_IO);
        EXPECT_NE(serverStatus(conn), KXManager::KX_STATUS_UPTODATE);
    }
    EXPECT_EQ(serverStatus(conn), KXManager::KX_STATUS_CONNECTING);
    EXPECT_TRUE(requests().empty()) << "a request reached a daemon that does not run";
    EXPECT_TRUE(restartPending());

    m_mgr->requestStop();
    time->advance(std::chrono::minutes(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // a restart's chance to show
    bool running = true;
    onManager([&] { running = m_mgr->isDaemonRunning(); });
    EXPECT_FALSE(running);
    EXPECT_EQ(countOf("link"), 0);
    onManager([this] { m_mgr->quitDaemon(); });
    m_mgr->joinThread();
    EXPECT_EQ(countOf("link"), 0);
    EXPECT_EQ(m_crash->count(), 0);
    m_mgr.reset();
}

// While the daemon does not answer its polls the tray reads connecting, whatever the registry
// made of its last reports: a server it had reported up to date reads connecting, and one the
// user paused stays paused, with the overall status connecting in both cases.
TEST_F(DaemonProcess, WhileTheDaemonDoesNotAnswerTheTrayReadsConnecting) {
    using SI = SystemInfoManager;
    struct Case {
        const char* name;
        bool pause;
        SI::SystemStatus before;     // the registry's own answer before the polls go unanswered
        KXManager::KXStatus server; // the server's status while they go unanswered
    };
    const Case cases[] = {
        {"up to date", false, SI::SYS_UPTODATE, KXManager::KX_STATUS_CONNECTING},
        {"paused by the user", true, SI::SYS_PAUSE, KXManager::KX_STATUS_PAUSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // About two seconds of answered polls, then none answered.
        useFake("connected=1\nstall_polls_after=20\n");
        const uint64_t conn = storedConnection(1).connection_info.conn_id;
        storedSession(conn, "docs", 1);
        DaemonManager::Options options = defaultOptions();
        options.hung_polls = 1000; // never judged hung: only what the tray reads is looked at
        options.poll_deadline = std::chrono::milliseconds(300);
        makeManager(options);
        startAndLink();
        if (c.pause) {
            onManager([&] { m_mgr->slotPauseByConnId(conn); });
        }
        ASSERT_TRUE(waitFor([&] { return SI::getInstance().getSysStatus() == c.before; },
                            std::chrono::seconds(10)))
            << SI::getInstance().getSysStatus();
        EXPECT_TRUE(waitFor([&] { return SI::getInstance().getSysStatus() == SI::SYS_ERR_IO; },
                            std::chrono::seconds(10)))
            << SI::getInstance().getSysStatus();
        EXPECT_EQ(serverStatus(conn), c.server);
        bool running = false;
        onManager([&] { running = m_mgr->isDaemonRunning(); });
        EXPECT_TRUE(running);
        EXPECT_EQ(restarts(), 0);
    }
}

// A click on a daemon that stopped serving (as a stopped process does) holds the manager no
// longer than the short deadline of the user's requests, not the control client's minute: the
// hang is judged by the polls and the daemon started again at once, and the next daemon is
// given what the user asked for.
TEST_F(DaemonProcess, AClickOnAHungDaemonHoldsUpNeitherTheHangNorTheRestart) {
    struct Case {
        const char* name;
        const char* scenario; // the click's first request is never answered
        std::function<void(DaemonManager&, uint64_t)> click;
        bool relinked; // the next daemon is given the server again
    };
    const Case cases[] = {
        {"pause", "connected=1\npause=hang\n", [](DaemonManager& m, uint64_t) { m.pause(); },
         true},
        {"pause a server", "connected=1\npause=hang\n",
         [](DaemonManager& m, uint64_t conn) { m.slotPauseByConnId(conn); }, true},
        {"unlink", "connected=1\nremove_session=hang\n",
         [](DaemonManager& m, uint64_t conn) { m.unlinkConnection(conn); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        IPC::Limits in_use; // the control client's own minute, as in use
        IPC::Limits fixture = in_use;
        fixture.deadline = std::chrono::milliseconds(1500);
        IPC::setLimits(in_use);
        // The stop sequence keeps the control client's deadline: the fixture's again for it.
        struct Restore {
            IPC::Limits limits;
            ~Restore() { IPC::setLimits(limits); }
        } restore{fixture};
        useFake(c.scenario);
        const uint64_t conn = storedConnection(1).connection_info.conn_id;
        const SessionInfo session = storedSession(conn, "docs", 1);
        DaemonManager::Options options = defaultOptions();
        options.poll_deadline = std::chrono::milliseconds(500);
        options.stop_wait = std::chrono::seconds(2); // a daemon that stopped serving is killed
        makeManager(options);
        startAndLink();
        const int first = daemonPid();
        ASSERT_TRUE(waitFor([] {
            return SystemInfoManager::getInstance().getSysStatus() ==
                   SystemInfoManager::SYS_UPTODATE;
        }));
        forgetRequests();
        std::atomic<bool> served{false};
        QMetaObject::invokeMethod(
            m_mgr.get(),
            [&] {
                c.click(*m_mgr, conn);
                served = true;
            },
            Qt::QueuedConnection);
        // Within the minute the click's request would otherwise take: restarted and linked.
        EXPECT_TRUE(waitFor([&] { return restarts() == 1 && managerPort() != 0; },
                            std::chrono::seconds(25)))
            << "restarts " << restarts();
        EXPECT_TRUE(served.load());
        EXPECT_NE(daemonPid(), first);
        std::vector<std::string> relink;
        for (const std::string& line : transcript({"connection_id", "session_id"})) {
            if (line.rfind("link", 0) == 0 || line.rfind("add_session", 0) == 0 ||
                line.rfind("resume", 0) == 0) {
                relink.push_back(line);
            }
        }
        const std::string added = "add_session connection_id=" + std::to_string(conn) +
                                  " session_id=" + std::to_string(session.session_id);
        // A paused server's share is added and not resumed; an unlinked server is not given.
        std::vector<std::string> expected = {"link"};
        if (c.relinked) {
            expected.push_back("link_connection connection_id=" + std::to_string(conn));
            expected.push_back(added);
        }
        EXPECT_EQ(relink, expected);
        EXPECT_EQ(crashes(), 0);
    }
}

// Pause and Resume on a daemon that stopped serving: the menu is told what the person chose and
// given back as soon as the request's outcome is known (its short deadline), before the status
// settles and whatever the long ui pause; the choice comes first, so the menu never opens on
// the entry the person has just used.
TEST_F(DaemonProcess, PauseAndResumeOnAHungDaemonGiveTheMenuBackWithTheChoice) {
    struct Case {
        const char* name;
        const char* scenario;
        std::function<void(DaemonManager&)> before; // answered
        std::function<void(DaemonManager&)> click;  // its request is never answered
        bool paused;
    };
    const Case cases[] = {
        {"pause", "connected=1\npause=hang\n", nullptr, [](DaemonManager& m) { m.pause(); },
         true},
        {"resume", "connected=1\nresume=hang\n", [](DaemonManager& m) { m.pause(); },
         [](DaemonManager& m) { m.resume(); }, false},
    };
    const auto request_deadline = std::chrono::milliseconds(1500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        useFake(c.scenario);
        storedConnection(1);
        storedSession(1, "docs", 1);
        DaemonManager::Options options = defaultOptions();
        options.request_deadline = request_deadline;
        options.ui_pause = std::chrono::seconds(10); // what the menu must not wait for
        options.poll_deadline = std::chrono::milliseconds(500);
        options.stop_wait = std::chrono::seconds(2); // a daemon that stopped serving is killed
        makeManager(options);
        startAndLink();
        if (c.before) {
            onManager([&] { c.before(*m_mgr); });
        }
        // Both signals in the order they leave, with the time since the click.
        std::mutex lock;
        std::vector<std::string> order;
        std::chrono::steady_clock::duration unblocked_after{};
        bool chosen = !c.paused;
        QObject receiver; // goes first: no signal reaches the locals after this case
        const auto clicked = std::chrono::steady_clock::now();
        QObject::connect(m_mgr.get(), &DaemonManager::sigUserPauseChanged, &receiver,
                         [&](bool paused) {
                             std::lock_guard<std::mutex> hold(lock);
                             order.push_back("choice");
                             chosen = paused;
                         },
                         Qt::DirectConnection);
        QObject::connect(m_mgr.get(), &DaemonManager::sigUnblockUI, &receiver,
                         [&] {
                             std::lock_guard<std::mutex> hold(lock);
                             order.push_back("unblock");
                             unblocked_after = std::chrono::steady_clock::now() - clicked;
                         },
                         Qt::DirectConnection);
        QMetaObject::invokeMethod(m_mgr.get(), [&] { c.click(*m_mgr); }, Qt::QueuedConnection);
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard<std::mutex> hold(lock);
            return !order.empty() && order.back() == "unblock";
        }, std::chrono::seconds(20)));
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(order, (std::vector<std::string>{"choice", "unblock"}));
        EXPECT_EQ(chosen, c.paused);
        // The request's deadline and a loaded machine's scheduling, never the ui pause.
        EXPECT_LT(unblocked_after, request_deadline + std::chrono::seconds(4));
    }
}

// A daemon that hangs at every start is given up within the ten-minute window: each hang is
// judged after three polls of their own short deadline and counts like an exit; the fifth ends
// the restarts with the service-stopped status and the box once, the log counts the failures,
// and no pid file names a dead daemon, neither then nor after the quit.
TEST_F(DaemonProcess, ADaemonThatHangsAtEveryStartIsGivenUpWithinTheWindow) {
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, m_dir.file("tray.log"), "", 2), 0);
    struct LoggerReset {
        ~LoggerReset() { Logger::ResetForTesting(); }
    } reset_logger;
    useFake("get_status=stall\n");
    const uint64_t conn = storedConnection(1).connection_info.conn_id;
    storedSession(conn, "docs", 1);
    auto time = std::make_shared<ManualTime>();
    DaemonManager::Options options = defaultOptions();
    options.timing = MonitorTiming{time, time};
    options.poll_deadline = std::chrono::milliseconds(200);
    options.stop_wait = std::chrono::seconds(5);
    makeManager(options);
    QSignalSpy pending(m_mgr.get(), &DaemonManager::sigDaemonRestartPending);
    onManager([&] { m_mgr->startup(false, m_handler->getControlPort()); });
    std::chrono::milliseconds waited{0};
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(waitFor([&] { return delays(pending).size() > i; })) << i;
        const auto step = std::chrono::milliseconds(delays(pending).back());
        waited += step;
        time->advance(step);
    }
    ASSERT_TRUE(waitFor([&] { return crashes() != 0; }));
    EXPECT_LT(waited, options.give_up_window);
    EXPECT_EQ(countOf("link"), 5);
    EXPECT_EQ(countOf("get_status"), 5 * 3);
    EXPECT_EQ(SystemInfoManager::getInstance().getSysStatus(),
              SystemInfoManager::SYS_ERR_SERVICE_STOPPED);
    EXPECT_EQ(serverStatus(conn), KXManager::KX_STATUS_CONNECTING);
    EXPECT_FALSE(fs::exists(pidFile()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(crashes(), 1);
    onManager([this] { m_mgr->quitDaemon(); });
    m_mgr->joinThread();
    m_mgr.reset();
    EXPECT_FALSE(fs::exists(pidFile()));
    Logger::ResetForTesting();
    const std::string log = testsupport::ReadBytes(m_dir.file("tray.log"));
    EXPECT_NE(log.find("the daemon failed 5 times within 600 s"), std::string::npos) << log;
}

// A daemon that fails while answering link (the connection closed unanswered, or no answer in
// time) is a failure like any other: it is killed and started again. Only a refusal, which a new
// daemon would repeat, ends the restarts at once; the log counts it.
TEST_F(DaemonProcess, ALinkNotAnsweredIsRestartedAndOnlyARefusalIsGivenUp) {
    struct Case {
        const char* name;
        std::string scenario;
        bool given_up;
    };
    const Case cases[] = {
        {"closed unanswered", "link=silent\n", false},
        {"no answer in time", "link=stall\n", false},
        {"refused", "link=error\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, m_dir.file("tray.log"), "", 2), 0);
        struct LoggerReset {
            ~LoggerReset() { Logger::ResetForTesting(); }
        } reset_logger;
        useFake(c.scenario);
        const uint64_t conn = storedConnection(1).connection_info.conn_id;
        storedSession(conn, "docs", 1);
        auto time = std::make_shared<ManualTime>();
        DaemonManager::Options options = defaultOptions();
        options.timing = MonitorTiming{time, time};
        makeManager(options);
        QSignalSpy pending(m_mgr.get(), &DaemonManager::sigDaemonRestartPending);
        onManager([&] { m_mgr->startup(false, m_handler->getControlPort()); });
        ASSERT_TRUE(waitFor([&] { return !delays(pending).empty() || crashes() != 0; }));
        bool running = true;
        onManager([&] { running = m_mgr->isDaemonRunning(); });
        EXPECT_FALSE(running);
        EXPECT_FALSE(fs::exists(pidFile()));
        EXPECT_EQ(countOf("add_session"), 0);
        if (c.given_up) {
            EXPECT_EQ(crashes(), 1);
            EXPECT_TRUE(delays(pending).empty());
            EXPECT_EQ(SystemInfoManager::getInstance().getSysStatus(),
                      SystemInfoManager::SYS_ERR_SERVICE_STOPPED);
            Logger::ResetForTesting();
            const std::string log = testsupport::ReadBytes(m_dir.file("tray.log"));
            EXPECT_NE(log.find("the daemon failed 1 times within 600 s"), std::string::npos)
                << log;
            continue;
        }
        EXPECT_EQ(crashes(), 0);
        EXPECT_EQ(delays(pending), (std::vector<long long>{1000}));
        EXPECT_EQ(SystemInfoManager::getInstance().getSysStatus(), SystemInfoManager::SYS_ERR_IO);
        time->advance(std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return countOf("link") == 2; }));
        EXPECT_EQ(crashes(), 0);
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
