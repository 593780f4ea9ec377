// The request client: the channel class chosen for a route, the object-form exchange against
// the storage-server stand-in (refusals, dropped replies, logs without secrets), the
// section-form result table, and the connect and disconnect wrappers.
#include "wire/requests/request_client.h"

#include "core/error_codes.h"
#include "support/kexhold_lite.h"
#include "support/loopback_peer.h"
#include "support/temp_dir.h"
#include "support/wire_bytes.h"
#include "wire/packet_header.h"
#include "wire/proxy/proxy_channel.h"
#include "wire/proxy/proxy_tunnel_channel.h"
#include "wire/pstream.h"
#include "wire/requests/request_envelope.h"
#include "wire/proxy/tunnel_channel.h"
#include "wire/requests/ui_requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

using testsupport::KexholdLite;

namespace {

// The switch and the address vary separately, so a case can have the proxy on with an empty
// address, or an address given with the proxy off. Both of those must count as no proxy.
ProxyInfo proxy(bool on, const char* ip) {
    ProxyInfo p;
    p.use_proxy = on;
    p.proxy_ip = ip;
    p.proxy_port = 3128;
    return p;
}

// The address and port are filled in even when the tunnel is off, so the off cases prove that the
// switch decides and not the presence of an address.
TunnelInfo tunnel(bool on) {
    TunnelInfo t;
    t.use_tunnel = on;
    t.tunnel_ip = "127.0.0.1";
    t.tunnel_port = 443;
    return t;
}

} // namespace

