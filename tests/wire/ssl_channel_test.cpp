// TLS on a channel against real peers: `openssl s_server` with certificates made by the openssl
// program (chains, wrong CAs, self-signed, name and address rules, SNI), `openssl s_client` and
// our own client against the channel's server mode, handshakes that stall, and vanished peers.
#include "wire/channel.h"

#include "core/error_codes.h"
#include "support/loopback_peer.h"
#include "support/openssl_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

using testsupport::CertFiles;
using testsupport::LoopbackListener;
using testsupport::OpensslClient;
using testsupport::OpensslServer;
using testsupport::TestPki;
using testsupport::UniqueFd;

namespace {

// The certificates every case needs, made once per test program run.
struct Certs {
    TempDir dir;
    CertFiles ca;
    CertFiles other_ca;
    CertFiles good;         // CN=localhost, SAN DNS:localhost, signed by ca
    CertFiles wrong_ca;     // as good, signed by other_ca
    CertFiles self_signed;  // CN=localhost, SAN DNS:localhost, its own issuer
    CertFiles cn_only;      // CN=localhost, no SAN
    CertFiles san_mismatch; // CN=localhost, SAN DNS:other.test
    CertFiles wildcard;     // SAN DNS:*.example.test
    CertFiles partial_wildcard; // SAN DNS:f*.example.test
    CertFiles ip;           // SAN IP:127.0.0.1
    CertFiles sni_default;  // SAN DNS:default.test (served without SNI)
    CertFiles sni_named;    // SAN DNS:sni.test (served when SNI says sni.test)
};

class SslChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_certs = std::make_unique<Certs>();
        TestPki pki(s_certs->dir.path());
        Certs& c = *s_certs;
        c.ca = pki.makeCa("ca");
        c.other_ca = pki.makeCa("other-ca");
        c.good = pki.makeLeaf("good", c.ca, "/CN=localhost", "DNS:localhost");
        c.wrong_ca = pki.makeLeaf("wrong-ca", c.other_ca, "/CN=localhost", "DNS:localhost");
        c.self_signed = pki.makeSelfSigned("self", "/CN=localhost", "DNS:localhost");
        c.cn_only = pki.makeLeaf("cn-only", c.ca, "/CN=localhost", "");
        c.san_mismatch = pki.makeLeaf("san-mismatch", c.ca, "/CN=localhost", "DNS:other.test");
        c.wildcard = pki.makeLeaf("wildcard", c.ca, "/CN=wild", "DNS:*.example.test");
        c.partial_wildcard =
            pki.makeLeaf("partial-wildcard", c.ca, "/CN=partial", "DNS:f*.example.test");
        c.ip = pki.makeLeaf("ip", c.ca, "/CN=addr", "IP:127.0.0.1");
        c.sni_default = pki.makeLeaf("sni-default", c.ca, "/CN=default.test", "DNS:default.test");
        c.sni_named = pki.makeLeaf("sni-named", c.ca, "/CN=sni.test", "DNS:sni.test");
    }
    static void TearDownTestSuite() { s_certs.reset(); }

    void SetUp() override { Channel::SetVerifyCAPath(s_certs->ca.cert); }
    void TearDown() override {
        Channel::SetVerifyCAPath("");
        Channel::SetCERTPath("");
        Channel::SetPriKeyPath("");
    }

    static const Certs& certs() { return *s_certs; }

    // Connects ch to server and upgrades it as a client.
    static int upgradeTo(Channel& ch, OpensslServer& server, const std::string& host,
                         bool allow_untrust) {
        EXPECT_EQ(ch.Open("127.0.0.1", server.port()), ERR_OK);
        ch.SetSSLHostname(host);
        ch.SetAllowUntrust(allow_untrust);
        return ch.ConvertToSSLChannel(false);
    }

    // One line through s_server's reversing echo.
    static std::string echo(Channel& ch, const std::string& line) {
        if (ch.Write(line.data(), line.size()) != ERR_OK || ch.FlushWrite(0) != ERR_OK) {
            return "(write failed)";
        }
        std::string back(line.size(), '\0');
        if (ch.Read(back.data(), back.size()) != ERR_OK) {
            return "(read failed)";
        }
        return back;
    }

private:
    static inline std::unique_ptr<Certs> s_certs;
};

struct VerifyCase {
    const char* name;
    CertFiles Certs::*leaf;
    const char* host;
    bool allow_untrust;
    int expected;
};

