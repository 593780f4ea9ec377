#include "desk/versions/version_download_manager.h"

#include "clientdb/system_db.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "desk/app/shell_api.h"

#include <QThread>
#include <QTimer>

namespace {

constexpr const char* kTag = "default_component";

} // namespace

VersionDownloadManager::VersionDownloadManager(int refresh_ms)
    : m_handler_thread(std::make_unique<QThread>()), m_timer(std::make_unique<QTimer>()) {
    m_handler_thread->setObjectName(QStringLiteral("version-download"));
    moveToThread(m_handler_thread.get());
    m_timer->setInterval(refresh_ms);
    connect(m_timer.get(), &QTimer::timeout, this,
            qOverload<>(&VersionDownloadManager::slotUpdateProgress));
    m_timer->start();
}

VersionDownloadManager::~VersionDownloadManager() {
    m_timer->stop();
    m_timer->disconnect(this);
    if (m_handler_thread->isRunning()) {
        m_handler_thread->quit();
        m_handler_thread->wait();
    }
}

void VersionDownloadManager::startThread() { m_handler_thread->start(QThread::InheritPriority); }

void VersionDownloadManager::stopThread() { m_handler_thread->quit(); }

void VersionDownloadManager::joinThread() { m_handler_thread->wait(); }

int VersionDownloadManager::resolvePath(const PObject& command, PathInfo& info) {
    const ustring path = command["path"].isString() ? command["path"].asString() : ustring();
    ustring real = path;
    if (SHAPIGetRealPath(real) != 0) {
        real = path; // a path that cannot be resolved is looked up as it was given
    }
    if (SystemDB::getPathInfoByPath(real, info) != 0) {
        return -1;
    }
    std::string relative = info.relative_path.str();
    for (char& c : relative) {
        if (c == '\\') {
            c = '/';
        }
    }
    info.relative_path = ustring(relative);
    return 0;
}

void VersionDownloadManager::slotHandleCommand(PObject command) {
    if (!command.hasMember("action")) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-download(%d): Unexpected: command without action.\n");
        return;
    }
    const ustring action = command["action"].isString() ? command["action"].asString() : ustring();
    if (action == "list_version") {
        slotHandleVersionList(command);
    } else if (action == "share_link") {
        handleSharelink(command);
    }
}

void VersionDownloadManager::slotHandleVersionList(PObject command) {
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-download(%d): VersionDownloadManager: Get command: %s\n",
            command.toString().c_str());
    PathInfo info;
    if (resolvePath(command, info) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-download(%d): slotHandleVersionList: db op fail.\n");
    }
    emit sigLaunchVersionBrowse(info);
}

void VersionDownloadManager::handleSharelink(PObject command) {
    PathInfo info;
    if (resolvePath(command, info) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-download(%d): handleSharelink: db op fail.\n");
        return;
    }
    doShareLink(info);
}

void VersionDownloadManager::doShareLink(PathInfo info) {
    // The share-link job is not part of this stage: the request is logged and dropped, as a
    // request is while the share task is busy.
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] version-download(%d): share link for [%s] not available\n",
            EscapeForLog(info.relative_path.str()).c_str());
}

void VersionDownloadManager::slotShowDonwloadDialog() {
    emit sigBlockSystemTray();
    emit sigRefreshDownloadTable(m_history, true);
}

void VersionDownloadManager::slotHandlVersionDownload(VersionData, PathInfo, QString) {
    // No download task exists at this stage: every request meets a full pool.
    emit sigAllDownloadTaskBusy();
}

DownloadTaskData* VersionDownloadManager::findEntry(int task_id) {
    const uint64_t wanted = static_cast<uint64_t>(static_cast<int64_t>(task_id));
    for (DownloadTaskData& entry : m_history) {
        if (entry.task_id == wanted) {
            return &entry;
        }
    }
    return nullptr;
}

void VersionDownloadManager::slotHandleAbortDownload(int task_id) {
    if (DownloadTaskData* entry = findEntry(task_id)) {
        entry->status = DownloadTaskData::DTD_IDLE;
        entry->error = DownloadTaskData::DTD_ABORTED;
    }
    emit sigRefreshDownloadTable(m_history, true);
}

void VersionDownloadManager::slotHandleDeleteHistory(int task_id) {
    if (DownloadTaskData* entry = findEntry(task_id)) {
        m_history.removeAt(static_cast<qsizetype>(entry - m_history.data()));
    }
    emit sigRefreshDownloadTable(m_history, true);
}

void VersionDownloadManager::slotUpdateProgress() { emit sigRefreshDownloadTable(m_history, false); }

void VersionDownloadManager::slotUpdateProgress(int task_id) { (void)findEntry(task_id); }

void VersionDownloadManager::slotAbortAll() { m_handler_thread->quit(); }