TEST(ChannelChoice, FollowsTheProxyAndTunnelThatCount) {
    enum Kind { Plain, Proxy, Tunnel, ProxyTunnel };
    struct Case {
        const char* name;
        ProxyInfo proxy;
        TunnelInfo tunnel;
        Kind kind;
    } cases[] = {
        {"neither", proxy(false, ""), tunnel(false), Plain},
        {"proxy", proxy(true, "127.0.0.1"), tunnel(false), Proxy},
        {"tunnel", proxy(false, ""), tunnel(true), Tunnel},
        {"both", proxy(true, "127.0.0.1"), tunnel(true), ProxyTunnel},
        {"proxy on without address", proxy(true, ""), tunnel(false), Plain},
        {"proxy on without address, tunnel", proxy(true, ""), tunnel(true), Tunnel},
        {"proxy address but off", proxy(false, "127.0.0.1"), tunnel(false), Plain},
        {"proxy address but off, tunnel", proxy(false, "127.0.0.1"), tunnel(true), Tunnel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each route is tried with both values of use_ssl, and the expectations do not depend on
        // it: the flag may change neither the class nor the fact that the new channel starts
        // without TLS.
        for (bool use_ssl : {false, true}) {
            std::unique_ptr<Channel> ch = CreateChannelByConnectionType(c.proxy, c.tunnel, use_ssl);
            // Fatal on purpose, since the lines below dereference the pointer.
            ASSERT_NE(ch, nullptr);
            EXPECT_TRUE(ch->IsClosed());
            EXPECT_FALSE(ch->isSSL()) << "TLS is the caller's business";
            EXPECT_EQ(ch->ringCapacity(), Channel::kDefaultCapacity);
            // typeid of the dereferenced pointer gives the dynamic class and compares it exactly.
            // A dynamic_cast to Channel would also accept the derived channels, so the Plain cases
            // could not fail with it. Example: a proxy without an address plus a tunnel that is on
            // must give exactly TunnelChannel.
            const std::type_info& type = typeid(*ch);
            switch (c.kind) {
            case Plain:
                EXPECT_EQ(type, typeid(Channel));
                break;
            case Proxy:
                EXPECT_EQ(type, typeid(ProxyChannel));
                break;
            case Tunnel:
                EXPECT_EQ(type, typeid(TunnelChannel));
                break;
            case ProxyTunnel:
                EXPECT_EQ(type, typeid(ProxyTunnelChannel));
                break;
            }
        }
    }
}

// The position in the table is the response code sent by the server, so the order of the entries
// is the test: index 1 is ERR_OK, index 10 ERR_VERSION, index 14 ERR_QUOTA. An entry put in the
// middle shifts the meaning of those after it.
TEST(ResponseCodes, MapToTheSharedCodes) {
    const int expected[] = {
        ERR_SYS,     ERR_OK,   ERR_SERVER, ERR_SERVER,   ERR_USER,    ERR_PASSWORD,
        ERR_AUTH,    ERR_AUTH, ERR_PROTO,  ERR_CONFLICT, ERR_VERSION, ERR_NOENT,
        ERR_AUTH,    ERR_AUTH, ERR_QUOTA,  ERR_DISKFULL, ERR_SYS,     ERR_SYS,
        ERR_VERSION, ERR_AUTH, ERR_AUTH,   ERR_AUTH,     ERR_AUTH,    ERR_SYS,
    };
    for (int rsp = 0; rsp < static_cast<int>(std::size(expected)); ++rsp) {
        SCOPED_TRACE(rsp);
        EXPECT_EQ(ProtoResp2ErrorCode(rsp), expected[rsp]);
    }
    // Codes outside the table, negative or large, must fall back to ERR_SYS. A server can send
    // such values, so the mapping may not assume that the code is in range.
    EXPECT_EQ(ProtoResp2ErrorCode(-1), ERR_SYS);
    EXPECT_EQ(ProtoResp2ErrorCode(255), ERR_SYS);
    EXPECT_EQ(ProtoResp2ErrorCode(1 << 20), ERR_SYS);
}

// Each test gets a fresh fixture and so its own folder. The folder outlives the server, because
// locals of the test body are destroyed before the fixture's members.
class RunProtocolTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(RunProtocolTest, AReplyThatReportsAnErrorIsAnExchangeThatWorked) {
    KexholdLite server(dir.path(), {"--fail", "25:4100"});
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server.port()), 0);
    PObject request;
    InitRequest(request, "query_server_info");
    PObject reply;
    // RunProtocol reports on the transport alone: the server's refusal with code 4100 still
    // returns ERR_OK. A caller must therefore look at the reply's error member before using the
    // rest.
    ASSERT_EQ(RunProtocol(ch, SCMD_QUERY_SERVER_INFO, request, reply), ERR_OK);
    EXPECT_EQ(reply["error"]["code"].asUInt64(), 4100u);
    // The channel is ready for the next exchange.
    PObject second;
    ASSERT_EQ(RunProtocol(ch, SCMD_QUERY_SERVER_INFO, request, second), ERR_OK);
    EXPECT_EQ(second["error"]["code"].asUInt64(), 4100u);
    // ProtoDisconnect also closes the channel, which the next line confirms; after it the channel
    // needs a new ProtoConnect before another exchange.
    EXPECT_EQ(ProtoDisconnect(ch), 0);
    EXPECT_TRUE(ch.IsClosed());
}

TEST_F(RunProtocolTest, AServerThatClosesAfterTheRequestIsAnIoError) {
    KexholdLite server(dir.path(), {"--cut", "25:0"});
    wirebytes::LogCapture log({"proto_client_debug"});
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server.port()), 0);
    PObject request;
    InitRequest(request, "query_server_info");
    PObject reply;
    EXPECT_EQ(RunProtocol(ch, SCMD_QUERY_SERVER_INFO, request, reply), ERR_IO);
    // The caller sees just ERR_IO, so the log is where the stream's own code, -2, can be told
    // apart from other I/O failures such as the closed channel below.
    EXPECT_NE(log.text().find("RunProtocol: stream: Error code -2"), std::string::npos)
        << log.text();

    // A closed channel fails at the header.
    Channel closed(Channel::kDefaultCapacity);
    EXPECT_EQ(RunProtocol(closed, SCMD_QUERY_SERVER_INFO, request, reply), ERR_IO);
    testsupport::RefusingPort nobody;
    // The channel that has just failed is used again here. A refused connection comes back from
    // ProtoConnect as -1.
    EXPECT_EQ(ProtoConnect(closed, "127.0.0.1", nobody.port()), -1);
}