class SslVerify : public SslChannelTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(SslVerify, ServerCertificateIsJudgedByChainAndName) {
    const VerifyCase& c = GetParam();
    OpensslServer server(certs().*(c.leaf));
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(upgradeTo(ch, server, c.host, c.allow_untrust), c.expected);
    if (c.expected == ERR_OK) {
        EXPECT_TRUE(ch.isSSL());
        EXPECT_EQ(echo(ch, "hello\n"), "olleh\n");
    } else {
        // A refused certificate leaves the connection open in plain mode.
        EXPECT_FALSE(ch.isSSL());
        EXPECT_FALSE(ch.IsClosed());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, SslVerify,
    ::testing::Values(
        // chains
        VerifyCase{"GoodChain", &Certs::good, "localhost", false, ERR_OK},
        VerifyCase{"GoodChainRefusedWithoutAnExpectedName", &Certs::good, "", false,
                   ERR_SSL_VERIFY_FAIL},
        VerifyCase{"WrongCa", &Certs::wrong_ca, "localhost", false, ERR_SSL_VERIFY_FAIL},
        VerifyCase{"SelfSigned", &Certs::self_signed, "localhost", false, ERR_SSL_VERIFY_FAIL},
        VerifyCase{"SelfSignedWhenUntrustAllowed", &Certs::self_signed, "elsewhere.test", true,
                   ERR_OK},
        // names
        VerifyCase{"NameIgnoresCase", &Certs::good, "LocalHost", false, ERR_OK},
        VerifyCase{"NameMismatch", &Certs::good, "other.test", false, ERR_SSL_VERIFY_FAIL},
        VerifyCase{"CommonNameWithoutSan", &Certs::cn_only, "localhost", false, ERR_OK},
        VerifyCase{"CommonNameWithoutSanMismatch", &Certs::cn_only, "other.test", false,
                   ERR_SSL_VERIFY_FAIL},
        VerifyCase{"CommonNameIgnoredBesideDnsSan", &Certs::san_mismatch, "localhost", false,
                   ERR_SSL_VERIFY_FAIL},
        VerifyCase{"DnsSanMatch", &Certs::san_mismatch, "other.test", false, ERR_OK},
        VerifyCase{"WildcardOneLabel", &Certs::wildcard, "a.example.test", false, ERR_OK},
        VerifyCase{"WildcardNotBareDomain", &Certs::wildcard, "example.test", false,
                   ERR_SSL_VERIFY_FAIL},
        VerifyCase{"WildcardNotTwoLabels", &Certs::wildcard, "a.b.example.test", false,
                   ERR_SSL_VERIFY_FAIL},
        // the wildcard must be the whole left label: f* would also vouch for any f-name
        VerifyCase{"PartialWildcardRefused", &Certs::partial_wildcard, "foo.example.test", false,
                   ERR_SSL_VERIFY_FAIL},
        VerifyCase{"WholeLabelWildcardForTheSameName", &Certs::wildcard, "foo.example.test", false,
                   ERR_OK},
        // addresses
        VerifyCase{"IpSan", &Certs::ip, "127.0.0.1", false, ERR_OK},
        VerifyCase{"IpSanOtherAddress", &Certs::ip, "127.0.0.2", false, ERR_SSL_VERIFY_FAIL},
        VerifyCase{"AddressAgainstDnsSan", &Certs::good, "127.0.0.1", false, ERR_SSL_VERIFY_FAIL}),
    [](const ::testing::TestParamInfo<VerifyCase>& i) { return std::string(i.param.name); });

TEST_F(SslChannelTest, HostNameIsSentAsSni) {
    // Without SNI the server shows default.test and the name check fails.
    OpensslServer server(certs().sni_default,
                         {"-servername", "sni.test", "-cert2", certs().sni_named.cert, "-key2",
                          certs().sni_named.key});
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(upgradeTo(ch, server, "sni.test", false), ERR_OK);
    EXPECT_EQ(echo(ch, "sni\n"), "ins\n");
}

TEST_F(SslChannelTest, EmptyCaPathUsesTheSystemTrustStore) {
    // Our test CA is not in the system store, so the chain is refused (not a set-up failure).
    Channel::SetVerifyCAPath("");
    OpensslServer server(certs().good);
    Channel ch(Channel::kDefaultCapacity);
    EXPECT_EQ(upgradeTo(ch, server, "localhost", false), ERR_SSL_VERIFY_FAIL);
}

TEST_F(SslChannelTest, MissingCaFileFailsBeforeTheHandshake) {
    TempDir dir;
    Channel::SetVerifyCAPath(dir.file("none.pem"));
    OpensslServer server(certs().good);
    Channel ch(Channel::kDefaultCapacity);
    EXPECT_EQ(upgradeTo(ch, server, "localhost", false), ERR_IO);
    EXPECT_FALSE(ch.isSSL());
}

TEST_F(SslChannelTest, NewChannelChecksCertificatesByDefault) {
    Channel ch(Channel::kDefaultCapacity);
    EXPECT_FALSE(ch.IsAllowingUntrust());
    OpensslServer server(certs().self_signed);
    ASSERT_EQ(ch.Open("127.0.0.1", server.port()), ERR_OK);
    ch.SetSSLHostname("localhost");
    EXPECT_EQ(ch.ConvertToSSLChannel(false), ERR_SSL_VERIFY_FAIL);
}

TEST_F(SslChannelTest, CheckedUpgradeWithoutAHostNameIsRefused) {
    // A chain check alone would let any certificate of a trusted authority pass.
    OpensslServer server(certs().good);
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ch.Open("127.0.0.1", server.port()), ERR_OK);
    EXPECT_EQ(ch.ConvertToSSLChannel(false), ERR_SSL_VERIFY_FAIL);
    EXPECT_FALSE(ch.isSSL());
    EXPECT_FALSE(ch.IsClosed());
    // A connection whose user allowed untrusted certificates needs no name.
    ch.SetAllowUntrust(true);
    EXPECT_EQ(ch.ConvertToSSLChannel(false), ERR_OK);
    EXPECT_EQ(echo(ch, "no name\n"), "eman on\n");
}

