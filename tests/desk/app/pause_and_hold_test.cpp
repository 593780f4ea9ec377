// What outlives the daemon's restarts and the servers' comings and goings, with fake_syncd
// recording every request: the user's pause (of the client or of one server) through a restart,
// a re-link and the auto-connect monitor's results; a share held back (folder missing, or
// refused by the daemon) through pause, resume, reconnect and restart, until its cause is gone.
#include "daemon_fixture.h"

#include <csignal>

namespace {

using KS = KXManager::KXStatus;
using SI = SystemInfoManager;

} // namespace

class PauseAndHold : public DaemonFixture {
protected:
    DaemonManager::Options quickOptions() {
        DaemonManager::Options options = defaultOptions();
        options.restart_first = std::chrono::milliseconds(100);
        options.stop_wait = std::chrono::seconds(5);
        // A refused share is offered again only by a restart here: what shows meanwhile is
        // its error, never the state a resume left.
        options.refused_retry = std::chrono::hours(1);
        return options;
    }
    KS serverStatus(uint64_t conn) {
        KS status = KXManager::KX_STAUTS_MAX;
        bool all_error = false;
        EXPECT_EQ(m_kx->getKXStatusByConnId(conn, status, all_error), 0);
        return status;
    }
    // Kills the daemon and waits until the manager has started and linked another one.
    void restartDaemon() {
        const int pid = daemonPid();
        const int before = restarts();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        ASSERT_TRUE(waitFor([&] {
            return restarts() > before && managerPort() != 0 && daemonPid() != pid;
        }));
    }
    int resumes() const {
        int n = 0;
        for (const std::string& line : transcript({})) {
            n += line == "resume" ? 1 : 0;
        }
        return n;
    }
};

