// The client manager's 80 connections as one table: each row's signal is emitted and its
// receiver is seen to get it: a slot's effect on a window of the GUI thread, a relayed signal, or
// a queued call arriving at a manager of another thread (caught there before its slot runs, so no
// daemon starts and no thread quits). Then every row's exact connection (sender, signal,
// receiver, slot) is taken apart once: a wrong receiver, a wrong slot or a doubled connection
// fails. Also: the record types are registered by the names the signals spell, and the tray's
// Exit ends the event loop and runs the shutdown once.
#include "manager_fixture.h"

#include "desk/app/daemon_manager.h"
#include "desk/app/message_handler.h"
#include "desk/main/desk_meta_types.h"
#include "desk/prefs/general_setting.h"
#include "desk/prefs/kx_entry.h"
#include "desk/prefs/kx_list_widget.h"
#include "desk/widgets/dpi_info.h"
#include "desk/versions/auto_upgrade_handler.h"
#include "desk/versions/version_browse.h"
#include "desk/versions/version_download_dialog.h"
#include "desk/versions/version_download_manager.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMetaType>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <map>

namespace {

// Counts the queued calls that reach one object and swallows them, so the object's slot never
// runs. Lives on the object's thread, as an event filter must.
class CallCatcher : public QObject {
public:
    // Installed on a manager, it sees each event before the manager does. Qt delivers a queued
    // signal or a queued invokeMethod as a MetaCall event on the receiver's thread, so counting
    // that type counts arrivals without knowing which slot was meant.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) {
            ++m_count;
            // True ends the delivery here. With false the manager would go on to run the slot,
            // which for some rows means starting a daemon or quitting a thread.
            return true;
        }
        // Other events, such as timers and deferred deletes, go on to the manager as usual.
        return false;
    }
    int count() const { return m_count.load(); }

private:
    // Raised on the manager's thread and read on the test's thread while waiting, hence atomic.
    std::atomic<int> m_count{0};
};

struct Row {
    // The place in the table counted from 1; the test checks it against the row's real position,
    // so failure messages name the right connection.
    int number;
    std::function<void()> emitSignal;
    std::function<bool()> seen;       // checked until true or the limit passes
    std::function<bool()> disconnect; // true when the exact connection was there
};

} // namespace

// Adds the catchers to the manager fixture. catchManagerCalls() must run before the first row is
// emitted, and endManagerThreads() after the last one has been seen and before the catchers are
// destroyed, since these live on the managers' threads.
class ConnectionTableTest : public ManagerFixture {
protected:
    // Starts the four manager threads with a catcher on each manager.
    void catchManagerCalls() {
        ClientManager& m = *m_mgr;
        // The threads have to run first: the filters are installed below through a blocking queued
        // call, which would wait forever on a thread without an event loop.
        m.daemonManager()->startThread();
        m.iconUpdater()->startThread();
        m.downloadManager()->startThread();
        m.autoUpgradeHandler()->startThread();
        for (QObject* target : std::initializer_list<QObject*>{
                 m.daemonManager(), m.iconUpdater(), m.downloadManager(), m.autoUpgradeHandler()}) {
            auto catcher = std::make_unique<CallCatcher>();
            // Possible because the catcher was just made on this thread and has no parent. It has
            // to share the target's thread, as Qt ignores an event filter that lives on another
            // one.
            catcher->moveToThread(target->thread());
            CallCatcher* raw = catcher.get();
            // Runs on the manager's own thread, where its list of filters may be changed.
            // Blocking, so that the filter stands when this returns and no row's call can slip
            // past it to the real slot. The manager's thread is not the calling one; otherwise
            // this would deadlock.
            QMetaObject::invokeMethod(
                raw, [target, raw] { target->installEventFilter(raw); },
                Qt::BlockingQueuedConnection);
            // The map takes ownership. Moving the pointer doesn't move the object, so the address
            // given to installEventFilter() stays valid.
            m_catchers[target] = std::move(catcher);
        }
    }
    // Stops the loops one after the other. Once it returns, calls queued to the managers are no
    // longer run, so the missing catchers can't let a real slot through.
    void endManagerThreads() {
        ClientManager& m = *m_mgr;
        for (QThread* thread :
             {m.daemonManager()->thread(), m.iconUpdater()->thread(),
              m.downloadManager()->handlerThread(), m.autoUpgradeHandler()->thread()}) {
            thread->quit();
            // quit() only asks the loop to end; wait() returns when the thread has really
            // finished.
            thread->wait();
        }
        // Only after the last wait(): deleting a QObject while its own thread may still be handing
        // it events is not allowed.
        m_catchers.clear();
    }
    // Throws for an object without a catcher, so it serves the four managers and no other
    // receiver.
    int caught(QObject* target) { return m_catchers.at(target)->count(); }

    // Keyed by the manager being watched; holds the catchers until endManagerThreads() clears
    // them.
    std::map<QObject*, std::unique_ptr<CallCatcher>> m_catchers;
};

