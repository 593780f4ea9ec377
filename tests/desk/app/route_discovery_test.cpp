// Route discovery: the name classifier, relay replies through the linkscout-linux stand-in, the
// resolver step, and the route test with its proxy fallback against kexhold-lite and tinyproxy.
#include "desk/app/route_discovery.h"

#include "core/error_codes.h"
#include "outside_programs.h"
#include "support/kexhold_lite.h"
#include "support/loopback_peer.h"
#include "support/proxy_peers.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using testsupport::KexholdLite;

// Each row runs through ProCommonTransAddr on a fresh ConnectionInfo. Besides the returned mode it
// pins what the call writes to the two output arguments and to the record, since a refused name
// still fills in some of them.
TEST(RouteClassifyTest, ServerNameTable) {
    struct Row {
        const char* server_name;
        int mode;
        const char* name;
        int port;
        const char* reachlet;
    };
    const Row rows[] = {
        // Addresses and host names, with and without a port.
        {"192.168.1.10", CM_IP, "192.168.1.10", 6690, "DirectConnect"},
        {"192.168.1.10:80", CM_IP, "192.168.1.10", 80, "DirectConnect"},
        {"host.example:6690", CM_DDNS, "host.example", 6690, "DirectConnect"},
        {"host.example", CM_DDNS, "host.example", 6690, "DirectConnect"},
        {"1.2.3.256", CM_DDNS, "1.2.3.256", 6690, "DirectConnect"},
        // Ports the name form refuses: one digit, past 65535 (it would wrap), 0, not a number.
        {"192.168.1.10:8", CM_UNKNOW, "192.168.1.10", 8, "DirectConnect"},
        {"192.168.1.10:99999", CM_UNKNOW, "192.168.1.10", 0, "DirectConnect"},
        {"192.168.1.10:00", CM_UNKNOW, "192.168.1.10", 0, "DirectConnect"},
        {"a.b:xyz", CM_UNKNOW, "a.b", 0, "DirectConnect"},
        // No '.': a relay identifier, port or not; name and port are left alone.
        {"myid:443", CM_HOPGATE, "kept", -5, "untouched"},
        {"myid", CM_HOPGATE, "kept", -5, "untouched"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.server_name);
        ConnectionInfo conn;
        conn.server_name = row.server_name;
        // These starting values differ from what the classifier writes in the rows above, so a
        // field that was left alone can be told from one that was set. The relay rows depend on
        // this: they expect "kept", -5 and "untouched" to survive.
        conn.server_port = 1234;
        conn.reachlet_mode = "untouched";
        ustring name = "kept";
        int port = -5;
        EXPECT_EQ(ProCommonTransAddr(conn, name, port), row.mode);
        // The mode is both returned and stored in the record, and the two must agree, also for a
        // refused name.
        EXPECT_EQ(conn.c_mode, row.mode);
        EXPECT_EQ(name, ustring(row.name));
        EXPECT_EQ(port, row.port);
        EXPECT_EQ(conn.reachlet_mode, ustring(row.reachlet));
        // A relay identifier carries no usable port, so the 1234 set above must be cleared to 0
        // even for "myid:443". The output port stays at -5 in the same call.
        if (row.mode == CM_HOPGATE) {
            EXPECT_EQ(conn.server_port, 0);
        }
    }
}

namespace {

class RelayLookupTest : public ::testing::Test {
protected:
    // The three paths are fixed text that ArgumentsAndPasswordOnStandardInput looks for in the
    // program's argument list. The limit bounds one relay lookup; the deadline test shortens it.
    RouteSettings settings(std::chrono::milliseconds limit = 20s) const {
        RouteSettings s;
        s.linkscout = m_bin.linkscout();
        s.tz_conf = "/inst/conf/tz.conf";
        s.ssl_conf = "/inst/conf/ssl.conf";
        s.log_folder = "/home/u/.Orvanta/Orvanta-data/log";
        s.relay_limit = limit;
        return s;
    }
    // The address, port and reachlet mode are old values that a successful lookup replaces and a
    // failed one must leave as they are. ReplyTable compares against exactly these.
    static ConnectionInfo relayConn() {
        ConnectionInfo c;
        c.server_name = "myrelayid";
        c.server_ip = "9.9.9.9";
        c.server_port = 1;
        c.reachlet_mode = "before";
        return c;
    }

