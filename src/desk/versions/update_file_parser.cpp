// The update feed query: one bounded POST under a deadline, then a recursive descent over the
// RSS answer that keeps the last model of this platform.
#include "desk/versions/update_file_parser.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "desk/versions/upgrade_checksum.h"

#include <QNetworkAccessManager>
#include <QStringList>
#include <QUrlQuery>
#include <QXmlStreamReader>

namespace {

// Asks the update server for its feed and picks the package for this platform out of it.
// doQueryVersionRSS posts the form, the answer gathers in m_body, and sigGetRSSReady reports how
// the query ended. After a success the caller runs getUpdateFileInfo, which parses m_body with
// nested functions, one per element level, sharing m_reader, and then checks build, link and
// checksum. The size limit and the deadline put their reason in m_ownError before aborting, so it
// is reported in place of Qt's cancellation.
constexpr const char* kTag = "auto_upgrade";

// parseModel compares these words with the feed's munique text exactly, with regard to case and
// without trimming.
const char* platformWord(int platform) {
    switch (platform) {
    case CUpdateFileParser::PLATFORM_WIN:
        return "windows";
    case CUpdateFileParser::PLATFORM_MAC:
        return "mac";
    case CUpdateFileParser::PLATFORM_UBUNTU_32:
        return "linux32";
    case CUpdateFileParser::PLATFORM_UBUNTU_64:
        return "linux64";
    default:
        return "";
    }
}

std::string logText(const QString& text) {
    return EscapeForLog(text.toStdString());
}

} // namespace

CUpdateFileParser::CUpdateFileParser(UpgradeTransport transport, QObject* parent)
    : QObject(parent), m_transport(std::move(transport)), m_deadline(this) {
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &CUpdateFileParser::slotDeadline);
}

CUpdateFileParser::~CUpdateFileParser() {
    stop();
}

void CUpdateFileParser::doQueryVersionRSS(const QString& host_addr, const QString& rss_get_url,
                                          const QList<long>& versions) {
    const QString tz = getTimeZone();
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-feed(%d): host_addr:[%s] rss_get_url:[%s]\n",
            logText(host_addr).c_str(), logText(rss_get_url).c_str());
    m_status = PARSE_GETRSS_START;
    m_error = 0;
    m_ownError = 0;
    m_body.clear();
    m_reader = std::make_unique<QXmlStreamReader>();

    // Deleting the manager ends a query still running, and disconnecting first keeps its finished
    // signal from reporting into the new one. m_reply would dangle afterwards, so it is cleared.
    if (m_httpCtrl != nullptr) {
        disconnect(m_httpCtrl, nullptr, this, nullptr);
        delete m_httpCtrl; // its replies go with it
        m_reply = nullptr;
    }
    m_httpCtrl = new QNetworkAccessManager(this);
    connect(m_httpCtrl, &QNetworkAccessManager::finished, this,
            &CUpdateFileParser::slotQueryRSSReady);
    if (ApplyUpgradeProxy(*m_httpCtrl, this, m_transport)) {
        const ProxyInfo proxy = m_transport.currentProxy();
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] upgrade-feed(%d): use proxy to connection update server ip %s port %d\n",
                EscapeForLog(proxy.proxy_ip).c_str(), int(proxy.proxy_port));
    } else {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] upgrade-feed(%d): NO use proxy to connection update server\n");
    }
    if (m_transport.allowPlainHttp) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] upgrade-feed(%d): the update server is asked over plain HTTP "
                "(UpdateSvrScheme = http); its answer is not protected\n");
    }

    // Nothing is put between host and path, so rss_get_url has to bring its leading slash.
    const QUrl url(m_transport.scheme() + QStringLiteral("://") + host_addr + rss_get_url);
    QStringList servers;
    for (long version : versions) {
        servers << QString::number(version);
    }
    // The query string serves as the POST body. Versions 7 and 8 give server the value 7,8; an
    // empty list gives it an empty value.
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("tz"), tz);
    form.addQueryItem(QStringLiteral("server"), servers.join(QLatin1Char(',')));
    form.addQueryItem(QStringLiteral("client"), QString::number(kClientBuild));
    const QByteArray body = form.query(QUrl::FullyEncoded).toUtf8();
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-feed(%d): Query RSS: query string is: %s\n",
            body.constData());

    QNetworkRequest request = MakeUpgradeRequest(url, m_transport);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    m_reply = m_httpCtrl->post(request, body);
    connect(m_reply, &QNetworkReply::readyRead, this, &CUpdateFileParser::slotReadyRead);
    // Started once and not renewed by arriving data, so it bounds the whole query; a server that
    // sends slowly but steadily is cut off too.
    m_deadline.start(m_deadlineMs);
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-feed(%d): Query RSS: GET: %s\n",
            logText(url.toString()).c_str());
}

