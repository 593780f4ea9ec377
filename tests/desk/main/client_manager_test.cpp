// The client manager on its real members (offscreen, a temporary home with real databases, the
// fake daemon): the tray's status line and balloons, the second start's message with the fake
// file manager, the recent rows at start, the relay slots, the start-up migration, the shutdown
// order and its bounded waits, and unlinking the last server then linking again.
#include "manager_fixture.h"

#include "desk/app/daemon_manager.h"
#include "desk/app/message_handler.h"
#include "desk/versions/auto_upgrade_handler.h"
#include "desk/shell/no_tray_window.h"
#include "desk/versions/version_download_manager.h"
#include "desk/widgets/marv_button.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <future>

namespace {

// Sets an environment variable for the life of the object and puts the earlier state back in the
// destructor. The name is kept as a bare pointer, so it has to outlive the object; the tests pass
// string literals.
struct ScopedEnv {
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        // The old value is copied into m_old before setenv runs, because changing the environment
        // may invalidate the pointer getenv returned.
        const char* old = std::getenv(name);
        // Tells a variable that was unset from one that was set to an empty string: m_old is "" in
        // both cases, but the destructor unsets the first and restores the second.
        m_had = old != nullptr;
        m_old = m_had ? old : "";
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_had) {
            ::setenv(m_name, m_old.c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    const char* m_name;
    bool m_had;
    std::string m_old;
};

// Only these two fields are chosen; the rest keep the defaults of GeneralOptions. An empty
// open_folder stands for no folder configured.
GeneralOptions optionsWith(bool notifications, const std::string& open_folder = "") {
    GeneralOptions o;
    o.enable_desktop_notification = notifications;
    o.open_folder = open_folder;
    return o;
}

} // namespace

// Adds a balloon recorder to the manager fixture. The recorder is opt-in: a test that looks at
// m_balloons makes its manager first and then calls recordBalloons().
class ClientManagerTest : public ManagerFixture {
protected:
    // The balloons shown since the manager was made: title, text, icon, time-out.
    struct Balloon {
        QString title;
        QString message;
        int icon;
        int msecs;
    };
    // Needs an existing m_mgr, so call it after makeManager(), and once per manager, since a
    // second connection would record each balloon twice. The manager is both sender and context: a
    // balloon emitted on its own thread is recorded before the emitting call returns, and the
    // connection ends with the manager.
    void recordBalloons() {
        QObject::connect(m_mgr.get(), &ClientManager::sigTrayBalloon, m_mgr.get(),
                         [this](QString t, QString msg, int icon, int ms) {
                             m_balloons.push_back({t, msg, icon, ms});
                         });
    }
    // In order of emission. Nothing empties it between steps, so a test either clears it or counts
    // on from the earlier balloons.
    std::vector<Balloon> m_balloons;
};

// --- the tray's status line, tooltip and balloons ---------------------------------------------------

TEST_F(ClientManagerTest, SetTrayComposesTheStatusLineAndShowsItsBalloonWhateverTheOption) {
    // One row per combination of title and balloon flag. The status line is "title: statement", or
    // the bare statement when the title is empty: "KX-7" with "Error" gives "KX-7: Error".
    struct Case {
        const char* name;
        QString statement;
        QString title;
        bool show_msg;
        QString status_line;
        QString balloon_title; // empty: no balloon
    };
    // Used twice in the expectations: as the balloon's title when the caller gave none, and as the
    // first line of the tooltip.
    const QString app = StrTable::LoadStr(StrTable::app_name);
    const std::vector<Case> cases = {
        {"empty title", "Up to date", "", false, "Up to date", ""},
        {"with a title", "Disconnected", "KX-7", false, "KX-7: Disconnected", ""},
        {"balloon, empty title", "Paused", "", true, "Paused", app},
        {"balloon with a title", "Error", "KX-7", true, "KX-7: Error", "KX-7"},
    };
    ClientManager& m = makeManager();
    recordBalloons();
    // setTray's own balloon is shown even with desktop notifications off.
    ASSERT_EQ(SystemSettings::setGeneralOption(optionsWith(false)), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row counts its own balloons; without this the last row would find two where it
        // expects one.
        m_balloons.clear();
        m.setTray(SysTray::TrayModeNormal, SysTray::ICON_UPTODATE, c.statement, c.title,
                  c.show_msg);
        EXPECT_EQ(m.tray()->entry(SysTray::EntryStatus)->text(), c.status_line);
        // Unlike the status line, the tooltip leaves the title out: the row with "KX-7" and
        // "Error" still expects the application name and "Error".
        EXPECT_EQ(m.tray()->toolTip(), app + "\n" + c.statement);
        EXPECT_EQ(m.tray()->iconType(), SysTray::ICON_UPTODATE);
        EXPECT_TRUE(m.tray()->entry(SysTray::EntryPause)->isVisible()); // normal mode
        if (c.balloon_title.isEmpty()) {
            EXPECT_TRUE(m_balloons.empty());
        } else {
            // Fatal on purpose, because the next lines index the first balloon.
            ASSERT_EQ(m_balloons.size(), 1u);
            EXPECT_EQ(m_balloons[0].title, c.balloon_title);
            EXPECT_EQ(m_balloons[0].message, c.statement);
            EXPECT_EQ(m_balloons[0].icon, static_cast<int>(QSystemTrayIcon::Information));
            EXPECT_EQ(m_balloons[0].msecs, 5000);
        }
    }
    // The black-and-white option picks the icon's other image.
    GeneralOptions bw = optionsWith(true);
    bw.use_bw_icon = true;
    ASSERT_EQ(SystemSettings::setGeneralOption(bw), 0);
    m.setTray(SysTray::TrayModePause, SysTray::ICON_PAUSE, "Paused", "", false);
    EXPECT_EQ(m.tray()->iconFile(), "pause_bw.png");
}

TEST_F(ClientManagerTest, NotifierBalloonsHonourTheOptionWhileAShareLinkBalloonShowsRegardless) {
    ClientManager& m = makeManager();
    recordBalloons();
    ASSERT_EQ(SystemSettings::setGeneralOption(optionsWith(true)), 0);
    m.showTrayMessage("Files", "3 files updated", 1000);
    ASSERT_EQ(m_balloons.size(), 1u);
    EXPECT_EQ(m_balloons[0].message, "3 files updated");
    EXPECT_EQ(m_balloons[0].msecs, 1000);

    m_balloons.clear();
    // The same manager and the same call as above, with only the option changed, so the option has
    // to be looked up for each message and not once at construction.
    ASSERT_EQ(SystemSettings::setGeneralOption(optionsWith(false)), 0);
    m.showTrayMessage("Files", "3 files updated", 1000);
    EXPECT_TRUE(m_balloons.empty());

    // Notifications are still off from the step above. The link must reach the clipboard and the
    // balloon must appear all the same, as the user asked for this share.
    m.slotHandleShareLinkDone("report.txt", "https://kx.example/s/42");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://kx.example/s/42");
    ASSERT_EQ(m_balloons.size(), 1u);
    EXPECT_EQ(m_balloons[0].title,
              StrTable::LoadStr(StrTable::title_bubble_sharing).arg("report.txt"));
    EXPECT_EQ(m_balloons[0].message,
              StrTable::LoadStr(StrTable::msg_share_bubble_suffix).arg("report.txt"));
    EXPECT_EQ(m_balloons[0].msecs, 5000);

    m.slotHandleShareLinkFail("report.txt");
    // The list was not cleared after the success balloon, so the failure is the second entry, at
    // index 1.
    ASSERT_EQ(m_balloons.size(), 2u);
    EXPECT_EQ(m_balloons[1].message, StrTable::LoadStr(StrTable::desc_cannot_share_link));
    EXPECT_EQ(m_balloons[1].icon, static_cast<int>(QSystemTrayIcon::Warning));
    // The link of the failed request does not replace the one on the clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://kx.example/s/42");
}

// --- a second start ---------------------------------------------------------------------------------

class SecondStartTest : public ClientManagerTest {
protected:
    // Puts a fake file manager in front of the real ones. Both variables are set before a test
    // makes its manager, so whatever the manager looks up or starts sees them.
    void SetUp() override {
        ClientManagerTest::SetUp();
        fs::create_directories(m_dir.file("fm"));
        // The copy takes the name nautilus, so a search of PATH for that name finds the fake
        // first, even on a machine with the real program installed.
        fs::copy_file(ORVANTA_FAKE_FILE_MANAGER, m_dir.file("fm/nautilus"));
        m_path = std::make_unique<ScopedEnv>(
            "PATH", m_dir.file("fm") + ":" + std::string(std::getenv("PATH")));
        // Tells the fake where to write what it was started with. The tests take the presence of
        // that file as proof that a file manager was started.
        m_record_env =
            std::make_unique<ScopedEnv>("ORVANTA_FAKE_FILE_MANAGER_RECORD", record());
    }
    // Restores the variables in the reverse order of SetUp, and before the base class tears down,
    // so the fixture's clean-up runs with the original PATH.
    void TearDown() override {
        m_record_env.reset();
        m_path.reset();
        ClientManagerTest::TearDown();
    }
    std::string record() const { return m_dir.file("fm-record.json"); }
    // A missing or malformed file gives an empty object, so the checks on its keys fail in the
    // ordinary way and do not crash.
    QJsonObject readRecord() const {
        std::ifstream in(record());
        std::stringstream text;
        text << in.rdbuf();
        return QJsonDocument::fromJson(QByteArray::fromStdString(text.str())).object();
    }

