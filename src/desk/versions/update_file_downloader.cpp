// The package downloader. The part file is opened through the rooted-path layer inside the
// private folder, named only by a checked checksum; the MD5 is checked before the package gets
// its name; the pause after a stall is a timer, so an abort or quit ends it at once.
#include "desk/versions/update_file_downloader.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "desk/versions/private_folder.h"
#include "desk/versions/upgrade_checksum.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Fetches one package over HTTP into a part file, checks its MD5 and renames it to its final name.
// setDownloadInfo must accept link, checksum and target before doDownload sends a request; the
// reply's signals then append the body, re-arm the stall timer and finally judge the result. A
// stall drops the reply and runs doDownload again after a pause, resuming at the part file's size.
// An attempt ends in finish, which emits sigDownloadReady. Reasons for stopping a transfer from
// this side are kept in m_ownError, which goes before Qt's own error.
constexpr const char* kTag = "auto_upgrade";

std::string logText(const QString& text) {
    return EscapeForLog(text.toStdString());
}

ustring u(const QString& text) {
    return ustring(text.toStdString());
}

// write() may take fewer bytes than asked, so the loop goes on where it stopped: of 10 bytes with
// 4 taken, data moves on by 4 and 6 remain. On false, errno is still that of the failed write, for
// the caller's log, and some bytes may already be in the file.
bool writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

CUpdateFileDownloader::CUpdateFileDownloader(UpgradeTransport transport, QString downloadFolder,
                                             QObject* parent)
    : QObject(parent), m_transport(std::move(transport)),
      m_folder(QDir::cleanPath(downloadFolder)), m_pause(this) {
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &CUpdateFileDownloader::doDownload);
}

// The signals are cut first because deleting the manager also destroys its replies, which must not
// call slots of an object half torn down. The part file is closed but stays on disk for a later
// resume.
CUpdateFileDownloader::~CUpdateFileDownloader() {
    if (m_pwebCtrl != nullptr) {
        disconnect(m_pwebCtrl, nullptr, this, nullptr);
        if (m_reply != nullptr) {
            disconnect(m_reply, nullptr, this, nullptr);
        }
        delete m_pwebCtrl;
    }
    closePartFile();
}

QString CUpdateFileDownloader::savedPath() const {
    return m_strSavedPath;
}

bool CUpdateFileDownloader::setDownloadInfo(const QUrl& downloadLink, const QString& strCheckSum,
                                            const QString& strSavedPath) {
    const QString checksum = strCheckSum.trimmed();
    m_refusal.clear();
    QString reason;
    const QFileInfo target(strSavedPath);
    // NUL is excluded from the name because a C path ends there, and the folder part must equal
    // m_folder once cleaned, so a target in a subfolder is refused.
    const QString name = target.fileName();
    if (!IsWellFormedChecksum(checksum)) {
        m_refusal = QStringLiteral("the checksum [%1] is not 32 hex digits").arg(checksum);
    } else if (!IsAllowedUpgradeLink(downloadLink, m_transport, reason)) {
        m_refusal = reason;
    } else if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
               name.contains(QChar(0)) ||
               QDir::cleanPath(target.absolutePath()) != m_folder) {
        m_refusal = QStringLiteral("the target [%1] is not a name in the download folder")
                        .arg(strSavedPath);
    }
    if (!m_refusal.isEmpty()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-download(%d): refused: %s\n",
                logText(m_refusal).c_str());
        // Kept although refused, because finish hands this path to sigDownloadReady.
        m_strSavedPath = strSavedPath;
        return false;
    }
    const QString partName = ChecksumFileName(checksum);
    // The same checksum keeps the part file for resuming; another one discards it, since bytes of
    // two packages must not mix. The old file has to go before m_partName changes, because
    // removePartFile finds it by that name.
    if (partName != m_partName) {
        closePartFile();
        if (!m_partName.isEmpty()) {
            removePartFile();
        }
        m_partName = partName;
        m_refetched = false;
    }
    m_downloadLink = downloadLink;
    m_strCheckSum = checksum;
    m_strSavedPath = m_folder + QLatin1Char('/') + name;
    m_savedName = name;
    return true;
}

