// ShareTable: the five-column table of sessions (enable box, shared folder, status, local sync
// folder, row buttons) shared by the control centre's share page and the set-up wizard's
// sync-folder page. It knows nothing of where its rows come from: it asks its owner page
// through SharePagePolicy. Also the overlap test of two sync folders and the status text of a
// session. GUI thread only.
#pragma once

#include "core/black_list.h"
#include "core/ustring.h"

#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <list>

class DPIinfo;
class QCheckBox;
class QSignalMapper;
class QTableWidget;
class QVBoxLayout;
class SessionSettingBtn;
class SharePagePolicy;

// One folder lies inside the other or equals it: both ending in one "/" (the root stays "/"),
// the shorter a prefix of the longer, ignoring case.
bool folderConflict(const QString& a, const QString& b);

// The status text of a session row: connection error, then session error, then a paused
// server, then a sync service given up on (the overall status), then a linking server, then
// session status.
QString statCode2String(int session_status, int session_err, int connection_status,
                        int connection_err);

class ShareTable : public QWidget {
    Q_OBJECT
public:
    // Which row buttons show (or are enabled); all three by default.
    struct btn_filter {
        bool btn_syncfolder = true;
        bool btn_remove_repo = true;
        bool btn_select_sync = true;
        void setFilterSyncfolder(bool on) { btn_syncfolder = on; }
        void setFilterRmRepo(bool on) { btn_remove_repo = on; }
        void setFilterSelSync(bool on) { btn_select_sync = on; }
    };

    // Columns and the btn_type values of sigItemChanged.
    enum column { COL_ENABLE = 0, COL_SHARE = 1, COL_STATUS = 2, COL_FOLDER = 3, COL_BUTTONS = 4 };
    enum item_change { CHANGE_FOLDER = 0, CHANGE_REMOVE = 1, CHANGE_ENABLE = 3 };

    // parent is the owner page; policy is that page seen as SharePagePolicy (may be null).
    // Sizes and styles follow the process-wide display scaler.
    ShareTable(int rows, int columns, bool from_wizard, QWidget* parent, SharePagePolicy* policy);
    // The same with a display scaler of the caller's; dpi must outlive the table.
    ShareTable(int rows, int columns, bool from_wizard, QWidget* parent, SharePagePolicy* policy,
               const DPIinfo& dpi);
    ~ShareTable() override;

    void initializeTable();
    void initializeRow(int row);
    void clearRow(int row);
    void deInitializeTable();
    int rowCount() const;
    void insertRow(int row);
    void setRowCount(int n);

    void setItemText(int row, int column, const QString& text);
    void setItemIcon(int row, int column, const QIcon& icon);
    void setItemToolTip(int row, int column, const QString& tip);
    void setItemForeground(int row, int column, const QColor& color);
    QString getItemText(int row, int column) const;
    void setItemChecked(int row, bool checked);
    bool isRowChecked(int row) const;
    void setItemDisabled(int row, int column, bool disabled);
    void hideColumn(int column, bool hide);
    void setVisibleBtnFilter(int row, const btn_filter& filter);
    void setEnabledBtnFilter(int row, const btn_filter& filter);

    // Forwarders to the owner page.
    uint64_t getSessionRowId(int row);
    ustring getSyncfolder(int row);
    void updateFilter(int row, const BlackList2& filter);
    void loadFilterFromParent(int row, BlackList2& filter);

    bool fromWizard() const { return m_from_wizard; }
    QTableWidget* table() const { return m_table; }
    // The row's enable box and row buttons; null before initializeRow(row).
    QCheckBox* rowCheckBox(int row) const;
    SessionSettingBtn* rowButtons(int row) const;

signals:
    void sigItemChanged(int idx_row, int btn_type);
    void sigBlockUI();
    void sigBlockSystemTrayMenu();
    void sigUnblockSystemTrayMenu();
    void sigGetSvrFolderList(quint64 session_id, ustring path);
    void sigReloadSession(quint64 session_id);
    void sigReturnSvrFolderList(quint64 session_id, ustring path, int result,
                                std::list<ustring> folders);

public slots:
    void setSyncFolder(int idx);
    void slotCheckBoxChange(int idx);
    void slotShareRemove(int idx);
    void showSelectiveSyncDialog(int idx);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The verdict's warning box; false (nothing shown) for a code without one.
    bool warnVerdict(int verdict);
    // The status column as wide as its widest status (never narrower than its designed width),
    // as far as the local folder's column keeps its least room; rows as high as their statuses'
    // lines as the column's delegate draws them.
    void fitStatusColumn();

    const DPIinfo& m_dpi;
    QTableWidget* m_table = nullptr;
    QSignalMapper* m_syncfolder_btn_signalmapper = nullptr;
    QSignalMapper* m_checkbox_signalmapper = nullptr;
    QSignalMapper* m_selective_sync_btn_signalmapper = nullptr;
    QSignalMapper* m_remove_session_btn_signalmapper = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_parent = nullptr;
    SharePagePolicy* m_policy = nullptr; // not owned
    bool m_from_wizard = false;
    int m_status_least_width = 0; // the designed width, widened to the header's text
};
