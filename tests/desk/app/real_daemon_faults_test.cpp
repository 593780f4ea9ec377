// What the user is shown when a share does not sync, with the real orvanta-syncd and the
// storage-server stand-in: a read-only or missing sync folder, a folder removed while running, a
// wrong port, a server stopped after linking, a daemon killed or stopped. Each case checks the
// overall status the tray shows, the server's status and text on the control centre's pages and
// the share's Status cell; where the cause goes away, that a file written meanwhile reaches the
// share.
#include "daemon_fixture.h"
#include "status_trail.h"

#include "desk/app/choose_folder_steps.h"
#include "desk/app/monitor.h"
#include "desk/prefs/share_table.h"
#include "desk/widgets/str_table.h"
#include "support/kexhold_lite.h"
#include "support/unwritable_folder.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using KS = KXManager::KXStatus;
using SI = SystemInfoManager;

// A loopback port nothing listens on (bound, read and closed again).
int unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}


} // namespace

class RealDaemonFaults : public DaemonFixture {
public:
    void SetUp() override {
        DaemonFixture::SetUp();
        // Each case starts from an empty share: a file of the case before would conflict.
        fs::remove_all(m_dir.path() + "/server");
        ::setenv("ORVANTA_KEXHOLD_BIN", ORVANTA_KEXHOLD_PROGRAM, 0);
        useProgram(ORVANTA_SYNCD_PATH);
        StrTable::InitStrTable();
        IPC::Limits limits;
        limits.deadline = std::chrono::seconds(3);
        IPC::setLimits(limits);
    }
    void TearDown() override {
        m_read_only.reset();
        DaemonFixture::TearDown();
        m_server.reset();
    }
    void startServer(int port = 0) {
        std::vector<std::string> args{"--account", "alice:secret",       "--share",
                                      "1:docs",    "--grant",            "1:alice:read-write",
                                      "--session", "S-ALICE-0001:alice"};
        if (port != 0) {
            args.insert(args.end(), {"--port", std::to_string(port)});
        }
        m_server =
            std::make_unique<testsupport::KexholdLite>(m_dir.path() + "/server", std::move(args));
    }
    std::string onServer(const std::string& name) const {
        return m_dir.path() + "/server/shares/docs/" + name;
    }

    KS serverStatus(uint64_t conn) {
        KS status = KXManager::KX_STAUTS_MAX;
        bool all_error = false;
        EXPECT_EQ(m_kx->getKXStatusByConnId(conn, status, all_error), 0);
        return status;
    }
    // The share's Status cell, from the rows the share page reads.
    QString cell(uint64_t session) {
        int ss = 0;
        int se = 0;
        int cs = 0;
        int ce = 0;
        EXPECT_EQ(SystemDB::getSessionStatusAndErr(session, ss, se, cs, ce), 0);
        return statCode2String(ss, se, cs, ce);
    }

    std::unique_ptr<testsupport::KexholdLite> m_server;
    std::unique_ptr<UnwritableFolder> m_read_only;
};

