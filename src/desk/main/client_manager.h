// ClientManager: the root object of orvanta-desk: it creates every manager and window, wires
// their signals (the 80 connections of client_manager_connections.cpp), starts and stops the
// manager threads, owns the set-up wizard, is the only path into the tray icon and its menu, and
// carries the program's shutdown. Most of its slots are relays: a window asks, the manager blocks
// the user interface and passes the request on to the daemon manager's thread; the result
// unblocks it.
// Made once by start-up; it owns every object it creates. Shutdown stops its members
// (terminate, postTerminate); destroying it afterwards only frees them.
// Threads: every method runs on the GUI thread (directly or through queued connections), except
// iconUpdaterPushBack and heldShareProblem, which the tray status notifier calls from its own
// thread. m_mutex (a leaf) is held around every call into the tray's rows, status line, mode
// and icon.
//
// Design notes
// ------------
// States (from -> to [operation]):
//   constructed -> migrating -> constructed [clientUpdater]
//   constructed -> running [startService: notifier, message handler, icon timer and the four
//                           manager threads run]
//   constructed -> first-run wizard [showWizard(MODE_WIZARD): nothing runs, wizard not done]
//   first-run wizard -> running [the wizard's completion: setWizardDone(true), startService]
//   running -> first-run wizard [UnlinkClient, after the last server was unlinked]
//   running, first-run wizard -> terminated [terminate; a second terminate only logs]
//   constructed -> terminated [postTerminate: start-up abandoned]
//
// Invariants (cited by number in the source):
//   1. Every wait for a thread has a limit: the daemon manager's is its stop limit plus
//      Config::daemon_join_extra, every other one Config::join_limit. A passed limit is logged
//      and shutdown goes on.
//   2. Shutdown sends its aborts (upgrade, downloads) before it stops the status notifier, and
//      asks the daemon to quit only when the first-run wizard is done.
//   3. A request that blocked the tray menu always ends in an unblock: a relink whose connection
//      cannot be read unblocks it at once.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/ustring.h"
#include "desk/app/daemon_manager.h"
#include "desk/app/message_handler.h"
#include "desk/main/tray_notify_owner.h"
#include "desk/main/ui_tray_notify.h"
#include "desk/shell/sys_tray.h"
#include "desk/shell/tray_owner.h"
#include "desk/shell/wizard.h"
#include "desk/shell/wizard_owner.h"
#include "desk/versions/auto_upgrade_handler.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QVector>

#include <chrono>
#include <functional>
#include <memory>

class AboutWindow;
class CIconUpdater;
class ControlCenterDialog;
class GeneralSetting;
class HelpWindow;
class KXManager;
class KXRegistry;
class NoTrayWindow;
class QTimer;
class VersionBrowse;
class VersionDownloadDialog;
class VersionDownloadManager;

