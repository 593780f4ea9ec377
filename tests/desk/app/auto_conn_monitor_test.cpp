// The auto-connect check against kexhold-lite run as a process, the relay stand-in, tinyproxy and
// the linkscout-linux stand-in: one table of server settings and stored routes against results,
// the route handed on and stored, and stops during the session check and the relay lookup.
#include "desk/app/auto_conn_monitor.h"

#include "linked_server_fixture.h"
#include "support/proxy_peers.h"
#include "support/request_limits.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The results a connection object reports, with its route as stored when each was reported.
class ResultBox {
public:
    // The direct connection runs the lambda in whichever thread emits the result, so both vectors
    // are guarded by the mutex and the route is copied before the emitter can go on and change it.
    // The slot keeps a pointer to this box, so the monitor has to be stopped before the box goes
    // out of scope.
    void attach(ConnectionObj& conn) {
        QObject::connect(
            &conn, &ConnectionObj::sigReportAutoConnResult, &conn,
            [this, &conn](quint64, int result) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_results.push_back(result);
                // Pushed under the same lock as the result, so index n - 1 means the same report
                // in both vectors.
                m_entries.push_back(conn.getConnectionEntryInfo());
                m_cv.notify_all();
            },
            Qt::DirectConnection);
    }
    // The n-th result (from 1), waited for; -1 when none came.
    int wait(size_t n = 1, std::chrono::seconds limit = 60s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is tested before any sleeping, so a limit of 0s asks whether the result is
        // already there. Counting starts at 1; n = 0 would pass the test and then index out of
        // range.
        if (!m_cv.wait_for(lock, limit, [&] { return m_results.size() >= n; })) {
            return -1;
        }
        return m_results[n - 1];
    }
    ConnectionEntry entry(size_t n = 1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Does not wait: at() throws when fewer than n results have come, so call it after wait(n)
        // has succeeded.
        return m_entries.at(n - 1);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<int> m_results;
    std::vector<ConnectionEntry> m_entries;
};

class AutoConnCheckTest : public LinkedServerFixture {};

// A killed process keeps its /proc entry until its parent reaps it, so this turns false only after
// the process has been both ended and reaped.
bool processExists(int pid) {
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

// Any process whose process group is pgid.
bool groupExists(int pgid) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only the all-digit names under /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The command name stands in parentheses and may itself hold spaces or a ')', so the
        // fields are counted from the last one. From "42 (a) b) S 1 40" the text after it reads S,
        // 1, 40: state, parent and group. A process that ended since the directory was listed
        // leaves an empty line, which has no ')' and is skipped.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        int ppid = 0;
        int group = 0;
        rest >> state >> ppid >> group;
        // Unlike processExists, a zombie does not count here: it no longer runs and only waits to
        // be reaped.
        if (group == pgid && state != "Z") {
            return true;
        }
    }
    return false;
}

// Polls every 10 ms and tests the condition before the clock, so done runs at least once even with
// a limit of zero.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

} // namespace

