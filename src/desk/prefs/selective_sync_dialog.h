// SelectiveSyncDialog: chooses, for one session, which sub-folders of the server's shared folder
// sync and (through the black-list dialog) which names, extensions and sizes stay out. Opened
// from a ShareTable row; in the control centre it writes the session's rule file and asks for a
// reload, in the wizard it hands the rules back to the wizard's page. GUI thread only.
#pragma once

#include "core/black_list.h"
#include "core/ustring.h"
#include "desk/prefs/selective_sync.h"

#include <QDialog>
#include <QSet>
#include <QString>

#include <cstdint>
#include <list>
#include <memory>
#include <set>

class BlackListDialog;
class DPIinfo;
class FolderChooser;
class MarvButton;
class QHBoxLayout;
class QLabel;
class QTreeWidgetItem;
class QVBoxLayout;
class ShareTable;

class SelectiveSyncDialog : public QDialog, public SelectiveSync {
    Q_OBJECT
public:
    // table is the ShareTable the dialog was opened from; row its row.
    SelectiveSyncDialog(QWidget* table, int row, bool from_wizard);
    // The same at the scaling of dpi, which must outlive the dialog.
    SelectiveSyncDialog(QWidget* table, int row, bool from_wizard, const DPIinfo& dpi);
    ~SelectiveSyncDialog() override;

    // 0, or -1 after logging.
    int Initialize();
    QTreeWidgetItem* getTopLevelItem(int index) const;

    void blockSelectiveSyncUI();
    void unblockSelectiveSyncUI();
    void enableSaveBtn();

    // The values the black-list dialog edits. The size is in MiB; 0 is stored as the top.
    quint64 getMaxFileSize() const { return m_max_file_size; }
    void setMaxFileSize(quint64 mib);
    std::set<QString> getBlackNameList() const { return m_block_name_list; }
    void setBlackNameList(const std::set<QString>& names) { m_block_name_list = names; }

    // The rule file of the session and the program's template used when it has none.
    const ustring& filterFile() const { return m_filter_file; }
    static ustring templateFilterPath();
    // Points the template elsewhere (tests, and programs not run from an installation).
    static void setTemplateFilterPath(const ustring& path);

    FolderChooser* folderChooser() const { return m_folder_chooser; }
    BlackListDialog* blackListDialog() const { return m_black_list_dialog; }
    MarvButton* saveButton() const { return m_btn_save; }
    MarvButton* blackListButton() const { return m_btn_black_list; }

    // The rules Apply would write, built from the loaded ones and the current choices. 0, or -1
    // after logging.
    int prepareFilter(BlackList2& rules);

signals:
    void sigGetSvrFolderList(quint64 session_id, ustring path);
    void sigReloadSession(quint64 session_id);
    void sigBlockUI();
    void sigBlockSystemTrayMenu();
    void sigUnblockSystemTrayMenu();

public slots:
    void renderFolderList(quint64 sess_id, ustring path, int result, std::list<ustring> folders);
    void querySubFolder(QTreeWidgetItem* item);
    void handleitemSelectionChanged();
    void btnSaveClicked();
    void btnWizardClicked();
    void btnBlackListClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int initFolderBaseSelectiveSync();
    void initFileTypeSelectiveSync();
    void createBtnLayout();
    int prepareNewFilterFile();

    ShareTable* parent = nullptr; // not owned
    const DPIinfo& m_dpi;
    QVBoxLayout* m_main_layout = nullptr;
    int m_index = 0;
    quint64 m_session_id = 0;
    ustring m_sync_folder;
    ustring m_filter_file;
    std::unique_ptr<BlackList2> m_black_list;
    quint64 m_max_file_size = 0;
    std::set<QString> m_block_name_list;
    QVBoxLayout* m_folder_ss_layout = nullptr;
    QHBoxLayout* m_btn_layout = nullptr;
    QLabel* m_folder_ss_lable = nullptr;
    FolderChooser* m_folder_chooser = nullptr;
    MarvButton* m_btn_black_list = nullptr;
    MarvButton* m_btn_save = nullptr;
    MarvButton* m_btn_cancel = nullptr;
    BlackListDialog* m_black_list_dialog = nullptr; // top-level; deleted here
    bool m_from_wizard = false;
};