TEST_F(SslChannelTest, PlainBytesReadAheadBeforeTheUpgradeAreRefused) {
    // Bytes a peer sent in plain text ahead of the upgrade must never come out of the channel
    // as if they had arrived through TLS.
    auto [a, b] = testsupport::tcpPair();
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ch.Open(a.release(), true), ERR_OK);
    ch.SetSSLHostname("localhost");
    ASSERT_EQ(::send(b.get(), "ab", 2, MSG_NOSIGNAL), 2);
    uint8_t first = 0;
    ASSERT_EQ(ch.ReadByte(&first), ERR_OK);
    ASSERT_EQ(first, 'a');
    if (ch.readBuffered() == 0) {
        uint8_t second = 0;
        ASSERT_EQ(ch.ReadByte(&second), ERR_OK); // the peer's bytes came in two reads
        GTEST_SKIP() << "the second byte was not read ahead";
    }
    EXPECT_EQ(ch.ConvertToSSLChannel(false), ERR_IO);
    EXPECT_FALSE(ch.isSSL());
}

TEST_F(SslChannelTest, UpgradeAgainChangesNothingAndCloseReturnsToPlain) {
    OpensslServer server(certs().good);
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(upgradeTo(ch, server, "localhost", false), ERR_OK);
    EXPECT_EQ(ch.ConvertToSSLChannel(false), ERR_OK);
    EXPECT_TRUE(ch.isSSL());
    EXPECT_EQ(echo(ch, "again\n"), "niaga\n");
    ch.Close();
    EXPECT_TRUE(ch.IsClosed());
    EXPECT_FALSE(ch.isSSL());
    EXPECT_EQ(ch.ConvertToSSLChannel(false), ERR_IO); // nothing to upgrade
}

// ---- handshakes that stall ----

TEST_F(SslChannelTest, StalledHandshakeEndsWhenTheAbortFlagIsSet) {
    LoopbackListener silent; // takes the connection, never answers
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ch.Open("127.0.0.1", silent.port()), ERR_OK);
    ch.SetSSLHostname("localhost");
    UniqueFd peer = silent.accept();
    ASSERT_TRUE(peer.valid());
    int flag = 0;
    ch.SetFlag(&flag);
    ch.SetTimeout(0);
    int rc = ERR_OK;
    std::thread t([&] { rc = ch.ConvertToSSLChannel(false); });
    // The client hello has arrived: the handshake now waits for an answer that never comes.
    ASSERT_TRUE(testsupport::waitFor(peer.get(), POLLIN, std::chrono::seconds(20)));
    setAbortFlag(&flag, 1);
    t.join();
    EXPECT_EQ(rc, ERR_INT);
    EXPECT_FALSE(ch.isSSL());
    EXPECT_FALSE(ch.IsClosed());
}

TEST_F(SslChannelTest, StalledHandshakeEndsAtTheIdleLimit) {
    LoopbackListener silent;
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ch.Open("127.0.0.1", silent.port()), ERR_OK);
    UniqueFd peer = silent.accept();
    ch.SetSSLHostname("localhost");
    ch.SetTimeout(1);
    EXPECT_EQ(ch.ConvertToSSLChannel(false), ERR_IO);
    EXPECT_FALSE(ch.isSSL());
}

