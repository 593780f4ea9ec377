// The certificate the user saw, through the tray application's server requests against
// kexhold-lite run with certificates made by openssl: a refused listing names the certificate
// shown, trusting that fingerprint lists, and every request and the route test honour the pin.
#include "desk/app/route_discovery.h"
#include "desk/app/ui_server_requests.h"

#include "core/error_codes.h"
#include "outside_programs.h"
#include "support/kexhold_lite.h"
#include "support/openssl_server.h"
#include "support/temp_dir.h"
#include "wire/channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

using testsupport::CertFiles;
using testsupport::KexholdLite;
using testsupport::TestPki;

namespace {

// Makes the share on disk and returns the options that serve it. The account, session, share
// number 1 and a.txt are repeated in connection() and in the request table, so they have to change
// together.
std::vector<std::string> accountAndShare(const std::string& root) {
    testsupport::MakeShareFolder(root, "docs", "sub");
    testsupport::WriteShareFile(root, "docs", "a.txt", "a");
    return {"--account", "alice:secret-a", "--session", "S-ALICE-0001:alice",
            "--share",   "1:docs",         "--grant",   "1:alice:read-write"};
}

class CertificatePinRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseBuiltKexhold();
        TestPki pki(m_dir.file("pki"));
        std::filesystem::create_directories(m_dir.file("pki"));
        m_ca = pki.makeCa("ca");
        m_leaf = pki.makeLeaf("leaf", m_ca, "/CN=localhost", "DNS:localhost,IP:127.0.0.1");
        // The two self-signed certificates carry the same subject and names, so a test that tells
        // them apart can do so only by the certificate itself, which the fingerprints below stand
        // for.
        m_self_a = pki.makeSelfSigned("self-a", "/CN=localhost", "DNS:localhost");
        m_self_b = pki.makeSelfSigned("self-b", "/CN=localhost", "DNS:localhost");
        m_pin_a = TestPki::sha256Fingerprint(m_self_a.cert);
        m_pin_b = TestPki::sha256Fingerprint(m_self_b.cert);
        // Only this authority is trusted: the leaf verifies through it, while the self-signed pair
        // needs the user's consent.
        Channel::SetVerifyCAPath(ustring(m_ca.cert));
    }
    // The path is set on the class and not on one channel, so it is put back; otherwise later
    // tests would keep pointing at a file in this test's temporary folder.
    void TearDown() override { Channel::SetVerifyCAPath(ustring()); }

    // Each name gets its own folder and server process, so two servers can run side by side.
    // Resetting the returned pointer ends that server.
    std::unique_ptr<KexholdLite> serve(const std::string& name, const CertFiles& cert) {
        const std::string root = m_dir.file(name);
        std::vector<std::string> args = accountAndShare(root);
        args.insert(args.end(), {"--cert", cert.cert, "--key", cert.key});
        return std::make_unique<KexholdLite>(root, args);
    }
    // Holds both the password and the session, so that the same settings serve the log-in and the
    // requests that go by session. The pin and allow_untrust are the only trust settings that vary
    // between calls.
    static ConnectionInfo connection(int port, bool allow_untrust, const std::string& pin) {
        ConnectionInfo c;
        c.c_mode = CM_IP;
        c.server_name = "127.0.0.1:" + std::to_string(port);
        c.server_ip = "127.0.0.1";
        c.server_port = port;
        c.username = "alice";
        c.password = "secret-a";
        c.session = "S-ALICE-0001";
        c.computer_name = "pc1";
        c.protocol_version = 70;
        c.use_ssl = true;
        c.ssl_allow_untrust = allow_untrust;
        c.ssl_pin = pin;
        return c;
    }

    TempDir m_dir;
    CertFiles m_ca, m_leaf, m_self_a, m_self_b;
    std::string m_pin_a, m_pin_b;
};

} // namespace