// on_sent hears of a request once it is wholly out: before the reply (even one that never
// comes), never for a request that could not be sent.
TEST_F(RunProtocolTest, OnSentIsCalledOnceTheRequestIsOut) {
    // One request serves the three cases, so sending it must not use it up or need another
    // InitRequest.
    PObject request;
    InitRequest(request, "query_server_info");
    const struct {
        const char* what;
        std::vector<std::string> faults;
        bool open;
        int result;
        int calls;
    } cases[] = {
        {"answered", {}, true, ERR_OK, 1},
        {"no reply after the request", {"--cut", "25:0"}, true, ERR_IO, 1},
        {"a closed channel", {}, false, ERR_IO, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each server gets its own folder (server-1, server-2 and so on), so nothing stored for
        // one case can affect the next.
        const std::string root = dir.file("server-" + std::to_string(++n));
        std::filesystem::create_directories(root);
        KexholdLite server(root, c.faults);
        Channel ch(Channel::kDefaultCapacity);
        if (c.open) {
            ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server.port()), 0);
        }
        PStream stream;
        int calls = 0;
        ExchangeRules rules;
        // The lambda holds a reference to calls, which is declared inside the loop: it starts at
        // zero for each case and outlives the exchange. The middle case is the telling one, since
        // it ends in ERR_IO and still counts one call.
        rules.on_sent = [&] { ++calls; };
        PObject reply;
        EXPECT_EQ(RunProtocol(ch, stream, SCMD_QUERY_SERVER_INFO, request, reply, rules), c.result);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(RunProtocolTest, DebugLogsShowRequestsAndRepliesWithoutSecrets) {
    KexholdLite server(dir.path(), {"--account", "alice:pw-Zq81x", "--share", "1:docs", "--grant",
                                    "1:alice:read-write"});
    wirebytes::LogCapture log({"proto_client_debug", "proto_common_debug"});
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server.port()), 0);
    ustring session;
    PObject reply;
    ASSERT_EQ(ProtoAuth2(ch, "alice", "pw-Zq81x", "laptop", 1, session, reply), 0);
    // The length is checked before the session is searched for in the log. An empty string would
    // be found at position 0 of any text, so the last check would say nothing about a leak.
    ASSERT_EQ(session.size(), 32u);
    std::list<View> views;
    // The listing sends the session back to the server, which puts the secret in a request as well
    // as in the login exchange. One share granted to alice gives one view.
    ASSERT_EQ(ProtoListViewBySession(ch, session, views, reply), 0);
    ASSERT_EQ(views.size(), 1u);
    SSLServiceReq req;
    // This only negotiates the upgrade and adds its action to the log; the TLS handshake is not
    // started here.
    EXPECT_EQ(ProtoWriteSSLServiceRequest2(ch, req), ERR_OK);

    const std::string text = log.text();
    EXPECT_NE(text.find("<<< {"), std::string::npos) << text;
    EXPECT_NE(text.find(">>> {"), std::string::npos) << text;
    EXPECT_NE(text.find("\"username\": \"alice\""), std::string::npos) << text;
    // A masked value is written as bare asterisks without quotes, and its key stays readable, so a
    // log still shows that a password was sent.
    EXPECT_NE(text.find("\"password\": ***"), std::string::npos) << text;
    EXPECT_NE(text.find("\"session\": ***"), std::string::npos) << text;
    EXPECT_NE(text.find("encrypt_channel"), std::string::npos) << text;
    // Both secrets are searched for in the whole text and not just beside their keys, so a copy
    // under another name or in another message would also fail the test.
    EXPECT_EQ(text.find("pw-Zq81x"), std::string::npos) << text;
    EXPECT_EQ(text.find(session.str()), std::string::npos) << text;
}
