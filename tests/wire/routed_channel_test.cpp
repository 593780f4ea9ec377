// The routed channels end to end on loopback: client -> tinyproxy or squid -> relay stand-in ->
// target, where the target is an echo server (bytes both ways) or openssl s_server (the TLS
// upgrade with the server through the route, its certificate checked).
#include "wire/proxy/proxy_channel.h"
#include "wire/proxy/proxy_tunnel_channel.h"
#include "wire/proxy/tunnel_channel.h"

#include "core/error_codes.h"
#include "support/route_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

ProxyInfo proxyInfo(int port, const std::string& user = "", const std::string& pass = "") {
    ProxyInfo p;
    p.use_proxy = true;
    p.proxy_ip = "127.0.0.1";
    p.proxy_port = static_cast<uint16_t>(port);
    p.user_name = user;
    p.password = pass;
    p.domain = "Domain";
    p.host = "Workstation";
    return p;
}

TunnelInfo tunnelInfo(int port) {
    TunnelInfo t;
    t.use_tunnel = true;
    t.tunnel_ip = "127.0.0.1";
    t.tunnel_port = static_cast<uint16_t>(port);
    return t;
}

// Writes text and reads back what the peer answers (expected_length bytes).
std::string exchange(Channel& ch, const std::string& text, size_t expected_length) {
    EXPECT_EQ(ch.Write(text.data(), text.size()), ERR_OK);
    EXPECT_EQ(ch.FlushWrite(0), ERR_OK);
    std::string answer(expected_length, '\0');
    if (ch.Read(answer.data(), answer.size()) != ERR_OK) {
        return "(read failed)";
    }
    return answer;
}

// Bytes both ways through an open channel to the echo server, several round trips.
void expectEchoes(Channel& ch) {
    for (int i = 0; i < 3; ++i) {
        std::string text = "round " + std::to_string(i) + " " + std::string(1000 * i, 'x');
        EXPECT_EQ(exchange(ch, text, text.size()), text);
    }
}

// The TLS upgrade with s_server through an open channel, its certificate checked for
// localhost, then a line reversed by the server.
void expectTlsUpgrade(Channel& ch) {
    ch.SetAllowUntrust(false);
    ch.SetSSLHostname("localhost");
    ASSERT_EQ(ch.ConvertToSSLChannel(false), ERR_OK);
    EXPECT_TRUE(ch.isSSL());
    EXPECT_EQ(exchange(ch, "route works\n", 12), "skrow etuor\n");
}

} // namespace

class RoutedChannelTest : public RouteFixture {
protected:
    void SetUp() override {
        RouteFixture::SetUp();
        m_echo = std::make_unique<peer::EchoServer>();
        m_tls = std::make_unique<peer::OpensslServer>(pki(), "target");
    }
    int echoPort() const { return m_echo->port(); }
    int tlsPort() const { return m_tls->port(); }

private:
    std::unique_ptr<peer::EchoServer> m_echo;
    std::unique_ptr<peer::OpensslServer> m_tls;
};

TEST_F(RoutedChannelTest, ProxyChannelThroughTinyproxy) {
    peer::Tinyproxy proxy(dir().path());
    ProxyChannel ch(proxyInfo(proxy.port()));
    ASSERT_EQ(ch.Open("127.0.0.1", echoPort()), ERR_OK);
    EXPECT_EQ(ch.usedAuthType(), PROXY_NO_AUTH);
    expectEchoes(ch);
    ch.Close();
    EXPECT_TRUE(ch.IsClosed());
    // The proxy resolves the target, so it may be a name.
    ASSERT_EQ(ch.Open("localhost", tlsPort()), ERR_OK);
    expectTlsUpgrade(ch);
}

TEST_F(RoutedChannelTest, ProxyChannelWithBasicCredentials) {
    peer::Tinyproxy proxy(dir().path(), "carol", "pw-for-carol");
    ProxyChannel bad(proxyInfo(proxy.port(), "carol", "wrong"));
    EXPECT_EQ(bad.Open("127.0.0.1", echoPort()), ERR_IO);
    EXPECT_TRUE(bad.IsClosed());
    ProxyChannel good(proxyInfo(proxy.port(), "carol", "pw-for-carol"));
    ASSERT_EQ(good.Open("127.0.0.1", tlsPort()), ERR_OK);
    EXPECT_EQ(good.usedAuthType(), PROXY_BASIC_AUTH);
    expectTlsUpgrade(good);
}

TEST_F(RoutedChannelTest, TunnelChannelThroughRelay) {
    peer::Relay relay(pki(), "relay");
    TunnelChannel ch(tunnelInfo(relay.port()));
    ASSERT_EQ(ch.Open("127.0.0.1", echoPort()), ERR_OK);
    EXPECT_FALSE(ch.isSSL());
    expectEchoes(ch);
    ch.Close();
    ASSERT_EQ(ch.Open("127.0.0.1", tlsPort()), ERR_OK);
    expectTlsUpgrade(ch);
}

