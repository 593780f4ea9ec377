/*
 * Ties the managers, windows and tray icon into one life cycle. The constructor builds and
 * connects them, startService sets their threads going, and stopAllMembers, shared by terminate,
 * UnlinkClient and the destructor, brings them down in a fixed order. Requests from windows pass
 * through relay slots that block the user interface and emit a signal; the matching Done slot
 * releases it. Changes to the tray's rows, status line, mode and icon go through a few methods
 * that lock m_mutex. The flags m_wizard_done, m_terminate_on and m_services_started decide what a
 * shutdown has to do.
 */
#include "desk/main/client_manager.h"

#include "clientdb/history_db.h"
#include "clientdb/migrate/client_updater.h"
#include "clientdb/system_db.h"
#include "core/logger.h"
#include "desk/app/folder_open_notice.h"
#include "desk/app/icon_updater.h"
#include "desk/app/kx_manager.h"
#include "desk/app/kx_registry.h"
#include "desk/app/shell_api.h"
#include "desk/app/system_settings.h"
#include "desk/app/ui_server_requests.h"
#include "desk/main/desk_meta_types.h"
#include "desk/prefs/control_center_dialog.h"
#include "desk/prefs/general_setting.h"
#include "desk/shell/about_window.h"
#include "desk/shell/help_window.h"
#include "desk/shell/no_tray_window.h"
#include "desk/shell/install_folders.h"
#include "desk/versions/version_browse.h"
#include "desk/versions/version_download_dialog.h"
#include "desk/versions/version_download_manager.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"
#include "desk/widgets/warning_msg.h"
#include "desk/widgets/window_front.h"
#include "wire/proxy/proxy_log.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMutexLocker>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

#include <cstdlib>
#include <list>

namespace {

constexpr const char* kTag = "ui_mgr_debug";

QString loadStr(int id) { return StrTable::LoadStr(id); }

// An empty home leaves the choice of folder to ClientUpdater's default constructor; a set one is
// passed on. clientUpdater runs this on a pool thread, so it must touch neither the manager nor a
// window.
int runMigration(const ustring& home) {
    if (home.empty()) {
        ClientUpdater updater;
        return updater.UpdateClient();
    }
    ClientUpdater updater(home.str());
    return updater.UpdateClient();
}

} // namespace

ClientManager::ClientManager() : ClientManager(Config()) {}

namespace {

// The installed program's defaults for what the caller left empty.
ClientManager::Config withDefaults(ClientManager::Config config) {
    // Only these two are filled in here. A null registry is resolved by the constructor, and an
    // empty help_dir stays empty because showHelpPage tests for it to choose between HelpWindow's
    // two constructors.
    if (config.upgrade.appDir.isEmpty()) {
        config.upgrade.appDir = QCoreApplication::applicationDirPath();
    }
    if (config.images_dir.isEmpty()) {
        config.images_dir = installFolder("images");
    }
    return config;
}

} // namespace