// Works in three steps: build the table, emit the rows in order while watching for their effects,
// then end the threads and look up each connection by cutting it. The order of the rows matters,
// because later ones build on what earlier ones stored: row 40 uses the server added by row 28,
// and row 42 counts the folder stored by row 34.
TEST_F(ConnectionTableTest, EveryRowReachesItsReceiverAndIsMadeExactlyOnce) {
    ClientManager& m = makeManager();
    // Stored in the database here; row 28 is what adds it to the registry.
    const ConnectionEntry stored = storedConnection("KX-TABLE");
    const uint64_t stored_id = stored.connection_info.conn_id;
    catchManagerCalls();

    SysTray* tray = m.tray();
    ControlCenterDialog* centre = m.controlCenter();
    DaemonManager* daemon = m.daemonManager();
    VersionDownloadManager* downloads = m.downloadManager();
    VersionBrowse* browser = m.versionBrowser();
    // The browser shows a path once its versions are listed: here one version, no server.
    browser->setVersionLister([](std::list<VersionData>& out, const PathInfo&) {
        out.emplace_back();
        return 0;
    });
    VersionDownloadDialog* list = m.downloadDialog();
    UITrayNotify* notifier = m.trayNotifier();
    AutoUpgradeHandler* upgrade = m.autoUpgradeHandler();
    MessageHandler* handler = m.messageHandler();
    CIconUpdater* icons = m.iconUpdater();
    KXManager* kx = m_kx.get();
    QCoreApplication* app = QCoreApplication::instance();
    ClientManager* cm = &m;
    // The rows capture it by reference. It is still 0 while the table is built, gets its value
    // when row 28 runs, and is read by row 40 after that.
    uint64_t reloaded = 0; // the server row 28 adds

    auto menuBlocked = [tray] { return !tray->trayMenu()->isEnabled(); };
    // Counts at the emission, so a row is seen only by what it caused itself.
    std::map<QObject*, int> at_emission;
    // Set again before each row. The predicates hold references to these, so they compare with the
    // current row's snapshot and not with the values at the time the table was built.
    size_t signals_before = 0;
    size_t prompts_before = 0;
    // Builds the predicate for a receiver on a manager's thread. If its catcher stood at 4 when
    // the row began, the row is seen once it reaches 5.
    auto queuedTo = [&](QObject* target) {
        // target is copied because it is a parameter and gone when the predicate runs; the
        // snapshot is a local of the test and stays shared by reference.
        return [&, target] { return caught(target) > at_emission[target]; };
    };
    // Builds the predicate for a slot whose visible effect is another signal, recorded by the
    // fixture under its name.
    auto relayed = [&](const char* name) {
        return [&, name] {
            const std::vector<std::string> now = signalsSeen();
            // Skips what earlier rows caused. Rows 9 and 10 both wait for sigTrayBalloon, and rows
            // 50, 51 and 54 for sigUnblockUI; a search from 0 would let the later ones pass on an
            // old entry.
            for (size_t i = signals_before; i < now.size(); ++i) {
                if (now[i] == name) {
                    return true;
                }
            }
            return false;
        };
    };
    // Builds the predicate for a slot that shows a message: a prompt newer than the row's start,
    // with the expected text as the latest one.
    auto warned = [&](int text_id) {
        return [&, text_id] {
            // The size is compared first, so back() is never called on an empty list.
            return m_prompts.shown.size() > prompts_before &&
                   m_prompts.shown.back().message == StrTable::LoadStr(text_id);
        };
    };
    // Row 41 reads this to see that slotLoadShareTable ran. Other rows can make the centre emit
    // the same signal, so that row clears the spy just before it emits.
    QSignalSpy centre_unblock(centre, &ControlCenterDialog::sigUnBlockUI);
    // Row 49 connects one signal directly to another, so the receiver's own signal is the only
    // place to see the arrival and its arguments.
    QSignalSpy centre_folders(centre, &ControlCenterDialog::sigReturnSvrFolderList);

    PathInfo path;
    // Row 5 looks for this id in the browser, which tells that the path itself arrived and not
    // just that a window opened.
    path.view_id = 7;
    path.relative_path = "/doc.txt";
    DownloadTaskData task;
    task.task_id = 3;
    // A single task, so row 7 can expect a list of exactly one entry.
    const QList<DownloadTaskData> history{task};
    VersionData version;
    const ustring folder_path("/sub");
    const std::list<ustring> folders{"a", "b"};

    // For rows that block or unblock the tray, the opposite state first.
    auto blockedFirst = [tray](std::function<void()> emitter) {
        // Without the block first, a row waiting for an enabled menu would pass at once even if
        // its signal went nowhere. The emitter is copied because it is a parameter of the finished
        // outer call.
        return [tray, emitter] {
            tray->blockSystemTrayMenu();
            emitter();
        };
    };
    auto unblockedFirst = [tray](std::function<void()> emitter) {
        return [tray, emitter] {
            // The mirror case: a menu left blocked by an earlier row would otherwise count as
            // blocked by this one.
            tray->unblockSystemTrayMenu();
            emitter();
        };
    };
    // Returns a function that does nothing until called and then cuts one connection. The
    // parameters are auto because sender, receiver and the member pointers have different types in
    // almost each row.
    auto cut = [](auto* sender, auto signal, auto* receiver, auto slot) {
        // Copies the four pointers, so the function doesn't depend on the call that made it.
        // disconnect() returns true only if a connection with this sender, signal, receiver and
        // slot existed; one made through a lambda would not match.
        return [=] { return QObject::disconnect(sender, signal, receiver, slot); };
    };

    // Each row holds its number, what emits the signal, what proves the arrival and what cuts the
    // connection. Where one signal has two receivers there are two rows that differ in the proof:
    // sigStartService is emitted by row 27 for the upgrade handler and by row 29 for the daemon
    // manager. The lambdas run later, in the loops below; building the table emits nothing.
    const std::vector<Row> rows = {
        {1, [&] { emit handler->sigCommandDownloadManeger(PObject()); }, queuedTo(downloads),
         cut(handler, &MessageHandler::sigCommandDownloadManeger, downloads,
             &VersionDownloadManager::slotHandleCommand)},
        {2, [&] { emit cm->sigAbortAllDownload(); }, queuedTo(downloads),
         cut(cm, &ClientManager::sigAbortAllDownload, downloads,
             &VersionDownloadManager::slotAbortAll)},
        {3, [&] { emit handler->sigNotifyDaemonMgr(PObject()); }, queuedTo(daemon),
         cut(handler, &MessageHandler::sigNotifyDaemonMgr, daemon,
             &DaemonManager::handleDaemonNotify)},
        {4, [&] { emit handler->setDaemonPort(4242); }, queuedTo(daemon),
         cut(handler, &MessageHandler::setDaemonPort, daemon, &DaemonManager::initialize)},
        {5, [&] { emit downloads->sigLaunchVersionBrowse(path); },
         [&] { return browser->isVisible() && browser->pathInfo().view_id == 7; },
         cut(downloads, &VersionDownloadManager::sigLaunchVersionBrowse, browser,
             &VersionBrowse::slotShowVersion)},
        {6, [&] { emit browser->sigDownloadVersion(version, path, "/tmp/x"); },
         queuedTo(downloads),
         cut(browser, &VersionBrowse::sigDownloadVersion, downloads,
             &VersionDownloadManager::slotHandlVersionDownload)},
        {7, [&] { emit downloads->sigRefreshDownloadTable(history, true); },
         [&] { return list->isVisible() && list->shownList().size() == 1; },
         cut(downloads, &VersionDownloadManager::sigRefreshDownloadTable, list,
             &VersionDownloadDialog::slotRefreshTable)},
        {8, [&] { emit downloads->sigAllDownloadTaskBusy(); },
         warned(StrTable::desc_cannot_download),
         cut(downloads, &VersionDownloadManager::sigAllDownloadTaskBusy, browser,
             &VersionBrowse::slotHandleAllDownloadTaskBusy)},
        {9, [&] { emit downloads->sigShareLinkDone("doc.txt", "https://kx.example/s/1"); },
         [&] {
             // The slot has two effects and both are required. The trailing call runs the
             // predicate on the spot, so it uses this row's snapshot.
             return QGuiApplication::clipboard()->text() == "https://kx.example/s/1" &&
                    relayed("sigTrayBalloon")();
         },
         cut(downloads, &VersionDownloadManager::sigShareLinkDone, cm,
             &ClientManager::slotHandleShareLinkDone)},
        {10, [&] { emit downloads->sigShareLinkFail("doc.txt"); }, relayed("sigTrayBalloon"),
         cut(downloads, &VersionDownloadManager::sigShareLinkFail, cm,
             &ClientManager::slotHandleShareLinkFail)},
        {11, unblockedFirst([&] { emit downloads->sigBlockSystemTray(); }), menuBlocked,
         cut(downloads, &VersionDownloadManager::sigBlockSystemTray, tray,
             &SysTray::blockSystemTrayMenu)},
        {12, [&] { emit list->sigAbortDownload(3); }, queuedTo(downloads),
         cut(list, &VersionDownloadDialog::sigAbortDownload, downloads,
             &VersionDownloadManager::slotHandleAbortDownload)},
        {13, [&] { emit list->sigDeleteHistory(3); }, queuedTo(downloads),
         cut(list, &VersionDownloadDialog::sigDeleteHistory, downloads,
             &VersionDownloadManager::slotHandleDeleteHistory)},
        {14, [&] { emit list->sigUpdateProgress(); }, queuedTo(downloads),
         cut(list, &VersionDownloadDialog::sigUpdateProgress, downloads,
             qOverload<>(&VersionDownloadManager::slotUpdateProgress))},
        {15, blockedFirst([&] { emit list->finished(0); }), [&] { return !menuBlocked(); },
         cut(list, &QDialog::finished, tray, &SysTray::unblockSystemTrayMenu)},
        {16, [&] { emit notifier->sigSetNewShareActionVisible(true); },
         [&] { return tray->entry(SysTray::EntryNewShare)->isVisible(); },
         cut(notifier, &UITrayNotify::sigSetNewShareActionVisible, tray,
             &SysTray::setNewShareActionVisible)},
        {17,
         [&] {
             // Drawn with false first, so that the change to the _bw file shows that the signal's
             // true reached redrawIcon.
             tray->setTrayIcon(SysTray::ICON_UPTODATE, false);
             emit notifier->updateTrayIcon(true);
         },
         [&] { return tray->iconFile() == QStringLiteral("uptodate_bw.png"); },
         cut(notifier, &UITrayNotify::updateTrayIcon, tray, &SysTray::redrawIcon)},
        {18, [&] { m.iconTimer()->start(1); },
         [&] {
             // QTimer::timeout is a private signal that code outside the class can't emit, so the
             // row starts the timer with 1 ms and waits for it to fire by itself.
             const bool got = caught(icons) > at_emission[icons];
             if (got) {
                 // Stopped on the first arrival; a repeating timer would otherwise go on queueing
                 // calls to the icon updater during the later rows.
                 m.iconTimer()->stop();
             }
             return got;
         },
         cut(m.iconTimer(), &QTimer::timeout, icons, &CIconUpdater::updateAllPath)},
        // 19 (aboutToQuit) is exercised by TrayExitEndsTheLoopAndShutsDownOnce below.
        {19, [] {}, [] { return true; },
         cut(app, &QCoreApplication::aboutToQuit, cm, &ClientManager::terminate)},
        {20, [&] { centre->unblockControlCenterUI(); emit cm->sigBlockUI(); },
         [&] { return centre->isProcessingBlockerShown(); },
         cut(cm, &ClientManager::sigBlockUI, centre, &ControlCenterDialog::slotBlockControlCenterUI)},
        {21, unblockedFirst([&] { emit cm->sigBlockUI(); }), menuBlocked,
         cut(cm, &ClientManager::sigBlockUI, tray, &SysTray::blockSystemTrayMenu)},
        {22, [&] { centre->slotBlockControlCenterUI(); emit cm->sigUnblockUI(); },
         [&] { return !centre->isProcessingBlockerShown(); },
         cut(cm, &ClientManager::sigUnblockUI, centre, &ControlCenterDialog::unblockControlCenterUI)},
        {23, blockedFirst([&] { emit cm->sigUnblockUI(); }), [&] { return !menuBlocked(); },
         cut(cm, &ClientManager::sigUnblockUI, tray, &SysTray::unblockSystemTrayMenu)},
        {24, unblockedFirst([&] { emit cm->sigBlockSystemTrayMenu(); }), menuBlocked,
         cut(cm, &ClientManager::sigBlockSystemTrayMenu, tray, &SysTray::blockSystemTrayMenu)},
        {25, blockedFirst([&] { emit cm->sigUnblockSystemTrayMenu(); }),
         [&] { return !menuBlocked(); },
         cut(cm, &ClientManager::sigUnblockSystemTrayMenu, tray, &SysTray::unblockSystemTrayMenu)},
        {26, [&] { emit cm->sigAbortPatchpilot(); }, queuedTo(upgrade),
         cut(cm, &ClientManager::sigAbortPatchpilot, upgrade, &AutoUpgradeHandler::abort)},
        {27, [&] { emit cm->sigStartService(false, 4242); }, queuedTo(upgrade),
         cut(cm, &ClientManager::sigStartService, upgrade, &AutoUpgradeHandler::initializeScheduler)},
        {28,
         [&] {
             // The list holds the servers the registry knows.
             kx->addConnectionMember(stored);
             // The second server: with the stored one added just above, the list must show exactly
             // 2. Its id is kept for row 40.
             reloaded = storedConnection("KX-RELOAD", 2).connection_info.conn_id;
             ConnectionEntry entry;
             // Read back from the database, so the registry is given the record as it was stored.
             EXPECT_EQ(SystemDB::getConnectionEntryByConnID(reloaded, entry), 0);
             kx->addConnectionMember(entry);
             emit cm->sigReloadKXList();
         },
         [&] { return centre->listedConnIds().size() == 2; },
         cut(cm, &ClientManager::sigReloadKXList, centre, &ControlCenterDialog::slotReloadKXList)},
        {29, [&] { emit cm->sigStartService(false, 4242); }, queuedTo(daemon),
         cut(cm, &ClientManager::sigStartService, daemon, &DaemonManager::startup)},
        {30, [&] { emit cm->sigQuitDaemon(); }, queuedTo(daemon),
         cut(cm, &ClientManager::sigQuitDaemon, daemon, &DaemonManager::quitDaemon)},
        {31, [&] { emit cm->sigHandleLinkKX(stored, {}); }, queuedTo(daemon),
         cut(cm, &ClientManager::sigHandleLinkKX, daemon, &DaemonManager::slotHandleLinkKX)},
        {32, [&] { emit cm->sigHandleRelinkKX(stored); }, queuedTo(daemon),
         cut(cm, &ClientManager::sigHandleRelinkKX, daemon, &DaemonManager::slotHandleRelinkKX)},
        {33, [&] { emit cm->sigHandleCancelShareList(stored_id); }, queuedTo(daemon),
         cut(cm, &ClientManager::sigHandleCancelShareList, daemon,
             &DaemonManager::slotCancelShareMonitor)},
        {34,
         [&] {
             // The first stored session, so the menu shows one folder. Row 42 adds a second and
             // expects 2, which holds only while this row runs before it.
             storedSession(stored_id, "Sync-Menu", 11);
             emit cm->sigRefreshSystrayFolderMenu();
         },
         [&] { return tray->syncFolderEntries().size() == 1; },
         cut(cm, &ClientManager::sigRefreshSystrayFolderMenu, tray, &SysTray::refreshSyncFolderMenu)},
        {35, [&] { emit cm->sigPackageUpdate(); }, queuedTo(upgrade),
         cut(cm, &ClientManager::sigPackageUpdate, upgrade, &AutoUpgradeHandler::startAutoUpgrade)},
        {36, [&] { emit tray->sigPause(); }, queuedTo(daemon),
         cut(tray, &SysTray::sigPause, daemon, &DaemonManager::pause)},
        {37, [&] { emit tray->sigResume(); }, queuedTo(daemon),
         cut(tray, &SysTray::sigResume, daemon, &DaemonManager::resume)},
        // 38 (Exit) is exercised by TrayExitEndsTheLoopAndShutsDownOnce below.
        // quit is a static slot, connected as a function with the application as context: such a
        // connection cannot be looked up by its slot, so the exit test is its only check.
        {38, [] {}, [] { return true; }, {}},
        {39, [&] { centre->unblockControlCenterUI(); emit tray->sigBlockUI(); },
         [&] { return centre->isProcessingBlockerShown(); },
         cut(tray, &SysTray::sigBlockUI, centre, &ControlCenterDialog::slotBlockControlCenterUI)},
        {40,
         [&] {
             // Changed in the registry before the emission, so the refresh finds a status the list
             // has to redraw.
             kx->setConnectionStatus(reloaded, ConnectionObj::CONN_STAT_PAUSE);
             emit daemon->sigDaemonStatusChanged();
         },
         [&] {
             // Index 1 is the second server in the list, the one row 28 added. Null as long as the
             // list has no such entry, which counts as not seen yet.
             const KXEntry* row = centre->serverList()->entryAt(1);
             return row != nullptr && row->statusImage() == DPIinfo::STATUS_S_PAUSE;
         },
         cut(daemon, &DaemonManager::sigDaemonStatusChanged, centre,
             &ControlCenterDialog::slotRefreshControlCenter)},
        {41, [&] { centre_unblock.clear(); emit daemon->sigIssueReloadShareTable(); },
         [&] { return centre_unblock.count() == 1; },
         cut(daemon, &DaemonManager::sigIssueReloadShareTable, centre,
             &ControlCenterDialog::slotLoadShareTable)},
        {42,
         [&] {
             // Joins the session of row 34, so a refreshed menu has 2 entries and one that missed
             // the signal still has 1.
             storedSession(stored_id, "Sync-Reload", 12);
             emit daemon->sigIssueReloadShareTable();
         },
         [&] { return tray->syncFolderEntries().size() == 2; },
         cut(daemon, &DaemonManager::sigIssueReloadShareTable, tray, &SysTray::refreshSyncFolderMenu)},
        {43, [&] { centre->slotBlockControlCenterUI(); emit daemon->sigUnblockUI(); },
         [&] { return !centre->isProcessingBlockerShown(); },
         cut(daemon, &DaemonManager::sigUnblockUI, centre, &ControlCenterDialog::unblockControlCenterUI)},
        {44, [&] { centre->slotBlockShareLoadUI(); emit daemon->sigUnblockShareLoadUI(); },
         [&] { return !centre->isShareLoadBlockerShown(); },
         cut(daemon, &DaemonManager::sigUnblockShareLoadUI, centre,
             &ControlCenterDialog::unblockShareLoadUI)},
        {45, blockedFirst([&] { emit daemon->sigUnblockUI(); }), [&] { return !menuBlocked(); },
         cut(daemon, &DaemonManager::sigUnblockUI, tray, &SysTray::unblockSystemTrayMenu)},
        {46, blockedFirst([&] { emit daemon->sigUnblockShareLoadUI(); }),
         [&] { return !menuBlocked(); },
         cut(daemon, &DaemonManager::sigUnblockShareLoadUI, tray, &SysTray::unblockSystemTrayMenu)},
        {47, [&] { emit daemon->sigDaemonCrash(); }, warned(StrTable::msg_error),
         cut(daemon, &DaemonManager::sigDaemonCrash, cm, &ClientManager::showErrorDialog)},
        {48, [&] { emit daemon->sigUnlinkConnectionDone(false); }, relayed("sigReloadKXList"),
         cut(daemon, &DaemonManager::sigUnlinkConnectionDone, cm,
             &ClientManager::slotHandleUnlinkConnectionDone)},
        {49, [&] { centre_folders.clear(); emit daemon->sigReturnSvrFolderList(5, folder_path, 0, folders); },
         [&] {
             // The count is checked first, because at(0) needs a recorded emission. Arguments 0
             // and 3 are the connection id and the folder list; comparing them shows that the
             // values pass through the relay unchanged.
             return centre_folders.count() == 1 &&
                    centre_folders.at(0).at(0).value<quint64>() == 5 &&
                    centre_folders.at(0).at(3).value<std::list<ustring>>() == folders;
         },
         cut(daemon, &DaemonManager::sigReturnSvrFolderList, centre,
             &ControlCenterDialog::sigReturnSvrFolderList)},
        {50, [&] { emit daemon->sigPauseByConnectionDone(5); }, relayed("sigUnblockUI"),
         cut(daemon, &DaemonManager::sigPauseByConnectionDone, cm,
             &ClientManager::slotHandlePauseConnectionDone)},
        {51, [&] { emit daemon->sigResumeByConnectionDone(5); }, relayed("sigUnblockUI"),
         cut(daemon, &DaemonManager::sigResumeByConnectionDone, cm,
             &ClientManager::slotHandleResumeConnectionDone)},
        {52, [&] { emit daemon->sigHandleLinkNewKXDone(stored); }, relayed("sigHandleLinkKXDone"),
         cut(daemon, &DaemonManager::sigHandleLinkNewKXDone, cm, &ClientManager::slotHandleLinkKXDone)},
        {53,
         [&] {
             ConnectionEntry fresh = stored;
             // An id that no other row uses. Row 52 already made the client manager emit the same
             // signal for the stored server, so a selection of 999 can only come from this row.
             fresh.connection_info.conn_id = 999;
             kx->addConnectionMember(fresh); // the daemon manager registers a linked server
             emit cm->sigHandleLinkKXDone(fresh);
         },
         [&] { return centre->getCurrentSelectedConnId() == 999; },
         cut(cm, &ClientManager::sigHandleLinkKXDone, centre, &ControlCenterDialog::slotHandleLinkKXDone)},
        {54, [&] { emit daemon->sigHandleRelinkKXDone(stored); }, relayed("sigUnblockUI"),
         cut(daemon, &DaemonManager::sigHandleRelinkKXDone, cm, &ClientManager::slotHandleRelinkKXDone)},
        {55, unblockedFirst([&] { emit centre->sigBlockUI(); }), menuBlocked,
         cut(centre, &ControlCenterDialog::sigBlockUI, tray, &SysTray::blockSystemTrayMenu)},
        {56, blockedFirst([&] { emit centre->sigUnBlockUI(); }), [&] { return !menuBlocked(); },
         cut(centre, &ControlCenterDialog::sigUnBlockUI, tray, &SysTray::unblockSystemTrayMenu)},
        {57, unblockedFirst([&] { emit centre->sigBlockShareLoadUI(); }), menuBlocked,
         cut(centre, &ControlCenterDialog::sigBlockShareLoadUI, tray, &SysTray::blockSystemTrayMenu)},
        {58, [&] { emit centre->sigIssueListView(5); }, queuedTo(daemon),
         cut(centre, &ControlCenterDialog::sigIssueListView, daemon,
             &DaemonManager::slotHandleTriggerListView)},
        {59, [&] { emit centre->sigLaunchLinkNewKXWizard(); },
         [&] { return m.wizard() != nullptr && m.wizard()->getMode() == Wizard::MODE_NEW_KX &&
                      m.wizard()->isVisible(); },
         cut(centre, &ControlCenterDialog::sigLaunchLinkNewKXWizard, cm,
             &ClientManager::slotLaunchNewLinkKX)},
        {60, [&] { emit centre->sigLaunchRelinkConnection(stored); },
         [&] { return m.wizard() != nullptr && m.wizard()->getMode() == Wizard::MODE_SIMPLE &&
                      m.wizard()->isVisible(); },
         cut(centre, &ControlCenterDialog::sigLaunchRelinkConnection, cm,
             &ClientManager::slotLaunchRelinkKX)},
        {61, [&] { emit centre->sigLaunchDownload(); }, queuedTo(downloads),
         cut(centre, &ControlCenterDialog::sigLaunchDownload, downloads,
             &VersionDownloadManager::slotShowDonwloadDialog)},
        {62, [&] { emit centre->sigLaunchGeneralPreference(true); },
         [&] { return m.generalSetting() != nullptr && m.generalSetting()->isVisible() &&
                      m.generalSetting()->runningMode(); },
         cut(centre, &ControlCenterDialog::sigLaunchGeneralPreference, cm,
             &ClientManager::slotShowGeneralPreference)},
        {63, [&] { emit centre->sigCancelListShare(5); }, relayed("sigHandleCancelShareList"),
         cut(centre, &ControlCenterDialog::sigCancelListShare, cm,
             &ClientManager::slotHandleCancelShareList)},
        {64, [&] { emit centre->sigPauseByConnection(5); }, relayed("sigPauseConnection"),
         cut(centre, &ControlCenterDialog::sigPauseByConnection, cm,
             &ClientManager::slotHandlePauseConnection)},
        {65, [&] { emit cm->sigPauseConnection(5); }, queuedTo(daemon),
         cut(cm, &ClientManager::sigPauseConnection, daemon, &DaemonManager::slotPauseByConnId)},
        {66, [&] { emit centre->sigResumeByConnection(5); }, relayed("sigResumeConnection"),
         cut(centre, &ControlCenterDialog::sigResumeByConnection, cm,
             &ClientManager::slotHandleResumeConnection)},
        {67, [&] { emit cm->sigResumeConnection(5); }, queuedTo(daemon),
         cut(cm, &ClientManager::sigResumeConnection, daemon, &DaemonManager::slotResumeByConnId)},
        {68, [&] { emit centre->sigUnlinkConnection(5); }, relayed("sigUnlinkConnection"),
         cut(centre, &ControlCenterDialog::sigUnlinkConnection, cm,
             &ClientManager::slotHanldeUnlinkConnection)},
        {69, [&] { emit cm->sigUnlinkConnection(5); }, queuedTo(daemon),
         cut(cm, &ClientManager::sigUnlinkConnection, daemon, &DaemonManager::slotUnlinkConnection)},
        {70, [&] { emit centre->sigIssueRemoveSessionEnv(5); }, queuedTo(daemon),
         cut(centre, &ControlCenterDialog::sigIssueRemoveSessionEnv, daemon,
             qOverload<quint64>(&DaemonManager::handleRemoveSessionEnv))},
        {71, [&] { emit centre->sigSetSession({}, {}); }, queuedTo(daemon),
         cut(centre, &ControlCenterDialog::sigSetSession, daemon, &DaemonManager::setSessions)},
        {72, [&] { emit centre->sigGetSvrFolderList(5, folder_path); }, queuedTo(daemon),
         cut(centre, &ControlCenterDialog::sigGetSvrFolderList, daemon,
             &DaemonManager::getServerFolderList)},
        {73, unblockedFirst([&] { emit centre->sigBlockSystemTrayMenu(); }), menuBlocked,
         cut(centre, &ControlCenterDialog::sigBlockSystemTrayMenu, tray,
             &SysTray::blockSystemTrayMenu)},
        {74, blockedFirst([&] { emit centre->sigUnblockSystemTrayMenu(); }),
         [&] { return !menuBlocked(); },
         cut(centre, &ControlCenterDialog::sigUnblockSystemTrayMenu, tray,
             &SysTray::unblockSystemTrayMenu)},
        {75, [&] { emit centre->sigReloadSession(5); }, queuedTo(daemon),
         cut(centre, &ControlCenterDialog::sigReloadSession, daemon, &DaemonManager::reloadSession)},
        {76, [&] { emit kx->sigListShareDone(); }, queuedTo(daemon),
         cut(kx, &KXManager::sigListShareDone, daemon, &DaemonManager::emitListShareDoneSignalIfNeed)},
        {77, [&] { emit kx->sigReportAutoConnResult(5, 0); }, queuedTo(daemon),
         cut(kx, &KXManager::sigReportAutoConnResult, daemon, &DaemonManager::handleAutoConnResult)},
        {78, [&] { emit kx->sigRemoveSessions({5, 6}); }, queuedTo(daemon),
         cut(kx, &KXManager::sigRemoveSessions, daemon, &DaemonManager::handleRemoveSessionEnvList)},
        {79, [&] { emit kx->sigPackageVersionCheck(); }, relayed("sigPackageUpdate"),
         cut(kx, &KXManager::sigPackageVersionCheck, cm, &ClientManager::slotHandlePackageVersionCheck)},
        {80, [&] { emit kx->sigPermChangeSessions({}); }, queuedTo(daemon),
         cut(kx, &KXManager::sigPermChangeSessions, daemon,
             &DaemonManager::slotHandleSessionPermChanged)},
    };
    // Stops the test at once if a row was dropped or added, before the numbers below lose their
    // meaning.
    ASSERT_EQ(rows.size(), 80u);

    for (const Row& row : rows) {
        SCOPED_TRACE("connection " + std::to_string(row.number));
        // The position comes from the row's address within the vector, so the loop must take rows
        // by reference; a copy would lie elsewhere. The first row has offset 0 and number 1.
        EXPECT_EQ(row.number, static_cast<int>(&row - rows.data()) + 1);
        // The three snapshots have to be taken before the emission: a call queued to another
        // thread can arrive before emitSignal() even returns, and would then be counted as old.
        signals_before = signalsSeen().size();
        prompts_before = m_prompts.shown.size();
        for (auto& [target, catcher] : m_catchers) {
            at_emission[target] = catcher->count();
        }
        row.emitSignal();
        // An EXPECT, so one dead connection costs up to 20 seconds and the remaining rows are
        // still tried. Rows 19 and 38 emit nothing and pass straight away.
        EXPECT_TRUE(waitFor(row.seen, std::chrono::seconds(20)))
            << "connection " << row.number << " did not reach its receiver";
    }

    // The wiring is taken apart only after the last emission and with the managers' loops ended,
    // so nothing is delivered through a half-cut table.
    endManagerThreads();
    for (const Row& row : rows) {
        // Row 38 has no such function, and calling an empty std::function throws.
        if (!row.disconnect) {
            continue;
        }
        // For row 19, whose signal was not emitted above, this is the check this test makes of its
        // connection.
        EXPECT_TRUE(row.disconnect()) << "connection " << row.number << " is not made as listed";
        EXPECT_FALSE(row.disconnect()) << "connection " << row.number << " is made twice";
    }
}

