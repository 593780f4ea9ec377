// AutoUpgradeHandler: runs one upgrade attempt from start to end: the linked servers' package
// versions, the feed query, the package download and check, unpacking, and the launch of the
// installer's work copy. Owns the feed query, the downloader and the scheduler as children.
// Created by the client manager; lives on its own thread once startThread has run, where every
// slot runs one at a time (so m_progress needs no lock).
#pragma once

#include "desk/versions/auto_upgrade_scheduler.h"
#include "desk/versions/update_file_downloader.h"
#include "desk/versions/update_file_parser.h"
#include "desk/versions/upgrade_transport.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <list>

class QThread;

class AutoUpgradeHandler : public QObject {
    Q_OBJECT
public:
    enum AutoUpgradeProgress {
        AUP_STOP = 0,
        AUP_STARTING = 1,
        AUP_GET_RSS = 2,
        AUP_DOWNLOAD = 3,
        AUP_LAUNCH_UPGRADER = 4,
        AUP_MAX = 5
    };
    enum AutoUpgrade_Err {
        ERR_UPDATEFILE_NOERR = 0,
        ERR_QUERY_PKGVERSION = 1,
        ERR_UPDATEFILE_QUERYRSS = 2,
        ERR_UPDATEFILE_PARSERSS = 3,
        ERR_UPDATEFILE_DOWNLOAD = 4,
        ERR_UPDATEFILE_UPGRADE_PROC = 5
    };

    struct Config {
        QString appDir;          // the tray application's program folder
        QString downloadFolder;  // start-up's private download folder
        QList<QSslCertificate> caCertificates; // start-up's CA bundle
        std::function<ProxyInfo()> proxySettings; // unset: the system settings cache
    };

    explicit AutoUpgradeHandler(Config config, QObject* parent = nullptr);
    ~AutoUpgradeHandler() override;

    // Moves the handler to its own thread and starts it; joinThread waits for it to end. Called
    // again after abort ended the thread, it waits (at most kRestartWaitMs) for that run to end
    // wholly and starts the thread anew; on a running thread it does nothing.
    void startThread();
    static constexpr int kRestartWaitMs = 10000;
    void joinThread();

    int progress() const { return m_progress; }
    // Whether the installer was started in this run: then no further attempt starts until the
    // program starts again (a second one would rebuild the work copy the first runs from).
    bool upgraderStarted() const { return m_upgrader_started; }
    CUpdateFileParser* parser() { return m_objUpdateParser; }
    CUpdateFileDownloader* downloader() { return m_objFileDownload; }
    AutoUpgradeScheduler* scheduler() { return m_scheduler; }

public slots:
    void startAutoUpgrade();
    void abort();
    void initializeScheduler();

signals:
    // An attempt has ended with this outcome (an AutoUpgrade_Err value).
    void sigAttemptEnded(int outcome);

private slots:
    void slotGetRSSDone(int error);
    void slotDownloadDone(int error, QString strSavedPath);

private:
    void readUpdateConf();
    void endAttempt(int outcome);
    void unpackAndLaunch(const QString& package);

    int m_firstQueryDelayMs = AutoUpgradeScheduler::CHECK_AFTER_START;
    QString m_updateSvrAddr;
    QString m_genRssUrl;
    CUpdateFileParser* m_objUpdateParser = nullptr;
    CUpdateFileDownloader* m_objFileDownload = nullptr;
    QString m_strUpgradeFilePath;
    QList<long> m_version_list;
    int m_progress = AUP_STOP;
    std::atomic<bool> m_quit_requested{false}; // abort asked the thread to end
    bool m_upgrader_started = false;
    QThread* m_auto_upgrade_handler_thread = nullptr;
    AutoUpgradeScheduler* m_scheduler = nullptr;

    Config m_config;
    UpgradeTransport m_transport;
};
