/*
 * Runs version downloads and share links on a handler thread and keeps the history that the
 * download window shows. Commands arrive as slots: a version list request is passed on to the
 * browser, a share link goes to a task of its own, and a download takes a task from a fixed pool.
 * That task moves from the pool to the map of running tasks, and back once its end is reported; an
 * aborted one waits in a separate list in between. History, map and pool have no lock, so they
 * rely on the slots running one at a time on the handler thread. It must be started before queued
 * commands are handled.
 */
#include "desk/versions/version_download_manager.h"

#include "clientdb/system_db.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "desk/app/shell_api.h"
#include "desk/versions/download_runner.h"
#include "desk/versions/protocol_task.h"
#include "desk/versions/share_link_runner.h"

#include <QThread>
#include <QTimer>

namespace {

constexpr const char* kTag = "default_component";
// The limit for downloads under way at once, counting aborted ones that have not ended yet.
constexpr int kDownloadTasks = 10;

} // namespace

VersionDownloadManager::VersionDownloadManager(int refresh_ms)
    : m_handler_thread(std::make_unique<QThread>()), m_timer(std::make_unique<QTimer>()) {
    m_handler_thread->setObjectName(QStringLiteral("version-download"));
    for (int i = 0; i < kDownloadTasks; ++i) {
        auto* task = new ProtocolTask(this);
        m_task_pool.enqueue(task);
        connect(task, &ProtocolTask::sigUpdateProgress, this,
                qOverload<int>(&VersionDownloadManager::slotUpdateProgress));
    }
    // Kept out of the pool, so a share link can be made even while all download tasks are taken.
    m_share_task = new ProtocolTask(this);
    // Takes the child tasks along, so their slots and the manager's run on the handler thread. The
    // timer is no child and stays with the creating thread; its ticks therefore reach the manager
    // as queued calls.
    moveToThread(m_handler_thread.get());
    m_timer->setInterval(refresh_ms);
    connect(m_timer.get(), &QTimer::timeout, this,
            qOverload<>(&VersionDownloadManager::slotUpdateProgress));
    m_timer->start();
}

// Has to run outside the handler thread, because a thread cannot wait for its own end. Joining it
// first means that no slot is still at work while the members are destroyed.
VersionDownloadManager::~VersionDownloadManager() {
    m_timer->stop();
    m_timer->disconnect(this);
    if (m_handler_thread->isRunning()) {
        m_handler_thread->quit();
        m_handler_thread->wait();
    }
    // The tasks go with the manager as their children; each aborts and joins what still runs.
}

// Calls queued before this wait until the thread's event loop runs.
void VersionDownloadManager::startThread() { m_handler_thread->start(QThread::InheritPriority); }

void VersionDownloadManager::stopThread() { m_handler_thread->quit(); }

// Blocks until the event loop has ended, so stopThread or slotAbortAll has to come first.
void VersionDownloadManager::joinThread() { m_handler_thread->wait(); }

// Turns the command's path into the database's record for it, 0 on success and -1 when the lookup
// fails. A missing or non-string path is treated as empty.
int VersionDownloadManager::resolvePath(const PObject& command, PathInfo& info) {
    const ustring path = command["path"].isString() ? command["path"].asString() : ustring();
    ustring real = path;
    if (SHAPIGetRealPath(real) != 0) {
        real = path; // a path that cannot be resolved is looked up as it was given
    }
    if (SystemDB::getPathInfoByPath(real, info) != 0) {
        return -1;
    }
    // Normalises the separators, so "a\b\c.txt" becomes "a/b/c.txt"; VersionBrowse relies on "/"
    // when it cuts the file name out for its title.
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
    // An action that is not a string becomes empty, and like an unknown action it is ignored.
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

bool VersionDownloadManager::shareTaskBusy() const { return m_share_task->hasRunner(); }

// Makes one link at a time; a request that comes while the share task still has a runner is
// dropped, not queued.
void VersionDownloadManager::doShareLink(PathInfo info) {
    if (m_share_task->hasRunner()) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] version-download(%d): a share link is on its way; request dropped\n");
        return;
    }
    auto* runner = new ShareLinkRunner(info);
    // Connected before the start, so an early result or failure is not missed.
    connect(runner, &ShareLinkRunner::sigShowLink, this, &VersionDownloadManager::sigShareLinkDone);
    connect(runner, &ShareLinkRunner::sigShareLinkFail, this,
            &VersionDownloadManager::sigShareLinkFail);
    m_share_task->setRunner(runner);
    m_share_task->start();
}

void VersionDownloadManager::slotShowDonwloadDialog() {
    emit sigBlockSystemTray();
    emit sigRefreshDownloadTable(m_history, true);
}