// The size returned becomes the resume offset. O_APPEND puts each write at the current end, so
// after a truncate to 0 the next write lands at 0 without a seek. RootedOpen reports failure as a
// negative errno, hence strerror(-fd).
bool CUpdateFileDownloader::openPartFile(qint64& size) {
    if (m_fileSave < 0) {
        const int fd = RootedOpen(u(m_folder), u(m_partName), O_RDWR | O_CREAT | O_APPEND, 0600);
        if (fd < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] upgrade-download(%d): Cannot create download file: '%s': %s\n",
                    logText(m_partName).c_str(), strerror(-fd));
            return false;
        }
        m_fileSave = fd;
    }
    struct stat st {};
    if (fstat(m_fileSave, &st) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-download(%d): Cannot append download file.\n");
        closePartFile();
        return false;
    }
    size = st.st_size;
    return true;
}

void CUpdateFileDownloader::closePartFile() {
    if (m_fileSave >= 0) {
        close(m_fileSave);
        m_fileSave = -1;
    }
}

void CUpdateFileDownloader::removePartFile() {
    closePartFile();
    if (const int rc = RootedRemove(u(m_folder), u(m_partName)); rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-download(%d): cannot remove [%s]: %s\n",
                logText(m_partName).c_str(), strerror(-rc));
    }
}

// Also the way back in after a stall or a spoilt part file, so the folder is checked on each
// attempt. Failures before the request is sent go through finish, so sigDownloadReady can arrive
// before this returns.
void CUpdateFileDownloader::doDownload() {
    m_error = 0;
    m_ownError = 0;
    if (!m_refusal.isEmpty() || m_partName.isEmpty()) {
        finish(ERR_REFUSED);
        return;
    }
    QString reason;
    if (!CheckPrivateFolder(m_folder, reason)) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] upgrade-download(%d): the download folder is not private: %s\n",
                logText(reason).c_str());
        finish(ERR_SAVEFILE);
        return;
    }
    qint64 size = 0;
    if (!openPartFile(size)) {
        finish(ERR_SAVEFILE);
        return;
    }
    if (size >= m_packageLimit) {
        // Bigger than any package may be: start again rather than ask for more.
        if (ftruncate(m_fileSave, 0) != 0) {
            finish(ERR_SAVEFILE);
            return;
        }
        size = 0;
    }

    // deleteLater rather than delete, because after a 416 this runs inside slotDownloadFinish,
    // called by a reply that belongs to the old manager.
    if (m_pwebCtrl != nullptr) {
        disconnect(m_pwebCtrl, nullptr, this, nullptr);
        m_pwebCtrl->deleteLater();
    }
    m_pwebCtrl = new QNetworkAccessManager(this);
    if (ApplyUpgradeProxy(*m_pwebCtrl, this, m_transport)) {
        const ProxyInfo proxy = m_transport.currentProxy();
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] upgrade-download(%d): use proxy to download autoupgrade ip %s port %d\n",
                EscapeForLog(proxy.proxy_ip).c_str(), int(proxy.proxy_port));
    } else {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] upgrade-download(%d): NO use proxy to connection update server\n");
    }
    QNetworkRequest request = MakeUpgradeRequest(m_downloadLink, m_transport);
    // A part file of 1000 bytes sends "bytes=1000-", as offset 1000 is the first byte still
    // lacking. An empty one asks for the whole package without a Range.
    if (size > 0) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-download(%d): Download resume at %lld bytes\n",
                static_cast<long long>(size));
        request.setRawHeader("Range", "bytes=" + QByteArray::number(size) + "-");
    }
    m_rangeStart = size;
    m_written = size;
    m_statusChecked = false;
    m_bodyWanted = false;
    m_status = DOWNLOAD_START;
    m_reply = m_pwebCtrl->get(request);

    if (m_networkTimer == nullptr) {
        m_networkTimer = new QTimer(this);
        m_networkTimer->setSingleShot(true);
        connect(m_networkTimer, &QTimer::timeout, this, &CUpdateFileDownloader::slotNetworkTimeOut);
    }
    // This limits silence, not the whole transfer: slotProgress starts it afresh. With the default
    // of 120 s it fires after 120000 ms without progress.
    m_networkTimer->start(m_secTimeout * 1000);
    connect(m_reply, &QNetworkReply::finished, this, &CUpdateFileDownloader::slotDownloadFinish);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &CUpdateFileDownloader::slotProgress);
    connect(m_reply, &QNetworkReply::readyRead, this, &CUpdateFileDownloader::slotReadyRead);
}