void CUpdateFileParser::slotReadyRead() {
    if (m_reply == nullptr || m_ownError != 0) {
        return;
    }
    const QByteArray data = m_reply->readAll();
    // Tested before appending, so m_body does not outgrow the limit. abort() emits finished at
    // once: slotQueryRSSReady runs inside that call, reads m_ownError and clears m_reply, so
    // nothing may use m_reply afterwards.
    if (m_body.size() + data.size() > m_replyLimit) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] upgrade-feed(%d): the feed is larger than %lld bytes; query abandoned\n",
                static_cast<long long>(m_replyLimit));
        m_ownError = kErrReplyTooLarge;
        m_reply->abort();
        return;
    }
    m_body += data;
}

void CUpdateFileParser::slotDeadline() {
    if (m_reply != nullptr && m_reply->isRunning()) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] upgrade-feed(%d): no complete answer within %d ms; query abandoned\n",
                m_deadlineMs);
        m_ownError = kErrDeadline;
        m_reply->abort();
    }
}

void CUpdateFileParser::slotQueryRSSReady(QNetworkReply* reply) {
    disconnect(m_httpCtrl, &QNetworkAccessManager::finished, this,
               &CUpdateFileParser::slotQueryRSSReady);
    m_deadline.stop();
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-feed(%d): slotQueryRSSReady\n");
    if (m_ownError == 0 && reply->error() == QNetworkReply::NoError) {
        // This last read can still exceed the limit, so m_ownError is tested again below.
        slotReadyRead(); // whatever is still buffered
    }
    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_ownError != 0) {
        m_error = m_ownError;
    } else if (reply->error() != QNetworkReply::NoError) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-feed(%d): Query RSS error. error:[%s]\n",
                logText(reply->errorString()).c_str());
        m_error = reply->error();
    } else if (httpStatus != 200) {
        // A redirect is never followed and its body is no feed.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] upgrade-feed(%d): Query RSS error. the server answered status %d\n",
                httpStatus);
        m_error = kErrBadStatus;
    } else {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-feed(%d): %s\n",
                EscapeForLog(m_body.toStdString()).c_str());
        m_status = PARSE_GETRSS_STOP;
    }
    if (reply == m_reply) {
        m_reply = nullptr;
    }
    // deleteLater, as the reply's end is still being signalled here. The code emitted next is 0
    // only for a complete body with status 200, the case getUpdateFileInfo is meant for.
    reply->deleteLater();
    emit sigGetRSSReady(m_error);
}

