// UpdateServer: the stand-in update server (testbed/update-server) run by a test on a loopback
// port, HTTPS with a certificate of the test's PKI or plain HTTP; its behaviour set through its
// control file, its requests read back from its journal. Also the test PKI for it.
// Owned by one test; the process is stopped on destruction.
// Not thread-safe; use it on the test's main thread.
#pragma once

#include "support/peer_process.h"
#include "support/proxy_peers.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <stdexcept>
#include <string>
#include <vector>

class UpdateServer {
public:
    // tls: serve HTTPS with pki's certificate `name` (issued here for 127.0.0.1 unless san says
    // otherwise); else plain HTTP.
    UpdateServer(const std::string& dir, peer::TestPki* pki, const std::string& san = "IP:127.0.0.1")
        : m_dir(dir) {
        setControl(QJsonObject());
        std::vector<std::string> argv = {ORVANTA_UPDATE_SERVER, "--control", control(),
                                         "--journal", journal()};
        if (pki != nullptr) {
            pki->issue("update", san);
            argv.insert(argv.end(), {"--cert", pki->cert("update"), "--key", pki->key("update")});
        }
        m_process.start(argv, m_dir + "/update-server.log", true);
        const std::string line = m_process.readLine(peer::kStartTimeout);
        if (line.rfind("ready ", 0) != 0) {
            throw std::runtime_error("update server did not start; see " + m_dir +
                                     "/update-server.log");
        }
        m_port = std::stoi(line.substr(6));
    }

    int port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    std::string control() const { return m_dir + "/control.json"; }
    std::string journal() const { return m_dir + "/journal.jsonl"; }

    void setControl(const QJsonObject& control) {
        QFile file(QString::fromStdString(this->control()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(QJsonDocument(control).toJson()) < 0) {
            throw std::runtime_error("cannot write the control file");
        }
    }

    // Every request so far, oldest first.
    QList<QJsonObject> requests() const {
        QList<QJsonObject> out;
        QFile file(QString::fromStdString(journal()));
        if (!file.open(QIODevice::ReadOnly)) {
            return out;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty()) {
                out << QJsonDocument::fromJson(line).object();
            }
        }
        return out;
    }

private:
    std::string m_dir;
    peer::PeerProcess m_process;
    int m_port = 0;
};

inline QList<QSslCertificate> CaOf(const peer::TestPki& pki) {
    return QSslCertificate::fromPath(QString::fromStdString(pki.caCert()));
}
