// SelectiveSyncDialog: chooses, for one session, which sub-folders of the server's shared folder
// sync and (through the black-list dialog) which names, extensions and sizes stay out. Opened
// from a ShareTable row; in the control centre it writes the session's rule file and asks for a
// reload, in the wizard it hands the rules back to the wizard's page. GUI thread only.
#pragma once

#include "core/ustring.h"

#include <QDialog>
#include <QSet>
#include <QString>

#include <cstdint>
#include <list>
#include <set>

class QTreeWidgetItem;

class SelectiveSyncDialog : public QDialog {
    Q_OBJECT
public:
    // table is the ShareTable the dialog was opened from; row its row.
    SelectiveSyncDialog(QWidget* table, int row, bool from_wizard);
    ~SelectiveSyncDialog() override;

    // 0, or -1 after logging.
    int Initialize();
    QTreeWidgetItem* getTopLevelItem(int index) const;

signals:
    void sigGetSvrFolderList(quint64 session_id, ustring path);
    void sigReloadSession(quint64 session_id);
    void sigBlockUI();
    void sigBlockSystemTrayMenu();
    void sigUnblockSystemTrayMenu();

public slots:
    void renderFolderList(quint64 sess_id, ustring path, int result, std::list<ustring> folders);
};
