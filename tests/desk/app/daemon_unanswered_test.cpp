// The rules for a daemon that does not answer, against fake_syncd stopped with SIGSTOP or slow
// on purpose: a click's unanswered request makes the servers read connecting at once, later
// ones are not sent, and the daemon is restarted (with what the user asked) when it answers
// again; held shares are not offered meanwhile; the link and stop sequences keep the control
// client's long deadline, so a slow daemon is neither restarted nor killed.
#include "daemon_fixture.h"

#include <algorithm>
#include <csignal>

namespace {

using SI = SystemInfoManager;

// SIGCONT for a process stopped by the test, whatever way the test ends.
struct Continue {
    int pid;
    ~Continue() { ::kill(pid, SIGCONT); }
};

} // namespace

class DaemonUnanswered : public DaemonFixture {
protected:
    bool upToDate() { return SI::getInstance().getSysStatus() == SI::SYS_UPTODATE; }
    // The link sequence's requests (link, link_connection, add_session, resume) recorded.
    std::vector<std::string> relinked() {
        std::vector<std::string> out;
        for (const std::string& line : transcript({"connection_id", "session_id"})) {
            for (const char* action : {"link", "add_session", "resume"}) {
                if (line.rfind(action, 0) == 0) {
                    out.push_back(line);
                    break;
                }
            }
        }
        return out;
    }
};

// One or two clicks on a stopped daemon: the first one's request goes unanswered within its
// deadline and the tray reads connecting at once; a second is not sent at all. Once the daemon
// answers again it is restarted, and the new one is given the pause the user chose.
TEST_F(DaemonUnanswered, AMissedClickReadsConnectingStopsLaterRequestsAndRestartsTheDaemon) {
    for (const bool second_click : {false, true}) {
        SCOPED_TRACE(second_click ? "two clicks" : "one click");
        TearDown();
        SetUp();
        useFake("connected=1\n");
        const uint64_t conn = storedConnection(1).connection_info.conn_id;
        const SessionInfo docs = storedSession(conn, "docs", 1);
        DaemonManager::Options options = defaultOptions();
        options.hung_polls = 1000; // never judged hung by the polls: only the request's rules act
        options.poll_deadline = std::chrono::milliseconds(3000);
        options.request_deadline = std::chrono::milliseconds(1000);
        makeManager(options);
        ASSERT_NO_FATAL_FAILURE(startAndLink());
        ASSERT_TRUE(waitFor([&] { return upToDate(); }));
        const int pid = daemonPid();
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        Continue resume_on_exit{pid};

        SI::SystemStatus after_first = SI::SYS_INIT;
        std::chrono::milliseconds second_took{0};
        onManager([&] {
            m_mgr->slotPauseByConnId(conn);
            after_first = SI::getInstance().getSysStatus();
            const auto start = std::chrono::steady_clock::now();
            if (second_click) {
                m_mgr->pause();
            }
            second_took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
        });
        EXPECT_EQ(after_first, SI::SYS_ERR_IO) << "connecting at once, not what it said last";
        EXPECT_LT(second_took, options.request_deadline) << "the second request was sent";
        EXPECT_EQ(restarts(), 0);

        forgetRequests();
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        EXPECT_TRUE(waitFor([&] { return restarts() == 1 && managerPort() != 0; }))
            << "restarts " << restarts();
        EXPECT_NE(daemonPid(), pid);
        // The paused server's share is added again and not resumed.
        ASSERT_TRUE(waitFor([&] { return relinked().size() >= 3; }));
        EXPECT_EQ(relinked(), (std::vector<std::string>{
                                  "link", "link_connection connection_id=" + std::to_string(conn),
                                  "add_session connection_id=" + std::to_string(conn) +
                                      " session_id=" + std::to_string(docs.session_id)}));
        EXPECT_EQ(crashes(), 0);
    }
}

// A held share whose folder is back is offered to the daemon only once it answers: nothing is
// sent to a stopped one (which would count as a missed request and restart it), and the daemon
// that answers again is given the share without a restart.
TEST_F(DaemonUnanswered, AHeldShareIsNotOfferedToADaemonThatDoesNotAnswer) {
    useFake("connected=1\n");
    const uint64_t conn = storedConnection(1).connection_info.conn_id;
    const SessionInfo docs = storedSession(conn, "docs", 1, false); // its folder is missing
    DaemonManager::Options options = defaultOptions();
    options.hung_polls = 1000;
    options.poll_deadline = std::chrono::milliseconds(500);
    options.request_deadline = std::chrono::milliseconds(500);
    makeManager(options);
    ASSERT_NO_FATAL_FAILURE(startAndLink());
    const std::string added = "add_session connection_id=" + std::to_string(conn) +
                              " session_id=" + std::to_string(docs.session_id);
    const auto offered = [&] {
        const std::vector<std::string> lines = relinked();
        return std::count(lines.begin(), lines.end(), added) > 0;
    };
    ASSERT_TRUE(waitFor([&] { return SI::getInstance().getSysStatus() == SI::SYS_ERR_ABNORMAL; }))
        << SI::getInstance().getSysStatus();
    EXPECT_FALSE(offered());
    const int pid = daemonPid();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    Continue resume_on_exit{pid};
    ASSERT_TRUE(waitFor([&] { return SI::getInstance().getSysStatus() == SI::SYS_ERR_IO; }));

    fs::create_directories(docs.sync_folder.str());
    // A reply that is no answer (no "ack") leaves the daemon unanswered: nothing is offered.
    onManager([&] {
        PObject refused;
        refused["error"] = "busy";
        m_mgr->handleDaemonStatus(refused);
    });
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_TRUE(waitFor([&] { return offered() && upToDate(); }))
        << SI::getInstance().getSysStatus();
    EXPECT_EQ(restarts(), 0);
    EXPECT_EQ(daemonPid(), pid);
    EXPECT_EQ(crashes(), 0);
}