// m_config is declared before m_registry and so is initialised first; the registry's initialiser
// reads it. Swapping the two members in the header would make it read an object not yet
// constructed.
ClientManager::ClientManager(Config config)
    : m_config(withDefaults(std::move(config))),
      m_registry(m_config.registry != nullptr ? m_config.registry : &KXManager::getInstance()) {
    // 1. The proxy client's log and the protocol version of the user interface's requests.
    MARVProxyInitLogger(&LogMSG_c);
    ProtoInitUI(70);

    // 2. Every record type that crosses threads, before any connection.
    registerDeskMetaTypes();

    // 3. The members, in the order their connections need them.
    m_icon_timer = new QTimer(this);
    // Created without a parent, since Qt refuses to move a QObject that has one to another thread.
    // The destructor therefore deletes it by hand, unlike the timer above, which goes with its
    // parent.
    m_icon_updater = new CIconUpdater();

    DaemonManager::Options daemon_options = m_config.daemon;
    // The lambda looks up m_message_handler when it is called, not here, so the handler may be
    // created two steps later. Nothing may hand over a token before then: the pointer is still
    // null.
    daemon_options.set_ui_token = [this](const ustring& token) {
        m_message_handler->setIpcToken(token);
    };
    // The daemon manager is given a reference to this view, so the view comes first and must live
    // longer. It does: the destructor's body deletes the manager, and the unique_ptr is released
    // only after that body.
    m_registry_view = std::make_unique<KXRegistry>(*m_registry);
    m_daemon_manager = new DaemonManager(*m_registry_view, std::move(daemon_options));
    m_message_handler = new MessageHandler(m_config.ui_start_port, m_config.ui_port_options);
    m_download_manager = new VersionDownloadManager(m_config.download_refresh_ms);
    m_auto_upgrade_handler = new AutoUpgradeHandler(m_config.upgrade);
    // The tray comes before the notifier, whose signals, connected just below, end in setTray and
    // the other methods that use m_system_tray without a null test.
    m_system_tray = new SysTray(this, m_config.images_dir);
    m_icon_tray_manager = new UITrayNotify(this, m_config.notify_clock);
    connectTrayNotifier();
    m_control_center_dialog = new ControlCenterDialog(*m_registry, DPIinfo::getInstance());

    // 4. Connections 1 to 4, the version windows, then connections 5 to 80.
    makeConnectionsBeforeWindows();
    m_version_browse_dialog = new VersionBrowse();
    m_download_dialog = new VersionDownloadDialog();
    makeConnectionsAfterWindows();
    watchForTray();
}

ClientManager::~ClientManager() {
    // False after terminate or UnlinkClient, as stopAllMembers clears the flag; the destructor
    // then only frees memory and does not wait for the threads a second time.
    if (m_services_started) {
        // Started and never shut down (tests): stop first, within the usual limits.
        stopAllMembers();
    }
    // Runs backwards through the dependencies: windows first, then the notifier before the tray it
    // reports to, then the managers. Windows that were never opened are null, which delete
    // accepts.
    delete m_no_tray_window;
    delete m_wizard;
    delete m_gen_setting_dialog;
    delete m_help;
    delete m_about;
    delete m_download_dialog;
    delete m_version_browse_dialog;
    delete m_control_center_dialog;
    delete m_icon_tray_manager;
    delete m_system_tray;
    delete m_auto_upgrade_handler;
    delete m_download_manager;
    delete m_message_handler;
    delete m_daemon_manager;
    delete m_icon_updater;
}

void ClientManager::connectTrayNotifier() {
    UITrayNotify* notifier = m_icon_tray_manager;
    connect(notifier, &UITrayNotify::ReadyTosetTray, this, &ClientManager::setTray);
    connect(notifier, &UITrayNotify::addTrayRecentFileNotify, this,
            &ClientManager::addTrayRecentFile);
    connect(notifier, &UITrayNotify::updateProcessFile, this, &ClientManager::updateFileProgress);
    connect(notifier, &UITrayNotify::sigReadyshowMessage, this, &ClientManager::showTrayMessage);
    // The other two (the new-share entry and the icon's style) are rows 16 and 17 of the table.
}

// --- lifetime -------------------------------------------------------------------------------------

void ClientManager::startThreads() {
    m_icon_updater->startThread();
    m_daemon_manager->startThread();
    // The first start makes the thread; after an abort ended it, it is started again once that
    // run has ended wholly.
    m_auto_upgrade_handler->startThread();
    m_download_manager->startThread();
}

void ClientManager::startService(bool by_wizard) {
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] client-mgr(%d): start service (by wizard: %d)\n",
            by_wizard ? 1 : 0);
    // The stored files enter the menu before the notifier starts, so that files it reports later
    // are added after them.
    initRecentFiles();
    if (m_icon_tray_manager->Start() != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] client-mgr(%d): the tray status thread did not start\n");
    }
    startThreads();
    // A port that does not open, like a notifier that does not start, is logged and the service
    // goes on. The start counts as made either way, so that the destructor still stops whatever
    // did come up.
    if (m_message_handler->start() != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] client-mgr(%d): the UI port did not open\n");
    }
    m_services_started = true;
    m_icon_timer->start(m_config.icon_timer_ms);
    m_system_tray->refreshSyncFolderMenu();
    showTrayMessage(loadStr(StrTable::msg_startup), loadStr(StrTable::msg_running), 5000);
    updateIconOverlay();
    // Sent last, because the control port is asked of the message handler only after its start,
    // and the manager threads have been started by then.
    emit sigStartService(by_wizard, m_message_handler->getControlPort());
}

