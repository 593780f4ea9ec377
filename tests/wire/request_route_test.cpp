// The one-shot requests over every route the channel factory offers, each carrying real
// requests to the storage-server stand-in with a checked TLS upgrade: directly, through
// tinyproxy, through the relay stand-in, and through tinyproxy and the relay.
#include "wire/requests/ui_requests.h"

#include "core/error_codes.h"
#include "support/kexhold_lite.h"
#include "support/route_fixture.h"
#include "wire/packet_header.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The helpers report ports as int while the field has 16 bits, hence the cast. No user or password
// is set, so these routes go through a proxy that asks for none.
ProxyInfo proxyAt(int port) {
    ProxyInfo p;
    p.use_proxy = true;
    p.proxy_ip = "127.0.0.1";
    p.proxy_port = static_cast<uint16_t>(port);
    return p;
}

TunnelInfo relayAt(int port) {
    TunnelInfo t;
    t.use_tunnel = true;
    t.tunnel_ip = "127.0.0.1";
    t.tunnel_port = static_cast<uint16_t>(port);
    return t;
}

} // namespace

class RequestRouteTest : public RouteFixture {};

TEST_F(RequestRouteTest, EveryRouteCarriesTheConnectionTestAndTheServerQuery) {
    // The server's certificate is issued as target and the relay's as relay. They are separate, so
    // a check that passes on one says nothing about the other.
    testsupport::KexholdLite server(
        dir().path() + "/server",
        {"--cert", pki().cert("target"), "--key", pki().key("target"), "--serial", "SN-ROUTE"});
    peer::Tinyproxy proxy(dir().path());
    peer::Relay relay(pki(), "relay");
    struct Route {
        const char* name;
        ProxyInfo proxy;
        TunnelInfo tunnel;
    } routes[] = {
        {"direct", ProxyInfo(), TunnelInfo()},
        {"proxy", proxyAt(proxy.port()), TunnelInfo()},
        {"relay", ProxyInfo(), relayAt(relay.port())},
        {"proxy and relay", proxyAt(proxy.port()), relayAt(relay.port())},
    };
    const ServerTlsCheck checked{false, "localhost", ""};
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        int version = 0;
        ustring serial;
        ustring id;
        // Each call takes the route by value of address and port and opens its own connection, so
        // the three requests in a round share no channel.
        EXPECT_EQ(ProtoTestConnectionProxyTunnel("127.0.0.1", server.port(), r.proxy, r.tunnel,
                                                 true, checked, version, serial, id, nullptr),
                  ERR_OK);
        EXPECT_EQ(version, kProtoVersion);
        EXPECT_EQ(serial, "SN-ROUTE");

        int major = 0;
        int minor = 0;
        long build = 0;
        PObject reply;
        // The query runs without TLS, so the default ServerTlsCheck is passed. Each route is thus
        // covered both with the upgrade and in plain form.
        EXPECT_EQ(ProtoPkgVerQueryProxyTunnel("127.0.0.1", server.port(), r.proxy, r.tunnel, false,
                                              ServerTlsCheck(), major, minor, build, version,
                                              serial, id, reply, nullptr),
                  ERR_OK);
        EXPECT_EQ(build, 4242);
        // The serial is also readable in the raw reply, under database_serial, beside the output
        // argument.
        EXPECT_EQ(reply["database_serial"].asString(), "SN-ROUTE");

        // The server's certificate is checked through every route.
        EXPECT_EQ(ProtoTestConnectionProxyTunnel("127.0.0.1", server.port(), r.proxy, r.tunnel,
                                                 true, ServerTlsCheck{false, "elsewhere.test", ""},
                                                 version, serial, id, nullptr),
                  ERR_SSL_VERIFY_FAIL);
    }
}

TEST_F(RequestRouteTest, ARouteThatCannotOpenFailsBeforeAnyRequest) {
    // The target is up and reachable, so a failure can only come from the proxy or relay in front
    // of it. A request that quietly fell back to a direct connection would succeed and fail the
    // test.
    testsupport::KexholdLite server(dir().path() + "/server");
    const int nobody = peer::PickFreePort();
    const std::pair<const char*, std::pair<ProxyInfo, TunnelInfo>> routes[] = {
        {"proxy not there", {proxyAt(nobody), TunnelInfo()}},
        {"relay not there", {ProxyInfo(), relayAt(nobody)}},
    };
    for (const auto& [name, route] : routes) {
        SCOPED_TRACE(name);
        // These starting values are markers: a route that fails to open must leave the output
        // arguments as they were, so a caller keeps what it knew before the attempt.
        int version = 3;
        ustring serial("kept");
        ustring id;
        // TLS is requested here too, yet the result is ERR_IO and not ERR_SSL_VERIFY_FAIL, because
        // the route fails before there is a certificate to check.
        EXPECT_EQ(ProtoTestConnectionProxyTunnel("127.0.0.1", server.port(), route.first,
                                                 route.second, true, ServerTlsCheck(), version,
                                                 serial, id, nullptr),
                  ERR_IO);
        EXPECT_EQ(version, 3);
        EXPECT_EQ(serial, "kept");
    }
}
