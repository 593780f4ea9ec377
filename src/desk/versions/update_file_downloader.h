// CUpdateFileDownloader: fetches the upgrade package the feed named into the private download
// folder, resumes a part file named by the package's checksum, restarts a stalled transfer by
// itself after a pause, and checks the MD5 before it reports the package ready.
// Owned by the auto-upgrade handler as its child and kept between attempts of one run.
// Not thread-safe: every member runs on the thread the object lives on (the handler's).
#pragma once

#include "desk/versions/upgrade_transport.h"

#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;

class CUpdateFileDownloader : public QObject {
    Q_OBJECT
public:
    enum ERRCODE {
        ERR_SAVEFILE = 500,  // the part file or the private folder cannot be used, or the
                             // package cannot be put at its target
        ERR_CHECKSUM = 501,  // the content is not the package: wrong MD5, or no 200/206 answer
        ERR_TOOLARGE = 502,  // the package grew past the size limit
        ERR_REFUSED = 503,   // the checksum, link or target given was refused; nothing fetched
    };
    enum STATUS { DOWNLOAD_INIT = 0, DOWNLOAD_START = 1, DOWNLOAD_STOP = 2 };

    static constexpr qint64 kDefaultPackageLimit = qint64(1) << 30;
    static constexpr int kDefaultTimeoutSec = 120;
    static constexpr int kDefaultPauseMs = 60000;

    // downloadFolder: start-up's private download folder, checked before each use.
    CUpdateFileDownloader(UpgradeTransport transport, QString downloadFolder,
                          QObject* parent = nullptr);
    ~CUpdateFileDownloader() override;

    const QString& getDownloadTempPathPrefix() const { return m_folder; }

    // Sets up the next download. The checksum must be 32 hex digits (blanks around it and
    // letter case do not matter), the saved path a plain name directly inside the download
    // folder, and the link allowed by the transport; otherwise false, nothing on disk changes
    // and doDownload reports ERR_REFUSED. A checksum other than the last one's removes the
    // last part file (inside the folder only).
    bool setDownloadInfo(const QUrl& downloadLink, const QString& strCheckSum,
                         const QString& strSavedPath);
    void doDownload();
    void abort();
    int getError() const { return m_error; }
    int status() const { return m_status; }
    void setTimeout(const int& sec) { m_secTimeout = sec; }
    // The pause before a stalled transfer restarts, and the package size limit; tests shrink them.
    void setPauseMs(int ms) { m_pauseMs = ms; }
    void setPackageLimit(qint64 bytes) { m_packageLimit = bytes; }

    // True when the file at path (not followed if a link) has the MD5 checksum (compared
    // trimmed and ignoring letter case).
    [[nodiscard]] static bool isCheckSumMeet(const QString& strChecksum, const QString& strFilePath);

signals:
    void sigDownloadReady(int error, QString strSavedPath);
    // A stalled transfer was dropped; the restart follows after the pause.
    void sigStallPause();

private slots:
    int slotDownloadFinish();
    void slotProgress(qint64 recieve, qint64 total);
    void slotReadyRead();
    void slotNetworkTimeOut();

private:
    void finish(int error);
    void closePartFile();
    bool openPartFile(qint64& size);
    void removePartFile();
    bool partFileMatches();
    QString savedPath() const;

    int m_error = 0;
    int m_status = DOWNLOAD_INIT;
    int m_secTimeout = kDefaultTimeoutSec;
    QNetworkAccessManager* m_pwebCtrl = nullptr;
    QNetworkReply* m_reply = nullptr;
    QString m_strCheckSum;     // trimmed, as the feed gave it
    QString m_strSavedPath;
    QUrl m_downloadLink;
    QTimer* m_networkTimer = nullptr;
    int m_fileSave = -1;       // the part file, open for appending

    UpgradeTransport m_transport;
    QString m_folder;          // the private download folder
    QString m_partName;        // the part file's name in m_folder: the checksum, lower case
    QString m_savedName;       // the package's name in m_folder
    QString m_refusal;         // why the last setDownloadInfo was refused, or empty
    QTimer m_pause;            // the pause before a stalled transfer restarts
    int m_pauseMs = kDefaultPauseMs;
    qint64 m_packageLimit = kDefaultPackageLimit;
    qint64 m_rangeStart = 0;   // the Range sent with the running request
    qint64 m_written = 0;      // bytes in the part file
    bool m_statusChecked = false;
    bool m_bodyWanted = false; // the answer is 200 or 206: its body is the package
    int m_ownError = 0;        // a bound enforced on the running transfer, or 0
    bool m_refetched = false;  // a 416 already caused one fresh fetch
};
