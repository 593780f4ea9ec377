// ShareSettingPage: the control centre's share page: the sessions of the chosen server, one row
// each, whose enable boxes and folders are applied in one step (sessions to enable and to
// disable go to the daemon manager through the control centre). Created once by the control
// centre. GUI thread only.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/ustring.h"
#include "desk/prefs/share_page_policy.h"

#include <QVector>
#include <QWidget>

#include <list>
#include <vector>

class DPIinfo;
class MarvButton;
class QHBoxLayout;
class QVBoxLayout;
class ShareSettingOwner;
class ShareTable;

class ShareSettingPage : public QWidget, public SharePagePolicy {
    Q_OBJECT
public:
    // owner (not owned) names the chosen server and must outlive the page. Sizes and styles
    // follow the process-wide display scaler.
    ShareSettingPage(ShareSettingOwner* owner, QWidget* parent = nullptr);
    // The same with a display scaler of the caller's; dpi must outlive the page.
    ShareSettingPage(ShareSettingOwner* owner, const DPIinfo& dpi, QWidget* parent = nullptr);
    ~ShareSettingPage() override;

    void refreshShareTable();
    void reloadShareTable();
    // Some row's enable box was toggled an odd number of times, or a folder differs from its
    // stored one.
    bool isDirty() const;

    uint64_t getSessionRowId(int row) override;
    ustring getSyncfolder(int row) override;
    int checkDir(const QString& dir, int row) override;

    ShareTable* shareTable() const { return m_share_table; }
    MarvButton* applyButton() const { return m_ok_button; }
    // The sessions shown, one per row in row order.
    const std::vector<SessionInfo>& sessions() const { return m_session_info_list; }

signals:
    void sigSetSession(QVector<SessionInfo> enable_list, QVector<SessionInfo> disable_list);
    void sigIssueListView(quint64 conn_id);
    void sigIssueRemoveSessionEnv(quint64 session_id);
    void sigBlockUI();
    void sigBlockShareLoadUI();
    void sigBlockSystemTrayMenu();
    void sigUnblockSystemTrayMenu();
    void sigGetSvrFolderList(quint64 session_id, ustring path);
    void sigReloadSession(quint64 session_id);
    void sigReturnSvrFolderList(quint64 session_id, ustring path, int result,
                                std::list<ustring> folders);

public slots:
    void loadShareTable();
    void okButtonnClicked();
    void slotHandleItemChanged(int idx_row, int btn_type);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // When a server is chosen: shows the loading blocker, asks for a fresh listing of its
    // shares (the control centre then calls loadShareTable) and disables Apply.
    void issueListView();

    const DPIinfo& m_dpi;
    ShareTable* m_share_table = nullptr;
    ShareSettingOwner* m_ctrl_center = nullptr; // not owned
    std::vector<SessionInfo> m_session_info_list;
    std::vector<bool> m_checkbox_set;
    MarvButton* m_ok_button = nullptr;
    QHBoxLayout* m_buttons_layout = nullptr;
    QVBoxLayout* m_main_layout = nullptr;
};