int ClientManager::clientUpdater() {
    // isClientUpdateDone answers false from here until the work has ended. The local event loop
    // below keeps delivering events, so other slots of this object can run in between and see that
    // state.
    m_client_update_done = false;
    setTray(SysTray::TrayModeClientUpdater, SysTray::ICON_WIZARD, loadStr(StrTable::tray_updating),
            QString(), false);
    std::function<int()> work = m_config.migrate;
    if (!work) {
        const ustring home = m_config.daemon.home;
        // The home folder is captured by value: the pool thread works on its own copy and never
        // reaches into the manager.
        work = [home] { return runMigration(home); };
    }
    // The tray stays responsive while the pool thread migrates: a local loop, ended by the
    // watcher (its finished signal is queued to this thread, so it cannot be missed).
    QFutureWatcher<int> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<int>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(work));
    if (!watcher.isFinished()) {
        loop.exec();
    }
    watcher.waitForFinished();
    m_client_update_done = true;
    const int result = watcher.result();
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] client-mgr(%d): client update result %d\n", result);
    return result;
}

void ClientManager::showWizard(Wizard::wizard_mode mode, quint64 conn_id) {
    // At most one wizard exists: an earlier one is destroyed with its connections before anything
    // else is decided. The pointer is cleared at once because the failed lookup below returns
    // early, and handleMessage and setWizardModal test it for null.
    delete m_wizard;
    m_wizard = nullptr;
    ConnectionInfo old_connection;
    if (mode == Wizard::MODE_SIMPLE &&
        SystemDB::getConnectionInfoById(conn_id, old_connection) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] client-mgr(%d): Failed to get connection info by id %llu\n",
                static_cast<unsigned long long>(conn_id));
        // The relink request blocked the tray menu; nothing opens to unblock it later
        // (invariant 3).
        emit sigUnblockSystemTrayMenu();
        return;
    }
    m_wizard = new Wizard(mode, this);
    connect(m_wizard, &Wizard::sigShowGeneralPreference, this,
            &ClientManager::slotShowGeneralPreference);
    switch (mode) {
    case Wizard::MODE_WIZARD:
        // From here until setWizardDone(true), stopAllMembers sends the daemon no stop request.
        // UnlinkClient depends on this order: it stops the members first and opens this wizard
        // afterwards.
        m_wizard_done = false;
        setTray(SysTray::TrayModeWizard, SysTray::ICON_WIZARD, QString(), QString(), false);
        break;
    case Wizard::MODE_NEW_KX:
        connect(m_wizard, &Wizard::sigLinkNewKX, this, &ClientManager::slotHandleLinkKX);
        break;
    case Wizard::MODE_SIMPLE:
        m_wizard->setOldConnection(old_connection);
        connect(m_wizard, &Wizard::sigRelinkKX, this, &ClientManager::slotHandleRelinkKX);
        break;
    }
    // slotLaunchNewLinkKX and slotLaunchRelinkKX block the tray menu before they come here, so
    // these two modes need the unblock that setWizardModal attaches. The first-run wizard has no
    // such block to undo.
    if (mode != Wizard::MODE_WIZARD) {
        setWizardModal();
    }
    m_wizard->show();
    m_wizard->raise();
    if (m_no_tray_window != nullptr) {
        // The window standing in for the tray stays in sight above the wizard, once the wizard
        // has been mapped.
        QTimer::singleShot(0, m_no_tray_window, [window = m_no_tray_window] { window->raise(); });
    }
}