    // m_bin is built from m_dir, so m_dir has to be declared first: members are constructed in
    // declaration order and destroyed in reverse.
    TempDir m_dir;
    OutsideBin m_bin{m_dir};
};

} // namespace

// Feeds one scripted answer per row to ProRelayDoAutoConn and checks the result code, the
// connection record and the tunnel record together. A failure must change neither record, so a
// caller keeps its last known route.
TEST_F(RelayLookupTest, ReplyTable) {
    struct Row {
        const char* name;
        std::string scenario;
        int result;
        const char* ip; // records afterwards (unchanged on failure)
        int port;
        const char* reachlet;
        bool use_tunnel;
        const char* tunnel_ip;
        int tunnel_port;
    };
    const char* kUnchanged = "9.9.9.9";
    const Row rows[] = {
        // Routes.
        {"WAN", "LINE='WAN:10.0.0.5:6690'\n", 0, "10.0.0.5", 6690, "WAN", false, "", 0},
        {"WAN without line end", "LINE='WAN:10.0.0.5:6690'\nNEWLINE=0\n", 0, "10.0.0.5", 6690,
         "WAN", false, "", 0},
        {"tunnel", "LINE='Reachlet+TUNNEL:10.0.0.6:6690:relay.example:443'\n", 0, "10.0.0.6", 6690,
         "Reachlet", true, "relay.example", 443},
        // The error words, with and without line end.
        {"errctrl", "LINE='err:errctrl'\n", kRelayErrCtrl, kUnchanged, 1, "before", true, "old", 7},
        {"errctrl bare", "LINE='err:errctrl'\nNEWLINE=0\n", kRelayErrCtrl, kUnchanged, 1, "before",
         true, "old", 7},
        {"errinvalidid", "LINE='err:errinvalidid'\n", kRelayErrInvalidId, kUnchanged, 1, "before",
         true, "old", 7},
        {"errinvalidid bare", "LINE='err:errinvalidid'\nNEWLINE=0\n", kRelayErrInvalidId,
         kUnchanged, 1, "before", true, "old", 7},
        {"errsys", "LINE='err:errsys'\n", kRelayErrSys, kUnchanged, 1, "before", true, "old", 7},
        {"errsys bare", "LINE='err:errsys'\nNEWLINE=0\n", kRelayErrSys, kUnchanged, 1, "before",
         true, "old", 7},
        {"other error word", "LINE='err:nope'\n", ERR_IO, kUnchanged, 1, "before", true, "old", 7},
        // Answers that name no usable route.
        {"empty", "", ERR_IO, kUnchanged, 1, "before", true, "old", 7},
        {"no colon", "LINE='WAN'\n", ERR_IO, kUnchanged, 1, "before", true, "old", 7},
        {"no address", "LINE='WAN::6690'\n", ERR_IO, kUnchanged, 1, "before", true, "old", 7},
        {"port past 65535", "LINE='WAN:10.0.0.5:99999'\n", ERR_IO, kUnchanged, 1, "before", true,
         "old", 7},
        {"tunnel missing a field", "LINE='Reachlet+TUNNEL:10.0.0.6:6690:relay.example'\n", ERR_IO,
         kUnchanged, 1, "before", true, "old", 7},
        {"route but failed", "LINE='WAN:10.0.0.5:6690'\nEXIT=1\n", ERR_IO, kUnchanged, 1, "before",
         true, "old", 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_bin.linkscoutScenario(row.scenario);
        ConnectionInfo conn = relayConn();
        // The tunnel starts out in use, so the rows can show both outcomes: a plain WAN route has
        // to clear it to false, "" and 0, and a failure has to leave true, "old" and 7.
        TunnelInfo tunnel{true, "old", 7};
        EXPECT_EQ(ProRelayDoAutoConn(conn, ProxyInfo(), tunnel, settings(), nullptr), row.result);
        EXPECT_EQ(conn.server_ip, ustring(row.ip));
        EXPECT_EQ(conn.server_port, row.port);
        EXPECT_EQ(conn.reachlet_mode, ustring(row.reachlet));
        EXPECT_EQ(tunnel.use_tunnel, row.use_tunnel);
        EXPECT_EQ(tunnel.tunnel_ip, row.tunnel_ip);
        EXPECT_EQ(tunnel.tunnel_port, row.tunnel_port);
    }
}

// Makes the same lookup without and then with a proxy, and compares the full argument list, one
// argument per line, and the text on standard input.
TEST_F(RelayLookupTest, ArgumentsAndPasswordOnStandardInput) {
    m_bin.linkscoutScenario("LINE='WAN:10.0.0.5:6690'\n");
    ConnectionInfo conn = relayConn();
    TunnelInfo tunnel;
    ProxyInfo proxy;
    EXPECT_EQ(ProRelayDoAutoConn(conn, proxy, tunnel, settings(), nullptr), 0);
    // Without a proxy there are exactly four arguments, with the log folder ahead of ssl.conf, and
    // nothing is written to standard input. The order matters because the arguments carry no
    // names.
    EXPECT_EQ(m_bin.linkscoutArgv(), "myrelayid\n/inst/conf/tz.conf\n"
                                     "/home/u/.Orvanta/Orvanta-data/log\n/inst/conf/ssl.conf\n");
    EXPECT_EQ(m_bin.linkscoutStdin(), "");

    proxy.use_proxy = true;
    proxy.proxy_ip = "proxy.lan";
    proxy.proxy_port = 3128;
    proxy.user_name = "pu";
    proxy.password = "top secret";
    proxy.domain = "CORP";
    proxy.host = "pc1";
    EXPECT_EQ(ProRelayDoAutoConn(conn, proxy, tunnel, settings(), nullptr), 0);
    const std::string argv = m_bin.linkscoutArgv();
    // The proxy adds three arguments: address and port joined by a colon, a lone dash, and domain
    // and host joined by a colon. The user name and password are not among them; they arrive on
    // standard input as "pu:top secret" with no line end.
    EXPECT_EQ(argv, "myrelayid\n/inst/conf/tz.conf\n/home/u/.Orvanta/Orvanta-data/log\n"
                    "/inst/conf/ssl.conf\nproxy.lan:3128\n-\nCORP:pc1\n");
    // Other processes on the machine can often read a program's arguments, so the password must
    // not appear there. This check holds that rule even if the expected list above is edited.
    EXPECT_EQ(argv.find("secret"), std::string::npos);
    EXPECT_EQ(m_bin.linkscoutStdin(), "pu:top secret");
}

// Covers three ways a lookup ends without an answer: the program cannot be started, it outlasts
// the limit, or the caller raises the abort flag. All three give ERR_IO.
TEST_F(RelayLookupTest, MissingProgramDeadlineAndAbort) {
    ConnectionInfo conn = relayConn();
    TunnelInfo tunnel;
    RouteSettings missing = settings();
    missing.linkscout = m_dir.file("bin/none");
    EXPECT_EQ(ProRelayDoAutoConn(conn, ProxyInfo(), tunnel, missing, nullptr), ERR_IO);

    // The program would answer correctly after 30 seconds, but the limit is 300 ms. The 15 second
    // bound is far above the limit, to allow for a slow machine, and half the sleep, so waiting
    // for the program to finish would fail the check.
    m_bin.linkscoutScenario("SLEEP=30\nLINE='WAN:10.0.0.5:6690'\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ProRelayDoAutoConn(conn, ProxyInfo(), tunnel, settings(300ms), nullptr), ERR_IO);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);

    // The flag is declared before the future on purpose. A future from std::async waits in its
    // destructor, so the flag outlives the lookup thread even if the ASSERT below returns early.
    int abort_flag = 0;
    auto lookup = std::async(std::launch::async, [&] {
        return ProRelayDoAutoConn(conn, ProxyInfo(), tunnel, settings(), &abort_flag);
    });
    const auto until = std::chrono::steady_clock::now() + 20s;
    // The wait is bounded, so a program that never starts cannot hang the test.
    while (!m_bin.linkscoutRan() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    // A zero wait only looks at the state: the lookup must still be running here, otherwise its
    // ERR_IO could not be put down to the flag.
    EXPECT_EQ(lookup.wait_for(0s), std::future_status::timeout);
    // The lookup thread may read the flag at the same moment, so the plain int is written with an
    // atomic store; an ordinary assignment would be a data race.
    __atomic_store_n(&abort_flag, 1, __ATOMIC_RELEASE);
    ASSERT_EQ(lookup.wait_for(15s), std::future_status::ready) << "the abort flag went unheard";
    EXPECT_EQ(lookup.get(), ERR_IO);
    EXPECT_EQ(conn.server_ip, ustring("9.9.9.9"));
}

namespace {

class RouteTestTest : public ::testing::Test {
protected:
    // The server is started per test and not in SetUp, because each test passes its own options
    // and OnePortDigitFailsTheTest needs no server at all.
    void start(const std::vector<std::string>& args = {}) {
        UseBuiltKexhold();
        m_server = std::make_unique<KexholdLite>(m_dir.file("srv"), args);
    }
    RouteSettings settings() const {
        RouteSettings s;
        s.linkscout = m_bin.linkscout();
        // The resolver knows only srv.test and fails for other names, so no test depends on real
        // name lookup. It reads m_addresses when called, through the captured fixture pointer, so
        // the settings must not be used after the fixture is gone.
        s.resolver = [this](const std::string& name, std::vector<QHostAddress>& out) {
            if (name != "srv.test") {
                return -1;
            }
            out = m_addresses;
            return 0;
        };
        return s;
    }
    // Only the server name is filled in; mode, address and port have to come from the route test
    // itself.
    ConnectionInfo conn(const std::string& host, int port) const {
        ConnectionInfo c;
        c.server_name = host + ":" + std::to_string(port);
        return c;
    }

    // Reverse destruction order ends m_server before m_dir, the directory it was given to work in.
    TempDir m_dir;
    OutsideBin m_bin{m_dir};
    std::unique_ptr<KexholdLite> m_server;
    std::vector<QHostAddress> m_addresses;
};

} // namespace

TEST_F(RouteTestTest, AddressRouteReadsVersionAndIdentity) {
    start({"--serial", "SER-1", "--protocol-version", "70"});
    ConnectionInfo c = conn("127.0.0.1", m_server->port());
    ProxyInfo proxy;
    TunnelInfo tunnel;
    VersionInfo version;
    EXPECT_EQ(ProtoProxyConnectTest(c, proxy, tunnel, version, settings(), nullptr), 0);
    EXPECT_EQ(c.c_mode, CM_IP);
    EXPECT_EQ(c.server_ip, ustring("127.0.0.1"));
    EXPECT_EQ(c.protocol_version, 70);
    EXPECT_EQ(c.kx_id, ustring("SER-1"));
    // The build number is not among the options given to start(); it comes from the server's
    // answer to the package query, which the next test makes fail.
    EXPECT_EQ(version.build_number, 4242);
}

TEST_F(RouteTestTest, FailedPackageQueryFailsTheTest) {
    start({"--fail", "query_server_info:0x4000"});
    ConnectionInfo c = conn("127.0.0.1", m_server->port());
    TunnelInfo tunnel;
    VersionInfo version;
    EXPECT_EQ(ProCommonTestConnect(c, ProxyInfo(), tunnel, version, false, settings(), nullptr),
              -1);
    EXPECT_EQ(version.build_number, 0);
}

// The same query is set to fail as in FailedPackageQueryFailsTheTest, yet the result is 0: at
// protocol version 59 the query is not made, so its failure cannot count.
TEST_F(RouteTestTest, OldServerSkipsThePackageQuery) {
    start({"--fail", "query_server_info:0x4000", "--protocol-version", "59"});
    ConnectionInfo c = conn("127.0.0.1", m_server->port());
    TunnelInfo tunnel;
    VersionInfo version;
    EXPECT_EQ(ProCommonTestConnect(c, ProxyInfo(), tunnel, version, false, settings(), nullptr), 0);
    EXPECT_EQ(c.protocol_version, 59);
}

TEST_F(RouteTestTest, HostNameTakesTheFirstIPv4Address) {
    start();
    ConnectionInfo c = conn("srv.test", m_server->port());
    TunnelInfo tunnel;
    VersionInfo version;
    // The resolver succeeds here but offers only an IPv6 address, which is not used, so the test
    // fails. The mode is still CM_DDNS, because the name is classified before it is resolved.
    m_addresses = {QHostAddress("::1")};
    EXPECT_EQ(ProCommonTestConnect(c, ProxyInfo(), tunnel, version, false, settings(), nullptr),
              -1);
    EXPECT_EQ(c.c_mode, CM_DDNS);
    m_addresses = {QHostAddress("::1"), QHostAddress("127.0.0.1"), QHostAddress("127.0.0.2")};
    EXPECT_EQ(ProCommonTestConnect(c, ProxyInfo(), tunnel, version, false, settings(), nullptr), 0);
    EXPECT_EQ(c.server_ip, ustring("127.0.0.1"));
    ConnectionInfo unknown = conn("nowhere.test", m_server->port());
    EXPECT_EQ(
        ProCommonTestConnect(unknown, ProxyInfo(), tunnel, version, false, settings(), nullptr),
        -1);
}

TEST_F(RouteTestTest, OnePortDigitFailsTheTest) {
    ConnectionInfo c = conn("127.0.0.1", 8);
    TunnelInfo tunnel;
    VersionInfo version;
    EXPECT_EQ(ProCommonTestConnect(c, ProxyInfo(), tunnel, version, false, settings(), nullptr),
              -1);
    // The result -1 could also come from a failed connection. The mode shows that the name form
    // refused the port, since an accepted address would have left CM_IP.
    EXPECT_EQ(c.c_mode, CM_UNKNOW);
}

TEST_F(RouteTestTest, RelayRouteIsTested) {
    start();
    // The scripted route points at the running server, so a result of 0 needs both steps: the
    // relay lookup and then the connection to the address it returned.
    m_bin.linkscoutScenario("LINE='LAN:127.0.0.1:" + std::to_string(m_server->port()) + "'\n");
    ConnectionInfo c;
    c.server_name = "relayid";
    ProxyInfo proxy;
    TunnelInfo tunnel;
    VersionInfo version;
    EXPECT_EQ(ProtoProxyConnectTest(c, proxy, tunnel, version, settings(), nullptr), 0);
    EXPECT_EQ(c.c_mode, CM_HOPGATE);
    EXPECT_EQ(c.reachlet_mode, ustring("LAN"));
    m_bin.linkscoutScenario("LINE='err:errinvalidid'\n");
    // The relay's own error code reaches the caller unchanged and is not flattened to the general
    // -1, so the cause can still be told apart.
    EXPECT_EQ(ProtoProxyConnectTest(c, proxy, tunnel, version, settings(), nullptr),
              kRelayErrInvalidId);
}

TEST_F(RouteTestTest, ProxyFallback) {
    start();
    // Nothing is started on this port, so it serves both as the proxy that is down and, in the
    // last block, as the server that is down.
    const int dead = peer::PickFreePort();
    ProxyInfo through_proxy;
    through_proxy.use_proxy = true;
    through_proxy.proxy_ip = "127.0.0.1";
    through_proxy.user_name = "pu";
    TunnelInfo tunnel;
    VersionInfo version;

    {
        SCOPED_TRACE("proxy up, server up: the proxy stays");
        peer::Tinyproxy tinyproxy(m_dir.path());
        // Each block works on its own copy, because ProtoProxyConnectTest may change the proxy it
        // is given.
        ProxyInfo proxy = through_proxy;
        proxy.proxy_port = static_cast<uint16_t>(tinyproxy.port());
        ConnectionInfo c = conn("127.0.0.1", m_server->port());
        EXPECT_EQ(ProtoProxyConnectTest(c, proxy, tunnel, version, settings(), nullptr), 0);
        EXPECT_EQ(proxy.proxy_port, tinyproxy.port());
        EXPECT_TRUE(proxy.use_proxy);
    }
    {
        SCOPED_TRACE("proxy down, server up: direct, proxy emptied");
        ProxyInfo proxy = through_proxy;
        proxy.proxy_port = static_cast<uint16_t>(dead);
        ConnectionInfo c = conn("127.0.0.1", m_server->port());
        EXPECT_EQ(ProtoProxyConnectTest(c, proxy, tunnel, version, settings(), nullptr), 0);
        // After the direct route succeeds the whole record has to equal a default one, user name
        // included, not just have use_proxy switched off.
        EXPECT_EQ(proxy, ProxyInfo());
    }
    {
        SCOPED_TRACE("both down: the proxy is given back");
        ProxyInfo proxy = through_proxy;
        proxy.proxy_port = static_cast<uint16_t>(dead);
        ConnectionInfo c = conn("127.0.0.1", dead);
        // With the proxy and the direct route both failing, nothing shows that the proxy setting
        // was wrong, so port, user name and the use flag must all come back as they were passed
        // in.
        EXPECT_EQ(ProtoProxyConnectTest(c, proxy, tunnel, version, settings(), nullptr), -1);
        EXPECT_EQ(proxy.proxy_port, dead);
        EXPECT_EQ(proxy.user_name, "pu");
        EXPECT_TRUE(proxy.use_proxy);
    }
}