// Three results are possible: a package; PARSE_NOERR with an empty link and targetVersion 0, when
// the feed has no model for this platform or its build is not newer; or an error, with the outputs
// emptied. m_body is only read, so the call can be repeated, even after stop().
int CUpdateFileParser::getUpdateFileInfo(QString& link, QString& checksum, long& targetVersion) {
    m_strLink.clear();
    m_strChecksum.clear();
    m_targetVersion = 0;
    // Built from the whole text (not fed as added data), so a feed cut before </rss> reports a
    // premature end and a complete one none.
    m_reader = std::make_unique<QXmlStreamReader>(m_body);
    parseDocument();
    m_error = m_reader->error();
    if (m_error == PARSE_NOERR && !m_strLink.isEmpty()) {
        QString reason;
        // Tested before link and checksum, so an outdated entry is no error even if those are
        // malformed. With a client build of 100, a feed build of 100 yields no package and 101
        // goes on to the checks.
        if (m_targetVersion <= kClientBuild) {
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] upgrade-feed(%d): the feed's build %ld is not above %ld: no package\n",
                    m_targetVersion, kClientBuild);
            m_strLink.clear();
            m_strChecksum.clear();
            m_targetVersion = 0;
        } else if (!IsAllowedUpgradeLink(QUrl(m_strLink), m_transport, reason)) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-feed(%d): Parse: mLink refused: %s\n",
                    logText(reason).c_str());
            m_error = PARSE_CUSTOM;
        } else if (!IsWellFormedChecksum(m_strChecksum)) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] upgrade-feed(%d): Parse: mCheckSum is not 32 hex digits: [%s]\n",
                    logText(m_strChecksum).c_str());
            m_error = PARSE_CUSTOM;
        }
    }
    if (m_error == PARSE_NOERR) {
        link = m_strLink;
        checksum = m_strChecksum;
        targetVersion = m_targetVersion;
    } else {
        link.clear();
        checksum.clear();
        targetVersion = 0;
    }
    return m_error;
}

// An error raised on the reader makes hasError() and atEnd() true, so the nested loops all end and
// getUpdateFileInfo finds the code in m_reader->error().
void CUpdateFileParser::raise(const char* text) {
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-feed(%d): %s\n", text);
    m_reader->raiseError(QString::fromUtf8(text));
}

void CUpdateFileParser::skipElement() {
    m_reader->skipCurrentElement();
}

void CUpdateFileParser::parseDocument() {
    while (!m_reader->atEnd()) {
        if (m_reader->readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (m_reader->name() == QLatin1String("rss")) {
            parseRss();
        } else {
            raise("Parse RSS channel tag error.");
        }
        return;
    }
}

// The element functions share one rule: each is entered just after its start tag and, unless an
// error stops it, returns with the matching end tag consumed. An EndElement seen in such a loop is
// therefore its own; a branch that left a child half read would end the parent too early. Unknown
// children are an error at this level but skipped further down.
void CUpdateFileParser::parseRss() {
    while (!m_reader->atEnd() && !m_reader->hasError()) {
        const QXmlStreamReader::TokenType token = m_reader->readNext();
        if (token == QXmlStreamReader::EndElement) {
            return; // </rss>
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        if (m_reader->name() == QLatin1String("channel")) {
            parseChannel();
        } else {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] upgrade-feed(%d): parseRSSContent tag error.  m_reader->name:[%s]\n",
                    logText(m_reader->name().toString()).c_str());
            m_reader->raiseError(QStringLiteral("parseRSSContent tag error."));
            return;
        }
    }
}