// Each row starts its own server, stores a connection to it, runs the monitor until its first
// result and compares that with the row's want. The proxy and the relay are shared by the rows.
TEST_F(AutoConnCheckTest, ServerAndRouteTable) {
    peer::Tinyproxy tinyproxy(dir().path());
    peer::Relay relay(pki(), "relay");
    ProxyInfo through_tinyproxy;
    through_tinyproxy.use_proxy = true;
    through_tinyproxy.proxy_ip = "127.0.0.1";
    through_tinyproxy.proxy_port = static_cast<uint16_t>(tinyproxy.port());

    // kRelayTunnel and kRelayTunnelNew get the same lookup answer; they differ only in whether
    // that tunnel is already in the stored entry, which is what separates no change from a changed
    // connection.
    enum class Route { kDirect, kRelayOtherAddress, kRelayTunnel, kRelayTunnelNew };
    // The defaults describe a plain, unchanged server, so a row names only what sets it apart.
    struct Row {
        const char* name = "";
        std::vector<std::string> server = {}; // kexhold-lite options
        Route route = Route::kDirect;
        const char* session = kSession;
        bool use_ssl = false;
        bool user_proxy = false;   // the user's proxy is tinyproxy
        bool stored_proxy = false; // the stored route goes through it
        int want = AC_NOCHANGE;
    };
    const std::string target_cert = pki().cert("target");
    const std::string target_key = pki().key("target");
    const Row rows[] = {
        {.name = "the same server"},
        // Identity first: another server at an unsupported version is another server.
        {.name = "another serial at 69",
         .server = {"--serial", "KXL-OTHER", "--protocol-version", "69"},
         .want = AC_KX_ID_CHANGE},
        {.name = "protocol 69",
         .server = {"--protocol-version", "69"},
         .want = AC_VERSION_UNSUPPORT_OLD_SERVER},
        {.name = "protocol 75", .server = {"--protocol-version", "75"}},
        {.name = "protocol 80",
         .server = {"--protocol-version", "80"},
         .want = AC_VERSION_UNSUPPORT_OLD_CLIENT},
        // A server that cannot tell its identity is a failed test, not another server.
        {.name = "a failed package query",
         .server = {"--fail", "query_server_info:0x4000"},
         .want = AC_FAIL},
        // Routes.
        {.name = "relay gives another address",
         .route = Route::kRelayOtherAddress,
         .want = AC_CONNECTION_CHANGE},
        {.name = "tunnel through the relay, as stored", .route = Route::kRelayTunnel},
        {.name = "tunnel through the relay, new",
         .route = Route::kRelayTunnelNew,
         .want = AC_CONNECTION_CHANGE},
        {.name = "the user's proxy changed", .user_proxy = true, .want = AC_CONNECTION_CHANGE},
        {.name = "through the stored proxy", .user_proxy = true, .stored_proxy = true},
        // The session check, with and without TLS.
        {.name = "TLS with a CA-signed certificate",
         .server = {"--cert", target_cert, "--key", target_key},
         .use_ssl = true},
        {.name = "an unknown session", .session = "S-NOBODY-0001", .want = AC_AUTH_ERR},
        {.name = "TLS with a self-signed certificate", .use_ssl = true, .want = AC_SSL_VERIFY_FAIL},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A name per row (srv1, srv2, ...) keeps one row's server folder and trace apart from the
        // next.
        const std::string root = "srv" + std::to_string(++n);
        std::vector<std::string> args = row.server;
        args.insert(args.end(), {"--trace", dir().path() + "/" + root + ".trace"});
        auto server = startServer(root, args);
        const std::string port = std::to_string(server->port());

        ConnectionEntry e = storedEntry(server->port());
        // A reference into e, so the edits below are part of what store(e) writes and
        // connection(e) receives.
        ConnectionInfo& c = e.connection_info;
        c.session = row.session;
        c.use_ssl = row.use_ssl;
        if (row.stored_proxy) {
            e.proxy_info = through_tinyproxy;
        }
        if (row.route != Route::kDirect) {
            c.c_mode = CM_HOPGATE;
            c.server_name = "myrelayid";
        }
        switch (row.route) {
        case Route::kRelayOtherAddress:
            c.reachlet_mode = "WAN";
            c.server_ip = "127.0.0.2";
            m_bin.linkscoutScenario("LINE='WAN:127.0.0.1:" + port + "'\n");
            break;
        case Route::kRelayTunnel:
        case Route::kRelayTunnelNew:
            c.reachlet_mode = "Reachlet";
            if (row.route == Route::kRelayTunnel) {
                e.tunnel_info = TunnelInfo{true, "127.0.0.1", static_cast<uint16_t>(relay.port())};
            }
            m_bin.linkscoutScenario("LINE='Reachlet+TUNNEL:127.0.0.1:" + port +
                                    ":127.0.0.1:" + std::to_string(relay.port()) + "'\n");
            break;
        default:
            break;
        }
        store(e);
        // Assigned in every row, so that a proxy set by one row does not carry over into the next.
        m_user_proxy = row.user_proxy ? through_tinyproxy : ProxyInfo();

        ConnectionObj& conn = connection(e);
        ResultBox box;
        box.attach(conn);
        conn.startAutoConnMonitor();
        // Waited for before the stop below, because a stop during the check would report
        // AC_INTERRUPT instead.
        EXPECT_EQ(box.wait(), row.want);
        conn.terminateAutoConnMonitor();

        const std::string trace = testsupport::ReadBytes(dir().path() + "/" + root + ".trace");
        // AC_NOCHANGE alone would not show that the session check went over TLS; the server's own
        // trace does.
        if (row.use_ssl && row.want == AC_NOCHANGE) {
            EXPECT_NE(trace.find("auth 18 tls"), std::string::npos) << trace;
        }
        if (row.want == AC_CONNECTION_CHANGE) {
            // The new route is in the object and in the database before it is reported.
            const ConnectionEntry reported = box.entry();
            ConnectionEntry stored;
            ASSERT_EQ(SystemDB::getConnectionEntryByConnID(c.conn_id, stored), 0);
            // The cast gives both list elements the same pointer type; a const and a non-const
            // pointer would not deduce one.
            for (const ConnectionEntry* got :
                 {&reported, static_cast<const ConnectionEntry*>(&stored)}) {
                EXPECT_EQ(got->connection_info.server_ip, ustring("127.0.0.1"));
                EXPECT_EQ(got->connection_info.server_port, server->port());
                // Only the new-tunnel row may end with a tunnel; a changed address or proxy must
                // not switch one on.
                EXPECT_EQ(got->tunnel_info.use_tunnel, row.route == Route::kRelayTunnelNew);
                EXPECT_EQ(got->proxy_info.proxy_port, row.user_proxy ? tinyproxy.port() : 0);
            }
        }
    }
}