TEST_F(RealDaemonFaults, AShareThatDoesNotSyncNeverReadsUpToDateAndSyncsOnceTheCauseIsGone) {
    enum Fault {
        kUnwritableFolder,
        kFolderMissingAtStart,
        kFolderRemovedWhileRunning,
        kWrongPort,
        kServerStopped,
        kDaemonKilled,
        kDaemonStopped,
    };
    struct Case {
        const char* name;
        Fault fault;
        SI::SystemStatus tray;
        KS server;
        int detail;    // string id of the status page's text (%1: the folder), -1: not checked
        int cell_text; // string id of the Status cell
    };
    using namespace StrTable;
    const Case cases[] = {
        {"read-only folder", kUnwritableFolder, SI::SYS_ERR_ABNORMAL,
         KXManager::KX_STATUS_PERMISSION_ERR, status_desc_folder_read_only,
         err_folder_read_only_short},
        {"folder missing at start", kFolderMissingAtStart, SI::SYS_ERR_ABNORMAL,
         KXManager::KX_STATUS_ABNORMAL_ERR, status_desc_folder_missing, err_folder_missing_short},
        {"folder removed while running", kFolderRemovedWhileRunning, SI::SYS_ERR_ABNORMAL,
         KXManager::KX_STATUS_ABNORMAL_ERR, status_desc_folder_missing, err_folder_missing_short},
        {"wrong port", kWrongPort, SI::SYS_ERR_UNREACHABLE, KXManager::KX_STATUS_CONNECTING,
         status_desc_unreachable, err_disconn},
        {"server stopped after linking", kServerStopped, SI::SYS_ERR_UNREACHABLE,
         KXManager::KX_STATUS_CONNECTING, status_desc_unreachable, err_disconn},
        {"daemon killed", kDaemonKilled, SI::SYS_UPTODATE, KXManager::KX_STATUS_UPTODATE, -1,
         tray_uptodate},
        {"daemon stopped", kDaemonStopped, SI::SYS_UPTODATE, KXManager::KX_STATUS_UPTODATE, -1,
         tray_uptodate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const int wrong_port = unusedPort();
        startServer();
        const int port = c.fault == kWrongPort ? wrong_port : m_server->port();
        const uint64_t conn = storedConnection(1, port, "KX-1").connection_info.conn_id;
        const SessionInfo docs = storedSession(conn, "docs", 1);
        const std::string folder = docs.sync_folder.str();
        if (c.fault == kUnwritableFolder) {
            m_read_only = std::make_unique<UnwritableFolder>(folder);
        } else if (c.fault == kFolderMissingAtStart) {
            fs::remove_all(folder);
        }
        makeManager();
        StatusTrail trail(*m_mgr, *m_kx, conn);
        ASSERT_NO_FATAL_FAILURE(startAndLink());

        const auto reached = [&] {
            return serverStatus(conn) == KXManager::KX_STATUS_UPTODATE &&
                   SystemInfoManager::getInstance().getSysStatus() == SI::SYS_UPTODATE;
        };
        int pid = daemonPid();
        switch (c.fault) {
        case kFolderRemovedWhileRunning:
            ASSERT_TRUE(waitFor(reached));
            fs::remove_all(folder);
            break;
        case kServerStopped:
            ASSERT_TRUE(waitFor(reached));
            m_server.reset();
            break;
        case kDaemonKilled:
            ASSERT_TRUE(waitFor(reached));
            ASSERT_EQ(::kill(pid, SIGKILL), 0);
            break;
        case kDaemonStopped:
            ASSERT_TRUE(waitFor(reached));
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
            break;
        default:
            break;
        }
        if (c.fault == kDaemonKilled || c.fault == kDaemonStopped) {
            // From the moment the manager has no daemon linked until the new one is, neither
            // the tray nor the server reads up to date; a file written now syncs afterwards.
            testsupport::WriteBytes(folder + "/meanwhile.txt", "written while it was down\n");
            ASSERT_TRUE(waitFor([&] {
                int port = 0;
                int restarted = 0;
                SI::SystemStatus tray = SI::SYS_INIT;
                KS server = KXManager::KX_STAUTS_MAX;
                // One look on the manager's thread: the port and the restarts of one moment.
                onManager([&] {
                    port = m_mgr->daemonPort();
                    restarted = m_mgr->restartCount();
                    tray = SystemInfoManager::getInstance().getSysStatus();
                    server = serverStatus(conn);
                });
                if (port == 0) {
                    EXPECT_NE(tray, SI::SYS_UPTODATE) << "the tick while no daemon is linked";
                    EXPECT_NE(server, KXManager::KX_STATUS_UPTODATE)
                        << "a server up to date while no daemon is linked";
                }
                return port != 0 && restarted >= 1;
            }, std::chrono::seconds(90)));
            EXPECT_EQ(restarts(), 1);
            // Every change announced while no daemon was linked, however short.
            int unlinked = 0;
            for (const StatusTrail::Step& step : trail.steps()) {
                if (step.port == 0) {
                    ++unlinked;
                    EXPECT_NE(step.tray, SI::SYS_UPTODATE);
                    EXPECT_NE(step.server, KXManager::KX_STATUS_UPTODATE);
                }
            }
            EXPECT_GT(unlinked, 0) << "the loss was never announced";
            EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "the old daemon is gone";
            EXPECT_TRUE(waitFor([&] {
                return testsupport::ReadBytes(onServer("meanwhile.txt")) ==
                       "written while it was down\n";
            }, std::chrono::seconds(90)))
                << testsupport::ReadBytes(data() + "/log/daemon.log").substr(0, 4000);
            EXPECT_TRUE(waitFor(reached));
            EXPECT_EQ(cell(docs.session_id).toStdString(), LoadStr(c.cell_text).toStdString());
            EXPECT_EQ(crashes(), 0);
            continue;
        }

        // The fault shows: on the tray, on the status page, in the Status cell.
        EXPECT_TRUE(waitFor([&] { return SystemInfoManager::getInstance().getSysStatus() == c.tray; },
                            std::chrono::seconds(90)))
            << SystemInfoManager::getInstance().getSysStatus();
        EXPECT_EQ(serverStatus(conn), c.server);
        SessionInfo known;
        ASSERT_EQ(m_kx->getSessionInfoBySessId(docs.session_id, known), 0);
        QString detail = LoadStr(c.detail);
        if (detail.contains("%1")) {
            detail = detail.arg(QString::fromUtf8(known.sync_folder.c_str()));
        }
        // A share held because of its folder goes on with the steps to another one.
        const bool held = c.server != KXManager::KX_STATUS_CONNECTING &&
                          c.server != KXManager::KX_STATUS_UPTODATE;
        EXPECT_EQ(m_kx->KXStatusToDetailString(serverStatus(conn), conn).toStdString(),
                  (held ? WithChooseFolderSteps(detail) : detail).toStdString());
        const QString cell_text = LoadStr(c.cell_text);
        EXPECT_EQ(cell(docs.session_id).toStdString(),
                  (held ? WithChooseFolderSteps(cell_text) : cell_text).toStdString());
        if (c.fault == kFolderMissingAtStart || c.fault == kFolderRemovedWhileRunning) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // a few polls
            EXPECT_FALSE(fs::exists(folder)) << "a missing sync folder is never made again";
        }

        // The cause goes away; a file written meanwhile reaches the share.
        switch (c.fault) {
        case kUnwritableFolder:
            m_read_only->undo();
            break;
        case kFolderMissingAtStart:
        case kFolderRemovedWhileRunning:
            fs::create_directories(folder);
            break;
        case kWrongPort:
        case kServerStopped:
            m_server.reset();
            startServer(port);
            // The auto-connect monitor's check finds the server again.
            onManager([&] { m_mgr->handleAutoConnResult(conn, AC_NOCHANGE); });
            break;
        default:
            break;
        }
        testsupport::WriteBytes(folder + "/meanwhile.txt", "written while it did not sync\n");
        EXPECT_TRUE(waitFor([&] {
            return testsupport::ReadBytes(onServer("meanwhile.txt")) ==
                   "written while it did not sync\n";
        }, std::chrono::seconds(90)))
            << testsupport::ReadBytes(data() + "/log/daemon.log").substr(0, 4000);
        EXPECT_TRUE(waitFor(reached)) << serverStatus(conn);
        EXPECT_EQ(cell(docs.session_id).toStdString(), LoadStr(tray_uptodate).toStdString());
        EXPECT_EQ(crashes(), 0);
    }
}

