// A menu row standing for a local path: a folder opens itself, a file the folder that holds it.
#include "core/logger.h"
#include "desk/app/folder_open_notice.h"
#include "desk/shell/sys_tray.h"

#include <QFileInfo>

namespace {

constexpr const char* kLogComponent = "ui_mgr_debug";

} // namespace

TrayFileAction::TrayFileAction(QObject* parent) : QAction(parent) {
    connect(this, &QAction::triggered, this, &TrayFileAction::openFileFolder);
}

void TrayFileAction::setFullPathText(const QString& path) {
    m_fullpath = path;
}

QString TrayFileAction::getFullPathText() const {
    return m_fullpath;
}

void TrayFileAction::openFileFolder() {
    if (m_fullpath.isEmpty()) {
        return; // a row without a path (a file in transfer, an empty row)
    }
    const QFileInfo info(m_fullpath);
    QString folder;
    if (info.isDir()) {
        folder = info.absoluteFilePath();
    } else if (info.exists()) {
        folder = info.absolutePath();
    } else {
        ORV_LOG(Logger::L_INFO, kLogComponent,
                "[INFO] systray(%d): '%s' no longer exists; nothing to open\n",
                m_fullpath.toUtf8().constData());
        return;
    }
    if (!OpenFolderOrTell(folder)) {
        ORV_LOG(Logger::L_ERR, kLogComponent, "[ERROR] systray(%d): cannot open folder '%s'\n",
                folder.toUtf8().constData());
    }
}
