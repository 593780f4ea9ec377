// The connection object on scripted monitors and a real settings database: the auto-connect
// interval by route, a changed route stored before it is reported, the package-version check,
// the share notices and the done signal, and an object freed while a real monitor runs.
#include "desk/app/kx_connection.h"

#include "clientdb/system_db.h"
#include "desk/app/monitor_thread.h"
#include "manual_time.h"
#include "scripted_monitor.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

using namespace std::chrono_literals;

namespace {

// The tests here run on a settings database created anew for each one, and a ConnectionObj built
// with m_monitors.deps() gets scripted monitors. A test can therefore emit a monitor's signals
// itself and read back the calls it received.
class ConnectionObjTest : public ::testing::Test {
protected:
    // SystemDB is reached through static calls, so whatever an earlier test left open is dropped
    // before the new file is opened. The ASSERT ends a test whose database failed to open before
    // its body runs.
    void SetUp() override {
        SystemDB::destroy();
        ASSERT_EQ(SystemDB::initialize(m_dir.file("sys.sqlite")), 0);
    }
    void TearDown() override { SystemDB::destroy(); }

    // A server stored in the database, reached directly.
    ConnectionEntry storedEntry(const char* reachlet = "DirectConnect") {
        ConnectionEntry e;
        ConnectionInfo& c = e.connection_info;
        c.c_mode = CM_IP;
        c.server_name = "10.0.0.1:6690";
        c.server_ip = "10.0.0.1";
        c.server_port = 6690;
        c.reachlet_mode = reachlet;
        c.kx_id = "KX-A";
        c.session = "S-0001";
        // The baseline for the version tests: a reported build of 100 counts as unchanged and 200
        // as new.
        c.version_info.build_number = 100;
        // c refers into e, so what the store writes to it is in the entry returned. No conn_id is
        // set here, yet callers use the returned one to find the row.
        EXPECT_EQ(SystemDB::setConnectionEntry(c, e.proxy_info, e.tunnel_info), 0);
        return e;
    }

    TempDir m_dir;
    ScriptedMonitors m_monitors;
};

} // namespace

TEST_F(ConnectionObjTest, AutoConnIntervalByRoute) {
    // The route is matched as a whole string: "WAN" gives 300, but "WAN\n" falls back to 1800, as
    // do an unlisted "LAN" and an empty route.
    const std::pair<const char*, int> rows[] = {
        {"DirectConnect", 1800}, {"WAN", 300},  {"Reachlet", 300},
        {"WAN\n", 1800},         {"LAN", 1800}, {"", 1800},
    };
    for (const auto& [mode, want] : rows) {
        SCOPED_TRACE(mode);
        ConnectionEntry e;
        e.connection_info.conn_id = 7;
        e.connection_info.reachlet_mode = mode;
        ConnectionObj conn(e, m_monitors.deps());
        ScriptedMonitor* autoconn = m_monitors.of(&conn).autoconn;
        // 5 is neither of the expected intervals, so a start that left the interval alone would
        // fail the check below.
        autoconn->setFreq(5);
        conn.startAutoConnMonitor();
        EXPECT_EQ(autoconn->getFreq(), want);
        EXPECT_EQ(autoconn->wakeups.load(), 1);
    }
}

