// One upgrade attempt as a chain of slots on the handler's thread; every failure returns to
// AUP_STOP with its outcome logged, and nothing of a package runs unless it came over a checked
// connection, matched its checksum, named a newer build and unpacked inside its folder.
#include "desk/versions/auto_upgrade_handler.h"

#include "clientdb/system_db.h"
#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "desk/versions/upgrade_archive.h"
#include "desk/versions/upgrade_folders.h"
#include "desk/versions/upgrade_launch.h"

#include <QFileInfo>
#include <QSettings>
#include <QThread>

namespace {

constexpr const char* kTag = "auto_upgrade";

std::string logText(const QString& text) {
    return EscapeForLog(text.toStdString());
}

UpgradeTransport transportFor(const AutoUpgradeHandler::Config& config, bool plainHttp) {
    UpgradeTransport t;
    t.caCertificates = config.caCertificates;
    t.allowPlainHttp = plainHttp;
    t.proxySettings = config.proxySettings;
    return t;
}

} // namespace

AutoUpgradeHandler::AutoUpgradeHandler(Config config, QObject* parent)
    : QObject(parent), m_config(std::move(config)) {
    readUpdateConf();
    m_objUpdateParser = new CUpdateFileParser(m_transport, this);
    m_objFileDownload = new CUpdateFileDownloader(m_transport, m_config.downloadFolder, this);
    m_scheduler = new AutoUpgradeScheduler(this);
    m_scheduler->setDelays(AutoUpgradeScheduler::CHECK_PERIOD, m_firstQueryDelayMs);
    connect(m_scheduler, &AutoUpgradeScheduler::sigQueryNow, this,
            &AutoUpgradeHandler::startAutoUpgrade);
}

AutoUpgradeHandler::~AutoUpgradeHandler() {
    if (m_auto_upgrade_handler_thread != nullptr) {
        m_auto_upgrade_handler_thread->quit();
        m_auto_upgrade_handler_thread->wait();
        delete m_auto_upgrade_handler_thread;
    }
}

void AutoUpgradeHandler::readUpdateConf() {
    const QString path = m_config.appDir + QStringLiteral("/../conf/update.conf");
    QSettings conf(path, QSettings::IniFormat);
    conf.beginGroup(QStringLiteral("AutoUpgradeInfo"));
    const QString addr = conf.value(QStringLiteral("UpdateSvrAddr")).toString();
    const QString url = conf.value(QStringLiteral("GenRSSURL")).toString();
    const bool plain =
        conf.value(QStringLiteral("UpdateSvrScheme")).toString().compare(QLatin1String("http"),
                                                                        Qt::CaseInsensitive) == 0;
    // How long after the service starts the first query comes; one minute unless the
    // installation says otherwise (at most a day).
    bool delayGiven = false;
    const int delay = conf.value(QStringLiteral("FirstQueryDelayMs")).toInt(&delayGiven);
    if (delayGiven && delay >= 0 && delay <= 24 * 3600 * 1000) {
        m_firstQueryDelayMs = delay;
    } else if (conf.contains(QStringLiteral("FirstQueryDelayMs"))) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] auto-upgrade(%d): FirstQueryDelayMs in update.conf is no delay; one "
                "minute is used\n");
    }
    conf.endGroup();
    if (!addr.isEmpty() && !url.isEmpty()) {
        m_updateSvrAddr = addr;
        m_genRssUrl = url;
    } else if (!QFileInfo::exists(path)) {
        // An installation without an update server: nothing is wrong, upgrades are only off.
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] auto-upgrade(%d): no update.conf: no update server is configured, "
                "automatic upgrades are off\n");
    } else {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] auto-upgrade(%d): Failed to get SvrUrl from update.conf: automatic "
                "upgrades are off\n");
    }
    m_transport = transportFor(m_config, plain);
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] auto-upgrade(%d): UpdateSvrAddr:[%s] GenRSSURL:[%s]%s\n",
            logText(m_updateSvrAddr).c_str(), logText(m_genRssUrl).c_str(),
            plain ? " (plain HTTP)" : "");
}