void ClientManager::setWizardModal() {
    if (m_wizard == nullptr) {
        return;
    }
    // Connects signal to signal, so cancelling the wizard releases the tray menu. showWizard calls
    // this once for each new wizard; a further call on the same one would add a second connection
    // and a second unblock.
    connect(m_wizard, &QDialog::rejected, this, &ClientManager::sigUnblockSystemTrayMenu);
    // Has to be set while the wizard is still hidden: Qt does not apply a changed modality to a
    // window already on screen. That is why showWizard calls this before show.
    m_wizard->setWindowModality(Qt::ApplicationModal);
}

void ClientManager::setWizardDone(bool done) { m_wizard_done = done; }

bool ClientManager::isWizardDone() const { return m_wizard_done; }

// A false result means the thread is still running, as nothing here ends it by force. The wait
// blocks the GUI thread, so slots queued to this thread do not run meanwhile.
bool ClientManager::joinThread(QThread* thread, std::chrono::milliseconds limit,
                               const char* name) {
    if (thread == nullptr || thread == QThread::currentThread()) {
        return true; // never moved to a thread of its own: nothing to wait for
    }
    if (thread->wait(QDeadlineTimer(limit.count()))) {
        return true;
    }
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] client-mgr(%d): the %s thread has not ended within %lld ms; shutdown goes on\n",
            name, static_cast<long long>(limit.count()));
    return false;
}

void ClientManager::stopAllMembers() {
    // 1. Aborts first (invariant 2): their handlers end their own threads' loops.
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] client-mgr(%d): abort upgrades and downloads\n");
    emit sigAbortPatchpilot();
    emit sigAbortAllDownload();
    // 2. to 4.
    m_icon_tray_manager->Stop();
    m_icon_tray_manager->resetLastStat();
    m_icon_tray_manager->Cleanup();
    m_icon_timer->stop();
    m_message_handler->stop();
    // 5. The daemon is stopped only for a completed first run (invariant 2).
    if (m_wizard_done) {
        m_daemon_manager->requestStop(); // a restart's back-off wait ends at once
        emit sigQuitDaemon();
    } else if (m_daemon_manager->thread()->isRunning()) {
        // Unreachable in the program (nothing runs before the wizard is done); the loop is
        // ended without a stop sequence so that the wait below cannot hang.
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] client-mgr(%d): wizard not done: the daemon manager's loop ends without a stop\n");
        m_daemon_manager->thread()->quit();
    }
    // 6. Bounded joins (invariant 1).
    m_icon_updater->thread()->quit();
    if (joinThread(m_icon_updater->thread(), m_config.join_limit, "icon updater")) {
        m_icon_updater->stopThread(); // sets its abort flag; the thread has ended already
    }
    // The joins run one after another, so their limits add up. With the defaults the icon updater,
    // download and upgrade threads may take 10 s each and the daemon manager its stop_wait plus 30
    // s: 60 s plus stop_wait at worst.
    joinThread(m_download_manager->handlerThread(), m_config.join_limit, "version download");
    joinThread(m_auto_upgrade_handler->thread(), m_config.join_limit, "auto-upgrade");
    joinThread(m_daemon_manager->thread(),
               m_daemon_manager->options().stop_wait + m_config.daemon_join_extra,
               "daemon manager");
    // 7.
    QCoreApplication::removePostedEvents(m_daemon_manager);
    m_services_started = false;
}

void ClientManager::terminate() {
    if (m_terminate_on) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] client-mgr(%d): Another terminate process on going\n");
        return;
    }
    // Set before any work, so that a second request arriving while windows close or threads are
    // awaited returns at the test above. Only UnlinkClient clears it.
    m_terminate_on = true;
    hideTrayIcon();
    setTray(SysTray::TrayModeWizard, SysTray::ICON_WIZARD, QString(), QString(), false);
    m_system_tray->blockSystemTrayMenu();
    shutDownWindows();
    stopAllMembers();
    updateIconOverlay();
    // The databases go after stopAllMembers has waited for the manager threads, so a thread that
    // ended within its limit can no longer be using them. Unlike postTerminate, this method does
    // not call QCoreApplication::quit.
    SystemDB::destroy();
    HistoryDB::destroy();
    slotUpgradeErrRegReset();
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] client-mgr(%d): quit orvanta\n");
}