TEST_F(ConnectionObjTest, ChangedRouteIsStoredBeforeItIsReported) {
    const ConnectionEntry e = storedEntry();
    ConnectionObj conn(e, m_monitors.deps());
    // Only the address and port differ from the stored entry. The conn_id is kept, so the change
    // must land in the same row.
    ConnectionInfo tested = e.connection_info;
    tested.server_ip = "10.0.0.9";
    tested.server_port = 7000;
    TunnelInfo tunnel{true, "127.0.0.1", 443};
    ProxyInfo proxy;
    proxy.use_proxy = true;
    proxy.proxy_ip = "proxy.lan";
    proxy.proxy_port = 3128;

    // A slot connected directly runs on the reporting thread, before the call returns: what it
    // reads is what the registry and the daemon manager would read next.
    ConnectionEntry seen_db;
    ConnectionInfo seen_obj;
    int reports = 0;
    QObject::connect(
        &conn, &ConnectionObj::sigReportAutoConnResult, &conn,
        [&](quint64 id, int result) {
            ++reports;
            EXPECT_EQ(result, AC_CONNECTION_CHANGE);
            EXPECT_EQ(SystemDB::getConnectionEntryByConnID(id, seen_db), 0);
            seen_obj = conn.getConnectionInfo();
        },
        Qt::DirectConnection);
    conn.handleAutoConnResult(AC_CONNECTION_CHANGE, tested, proxy, tunnel, VersionInfo());
    // The checks inside the slot run only if the signal came. Without this count a missing report
    // would pass them unnoticed, and the copies compared below would be blank.
    ASSERT_EQ(reports, 1);
    EXPECT_EQ(seen_obj.server_ip, ustring("10.0.0.9"));
    EXPECT_EQ(seen_db.connection_info.server_ip, ustring("10.0.0.9"));
    EXPECT_EQ(seen_db.connection_info.server_port, 7000);
    EXPECT_EQ(seen_db.tunnel_info, tunnel);
    EXPECT_EQ(seen_db.proxy_info.proxy_ip, "proxy.lan");
    // The tunnel and proxy are read from the object after the call, while seen_db holds what the
    // row contained during the report.
    EXPECT_EQ(conn.getTunnelInfo(), tunnel);
    EXPECT_EQ(conn.getProxyInfo(), proxy);
    EXPECT_EQ(conn.getConnectionId(), e.connection_info.conn_id);
}

// Eight results by three builds make 24 combinations, of which three store and announce: the new
// build together with no change, a changed connection or an unsupported old client.
TEST_F(ConnectionObjTest, PackageVersionCheckTable) {
    enum Build { kZero, kSame, kNew };
    const int results[] = {AC_NOCHANGE,
                           AC_CONNECTION_CHANGE,
                           AC_VERSION_UNSUPPORT_OLD_CLIENT,
                           AC_AUTH_ERR,
                           AC_FAIL,
                           AC_VERSION_UNSUPPORT_OLD_SERVER,
                           AC_KX_ID_CHANGE,
                           AC_INTERRUPT};
    for (const int result : results) {
        for (const Build build : {kZero, kSame, kNew}) {
            SCOPED_TRACE("result " + std::to_string(result) + " build " + std::to_string(build));
            // Each combination starts from an entry stored with build 100, so a 200 stored by one
            // pass cannot satisfy the next.
            const ConnectionEntry e = storedEntry();
            const uint64_t id = e.connection_info.conn_id;
            ConnectionObj conn(e, m_monitors.deps());
            QSignalSpy checks(&conn, &ConnectionObj::sigPackageVersionCheck);
            VersionInfo v{3, 2, build == kZero ? 0 : build == kSame ? 100 : 200};
            const bool stores =
                build == kNew && (result == AC_NOCHANGE || result == AC_CONNECTION_CHANGE ||
                                  result == AC_VERSION_UNSUPPORT_OLD_CLIENT);
            // Two checks in a row report the same build, each starting from the object's copy.
            for (int round = 0; round < 2; ++round) {
                // With build 200 and a storing result, the first round moves the object's copy
                // from 100 to 200. The second round then finds the same build and must stay
                // silent, which keeps the count at 1.
                conn.handleAutoConnResult(result, conn.getConnectionInfo(), conn.getProxyInfo(),
                                          conn.getTunnelInfo(), v);
            }
            VersionInfo stored;
            ASSERT_EQ(SystemDB::getPackageVersion(id, stored), 0);
            // A reported build of 0 must leave the stored 100 in place, even with a result that
            // would otherwise store.
            EXPECT_EQ(stored.build_number, stores ? 200 : 100);
            EXPECT_EQ(checks.count(), stores ? 1 : 0) << "announced once per new build";
            EXPECT_EQ(conn.getConnectionInfo().version_info.build_number, stores ? 200 : 100);
        }
    }
}