// A daemon slower than a click's deadline but within the control client's own: the link
// sequence gives it every server and share without a restart, and the stop sequence ends it
// with every request answered (it is not killed).
TEST_F(DaemonUnanswered, TheLinkAndStopSequencesWaitForASlowDaemon) {
    struct Case {
        const char* name;
        const char* scenario;
    };
    const Case cases[] = {
        {"a slow link_connection", "connected=1\nlink_connection=slow\nslow_ms=800\n"},
        {"a slow pause at the stop", "connected=1\npause=slow\nslow_ms=800\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        useFake(c.scenario);
        const uint64_t conn = storedConnection(1).connection_info.conn_id;
        storedSession(conn, "docs", 1);
        DaemonManager::Options options = defaultOptions();
        options.request_deadline = std::chrono::milliseconds(300); // the fixture's IPC: 1500 ms
        options.stop_wait = std::chrono::seconds(5);
        makeManager(options);
        ASSERT_NO_FATAL_FAILURE(startAndLink());
        ASSERT_TRUE(waitFor([&] { return upToDate(); }, std::chrono::seconds(20)))
            << SI::getInstance().getSysStatus() << " restarts " << restarts();
        EXPECT_EQ(restarts(), 0);

        forgetRequests();
        onManager([this] { m_mgr->quitDaemon(); });
        m_mgr->joinThread();
        EXPECT_EQ(transcript({"connection_id"}),
                  (std::vector<std::string>{
                      "pause connection_id=0", "remove_session connection_id=0",
                      "unlink_connection connection_id=0", "stop connection_id=0"}));
        EXPECT_EQ(m_mgr->lastExitCode(), 0) << "ended by its stop, not killed";
        EXPECT_EQ(m_crash->count(), 0);
        m_mgr.reset();
    }
}

// A quit with a daemon that does not answer is not held up request by request: the first
// unanswered request of the stop sequence ends the sequence and the daemon is killed at once,
// its pid file removed with it.
TEST_F(DaemonUnanswered, TheStopKillsADaemonThatDoesNotAnswerAtOnce) {
    useFake("connected=1\npause=hang\n");
    const uint64_t conn = storedConnection(1).connection_info.conn_id;
    storedSession(conn, "docs", 1);
    DaemonManager::Options options = defaultOptions();
    options.stop_wait = std::chrono::seconds(20);
    makeManager(options);
    ASSERT_NO_FATAL_FAILURE(startAndLink());
    ASSERT_TRUE(waitFor([&] { return upToDate(); }, std::chrono::seconds(20)));
    const int pid = daemonPid();
    ASSERT_GT(pid, 0);
    forgetRequests();
    const auto asked = std::chrono::steady_clock::now();
    onManager([this] { m_mgr->quitDaemon(); });
    m_mgr->joinThread();
    // One request's deadline (the fixture's IPC: 1500 ms) and a loaded machine, never four
    // deadlines and the stop's wait.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(6));
    EXPECT_EQ(transcript({"connection_id"}), (std::vector<std::string>{"pause connection_id=0"}));
    EXPECT_EQ(m_mgr->lastExitCode(), -1) << "killed, not ended by its stop";
    EXPECT_FALSE(fs::exists(data() + "/config/daemon.pid")) << "names the killed daemon";
    EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "the daemon still runs";
    m_mgr.reset();
}

// A daemon already known not to answer (it missed a status poll) is asked nothing at the quit:
// no request of the stop sequence waits out its deadline, the daemon is killed at once.
TEST_F(DaemonUnanswered, TheStopAsksNothingOfADaemonThatMissedAPoll) {
    useFake("connected=1\n");
    const uint64_t conn = storedConnection(1).connection_info.conn_id;
    storedSession(conn, "docs", 1);
    DaemonManager::Options options = defaultOptions();
    options.stop_wait = std::chrono::seconds(20);
    makeManager(options);
    ASSERT_NO_FATAL_FAILURE(startAndLink());
    ASSERT_TRUE(waitFor([&] { return upToDate(); }, std::chrono::seconds(20)));
    const int pid = daemonPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    Continue resume{pid};
    // A poll unanswered: the servers read connecting.
    ASSERT_TRUE(waitFor([&] { return SI::getInstance().getSysStatus() == SI::SYS_ERR_IO; },
                        std::chrono::seconds(20)))
        << SI::getInstance().getSysStatus();
    // A request of the stop sequence sent now would wait out a deadline far longer than a kill
    // takes on a loaded machine, so the time tells a request from none.
    IPC::Limits limits;
    limits.deadline = std::chrono::seconds(15);
    IPC::setLimits(limits);
    const auto asked = std::chrono::steady_clock::now();
    onManager([this] { m_mgr->quitDaemon(); });
    const auto took = std::chrono::steady_clock::now() - asked;
    m_mgr->joinThread();
    EXPECT_LT(took, std::chrono::seconds(5))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(m_mgr->lastExitCode(), -1) << "killed, not ended by its stop";
    EXPECT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; },
                        std::chrono::seconds(5)))
        << "the daemon still runs";
    EXPECT_FALSE(fs::exists(data() + "/config/daemon.pid")) << "names the killed daemon";
    m_mgr.reset();
}
