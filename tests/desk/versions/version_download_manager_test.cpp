// The version download manager on its own thread against kexhold-lite run as a real process,
// with the downloads held back by a stall: a full pool refuses the eleventh download, an end
// frees a task, an aborted job's late end leaves the next job and its entry alone, an abort
// after the end only marks the entry, and a share link asked for twice at once is made once.
// Also run under ThreadSanitizer, with the bridge of support/qt_tsan_bridge.cpp.
#include "desk/versions/version_download_manager.h"

#include "clientdb/system_db.h"
#include "core/data_folder.h"
#include "core/logger.h"
#include "support/event_wait.h"
#include "support/kexhold_lite.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::KexholdLite;
using testsupport::ReadBytes;

namespace {

namespace fs = std::filesystem;

// What the manager sent to the windows and the client manager, as the main thread received it.
struct Received {
    int refreshes = 0;
    int busy = 0;
    QStringList links;
    QStringList link_fails;
};

// Runs the function of a posted Job on the thread it lives on.
class Courier : public QObject {
public:
    struct Job : QEvent {
        explicit Job(std::function<void()> f) : QEvent(QEvent::User), run(std::move(f)) {}
        std::function<void()> run;
    };
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) {
            return QObject::event(e);
        }
        static_cast<Job*>(e)->run();
        return true;
    }
};

class ManagerAgainstServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ORVANTA_KEXHOLD_BIN", ORVANTA_KEXHOLD_PROGRAM, 0);
        std::ofstream(m_dir.file("levels")) << "default_component = 7\n";
        ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, m_dir.file("log"), m_dir.file("levels"), 2),
                  0);
        fs::create_directories(m_dir.file("out"));
    }
    void TearDown() override {
        if (m_manager) {
            // Every job has ended by now; the thread goes first, then the manager.
            m_manager->stopThread();
            m_manager->joinThread();
            m_manager.reset();
        }
        SystemDB::destroy();
        Logger::ResetForTesting();
    }

    void start(const std::vector<std::string>& extra) {
        const std::string root = m_dir.file("srv");
        testsupport::WriteShareFile(root, "docs", "sub/readme.txt", "version three");
        testsupport::WriteShareVersion(root, "docs", "sub/readme.txt", 1, "v1");
        testsupport::WriteShareVersion(root, "docs", "sub/readme.txt", 2, "version 2");
        std::vector<std::string> args = {"--account", "alice:secret-a", "--session",
                                         "S-ALICE-0001:alice", "--share", "1:docs",
                                         "--grant", "1:alice:read-write", "--trace",
                                         root + "/trace.log"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_trace = root + "/trace.log";
        m_server = std::make_unique<KexholdLite>(root, args);

        m_manager = std::make_unique<VersionDownloadManager>(3600000);
        QObject::connect(m_manager.get(), &VersionDownloadManager::sigRefreshDownloadTable, &m_context,
                         [this](const QList<DownloadTaskData>&, bool) { ++m_got.refreshes; });
        QObject::connect(m_manager.get(), &VersionDownloadManager::sigAllDownloadTaskBusy, &m_context,
                         [this] { ++m_got.busy; });
        QObject::connect(m_manager.get(), &VersionDownloadManager::sigShareLinkDone, &m_context,
                         [this](const QString&, const QString& link) { m_got.links << link; });
        QObject::connect(m_manager.get(), &VersionDownloadManager::sigShareLinkFail, &m_context,
                         [this](const QString& base) { m_got.link_fails << base; });
        m_manager->startThread();
        m_courier = new Courier;
        m_courier->moveToThread(m_manager->handlerThread());
        m_courier->setParent(m_manager.get());
    }
    PathInfo pathInfo() const {
        PathInfo info;
        ConnectionInfo& c = info.connection_entry.connection_info;
        c.c_mode = CM_IP;
        c.server_name = "127.0.0.1:" + std::to_string(m_server->port());
        c.server_ip = "127.0.0.1";
        c.server_port = m_server->port();
        c.session = "S-ALICE-0001";
        c.protocol_version = 70;
        c.use_ssl = false;
        info.view_id = 1;
        info.relative_path = "/sub/readme.txt";
        return info;
    }
    VersionData version2() const {
        std::list<VersionData> versions;
        EXPECT_EQ(ProKXGetListVersionBySession(versions, pathInfo().connection_entry,
                                               "/sub/readme.txt", 1),
                  0);
        for (const VersionData& v : versions) {
            if (v.size == 9) {
                return v;
            }
        }
        ADD_FAILURE() << "no second version";
        return VersionData();
    }
    // Runs f on the manager's thread and waits for it. Handed over as a posted event, and the
    // end comes back through an atomic: a blocking queued call's semaphore and a queued
    // lambda's shared count are Qt's, unseen by the ThreadSanitizer run.
    void onManager(const std::function<void(VersionDownloadManager&)>& f) {
        VersionDownloadManager* m = m_manager.get();
        std::atomic<bool> done{false};
        QCoreApplication::postEvent(m_courier, new Courier::Job([m, &f, &done] {
            f(*m);
            done.store(true, std::memory_order_release);
        }));
        ASSERT_TRUE(WaitForEvents([&] { return done.load(std::memory_order_acquire); }, 120s,
                                  1ms));
    }
    void download(const VersionData& v, const std::string& target) {
        onManager([&](VersionDownloadManager& m) {
            m.slotHandlVersionDownload(v, pathInfo(), QString::fromStdString(target));
        });
    }
    QList<DownloadTaskData> history() {
        QList<DownloadTaskData> h;
        // A copy of its own, made there: a list shared across the threads is written in place by
        // the manager once this side has let go of it, ordered only by a relaxed count.
        onManager([&](VersionDownloadManager& m) {
            const QList<DownloadTaskData> shared = m.history();
            h = QList<DownloadTaskData>(shared.cbegin(), shared.cend());
        });
        return h;
    }
    int freeTasks() {
        int n = 0;
        onManager([&](VersionDownloadManager& m) { n = m.freeTaskCount(); });
        return n;
    }
    // Waits until every entry has ended and every task is back in the pool.
    bool allEnded() {
        return WaitForEvents([&] {
            for (const DownloadTaskData& e : history()) {
                if (e.status != DownloadTaskData::DTD_IDLE) {
                    return false;
                }
            }
            return freeTasks() == 10;
        });
    }
    std::string out(const std::string& name) const { return m_dir.file("out/" + name); }

    TempDir m_dir;
    std::unique_ptr<KexholdLite> m_server;
    std::string m_trace;
    std::unique_ptr<VersionDownloadManager> m_manager;
    Courier* m_courier = nullptr; // a child of the manager, on its thread
    QObject m_context;
    Received m_got;
};