// Queued arguments are copied through Qt's type registry, and a lookup by name needs the exact
// spelling used in the signal. Each name is therefore checked twice: in the program's own list and
// in Qt's registry.
TEST_F(ConnectionTableTest, RecordTypesAreRegisteredByTheNamesTheSignalsSpell) {
    // Made first so that the lookups below see the registry as it stands once a client manager
    // exists.
    makeManager();
    const QStringList names = deskMetaTypeNames();
    for (const char* name :
         {"ConnectionInfo", "ConnectionEntry", "ProxyInfo", "TunnelInfo", "PObject", "SessionInfo",
          "VersionInfo", "QVector<SessionInfo>", "std::list<ustring>", "ustring",
          "QList<SysTray::process_file_t>", "std::list<uint64_t>", "uint64_t", "PathInfo",
          "VersionData", "QList<DownloadTaskData>", "quint64"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(names.contains(QString::fromLatin1(name)));
        // fromName() returns an invalid type for a name Qt doesn't know, so this fails for a name
        // that is listed but not registered.
        EXPECT_TRUE(QMetaType::fromName(name).isValid());
    }
    // Two names, two types on this platform: a queued quint64 must not be read as uint64_t.
    EXPECT_EQ(QMetaType::fromName("uint64_t"), QMetaType::fromType<uint64_t>());
    // On 64-bit Linux uint64_t is unsigned long and quint64 is unsigned long long: equal in size
    // but distinct to C++ and to Qt. Mapping one name to the other's type would break the match
    // between a signal's arguments and the registered type.
    EXPECT_EQ(QMetaType::fromName("quint64"), QMetaType::fromType<quint64>());
}

// Runs the real shutdown, without catchers, and covers the two connections whose signals the table
// leaves out: the tray's sigQuit to the application's quit, and aboutToQuit to terminate.
TEST_F(ConnectionTableTest, TrayExitEndsTheLoopAndShutsDownOnce) {
    ClientManager& m = makeManager();
    // Fires once exec() below has started the loop. Emitting before that would be lost, as quit()
    // has no effect without a running loop, and exec() would then not return.
    QTimer::singleShot(0, m.tray(), [&m] {
        emit m.tray()->sigQuit();
        emit m.tray()->sigQuit(); // a second Exit while the first ends the loop
    });
    // Returns when quit() takes effect, with 0 as its exit code. aboutToQuit is emitted before it
    // returns, so the state checked below is final.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    // aboutToQuit ran terminate: the databases are closed and the tray is hidden and blocked.
    EXPECT_TRUE(m.isTerminating());
    EXPECT_FALSE(m.tray()->isVisible());
    EXPECT_FALSE(m.tray()->trayMenu()->isEnabled());
    std::list<ConnectionEntry> entries;
    // A non-zero result is how the closed database shows itself: the query fails instead of
    // returning an empty list.
    EXPECT_NE(SystemDB::getConnectionEntryList(entries), 0);
    // Both Exits together must give one shutdown; a second run of its steps would raise this count
    // to 2.
    EXPECT_EQ(countOf("sigAbortPatchpilot"), 1u);
    EXPECT_NE(logText().find("quit orvanta"), std::string::npos);
}