    // Held by pointer because the change must begin in SetUp and end in TearDown, not with the
    // construction and destruction of the fixture.
    std::unique_ptr<ScopedEnv> m_path;
    std::unique_ptr<ScopedEnv> m_record_env;
};

TEST_F(SecondStartTest, OpensTheFolderOfTheOptionsInTheFileManagerWhenAServerIsLinked) {
    ClientManager& m = makeManager();
    // The linked server is what makes the message open a folder; the next test sends the same
    // message with nothing linked and gets the wizard.
    storedConnection();
    const std::string folder = home() + "/Sync-Open";
    fs::create_directories(folder);

    // Neither another text nor an empty folder option starts anything.
    ASSERT_EQ(SystemDB::setGeneralOptions(optionsWith(true, folder)), 0);
    // The folder option is set here, so only the text of the message can hold the folder back. The
    // next pair turns this round: the right text with an empty folder.
    m.handleMessage("open");
    ASSERT_EQ(SystemDB::setGeneralOptions(optionsWith(true, "")), 0);
    m.handleMessage("orvanta");

    // The option is read from the database at the message, not from the start-up cache.
    ASSERT_EQ(SystemDB::setGeneralOptions(optionsWith(true, folder)), 0);
    m.handleMessage("orvanta");
    // The file manager is a separate process, so its record turns up some time after handleMessage
    // has returned.
    ASSERT_TRUE(waitFor([&] { return fs::exists(record()); }));
    const QJsonObject got = readRecord();
    const QJsonArray argv = got["argv"].toArray();
    // The program itself and one argument, the folder.
    ASSERT_EQ(argv.size(), 2);
    EXPECT_EQ(argv[1].toString().toStdString(), folder);
    // toString() gives an empty string for a missing key too, so this check is needed to show that
    // the variable was recorded as set and empty for the child.
    ASSERT_TRUE(got["LD_LIBRARY_PATH"].isString());
    EXPECT_EQ(got["LD_LIBRARY_PATH"].toString(), "");
}

TEST_F(SecondStartTest, WithNothingLinkedBringsTheWizardBackAndOpensNoFolder) {
    ClientManager& m = makeManager();
    // A folder is configured, so the absence of a record further down comes from having no linked
    // server and not from an empty option.
    ASSERT_EQ(SystemDB::setGeneralOptions(optionsWith(true, home())), 0);
    m.showWizard(Wizard::MODE_WIZARD, 0);
    ASSERT_NE(m.wizard(), nullptr);
    // A minimised window still counts as visible in Qt, so it is the isMinimized() check below
    // that shows the message really brought the wizard back.
    m.wizard()->showMinimized();
    m.handleMessage("orvanta");
    EXPECT_TRUE(m.wizard()->isVisible());
    EXPECT_FALSE(m.wizard()->isMinimized());
    EXPECT_FALSE(fs::exists(record()));

    // An unreadable settings database is logged and changes nothing.
    SystemDB::destroy();
    m.handleMessage("orvanta");
    EXPECT_NE(logText().find("Failed to get all connection entry"), std::string::npos);
    EXPECT_FALSE(fs::exists(record()));
}

// With no file manager on the machine, a second start and "Open Orvanta folder" say so on
// screen (a log line alone shows nothing); nothing is said when the folder was opened.
TEST_F(ClientManagerTest, WithoutAFileManagerOpeningAFolderSaysSo) {
    fs::create_directories(m_dir.file("no-fm"));
    // An empty directory is the whole PATH, so no file manager can be found through it, whatever
    // the machine has installed. The guard is local and restores PATH when the test body ends.
    ScopedEnv path("PATH", m_dir.file("no-fm"));
    ClientManager& m = makeManager();
    const ConnectionEntry conn = storedConnection();
    // The folder of this one share serves both routes, as the open_folder option for the second
    // start and as the tray menu's entry, so both must give the identical notice.
    const SessionInfo share = storedSession(conn.connection_info.conn_id, "Docs", 1);
    const QString folder = QString::fromUtf8(share.sync_folder.c_str());
    const QString notice = StrTable::LoadStr(StrTable::msg_no_file_manager).arg(folder);
    ASSERT_EQ(SystemDB::setGeneralOptions(optionsWith(true, share.sync_folder.str())), 0);

    m.handleMessage("orvanta");
    ASSERT_EQ(m_prompts.shown.size(), 1u);
    EXPECT_EQ(m_prompts.shown[0].kind, "warning");
    EXPECT_EQ(m_prompts.shown[0].title, StrTable::LoadStr(StrTable::app_name));
    EXPECT_EQ(m_prompts.shown[0].message, notice);

    // Rebuilds the menu from the stored sessions. The single session stored above gives the single
    // entry, which is then triggered as a click would do.
    m.tray()->refreshSyncFolderMenu();
    ASSERT_EQ(m.tray()->syncFolderEntries().size(), 1);
    m.tray()->syncFolderEntries().front()->trigger();
    ASSERT_EQ(m_prompts.shown.size(), 2u);
    EXPECT_EQ(m_prompts.shown[1].message, notice);
}

// --- recent rows at start ---------------------------------------------------------------------------

TEST_F(ClientManagerTest, InitRecentFilesPutsTheFiveNewestOnTopNewestFirst) {
    // f1 oldest ... f7 newest; f4 was deleted; f6 is a folder (an earlier release recorded
    // folders too), which the menu leaves out.
    fs::create_directories(home() + "/Sync/f6");
    // The entries get no time here, so their age comes from the order of the updates alone. Apart
    // from the folder f6, this test creates none of the paths on disk.
    for (int i = 1; i <= 7; ++i) {
        HistoryDB::HistoryFileEntry e;
        e.connection_id = 1;
        e.session_id = 1;
        e.action = i == 4 ? HistoryDB::FA_DELETE : HistoryDB::FA_CREATE;
        e.name = "f" + std::to_string(i);
        e.path = home() + "/Sync/f" + std::to_string(i);
        ASSERT_EQ(HistoryDB::updateFileEntry(e), 0);
    }
    ClientManager& m = makeManager();
    m.initRecentFiles();
    const QList<TrayFileAction*>& rows = m.tray()->recentFileRows();
    ASSERT_EQ(rows.size(), 5);
    // Traced from the newest: f7 is taken, f6 is skipped as a folder, f5 is taken, f4 is taken
    // with its deleted text, then f3 and f2. That makes five, so f1 falls off; the skipped folder
    // does not use up a row.
    const QStringList expected = {"f7", "f5", "File deleted: f4", "f3", "f2"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->iconText(), expected[i]);
    }
    EXPECT_EQ(rows[0]->getFullPathText(), QString::fromStdString(home() + "/Sync/f7"));
    EXPECT_TRUE(rows[0]->isEnabled());
    EXPECT_FALSE(rows[2]->isEnabled()); // a deleted file cannot be opened
}

