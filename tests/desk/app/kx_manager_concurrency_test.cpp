// The registry under several threads, with real monitor threads on the manual clock whose checks
// read and rewrite their connection's route: readers against pause, resume, update, unlink and
// clear (also run under ThreadSanitizer).
#include "desk/app/kx_manager.h"

#include "clientdb/system_db.h"
#include "desk/app/monitor_thread.h"
#include "desk/widgets/str_table.h"
#include "manual_time.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A monitor whose check reads its connection's records and hands back a result with a route
// changed or kept, as the auto-connect check does, and reports shares, as the share check does.
class BusyMonitor : public MonitorThread {
public:
    // Both clocks of the timing are the same manual time, so the interval of 1 elapses only when
    // the test advances it, not with real time.
    BusyMonitor(ConnectionObj* conn, const std::shared_ptr<ManualTime>& time)
        : MonitorThread(conn, "Busy", 1, MonitorTiming{time, time}) {}
    // The thread has to end here, not in the base destructor: doTask is virtual and uses m_round,
    // and both are gone once this destructor has finished.
    ~BusyMonitor() override {
        stopThread();
        join();
    }

protected:
    void doTask() override {
        const ConnectionEntry e = connection()->getConnectionEntryInfo();
        ConnectionInfo tested = e.connection_info;
        // Even rounds report a moved route, odd ones hand back the port just read. Round 2 gives
        // port 7002, round 50 gives 7000 and round 51 keeps what is there.
        const bool change = (++m_round % 2) == 0;
        tested.server_port = change ? 7000 + m_round % 50 : tested.server_port;
        connection()->handleAutoConnResult(change ? AC_CONNECTION_CHANGE : AC_NOCHANGE, tested,
                                           e.proxy_info, e.tunnel_info, VersionInfo{1, 0, m_round});
        // The two lists shift with the round, so successive reports differ: round 1 passes s1 and
        // s2, round 2 passes s2 and s0.
        connection()->setShareNotify({"s" + std::to_string(m_round % 3)},
                                     {"s" + std::to_string((m_round + 1) % 3)});
    }

private:
    int m_round = 0;
};

// Holds a registry on a real settings database whose monitors are BusyMonitor threads, so the
// registry's own threads compete with the workers that run() starts.
class KXManagerConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        StrTable::InitStrTable();
        SystemDB::destroy();
        ASSERT_EQ(SystemDB::initialize(m_dir.file("sys.sqlite")), 0);
        ConnectionDeps deps;
        deps.clock = m_time;
        // The monitor kind is ignored, so both monitors of a connection rewrite the route and
        // report shares. The lambda captures the fixture, which therefore has to outlive the
        // registry.
        deps.make_monitor = [this](MonitorKind, ConnectionObj& conn) -> std::unique_ptr<Monitor> {
            return std::make_unique<BusyMonitor>(&conn, m_time);
        };
        m_kx = std::make_unique<KXManager>(deps);
    }
    void TearDown() override {
        // The registry goes before the database, because its connections store their status there
        // while they live.
        m_kx.reset();
        SystemDB::destroy();
    }

    ConnectionEntry storedEntry(const std::string& kx_id) {
        ConnectionEntry e;
        ConnectionInfo& c = e.connection_info;
        c.c_mode = CM_IP;
        c.server_name = "10.0.0.1";
        c.server_ip = "10.0.0.1";
        c.server_port = 6690;
        c.reachlet_mode = "WAN";
        c.kx_id = kx_id;
        EXPECT_EQ(SystemDB::setConnectionEntry(c, e.proxy_info, e.tunnel_info), 0);
        // Set after the store, which starts a row unlinked; a linked entry is what makes the
        // registry wake the auto-connect monitor on registration.
        c.linked = 1;
        return e;
    }
    void addSessions(uint64_t conn_id, int n) {
        for (int i = 0; i < n; ++i) {
            SessionInfo s;
            s.conn_id = conn_id;
            s.share_name = "share" + std::to_string(i);
            s.view_id = static_cast<uint64_t>(i + 1);
            ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
            m_kx->addSessionMember(s);
        }
    }

    // Runs the workers while time moves on and the main thread delivers whatever is queued to
    // it; false when they did not end within the limit.
    bool run(std::vector<std::function<void()>> workers, std::chrono::seconds limit = 120s) {
        // Counts workers still at work. Each lowers it after its function returns, so zero means
        // that the registry calls of every worker came back.
        std::atomic<int> running{static_cast<int>(workers.size())};
        std::atomic<bool> ticking{true};
        // Each real millisecond moves the manual clock by a second, so monitors with an interval
        // of 1 come due again and again during the run.
        std::thread ticker([&] {
            while (ticking) {
                m_time->advance(1s);
                std::this_thread::sleep_for(1ms);
            }
        });
        std::vector<std::thread> threads;
        for (auto& w : workers) {
            threads.emplace_back([&running, w] {
                w();
                --running;
            });
        }
        const auto until = std::chrono::steady_clock::now() + limit;
        while (running > 0 && std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // Read before the joins, since the count would be zero after them whatever the time limit
        // said.
        const bool ended = running == 0;
        for (std::thread& t : threads) {
            t.join();
        }
        // Time keeps moving until the workers are joined, so a worker that waits for a monitor on
        // the manual clock is not left without ticks.
        ticking = false;
        ticker.join();
        QCoreApplication::processEvents();
        return ended;
    }

    TempDir m_dir;
    std::shared_ptr<ManualTime> m_time = std::make_shared<ManualTime>();
    std::unique_ptr<KXManager> m_kx;
};

