// CUpdateFileParser: asks the update server which client package fits the linked servers (one
// form POST) and reads the RSS answer for this platform's model.
// Owned by the auto-upgrade handler as its child; lives on the handler's thread.
// Not thread-safe: every member runs on the thread the object lives on.
#pragma once

#include "desk/versions/upgrade_transport.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QNetworkAccessManager;
class QXmlStreamReader;

class CUpdateFileParser : public QObject {
    Q_OBJECT
public:
    enum STATUS { PARSE_INIT = 0, PARSE_GETRSS_START = 1, PARSE_GETRSS_STOP = 2 };
    enum PLATFORM {
        PLATFORM_UNKNOWN = 0,
        PLATFORM_WIN = 1,
        PLATFORM_MAC = 2,
        PLATFORM_UBUNTU_32 = 3,
        PLATFORM_UBUNTU_64 = 4
    };
    // Walk errors beside the network ones: the reader's error values.
    enum ParseError { PARSE_NOERR = 0, PARSE_UNEXPECTED = 1, PARSE_CUSTOM = 2,
                      PARSE_NOT_WELL_FORMED = 3, PARSE_PREMATURE_END = 4 };
    // Query errors of our own bounds (network errors otherwise).
    static constexpr int kErrReplyTooLarge = QNetworkReply::ProtocolFailure;
    static constexpr int kErrDeadline = QNetworkReply::TimeoutError;
    static constexpr int kErrBadStatus = QNetworkReply::ProtocolUnknownError;

    static constexpr qint64 kDefaultReplyLimit = 1024 * 1024;
    static constexpr int kDefaultDeadlineMs = 60000;
    // This client's build: a model must be above it to be a package.
    static constexpr long kClientBuild = 3109;

    explicit CUpdateFileParser(UpgradeTransport transport, QObject* parent = nullptr);
    ~CUpdateFileParser() override;

    // Starts the query: "https://" + host_addr + rss_get_url (http only when allowed).
    void doQueryVersionRSS(const QString& host_addr, const QString& rss_get_url,
                           const QList<long>& versions);
    // Parses the stored reply: 0 with link, checksum and build of this platform's model (all
    // empty or 0 when there is none, or when it is no newer than this client), else an error
    // (2 a walk error or a refused link, 3 malformed, 4 the feed ended before </rss>).
    [[nodiscard]] int getUpdateFileInfo(QString& link, QString& checksum, long& targetVersion);
    int getError() const { return m_error; }
    int status() const { return m_status; }
    void abort();
    void stop();

    // Bounds of the reply; tests shrink them.
    void setReplyLimit(qint64 bytes) { m_replyLimit = bytes; }
    void setDeadline(int ms) { m_deadlineMs = ms; }

    // The time-zone word for the local time now, and for a local offset from UTC in seconds.
    static QString getTimeZone();
    static QString timeZoneWord(int offsetSeconds);

signals:
    void sigGetRSSReady(int error);

private slots:
    void slotQueryRSSReady(QNetworkReply* reply);

private:
    void slotReadyRead();
    void slotDeadline();
    void parseDocument();
    void parseRss();
    void parseChannel();
    void parseItem();
    void parseModel(long buildNum);
    void skipElement();
    void raise(const char* text);

    int m_status = PARSE_INIT;
    int m_error = 0;
    int m_platform = PLATFORM_UBUNTU_32;
    long m_buildNum = 0;
    long m_targetVersion = 0;
    QString m_strLink;
    QString m_strChecksum;
    std::unique_ptr<QXmlStreamReader> m_reader;
    QNetworkAccessManager* m_httpCtrl = nullptr;
    QNetworkReply* m_reply = nullptr;

    UpgradeTransport m_transport;
    QByteArray m_body;      // the reply read so far, at most m_replyLimit bytes
    int m_ownError = 0;     // a bound we enforced on the running query, or 0
    QTimer m_deadline;
    qint64 m_replyLimit = kDefaultReplyLimit;
    int m_deadlineMs = kDefaultDeadlineMs;
};
