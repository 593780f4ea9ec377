// DaemonFixture: a daemon manager on its own thread in a home and install tree of the test's
// own: the staged rule templates in tree/conf, the daemon program (the real one or fake_syncd)
// as tree/bin/orvanta-syncd, a settings database, a registry whose monitors are scripted, and
// the UI port (MessageHandler) wired to the manager as the client manager wires it.
// Owned by one test; the manager is quit and joined in TearDown.
// Set up and torn down on the test's main thread; onManager runs code on the manager's thread.
#pragma once

#include "clientdb/system_db.h"
#include "desk/app/control_client.h"
#include "desk/app/daemon_manager.h"
#include "desk/app/kx_manager.h"
#include "desk/app/kx_registry.h"
#include "desk/app/message_handler.h"
#include "desk/app/system_info_manager.h"
#include "scripted_monitor.h"
#include "support/event_wait.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

class DaemonFixture : public ::testing::Test {
public:
    void SetUp() override {
        // A table of cases runs SetUp again in the same folder: start from nothing.
        for (const std::string& old :
             {home(), tree(), m_dir.file("sys.sqlite"), scenarioPath(), scenarioPath() + ".log"}) {
            fs::remove_all(old);
        }
        fs::create_directories(home());
        fs::create_directories(tree() + "/bin");
        fs::create_directories(tree() + "/conf");
        for (const auto& file :
             fs::directory_iterator(fromBuild("ORVANTA_TEST_STAGE_CONF", ORVANTA_STAGE_CONF))) {
            fs::copy_file(file.path(), tree() + "/conf/" + file.path().filename().string());
        }
        SystemDB::destroy();
        ASSERT_EQ(SystemDB::initialize(m_dir.file("sys.sqlite")), 0);
        IPC::Limits limits;
        limits.deadline = std::chrono::milliseconds(1500);
        IPC::setLimits(limits);
        m_kx = std::make_unique<KXManager>(m_monitors.deps());
        m_registry = std::make_unique<KXRegistry>(*m_kx);
        m_handler = std::make_unique<MessageHandler>(20000);
        ASSERT_EQ(m_handler->start(), 0);
        ::unsetenv("ORVANTA_FAKE_SYNCD_SCENARIO");
        SystemInfoManager::getInstance().resetSysStatus();
        SystemInfoManager::getWorkerInfoList().clear();
        for (FileEventQ2* list :
             {&SystemInfoManager::getRecentFileList(), &SystemInfoManager::getErrorFileList(),
              &SystemInfoManager::getSyncingFileList(),
              &SystemInfoManager::getReadOnlyFileList()}) {
            list->clear();
        }
    }

    void TearDown() override {
        if (m_mgr) {
            m_mgr->requestStop();
            onManager([this] { m_mgr->quitDaemon(); });
            m_mgr->joinThread();
            m_mgr.reset();
        }
        m_handler->stop();
        m_registry.reset();
        m_kx.reset();
        IPC::setLimits(IPC::Limits{});
        IPC::initialize(0);
        ::unsetenv("ORVANTA_FAKE_SYNCD_SCENARIO");
        SystemDB::destroy();
    }

    // What the build made, where the build put it, unless the variable names a copy of it (for
    // another user than the build's, who may not enter the build's folder).
    static std::string fromBuild(const char* variable, const char* built) {
        const char* copy = std::getenv(variable);
        return copy != nullptr && *copy != '\0' ? std::string(copy) : std::string(built);
    }

    std::string home() const { return m_dir.path() + "/home"; }
    std::string tree() const { return m_dir.path() + "/tree"; }
    std::string data() const { return home() + "/.Orvanta/Orvanta-data"; }
    std::string scenarioPath() const { return m_dir.path() + "/scenario"; }

    // The program the manager starts as tree/bin/orvanta-syncd.
    void useProgram(const std::string& program) {
        fs::remove(tree() + "/bin/orvanta-syncd");
        fs::create_symlink(program, tree() + "/bin/orvanta-syncd");
    }
    // fake_syncd with this scenario (key=value lines).
    void useFake(const std::string& scenario = "") {
        useProgram(fromBuild("ORVANTA_TEST_FAKE_SYNCD", ORVANTA_FAKE_SYNCD_PATH));
        std::ofstream(scenarioPath()) << scenario;
        ::setenv("ORVANTA_FAKE_SYNCD_SCENARIO", scenarioPath().c_str(), 1);
    }

    DaemonManager::Options defaultOptions() {
        DaemonManager::Options options;
        options.home = home();
        options.app_dir = tree() + "/bin";
        options.start_wait = std::chrono::seconds(20);
        options.report_wait = std::chrono::seconds(20);
        options.stop_wait = std::chrono::seconds(20);
        options.poll_interval = std::chrono::milliseconds(100);
        options.ui_pause = std::chrono::milliseconds(0);
        options.general_sync_mode = [this] { return m_general_sync_mode; };
        return options;
    }