// --- relay slots ------------------------------------------------------------------------------------

TEST_F(ClientManagerTest, RelaySlotsEmitTheirSignalsInOrder) {
    ClientManager& m = makeManager();
    // The connection has to be in the database, because the relink wizard is opened by reading it
    // back through its id.
    const ConnectionEntry stored = storedConnection("KX-RELAY");
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> expected;
    };
    // The order of the rows matters at the end: "relink wizard" comes after "new link wizard", and
    // the checks below the loop look at the wizard it leaves open.
    const std::vector<Case> cases = {
        {"unlink", [&] { m.slotHanldeUnlinkConnection(5); }, {"sigBlockUI", "sigUnlinkConnection"}},
        {"pause", [&] { m.slotHandlePauseConnection(5); }, {"sigBlockUI", "sigPauseConnection"}},
        {"resume", [&] { m.slotHandleResumeConnection(5); }, {"sigBlockUI", "sigResumeConnection"}},
        {"pause done", [&] { m.slotHandlePauseConnectionDone(5); }, {"sigUnblockUI"}},
        {"resume done", [&] { m.slotHandleResumeConnectionDone(5); }, {"sigUnblockUI"}},
        {"relink done", [&] { m.slotHandleRelinkKXDone(stored); }, {"sigUnblockUI"}},
        {"unlink done, servers left", [&] { m.slotHandleUnlinkConnectionDone(false); },
         {"sigReloadKXList", "sigRefreshSystrayFolderMenu", "sigUnblockUI"}},
        {"link done", [&] { m.slotHandleLinkKXDone(stored); },
         {"sigHandleLinkKXDone", "sigRefreshSystrayFolderMenu", "sigUnblockUI"}},
        {"relink", [&] { m.slotHandleRelinkKX(stored); }, {"sigBlockUI", "sigHandleRelinkKX"}},
        {"link", [&] { m.slotHandleLinkKX(stored, {}); },
         {"sigBlockUI", "sigHandleLinkKX", "sigPackageUpdate"}},
        {"new link wizard", [&] { m.slotLaunchNewLinkKX(); }, {"sigBlockSystemTrayMenu"}},
        {"relink wizard", [&] { m.slotLaunchRelinkKX(stored); }, {"sigBlockSystemTrayMenu"}},
        {"cancel share list", [&] { m.slotHandleCancelShareList(5); },
         {"sigUnblockSystemTrayMenu", "sigHandleCancelShareList"}},
        {"package version check", [&] { m.slotHandlePackageVersionCheck(); }, {"sigPackageUpdate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what earlier rows and the set-up emitted. The comparison is with the entire list,
        // so an extra signal or a changed order fails as well as a missing one.
        forgetSignals();
        c.call();
        EXPECT_EQ(signalsSeen(), c.expected);
    }
    // The two wizard relays opened their wizards, modal, on the right connection.
    ASSERT_NE(m.wizard(), nullptr);
    EXPECT_EQ(m.wizard()->getMode(), Wizard::MODE_SIMPLE);
    EXPECT_TRUE(m.wizard()->isModal() || m.wizard()->windowModality() == Qt::ApplicationModal);
    ConnectionInfo old;
    m.wizard()->getOldConnection(old);
    EXPECT_EQ(old.conn_id, stored.connection_info.conn_id);
    EXPECT_EQ(old.kx_id.str(), "KX-RELAY");
    // Cancelling a relink unblocks the tray menu it blocked.
    forgetSignals();
    // Rejecting the dialog stands for the user's cancel. The menu was blocked when the wizard was
    // launched, so this path must release it or the tray would stay unusable.
    m.wizard()->reject();
    EXPECT_EQ(signalsSeen(), std::vector<std::string>{"sigUnblockSystemTrayMenu"});
    EXPECT_TRUE(m.tray()->trayMenu()->isEnabled());
}

TEST_F(ClientManagerTest, RelinkOfAConnectionThatCannotBeReadUnblocksTheMenuAndOpensNothing) {
    ClientManager& m = makeManager();
    ConnectionEntry missing;
    missing.connection_info.conn_id = 424242;
    // Starts from an enabled menu. The call goes straight to the tray and adds nothing to the
    // manager's recorded signals, so the list below holds just the block and its release.
    m.tray()->unblockSystemTrayMenu();
    m.slotLaunchRelinkKX(missing);
    // The menu is blocked before the connection is looked up; when the lookup fails, the slot has
    // to undo the block itself, as no wizard exists to do it later.
    EXPECT_EQ(signalsSeen(),
              (std::vector<std::string>{"sigBlockSystemTrayMenu", "sigUnblockSystemTrayMenu"}));
    EXPECT_TRUE(m.tray()->trayMenu()->isEnabled());
    EXPECT_EQ(m.wizard(), nullptr);
    EXPECT_NE(logText().find("Failed to get connection info by id 424242"), std::string::npos);
}

// --- the start-up migration -------------------------------------------------------------------------

TEST_F(ClientManagerTest, ClientUpdaterMigratesOnAPoolThreadWhileTheTrayShowsUpdating) {
    std::promise<void> release;
    // A shared_future can be copied into the migration's lambda, which a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    ClientManager::Config c = config();
    c.migrate = [released] {
        released.wait(); // ends only when the GUI thread has run while we waited
        // The failure code must come back unchanged from clientUpdater() below, and the update
        // counts as done even so.
        return -1;
    };
    ClientManager& m = makeManager(std::move(c));
    bool checked = false;
    QTimer::singleShot(0, m.tray(), [&] {
        // The GUI thread runs during the migration, and the tray says so.
        EXPECT_FALSE(m.isClientUpdateDone());
        EXPECT_EQ(m.tray()->entry(SysTray::EntryStatus)->text(),
                  StrTable::LoadStr(StrTable::tray_updating));
        EXPECT_EQ(m.tray()->iconType(), SysTray::ICON_WIZARD);
        EXPECT_FALSE(m.tray()->entry(SysTray::EntryQuit)->isVisible()); // updater mode
        checked = true;
        // Lets the migration end. If clientUpdater() ran it on the GUI thread, or blocked there
        // without handling events, this timer would not fire and the test would hang.
        release.set_value();
    });
    // Handles events while it waits, which is how the zero timer above gets to run. It returns
    // only after the timer has released the migration, so the timer's references to locals stay
    // valid.
    EXPECT_EQ(m.clientUpdater(), -1);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(m.isClientUpdateDone());
}

// --- shutdown ---------------------------------------------------------------------------------------

TEST_F(ClientManagerTest, TerminateTwiceRunsTheShutdownOnce) {
    ClientManager& m = makeManager();
    m.terminate();
    m.terminate();
    EXPECT_EQ(countOf("sigAbortPatchpilot"), 1u);
    EXPECT_EQ(countOf("sigAbortAllDownload"), 1u);
    EXPECT_EQ(countOf("sigQuitDaemon"), 1u);
    const std::string log = logText();
    EXPECT_NE(log.find("Another terminate process on going"), std::string::npos);
    // The first and the last position agree when the line is in the log no more than once.
    EXPECT_EQ(log.find("quit orvanta"), log.rfind("quit orvanta"));
    EXPECT_FALSE(m.tray()->isVisible());
    EXPECT_FALSE(m.tray()->trayMenu()->isEnabled());
    EXPECT_FALSE(upgradeErrorFlag());
    std::list<ConnectionEntry> entries;
    EXPECT_NE(SystemDB::getConnectionEntryList(entries), 0); // closed
}

TEST_F(ClientManagerTest, AbortsGoOutBeforeTheNotifierStops) {
    ClientManager& m = makeManager();
    // The notifier must be running, or its stop would leave no line in the log to compare with.
    ASSERT_EQ(m.trayNotifier()->Start(), 0);
    for (auto signal : {&ClientManager::sigAbortPatchpilot, &ClientManager::sigAbortAllDownload}) {
        QObject::connect(
            &m, signal, &m,
            [] { ORV_LOG(Logger::L_INFO, "ui_mgr_debug", "[INFO] test(%d): abort seen\n"); },
            Qt::DirectConnection);
    }
    m.terminate();
    const std::string log = logText();
    // The handlers are connected directly, so each line is written during its emission and the
    // positions in the log give the order of events. With no match at all, first_abort + 1 wraps
    // to 0 and the second search fails too, which the assertion below catches.
    const size_t first_abort = log.find("abort seen");
    const size_t second_abort = log.find("abort seen", first_abort + 1);
    const size_t notifier_stop = log.find("Stoping UITrayThread");
    ASSERT_NE(second_abort, std::string::npos);
    ASSERT_NE(notifier_stop, std::string::npos);
    EXPECT_LT(second_abort, notifier_stop);
}

TEST_F(ClientManagerTest, TheDaemonIsAskedToQuitOnlyOnceTheWizardIsDone) {
    struct Case {
        const char* name;
        bool first_run_wizard_open;
        size_t quits;
    };
    for (const Case& c : {Case{"wizard done", false, 1}, Case{"first-run wizard open", true, 0}}) {
        SCOPED_TRACE(c.name);
        ClientManager& m = makeManager();
        if (c.first_run_wizard_open) {
            m.showWizard(Wizard::MODE_WIZARD, 0);
            EXPECT_FALSE(m.isWizardDone());
        }
        m.terminate();
        EXPECT_EQ(countOf("sigQuitDaemon"), c.quits);
        EXPECT_EQ(countOf("sigAbortPatchpilot"), 1u); // aborts go out either way
        // terminate() has closed both databases. The manager goes first and then they are opened
        // again, so the next case and the fixture's clean-up find them open.
        m_mgr.reset();
        ASSERT_EQ(SystemDB::initialize(data() + "/db/sys.sqlite"), 0);
        ASSERT_EQ(HistoryDB::initialize(data() + "/db/history.sqlite"), 0);
    }
}

// The counterpart of terminate() for a start that was given up: it hides the tray and closes the
// database in the same way, but emits neither the aborts nor the daemon's quit.
TEST_F(ClientManagerTest, PostTerminateEndsAnAbandonedStartWithoutAbortsOrAQuitOfTheDaemon) {
    ClientManager& m = makeManager();
    m.postTerminate();
    EXPECT_EQ(countOf("sigAbortPatchpilot"), 0u);
    EXPECT_EQ(countOf("sigAbortAllDownload"), 0u);
    EXPECT_EQ(countOf("sigQuitDaemon"), 0u);
    EXPECT_FALSE(m.tray()->isVisible());
    EXPECT_FALSE(upgradeErrorFlag());
    std::list<ConnectionEntry> entries;
    EXPECT_NE(SystemDB::getConnectionEntryList(entries), 0); // closed
    EXPECT_NE(logText().find("post terminate"), std::string::npos);
}

TEST_F(ClientManagerTest, AThreadThatDoesNotEndIsWaitedForOnlyUpToItsLimitAndLogged) {
    ClientManager::Config c = config();
    // Short enough to keep the test quick, and it is also the figure expected in the log line.
    c.join_limit = std::chrono::milliseconds(200);
    ClientManager& m = makeManager(std::move(c));
    VersionDownloadManager* downloads = m.downloadManager();
    downloads->startThread();
    std::atomic<bool> busy{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // A download thread stuck in a slot: its loop cannot see the quit.
    QMetaObject::invokeMethod(downloads, [&busy, released] {
        busy = true;
        // The cap ends the slot even if the release never comes. It is well above the 30 seconds
        // allowed to stopAllMembers(), so a stop that waited for the slot would fail the check.
        released.wait_for(std::chrono::seconds(60));
    });
    // Without this wait the quit could reach the thread before the slot did; the thread would then
    // end in time and nothing would be logged.
    ASSERT_TRUE(waitFor([&] { return busy.load(); }));
    const auto start = std::chrono::steady_clock::now();
    m.stopAllMembers();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_NE(logText().find("the version download thread has not ended within 200 ms"),
              std::string::npos);
    release.set_value();
    // The thread outlived the stop on purpose. It has to end before the manager is destroyed,
    // since destroying a QThread that still runs aborts the program.
    EXPECT_TRUE(downloads->handlerThread()->wait(QDeadlineTimer(60000)));
}

// --- unlink the last server, then link again -------------------------------------------------------

TEST_F(ClientManagerTest, UnlinkingTheLastServerStopsEverythingAndALinkStartsItAgain) {
    const ConnectionEntry stored = storedConnection("KX-UNLINK");
    storedSession(stored.connection_info.conn_id, "Sync-Unlink", 3);
    HistoryDB::HistoryFileEntry e;
    e.action = HistoryDB::FA_CREATE;
    e.name = "a.txt";
    e.path = home() + "/Sync-Unlink/a.txt";
    ASSERT_EQ(HistoryDB::updateFileEntry(e), 0);
    SystemSettings::initialize();

    ClientManager& m = makeManager();
    DaemonManager* daemon = m.daemonManager();
    // Reads the port on the daemon manager's own thread and blocks until it has the answer. Use it
    // only while that thread runs: with no event loop to serve the call, it would wait for ever.
    auto daemonPort = [daemon] {
        int port = 0;
        QMetaObject::invokeMethod(daemon, [&] { port = daemon->daemonPort(); },
                                  Qt::BlockingQueuedConnection);
        return port;
    };
    // Asks the manager for its members anew at each call and lists five threads; the vectors all
    // and none below have the same length.
    auto running = [&m] {
        return std::vector<bool>{m.daemonManager()->thread()->isRunning(),
                                 m.iconUpdater()->thread()->isRunning(),
                                 m.downloadManager()->handlerThread()->isRunning(),
                                 m.autoUpgradeHandler()->thread()->isRunning(),
                                 m.messageHandler()->isRunning()};
    };
    const std::vector<bool> all(5, true);
    const std::vector<bool> none(5, false);

    m.startService(false);
    EXPECT_EQ(running(), all);
    // The start-up balloon, notifications being on.
    EXPECT_EQ(countOf("sigTrayBalloon"), 1u);
    // The daemon starts in the background; its port reads 0 until it is known.
    ASSERT_TRUE(waitFor([&] { return daemonPort() != 0; }));
    EXPECT_EQ(m.tray()->recentFileRows()[0]->iconText(), "a.txt");

    // True says that no server is left. The relay test passes false, and there the slot only
    // refreshes the lists and unblocks the window.
    m.slotHandleUnlinkConnectionDone(true);
    // Checked without waiting: the slot returns only when the threads have ended.
    EXPECT_EQ(running(), none);
    EXPECT_FALSE(m.daemonManager()->isDaemonRunning()); // its thread has ended: safe to ask
    std::list<HistoryDB::HistoryFileEntry> rows;
    // The history can still be read, so unlinking empties the database but leaves it open, unlike
    // terminate().
    ASSERT_EQ(HistoryDB::dumpFileEntry(rows, -1, false), 0);
    EXPECT_TRUE(rows.empty());
    std::list<SessionInfo> enabled;
    ASSERT_EQ(SystemDB::getEnabledSession(enabled), 0);
    EXPECT_TRUE(enabled.empty());
    EXPECT_FALSE(upgradeErrorFlag());
    EXPECT_NE(m.tray()->recentFileRows()[0]->iconText(), "a.txt");
    ASSERT_NE(m.wizard(), nullptr);
    EXPECT_EQ(m.wizard()->getMode(), Wizard::MODE_WIZARD);
    EXPECT_TRUE(m.wizard()->isVisible());
    EXPECT_FALSE(m.isWizardDone());
    // This stop must not count as a shutdown, or the start below and the final terminate() would
    // meet a manager that is already ending.
    EXPECT_FALSE(m.isTerminating());
    EXPECT_TRUE(m.tray()->trayMenu()->isEnabled());
    EXPECT_EQ(m.tray()->iconType(), SysTray::ICON_WIZARD);

    // The wizard linked a server again: everything runs again and the daemon starts again. The
    // start-up balloon honours the notification option.
    ASSERT_EQ(SystemSettings::setGeneralOption(optionsWith(false)), 0);
    // Stands for the user finishing the wizard. The flag also decides whether terminate() asks the
    // daemon to quit.
    m.setWizardDone(true);
    m.startService(true);
    // The signals have not been forgotten since the first start, so the count is still that
    // start's one balloon; a new one would make it 2. The same running count gives 2 for
    // sigStartService below, one per start.
    EXPECT_EQ(countOf("sigTrayBalloon"), 1u);
    EXPECT_EQ(running(), all);
    ASSERT_TRUE(waitFor([&] { return daemonPort() != 0; }));
    EXPECT_EQ(countOf("sigStartService"), 2u);

    m.terminate();
    EXPECT_EQ(running(), none);
    EXPECT_FALSE(m.daemonManager()->isDaemonRunning());
}

// --- a desktop without a system tray -----------------------------------------------------------------

// Offscreen has no tray: the toolkit's own answer gives the stand-in window; an injected answer
// then plays a tray that appears later.
TEST_F(ClientManagerTest, WithoutATrayASmallWindowOpensTheWizardOrTheControlCentreUntilATrayComes) {
    // What the program meets here (the end-to-end start checks the window in the real program).
    EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());

    bool available = false;
    ClientManager::Config c = config();
    // The lambda reads the local flag each time it is asked, so setting the flag later plays a
    // tray that appears while the program runs.
    c.tray_available = [&available] { return available; };
    c.tray_poll_ms = 20;
    ClientManager& m = makeManager(std::move(c));
    // Valid only until a tray comes; after that noTrayWindow() is null and this pointer must not
    // be used.
    NoTrayWindow* window = m.noTrayWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    EXPECT_NE(logText().find("no system tray on this desktop"), std::string::npos);

    // Nothing linked: its button brings the first-run wizard back, hidden or minimised.
    m.showWizard(Wizard::MODE_WIZARD, 0);
    m.wizard()->hide();
    window->openButton()->click();
    EXPECT_TRUE(m.wizard()->isVisible());
    m.wizard()->showMinimized();
    window->openButton()->click();
    EXPECT_TRUE(m.wizard()->isVisible());
    EXPECT_FALSE(m.wizard()->isMinimized());
    // Linked: the control centre.
    m.wizard()->hide();
    // This test stores no connection, so the flag alone turns the button from the wizard to the
    // control centre.
    m.setWizardDone(true);
    window->openButton()->click();
    EXPECT_TRUE(m.controlCenter()->isVisible());
    m.controlCenter()->hide();

    // Exit quits through the application's quit.
    bool quit = false;
    // Listens to the window's signal, so the click is observed and the test carries on after it.
    QObject::connect(window, &NoTrayWindow::sigQuit, window, [&quit] { quit = true; });
    window->exitButton()->click();
    EXPECT_TRUE(quit);

    // A tray appears: the window goes, the icon shows there.
    available = true;
    // The manager notices the tray at its next poll, every 20 ms here, so the window goes a little
    // after the flag changes.
    ASSERT_TRUE(waitFor([&] { return m.noTrayWindow() == nullptr; }));
    EXPECT_TRUE(m.tray()->isVisible());
    EXPECT_NE(logText().find("a system tray appeared"), std::string::npos);
}