void AutoUpgradeHandler::startThread() {
    if (m_auto_upgrade_handler_thread == nullptr) {
        m_auto_upgrade_handler_thread = new QThread();
        m_auto_upgrade_handler_thread->setObjectName(QStringLiteral("auto-upgrade"));
        moveToThread(m_auto_upgrade_handler_thread);
        // The scheduler's timers run on this thread: stopped there as it ends (finished is
        // emitted by the ending thread), not later by whoever deletes the handler.
        connect(m_auto_upgrade_handler_thread, &QThread::finished, m_scheduler,
                &AutoUpgradeScheduler::stop, Qt::DirectConnection);
        m_auto_upgrade_handler_thread->start(QThread::InheritPriority);
        return;
    }
    // Started again after an abort: the earlier run must have ended wholly first. Until then
    // the thread may still be leaving its loop (it reads as running), and a start in that gap
    // is ignored while the requests queued for the new run wait on a thread that then ends.
    if (m_quit_requested.load()) {
        if (!m_auto_upgrade_handler_thread->wait(QDeadlineTimer(kRestartWaitMs))) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] auto-upgrade(%d): the earlier run has not ended within %d ms; the "
                    "handler is not started again\n",
                    kRestartWaitMs);
            return;
        }
        m_quit_requested.store(false);
    }
    if (!m_auto_upgrade_handler_thread->isRunning()) {
        m_auto_upgrade_handler_thread->start(QThread::InheritPriority);
    }
}

void AutoUpgradeHandler::joinThread() {
    if (m_auto_upgrade_handler_thread != nullptr) {
        m_auto_upgrade_handler_thread->wait();
    }
}

void AutoUpgradeHandler::initializeScheduler() {
    m_scheduler->initialize();
}

void AutoUpgradeHandler::startAutoUpgrade() {
    QSettings store(QStringLiteral("Marvessa"), QStringLiteral("Orvanta"));
    if (store.value(QStringLiteral("AutoUpgradeErrOccur"), false).toBool()) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] auto-upgrade(%d): Last autoUpgrade failed and return.\n");
        return;
    }
    if (m_progress != AUP_STOP) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] auto-upgrade(%d): AutoUpgradeHandler is already working, progress = %d\n",
                m_progress);
        return;
    }
    if (m_upgrader_started) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] auto-upgrade(%d): the installer was started in this run; the next "
                "attempt comes after a restart\n");
        return;
    }
    if (m_updateSvrAddr.isEmpty() || m_genRssUrl.isEmpty()) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] auto-upgrade(%d): no update server: no query\n");
        return;
    }
    std::list<long> versions;
    const std::list<int> excluded = {ERR_PROTO, ERR_SERVER, ERR_AUTH, ERR_IO, ERR_CONFLICT, ERR_INT};
    if (SystemDB::getPackageVersionList(excluded, versions) != 0 || versions.empty()) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] auto-upgrade(%d): no Connection active and return.\n");
        return;
    }
    m_version_list = QList<long>(versions.begin(), versions.end());
    // What earlier runs' attempts left (their installer has ended: it restarts the tray).
    if (!RemoveUpgradeLeftovers(m_objFileDownload->getDownloadTempPathPrefix())) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] auto-upgrade(%d): earlier attempts' files stay in the download folder\n");
    }
    m_progress = AUP_STARTING;
    m_progress = AUP_GET_RSS;
    connect(m_objUpdateParser, &CUpdateFileParser::sigGetRSSReady, this,
            &AutoUpgradeHandler::slotGetRSSDone, Qt::UniqueConnection);
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] auto-upgrade(%d): start to query RSS\n");
    m_objUpdateParser->doQueryVersionRSS(m_updateSvrAddr, m_genRssUrl, m_version_list);
}

