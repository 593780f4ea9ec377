// The relay tunnel handshake against the relay stand-in: the request, the relay's statuses, the
// answers without a status (a failure, never 0), and the raw bytes that follow a good answer.
#include "wire/proxy/tunnel_handshake.h"

#include "core/error_codes.h"
#include "support/route_fixture.h"
#include "wire/channel.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// A TLS connection to the relay, checked against the test CA and the relay host name, on a
// non-blocking socket; the test drives the handshake on it.
class RelayConnection {
public:
    explicit RelayConnection(int port) {
        m_fd = peer::ConnectLoopback(port);
        if (m_fd < 0) {
            return;
        }
        int fl = fcntl(m_fd, F_GETFL);
        if (fl < 0 || fcntl(m_fd, F_SETFL, fl | O_NONBLOCK) != 0 ||
            Channel::InitSSL(m_ssl, m_ctx, false, false, ustring(RouteFixture::kRelayHost)) != 0 ||
            SSL_set_fd(m_ssl, m_fd) != 1 ||
            Channel::SSLHandshake(m_ssl, timeval{1, 0}, 10, nullptr) != ERR_OK ||
            Channel::CheckPeerVerified(m_ssl) != ERR_OK) {
            m_ok = false;
            return;
        }
        m_ok = true;
    }
    ~RelayConnection() {
        Channel::DeinitSSL(m_ssl, m_ctx, true);
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    bool ok() const { return m_ok; }
    SSL* ssl() const { return m_ssl; }
    int fd() const { return m_fd; }
    // Drops the TLS layer quietly, as the channels do.
    void dropTls() { Channel::DeinitSSL(m_ssl, m_ctx, true); }

private:
    int m_fd = -1;
    SSL* m_ssl = nullptr;
    SSL_CTX* m_ctx = nullptr;
    bool m_ok = false;
};

std::string readExactly(int fd, size_t n) {
    std::string out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) {
            break;
        }
        char buf[256];
        ssize_t got = recv(fd, buf, std::min(sizeof(buf), n - out.size()), 0);
        if (got <= 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(got));
    }
    return out;
}

} // namespace

class TunnelHandshakeTest : public RouteFixture {};

TEST_F(TunnelHandshakeTest, RequestNamesTargetAndCarriesToken) {
    std::string request;
    ASSERT_EQ(MARVTunnelClientRequest("192.168.1", 8080, request), 0);
    EXPECT_EQ(
        request.rfind("GET /marv-tunnel HTTP/1.1\r\nHost: relay.test\r\nUpgrade: MarvessaTunnel\r\n"
                      "X-Target-Host: 192.168.1\r\nX-Target-Port: 8080\r\nX-AuthToken: ",
                      0),
        0u)
        << request;
    // 14 characters of plaintext: a 42-byte token, 56 characters of Base64.
    size_t token_at = request.find("X-AuthToken: ") + 13;
    EXPECT_EQ(request.find("\r\n\r\n", token_at) - token_at, 56u);
    EXPECT_EQ(request.substr(request.size() - 4), "\r\n\r\n");
}

TEST_F(TunnelHandshakeTest, UnsafeOrOverlongTargetsAreRefused) {
    std::string request;
    const char* bad_hosts[] = {"", "host\r\nX-Evil: 1", "a b", "tab\t"};
    for (const char* host : bad_hosts) {
        SCOPED_TRACE(host);
        EXPECT_EQ(MARVTunnelClientRequest(host, 443, request), MARVTUNNEL_CLIENT_BAD_REQUEST);
        EXPECT_TRUE(request.empty());
    }
    EXPECT_EQ(MARVTunnelClientRequest(nullptr, 443, request), MARVTUNNEL_CLIENT_BAD_REQUEST);
    EXPECT_EQ(MARVTunnelClientRequest("host", -1, request), MARVTUNNEL_CLIENT_BAD_REQUEST);
    EXPECT_EQ(MARVTunnelClientRequest("host", 65536, request), MARVTUNNEL_CLIENT_BAD_REQUEST);
    // The request must fit 1023 bytes: the host appears twice in it (once inside the token).
    std::string fits(300, 'h');
    EXPECT_EQ(MARVTunnelClientRequest(fits.c_str(), 443, request), 0);
    EXPECT_LE(request.size(), 1023u);
    std::string too_long(500, 'h');
    EXPECT_EQ(MARVTunnelClientRequest(too_long.c_str(), 443, request),
              MARVTUNNEL_CLIENT_BAD_REQUEST);
    EXPECT_EQ(MARVTunnelClientHandshake(nullptr, "host", 1, 1, 0, 1),
              MARVTUNNEL_CLIENT_BAD_REQUEST);
}

TEST_F(TunnelHandshakeTest, AcceptedTargetCarriesRawBytesAfterTheAnswer) {
    peer::EchoServer echo;
    peer::Relay relay(pki(), "relay");
    RelayConnection conn(relay.port());
    ASSERT_TRUE(conn.ok());
    ASSERT_EQ(MARVTunnelClientHandshake(conn.ssl(), "127.0.0.1", echo.port(), 1, 0, 10),
              MARVTUNNEL_OK);
    conn.dropTls();
    const std::string text = "plain bytes through the relay";
    ASSERT_EQ(send(conn.fd(), text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
    EXPECT_EQ(readExactly(conn.fd(), text.size()), text);
}

// One relay behaviour and the handshake's result.
struct RelayCase {
    const char* name;
    std::vector<std::string> relay_options;
    bool target_listens;
    int result;
};

TEST_F(TunnelHandshakeTest, RelayAnswersTable) {
    const RelayCase cases[] = {
        // The relay's own refusals come back as its status.
        {"target refuses", {}, false, MARVTUNNEL_ERR_CONN_FAILED},
        {"fixed status 401", {"--answer", "status=401"}, true, MARVTUNNEL_ERR_BAD_TARGET},
        {"relay with other token keys",
         {"--token-keys", "1:2:0001020304050607"},
         true,
         MARVTUNNEL_ERR_BAD_TARGET},
        // No status is never success.
        {"answer without status", {"--answer", "no-status"}, true, MARVTUNNEL_CLIENT_NO_STATUS},
        {"closed without answer", {"--answer", "close"}, true, MARVTUNNEL_CLIENT_NO_STATUS},
        {"silent relay", {"--answer", "silent"}, true, MARVTUNNEL_CLIENT_READ_FAILED},
    };
    for (const RelayCase& c : cases) {
        SCOPED_TRACE(c.name);
        peer::EchoServer echo;
        int port = c.target_listens ? echo.port() : peer::PickFreePort();
        peer::Relay relay(pki(), "relay", c.relay_options);
        RelayConnection conn(relay.port());
        ASSERT_TRUE(conn.ok());
        // One-second limit: the silent relay ends the wait after a second of silence.
        EXPECT_EQ(MARVTunnelClientHandshake(conn.ssl(), "127.0.0.1", port, 0, 250000, 1), c.result);
    }
}

TEST_F(TunnelHandshakeTest, RelayCertificateIsCheckedAgainstItsHostName) {
    peer::Relay relay(pki(), "wrongname");
    RelayConnection conn(relay.port());
    EXPECT_FALSE(conn.ok());
}
