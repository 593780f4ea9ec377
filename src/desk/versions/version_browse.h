// VersionBrowse: the window that lists the stored versions of one server file and lets the user
// save one of them. This frame keeps the file's path record and its version rows and carries
// the signals and slots the client manager wires; the version-list request comes later.
// Created once by the client manager (no parent); GUI thread only.
#pragma once

#include "clientdb/system_db_records.h"
#include "desk/app/ui_server_requests.h"

#include <QDialog>
#include <QList>
#include <QString>

class VersionBrowse : public QDialog {
    Q_OBJECT
public:
    explicit VersionBrowse(QWidget* parent = nullptr);
    ~VersionBrowse() override;

    const PathInfo& pathInfo() const { return m_path_info; }
    // The rows shown, in the server's order.
    void setVersionList(const QList<VersionData>& versions);

signals:
    // The version of row, the file's path record and the chosen local target.
    void sigDownloadVersion(VersionData version, PathInfo path_info, QString target);

public slots:
    void slotShowVersion(PathInfo info);
    // Saves row's version beside the local file under its own name; out of range: nothing.
    void slotDownloadVersion(int row_id);
    void slotHandleAllDownloadTaskBusy();

private:
    PathInfo m_path_info;
    QList<VersionData> m_version_list;
};
