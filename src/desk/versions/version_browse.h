// VersionBrowse: the window that lists the stored versions of one server file (number, date,
// computer) with a download button per version. The save chooser only names the target; the
// download puts the file there, so a cancelled, failed or aborted download creates nothing.
// Created once by the client manager (no parent); GUI thread only. The version list is fetched
// on a thread of the shared pool while a local event loop keeps the interface running.
#pragma once

#include "clientdb/system_db_records.h"
#include "desk/app/ui_server_requests.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <list>

class DPIinfo;
class QSignalMapper;
class QTableWidget;

class VersionBrowse : public QDialog {
    Q_OBJECT
public:
    // The versions of a file: 0 with the list filled, or non-zero. Runs on a pool thread.
    using VersionLister = std::function<int(std::list<VersionData>&, const PathInfo&)>;

    // With the process-wide display scaler.
    explicit VersionBrowse(QWidget* parent = nullptr);
    VersionBrowse(QWidget* parent, const DPIinfo& dpi);
    ~VersionBrowse() override;

    const PathInfo& pathInfo() const { return m_path_info; }
    const QList<VersionData>& versionList() const { return m_version_list; }
    // The rows shown, in the server's order (fills the table as slotShowVersion does).
    void setVersionList(const QList<VersionData>& versions);
    // Replaces the server's version-list request (tests).
    void setVersionLister(VersionLister lister) { m_lister = std::move(lister); }
    QTableWidget* table() const { return m_table; }

signals:
    // The version of row, the file's path record and the chosen local target.
    void sigDownloadVersion(VersionData version, PathInfo path_info, QString target);

public slots:
    // Shows the window and lists the file's versions; a failed or empty listing is reported
    // and the window closes.
    void slotShowVersion(PathInfo info);
    // Asks where to save row's version; a chosen path is handed on, nothing is created here.
    void slotDownloadVersion(int row_id);
    void slotHandleAllDownloadTaskBusy();

private:
    void fillRows();

    const DPIinfo& m_dpi;
    QTableWidget* m_table;
    QSignalMapper* m_download_mapper;
    PathInfo m_path_info;
    QList<VersionData> m_version_list;
    VersionLister m_lister;
};
