#include "desk/versions/version_download_dialog.h"

#include "desk/widgets/str_table.h"

VersionDownloadDialog::VersionDownloadDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(StrTable::LoadStr(StrTable::app_name));
}

VersionDownloadDialog::~VersionDownloadDialog() = default;

void VersionDownloadDialog::refreshTable() { emit sigUpdateProgress(); }

void VersionDownloadDialog::slotRefreshTable(QList<DownloadTaskData> list, bool showWindow) {
    if (!showWindow && !isVisible()) {
        return;
    }
    m_show_list = std::move(list);
    if (showWindow) {
        show();
        raise();
    }
}

void VersionDownloadDialog::slotHandleButtonPush(int task_id) {
    const uint64_t wanted = static_cast<uint64_t>(static_cast<int64_t>(task_id));
    for (const DownloadTaskData& entry : m_show_list) {
        if (entry.task_id != wanted) {
            continue;
        }
        if (entry.status == DownloadTaskData::DTD_DOING) {
            emit sigAbortDownload(task_id);
        } else {
            emit sigDeleteHistory(task_id);
        }
        return;
    }
}
