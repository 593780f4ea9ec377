#include "desk/versions/version_browse.h"

#include "desk/widgets/str_table.h"
#include "desk/widgets/warning_msg.h"

VersionBrowse::VersionBrowse(QWidget* parent) : QDialog(parent) {
    setWindowTitle(StrTable::LoadStr(StrTable::app_name));
}

VersionBrowse::~VersionBrowse() = default;

void VersionBrowse::setVersionList(const QList<VersionData>& versions) { m_version_list = versions; }

void VersionBrowse::slotShowVersion(PathInfo info) {
    m_path_info = std::move(info);
    m_version_list.clear();
    show();
    raise();
}

void VersionBrowse::slotDownloadVersion(int row_id) {
    if (row_id < 0 || row_id >= m_version_list.size()) {
        return;
    }
    const VersionData& version = m_version_list.at(row_id);
    emit sigDownloadVersion(version, m_path_info, version.path);
}

void VersionBrowse::slotHandleAllDownloadTaskBusy() {
    showWarningMsg(StrTable::LoadStr(StrTable::app_name),
                   StrTable::LoadStr(StrTable::desc_cannot_download), this);
}