// ---- server mode ----

TEST_F(SslChannelTest, ServerModeWithoutCertificateOrKeyFails) {
    auto [a, b] = testsupport::tcpPair();
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ch.Open(a.release(), true), ERR_OK);
    EXPECT_EQ(ch.ConvertToSSLChannel(true), ERR_IO);
    Channel::SetCERTPath(certs().good.cert);
    EXPECT_EQ(ch.ConvertToSSLChannel(true), ERR_IO); // key still missing
    EXPECT_FALSE(ch.isSSL());
    EXPECT_FALSE(ch.IsClosed());
}

TEST_F(SslChannelTest, ServerModeServesOpensslClient) {
    Channel::SetCERTPath(certs().good.cert);
    Channel::SetPriKeyPath(certs().good.key);
    LoopbackListener l;
    OpensslClient client(l.port(), certs().ca.cert, "localhost");
    UniqueFd conn = l.accept();
    ASSERT_TRUE(conn.valid());
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ch.Open(conn.release(), true), ERR_OK);
    ASSERT_EQ(ch.ConvertToSSLChannel(true), ERR_OK);
    ASSERT_TRUE(client.process().writeInput("ping\n"));
    std::string got(5, '\0');
    ASSERT_EQ(ch.Read(got.data(), 5), ERR_OK);
    EXPECT_EQ(got, "ping\n");
    ASSERT_EQ(ch.Write("pong\n", 5), ERR_OK);
    ASSERT_EQ(ch.FlushWrite(0), ERR_OK);
    EXPECT_EQ(client.process().readOutput(5), "pong\n");
}

TEST_F(SslChannelTest, OwnClientAndServerMoveBulkDataBothWays) {
    Channel::SetCERTPath(certs().good.cert);
    Channel::SetPriKeyPath(certs().good.key);
    std::string data(3u << 20, '\0');
    std::mt19937 gen(5);
    for (char& c : data) {
        c = static_cast<char>(gen());
    }
    LoopbackListener l;
    int server_rc = ERR_SYS;
    std::thread server([&] {
        UniqueFd conn = l.accept();
        Channel s(Channel::kDefaultCapacity);
        if (s.Open(conn.release(), true) != ERR_OK || s.ConvertToSSLChannel(true) != ERR_OK) {
            return;
        }
        // Echo in ring-sized pieces.
        std::string buf(Channel::kDefaultCapacity, '\0');
        for (size_t off = 0; off < data.size(); off += buf.size()) {
            size_t n = std::min(buf.size(), data.size() - off);
            if (s.Read(buf.data(), n) != ERR_OK || s.Write(buf.data(), n) != ERR_OK ||
                s.FlushWrite(0) != ERR_OK) {
                server_rc = ERR_IO;
                return;
            }
        }
        server_rc = ERR_OK;
    });
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ch.Open("127.0.0.1", l.port()), ERR_OK);
    ch.SetSSLHostname("localhost");
    ASSERT_EQ(ch.ConvertToSSLChannel(false), ERR_OK);
    // One thread per channel: interleave sending and reading, staying ahead of the echo by more
    // than the server's piece so that neither side waits for the other.
    std::string back(data.size(), '\0');
    const size_t piece = 50000;
    const size_t lead = Channel::kDefaultCapacity + piece;
    size_t sent = 0;
    size_t got = 0;
    int rc = ERR_OK;
    while (got < data.size() && rc == ERR_OK) {
        if (sent < data.size()) {
            size_t n = std::min(piece, data.size() - sent);
            rc = ch.Write(data.data() + sent, n);
            if (rc == ERR_OK) {
                rc = ch.FlushWrite(0);
            }
            sent += n;
        }
        size_t n = sent == data.size() ? data.size() - got : (got + lead <= sent ? piece : 0);
        if (rc == ERR_OK && n > 0) {
            rc = ch.Read(back.data() + got, n);
            got += n;
        }
    }
    server.join();
    EXPECT_EQ(rc, ERR_OK);
    EXPECT_EQ(server_rc, ERR_OK);
    EXPECT_TRUE(back == data) << "echoed stream differs";
}

