// CertificateLoader: writes the CA bundle certs.pem (the platform's trusted roots in PEM form)
// that the tray application's channels and the daemon check server certificates against.
// Owned by its user; holds only the bundle's path.
// Not thread-safe; used once at start-up.
#pragma once

#include <QString>

class CertificateLoader {
public:
    explicit CertificateLoader(QString storePath) : m_store_path(std::move(storePath)) {}

    void setStorePath(QString path) { m_store_path = std::move(path); }
    const QString& storePath() const { return m_store_path; }

    // Replaces the bundle by the system's CA certificates, written beside it and renamed into
    // place. 0; or -1, logged, with the earlier bundle untouched (also when the system offers no
    // certificate at all: an empty bundle would trust nothing).
    int syncNow();

private:
    QString m_store_path;
};