void VersionDownloadManager::slotHandlVersionDownload(VersionData version, PathInfo path_info,
                                                      QString target) {
    // Requests are not queued: with 8 downloads running and 2 aborted ones still ending, the pool
    // is empty and the request is turned down.
    if (m_task_pool.isEmpty()) {
        emit sigAllDownloadTaskBusy();
        return;
    }
    ProtocolTask* task = m_task_pool.dequeue();
    task->setRunner(new DownloadRunner(version, path_info, target));
    const int id = m_task_id++;
    DownloadTaskData entry;
    entry.version_data = version;
    entry.path_info = path_info;
    entry.location = target;
    entry.progess = 0;
    entry.total = version.size;
    entry.task_id = static_cast<uint64_t>(static_cast<int64_t>(id));
    entry.status = DownloadTaskData::DTD_DOING;
    entry.error = DownloadTaskData::DTD_NO_ERROR;
    // History and map are filled and the id is set before the start, because slotUpdateProgress
    // ignores a report whose id is not in the map; losing the end report would keep the task out
    // of the pool.
    m_history.append(entry);
    m_downloading_task_list.insert(id, task);
    task->setTaskId(id);
    task->start();
    emit sigBlockSystemTray();
    emit sigRefreshDownloadTable(m_history, true);
}

// The pointer leads into m_history and holds until the list is next appended to, shortened or
// copied and changed. Looping over the non-const list detaches it from copies sent out earlier, so
// edits through the pointer do not alter those.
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
    DownloadTaskData* entry = findEntry(task_id);
    if (entry != nullptr) {
        // Taking the id out of the map at once means later reports cannot overwrite the aborted
        // state; the result is null when no task runs under this id.
        if (ProtocolTask* task = m_downloading_task_list.take(task_id)) {
            task->abort();
            // Back to the pool from its end report only (slotUpdateProgress).
            m_aborting.append(task);
        }
        entry->status = DownloadTaskData::DTD_IDLE;
        entry->error = DownloadTaskData::DTD_ABORTED;
    }
    emit sigRefreshDownloadTable(m_history, true);
}

void VersionDownloadManager::slotHandleDeleteHistory(int task_id) {
    if (DownloadTaskData* entry = findEntry(task_id)) {
        // The distance from the start of the array is the entry's index. findEntry has already
        // detached the list, so data() refers to the same array as the pointer.
        m_history.removeAt(static_cast<qsizetype>(entry - m_history.data()));
    }
    emit sigRefreshDownloadTable(m_history, true);
}

// The timer's tick: sends the history as it stands, without asking a hidden window to open.
void VersionDownloadManager::slotUpdateProgress() { emit sigRefreshDownloadTable(m_history, false); }

// Handles one task's report. sender() tells which task it came from and is null on a direct call,
// in which case the id alone decides.
void VersionDownloadManager::slotUpdateProgress(int task_id) {
    // An aborted task's own end report returns it to the pool; it touches no entry and no
    // running job (its id is no longer in the map, and ids are never reused).
    auto* reporter = qobject_cast<ProtocolTask*>(sender());
    if (reporter != nullptr && m_aborting.contains(reporter)) {
        // While the runner is still there the task is still ending, and reusing it would be too
        // early; such reports are dropped.
        if (!reporter->hasRunner()) {
            m_aborting.removeOne(reporter);
            m_task_pool.enqueue(reporter);
        }
        return;
    }
    DownloadTaskData* entry = findEntry(task_id);
    ProtocolTask* task = m_downloading_task_list.value(task_id, nullptr);
    // Ignores an id that is not running, and a report from a task other than the one the id
    // belongs to.
    if (task == nullptr || (reporter != nullptr && reporter != task)) {
        return;
    }
    // The entry may be gone, since slotHandleDeleteHistory does not look at the map; the task must
    // still get back to the pool, hence the null checks.
    if (entry != nullptr && task->isFail()) {
        entry->error = task->isAborted() ? DownloadTaskData::DTD_ABORTED
                                         : DownloadTaskData::DTD_FAILED;
    }
    if (task->isRunning()) {
        if (entry != nullptr) {
            entry->status = DownloadTaskData::DTD_DOING;
            entry->total = task->getTotal();
            entry->progess = task->getProgress();
        }
        // Running progress is stored without a signal; the next timer tick carries it to the
        // window.
        return;
    }
    if (entry != nullptr) {
        entry->status = DownloadTaskData::DTD_IDLE;
    }
    // The end is sent at once instead of with the next tick. An entry left without an error then
    // reads as done.
    m_downloading_task_list.remove(task_id);
    m_task_pool.enqueue(task);
    emit sigRefreshDownloadTable(m_history, false);
}

void VersionDownloadManager::slotAbortAll() {
    for (auto it = m_downloading_task_list.begin(); it != m_downloading_task_list.end(); ++it) {
        it.value()->abort();
        m_aborting.append(it.value());
        if (DownloadTaskData* entry = findEntry(it.key())) {
            entry->status = DownloadTaskData::DTD_IDLE;
            entry->error = DownloadTaskData::DTD_ABORTED;
        }
    }
    // Cleared after the loop, because removing entries inside it would invalidate the iterator.
    m_downloading_task_list.clear();
    m_share_task->abort();
    // Ends the event loop once control returns to it, so joinThread can finish. End reports still
    // queued then are not handled, and the aborted tasks stay out of the pool.
    m_handler_thread->quit();
}