size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

TEST_F(ManagerAgainstServerTest, TheEleventhDownloadIsRefusedAndAnEndFreesATask) {
    start({"--stall", "download:5"});
    const VersionData v2 = version2();
    for (int i = 0; i < 10; ++i) {
        download(v2, out("v" + std::to_string(i)));
    }
    EXPECT_EQ(freeTasks(), 0);
    download(v2, out("eleventh"));
    ASSERT_TRUE(WaitForEvents([&] { return m_got.busy == 1; }));
    EXPECT_EQ(history().size(), 10); // the refused one never entered the history

    ASSERT_TRUE(allEnded());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(ReadBytes(out("v" + std::to_string(i))), "version 2") << i;
    }
    EXPECT_FALSE(fs::exists(out("eleventh")));
    for (const DownloadTaskData& e : history()) {
        EXPECT_EQ(e.error, DownloadTaskData::DTD_NO_ERROR);
    }
    // A freed task takes the next download.
    download(v2, out("later"));
    ASSERT_TRUE(allEnded());
    EXPECT_EQ(ReadBytes(out("later")), "version 2");
    EXPECT_EQ(m_got.busy, 1);
    EXPECT_TRUE(fs::is_empty(dataFolderPath().str() + "/tmp"));
}

TEST_F(ManagerAgainstServerTest, AnAbortedJobsLateEndLeavesTheNextJobAlone) {
    start({"--stall", "download:2"});
    const VersionData v2 = version2();
    download(v2, out("old"));
    ASSERT_TRUE(m_server->waitForLine("stall"));
    // Abort and start anew at once, while the old runner is still in its stalled reply.
    onManager([&](VersionDownloadManager& m) {
        m.slotHandleAbortDownload(0);
        m.slotHandlVersionDownload(v2, pathInfo(), QString::fromStdString(out("new")));
    });
    {
        const QList<DownloadTaskData> h = history();
        ASSERT_EQ(h.size(), 2);
        EXPECT_EQ(h[0].status, DownloadTaskData::DTD_IDLE); // shown aborted at once
        EXPECT_EQ(h[0].error, DownloadTaskData::DTD_ABORTED);
        EXPECT_EQ(h[1].status, DownloadTaskData::DTD_DOING);
    }
    ASSERT_TRUE(allEnded());
    const QList<DownloadTaskData> h = history();
    EXPECT_EQ(h[0].error, DownloadTaskData::DTD_ABORTED);
    EXPECT_EQ(h[1].error, DownloadTaskData::DTD_NO_ERROR);
    EXPECT_EQ(h[1].task_id, 1u);
    EXPECT_EQ(ReadBytes(out("new")), "version 2");
    EXPECT_FALSE(fs::exists(out("old")));
    EXPECT_TRUE(fs::is_empty(dataFolderPath().str() + "/tmp"));

    // With every other task busy, the aborted task is not lent again before its runner ended.
    for (int i = 0; i < 10; ++i) {
        download(v2, out("fill" + std::to_string(i)));
    }
    onManager([&](VersionDownloadManager& m) {
        m.slotHandleAbortDownload(2);
        m.slotHandlVersionDownload(v2, pathInfo(), QString::fromStdString(out("too-soon")));
    });
    ASSERT_TRUE(WaitForEvents([&] { return m_got.busy == 1; }));
    ASSERT_TRUE(allEnded());
    EXPECT_FALSE(fs::exists(out("too-soon")));
}

