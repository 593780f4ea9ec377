// Transport of the upgrade feed and package: TLS checked against the bundle handed in, no
// redirects, proxy credentials given only on the proxy's own demand.
#include "desk/versions/upgrade_transport.h"

#include "desk/app/system_settings.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSslConfiguration>

// Calls the function anew each time when one is set, so a changed proxy setting takes effect at
// the next request for it.
ProxyInfo UpgradeTransport::currentProxy() const {
    return proxySettings ? proxySettings() : SystemSettings::getProxySetting();
}

bool IsAllowedUpgradeLink(const QUrl& url, const UpgradeTransport& transport, QString& reason) {
    if (!url.isValid() || url.host().isEmpty()) {
        reason = QStringLiteral("the link has no host");
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && transport.allowPlainHttp)) {
        return true;
    }
    reason = QStringLiteral("the link's scheme \"%1\" is not allowed").arg(scheme);
    return false;
}

bool ApplyUpgradeProxy(QNetworkAccessManager& manager, QObject* context,
                       const UpgradeTransport& transport) {
    const ProxyInfo proxy = transport.currentProxy();
    if (!proxy.isInForce()) {
        manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return false;
    }
    // No account on the proxy object: the toolkit would send it before any 407.
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy,
                                   QString::fromStdString(proxy.proxy_ip), proxy.proxy_port));
    // The lambda keeps its own copy of transport, so it may outlive the caller's; the connection
    // ends with manager or context.
    QObject::connect(&manager, &QNetworkAccessManager::proxyAuthenticationRequired, context,
                     [transport](const QNetworkProxy&, QAuthenticator* auth) {
                         const ProxyInfo now = transport.currentProxy();
                         auth->setUser(QString::fromStdString(now.user_name));
                         auth->setPassword(QString::fromStdString(now.password));
                     });
    return true;
}

QNetworkRequest MakeUpgradeRequest(const QUrl& url, const UpgradeTransport& transport) {
    QNetworkRequest request(url);
    // A 3xx answer comes back as the reply itself, so a server cannot move the fetch to a link
    // that IsAllowedUpgradeLink has not seen.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Works on a copy, so the CA list applies to this request and leaves the process-wide default
    // alone.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(transport.caCertificates);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    return request;
}

QList<QSslCertificate> LoadCaBundle(const QString& path) {
    // FixedString takes the path literally; as a wildcard, a folder named "a[1]" would not match
    // itself.
    return QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
}

QString LinkForLog(const QUrl& url) {
    if (url.userInfo().isEmpty()) {
        return url.toString();
    }
    QUrl shown(url);
    shown.setUserInfo(QString());
    shown.setUserName(QStringLiteral("***"));
    return shown.toString();
}

QString MaskLinkIn(QString text, const QUrl& url) {
    const QString user_info = url.userInfo();
    if (!user_info.isEmpty()) {
        // The "@" is part of the match, so the same characters elsewhere in the text stay.
        text.replace(user_info + QLatin1Char('@'), QStringLiteral("***@"));
    }
    return text;
}