// For a start-up given up before startService: it sends no aborts and no stop request to the
// daemon manager. The joins then return at once, because QThread::wait succeeds for a thread that
// was never started. With a running daemon manager the join could last its full limit, since
// nothing here asks that loop to end.
void ClientManager::postTerminate() {
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] client-mgr(%d): post terminate\n");
    m_icon_tray_manager->Stop();
    m_icon_tray_manager->resetLastStat();
    m_icon_timer->stop();
    m_icon_updater->thread()->quit();
    if (joinThread(m_icon_updater->thread(), m_config.join_limit, "icon updater")) {
        m_icon_updater->stopThread();
    }
    joinThread(m_daemon_manager->thread(),
               m_daemon_manager->options().stop_wait + m_config.daemon_join_extra,
               "daemon manager");
    QCoreApplication::removePostedEvents(m_daemon_manager);
    joinThread(m_auto_upgrade_handler->thread(), m_config.join_limit, "auto-upgrade");
    updateIconOverlay();
    SystemDB::destroy();
    HistoryDB::destroy();
    hideTrayIcon();
    slotUpgradeErrRegReset();
    QCoreApplication::quit();
}

void ClientManager::UnlinkClient() {
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] client-mgr(%d): the last server is unlinked\n");
    shutDownWindows();
    // Must come before showWizard below, which marks the wizard as not done; in the other order
    // the daemon would be left without its stop request. It also ends the threads before the
    // sessions and the history are reset.
    stopAllMembers();
    SHAPIUnlinkStartUp();
    // A failure here or in the history is only logged: the daemon is already stopped, and the user
    // still has to arrive at the first-run wizard.
    if (SystemDB::disableAllSession() != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] client-mgr(%d): cannot disable the sessions\n");
    }
    if (HistoryDB::clearHistoryDB() != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] client-mgr(%d): cannot empty the history\n");
    }
    updateIconOverlay();
    clearTrayRecentFile();
    slotUpgradeErrRegReset();
    clearTrayProcessFile();
    // The process lives on, so the flag is lowered; otherwise a later terminate from the wizard
    // would take itself for a second call and do nothing.
    m_terminate_on = false;
    SystemSettings::initializeWizardMode();
    showWizard(Wizard::MODE_WIZARD, 0);
    // The wizard now stands for the whole program: once the last visible window is closed, Qt ends
    // the event loop.
    QApplication::setQuitOnLastWindowClosed(true);
    m_system_tray->unblockSystemTrayMenu();
}

void ClientManager::slotUpgradeErrRegReset() {
    QSettings store(QStringLiteral("Marvessa"), QStringLiteral("Orvanta"));
    store.setValue(QStringLiteral("AutoUpgradeErrOccur"), false);
    // Writes the value now instead of at some later moment, so that the status tested next covers
    // this write.
    store.sync();
    if (store.status() != QSettings::NoError) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] client-mgr(%d): cannot reset AutoUpgradeErrOccur\n");
    }
}

void ClientManager::shutDownWindows() {
    // This window and the general settings exist only when needed, hence the null tests. The other
    // three are made by the constructor and kept until the destructor.
    if (m_no_tray_window != nullptr) {
        m_no_tray_window->close();
    }
    m_control_center_dialog->close();
    m_version_browse_dialog->close();
    m_download_dialog->close();
    if (m_gen_setting_dialog != nullptr) {
        m_gen_setting_dialog->close();
    }
}

// --- tray access ----------------------------------------------------------------------------------

void ClientManager::balloon(const QString& title, const QString& message,
                            QSystemTrayIcon::MessageIcon icon, int msecs) {
    // Takes no lock itself: setTray and showTrayMessage arrive here with m_mutex held, and a
    // QMutex locked twice by the same thread deadlocks. The signal repeats each balloon for
    // listeners without a tray.
    m_system_tray->showMessage(title, message, icon, msecs);
    emit sigTrayBalloon(title, message, static_cast<int>(icon), msecs);
}

