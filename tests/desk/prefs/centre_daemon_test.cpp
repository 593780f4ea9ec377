// The control centre's pause and resume with the real daemon manager, orvanta-syncd and
// kexhold-lite, wired as the client manager wires them: the processing blocker covers the
// window while the daemon works, the daemon reports the server's sessions paused, and the
// blocker goes once the manager is done.
#include "desk/app/daemon_fixture.h"

#include "desk/app/daemon_payloads.h"
#include "desk/prefs/control_center_dialog.h"
#include "desk/prefs/stacked_setting_page.h"
#include "desk/prefs/status_setting_page.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"
#include "support/kexhold_lite.h"

#include <QAction>
#include <QLabel>

namespace {

// Follows one pause and one resume from both ends: the window's blocker, menu and title, and the
// session status that the daemon itself gives over IPC. A menu action makes the centre emit a
// signal, whose handler blocks the window and passes the connection id to the daemon manager; the
// manager's done signal takes the blocker down. The set-up has a fixed order: the server runs
// first because its port goes into the stored connection, then come the session, the manager and
// the daemon, and the window last, since openCentre connects to an existing manager.
std::string sessionStatusText(uint64_t id) {
    PObject request;
    request["action"] = "get_status";
    PObject reply;
    // A failed request, a reply without the list and an id not in it all give an empty text, which
    // the test's first wait takes as not ready yet.
    if (IPC::handleCommand(request, reply) != 0 || !reply.hasMember("session_list")) {
        return "";
    }
    for (const PObject& s : reply["session_list"].asArray()) {
        if (s["session_id"].asUInt64() == id) {
            return s["status"].asString().str();
        }
    }
    return "";
}

} // namespace

class CentreOnDaemon : public DaemonFixture {
public:
    void SetUp() override {
        DaemonFixture::SetUp();
        StrTable::InitStrTable();
        ::setenv("ORVANTA_KEXHOLD_BIN", ORVANTA_KEXHOLD_PROGRAM, 0);
        useProgram(ORVANTA_SYNCD_PATH);
        IPC::Limits limits;
        limits.deadline = std::chrono::seconds(30);
        IPC::setLimits(limits);
    }
    void TearDown() override {
        // The window goes first, as it was built on references to *m_kx and *m_dpi and is
        // connected to the manager. The server stays up through the base tear-down, so the
        // daemon's connection keeps its other end until then.
        m_centre.reset();
        DaemonFixture::TearDown();
        m_server.reset();
        m_dpi.reset();
    }

    // The window, wired to the manager as the client manager wires it: a pause or resume
    // blocks the window, then goes to the manager; the manager's answer unblocks it.
    ControlCenterDialog& openCentre() {
        m_dpi = std::make_unique<DPIinfo>(1.0, QStringLiteral(ORVANTA_STAGE_DIR "/images/"),
                                          QString::fromStdString(m_dir.file("scaled") + "/"));
        m_centre = std::make_unique<ControlCenterDialog>(*m_kx, *m_dpi);
        // The handlers below run after this function has returned, so they capture plain pointers
        // by value. With centre as their context, they are disconnected when it is destroyed.
        ControlCenterDialog* centre = m_centre.get();
        DaemonManager* mgr = m_mgr.get();
        QObject::connect(centre, &ControlCenterDialog::sigPauseByConnection, centre,
                         [centre, mgr](quint64 id) {
                             // Blocking comes before the call to the manager. The other way round,
                             // an early answer would unblock a window not yet blocked, and the
                             // blocker would then stay up.
                             centre->slotBlockControlCenterUI();
                             QMetaObject::invokeMethod(mgr, [mgr, id] { mgr->slotPauseByConnId(id); });
                         });
        QObject::connect(centre, &ControlCenterDialog::sigResumeByConnection, centre,
                         [centre, mgr](quint64 id) {
                             centre->slotBlockControlCenterUI();
                             QMetaObject::invokeMethod(mgr,
                                                       [mgr, id] { mgr->slotResumeByConnId(id); });
                         });
        QObject::connect(mgr, &DaemonManager::sigPauseByConnectionDone, centre,
                         &ControlCenterDialog::unblockControlCenterUI);
        QObject::connect(mgr, &DaemonManager::sigResumeByConnectionDone, centre,
                         &ControlCenterDialog::unblockControlCenterUI);
        // Rows and texts follow this signal, not the done signals, so the title may change later
        // than the blocker goes.
        QObject::connect(mgr, &DaemonManager::sigDaemonStatusChanged, centre,
                         &ControlCenterDialog::slotRefreshControlCenter);
        centre->show();
        return *centre;
    }

    std::unique_ptr<testsupport::KexholdLite> m_server;
    std::unique_ptr<DPIinfo> m_dpi;
    std::unique_ptr<ControlCenterDialog> m_centre;
};

TEST_F(CentreOnDaemon, PauseAndResumeRoundTrips) {
    m_server = std::make_unique<testsupport::KexholdLite>(
        m_dir.path() + "/server",
        std::vector<std::string>{"--account", "alice:secret", "--share", "1:docs", "--grant",
                                 "1:alice:read-write", "--session", "S-ALICE-0001:alice"});
    const uint64_t conn = storedConnection(1, m_server->port()).connection_info.conn_id;
    const SessionInfo docs = storedSession(conn, "docs", 1);
    makeManager();
    startAndLink();
    // Waits until the daemon lists the session in a state other than "pause"; otherwise the
    // "pause" expected later could have been there before the click.
    ASSERT_TRUE(waitFor([&] {
        const std::string s = sessionStatusText(docs.session_id);
        return !s.empty() && s != "pause";
    }));

    ControlCenterDialog& centre = openCentre();
    ASSERT_EQ(centre.listedConnIds(), QList<quint64>{conn});
    StatusSettingPage* page = centre.pages()->statusPage();
    ASSERT_TRUE(page->pauseAction()->isVisible());

    page->pauseAction()->trigger();
    EXPECT_TRUE(centre.isProcessingBlockerShown()); // up before the daemon has answered
    ASSERT_TRUE(waitFor([&] { return !centre.isProcessingBlockerShown(); }))
        << "the pause was never reported done";
    // Asked once, without waiting: by the time the manager reports done, the daemon must already
    // have the session paused.
    EXPECT_EQ(sessionStatusText(docs.session_id), "pause");
    // The title does get a wait, because it changes with a refresh of the window and not with the
    // blocker.
    ASSERT_TRUE(waitFor([&] {
        return page->statusTitle()->text() == m_kx->KXStatusToString(KXManager::KX_STATUS_PAUSE);
    })) << page->statusTitle()->text().toStdString();
    EXPECT_TRUE(page->resumeAction()->isVisible());
    EXPECT_FALSE(page->pauseAction()->isVisible());

    page->resumeAction()->trigger();
    EXPECT_TRUE(centre.isProcessingBlockerShown());
    ASSERT_TRUE(waitFor([&] { return !centre.isProcessingBlockerShown(); }))
        << "the resume was never reported done";
    EXPECT_NE(sessionStatusText(docs.session_id), "pause");
    EXPECT_TRUE(page->pauseAction()->isVisible());
}