TEST_F(ManagerAgainstServerTest, AnAbortAfterTheEndOnlyMarksTheEntry) {
    start({});
    download(version2(), out("done"));
    ASSERT_TRUE(allEnded());
    EXPECT_EQ(history()[0].error, DownloadTaskData::DTD_NO_ERROR);
    const int before = m_got.refreshes;
    onManager([](VersionDownloadManager& m) { m.slotHandleAbortDownload(0); });
    EXPECT_EQ(history()[0].status, DownloadTaskData::DTD_IDLE);
    EXPECT_EQ(history()[0].error, DownloadTaskData::DTD_ABORTED);
    EXPECT_EQ(freeTasks(), 10);
    EXPECT_EQ(ReadBytes(out("done")), "version 2"); // the saved file stays
    EXPECT_TRUE(WaitForEvents([&] { return m_got.refreshes > before; }));
}

TEST_F(ManagerAgainstServerTest, ASecondShareLinkWhileOneIsOnItsWayIsDropped) {
    start({"--stall", "get_link:2"});
    ASSERT_EQ(SystemDB::initialize(m_dir.file("sys.sqlite")), 0);
    ConnectionInfo c = pathInfo().connection_entry.connection_info;
    c.kx_id = "KX-V";
    c.linked = 1;
    ProxyInfo proxy;
    TunnelInfo tunnel;
    ASSERT_EQ(SystemDB::setConnectionEntry(c, proxy, tunnel), 0);
    SessionInfo s;
    s.conn_id = c.conn_id;
    s.share_name = "docs";
    s.view_id = 1;
    s.sync_folder = m_dir.file("Sync");
    s.setEnabled();
    ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
    testsupport::WriteBytes(m_dir.file("Sync/sub/readme.txt"), "version three");
    PObject command;
    command["action"] = "share_link";
    command["path"] = ustring(m_dir.file("Sync/sub/readme.txt"));
    onManager([&](VersionDownloadManager& m) {
        m.slotHandleCommand(command);
        m.slotHandleCommand(command);
    });
    ASSERT_TRUE(WaitForEvents([&] { return m_got.links.size() + m_got.link_fails.size() >= 1; }));
    ASSERT_TRUE(WaitForEvents([&] {
        bool busy = true;
        onManager([&](VersionDownloadManager& m) { busy = m.shareTaskBusy(); });
        return !busy;
    }));
    // The share task is idle again and only one link came: the second request was dropped.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_got.links.size(), 1);
    // A request after the end is taken again.
    onManager([&](VersionDownloadManager& m) { m.slotHandleCommand(command); });
    ASSERT_TRUE(WaitForEvents([&] { return m_got.links.size() + m_got.link_fails.size() >= 2; }));
    ASSERT_TRUE(WaitForEvents([&] { return countOf(ReadBytes(m_trace), "get_link") >= 2; }));
    EXPECT_EQ(m_got.link_fails, QStringList());
    ASSERT_EQ(m_got.links.size(), 2);
    EXPECT_TRUE(m_got.links[0].startsWith(
        QString("http://127.0.0.1:%1/fbsharing/").arg(m_server->port())))
        << m_got.links[0].toStdString();
    EXPECT_EQ(countOf(ReadBytes(m_trace), "get_link"), 2u) << ReadBytes(m_trace);
}

// Quitting aborts a share link on its way: the stand-in holds the reply far past the runner's
// own 60 s idle limit, and the abort-all of the shut-down ends the job at once instead of
// leaving it to that limit. (Its end is not reported: the manager's thread has quit; the
// runner's log line shows it.)
TEST_F(ManagerAgainstServerTest, AbortAllEndsAShareLinkOnItsWay) {
    start({"--stall", "get_link:600"});
    ASSERT_EQ(SystemDB::initialize(m_dir.file("sys.sqlite")), 0);
    ConnectionInfo c = pathInfo().connection_entry.connection_info;
    c.kx_id = "KX-V";
    c.linked = 1;
    ProxyInfo proxy;
    TunnelInfo tunnel;
    ASSERT_EQ(SystemDB::setConnectionEntry(c, proxy, tunnel), 0);
    SessionInfo s;
    s.conn_id = c.conn_id;
    s.share_name = "docs";
    s.view_id = 1;
    s.sync_folder = m_dir.file("Sync");
    s.setEnabled();
    ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
    testsupport::WriteBytes(m_dir.file("Sync/sub/readme.txt"), "version three");
    PObject command;
    command["action"] = "share_link";
    command["path"] = ustring(m_dir.file("Sync/sub/readme.txt"));
    onManager([&](VersionDownloadManager& m) { m.slotHandleCommand(command); });
    // The request has reached the stand-in, which now holds it.
    ASSERT_TRUE(m_server->waitForLine("stall get_link", 60s));
    onManager([](VersionDownloadManager& m) { m.slotAbortAll(); });
    // Well inside the runner's 60 s idle limit: only the abort can end it this soon.
    EXPECT_TRUE(WaitForEvents(
        [&] { return ReadBytes(m_dir.file("log")).find("runProtocol failed") != std::string::npos; },
        40s))
        << "the share link still waits for its reply";
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_got.links.isEmpty());
}

} // namespace