void AutoUpgradeHandler::slotGetRSSDone(int error) {
    disconnect(m_objUpdateParser, &CUpdateFileParser::sigGetRSSReady, this,
               &AutoUpgradeHandler::slotGetRSSDone);
    if (error != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] auto-upgrade(%d): Query RSS failed.  error:[%d]\n", error);
        endAttempt(ERR_UPDATEFILE_QUERYRSS);
        return;
    }
    QString link;
    QString checksum;
    long build = 0;
    const int code = m_objUpdateParser->getUpdateFileInfo(link, checksum, build);
    if (code != 0) {
        // A feed cut before its end is a failure too, never read as "no package".
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] auto-upgrade(%d): getUpdateFileInfo error %d. strLink:[%s] strCheckSum:[%s]\n",
                code, logText(LinkForLog(QUrl(link))).c_str(), logText(checksum).c_str());
        endAttempt(ERR_UPDATEFILE_PARSERSS);
        return;
    }
    m_scheduler->setQueryTime();
    if (link.isEmpty() || checksum.isEmpty()) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] auto-upgrade(%d): no package for this platform\n");
        endAttempt(ERR_UPDATEFILE_NOERR);
        return;
    }
    m_progress = AUP_DOWNLOAD;
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] auto-upgrade(%d): start to download build %ld\n", build);
    const QStringList parts = QUrl(link).path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString fileName = parts.isEmpty() ? QString() : parts.last();
    const QString target = m_objFileDownload->getDownloadTempPathPrefix() + QLatin1Char('/') + fileName;
    connect(m_objFileDownload, &CUpdateFileDownloader::sigDownloadReady, this,
            &AutoUpgradeHandler::slotDownloadDone, Qt::UniqueConnection);
    if (!m_objFileDownload->setDownloadInfo(QUrl(link), checksum, target)) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] auto-upgrade(%d): the feed's package was refused\n");
    }
    m_objFileDownload->doDownload(); // reports a refusal through sigDownloadReady
}

void AutoUpgradeHandler::slotDownloadDone(int error, QString strSavedPath) {
    disconnect(m_objFileDownload, &CUpdateFileDownloader::sigDownloadReady, this,
               &AutoUpgradeHandler::slotDownloadDone);
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] auto-upgrade(%d): download ended %d [%s]\n", error,
            logText(strSavedPath).c_str());
    if (m_objFileDownload->getError() != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] auto-upgrade(%d): Download upgrade package failed!\n");
        endAttempt(ERR_UPDATEFILE_DOWNLOAD);
        return;
    }
    if (strSavedPath.isEmpty()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] auto-upgrade(%d): upgrade file path is empty.\n");
        endAttempt(ERR_UPDATEFILE_DOWNLOAD);
        return;
    }
    m_strUpgradeFilePath = strSavedPath;
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] auto-upgrade(%d): download done\n");
    m_progress = AUP_LAUNCH_UPGRADER;
    unpackAndLaunch(strSavedPath);
}

void AutoUpgradeHandler::unpackAndLaunch(const QString& package) {
    const QString folder = m_objFileDownload->getDownloadTempPathPrefix();
    const UnpackedPackage unpacked = UnpackUpgradePackage(package, folder);
    // The package has served once unpacked (or refused): it is not kept.
    if (!rmDir(package)) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] auto-upgrade(%d): the package %s stays\n",
                logText(package).c_str());
    }
    if (!unpacked.ok) {
        endAttempt(ERR_UPDATEFILE_UPGRADE_PROC); // the refused tree is removed already
        return;
    }
    m_strUpgradeFilePath = unpacked.program;
    UpgraderLaunch launch;
    launch.appDir = m_config.appDir;
    launch.downloadFolder = folder;
    launch.program = unpacked.program;
    QString reason;
    if (!LaunchUpgrader(launch, reason)) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] auto-upgrade(%d): %s\n", logText(reason).c_str());
        if (!rmDir(unpacked.folder) || !rmDir(folder + QStringLiteral("/autoupgrade"))) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] auto-upgrade(%d): the failed attempt's files stay in %s\n",
                    logText(folder).c_str());
        }
        endAttempt(ERR_UPDATEFILE_UPGRADE_PROC);
        return;
    }
    // The unpacked tree and the work copy are the running installer's until it ends; the next
    // run's attempt removes them.
    m_upgrader_started = true;
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] auto-upgrade(%d): launch done\n");
    endAttempt(ERR_UPDATEFILE_NOERR);
}

void AutoUpgradeHandler::endAttempt(int outcome) {
    if (outcome != ERR_UPDATEFILE_NOERR) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] auto-upgrade(%d): attempt failed, outcome %d\n", outcome);
    }
    m_progress = AUP_STOP;
    emit sigAttemptEnded(outcome);
}

void AutoUpgradeHandler::abort() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] auto-upgrade(%d): abort auto upgrade\n");
    m_objUpdateParser->abort();
    m_objFileDownload->abort();
    if (m_auto_upgrade_handler_thread != nullptr) {
        m_quit_requested.store(true);
        m_auto_upgrade_handler_thread->quit();
    }
}
