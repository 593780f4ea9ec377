// ManagerFixture: a client manager in a home and install tree of the test's own: real settings
// and history databases in <home>/.Orvanta/Orvanta-data/db, a registry whose monitors are
// scripted, fake_syncd as the install's orvanta-syncd, scripted prompts, and a log file the test
// can read. Every signal of the manager is recorded by name, in order.
// One per test; the manager is destroyed (its threads joined) before the databases close.
// GUI thread only, like the manager.
#pragma once

#include "clientdb/history_db.h"
#include "clientdb/system_db.h"
#include "core/logger.h"
#include "desk/app/icon_updater.h"
#include "desk/app/kx_manager.h"
#include "desk/app/scripted_monitor.h"
#include "desk/app/system_settings.h"
#include "desk/main/client_manager.h"
#include "desk/prefs/control_center_dialog.h"
#include "desk/widgets/str_table.h"
#include "support/event_wait.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// Builds the on-disk tree, the log and the databases first, then the registry, and leaves the
// manager to the test. A test stores connections and sessions, adds them to m_kx itself, and then
// calls makeManager, which hands the manager a raw pointer to that registry. From then on the
// recorded signals and the log text are what it can check. Teardown runs the other way: manager,
// registry, databases, logger, and the temporary directory when the members go.
class ManagerFixture : public ::testing::Test {
protected:
    // A failed ASSERT returns from here with m_kx still null, and a derived SetUp would carry on
    // regardless. Derived fixtures therefore check HasFatalFailure() straight after calling this
    // one.
    void SetUp() override {
        fs::create_directories(data() + "/db");
        fs::create_directories(tree() + "/bin");
        fs::create_directories(tree() + "/conf");
        // Copies rather than links, so a test that changes a file in the tree's conf leaves the
        // stage directory as it was. The walk is not recursive and copy_file throws on a
        // directory, so the stage must hold plain files.
        for (const auto& file : fs::directory_iterator(ORVANTA_STAGE_CONF)) {
            fs::copy_file(file.path(), tree() + "/conf/" + file.path().filename().string());
        }
        fs::create_symlink(ORVANTA_FAKE_SYNCD_PATH, tree() + "/bin/orvanta-syncd");
        // The temporary stream closes at the end of the statement, so the empty file exists before
        // the environment variable names it.
        std::ofstream(m_dir.file("scenario")) << "";
        ::setenv("ORVANTA_FAKE_SYNCD_SCENARIO", m_dir.file("scenario").c_str(), 1);
        // Info lines of the manager and the notifier are what the shutdown tests read.
        std::ofstream(m_dir.file("levels")) << "ui_mgr_debug=7\ntray_updator_debug=7\n";
        ASSERT_EQ(
            Logger::Initialize(Logger::FILE_LOGGER, m_dir.file("ui.log"), m_dir.file("levels"), 2),
            0);
        StrTable::InitStrTable();
        // Both databases are reached through static calls, so they outlive a single test object.
        // Dropping whatever is open first makes the initialize calls below start on this test's
        // own files.
        SystemDB::destroy();
        HistoryDB::destroy();
        ASSERT_EQ(SystemDB::initialize(data() + "/db/sys.sqlite"), 0);
        ASSERT_EQ(HistoryDB::initialize(data() + "/db/history.sqlite"), 0);
        SystemSettings::resetForTesting();
        // Where slotUpgradeErrRegReset writes: the test's own configuration folder.
        QSettings(QStringLiteral("Marvessa"), QStringLiteral("Orvanta"))
            .setValue(QStringLiteral("AutoUpgradeErrOccur"), true);
        m_kx = std::make_unique<KXManager>(m_monitors.deps());
    }

    // Runs even when SetUp stopped at a failed ASSERT; resetting a null pointer does nothing, so a
    // half-built fixture passes through too.
    void TearDown() override {
        m_mgr.reset();
        // After the manager, whose configuration holds this registry as a raw pointer.
        m_kx.reset();
        SystemDB::destroy();
        HistoryDB::destroy();
        Logger::ResetForTesting();
        ::unsetenv("ORVANTA_FAKE_SYNCD_SCENARIO");
    }