TEST_F(RoutedChannelTest, TunnelChannelRefusalsFailAndTheChannelOpensAgain) {
    peer::Relay relay(pki(), "relay");
    TunnelChannel ch(tunnelInfo(relay.port()));
    // Nothing listens at the target: the relay reports 402.
    EXPECT_EQ(ch.Open("127.0.0.1", peer::PickFreePort()), ERR_IO);
    EXPECT_TRUE(ch.IsClosed());
    ASSERT_EQ(ch.Open("127.0.0.1", echoPort()), ERR_OK);
    expectEchoes(ch);

    // A relay that answers without a status is never taken for success.
    peer::Relay mute(pki(), "relay", {"--answer", "no-status"});
    TunnelChannel ch2(tunnelInfo(mute.port()));
    EXPECT_EQ(ch2.Open("127.0.0.1", echoPort()), ERR_IO);
    // Nothing listens at the relay address.
    TunnelChannel ch3(tunnelInfo(peer::PickFreePort()));
    EXPECT_EQ(ch3.Open("127.0.0.1", echoPort()), ERR_IO);
}

TEST_F(RoutedChannelTest, RelayCertificateIsAlwaysChecked) {
    // A relay whose certificate names another host, and one the CA bundle does not trust.
    peer::Relay wrong_name(pki(), "wrongname");
    TunnelChannel ch(tunnelInfo(wrong_name.port()));
    ch.SetAllowUntrust(true); // the server connection's setting does not cover the relay
    EXPECT_EQ(ch.Open("127.0.0.1", echoPort()), ERR_IO);

    peer::TestPki other(dir().path() + "/other");
    other.issue("relay", std::string("DNS:") + kRelayHost);
    peer::Relay untrusted(other, "relay");
    TunnelChannel ch2(tunnelInfo(untrusted.port()));
    EXPECT_EQ(ch2.Open("127.0.0.1", echoPort()), ERR_IO);
}

TEST_F(RoutedChannelTest, ProxyTunnelChannelThroughTinyproxyAndRelay) {
    peer::Tinyproxy proxy(dir().path());
    peer::Relay relay(pki(), "relay");
    ProxyTunnelChannel ch(proxyInfo(proxy.port()), tunnelInfo(relay.port()));
    ASSERT_EQ(ch.Open("127.0.0.1", echoPort()), ERR_OK);
    expectEchoes(ch);
    ch.Close();
    ASSERT_EQ(ch.Open("127.0.0.1", tlsPort()), ERR_OK);
    expectTlsUpgrade(ch);
}

TEST_F(RoutedChannelTest, ProxyTunnelChannelThroughNtlmProxyAndRelay) {
    peer::Squid proxy(dir().path());
    peer::Relay relay(pki(), "relay");
    ProxyTunnelChannel ch(proxyInfo(proxy.port(), "dave", "pw"), tunnelInfo(relay.port()));
    ASSERT_EQ(ch.Open("127.0.0.1", tlsPort()), ERR_OK);
    EXPECT_EQ(ch.usedAuthType(), PROXY_NTLMv2_AUTH);
    expectTlsUpgrade(ch);
}

TEST_F(RoutedChannelTest, ProxyTunnelChannelFailsWhenTheProxyRefuses) {
    peer::Tinyproxy proxy(dir().path(), "erin", "right");
    peer::Relay relay(pki(), "relay");
    ProxyTunnelChannel ch(proxyInfo(proxy.port(), "erin", "wrong"), tunnelInfo(relay.port()));
    EXPECT_EQ(ch.Open("127.0.0.1", echoPort()), ERR_IO);
    EXPECT_TRUE(ch.IsClosed());
    // Writing on the closed channel fails.
    EXPECT_EQ(ch.Write("x", 1), ERR_IO);
}

TEST_F(RoutedChannelTest, NullAddressOrBadPortIsAnError) {
    ProxyChannel proxy(proxyInfo(1));
    TunnelChannel tunnel(tunnelInfo(1));
    ProxyTunnelChannel both(proxyInfo(1), tunnelInfo(1));
    Channel* channels[] = {&proxy, &tunnel, &both};
    for (Channel* ch : channels) {
        EXPECT_EQ(ch->Open(static_cast<const char*>(nullptr), 443), ERR_INVAL);
        EXPECT_EQ(ch->Open("", 443), ERR_INVAL);
        EXPECT_EQ(ch->Open("127.0.0.1", -1), ERR_INVAL);
        EXPECT_EQ(ch->Open("127.0.0.1", 65536), ERR_INVAL);
        EXPECT_TRUE(ch->IsClosed());
        EXPECT_EQ(ch->Write("x", 1), ERR_IO);
    }
}