class ClientManager : public QObject,
                      public TrayOwner,
                      public WizardOwner,
                      public TrayNotifyOwner {
    Q_OBJECT
public:
    // What start-up (or a test) hands in; every default is the installed program's.
    struct Config {
        // The linked-server registry; null: KXManager::getInstance(). Must outlive the manager.
        KXManager* registry = nullptr;
        // The daemon manager's options (home, program folder, limits of its waits);
        // set_ui_token is filled in by the client manager.
        DaemonManager::Options daemon;
        // The auto-upgrade handler's folders and CA bundle; an empty appDir: the program's.
        AutoUpgradeHandler::Config upgrade;
        // The installation's images and help folders; empty: beside the program's folder.
        QString images_dir;
        QString help_dir;
        // The UI port is the first free port from here upward.
        int ui_start_port = 1024;
        MessageHandler::Options ui_port_options;
        // The status notifier's clock; empty: a steady clock.
        UITrayNotify::MonotonicMs notify_clock;
        // How often the icon updater runs and the download list is refreshed.
        int icon_timer_ms = 10000;
        int download_refresh_ms = 2000;
        // Invariant 1.
        std::chrono::milliseconds join_limit{10000};
        std::chrono::milliseconds daemon_join_extra{30000};
        // The start-up migration's work (run on a pool thread); empty: ClientUpdater on the
        // daemon options' home (or $HOME).
        std::function<int()> migrate;
        // Whether the desktop has a system tray; empty: the toolkit's answer. Without one a
        // small window stands in (NoTrayWindow) and the answer is asked again this often, so
        // that a tray that appears later gets the icon.
        std::function<bool()> tray_available;
        int tray_poll_ms = 5000;
    };

    ClientManager();
    explicit ClientManager(Config config);
    // Stops whatever still runs (within the limits of invariant 1), then frees every member.
    ~ClientManager() override;
    ClientManager(const ClientManager&) = delete;
    ClientManager& operator=(const ClientManager&) = delete;

    // --- lifetime ---
    void startService(bool by_wizard) override;
    // The start-up migration on a pool thread while the tray shows the updating state; the
    // migration's result (0 ok, negative failed).
    int clientUpdater();
    void showWizard(Wizard::wizard_mode mode, quint64 conn_id);
    void postTerminate();
    void UnlinkClient();
    void setWizardDone(bool done) override;
    bool isWizardDone() const override;
    bool isClientUpdateDone() const { return m_client_update_done; }
    // Whether terminate() has begun (and no unlink has cleared it since).
    bool isTerminating() const { return m_terminate_on; }

    // --- tray access ---
    void setTrayStatusStatement(QString statement);
    void showMessage(QString title, QString msg,
                     QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information,
                     int msecs = 10000);
    void showMessage(QString title, QString msg, const QIcon& icon, int msecs = 10000);
    void clearTrayRecentFile();
    void clearTrayProcessFile();
    void hideTrayIcon() override;

    // --- other operations ---
    void iconUpdaterPushBack(const QString& file, const QString& sync_folder) override;
    QString heldShareProblem() override;
    void updateIconOverlay();
    void initRecentFiles();
    void openSyncFolder() override;
    void showHelpPage() override;
    void showAbout() override;
    void showPreferenceFromManage() override;
    void showErrorDialog();
    void shutDownWindows();
    void stopAllMembers();
    void setWizardModal();

    // --- members, for start-up and tests ---
    SysTray* tray() const { return m_system_tray; }
    UITrayNotify* trayNotifier() const { return m_icon_tray_manager; }
    DaemonManager* daemonManager() const { return m_daemon_manager; }
    MessageHandler* messageHandler() const { return m_message_handler; }
    VersionDownloadManager* downloadManager() const { return m_download_manager; }
    AutoUpgradeHandler* autoUpgradeHandler() const { return m_auto_upgrade_handler; }
    CIconUpdater* iconUpdater() const { return m_icon_updater; }
    QTimer* iconTimer() const { return m_icon_timer; }
    ControlCenterDialog* controlCenter() const { return m_control_center_dialog; }
    GeneralSetting* generalSetting() const { return m_gen_setting_dialog; }
    VersionBrowse* versionBrowser() const { return m_version_browse_dialog; }
    VersionDownloadDialog* downloadDialog() const { return m_download_dialog; }
    Wizard* wizard() const { return m_wizard; }
    HelpWindow* helpWindow() const { return m_help; }
    // The stand-in for a missing system tray; null while the desktop has a tray.
    NoTrayWindow* noTrayWindow() const { return m_no_tray_window; }
    AboutWindow* aboutWindow() const { return m_about; }
    KXManager& registry() const { return *m_registry; }

signals:
    void sigStartService(bool by_wizard, int ui_port);
    void sigUnlinkConnection(quint64 conn_id);
    void sigPauseConnection(quint64 conn_id);
    void sigResumeConnection(quint64 conn_id);
    void sigQuitDaemon();
    void sigAbortPatchpilot();
    void sigAbortAllDownload();
    void sigUnblockUI();
    void sigBlockUI();
    void sigBlockSystemTrayMenu();
    void sigUnblockSystemTrayMenu();
    void sigReloadKXList();
    void sigHandleLinkKXDone(ConnectionEntry entry);
    void sigHandleLinkKX(ConnectionEntry entry, QVector<SessionInfo> sess_list);
    void sigHandleRelinkKX(ConnectionEntry entry);
    void sigPackageUpdate();
    void sigHandleCancelShareList(quint64 conn_id);
    void sigRefreshSystrayFolderMenu();
    // Every balloon the tray shows (title, text, QSystemTrayIcon::MessageIcon, time-out): what
    // a desktop without a tray host would have shown. Emitted with m_mutex held: a receiver
    // connected directly must not call the tray methods back.
    void sigTrayBalloon(QString title, QString message, int icon, int msecs);

public slots:
    void terminate();
    void setTray(int TrayMode, int icon, QString statement, QString title, bool showMsg);
    void showTrayMessage(QString title, QString message, int millisecondsTimeoutHint);
    void addTrayRecentFile(ustring short_path, QString full_path, bool exist);
    void updateFileProgress(QList<SysTray::process_file_t> list);
    void handleMessage(const QString& message);
    void slotShowGeneralPreference(bool running_mode);
    void slotUpgradeErrRegReset();

    // Relays.
    void slotHandleUnlinkConnectionDone(bool is_all_unlink);
    void slotHanldeUnlinkConnection(quint64 conn_id);
    void slotHandleResumeConnection(quint64 conn_id);
    void slotHandlePauseConnection(quint64 conn_id);
    void slotHandleLinkKXDone(ConnectionEntry entry);
    void slotHandleRelinkKXDone(ConnectionEntry entry);
    void slotHandleRelinkKX(ConnectionEntry conn_entry);
    void slotHandleLinkKX(ConnectionEntry entry, QVector<SessionInfo> sess_list);
    void slotLaunchNewLinkKX();
    void slotLaunchRelinkKX(ConnectionEntry conn_entry);
    void slotHandleCancelShareList(quint64 conn_id);
    void slotHandlePauseConnectionDone(quint64 conn_id);
    void slotHandleResumeConnectionDone(quint64 conn_id);
    void slotHandlePackageVersionCheck();
    void slotHandleShareLinkDone(QString path, QString share_link);
    void slotHandleShareLinkFail(QString base_name);

private:
    // client_manager_connections.cpp: the table's connections 1 to 4 and 5 to 80.
    void makeConnectionsBeforeWindows();
    void makeConnectionsAfterWindows();
    // The notifier's six signals.
    void connectTrayNotifier();
    // Starts a manager's thread, again after a stop.
    void startThreads();
    // Waits up to limit for thread (invariant 1); true when it ended.
    bool joinThread(QThread* thread, std::chrono::milliseconds limit, const char* name);
    void balloon(const QString& title, const QString& message, QSystemTrayIcon::MessageIcon icon,
                 int msecs);
    // client_manager_no_tray.cpp: the stand-in window while the desktop has no tray.
    bool trayAvailable() const;
    void watchForTray();
    void pollForTray();
    void openFromNoTrayWindow();

    const Config m_config;
    KXManager* m_registry;                     // not owned
    std::unique_ptr<KXRegistry> m_registry_view; // the daemon manager's view of it

    Wizard* m_wizard = nullptr;
    bool m_wizard_done = true;
    bool m_client_update_done = true;
    bool m_terminate_on = false; // terminate() has begun; one manager per process
    ControlCenterDialog* m_control_center_dialog = nullptr;
    QTimer* m_icon_timer = nullptr; // child
    CIconUpdater* m_icon_updater = nullptr;
    HelpWindow* m_help = nullptr;
    AboutWindow* m_about = nullptr;
    DaemonManager* m_daemon_manager = nullptr;
    UITrayNotify* m_icon_tray_manager = nullptr;
    SysTray* m_system_tray = nullptr;
    QMutex m_mutex; // around the tray's rows, status line, mode and icon; a leaf
    GeneralSetting* m_gen_setting_dialog = nullptr;
    VersionDownloadDialog* m_download_dialog = nullptr;
    VersionBrowse* m_version_browse_dialog = nullptr;
    VersionDownloadManager* m_download_manager = nullptr;
    MessageHandler* m_message_handler = nullptr;
    AutoUpgradeHandler* m_auto_upgrade_handler = nullptr;
    bool m_services_started = false; // startService ran since the last stop
    NoTrayWindow* m_no_tray_window = nullptr; // owned; only while there is no tray
    QTimer* m_tray_poll_timer = nullptr;      // child; runs while there is no tray
};