// The user pauses the client or its one server; a daemon restart, a re-link, an auto-connect
// result that finds the server again after an I/O error and one that finds a new route send no
// resume: the share and the server stay paused, and the tray says so. The user's resume runs
// them again, as syncing until the daemon says otherwise.
TEST_F(PauseAndHold, TheUsersPauseOutlivesRestartReLinkAndAutoConnect) {
    enum Event { kRestart, kReLink, kFoundAgain, kNewRoute };
    struct Case {
        const char* name;
        bool all;
        Event event;
    };
    const Case cases[] = {
        {"client paused, daemon restarted", true, kRestart},
        {"server paused, daemon restarted", false, kRestart},
        {"client paused, server re-linked", true, kReLink},
        {"server paused, server re-linked", false, kReLink},
        {"client paused, server found again", true, kFoundAgain},
        {"server paused, server found again", false, kFoundAgain},
        {"server paused, new route", false, kNewRoute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        useFake();
        const ConnectionEntry entry = storedConnection(1);
        const uint64_t conn = entry.connection_info.conn_id;
        const SessionInfo docs = storedSession(conn, "docs", 1);
        makeManager(quickOptions());
        ASSERT_NO_FATAL_FAILURE(startAndLink());
        onManager([&] { c.all ? m_mgr->pause() : m_mgr->slotPauseByConnId(conn); });
        ASSERT_EQ(SI::getInstance().getSysStatus(), SI::SYS_PAUSE);
        forgetRequests();

        switch (c.event) {
        case kRestart:
            ASSERT_NO_FATAL_FAILURE(restartDaemon());
            ASSERT_TRUE(waitFor([&] { return transcript().size() >= 3; }));
            EXPECT_EQ(transcript({"connection_id", "session_id"}),
                      (std::vector<std::string>{
                          "link", "link_connection connection_id=1",
                          "add_session connection_id=1 session_id=" +
                              std::to_string(docs.session_id)}));
            break;
        case kReLink:
            onManager([&] { m_mgr->slotHandleRelinkKX(entry); });
            break;
        case kFoundAgain:
            onManager([&] {
                m_mgr->handleConnectionError(conn, ConnectionObj::CONN_ERR_IO);
                m_mgr->handleAutoConnResult(conn, AC_NOCHANGE);
            });
            break;
        case kNewRoute:
            onManager([&] { m_mgr->handleAutoConnResult(conn, AC_CONNECTION_CHANGE); });
            break;
        }
        // A few polls go by.
        const int polls = static_cast<int>(requests().size());
        ASSERT_TRUE(waitFor([&] { return static_cast<int>(requests().size()) >= polls + 3; }));
        EXPECT_EQ(resumes(), 0) << "the daemon was told to resume";
        EXPECT_EQ(sessionStatus(docs.session_id), SessionObj::SESSION_STAT_PAUSE);
        EXPECT_EQ(serverStatus(conn), KXManager::KX_STATUS_PAUSE);
        EXPECT_EQ(SI::getInstance().getSysStatus(), SI::SYS_PAUSE);

        // The user resumes.
        forgetRequests();
        onManager([&] { c.all ? m_mgr->resume() : m_mgr->slotResumeByConnId(conn); });
        EXPECT_EQ(resumes(), 1);
        EXPECT_EQ(sessionStatus(docs.session_id), SessionObj::SESSION_STAT_SYNCING);
        EXPECT_EQ(serverStatus(conn), KXManager::KX_STATUS_SYNCING);
        EXPECT_EQ(crashes(), 0);
    }
}

// A share held back, for any reason (ours or the daemon's), shows its error through everything
// that resumes its server, at once and not only after the next retry, and syncs again once its
// cause is gone: the folder back (within a poll), the daemon accepting it (after a restart
// here).
TEST_F(PauseAndHold, AHeldShareShowsItsErrorThroughEverythingUntilItsCauseIsGone) {
    struct Case {
        const char* name;
        // The daemon refuses the share with this scenario; none: its folder is missing, or a
        // link stands in its place (replaced).
        const char* refusal;
        bool replaced;
        SessionObj::SessionError error;
        KS server;
    };
    const Case cases[] = {
        {"folder missing", nullptr, false, SessionObj::SESSION_ERR_SYNCFOLDER_MISS,
         KXManager::KX_STATUS_ABNORMAL_ERR},
        {"folder replaced by a link", nullptr, true, SessionObj::SESSION_ERR_SYNCFOLDER_REPLACED,
         KXManager::KX_STATUS_ABNORMAL_ERR},
        {"refused by the daemon", "add_session=error\n", false, SessionObj::SESSION_ERR_UNKNOWN,
         KXManager::KX_STATUS_ABNORMAL_ERR},
        // Held for the daemon's own reasons.
        {"empty where files were synced", "add_session=error\nrefused_folder_state=empty\n", false,
         SessionObj::SESSION_ERR_SYNCFOLDER_EMPTY, KXManager::KX_STATUS_ABNORMAL_ERR},
        {"its disk not mounted", "add_session=error\nrefused_folder_state=medium_missing\n", false,
         SessionObj::SESSION_ERR_MEDIUM_MISSING, KXManager::KX_STATUS_ABNORMAL_ERR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const bool refused = c.refusal != nullptr;
        useFake(refused ? c.refusal : "");
        const ConnectionEntry entry = storedConnection(1);
        const uint64_t conn = entry.connection_info.conn_id;
        const SessionInfo docs = storedSession(conn, "docs", 1, refused);
        if (c.replaced) {
            fs::create_directories(home() + "/elsewhere");
            fs::create_directory_symlink(home() + "/elsewhere", docs.sync_folder.str());
        }
        makeManager(quickOptions());
        ASSERT_NO_FATAL_FAILURE(startAndLink());

        struct Step {
            const char* name;
            std::function<void()> run;
        };
        const std::vector<Step> steps = {
            {"as linked", [] {}},
            {"pause and resume of the client",
             [&] {
                 onManager([&] {
                     m_mgr->pause();
                     m_mgr->resume();
                 });
             }},
            {"pause and resume of the server",
             [&] {
                 onManager([&] {
                     m_mgr->slotPauseByConnId(conn);
                     m_mgr->slotResumeByConnId(conn);
                 });
             }},
            {"resume on the status page", [&] { onManager([&] { m_mgr->slotResumeByConnId(conn); }); }},
            {"server unreachable, then found again",
             [&] {
                 onManager([&] {
                     m_mgr->handleConnectionError(conn, ConnectionObj::CONN_ERR_IO);
                     m_mgr->handleAutoConnResult(conn, AC_NOCHANGE);
                 });
             }},
            {"re-link", [&] { onManager([&] { m_mgr->slotHandleRelinkKX(entry); }); }},
            {"daemon restarted", [&] { ASSERT_NO_FATAL_FAILURE(restartDaemon()); }},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.run();
            // Read on the manager's thread: nothing it does is half done.
            SessionObj::SessionStatus status = SessionObj::SESSION_STAT_UNKNOWN;
            SessionObj::SessionError error = SessionObj::SESSION_ERR_OK;
            SI::SystemStatus tray = SI::SYS_INIT;
            onManager([&] {
                status = sessionStatus(docs.session_id);
                error = sessionError(docs.session_id);
                tray = SI::getInstance().getSysStatus();
            });
            EXPECT_EQ(status, SessionObj::SESSION_STAT_STOP);
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(serverStatus(conn), c.server);
            EXPECT_EQ(tray, SI::SYS_ERR_ABNORMAL);
            bool held = false;
            onManager([&] { held = m_mgr->isSessionHeld(docs.session_id); });
            EXPECT_TRUE(held);
        }

        // The cause goes away.
        forgetRequests();
        if (refused) {
            std::ofstream(scenarioPath()) << "";
            ASSERT_NO_FATAL_FAILURE(restartDaemon());
        } else {
            fs::remove(docs.sync_folder.str()); // the link, if any
            fs::create_directories(docs.sync_folder.str());
        }
        ASSERT_TRUE(waitFor([&] {
            return sessionError(docs.session_id) == SessionObj::SESSION_ERR_OK;
        }));
        EXPECT_EQ(sessionStatus(docs.session_id), SessionObj::SESSION_STAT_SYNCING);
        // Still connecting since the restart: fake_syncd reports no connection of its own.
        EXPECT_EQ(serverStatus(conn), KXManager::KX_STATUS_CONNECTING);
        EXPECT_EQ(resumes(), 1);
    }
}

// The menu offers Resume only while every linked server stands paused by the user: with two
// servers, each pause and resume of one server reports whether all are paused, whichever of
// them the settings list names last; unlinking the only, unpaused server reports not paused
// (no server left is not "all paused").
TEST_F(PauseAndHold, TheMenuOffersResumeOnlyWhileEveryLinkedServerIsPaused) {
    struct Step {
        bool pause;
        int server; // 0: the first stored, 1: the second
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool all_paused;
    };
    const Case cases[] = {
        {"first paused", {{true, 0}}, false},
        {"second paused", {{true, 1}}, false},
        {"both paused", {{true, 0}, {true, 1}}, true},
        {"both paused, first resumed", {{true, 0}, {true, 1}, {false, 0}}, false},
        {"both paused, second resumed", {{true, 1}, {true, 0}, {false, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        useFake();
        const uint64_t conns[] = {storedConnection(1, 1, "KX-1").connection_info.conn_id,
                                  storedConnection(1, 2, "KX-2").connection_info.conn_id};
        storedSession(conns[0], "docs", 1);
        storedSession(conns[1], "photos", 2);
        makeManager(quickOptions());
        ASSERT_NO_FATAL_FAILURE(startAndLink());
        QSignalSpy reported(m_mgr.get(), &DaemonManager::sigUserPauseChanged);
        for (const Step& step : c.steps) {
            onManager([&] {
                if (step.pause) {
                    m_mgr->slotPauseByConnId(conns[step.server]);
                } else {
                    m_mgr->slotResumeByConnId(conns[step.server]);
                }
            });
        }
        ASSERT_EQ(reported.count(), static_cast<int>(c.steps.size()));
        EXPECT_EQ(reported.last().at(0).toBool(), c.all_paused);
    }
    SCOPED_TRACE("the only server unlinked");
    TearDown();
    SetUp();
    useFake();
    const uint64_t only = storedConnection(1).connection_info.conn_id;
    storedSession(only, "docs", 1);
    makeManager(quickOptions());
    ASSERT_NO_FATAL_FAILURE(startAndLink());
    QSignalSpy reported(m_mgr.get(), &DaemonManager::sigUserPauseChanged);
    onManager([&] { m_mgr->slotUnlinkConnection(only); });
    ASSERT_EQ(reported.count(), 1);
    EXPECT_FALSE(reported.last().at(0).toBool()) << "Resume offered with no server linked";
}