void CUpdateFileParser::parseChannel() {
    while (!m_reader->atEnd() && !m_reader->hasError()) {
        const QXmlStreamReader::TokenType token = m_reader->readNext();
        if (token == QXmlStreamReader::EndElement) {
            return;
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        if (m_reader->name() == QLatin1String("item")) {
            parseItem();
        } else {
            skipElement();
        }
    }
}

// buildNum starts at 0 for each item and is handed over as it stands when a model is met, so
// buildnum has to precede the models it applies to. Text that is no number gives 0.
void CUpdateFileParser::parseItem() {
    long buildNum = 0;
    while (!m_reader->atEnd() && !m_reader->hasError()) {
        const QXmlStreamReader::TokenType token = m_reader->readNext();
        if (token == QXmlStreamReader::EndElement) {
            return;
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        // This is a view into the reader's data, not valid once the reader moves on, so it must
        // not be compared again after a branch has read further.
        const QStringView name = m_reader->name();
        // readElementText raises an error on child elements, so these two must hold plain text
        // although unused; skipElement would accept children.
        if (name == QLatin1String("majorver") || name == QLatin1String("minorver")) {
            (void)m_reader->readElementText(); // read and not used
        } else if (name == QLatin1String("buildnum")) {
            buildNum = m_reader->readElementText().trimmed().toLong();
        } else if (name == QLatin1String("model")) {
            parseModel(buildNum);
        } else {
            skipElement();
        }
    }
}

void CUpdateFileParser::parseModel(long buildNum) {
    QString unique;
    QString link;
    QString checksum;
    while (!m_reader->atEnd() && !m_reader->hasError()) {
        const QXmlStreamReader::TokenType token = m_reader->readNext();
        if (token == QXmlStreamReader::EndElement) {
            break;
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        const QStringView name = m_reader->name();
        if (name == QLatin1String("munique")) {
            unique = m_reader->readElementText();
        } else if (name == QLatin1String("mlink")) {
            link = m_reader->readElementText();
        } else if (name == QLatin1String("mchecksum")) {
            checksum = m_reader->readElementText();
        } else {
            skipElement();
        }
    }
    if (m_reader->hasError()) {
        return;
    }
    // This precedes the platform comparison, so an incomplete model for another platform fails the
    // whole feed too.
    if (link.isEmpty() || checksum.isEmpty()) {
        raise("Parse: mLink or mCheckSum is empty!");
        return;
    }
    // A later match overwrites an earlier one whatever its build: with builds 120 and then 110 for
    // this platform, 110 is kept.
    if (unique == QLatin1String(platformWord(m_platform))) {
        m_strLink = link.trimmed();
        m_strChecksum = checksum.trimmed();
        m_targetVersion = buildNum;
    }
}

// The aborted reply emits finished at once, so sigGetRSSReady arrives with OperationCanceledError
// before this returns. Once a query has ended, m_reply is null and nothing happens.
void CUpdateFileParser::abort() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-feed(%d): abort CUpdateFileParser\n");
    if (m_status == PARSE_GETRSS_START && m_reply != nullptr && m_reply->isRunning()) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-feed(%d): abort get rss\n");
        m_reply->abort();
    }
}

// Unlike abort(), this ends a query silently, because the manager is disconnected before it is
// deleted. m_reader is null afterwards; getUpdateFileInfo creates a new one before it parses.
void CUpdateFileParser::stop() {
    m_deadline.stop();
    if (m_httpCtrl != nullptr) {
        disconnect(m_httpCtrl, nullptr, this, nullptr);
        delete m_httpCtrl;
        m_httpCtrl = nullptr;
        m_reply = nullptr;
    }
    m_status = PARSE_GETRSS_STOP;
    m_reader.reset();
}

QString CUpdateFileParser::getTimeZone() {
    const int offset = QDateTime::currentDateTime().offsetFromUtc();
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-feed(%d): TimeOffset:[%d]\n", offset / 3600);
    return timeZoneWord(offset);
}

QString CUpdateFileParser::timeZoneWord(int offsetSeconds) {
    const int hours = offsetSeconds / 3600; // toward zero: +5:30 is 5, -3:30 is -3
    // The order of the tests matters: once hours outside -2 to 9 are gone, those up to 3 are
    // Amsterdam, 8 is Beijing, and 4 to 7 and 9 are left for Tokyo. Dropped minutes decide at the
    // edges: -2:30 is -9000 s, which gives -2 and Amsterdam, while +9:30 gives 9 and Tokyo.
    if (hours > 9 || hours < -2) {
        return QStringLiteral("Central");
    }
    if (hours <= 3) {
        return QStringLiteral("Amsterdam");
    }
    if (hours == 8) {
        return QStringLiteral("Beijing");
    }
    return QStringLiteral("Tokyo");
}