// A channel at rest, plain and in TLS: a connection the peer ended (with or without the TLS
// close notification) reads as ended; an open one (after the server's session tickets) or one
// with bytes waiting does not, and the look takes none of those bytes.
TEST_F(SslChannelTest, PeerEndedTellsAnEndedConnectionFromAnOpenOne) {
    Channel::SetCERTPath(certs().good.cert);
    Channel::SetPriKeyPath(certs().good.key);
    enum class Peer { kStays, kSends, kCloses, kDrops };
    const struct {
        const char* name;
        bool tls;
        Peer peer;
        bool ended;
    } cases[] = {
        {"plain, open", false, Peer::kStays, false},
        {"plain, bytes waiting", false, Peer::kSends, false},
        {"plain, closed", false, Peer::kCloses, true},
        {"tls, open", true, Peer::kStays, false},
        {"tls, bytes waiting", true, Peer::kSends, false},
        {"tls, closed with the notification", true, Peer::kCloses, true},
        {"tls, dropped without the notification", true, Peer::kDrops, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackListener l;
        std::atomic<bool> acted{false};
        std::atomic<bool> checked{false};
        std::thread server([&] {
            UniqueFd conn = l.accept();
            Channel s(Channel::kDefaultCapacity);
            if (s.Open(conn.release(), true) != ERR_OK ||
                (c.tls && s.ConvertToSSLChannel(true) != ERR_OK)) {
                acted = true;
                return;
            }
            if (c.peer == Peer::kSends) {
                EXPECT_EQ(s.Write("hi", 2), ERR_OK);
                EXPECT_EQ(s.FlushWrite(0), ERR_OK);
            } else if (c.peer == Peer::kCloses) {
                s.Close();
            } else if (c.peer == Peer::kDrops) {
                ::shutdown(s.getFd(), SHUT_RDWR); // the end of stream goes out, no notification
            }
            acted = true;
            while (!checked) {
                std::this_thread::yield();
            }
        });
        Channel ch(Channel::kDefaultCapacity);
        ASSERT_EQ(ch.Open("127.0.0.1", l.port()), ERR_OK);
        if (c.tls) {
            ch.SetSSLHostname("localhost");
            ASSERT_EQ(ch.ConvertToSSLChannel(false), ERR_OK);
        }
        while (!acted) {
            std::this_thread::yield();
        }
        if (c.ended) {
            // The end may reach the socket a moment after the peer made it.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            bool ended = false;
            while (!(ended = ch.PeerEnded()) && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_TRUE(ended);
        } else {
            // What the peer sent (bytes, session tickets) has reached the socket first.
            pollfd p{ch.getFd(), POLLIN, 0};
            (void)::poll(&p, 1, c.peer == Peer::kStays && !c.tls ? 0 : 2000);
            EXPECT_FALSE(ch.PeerEnded());
        }
        EXPECT_EQ(ch.PeerEnded(), c.ended); // looking again changes nothing
        if (c.peer == Peer::kSends) {
            char back[2] = {};
            EXPECT_EQ(ch.Read(back, 2), ERR_OK);
            EXPECT_EQ(std::string(back, 2), "hi");
        }
        checked = true;
        server.join();
    }
    Channel closed(Channel::kDefaultCapacity);
    EXPECT_TRUE(closed.PeerEnded());
}

TEST_F(SslChannelTest, WritingToAVanishedTlsPeerFailsWithoutSignal) {
    struct sigaction old {};
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old); // a SIGPIPE would end this test program
    Channel::SetCERTPath(certs().good.cert);
    Channel::SetPriKeyPath(certs().good.key);
    LoopbackListener l;
    std::atomic<bool> server_done{false};
    std::thread server([&] {
        UniqueFd conn = l.accept();
        Channel s(Channel::kDefaultCapacity);
        if (s.Open(conn.release(), true) == ERR_OK && s.ConvertToSSLChannel(true) == ERR_OK) {
            s.Close();
        }
        server_done = true;
    });
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ch.Open("127.0.0.1", l.port()), ERR_OK);
    ch.SetSSLHostname("localhost");
    ASSERT_EQ(ch.ConvertToSSLChannel(false), ERR_OK);
    server.join();
    ASSERT_TRUE(server_done.load());
    const std::string block(16384, 'q');
    int rc = ERR_OK;
    for (int i = 0; i < 1000 && rc == ERR_OK; ++i) {
        rc = ch.Write(block.data(), block.size());
        if (rc == ERR_OK) {
            rc = ch.FlushWrite(0);
        }
    }
    EXPECT_EQ(rc, ERR_IO);
    char c;
    EXPECT_EQ(ch.Read(&c, 1), ERR_IO);
    sigaction(SIGPIPE, &old, nullptr);
}

} // namespace
