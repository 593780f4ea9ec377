// The certificate the stand-in keeps in its state folder (tls/cert.pem and tls/key.pem): a kept
// pair is used again only when both files are its own, belong together and the certificate is
// valid for more than a day. A pair about to expire, a certificate and a key that do not belong
// together, and a link standing at tls/cert.pem each give a new pair, valid about 365 days, that
// the server really offers in its handshake; a link's target is neither read nor written.
#include "support/kexhold_lite.h"
#include "support/openssl_server.h"
#include "support/temp_dir.h"
#include "wire/channel.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::KexholdLite;

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// A self-signed certificate for localhost of key, valid from an hour ago for valid_for seconds.
Cert certificateOf(EVP_PKEY* key, long valid_for) {
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), valid_for);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    EXPECT_NE(X509_sign(cert.get(), key, EVP_sha256()), 0);
    return cert;
}

void writeCert(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(PEM_write_X509(f, cert), 1);
    std::fclose(f);
}
void writeKey(const std::string& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr), 1);
    std::fclose(f);
}
Cert readCert(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        return nullptr;
    }
    Cert cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return cert;
}
Key readKey(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        return nullptr;
    }
    Key key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return key;
}

// Days from now to the certificate's end.
int daysLeft(X509* cert) {
    int days = 0;
    int seconds = 0;
    EXPECT_EQ(ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(cert)), 1);
    return days;
}

// The SHA-256 of the certificate the server offers in a TLS upgrade on a fresh connection;
// empty when the handshake fails.
std::string offeredFingerprint(int port) {
    Channel ch(Channel::kDefaultCapacity);
    if (ProtoConnect(ch, "127.0.0.1", port) != 0 || ProtoWriteSSLServiceRequest(ch) != 0) {
        return "";
    }
    ch.SetAllowUntrust(true);
    if (ch.ConvertToSSLChannel(false) != 0) {
        return "";
    }
    return ch.PeerFingerprint().str();
}

TEST(KexholdLiteCertificate, OnlyASoundKeptPairIsUsedAgain) {
    enum Kept { kSound, kNearExpiry, kMismatched, kLinkAtCert };
    struct Case {
        const char* name;
        Kept kept;
    };
    const Case cases[] = {
        {"sound pair kept", kSound},
        {"valid for 12 hours more", kNearExpiry},
        {"certificate and key of two pairs", kMismatched},
        {"a link at tls/cert.pem", kLinkAtCert},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string root = dir.file("server");
        const std::string tls = root + "/tls";
        fs::create_directories(tls);
        ::chmod(tls.c_str(), 0700);
        Key key(EVP_EC_gen("P-256"));
        Key stranger(EVP_EC_gen("P-256"));
        ASSERT_TRUE(key && stranger);
        const long thirty_days = 30L * 24 * 3600;
        const Cert kept = certificateOf(key.get(), c.kept == kNearExpiry ? 12L * 3600 : thirty_days);
        writeKey(tls + "/key.pem", key.get());
        const std::string outside = dir.file("outside.pem");
        switch (c.kept) {
        case kMismatched:
            writeCert(tls + "/cert.pem", certificateOf(stranger.get(), thirty_days).get());
            break;
        case kLinkAtCert:
            // A link to a certificate that would do: it is not the stand-in's own file.
            writeCert(outside, kept.get());
            fs::create_symlink(outside, tls + "/cert.pem");
            break;
        default:
            writeCert(tls + "/cert.pem", kept.get());
            break;
        }
        const std::string outside_before = testsupport::ReadBytes(outside);
        const std::string cert_before = testsupport::ReadBytes(tls + "/cert.pem");

        auto server = std::make_unique<KexholdLite>(
            root, std::vector<std::string>{"--account", "alice:pw-a", "--share", "1:docs"});
        EXPECT_FALSE(fs::is_symlink(tls + "/cert.pem"));
        EXPECT_FALSE(fs::is_symlink(tls + "/key.pem"));
        const Cert served = readCert(tls + "/cert.pem");
        const Key served_key = readKey(tls + "/key.pem");
        ASSERT_TRUE(served && served_key) << server->log();
        EXPECT_EQ(X509_check_private_key(served.get(), served_key.get()), 1)
            << "the certificate and key kept do not belong together";
        if (c.kept == kSound) {
            EXPECT_EQ(testsupport::ReadBytes(tls + "/cert.pem"), cert_before) << "not kept";
            EXPECT_EQ(X509_cmp(served.get(), kept.get()), 0);
        } else {
            EXPECT_NE(X509_cmp(served.get(), kept.get()), 0) << "the unusable pair was used again";
            const int days = daysLeft(served.get());
            EXPECT_GE(days, 364);
            EXPECT_LE(days, 366);
        }
        if (c.kept == kLinkAtCert) {
            EXPECT_EQ(testsupport::ReadBytes(outside), outside_before)
                << "the link's target was written";
        }
        // The server offers the certificate it keeps.
        const std::string offered = offeredFingerprint(server->port());
        EXPECT_EQ(offered, testsupport::TestPki::sha256Fingerprint(tls + "/cert.pem"))
            << server->log();
        EXPECT_FALSE(offered.empty());
    }
}

} // namespace