    // Makes the manager, wired as the client manager wires it, and starts its thread.
    DaemonManager& makeManager(DaemonManager::Options options) {
        MessageHandler* handler = m_handler.get();
        options.set_ui_token = [handler](const ustring& token) { handler->setIpcToken(token); };
        m_mgr = std::make_unique<DaemonManager>(*m_registry, std::move(options));
        QObject::connect(m_handler.get(), &MessageHandler::setDaemonPort, m_mgr.get(),
                         &DaemonManager::initialize, Qt::QueuedConnection);
        QObject::connect(m_handler.get(), &MessageHandler::sigNotifyDaemonMgr, m_mgr.get(),
                         &DaemonManager::handleDaemonNotify, Qt::QueuedConnection);
        m_crash = std::make_unique<QSignalSpy>(m_mgr.get(), &DaemonManager::sigDaemonCrash);
        m_mgr->startThread();
        return *m_mgr;
    }
    DaemonManager& makeManager() { return makeManager(defaultOptions()); }

    // Runs f on the manager's thread and waits for it.
    void onManager(const std::function<void()>& f) {
        QMetaObject::invokeMethod(m_mgr.get(), f, Qt::BlockingQueuedConnection);
    }
    int managerPort() {
        int port = 0;
        onManager([&] { port = m_mgr->daemonPort(); });
        return port;
    }
    // The pid the daemon's pid file names, 0 when there is none.
    int daemonPid() {
        std::ifstream in(data() + "/config/daemon.pid");
        int pid = 0;
        in >> pid;
        return pid;
    }
    int restarts() {
        int n = 0;
        onManager([&] { n = m_mgr->restartCount(); });
        return n;
    }
    int crashes() {
        int count = 0;
        onManager([&] { count = static_cast<int>(m_crash->count()); });
        return count;
    }

    // Waits up to limit for cond, looking every 50 ms.
    static bool waitFor(const std::function<bool()>& cond,
                        std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return WaitForEvents(cond, limit, std::chrono::milliseconds(50));
    }

    // startup(by_wizard) and the link sequence that the port report runs.
    void startAndLink(bool by_wizard = false) {
        onManager([&] { m_mgr->startup(by_wizard, m_handler->getControlPort()); });
        ASSERT_TRUE(waitFor([&] { return managerPort() != 0 || crashes() != 0; }));
        ASSERT_EQ(crashes(), 0);
    }

    // The requests fake_syncd recorded, one map per request.
    std::vector<std::map<std::string, std::string>> requests() const {
        std::vector<std::map<std::string, std::string>> out;
        std::ifstream in(scenarioPath() + ".log");
        std::string line;
        while (std::getline(in, line)) {
            std::map<std::string, std::string> request;
            std::istringstream words(line);
            std::string word;
            while (words >> word) {
                const size_t eq = word.find('=');
                request[word.substr(0, eq)] = eq == std::string::npos ? "" : word.substr(eq + 1);
            }
            out.push_back(request);
        }
        return out;
    }
    // The recorded requests in short form: the action and the named keys, e.g.
    // "pause connection_id=0"; get_status polls left out.
    std::vector<std::string> transcript(const std::vector<std::string>& keys = {
                                            "connection_id", "session_id", "sync_mode", "read_only",
                                            "do_reload_filter"}) const {
        std::vector<std::string> out;
        for (auto& request : requests()) {
            if (request["action"] == "get_status") {
                continue;
            }
            std::string line = request["action"];
            for (const std::string& key : keys) {
                if (request.count(key)) {
                    line += " " + key + "=" + request[key];
                }
            }
            out.push_back(line);
        }
        return out;
    }
    void forgetRequests() const { fs::remove(scenarioPath() + ".log"); }

    // A connection stored in the settings database; conn_id filled.
    ConnectionEntry storedConnection(int linked, int port = 1, const std::string& kx_id = "KX-1") {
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
        c.use_ssl = false;
        c.linked = linked;
        EXPECT_EQ(SystemDB::setConnectionEntry(c, e.proxy_info, e.tunnel_info), 0);
        EXPECT_EQ(SystemDB::setLinkByConnection(c.conn_id, linked), 0);
        return e;
    }
    // An enabled session stored in the settings database, with its sync folder made when asked.
    SessionInfo storedSession(uint64_t conn_id, const std::string& share, uint64_t view_id,
                              bool make_folder = true) {
        SessionInfo s;
        s.conn_id = conn_id;
        s.share_name = share;
        s.view_id = view_id;
        s.sync_folder = home() + "/Sync-" + share;
        s.setEnabled();
        s.setUsed();
        if (make_folder) {
            fs::create_directories(s.sync_folder.str());
        }
        EXPECT_EQ(SystemDB::addNewSessionInfo(s), 0);
        // The stored folder carries a trailing "/"; the record keeps the caller's form.
        return s;
    }

    SessionObj::SessionStatus sessionStatus(uint64_t id) {
        int status = -1;
        int error = 0;
        int cs = 0;
        int ce = 0;
        (void)SystemDB::getSessionStatusAndErr(id, status, error, cs, ce);
        return static_cast<SessionObj::SessionStatus>(status);
    }
    SessionObj::SessionError sessionError(uint64_t id) {
        int status = 0;
        int error = 0;
        int cs = 0;
        int ce = 0;
        (void)SystemDB::getSessionStatusAndErr(id, status, error, cs, ce);
        return static_cast<SessionObj::SessionError>(error);
    }

    TempDir m_dir;
    ScriptedMonitors m_monitors;
    std::unique_ptr<KXManager> m_kx;
    std::unique_ptr<KXRegistry> m_registry;
    std::unique_ptr<MessageHandler> m_handler;
    std::unique_ptr<DaemonManager> m_mgr;
    std::unique_ptr<QSignalSpy> m_crash;
    int m_general_sync_mode = 1;
};