TEST_F(ConnectionObjTest, FailedVersionStoreIsNotAnnounced) {
    ConnectionEntry e;
    e.connection_info.conn_id = 999; // no such row
    ConnectionObj conn(e, m_monitors.deps());
    QSignalSpy checks(&conn, &ConnectionObj::sigPackageVersionCheck);
    conn.handleAutoConnResult(AC_NOCHANGE, conn.getConnectionInfo(), ProxyInfo(), TunnelInfo(),
                              VersionInfo{1, 0, 5});
    EXPECT_EQ(checks.count(), 0);
    // The object's copy must not run ahead of the database: it stays at 0, so a later report of
    // build 5 still differs from it.
    EXPECT_EQ(conn.getConnectionInfo().version_info.build_number, 0);
}

TEST_F(ConnectionObjTest, NewShareNoticeFollowsTheSetsEmptiness) {
    ConnectionObj conn(ConnectionEntry(), m_monitors.deps());
    QSignalSpy notices(&conn, &ConnectionObj::sigConnectionHasNewShare);
    struct Step {
        std::set<std::string> added;
        std::set<std::string> gone;
        std::vector<bool> want; // notices after the step, in order
    };
    // The steps build on each other, and want is the whole history of notices rather than those of
    // one step. A notice goes out only when the set turns from empty to non-empty (true) or back
    // (false).
    const Step steps[] = {
        {{"docs"}, {}, {true}},
        {{"docs"}, {}, {true}},           // the same share again: no second notice
        {{"pics"}, {}, {true}},           // another one: still not empty
        {{}, {"docs"}, {true}},           // one of two gone
        {{}, {"pics"}, {true, false}},    // the last gone
        {{}, {"nothing"}, {true, false}}, // gone names never seen
    };
    for (const Step& step : steps) {
        conn.setShareNotify(step.added, step.gone);
        std::vector<bool> got;
        for (const QList<QVariant>& args : notices) {
            got.push_back(args.at(0).toBool());
        }
        EXPECT_EQ(got, step.want);
    }
    // The set is empty after the steps, so "x" brings the third notice, after the earlier true and
    // false. The reset then empties it without a fourth.
    conn.setShareNotify({"x"}, {});
    conn.resetShareNotify();
    EXPECT_FALSE(conn.hasNewShare());
    EXPECT_EQ(notices.count(), 3) << "a reset announces nothing";
}

TEST_F(ConnectionObjTest, OneDoneSignalPerRequestedListing) {
    ConnectionObj conn(ConnectionEntry(), m_monitors.deps());
    ScriptedMonitor* share = m_monitors.of(&conn).share;
    QSignalSpy done(&conn, &ConnectionObj::sigListShareDone);

    // A listing nobody asked for ends silently.
    emit share->sigListViewDone();
    EXPECT_EQ(done.count(), 0);

    // A wake-up, then two listings end: one signal.
    conn.wakeupShareMonitor();
    EXPECT_EQ(share->wakeups.load(), 1);
    // The first end uses up the request made by the wake-up, and the second finds none
    // outstanding. The count is read with no event loop run in between, so the signal has to be
    // delivered directly.
    emit share->sigListViewDone();
    emit share->sigListViewDone();
    EXPECT_EQ(done.count(), 1);

    // Cancel: the signal at once, and the listing in progress adds none.
    conn.wakeupShareMonitor();
    // Cancelling takes the count from 1 to 2 itself and clears the request, which is why the late
    // end below leaves it at 2.
    conn.cancelShareMonitor();
    EXPECT_EQ(done.count(), 2);
    emit share->sigListViewDone();
    EXPECT_EQ(done.count(), 2);
}

TEST_F(ConnectionObjTest, ShareMonitorSignalsArePassedOn) {
    ConnectionObj conn(ConnectionEntry(), m_monitors.deps());
    ScriptedMonitor* share = m_monitors.of(&conn).share;
    QSignalSpy removed(&conn, &ConnectionObj::sigRemoveSessions);
    QSignalSpy perm(&conn, &ConnectionObj::sigPermChangeSessions);
    emit share->sigRemoveSessions({4, 5});
    SessionInfo s;
    s.session_id = 9;
    emit share->sigPermChangeSessions({s});
    // The count is asserted before the arguments are read, because at(0) on an empty spy would be
    // out of range.
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<std::list<uint64_t>>(), (std::list<uint64_t>{4, 5}));
    ASSERT_EQ(perm.count(), 1);
    EXPECT_EQ(perm.at(0).at(0).value<QVector<SessionInfo>>().at(0).session_id, 9u);
}

