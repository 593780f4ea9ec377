// VersionDownloadDialog: the list of this run's version downloads with their progress; a row's
// button aborts a running download or deletes a finished entry. This frame keeps the last
// history copy and carries the signals and slots the client manager wires.
// Created once by the client manager; GUI thread only.
#pragma once

#include "desk/versions/download_task_data.h"

#include <QDialog>
#include <QList>

class VersionDownloadDialog : public QDialog {
    Q_OBJECT
public:
    explicit VersionDownloadDialog(QWidget* parent = nullptr);
    ~VersionDownloadDialog() override;

    const QList<DownloadTaskData>& shownList() const { return m_show_list; }
    // Asks the manager for fresh progress (sigUpdateProgress).
    void refreshTable();

signals:
    void sigAbortDownload(int task_id);
    void sigDeleteHistory(int task_id);
    void sigUpdateProgress();

public slots:
    // A refresh without showWindow is ignored while the window is hidden.
    void slotRefreshTable(QList<DownloadTaskData> list, bool showWindow);
    // A running entry is aborted, a finished one deleted; an unknown id does nothing.
    void slotHandleButtonPush(int task_id);

private:
    QList<DownloadTaskData> m_show_list;
};