void ClientManager::setTray(int TrayMode, int icon, QString statement, QString title,
                            bool showMsg) {
    QMutexLocker lock(&m_mutex);
    QString status_line;
    // With the title "Update" and the statement "ready" the status line reads "Update: ready".
    // Without a title it is just "ready", and the program's name becomes the title, which only the
    // balloon uses. The tooltip gets the bare statement in both cases.
    if (title.isEmpty()) {
        status_line = statement;
        title = loadStr(StrTable::app_name);
    } else {
        status_line = title + QStringLiteral(": ") + statement;
    }
    m_system_tray->setTrayStatusStatement(status_line);
    m_system_tray->setTrayMode(TrayMode);
    m_system_tray->setTrayIcon(icon, SystemSettings::getGeneralOption().use_bw_icon);
    m_system_tray->setStatusToolTip(statement);
    if (showMsg) {
        showMessage(title, statement, QSystemTrayIcon::Information, 5000);
    }
}

void ClientManager::setTrayStatusStatement(QString statement) {
    QMutexLocker lock(&m_mutex);
    m_system_tray->setTrayStatusStatement(statement);
}

void ClientManager::showTrayMessage(QString title, QString message, int millisecondsTimeoutHint) {
    // The user's notification setting is applied here alone; balloons from setTray and showMessage
    // appear whatever it says.
    if (!SystemSettings::getGeneralOption().enable_desktop_notification) {
        return;
    }
    QMutexLocker lock(&m_mutex);
    balloon(title, message, QSystemTrayIcon::Information, millisecondsTimeoutHint);
}

void ClientManager::showMessage(QString title, QString msg, QSystemTrayIcon::MessageIcon icon,
                                int msecs) {
    balloon(title, msg, icon, msecs);
}

void ClientManager::showMessage(QString title, QString msg, const QIcon& icon, int msecs) {
    m_system_tray->showMessage(title, msg, icon, msecs);
    // The signal can carry only the enumerated icon kinds, so a balloon with a picture of its own
    // is reported as NoIcon.
    emit sigTrayBalloon(title, msg, static_cast<int>(QSystemTrayIcon::NoIcon), msecs);
}

void ClientManager::addTrayRecentFile(ustring short_path, QString full_path, bool exist) {
    QMutexLocker lock(&m_mutex);
    m_system_tray->addTrayRecentFile(QString::fromUtf8(short_path.c_str()), full_path, exist);
}

void ClientManager::updateFileProgress(QList<SysTray::process_file_t> list) {
    QMutexLocker lock(&m_mutex);
    m_system_tray->updateTrayProcessFile(list);
}

void ClientManager::clearTrayRecentFile() {
    QMutexLocker lock(&m_mutex);
    m_system_tray->clearTrayRecentFile();
}

void ClientManager::clearTrayProcessFile() {
    QMutexLocker lock(&m_mutex);
    m_system_tray->clearTrayProcessFile();
}

void ClientManager::hideTrayIcon() { m_system_tray->hide(); }

// --- other operations -----------------------------------------------------------------------------

QString ClientManager::heldShareProblem() {
    return m_registry->heldShareProblem(); // the registry locks itself
}

void ClientManager::iconUpdaterPushBack(const QString& file, const QString& sync_folder) {
    // Reached from the status notifier's thread. The pointer is set in the constructor and not
    // changed afterwards, and no tray state is touched, so m_mutex is not taken.
    m_icon_updater->pushPath(file, sync_folder);
}

void ClientManager::updateIconOverlay() { SHAPIRefreshIconOverlay(); }