TEST_F(AutoConnCheckTest, StalledSessionCheckReadsAsNoChange) {
    // Starts from the current limits so that only the deadline changes. At 2 s the check gives up
    // on the stalled request quickly, and running out of time must not be read as a changed or
    // failed server.
    RequestLimits limits = GetRequestLimits();
    limits.deadline = 2s;
    testsupport::ScopedRequestLimits shorter(limits);
    auto server = startServer("srv", {"--stall", "auth:30"});
    ConnectionObj& conn = connection(storedEntry(server->port()));
    ResultBox box;
    box.attach(conn);
    conn.startAutoConnMonitor();
    EXPECT_EQ(box.wait(), AC_NOCHANGE);
    conn.terminateAutoConnMonitor();
}

TEST_F(AutoConnCheckTest, StopDuringTheSessionCheckInterrupts) {
    auto server = startServer("srv", {"--stall", "auth:60"});
    ConnectionObj& conn = connection(storedEntry(server->port()));
    ResultBox box;
    box.attach(conn);
    conn.startAutoConnMonitor();
    // Once the server reports the stall the request has reached it, so the stop lands in the
    // session check and not in an earlier step.
    ASSERT_TRUE(server->waitForLine("stall"));
    const auto started = std::chrono::steady_clock::now();
    conn.terminateAutoConnMonitor();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    // With a limit of 0s the result must already have been reported when the stop returns.
    EXPECT_EQ(box.wait(1, 0s), AC_INTERRUPT);
    EXPECT_FALSE(conn.autoConnMonitor().isRunning());
}

TEST_F(AutoConnCheckTest, StopDuringTheRelayLookupKillsTheProgram) {
    // The scenario is shell text: $$ writes the script's own pid to a file for the test to read,
    // and the long sleep keeps the lookup from ending by itself.
    m_bin.linkscoutScenario("echo $$ > \"$here/linkscout.pid\"\nSLEEP=1000\n");
    // No server is started for this port; the test stops the monitor while it is still looking up
    // the route.
    ConnectionEntry e = storedEntry(1);
    e.connection_info.c_mode = CM_HOPGATE;
    e.connection_info.server_name = "myrelayid";
    store(e);
    ConnectionObj& conn = connection(e);
    ResultBox box;
    box.attach(conn);
    conn.startAutoConnMonitor();
    const std::string pid_file = m_bin.bin() + "/linkscout.pid";
    int pid = 0;
    ASSERT_TRUE(waitFor([&] {
        // The file may still be empty when it is read; atoi then gives 0 and the poll goes on.
        pid = std::atoi(testsupport::ReadBytes(pid_file).c_str());
        return pid > 0 && m_bin.linkscoutRan();
    })) << "the relay lookup never started";
    // Without this, a program that had ended by itself would satisfy the checks after the stop.
    ASSERT_TRUE(processExists(pid));

    const auto started = std::chrono::steady_clock::now();
    conn.terminateAutoConnMonitor();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_FALSE(conn.autoConnMonitor().isRunning());
    EXPECT_EQ(box.wait(1, 0s), AC_INTERRUPT);
    // The program and its own child (the sleep) are gone, not left as orphans.
    EXPECT_FALSE(processExists(pid));
    // The pid serves as the group id, as it does for a program that leads its own group; a sleep
    // left running would still carry it.
    EXPECT_FALSE(groupExists(pid));
}