// Rounds of each writer. With 60 the unlinker empties the whole registry six times, in rounds 9,
// 19 and so on up to 59.
constexpr int kRounds = 60;

} // namespace

TEST_F(KXManagerConcurrencyTest, ReadersAgainstPauseResumeUpdateUnlinkAndClear) {
    std::vector<ConnectionEntry> entries;
    for (int i = 0; i < 3; ++i) {
        entries.push_back(storedEntry("KX-" + std::to_string(i)));
        m_kx->addConnectionMember(entries.back());
        addSessions(entries.back().connection_info.conn_id, 2);
    }
    // Each writer has a server of its own: a is paused and resumed, b is updated, c is unlinked. A
    // pause with id 0 and the clearing of the pools still reach across all three.
    const uint64_t a = entries[0].connection_info.conn_id;
    const uint64_t b = entries[1].connection_info.conn_id;
    const uint64_t c = entries[2].connection_info.conn_id;
    std::atomic<bool> writers_done{false};
    std::atomic<int> reads{0};

    auto reader = [&] {
        while (!writers_done) {
            // Return codes are dropped on purpose: a server may be unlinked or cleared between two
            // calls, and a lookup that finds nothing is a valid outcome here.
            for (const uint64_t id : {a, b, c}) {
                KXManager::KXStatus s = KXManager::KX_STATUS_UPTODATE;
                bool all_error = false;
                (void)m_kx->getKXStatusByConnId(id, s, all_error);
                ConnectionEntry e;
                (void)m_kx->getConnectionInfoByConnId(id, e);
                std::list<SessionInfo> list;
                (void)m_kx->getSessionListByConnId(id, list);
                (void)m_kx->KXStatusToDetailString(KXManager::KX_STATUS_SYNCING, id);
                KXManager::DaemonCmd cmd;
                (void)m_kx->handleAutoConnResult(id, AC_FAIL, cmd);
            }
            (void)m_kx->getSystemStatus();
            (void)m_kx->isConnectionPoolEmpty();
            ++reads;
        }
    };
    auto pauser = [&] {
        for (int i = 0; i < kRounds; ++i) {
            // Every fourth round, starting with round 0, uses id 0, which means every server, so
            // the pause also meets the servers that other threads update or unlink.
            m_kx->pauseByConnectionId(i % 4 == 0 ? 0 : a);
            m_kx->wakeUpAllAutoConn();
            m_kx->resumeByConnectionId(i % 4 == 0 ? 0 : a);
            m_kx->handleConnectionError(a, i % 2 ? ConnectionObj::CONN_ERR_IO
                                                 : ConnectionObj::CONN_ERR_OK);
        }
    };
    auto updater = [&] {
        for (int i = 0; i < kRounds; ++i) {
            // The change goes into a copy because the unlinker's thread reads the shared entries
            // at the same time; writing to them here would be a data race of the test itself.
            ConnectionEntry moved = entries[1];
            moved.connection_info.server_port = 8000 + i;
            m_kx->updateConnectionMember(moved);
            m_kx->restartShareMonitor(b);
            m_kx->wakeUpShareMonitor(b);
            m_kx->cancelShareMonitor(b);
            bool changed = false;
            bool lost = false;
            (void)m_kx->handleConnectionStatusChanged(b, ConnectionObj::CONN_STAT_CONNECTING,
                                                      changed, lost);
        }
    };
    auto unlinker = [&] {
        for (int i = 0; i < kRounds; ++i) {
            std::list<uint64_t> gone;
            m_kx->handleUnlinkConnection(c, gone);
            m_kx->addConnectionMember(entries[2]);
            for (int j = 0; j < 2; ++j) {
                SessionInfo s;
                // These ids are made up and have no row in the database; the sessions live in the
                // registry alone and vanish with the next unlink of c.
                s.session_id = 1000 + static_cast<uint64_t>(j);
                s.conn_id = c;
                m_kx->addSessionMember(s);
                m_kx->setSessionFileCnt(s.session_id, 3);
            }
            // Stopping and clearing come in this order, then all three servers are registered
            // again. The last round, 59, ends this way too, which is why the pool is filled when
            // the run is over.
            if (i % 10 == 9) {
                m_kx->shutdownAll();
                m_kx->clearKXPools();
                for (const ConnectionEntry& e : entries) {
                    m_kx->addConnectionMember(e);
                }
            }
        }
    };
    ASSERT_TRUE(run({reader, reader,
                     [&] {
                         // One thread runs both writers in turn, so four threads work in total:
                         // two readers, this one and the unlinker.
                         pauser();
                         updater();
                     },
                     [&] {
                         unlinker();
                         // Ends the readers' loops; without it they would spin on and run() would
                         // not return.
                         writers_done = true;
                     }}))
        << "a registry user never returned";
    EXPECT_GT(reads.load(), 0);

    // The registry is whole afterwards: every server there once, each monitor stoppable.
    EXPECT_FALSE(m_kx->isConnectionPoolEmpty());
    m_kx->shutdownAll();
    m_kx->clearKXPools();
    EXPECT_TRUE(m_kx->isConnectionPoolEmpty());
}
