// The certificate the user accepted, end to end: real orvanta-syncd processes linked over TLS
// to the storage-server stand-in, which is restarted on the same port with another self-signed
// certificate and then with the first one again. The pinned daemon syncs only while the server
// shows the accepted certificate and reports the refusal (-24) meanwhile; a daemon linked with
// untrusted certificates allowed and no pin (a link of an earlier release) syncs throughout.
#include "e2e_fixture.h"

#include "support/openssl_server.h"

namespace e2e {
namespace {

using testsupport::CertFiles;
using testsupport::TestPki;

class CertificatePinTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestPki pki(m_dir.file("pki"));
        fs::create_directories(m_dir.file("pki"));
        m_accepted = pki.makeSelfSigned("accepted", "/CN=localhost", "DNS:localhost,IP:127.0.0.1");
        m_other = pki.makeSelfSigned("other", "/CN=localhost", "DNS:localhost,IP:127.0.0.1");
        m_root = m_dir.file("server");
        m_share = m_root + "/shares/docs";
        fs::create_directories(m_share);
    }
    void TearDown() override {
        if (!HasFailure()) {
            return;
        }
        for (SyncDaemon* d : {m_pinned.get(), m_legacy.get()}) {
            if (d != nullptr) {
                std::printf("---- %s (%s) log, last lines %s\n", d->home().c_str(),
                            d->statusText().c_str(), d->logTail().c_str());
            }
        }
    }

    // (Re)starts the stand-in with the certificate, on the port of its first start.
    void serve(const CertFiles& cert) {
        m_server.reset();
        std::vector<std::string> args = {"--account", "alice:secret",
                                         "--share",   "1:docs",
                                         "--grant",   "1:alice:read-write",
                                         "--session", "login-pinned:alice",
                                         "--session", "login-legacy:alice",
                                         "--cert",    cert.cert,
                                         "--key",     cert.key};
        if (m_port != 0) {
            args.insert(args.end(), {"--port", std::to_string(m_port)});
        }
        m_server = std::make_unique<testsupport::KexholdLite>(m_root, args);
        m_port = m_server->port();
    }

    // A daemon linked over TLS with untrusted certificates allowed and the pin (none: empty).
    std::unique_ptr<SyncDaemon> linkDaemon(const std::string& name, const std::string& pin) {
        auto d = std::make_unique<SyncDaemon>(m_dir.file(name), "login-" + name);
        d->link_extra["use_ssl"] = true;
        d->link_extra["ssl_allow_untrust"] = true;
        d->link_extra["ssl_server_hostname"] = "localhost";
        d->link_extra["ssl_pin"] = pin;
        d->start();
        d->attach(m_port);
        return d;
    }

    bool onServer(const std::string& name, const std::string& bytes) {
        return WaitUntil([&] { return testsupport::ReadBytes(m_share + "/" + name) == bytes; },
                         kSettle);
    }
    // How many refusals of the certificate the daemon reported for its connection.
    static size_t refusals(SyncDaemon& d) {
        size_t n = 0;
        for (const PObject& o : d.uiObjects()) {
            if (o["notify"].asString().str() == "error" && o.hasMember("connection_id") &&
                o["connection_id"].asUInt64() == kConn &&
                o["error_type"].asInt32() == ERR_SSL_VERIFY_FAIL) {
                ++n;
            }
        }
        return n;
    }

    TempDir m_dir;
    CertFiles m_accepted;
    CertFiles m_other;
    std::string m_root;
    std::string m_share;
    int m_port = 0;
    std::unique_ptr<testsupport::KexholdLite> m_server;
    std::unique_ptr<SyncDaemon> m_pinned;
    std::unique_ptr<SyncDaemon> m_legacy;
};

TEST_F(CertificatePinTest, OnlyTheAcceptedCertificateCarriesTheFiles) {
    serve(m_accepted);
    // The pin as the link wizard stores it: openssl's SHA-256 of the certificate shown.
    const std::string pin = TestPki::sha256Fingerprint(m_accepted.cert);
    ASSERT_EQ(pin.size(), 64u);
    ASSERT_NO_FATAL_FAILURE(m_pinned = linkDaemon("pinned", pin));
    ASSERT_NO_FATAL_FAILURE(m_legacy = linkDaemon("legacy", ""));

    WriteText(m_pinned->sync() + "/first.txt", "through the accepted certificate\n");
    ASSERT_TRUE(onServer("first.txt", "through the accepted certificate\n"));
    EXPECT_EQ(refusals(*m_pinned), 0u);

    // Another certificate on the same address: the pinned daemon refuses it and says so.
    serve(m_other);
    WriteText(m_pinned->sync() + "/second.txt", "must wait for the accepted certificate\n");
    WriteText(m_legacy->sync() + "/legacy.txt", "an earlier release's link\n");
    // A link without a pin keeps accepting any certificate.
    EXPECT_TRUE(onServer("legacy.txt", "an earlier release's link\n"));
    // Refused again and again (the workers and the puller retry): nothing of it went through.
    ASSERT_TRUE(WaitUntil([&] { return refusals(*m_pinned) >= 3; }, kSettle))
        << "refusals: " << refusals(*m_pinned);
    EXPECT_FALSE(fs::exists(m_share + "/second.txt"));
    const Tree pinned_now = ReadTree(m_pinned->sync());
    EXPECT_EQ(pinned_now.count("/legacy.txt"), 0u) << "nothing comes down either";

    // The accepted certificate is back: syncing resumes both ways.
    serve(m_accepted);
    EXPECT_TRUE(onServer("second.txt", "must wait for the accepted certificate\n"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return testsupport::ReadBytes(m_pinned->sync() + "/legacy.txt") ==
                   "an earlier release's link\n";
        },
        kSettle));
}

} // namespace
} // namespace e2e