    std::string home() const { return m_dir.path() + "/home"; }
    std::string data() const { return home() + "/.Orvanta/Orvanta-data"; }
    std::string tree() const { return m_dir.path() + "/tree"; }

    // Returns a fresh value on each call, so a test can change a field and pass the result to
    // makeManager. Call it after SetUp, since registry is taken from m_kx as it stands.
    ClientManager::Config config() {
        ClientManager::Config c;
        c.registry = m_kx.get();
        c.daemon.home = home();
        c.daemon.app_dir = tree() + "/bin";
        // Each of these three waits is well under waitFor's default limit of 60 seconds, so one
        // that runs out can still be seen by a waiting test.
        c.daemon.start_wait = std::chrono::seconds(20);
        c.daemon.report_wait = std::chrono::seconds(20);
        c.daemon.stop_wait = std::chrono::seconds(20);
        c.daemon.poll_interval = std::chrono::milliseconds(200);
        c.daemon.ui_pause = std::chrono::milliseconds(0);
        c.upgrade.appDir = QString::fromStdString(tree() + "/bin");
        c.upgrade.downloadFolder = QString::fromStdString(m_dir.file("upgrade"));
        c.images_dir = QString::fromStdString(tree() + "/images");
        c.help_dir = QString::fromStdString(tree() + "/help");
        c.ui_start_port = 21000;
        // No refresh of the download list unless a test asks for one.
        c.download_refresh_ms = 3600 * 1000;
        return c;
    }

    ClientManager& makeManager(ClientManager::Config c) {
        // The old manager goes before the new one is built; assigning over it would have both
        // alive at once on the same registry. Anything it emits while being destroyed is dropped
        // by the clear below.
        m_mgr.reset();
        m_signals.clear();
        m_mgr = std::make_unique<ClientManager>(std::move(c));
        // Connected after construction, so a signal emitted inside the constructor is not in the
        // record.
        recordSignals();
        return *m_mgr;
    }
    ClientManager& makeManager() { return makeManager(config()); }

    // The manager's signals so far, by name, in order.
    std::vector<std::string> signalsSeen() const { return m_signals; }
    void forgetSignals() { m_signals.clear(); }
    size_t countOf(const std::string& name) const {
        size_t n = 0;
        for (const std::string& s : m_signals) {
            // Compares whole names: with sigBlockUI, sigUnblockUI, sigBlockUI recorded, asking for
            // sigBlockUI gives 2.
            n += s == name ? 1 : 0;
        }
        return n;
    }

    // Waits up to limit for cond, running the GUI thread's events.
    static bool waitFor(const std::function<bool()>& cond,
                        std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return WaitForEvents(cond, limit, std::chrono::milliseconds(20));
    }