TEST_F(ConnectionObjTest, TerminateKillsStopsAndJoinsOnlyARunningMonitor) {
    ConnectionObj conn(ConnectionEntry(), m_monitors.deps());
    ScriptedMonitor* autoconn = m_monitors.of(&conn).autoconn;
    ScriptedMonitor* share = m_monitors.of(&conn).share;
    conn.terminateAutoConnMonitor();
    conn.terminateShareMonitor();
    // Neither monitor has been started, so terminating must not touch them: a stop or join would
    // show up in the recorded calls.
    EXPECT_EQ(autoconn->calls(), "");
    EXPECT_EQ(share->calls(), "");
    conn.startAutoConnMonitor();
    conn.startShareMonitor();
    conn.terminateAutoConnMonitor();
    conn.terminateShareMonitor();
    // The order matters: join comes last, once the monitor has been told to stop. Only the
    // auto-connect monitor gets a kill first; the share monitor is just stopped and joined.
    EXPECT_EQ(autoconn->calls(), "wake kill stop join");
    EXPECT_EQ(share->calls(), "wake stop join");
}

namespace {

// A real monitor thread whose check reads the connection object it watches.
class ReadingMonitor : public MonitorThread {
public:
    ReadingMonitor(ConnectionObj* conn, const std::shared_ptr<ManualTime>& time,
                   std::atomic<int>& checks)
        : MonitorThread(conn, "Reading", 1, MonitorTiming{time, time}), m_checks(checks) {}
    // The thread has to end here and not in the base destructor: doTask is overridden in this
    // class and uses m_checks, which would be gone by then.
    ~ReadingMonitor() override {
        stopThread();
        join();
    }

protected:
    void doTask() override {
        (void)connection()->getConnectionEntryInfo();
        // Counted after the read, so a counted check is one that has finished with the connection
        // object.
        ++m_checks;
    }

private:
    // Refers to the test's own counter, which outlives the monitor and can still be read once the
    // object is freed.
    std::atomic<int>& m_checks;
};

} // namespace

TEST_F(ConnectionObjTest, FreedWithRunningMonitorsJoinsThemFirst) {
    auto time = std::make_shared<ManualTime>();
    std::atomic<int> checks{0};
    ConnectionDeps deps;
    // The kind is ignored, so both monitors of the connection are reading ones sharing one clock
    // and one counter.
    deps.make_monitor = [&](MonitorKind, ConnectionObj& conn) -> std::unique_ptr<Monitor> {
        return std::make_unique<ReadingMonitor>(&conn, time, checks);
    };
    auto conn = std::make_unique<ConnectionObj>(ConnectionEntry(), deps);
    conn->startShareMonitor();
    conn->startAutoConnMonitor();
    // Both threads must be sleeping on the manual clock before it starts to move, which proves
    // that both are running.
    ASSERT_TRUE(time->waitForSleepers(2));
    // Time runs on while the object goes: under the address sanitizer a check on a freed object
    // would be reported.
    std::atomic<bool> ticking{true};
    auto ticker = std::async(std::launch::async, [&] {
        while (ticking) {
            time->advance(1s);
            std::this_thread::sleep_for(1ms);
        }
    });
    // Twenty checks show that the monitors are working at full pace when the object is freed.
    while (checks < 20) {
        std::this_thread::sleep_for(1ms);
    }
    conn.reset();
    const int after = checks.load();
    // The ticker is still advancing the clock by a second per millisecond or so, so a monitor that
    // survived the reset would have time to check again and raise the count.
    std::this_thread::sleep_for(20ms);
    ticking = false;
    ticker.get();
    EXPECT_EQ(checks.load(), after) << "a monitor checked after its object was freed";
}
