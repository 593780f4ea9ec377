// The client manager's 81 connections, in the order they are made: 1 to 4 before the version
// windows exist, 5 to 81 after. Every one is pointer-to-member with the toolkit's automatic
// type, so a receiver on another thread gets a queued call. A receiver written as a signal relays
// the signal on under the same name.
#include "desk/main/client_manager.h"

#include "core/logger.h"
#include "desk/app/icon_updater.h"
#include "desk/app/kx_manager.h"
#include "desk/prefs/control_center_dialog.h"
#include "desk/versions/version_browse.h"
#include "desk/versions/version_download_dialog.h"
#include "desk/versions/version_download_manager.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Connects one row; a row that cannot be made is a programming error worth a log line.
template <typename Sender, typename Signal, typename Receiver, typename Slot>
void wire(int row, Sender* sender, Signal signal, Receiver* receiver, Slot slot) {
    // connect gives back a handle that tests false when no connection was made, for example
    // because sender or receiver is null. Mismatched argument lists never get this far: the
    // pointer-to-member form is checked at compile time. A failed row is only logged, so the rows
    // after it are still made.
    if (!QObject::connect(sender, signal, receiver, slot)) {
        ORV_LOG(Logger::L_ERR, "ui_mgr_debug", "[ERROR] client-mgr(%d): connection %d failed\n", row);
    }
}

} // namespace

// The ends of rows 1 to 4 are the message handler, the download manager, the daemon manager and
// this object, so no window has to exist yet. The three members must be set before the call. A
// signal emitted before its row is made is lost, not kept for later, so the handler must not start
// delivering before this returns.
void ClientManager::makeConnectionsBeforeWindows() {
    MessageHandler* handler = m_message_handler;
    VersionDownloadManager* downloads = m_download_manager;
    DaemonManager* daemon = m_daemon_manager;

    wire(1, handler, &MessageHandler::sigCommandDownloadManeger, downloads,
         &VersionDownloadManager::slotHandleCommand);
    wire(2, this, &ClientManager::sigAbortAllDownload, downloads,
         &VersionDownloadManager::slotAbortAll);
    wire(3, handler, &MessageHandler::sigNotifyDaemonMgr, daemon,
         &DaemonManager::handleDaemonNotify);
    // setDaemonPort reads like a setter but serves as a signal here: emitting it runs
    // DaemonManager::initialize.
    wire(4, handler, &MessageHandler::setDaemonPort, daemon, &DaemonManager::initialize);
}