    // Reads the file from its start on each call, so text found once is found again later. A file
    // that cannot be opened gives an empty string.
    std::string logText() const {
        std::ifstream in(m_dir.file("ui.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A connection stored in the settings database; conn_id filled.
    ConnectionEntry storedConnection(const std::string& kx_id = "KX-1", int port = 1) {
        ConnectionEntry e;
        ConnectionInfo& c = e.connection_info;
        c.c_mode = CM_IP;
        c.server_name = "127.0.0.1:" + std::to_string(port);
        c.server_ip = "127.0.0.1";
        c.server_port = port;
        c.reachlet_mode = "DirectConnect";
        c.kx_id = kx_id;
        c.session = "S-ALICE-0001";
        c.username = "alice";
        c.linked = 1;
        EXPECT_EQ(SystemDB::setConnectionEntry(c, e.proxy_info, e.tunnel_info), 0);
        // Must follow the store above, which fills the conn_id used here. Both checks are EXPECTs,
        // so the entry is returned even when one fails.
        EXPECT_EQ(SystemDB::setLinkByConnection(c.conn_id, 1), 0);
        return e;
    }
    // An enabled session on home/<folder>, stored.
    SessionInfo storedSession(uint64_t conn_id, const std::string& folder, uint64_t view_id) {
        SessionInfo s;
        s.conn_id = conn_id;
        s.share_name = folder;
        s.view_id = view_id;
        s.sync_folder = home() + "/" + folder;
        s.setEnabled();
        s.setUsed();
        // The folder is made on disk as well, so the share does not start out with its folder
        // missing.
        fs::create_directories(s.sync_folder.str());
        EXPECT_EQ(SystemDB::addNewSessionInfo(s), 0);
        return s;
    }

    static bool upgradeErrorFlag() {
        // The default is true and SetUp writes true, so false means that something stored false
        // during the test.
        return QSettings(QStringLiteral("Marvessa"), QStringLiteral("Orvanta"))
            .value(QStringLiteral("AutoUpgradeErrOccur"), true)
            .toBool();
    }

    // Declared first and so destroyed last, after the members that may still use files in it.
    TempDir m_dir;
    ScriptedMonitors m_monitors;
    std::unique_ptr<KXManager> m_kx;
    ScriptedPrompts m_prompts;
    // Holds on to m_prompts, so it must stay declared after it: built later, destroyed earlier.
    ScopedPrompts m_scoped_prompts{m_prompts};
    std::unique_ptr<ClientManager> m_mgr;

private:
    // Args is deduced from the signal's signature, so one template takes signals of any parameter
    // list; the values are dropped and the name alone is kept.
    template <typename... Args>
    void record(void (ClientManager::*signal)(Args...), const char* name) {
        // A direct connection runs the lambda inside the emit, which keeps the record in emission
        // order without an event loop pass. The manager is also the context object, so the
        // connection ends with it.
        QObject::connect(
            m_mgr.get(), signal, m_mgr.get(),
            [this, name](Args...) { m_signals.emplace_back(name); }, Qt::DirectConnection);
    }
    // A signal without a line here is never recorded, and countOf then gives 0 for it however
    // often it is emitted.
    void recordSignals() {
        record(&ClientManager::sigStartService, "sigStartService");
        record(&ClientManager::sigUnlinkConnection, "sigUnlinkConnection");
        record(&ClientManager::sigPauseConnection, "sigPauseConnection");
        record(&ClientManager::sigResumeConnection, "sigResumeConnection");
        record(&ClientManager::sigQuitDaemon, "sigQuitDaemon");
        record(&ClientManager::sigAbortPatchpilot, "sigAbortPatchpilot");
        record(&ClientManager::sigAbortAllDownload, "sigAbortAllDownload");
        record(&ClientManager::sigUnblockUI, "sigUnblockUI");
        record(&ClientManager::sigBlockUI, "sigBlockUI");
        record(&ClientManager::sigBlockSystemTrayMenu, "sigBlockSystemTrayMenu");
        record(&ClientManager::sigUnblockSystemTrayMenu, "sigUnblockSystemTrayMenu");
        record(&ClientManager::sigReloadKXList, "sigReloadKXList");
        record(&ClientManager::sigHandleLinkKXDone, "sigHandleLinkKXDone");
        record(&ClientManager::sigHandleLinkKX, "sigHandleLinkKX");
        record(&ClientManager::sigHandleRelinkKX, "sigHandleRelinkKX");
        record(&ClientManager::sigPackageUpdate, "sigPackageUpdate");
        record(&ClientManager::sigHandleCancelShareList, "sigHandleCancelShareList");
        record(&ClientManager::sigRefreshSystrayFolderMenu, "sigRefreshSystrayFolderMenu");
        record(&ClientManager::sigTrayBalloon, "sigTrayBalloon");
    }

    // Declared after m_mgr, so it would be destroyed first; TearDown resets the manager earlier,
    // while the lambdas can still append here.
    std::vector<std::string> m_signals;
};
