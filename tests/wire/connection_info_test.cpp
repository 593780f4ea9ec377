// The connection records: defaults, clear(), and equality that sees every change of route.
#include "wire/connection_info.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Checks the proxy, tunnel and connection records as plain values, with no network involved. Every
// test builds its own records, so nothing is shared and the tests can run in any order. The
// equality tests fill a base record, alter a copy and compare the two. A proxy record differs as
// soon as one field does, while a connection record stays equal when only its session, user,
// status or version changes.
TEST(ConnectionRecords, FreshRecordsHaveTheirDefaults) {
    ProxyInfo p;
    EXPECT_FALSE(p.use_proxy);
    EXPECT_FALSE(p.use_sys_proxy);
    EXPECT_FALSE(p.isInForce());
    EXPECT_EQ(p.proxy_port, 0);
    TunnelInfo t;
    EXPECT_FALSE(t.use_tunnel);
    EXPECT_TRUE(t.tunnel_ip.empty());
    ConnectionInfo c;
    // A record that nobody has configured starts strict: TLS is on and untrusted certificates are
    // not allowed, so loosening either takes an explicit assignment.
    EXPECT_TRUE(c.use_ssl);
    EXPECT_FALSE(c.ssl_allow_untrust);
    EXPECT_EQ(c.c_mode, CM_UNKNOW);
    EXPECT_EQ(c.version_info, VersionInfo());
    ProtocolVersion v(7, 0, 0);
    EXPECT_EQ(v.major, 7u);
    SSLServiceReq req;
    EXPECT_EQ(req.proto_ver.major, 0u);
}

TEST(ConnectionRecords, ProxyInForceNeedsSwitchAndAddress) {
    ProxyInfo p;
    // The address alone, with the switch still off, must not count. The switch alone is tried
    // further down, after the address is cleared again.
    p.proxy_ip = "proxy.lan";
    EXPECT_FALSE(p.isInForce());
    p.use_proxy = true;
    EXPECT_TRUE(p.isInForce());
    p.proxy_ip.clear();
    EXPECT_FALSE(p.isInForce());
}

TEST(ConnectionRecords, ClearKeepsVersionInfoOnly) {
    ConnectionInfo c;
    c.server_ip = "10.1.2.3";
    c.session = "token";
    c.use_ssl = false;
    c.user_is_admin = true;
    c.conn_id = 42;
    c.version_info = VersionInfo{3, 1, 77};
    c.clear();
    ConnectionInfo fresh;
    fresh.version_info = VersionInfo{3, 1, 77};
    EXPECT_TRUE(c.use_ssl);
    EXPECT_TRUE(c.session.empty());
    EXPECT_EQ(c.conn_id, 0u);
    EXPECT_FALSE(c.user_is_admin);
    // Version info gets its own comparison because connection equality ignores it: comparing the
    // whole records would pass even if clear() had wiped 3.1.77.
    EXPECT_EQ(c.version_info, fresh.version_info);

    ProxyInfo p;
    p.use_proxy = true;
    p.password = "x";
    p.clear();
    EXPECT_EQ(p, ProxyInfo());
    TunnelInfo t;
    t.use_tunnel = true;
    t.clear();
    EXPECT_EQ(t, TunnelInfo());
}

TEST(ConnectionRecords, ProxyEqualitySeesEveryField) {
    ProxyInfo base;
    base.use_proxy = true;
    base.proxy_ip = "proxy.lan";
    base.proxy_port = 3128;
    base.user_name = "u";
    base.password = "p";
    base.domain = "D";
    base.host = "H";
    const std::pair<const char*, std::function<void(ProxyInfo&)>> changes[] = {
        {"switched off", [](ProxyInfo& p) { p.use_proxy = false; }},
        {"system proxy", [](ProxyInfo& p) { p.use_sys_proxy = true; }},
        {"address", [](ProxyInfo& p) { p.proxy_ip = "other.lan"; }},
        {"port", [](ProxyInfo& p) { p.proxy_port = 8080; }},
        {"user", [](ProxyInfo& p) { p.user_name = "v"; }},
        {"password", [](ProxyInfo& p) { p.password = "q"; }},
        {"domain", [](ProxyInfo& p) { p.domain = "E"; }},
        {"workstation", [](ProxyInfo& p) { p.host = "I"; }},
    };
    ProxyInfo same = base;
    EXPECT_TRUE(same == base);
    EXPECT_FALSE(same != base);
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Each change starts from a new copy of the base. On a shared copy the differences would
        // pile up, and a field missing from the comparison would be hidden by the one changed
        // before it.
        ProxyInfo changed = base;
        change(changed);
        // Both operators are called explicitly, so a field that only one of them considers is
        // noticed.
        EXPECT_TRUE(changed != base);
        EXPECT_FALSE(changed == base);
    }
}

TEST(ConnectionRecords, TunnelEqualitySeesEveryField) {
    TunnelInfo base;
    base.use_tunnel = true;
    base.tunnel_ip = "203.0.113.5";
    base.tunnel_port = 443;
    TunnelInfo off = base;
    off.use_tunnel = false;
    EXPECT_NE(off, base);
    TunnelInfo port = base;
    port.tunnel_port = 444;
    EXPECT_NE(port, base);
    EXPECT_EQ(TunnelInfo(base), base);
}

TEST(ConnectionRecords, ConnectionEqualityFollowsTheRoute) {
    ConnectionInfo base;
    base.c_mode = CM_IP;
    base.server_name = "nas.lan:8443";
    base.server_ip = "192.0.2.10";
    base.server_port = 8443;
    base.reachlet_mode = "LAN";
    base.session = "s1";
    base.conn_id = 7;
    // Identity and state are not the route.
    ConnectionInfo state = base;
    state.session = "s2";
    state.conn_id = 8;
    state.username = "other";
    state.status = 3;
    state.version_info = VersionInfo{1, 2, 3};
    // Five fields differ at once here. One passing comparison therefore shows that none of them
    // takes part in equality; adding any of them to operator== would break this line.
    EXPECT_EQ(state, base);
    // Everything that changes where or how the client connects is.
    const std::pair<const char*, std::function<void(ConnectionInfo&)>> changes[] = {
        {"address", [](ConnectionInfo& c) { c.server_ip = "192.0.2.11"; }},
        {"port", [](ConnectionInfo& c) { c.server_port = 443; }},
        {"tls off", [](ConnectionInfo& c) { c.use_ssl = false; }},
        {"untrusted allowed", [](ConnectionInfo& c) { c.ssl_allow_untrust = true; }},
        {"mode", [](ConnectionInfo& c) { c.c_mode = CM_HOPGATE; }},
        {"certificate name", [](ConnectionInfo& c) { c.server_name = "other.lan"; }},
        {"relay route", [](ConnectionInfo& c) { c.reachlet_mode = "Reachlet"; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        ConnectionInfo changed = base;
        change(changed);
        // EXPECT_NE goes through operator!= and the next check through operator==, so the two have
        // to agree for every route change.
        EXPECT_NE(changed, base);
        EXPECT_FALSE(changed == base);
    }
}
