// BlackListDialog: the Advanced window of the selective-sync dialog: the largest synced file
// size in MiB and the excluded names and extensions ("*." + extension). Works on a copy of its
// selective-sync dialog's values, taken by reload() before every run and handed back by Save.
// Reads and writes no file. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

#include <set>

class DPIinfo;
class MarvButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QRegularExpressionValidator;
class QSignalMapper;
class QTableWidget;
class QVBoxLayout;
class SelectiveSyncDialog;

class BlackListDialog : public QDialog {
    Q_OBJECT
public:
    // The pattern every text of the name field matches: an optional "*." and then no "*", ":",
    // "?", '"', "<", ">", "|", "\" or "/".
    static const QString kNamePattern;

    // owner: the selective-sync dialog whose values are edited; dpi must outlive the dialog.
    BlackListDialog(SelectiveSyncDialog* owner, const DPIinfo& dpi);
    ~BlackListDialog() override;

    // Takes the owner's size and entries; run before every modal run.
    void reload();

    const std::set<QString>& blockNames() const { return m_block_name_list; }
    QTableWidget* table() const { return m_table_widget; }
    QLineEdit* fileSizeEdit() const { return m_file_size_edit; }
    QLineEdit* fileNameEdit() const { return m_file_name_edit; }
    MarvButton* addButton() const { return m_btn_add; }
    MarvButton* saveButton() const { return m_btn_save; }
    MarvButton* cancelButton() const { return m_btn_cancel; }

public slots:
    void addNewFilter();
    void delFilter(int index);
    void handleFilterChanged();
    void btnSaveClicked();

private:
    void render();
    void addTableWidgetItem(const QString& text);

    SelectiveSyncDialog* parent = nullptr; // not owned; owns this dialog
    const DPIinfo& m_dpi;
    QVBoxLayout* m_main_layout = nullptr;
    QHBoxLayout* m_file_size_layout = nullptr;
    QHBoxLayout* m_file_name_edit_layout = nullptr;
    QHBoxLayout* m_btns_layout = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_file_size_desc = nullptr;
    QLabel* m_file_name_desc = nullptr;
    QTableWidget* m_table_widget = nullptr;
    QLineEdit* m_file_size_edit = nullptr;
    QLineEdit* m_file_name_edit = nullptr;
    MarvButton* m_btn_add = nullptr;
    MarvButton* m_btn_save = nullptr;
    MarvButton* m_btn_cancel = nullptr;
    QSignalMapper* m_del_btn_signalmapper = nullptr;
    QRegularExpressionValidator* m_file_name_reg = nullptr;
    std::set<QString> m_block_name_list;
};