// Needs each member copied below, and the icon timer and updater, to be set. Run it once: the
// connections are not made unique, so a second call would double the rows and one emit would run a
// slot twice. Slots called directly for one signal run in the order of their rows. The toolkit
// drops a row when either end is destroyed, so a window made anew needs its rows made anew.
void ClientManager::makeConnectionsAfterWindows() {
    VersionDownloadManager* downloads = m_download_manager;
    VersionBrowse* browser = m_version_browse_dialog;
    VersionDownloadDialog* list = m_download_dialog;
    SysTray* tray = m_system_tray;
    UITrayNotify* notifier = m_icon_tray_manager;
    ControlCenterDialog* centre = m_control_center_dialog;
    DaemonManager* daemon = m_daemon_manager;
    AutoUpgradeHandler* upgrade = m_auto_upgrade_handler;
    KXManager* registry = m_registry;
    // Null until the application object exists; rows 19 and 38 would then fail and only be logged.
    QCoreApplication* app = QCoreApplication::instance();

    // The version windows and the download manager.
    wire(5, downloads, &VersionDownloadManager::sigLaunchVersionBrowse, browser,
         &VersionBrowse::slotShowVersion);
    // No row joins the browser and the download list. Both go through the download manager: row 5
    // leads into the browser, this row back, and row 7 on to the list.
    wire(6, browser, &VersionBrowse::sigDownloadVersion, downloads,
         &VersionDownloadManager::slotHandlVersionDownload);
    wire(7, downloads, &VersionDownloadManager::sigRefreshDownloadTable, list,
         &VersionDownloadDialog::slotRefreshTable);
    wire(8, downloads, &VersionDownloadManager::sigAllDownloadTaskBusy, browser,
         &VersionBrowse::slotHandleAllDownloadTaskBusy);
    wire(9, downloads, &VersionDownloadManager::sigShareLinkDone, this,
         &ClientManager::slotHandleShareLinkDone);
    wire(10, downloads, &VersionDownloadManager::sigShareLinkFail, this,
         &ClientManager::slotHandleShareLinkFail);
    // The download manager blocks the tray menu here but has no row that unblocks it; the end of
    // the download dialog does that in row 15.
    wire(11, downloads, &VersionDownloadManager::sigBlockSystemTray, tray,
         &SysTray::blockSystemTrayMenu);
    wire(12, list, &VersionDownloadDialog::sigAbortDownload, downloads,
         &VersionDownloadManager::slotHandleAbortDownload);
    wire(13, list, &VersionDownloadDialog::sigDeleteHistory, downloads,
         &VersionDownloadManager::slotHandleDeleteHistory);
    // slotUpdateProgress is overloaded, so a bare pointer to it would be ambiguous; the empty
    // qOverload<> picks the version without arguments.
    wire(14, list, &VersionDownloadDialog::sigUpdateProgress, downloads,
         qOverload<>(&VersionDownloadManager::slotUpdateProgress));
    // finished comes when the dialog is accepted, rejected or closed, but not when it is put away
    // with hide() or setVisible(false); the tray menu then gets no unblock from this row.
    wire(15, list, &QDialog::finished, tray, &SysTray::unblockSystemTrayMenu);

    // The notifier's tray signals, the icon timer and the application.
    wire(16, notifier, &UITrayNotify::sigSetNewShareActionVisible, tray,
         &SysTray::setNewShareActionVisible);
    wire(17, notifier, &UITrayNotify::updateTrayIcon, tray, &SysTray::redrawIcon);
    wire(18, m_icon_timer, &QTimer::timeout, m_icon_updater, &CIconUpdater::updateAllPath);
    // aboutToQuit comes as the event loop ends, so a call queued to this thread from terminate may
    // never be delivered. Shutdown work has to be complete when terminate returns.
    wire(19, app, &QCoreApplication::aboutToQuit, this, &ClientManager::terminate);

    // The client manager's own signals.
    wire(20, this, &ClientManager::sigBlockUI, centre,
         &ControlCenterDialog::slotBlockControlCenterUI);
    // One sigBlockUI covers two places, the control centre by row 20 and the tray menu here; rows
    // 22 and 23 release the same pair.
    wire(21, this, &ClientManager::sigBlockUI, tray, &SysTray::blockSystemTrayMenu);
    wire(22, this, &ClientManager::sigUnblockUI, centre,
         &ControlCenterDialog::unblockControlCenterUI);
    wire(23, this, &ClientManager::sigUnblockUI, tray, &SysTray::unblockSystemTrayMenu);
    wire(24, this, &ClientManager::sigBlockSystemTrayMenu, tray, &SysTray::blockSystemTrayMenu);
    wire(25, this, &ClientManager::sigUnblockSystemTrayMenu, tray,
         &SysTray::unblockSystemTrayMenu);
    wire(26, this, &ClientManager::sigAbortPatchpilot, upgrade, &AutoUpgradeHandler::abort);
    // sigStartService has a second receiver, the daemon manager in row 29. When both are called
    // directly, the scheduler is set up before the daemon's startup; with a receiver on another
    // thread that order is not promised.
    wire(27, this, &ClientManager::sigStartService, upgrade,
         &AutoUpgradeHandler::initializeScheduler);
    wire(28, this, &ClientManager::sigReloadKXList, centre, &ControlCenterDialog::slotReloadKXList);
    wire(29, this, &ClientManager::sigStartService, daemon, &DaemonManager::startup);
    wire(30, this, &ClientManager::sigQuitDaemon, daemon, &DaemonManager::quitDaemon);
    wire(31, this, &ClientManager::sigHandleLinkKX, daemon, &DaemonManager::slotHandleLinkKX);
    wire(32, this, &ClientManager::sigHandleRelinkKX, daemon, &DaemonManager::slotHandleRelinkKX);
    wire(33, this, &ClientManager::sigHandleCancelShareList, daemon,
         &DaemonManager::slotCancelShareMonitor);
    wire(34, this, &ClientManager::sigRefreshSystrayFolderMenu, tray,
         &SysTray::refreshSyncFolderMenu);
    // The way out for row 79: the registry reports a version check to the client manager, and this
    // signal reaches the upgrade handler. No row links the registry and the upgrade handler
    // directly.
    wire(35, this, &ClientManager::sigPackageUpdate, upgrade,
         &AutoUpgradeHandler::startAutoUpgrade);

    // The tray.
    wire(36, tray, &SysTray::sigPause, daemon, &DaemonManager::pause);
    wire(37, tray, &SysTray::sigResume, daemon, &DaemonManager::resume);
    // Starts a chain: quit ends the event loop, aboutToQuit fires, and row 19 runs terminate.
    wire(38, tray, &SysTray::sigQuit, app, &QCoreApplication::quit);
    // The tray can block the control centre but has no row to release it; that comes from the
    // client manager (row 22) or the daemon manager (row 43).
    wire(39, tray, &SysTray::sigBlockUI, centre, &ControlCenterDialog::slotBlockControlCenterUI);

    // The daemon manager.
    wire(40, daemon, &DaemonManager::sigDaemonStatusChanged, centre,
         &ControlCenterDialog::slotRefreshControlCenter);
    wire(41, daemon, &DaemonManager::sigIssueReloadShareTable, centre,
         &ControlCenterDialog::slotLoadShareTable);
    // The same signal as row 41, so one reload refreshes both the share table and the tray's
    // folder menu. Row 34 reaches this slot alone, without the table.
    wire(42, daemon, &DaemonManager::sigIssueReloadShareTable, tray,
         &SysTray::refreshSyncFolderMenu);
    wire(43, daemon, &DaemonManager::sigUnblockUI, centre,
         &ControlCenterDialog::unblockControlCenterUI);
    wire(44, daemon, &DaemonManager::sigUnblockShareLoadUI, centre,
         &ControlCenterDialog::unblockShareLoadUI);
    wire(45, daemon, &DaemonManager::sigUnblockUI, tray, &SysTray::unblockSystemTrayMenu);
    // The block comes from the control centre in row 57, the release from the daemon manager here.
    // Because the two have different senders, a change to when one is emitted has to be checked
    // against the other.
    wire(46, daemon, &DaemonManager::sigUnblockShareLoadUI, tray, &SysTray::unblockSystemTrayMenu);
    wire(47, daemon, &DaemonManager::sigDaemonCrash, this, &ClientManager::showErrorDialog);
    wire(48, daemon, &DaemonManager::sigUnlinkConnectionDone, this,
         &ClientManager::slotHandleUnlinkConnectionDone);
    wire(49, daemon, &DaemonManager::sigReturnSvrFolderList, centre,
         &ControlCenterDialog::sigReturnSvrFolderList);
    wire(50, daemon, &DaemonManager::sigPauseByConnectionDone, this,
         &ClientManager::slotHandlePauseConnectionDone);
    wire(51, daemon, &DaemonManager::sigResumeByConnectionDone, this,
         &ClientManager::slotHandleResumeConnectionDone);
    wire(52, daemon, &DaemonManager::sigHandleLinkNewKXDone, this,
         &ClientManager::slotHandleLinkKXDone);
    // A link result comes back in two steps: row 52 brings it to the client manager, and this
    // separate signal leads on to the control centre. A relink result stops at the client manager
    // in row 54.
    wire(53, this, &ClientManager::sigHandleLinkKXDone, centre,
         &ControlCenterDialog::slotHandleLinkKXDone);
    wire(54, daemon, &DaemonManager::sigHandleRelinkKXDone, this,
         &ClientManager::slotHandleRelinkKXDone);

    // The control centre.
    wire(55, centre, &ControlCenterDialog::sigBlockUI, tray, &SysTray::blockSystemTrayMenu);
    wire(56, centre, &ControlCenterDialog::sigUnBlockUI, tray, &SysTray::unblockSystemTrayMenu);
    wire(57, centre, &ControlCenterDialog::sigBlockShareLoadUI, tray,
         &SysTray::blockSystemTrayMenu);
    wire(58, centre, &ControlCenterDialog::sigIssueListView, daemon,
         &DaemonManager::slotHandleTriggerListView);
    wire(59, centre, &ControlCenterDialog::sigLaunchLinkNewKXWizard, this,
         &ClientManager::slotLaunchNewLinkKX);
    wire(60, centre, &ControlCenterDialog::sigLaunchRelinkConnection, this,
         &ClientManager::slotLaunchRelinkKX);
    wire(61, centre, &ControlCenterDialog::sigLaunchDownload, downloads,
         &VersionDownloadManager::slotShowDonwloadDialog);
    wire(62, centre, &ControlCenterDialog::sigLaunchGeneralPreference, this,
         &ClientManager::slotShowGeneralPreference);
    wire(63, centre, &ControlCenterDialog::sigCancelListShare, this,
         &ClientManager::slotHandleCancelShareList);
    wire(64, centre, &ControlCenterDialog::sigPauseByConnection, this,
         &ClientManager::slotHandlePauseConnection);
    // Pausing one connection passes through the client manager both ways: row 64 from the control
    // centre, this row to the daemon manager, row 50 back. Resume (66, 67, 51) and unlink (68, 69,
    // 48) have the same shape, while the tray's own pause in row 36 goes straight to the daemon
    // manager.
    wire(65, this, &ClientManager::sigPauseConnection, daemon, &DaemonManager::slotPauseByConnId);
    wire(66, centre, &ControlCenterDialog::sigResumeByConnection, this,
         &ClientManager::slotHandleResumeConnection);
    wire(67, this, &ClientManager::sigResumeConnection, daemon,
         &DaemonManager::slotResumeByConnId);
    wire(68, centre, &ControlCenterDialog::sigUnlinkConnection, this,
         &ClientManager::slotHanldeUnlinkConnection);
    wire(69, this, &ClientManager::sigUnlinkConnection, daemon,
         &DaemonManager::slotUnlinkConnection);
    wire(70, centre, &ControlCenterDialog::sigIssueRemoveSessionEnv, daemon,
         &DaemonManager::handleRemoveSessionEnv);
    wire(71, centre, &ControlCenterDialog::sigSetSession, daemon, &DaemonManager::setSessions);
    wire(72, centre, &ControlCenterDialog::sigGetSvrFolderList, daemon,
         &DaemonManager::getServerFolderList);
    wire(73, centre, &ControlCenterDialog::sigBlockSystemTrayMenu, tray,
         &SysTray::blockSystemTrayMenu);
    // The tray's block slot is shared by rows 11, 21, 24, 55, 57 and 73, its unblock slot by rows
    // 15, 23, 25, 45, 46, 56 and here. A new blocking row needs an unblock on each way its work
    // can end.
    wire(74, centre, &ControlCenterDialog::sigUnblockSystemTrayMenu, tray,
         &SysTray::unblockSystemTrayMenu);
    wire(75, centre, &ControlCenterDialog::sigReloadSession, daemon, &DaemonManager::reloadSession);

    // The linked-server registry.
    wire(76, registry, &KXManager::sigListShareDone, daemon,
         &DaemonManager::emitListShareDoneSignalIfNeed);
    wire(77, registry, &KXManager::sigReportAutoConnResult, daemon,
         &DaemonManager::handleAutoConnResult);
    wire(78, registry, &KXManager::sigRemoveSessions, daemon,
         &DaemonManager::handleRemoveSessionEnvList);
    wire(79, registry, &KXManager::sigPackageVersionCheck, this,
         &ClientManager::slotHandlePackageVersionCheck);
    wire(80, registry, &KXManager::sigPermChangeSessions, daemon,
         &DaemonManager::slotHandleSessionPermChanged);
    // The tray's paused state is set from the daemon manager's report, not from its own sigPause
    // or sigResume, so it also follows a change that began elsewhere.
    wire(81, daemon, &DaemonManager::sigUserPauseChanged, tray, &SysTray::setUserPaused);
}