// What the connection page does: list, be refused, show the fingerprint, list again trusting it.
TEST_F(CertificatePinRequestsTest, ARefusedListingNamesTheCertificateShownAndTrustingItLists) {
    auto server = serve("srv-a", m_self_a);
    std::list<View> views;
    // Starts with a wrong value, so the comparison below proves that the refusal wrote the
    // fingerprint.
    ustring shown("stale");
    EXPECT_EQ(ProKXGetListView(views, connection(server->port(), false, ""), ProxyInfo(),
                               TunnelInfo(), true, &shown),
              ERR_SSL_VERIFY_FAIL);
    EXPECT_EQ(shown.str(), m_pin_a);
    EXPECT_TRUE(views.empty());

    // The fingerprint is copied into the connection before the call, so the same variable can take
    // the output and be cleared by it.
    EXPECT_EQ(ProKXGetListView(views, connection(server->port(), true, shown.str()), ProxyInfo(),
                               TunnelInfo(), true, &shown),
              0);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views.front().name.str(), "docs");
    EXPECT_EQ(shown, ustring()); // nothing refused this time

    // The server's certificate changed after the user saw it: refused again, naming the new one.
    server.reset();
    auto changed = serve("srv-b", m_self_b);
    // Untrust is still allowed here, so the refusal comes from the pin: it names the first
    // certificate while the server now shows the second.
    EXPECT_EQ(ProKXGetListView(views, connection(changed->port(), true, m_pin_a), ProxyInfo(),
                               TunnelInfo(), true, &shown),
              ERR_SSL_VERIFY_FAIL);
    EXPECT_EQ(shown.str(), m_pin_b);
    // Without a pin (a link of an earlier release) untrust still accepts any certificate.
    EXPECT_EQ(ProKXGetListView(views, connection(changed->port(), true, ""), ProxyInfo(),
                               TunnelInfo(), true, &shown),
              0);
    // Without TLS there is no certificate to judge.
    EXPECT_EQ(ProKXGetListView(views, connection(changed->port(), false, m_pin_a), ProxyInfo(),
                               TunnelInfo(), false, &shown),
              0);
}

// Both servers stay up for the whole table, and each request is run four times: with the matching
// pin, with the wrong pin, with no pin, and with the wrong pin against the CA-signed server.
TEST_F(CertificatePinRequestsTest, EveryRequestHonoursThePin) {
    auto self_signed = serve("srv-a", m_self_a);
    auto ca_signed = serve("srv-leaf", m_leaf);
    using Request = std::function<int(const ConnectionInfo&)>;
    // Each lambda fits one request's own parameters to a common shape, settings in and result code
    // out, so a new request needs only a new row to get the same four checks.
    const std::pair<const char*, Request> requests[] = {
        {"log-in",
         [](const ConnectionInfo& c) {
             // The settings arrive const, so the request is handed a copy that it may modify.
             ConnectionInfo copy = c;
             return ProKXGetSvrAuth(SessionInfo(), copy, ProxyInfo(), TunnelInfo(), true);
         }},
        {"session check",
         [](const ConnectionInfo& c) {
             return ProKXGetSvrAuthBySession(c, ProxyInfo(), TunnelInfo(), nullptr);
         }},
        {"shares by session",
         [](const ConnectionInfo& c) {
             std::list<View> views;
             return ProKXGetListViewBySession(views, c, ProxyInfo(), TunnelInfo(), true, nullptr);
         }},
        {"sub-folders",
         [](const ConnectionInfo& c) {
             std::list<ustring> folders;
             return ProKXGetSubFolderList(folders, c, ProxyInfo(), TunnelInfo(), true, 1, "/");
         }},
        {"sub-folders of an entry",
         [](const ConnectionInfo& c) {
             ConnectionEntry e;
             // The requests that take an entry have no TLS argument; use_ssl, allow_untrust and
             // the pin reach them only through the connection stored in it.
             e.connection_info = c;
             std::list<ustring> folders;
             return ProKXGetSubFolderListBySession(folders, e, 1, "/");
         }},
        {"versions of an entry",
         [](const ConnectionInfo& c) {
             ConnectionEntry e;
             e.connection_info = c;
             std::list<VersionData> versions;
             // The path and share number are those of the file that accountAndShare wrote.
             return ProKXGetListVersionBySession(versions, e, "/a.txt", 1);
         }},
        {"route test",
         [](const ConnectionInfo& c) {
             ConnectionInfo copy = c;
             TunnelInfo tunnel;
             VersionInfo version;
             return ProCommonTestConnect(copy, ProxyInfo(), tunnel, version, true,
                                         DefaultRouteSettings(), nullptr);
         }},
    };
    for (const auto& [what, request] : requests) {
        SCOPED_TRACE(what);
        // The route test reports any failure as -1.
        const int refused = std::string(what) == "route test" ? -1 : ERR_SSL_VERIFY_FAIL;
        EXPECT_EQ(request(connection(self_signed->port(), true, m_pin_a)), 0);
        // Differs from the call above only in the pin, so a request that dropped the pin on its
        // way to the channel would succeed here and fail the test.
        EXPECT_EQ(request(connection(self_signed->port(), true, m_pin_b)), refused);
        EXPECT_EQ(request(connection(self_signed->port(), true, "")), 0);
        // A certificate a trusted authority issued for the name passes whatever the pin says.
        EXPECT_EQ(request(connection(ca_signed->port(), true, m_pin_b)), 0);
    }
}
