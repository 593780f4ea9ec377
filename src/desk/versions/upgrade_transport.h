// UpgradeTransport: how the update feed and the upgrade package are fetched safely: the CA
// bundle that checks the server, whether plain HTTP is allowed, the proxy settings, and the
// helpers that apply them to an access manager and a request.
// A plain value handed to the feed query and the downloader by their owner; copied freely.
// Thread-safe to copy; the helpers touch only the objects handed to them.
#pragma once

#include "wire/connection_info.h"

#include <QList>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QObject;

struct UpgradeTransport {
    // Certificates an HTTPS peer must chain to (start-up's CA bundle); empty trusts nothing.
    QList<QSslCertificate> caCertificates;
    // Only `UpdateSvrScheme = http` in update.conf sets this: feed and package over plain HTTP.
    bool allowPlainHttp = false;
    // The proxy to use, read at each query; unset: the system settings cache.
    std::function<ProxyInfo()> proxySettings;

    ProxyInfo currentProxy() const;
    // "https", or "http" when plain HTTP is allowed.
    QString scheme() const { return allowPlainHttp ? QStringLiteral("http") : QStringLiteral("https"); }
};

// Whether url may be fetched: an https URL with a host (or http when allowed). Sets reason
// when not.
[[nodiscard]] bool IsAllowedUpgradeLink(const QUrl& url, const UpgradeTransport& transport,
                                        QString& reason);

// Sets the proxy of manager from the settings (an HTTP proxy whose account is given only when
// the proxy asks for it with a 407, or no proxy at all: the toolkit's system proxy is never
// used) and answers the proxy's authentication from the settings current at that moment.
// context owns the connection. True when a proxy is used.
bool ApplyUpgradeProxy(QNetworkAccessManager& manager, QObject* context,
                       const UpgradeTransport& transport);

// A request for url that checks the peer against the CA bundle and the host name, and never
// follows a redirect.
[[nodiscard]] QNetworkRequest MakeUpgradeRequest(const QUrl& url, const UpgradeTransport& transport);

// Loads the PEM certificates of a CA bundle file; empty when it cannot be read.
[[nodiscard]] QList<QSslCertificate> LoadCaBundle(const QString& path);

// A link as the log may show it: a user name and password in it read "***".
[[nodiscard]] QString LinkForLog(const QUrl& url);
// text (an error text that quotes url, say) with url's user name and password read "***".
[[nodiscard]] QString MaskLinkIn(QString text, const QUrl& url);