// A daemon that stops answering for a while (SIGSTOP, then SIGCONT before it is judged hung):
// from its first unanswered poll its server reads connecting, not the last "up to date", while
// the process still runs; once it answers again the server reads up to date without a restart.
TEST_F(RealDaemonFaults, ADaemonThatStopsAnsweringReadsConnectingUntilItAnswersAgain) {
    startServer();
    const uint64_t conn = storedConnection(1, m_server->port(), "KX-1").connection_info.conn_id;
    storedSession(conn, "docs", 1);
    DaemonManager::Options options = defaultOptions();
    options.hung_polls = 1000; // never judged hung here: only what the tray shows is looked at
    options.poll_deadline = std::chrono::milliseconds(500);
    makeManager(options);
    ASSERT_NO_FATAL_FAILURE(startAndLink());
    const auto reached = [&] {
        return serverStatus(conn) == KXManager::KX_STATUS_UPTODATE &&
               SystemInfoManager::getInstance().getSysStatus() == SI::SYS_UPTODATE;
    };
    ASSERT_TRUE(waitFor(reached));
    const int pid = daemonPid();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    struct Continue {
        int pid;
        ~Continue() { ::kill(pid, SIGCONT); }
    } resume_on_exit{pid};
    EXPECT_TRUE(waitFor([&] {
        return serverStatus(conn) == KXManager::KX_STATUS_CONNECTING &&
               SystemInfoManager::getInstance().getSysStatus() == SI::SYS_ERR_IO;
    }));
    bool running = false;
    onManager([&] { running = m_mgr->isDaemonRunning(); });
    EXPECT_TRUE(running);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_TRUE(waitFor(reached)) << serverStatus(conn);
    EXPECT_EQ(daemonPid(), pid);
    EXPECT_EQ(restarts(), 0);
    EXPECT_EQ(crashes(), 0);
}