void CUpdateFileDownloader::slotReadyRead() {
    if (m_reply == nullptr || m_ownError != 0) {
        return;
    }
    // Judged once per reply and before the first write, since the status and range decide whether
    // the body is appended, replaces the part file or is dropped.
    if (!m_statusChecked) {
        m_statusChecked = true;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_bodyWanted = status == 200 || status == 206;
        qint64 start = 0; // where the body begins in the package
        if (status == 206) {
            // "bytes START-END/TOTAL"; anything else is taken as no range at all.
            const QByteArray range = m_reply->rawHeader("Content-Range").trimmed();
            bool ok = range.startsWith("bytes ");
            // For "bytes 1000-4999/5000" the text after the first 6 characters is cut at '-',
            // which gives 1000; with m_rangeStart 1000 the body is appended.
            if (ok) {
                start = range.mid(6).split('-').first().toLongLong(&ok);
            }
            // toLongLong yields 0 on failure, which below would mean a body from the start of the
            // package. -1 is neither 0 nor a possible m_rangeStart, so a 206 with a missing or
            // unreadable range is turned down.
            if (!ok) {
                start = -1;
            }
        }
        if (status == 206 && start != m_rangeStart && start != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] upgrade-download(%d): the server sent a part from %lld, not %lld\n",
                    static_cast<long long>(start), static_cast<long long>(m_rangeStart));
            // Set before abort(), which emits finished at once: slotDownloadFinish reads it inside
            // that call and clears m_reply, so nothing may use m_reply afterwards.
            m_ownError = ERR_CHECKSUM;
            m_reply->abort();
            return;
        }
        if ((status == 200 || start == 0) && m_rangeStart > 0) {
            // The whole package comes again: appending it would spoil the part file.
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] upgrade-download(%d): the server ignored the range; starting at 0\n");
            if (ftruncate(m_fileSave, 0) != 0) {
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-download(%d): truncate: %s\n",
                        strerror(errno));
                m_ownError = ERR_SAVEFILE;
                m_reply->abort();
                return;
            }
            m_rangeStart = 0;
            m_written = 0;
        }
    }
    const QByteArray data = m_reply->readAll();
    if (!m_bodyWanted) {
        return; // the body of a redirect or an error is no part of the package
    }
    // Tested before writing, and resumed bytes count too. With a limit of 100 and 90 written, 10
    // more bytes are accepted and 11 end the transfer.
    if (m_written + data.size() > m_packageLimit) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] upgrade-download(%d): the package is larger than %lld bytes\n",
                static_cast<long long>(m_packageLimit));
        m_ownError = ERR_TOOLARGE;
        m_reply->abort();
        return;
    }
    if (!writeAll(m_fileSave, data.constData(), data.size())) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-download(%d): Cannot append download file: %s\n",
                strerror(errno));
        m_ownError = ERR_SAVEFILE;
        m_reply->abort();
        return;
    }
    m_written += data.size();
}

void CUpdateFileDownloader::slotProgress(qint64 recieve, qint64 total) {
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] upgrade-download(%d): Progress ,r = %lld bytes, total = %lld bytes\n",
            static_cast<long long>(recieve), static_cast<long long>(total));
    if (m_networkTimer != nullptr && m_status == DOWNLOAD_START) {
        m_networkTimer->start(m_secTimeout * 1000);
    }
}

// The reply is disconnected before abort(), or its finished signal would end the attempt. The part
// file stays on disk for the resume, and m_status stays DOWNLOAD_START so that abort() still works
// during the pause.
void CUpdateFileDownloader::slotNetworkTimeOut() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-download(%d): timer timeout: trying to redo in %d ms\n",
            m_pauseMs);
    if (m_reply != nullptr) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    closePartFile();
    m_pause.start(m_pauseMs);
    emit sigStallPause();
}

bool CUpdateFileDownloader::partFileMatches() {
    if (m_fileSave < 0) {
        return false;
    }
    const QString md5 = Md5HexOfDescriptor(m_fileSave);
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-download(%d): file md5:[%s] parse-out checksum:[%s]\n",
            md5.toLatin1().constData(), logText(m_strCheckSum).c_str());
    return !md5.isEmpty() && md5.compare(m_strCheckSum, Qt::CaseInsensitive) == 0;
}

