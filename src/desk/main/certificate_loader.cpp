// The bundle is replaced whole or not at all: a half-written certs.pem would make every
// certificate check fail until the next start.
#include "desk/main/certificate_loader.h"

#include "core/atomic_write.h"
#include "core/logger.h"

#include <QSslCertificate>
#include <QSslConfiguration>

#include <string>

namespace {

// Serves twice: as the tag of the log lines and as the name handed to WriteFileAtomically.
constexpr const char* kTag = "ui_mgr_debug";

} // namespace

int CertificateLoader::syncNow() {
    const QList<QSslCertificate> certificates = QSslConfiguration::systemCaCertificates();
    const std::string path = m_store_path.toStdString();
    if (certificates.isEmpty()) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] certificate-loader(%d): the system offers no CA certificate; %s kept\n",
                path.c_str());
        return -1;
    }
    // The bundle is built whole in memory before the file is touched. toPem gives each certificate
    // its own BEGIN and END lines, so appending is enough: three certificates make three blocks,
    // in the system's order.
    QByteArray pem;
    for (const QSslCertificate& certificate : certificates) {
        pem += certificate.toPem();
    }
    if (WriteFileAtomically(ustring(path), pem.toStdString(), ustring(kTag)) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] certificate-loader(%d): cannot write the CA bundle %s; the old one is kept\n",
                path.c_str());
        return -1;
    }
    // The cast fits the count to %lld, as the list's size type differs between Qt versions.
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] certificate-loader(%d): %lld CA certificates in %s\n",
            static_cast<long long>(certificates.size()), path.c_str());
    return 0;
}
