// The certificate a user accepted, against the storage-server stand-in run as a real process
// with certificates made by openssl: a verified certificate passes, allowing untrusted ones
// without a pin passes any, with a pin only that one; a refused upgrade names the certificate
// the server showed, exactly as openssl prints it; and the stand-in's certificate change after
// N handshakes, which the pin tests rely on.
#include "core/error_codes.h"
#include "support/kexhold_lite.h"
#include "support/openssl_server.h"
#include "support/temp_dir.h"
#include "support/wire_bytes.h"
#include "wire/channel.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"
#include "wire/ssl_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

using testsupport::CertFiles;
using testsupport::KexholdLite;
using testsupport::TestPki;

namespace {

// Takes its argument by value, so the caller's pin keeps its case. The lambda takes unsigned char
// because toupper is undefined for negative char values.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

} // namespace

class CertificatePinTest : public ::testing::Test {
protected:
    // One set of certificates for the whole suite: openssl runs take time.
    static void SetUpTestSuite() {
        // Held by pointer so that the directory lives exactly from here to TearDownTestSuite; the
        // servers are given certificate files made in it.
        dir = new TempDir();
        TestPki pki(dir->path());
        ca = pki.makeCa("ca");
        // The leaf and both self-signed certificates carry the same subject and names, so a host
        // name check cannot tell them apart. Only the signer and the fingerprint differ.
        leaf = pki.makeLeaf("leaf", ca, "/CN=nas.test", "DNS:nas.test,IP:127.0.0.1");
        self_a = pki.makeSelfSigned("self-a", "/CN=nas.test", "DNS:nas.test,IP:127.0.0.1");
        self_b = pki.makeSelfSigned("self-b", "/CN=nas.test", "DNS:nas.test,IP:127.0.0.1");
        pin_leaf = TestPki::sha256Fingerprint(leaf.cert);
        pin_a = TestPki::sha256Fingerprint(self_a.cert);
        pin_b = TestPki::sha256Fingerprint(self_b.cert);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // The CA path is shared by all channels in the process, so it is set again before each test
    // rather than relying on what ran earlier.
    void SetUp() override { Channel::SetVerifyCAPath(ustring(ca.cert)); }

    // A channel to port upgraded as the client with these settings; shown gets the fingerprint
    // the channel reports afterwards.
    static int upgrade(int port, bool allow_untrust, const std::string& host,
                       const std::string& pin, std::string& shown) {
        // An early return below leaves shown as the caller passed it.
        Channel ch(Channel::kDefaultCapacity);
        int rc = ch.Open("127.0.0.1", port);
        if (rc != ERR_OK) {
            return rc;
        }
        // Written while the channel is still plain; the TLS handshake may only follow this
        // request.
        rc = ProtoWriteSSLServiceRequest(ch);
        if (rc != ERR_OK) {
            return rc;
        }
        // The three settings have to be in place before ConvertToSSLChannel, which decides on the
        // certificate during the upgrade.
        ch.SetAllowUntrust(allow_untrust);
        ch.SetSSLHostname(ustring(host));
        ch.SetSSLPin(ustring(pin));
        rc = ch.ConvertToSSLChannel(false);
        // Read before rc is looked at, because a refused upgrade must report the fingerprint too.
        shown = ch.PeerFingerprint().str();
        // Holds in both directions: a refused upgrade must not leave the channel marked as TLS.
        EXPECT_EQ(ch.isSSL(), rc == ERR_OK);
        return rc;
    }
    // The one-shot connection test with the same settings.
    static int oneShot(int port, bool allow_untrust, const std::string& host,
                       const std::string& pin) {
        int version = 0;
        ustring serial;
        ustring id;
        // Makes a connection of its own, with default proxy and tunnel settings. Only the return
        // code matters here; version, serial and id are dropped.
        return ProtoTestConnectionProxyTunnel("127.0.0.1", port, ProxyInfo(), TunnelInfo(), true,
                                              ServerTlsCheck{allow_untrust, host, pin}, version,
                                              serial, id, nullptr);
    }

    static TempDir* dir;
    static CertFiles ca, leaf, self_a, self_b;
    static std::string pin_leaf, pin_a, pin_b;
};

TempDir* CertificatePinTest::dir = nullptr;
CertFiles CertificatePinTest::ca;
CertFiles CertificatePinTest::leaf;
CertFiles CertificatePinTest::self_a;
CertFiles CertificatePinTest::self_b;
std::string CertificatePinTest::pin_leaf;
std::string CertificatePinTest::pin_a;
std::string CertificatePinTest::pin_b;

TEST_F(CertificatePinTest, OpensslAndTheChannelAgreeOnFingerprints) {
    // SHA-256 gives 32 bytes, so 64 hex digits without separators.
    EXPECT_EQ(pin_a.size(), 64u);
    EXPECT_NE(pin_a, pin_b);
    EXPECT_TRUE(FingerprintMatchesPin(ustring(pin_a), ustring(upper(pin_a))));
    EXPECT_FALSE(FingerprintMatchesPin(ustring(pin_a), ustring(pin_b)));
    // A prefix is no match, even when only the last digit is absent.
    EXPECT_FALSE(FingerprintMatchesPin(ustring(pin_a), ustring(pin_a.substr(0, 63))));
    // Two empty strings must not match: a null certificate yields an empty fingerprint, as the
    // next check shows, and that must not satisfy an empty pin.
    EXPECT_FALSE(FingerprintMatchesPin(ustring(), ustring()));
    EXPECT_EQ(CertificateSha256Hex(nullptr), ustring());
}

TEST_F(CertificatePinTest, WhichCertificatesPass) {
    TempDir state_leaf;
    TempDir state_a;
    // Both servers run through the whole loop, and each row picks one by its port.
    KexholdLite with_leaf(state_leaf.path(), {"--cert", leaf.cert, "--key", leaf.key});
    KexholdLite with_a(state_a.path(), {"--cert", self_a.cert, "--key", self_a.key});
    struct Case {
        const char* what;
        bool ca_signed; // the server shows the CA-signed leaf, else self-signed A
        bool allow_untrust;
        std::string host;
        std::string pin;
        int expected;
    };
    // The pin counts only once verification has failed and untrusted certificates are allowed. The
    // leaf verifies for nas.test, so pin_a is ignored there; for files.example the name is wrong,
    // so pin_a is refused and pin_leaf passes. The damaged pin has 63 digits and must be refused,
    // not treated as no pin.
    const Case cases[] = {
        {"verified", true, false, "nas.test", "", ERR_OK},
        {"verified, a pin of another certificate changes nothing", true, true, "nas.test", pin_a,
         ERR_OK},
        {"signed for another name, pinned elsewhere", true, true, "files.example", pin_a,
         ERR_SSL_VERIFY_FAIL},
        {"signed for another name, pinned to it", true, true, "files.example", pin_leaf, ERR_OK},
        {"untrusted, no pin: any certificate", false, true, "", "", ERR_OK},
        {"untrusted, pin matches", false, true, "nas.test", pin_a, ERR_OK},
        {"untrusted, pin matches in capitals", false, true, "nas.test", upper(pin_a), ERR_OK},
        {"untrusted, pin matches, no host", false, true, "", pin_a, ERR_OK},
        {"untrusted, pin of another certificate", false, true, "nas.test", pin_b,
         ERR_SSL_VERIFY_FAIL},
        {"untrusted, pin of another certificate, no host", false, true, "", pin_b,
         ERR_SSL_VERIFY_FAIL},
        {"untrusted, a damaged pin", false, true, "nas.test", pin_a.substr(1), ERR_SSL_VERIFY_FAIL},
        {"not allowed: a pin alone trusts nothing", false, false, "nas.test", pin_a,
         ERR_SSL_VERIFY_FAIL},
        {"not allowed, no pin", false, false, "nas.test", "", ERR_SSL_VERIFY_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int port = c.ca_signed ? with_leaf.port() : with_a.port();
        std::string shown;
        EXPECT_EQ(upgrade(port, c.allow_untrust, c.host, c.pin, shown), c.expected);
        // Whatever the verdict, the fingerprint is the one openssl gives of the served file.
        EXPECT_EQ(shown, c.ca_signed ? pin_leaf : pin_a);
        // The one-shot test must reach the same verdict as the step-by-step upgrade for every row.
        EXPECT_EQ(oneShot(port, c.allow_untrust, c.host, c.pin), c.expected);
    }
}

TEST_F(CertificatePinTest, ARefusalNamesBothCertificatesInTheLog) {
    TempDir state;
    KexholdLite server(state.path(), {"--cert", self_a.cert, "--key", self_a.key});
    // Has to exist before the upgrade, so that the refusal is logged while it captures.
    wirebytes::LogCapture log({"channel_debug"});
    std::string shown;
    // Untrusted certificates are allowed here, so the refusal comes from the pin: the server shows
    // A while B is the accepted one.
    ASSERT_EQ(upgrade(server.port(), true, "nas.test", pin_b, shown), ERR_SSL_VERIFY_FAIL);
    const std::string text = log.text();
    EXPECT_NE(text.find("the server showed the certificate " + pin_a + ", the accepted one is " +
                        pin_b),
              std::string::npos)
        << text;
}

TEST_F(CertificatePinTest, TheServerShowsAnotherCertificateFromTheNthHandshakeOn) {
    TempDir state;
    // With a count of 3, handshakes 1 and 2 show A, and the third and later ones show B.
    KexholdLite server(state.path(), {"--cert", self_a.cert, "--key", self_a.key, "--cert-after",
                                      "3", self_b.cert, self_b.key});
    const std::string expected[] = {pin_a, pin_a, pin_b, pin_b};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i + 1);
        std::string shown;
        // The pin stays at A throughout, so the verdict follows the certificate: handshake 2
        // passes, handshake 3 is refused. Each pass must cost exactly one handshake, so an added
        // oneShot() call would shift the expected sequence.
        EXPECT_EQ(upgrade(server.port(), true, "nas.test", pin_a, shown),
                  expected[i] == pin_a ? ERR_OK : ERR_SSL_VERIFY_FAIL);
        EXPECT_EQ(shown, expected[i]);
    }
    EXPECT_TRUE(server.waitForLine("certificate changed at handshake 3"));
}

TEST_F(CertificatePinTest, TheStandInRefusesAMissingSecondCertificate) {
    TempDir state;
    EXPECT_THROW(KexholdLite(state.path(), {"--cert-after", "2", state.file("none.pem"),
                                            state.file("none.key")}),
                 std::runtime_error);
    // Here the files exist and the count is at fault: handshakes are numbered from 1, so 0 names
    // none, and x is not a number.
    for (const char* n : {"0", "x"}) {
        SCOPED_TRACE(n);
        EXPECT_THROW(
            KexholdLite(state.path(), {"--cert-after", n, self_b.cert, self_b.key}),
            std::runtime_error);
    }
}