void ClientManager::initRecentFiles() {
    constexpr size_t kRows = 5;
    std::list<HistoryDB::HistoryFileEntry> rows;
    // More than the menu's rows: an earlier release recorded synced folders too, which the menu
    // leaves out (it lists files).
    if (HistoryDB::dumpFileEntry(rows, static_cast<int>(kRows * 10), false) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] client-mgr(%d): cannot read the recent files\n");
        return;
    }
    // Pointers into the list suffice, as its nodes do not move and it outlives this vector. Up to
    // 50 rows are read to find 5 files; if only three of them are files, the menu gets three.
    std::vector<const HistoryDB::HistoryFileEntry*> files;
    for (const HistoryDB::HistoryFileEntry& row : rows) {
        if (files.size() == kRows) {
            break;
        }
        // A path that no longer exists is not a directory either, so a deleted file keeps its row.
        if (!QFileInfo(QString::fromUtf8(row.path.c_str())).isDir()) {
            files.push_back(&row);
        }
    }
    // Newest first in the database; added oldest first so that the newest ends on top.
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        // The last argument comes from the recorded action, not from the disk: true for FA_CREATE,
        // false for any other.
        addTrayRecentFile((*it)->name, QString::fromUtf8((*it)->path.c_str()),
                          (*it)->action == HistoryDB::FA_CREATE);
    }
}

void ClientManager::openSyncFolder() {
    SystemSettings::initialize();
    const GeneralOptions options = SystemSettings::getGeneralOption();
    if (options.open_folder.empty()) {
        return;
    }
    if (!OpenFolderOrTell(QString::fromUtf8(options.open_folder.c_str()))) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] client-mgr(%d): cannot open the sync folder\n");
    }
}

void ClientManager::handleMessage(const QString& message) {
    if (message != QStringLiteral("orvanta")) {
        return;
    }
    std::list<ConnectionEntry> entries;
    if (SystemDB::getConnectionEntryList(entries) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] client-mgr(%d): Failed to get all connection entry\n");
        return;
    }
    if (m_no_tray_window != nullptr) {
        // Without a tray this window is the user's way in: a second start brings it back.
        m_no_tray_window->show();
        m_no_tray_window->raise();
    }
    // With a linked server the user is taken to the sync folder. With none, the wizard is brought
    // forward if there is one; otherwise nothing more happens.
    if (!entries.empty()) {
        openSyncFolder();
    } else if (m_wizard != nullptr) {
        bringToFront(m_wizard);
    }
}

void ClientManager::showHelpPage() {
    if (m_help == nullptr) {
        m_help = m_config.help_dir.isEmpty()
                     ? new HelpWindow()
                     : new HelpWindow(m_config.help_dir, m_config.images_dir);
    }
    m_help->show();
    m_help->raise();
}

void ClientManager::showAbout() {
    if (m_about == nullptr) {
        m_about = new AboutWindow();
    }
    m_about->show();
    m_about->raise();
}

void ClientManager::showPreferenceFromManage() {
    if (m_control_center_dialog == nullptr) {
        m_control_center_dialog = new ControlCenterDialog(*m_registry, DPIinfo::getInstance());
    }
    m_control_center_dialog->adjustSize();
    if (m_control_center_dialog->isHidden()) {
        m_control_center_dialog->show();
    } else {
        m_control_center_dialog->raise();
    }
}

void ClientManager::slotShowGeneralPreference(bool running_mode) {
    // Built anew at each call, so the connections below belong to one dialog and cannot pile up,
    // and the daemon manager is connected only in running mode.
    delete m_gen_setting_dialog;
    m_gen_setting_dialog = new GeneralSetting();
    if (running_mode) {
        connect(m_gen_setting_dialog, &GeneralSetting::sigIssueConnectionSettingChange,
                m_daemon_manager, &DaemonManager::slotWakeupAllAutoConnMonitor);
    }
    // finished is emitted for accepting and rejecting alike, so either way of ending the dialog
    // releases the menu blocked just below.
    connect(m_gen_setting_dialog, &QDialog::finished, m_system_tray,
            &SysTray::unblockSystemTrayMenu);
    emit sigBlockSystemTrayMenu();
    m_gen_setting_dialog->setDisplayMode(running_mode);
    m_gen_setting_dialog->show();
    m_gen_setting_dialog->raise();
}

