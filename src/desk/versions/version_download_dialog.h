// VersionDownloadDialog: the list of this run's version downloads with their state; a row's
// button aborts a running download or removes a finished one from the list. It keeps nothing
// but the last history copy the manager sent.
// Created once by the client manager (no parent); GUI thread only.
#pragma once

#include "desk/versions/download_task_data.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>

class DPIinfo;
class QSignalMapper;
class QTableWidget;

class VersionDownloadDialog : public QDialog {
    Q_OBJECT
public:
    // How the status cell of an entry reads: text, its colour and the image id.
    struct StatusCell {
        QString text;
        QColor colour;
        int image;
    };
    static StatusCell statusCell(const DownloadTaskData& entry);
    // The size cell: bytes / 1048576 with two decimals, then "MB".
    static QString sizeText(uint64_t bytes);

    // With the process-wide display scaler.
    explicit VersionDownloadDialog(QWidget* parent = nullptr);
    VersionDownloadDialog(QWidget* parent, const DPIinfo& dpi);
    ~VersionDownloadDialog() override;

    const QList<DownloadTaskData>& shownList() const { return m_show_list; }
    QTableWidget* table() const { return m_table; }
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
    const DPIinfo& m_dpi;
    QTableWidget* m_table;
    QSignalMapper* m_download_mapper;
    QList<DownloadTaskData> m_show_list;
};
