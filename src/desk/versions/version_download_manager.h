// VersionDownloadManager: where the file manager's two file commands land (list_version: show
// the file's earlier versions; share_link: make a share link), the runner of version downloads
// on ten pooled tasks and of share links on an eleventh, and the keeper of this run's download
// history for the download list window.
// Created once by the client manager; lives on m_handler_thread (owned) from construction, with
// its tasks, where every slot runs one at a time, so the history, the map and the pool need no
// lock. Its refresh timer stays on the thread that made it and reaches the manager by queued
// call.
//
// A download task is in exactly one place: the pool (idle), m_downloading_task_list under its
// job's id (running), or m_aborting (aborted, its runner not yet ended). An aborted task goes
// back to the pool only from its own end report, so no new job starts on a task whose old
// runner may still be finishing; its history entry shows aborted at once.
#pragma once

#include "clientdb/system_db_records.h"
#include "desk/app/pobject_metatype.h"
#include "desk/app/ui_server_requests.h"
#include "desk/versions/download_task_data.h"
#include "wire/pobject.h"

#include <QList>
#include <QMap>
#include <QQueue>
#include <QObject>
#include <QString>

#include <memory>

class ProtocolTask;
class QThread;
class QTimer;

class VersionDownloadManager : public QObject {
    Q_OBJECT
public:
    // Creates the thread (not started) and moves the manager onto it; starts the refresh timer.
    explicit VersionDownloadManager(int refresh_ms = 2000);
    // Ends and waits for the thread when it still runs.
    ~VersionDownloadManager() override;
    VersionDownloadManager(const VersionDownloadManager&) = delete;
    VersionDownloadManager& operator=(const VersionDownloadManager&) = delete;

    // Starts the thread at the inherited priority (again after a stop).
    void startThread();
    // Asks the thread to quit.
    void stopThread();
    // Waits for the thread without limit.
    void joinThread();
    QThread* handlerThread() const { return m_handler_thread.get(); }
    // Idle download tasks (manager's thread).
    int freeTaskCount() const { return static_cast<int>(m_task_pool.size()); }
    // Whether a share link is on its way (manager's thread).
    bool shareTaskBusy() const;
    // The history as it stands (manager's thread).
    QList<DownloadTaskData> history() const { return m_history; }

    // Resolves a command's path: canonical form, then the enabled session that holds it; the
    // relative path with slashes only. 0, or -1 when no session holds it (info left partly
    // filled).
    [[nodiscard]] static int resolvePath(const PObject& command, PathInfo& info);

    void handleSharelink(PObject command);
    void doShareLink(PathInfo info);

signals:
    void sigRefreshDownloadTable(QList<DownloadTaskData> list, bool showWindow);
    void sigLaunchVersionBrowse(PathInfo download_info);
    void sigAllDownloadTaskBusy();
    void sigShareLinkDone(QString base_name, QString share_link);
    void sigShareLinkFail(QString base_name);
    void sigBlockSystemTray();

public slots:
    void slotHandleCommand(PObject command);
    void slotHandleVersionList(PObject command);
    void slotShowDonwloadDialog();
    void slotHandlVersionDownload(VersionData version, PathInfo path_info, QString target);
    void slotHandleAbortDownload(int task_id);
    void slotHandleDeleteHistory(int task_id);
    void slotUpdateProgress();
    void slotUpdateProgress(int task_id);
    void slotAbortAll();

private:
    // The first history entry with task_id, or nullptr.
    DownloadTaskData* findEntry(int task_id);

    std::unique_ptr<QThread> m_handler_thread;
    QList<DownloadTaskData> m_history; // this run's downloads, oldest first
    QMap<int, ProtocolTask*> m_downloading_task_list; // running downloads by id
    QQueue<ProtocolTask*> m_task_pool;                // idle download tasks
    QList<ProtocolTask*> m_aborting;                  // aborted, awaiting their end report
    ProtocolTask* m_share_task = nullptr;             // child of the manager
    int m_task_id = 0;
    std::unique_ptr<QTimer> m_timer; // lives on the constructing thread
};