void ClientManager::showErrorDialog() {
    showWarningMsg(loadStr(StrTable::app_name), loadStr(StrTable::msg_error), nullptr);
}

// --- relays ---------------------------------------------------------------------------------------

void ClientManager::slotHanldeUnlinkConnection(quint64 conn_id) {
    // Block first, then ask: the matching Done slot unblocks, so the block must already stand when
    // the answer comes. The other request relays keep the same order.
    emit sigBlockUI();
    emit sigUnlinkConnection(conn_id);
}

void ClientManager::slotHandlePauseConnection(quint64 conn_id) {
    emit sigBlockUI();
    emit sigPauseConnection(conn_id);
}

void ClientManager::slotHandleResumeConnection(quint64 conn_id) {
    emit sigBlockUI();
    emit sigResumeConnection(conn_id);
}

void ClientManager::slotHandlePauseConnectionDone(quint64) { emit sigUnblockUI(); }

void ClientManager::slotHandleResumeConnectionDone(quint64) { emit sigUnblockUI(); }

void ClientManager::slotHandleRelinkKXDone(ConnectionEntry) { emit sigUnblockUI(); }

void ClientManager::slotHandleUnlinkConnectionDone(bool is_all_unlink) {
    if (is_all_unlink) {
        // The last unlink takes a path of its own: UnlinkClient returns to the first-run wizard
        // and unblocks the tray menu itself, so none of the signals below are sent.
        UnlinkClient();
        return;
    }
    // The list and the folder menu are asked to refresh before the unblock, so that the user does
    // not get the controls back first.
    emit sigReloadKXList();
    emit sigRefreshSystrayFolderMenu();
    emit sigUnblockUI();
    updateIconOverlay();
}

void ClientManager::slotHandleLinkKXDone(ConnectionEntry entry) {
    emit sigHandleLinkKXDone(entry);
    emit sigRefreshSystrayFolderMenu();
    emit sigUnblockUI();
}

void ClientManager::slotHandleRelinkKX(ConnectionEntry conn_entry) {
    emit sigBlockUI();
    emit sigHandleRelinkKX(conn_entry);
}

void ClientManager::slotHandleLinkKX(ConnectionEntry entry, QVector<SessionInfo> sess_list) {
    emit sigBlockUI();
    emit sigHandleLinkKX(entry, sess_list);
    emit sigPackageUpdate();
}

void ClientManager::slotLaunchNewLinkKX() {
    emit sigBlockSystemTrayMenu();
    showWizard(Wizard::MODE_NEW_KX, 0);
}

void ClientManager::slotLaunchRelinkKX(ConnectionEntry conn_entry) {
    emit sigBlockSystemTrayMenu();
    // Only the id of the entry is used; showWizard reads the connection afresh from the database
    // and unblocks the menu if that fails.
    showWizard(Wizard::MODE_SIMPLE, conn_entry.connection_info.conn_id);
}

void ClientManager::slotHandleCancelShareList(quint64 conn_id) {
    emit sigUnblockSystemTrayMenu();
    emit sigHandleCancelShareList(conn_id);
}

void ClientManager::slotHandlePackageVersionCheck() { emit sigPackageUpdate(); }

void ClientManager::slotHandleShareLinkDone(QString path, QString share_link) {
    // The balloon names only the path. The link itself reaches the user through the clipboard,
    // whose earlier content is replaced, and it is put there before the balloon appears.
    QGuiApplication::clipboard()->setText(share_link);
    showMessage(loadStr(StrTable::title_bubble_sharing).arg(path),
                loadStr(StrTable::msg_share_bubble_suffix).arg(path), QSystemTrayIcon::Information,
                5000);
}

void ClientManager::slotHandleShareLinkFail(QString base_name) {
    showMessage(loadStr(StrTable::title_bubble_sharing).arg(base_name),
                loadStr(StrTable::desc_cannot_share_link), QSystemTrayIcon::Warning, 5000);
}