int CUpdateFileDownloader::slotDownloadFinish() {
    QNetworkReply* reply = m_reply;
    if (reply == nullptr) {
        return m_error;
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-download(%d): Download finish\n");
    if (m_networkTimer != nullptr) {
        m_networkTimer->stop();
    }
    disconnect(reply, nullptr, this, nullptr);
    m_reply = nullptr;
    reply->deleteLater();
    // m_reply was cleared above, so it is put back while slotReadyRead needs it. That call may set
    // m_ownError, so error is worked out only afterwards.
    if (m_ownError == 0 && reply->error() == QNetworkReply::NoError) {
        m_reply = reply;
        slotReadyRead(); // what is still buffered
        m_reply = nullptr;
    }
    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A transfer aborted from this side also shows OperationCanceledError in the reply, so
    // m_ownError comes first to keep the real reason. Qt's codes end at 499 and do not collide
    // with ERRCODE, which starts at 500.
    int error = m_ownError != 0 ? m_ownError : int(reply->error());

    if (m_ownError == 0 && httpStatus == 416) {
        // The part file already reaches the end of the package: done if it is the package,
        // else it is spoilt; fetch it once more from the start.
        if (partFileMatches()) {
            error = 0;
        } else if (!m_refetched) {
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] upgrade-download(%d): 416 on a damaged part file; fetching again\n");
            // Set before the restart, so a second 416 for the same checksum is reported instead of
            // looping. The restarted attempt reports through its own finish, so this call returns
            // without a signal.
            m_refetched = true;
            if (m_fileSave >= 0 && ftruncate(m_fileSave, 0) == 0) {
                closePartFile();
                doDownload();
                return 0;
            }
        }
    } else if (error == 0 && httpStatus != 200 && httpStatus != 206) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] upgrade-download(%d): the server answered status %d; no package\n",
                httpStatus);
        error = ERR_CHECKSUM;
    } else if (error == 0 && !partFileMatches()) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] upgrade-download(%d): The checksum of patchpilot does not match!\n");
        // Resuming cannot mend a complete file with the wrong MD5, so the next attempt must start
        // from 0. After a broken connection the part file is kept instead.
        removePartFile();
        error = ERR_CHECKSUM;
    }

    if (error != 0 && error != ERR_CHECKSUM) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] upgrade-download(%d): Download new version file of [%s] failed. Err:[%d %s]\n",
                logText(LinkForLog(m_downloadLink)).c_str(), error,
                logText(MaskLinkIn(reply->errorString(), m_downloadLink)).c_str());
        if (error == ERR_TOOLARGE) {
            removePartFile();
        }
    }
    if (error == 0) {
        closePartFile();
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-download(%d): renaming a file with %lld bytes\n",
                static_cast<long long>(m_written));
        // If the rename fails, the whole part file stays under its checksum name. A later attempt
        // asks from its end, and a 416 answer then leads back here without a new download.
        if (const int rc = RootedRename(u(m_folder), u(m_partName), u(m_savedName), true); rc != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] upgrade-download(%d): Cannot save file [%s] failed. Err:[%s]\n",
                    logText(m_strSavedPath).c_str(), strerror(-rc));
            error = ERR_SAVEFILE;
        }
    }
    finish(error);
    return m_error;
}

// The state is settled before the signal, so a receiver can read getError and status or start the
// next attempt from its slot.
void CUpdateFileDownloader::finish(int error) {
    if (m_networkTimer != nullptr) {
        m_networkTimer->stop();
    }
    m_pause.stop();
    closePartFile();
    m_error = error;
    m_status = DOWNLOAD_STOP;
    emit sigDownloadReady(m_error, m_strSavedPath);
}

void CUpdateFileDownloader::abort() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-download(%d): abort CUpdateFileDownloader\n");
    if (m_status != DOWNLOAD_START) {
        return;
    }
    // During the pause there is no reply whose end could report, so finish is called directly.
    // Otherwise the aborted reply emits finished and slotDownloadFinish reports the cancellation;
    // both ways keep the part file.
    if (m_pause.isActive()) {
        finish(QNetworkReply::OperationCanceledError);
        return;
    }
    if (m_reply != nullptr && m_reply->isRunning()) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-download(%d): abort download\n");
        m_reply->abort();
    }
}

bool CUpdateFileDownloader::isCheckSumMeet(const QString& strChecksum, const QString& strFilePath) {
    const int fd = open(strFilePath.toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const QString md5 = Md5HexOfDescriptor(fd);
    close(fd);
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-download(%d): file md5:[%s] parse-out checksum:[%s]\n",
            md5.toLatin1().constData(), logText(strChecksum).c_str());
    // The empty test keeps a missing digest from matching an empty strChecksum, whose form is not
    // checked here.
    return !md5.isEmpty() && md5.compare(strChecksum.trimmed(), Qt::CaseInsensitive) == 0;
}
