// StackedSettingPage: the control centre's two pages, status (index 0) and share (index 1), with
// their requests relayed as signals of the same names. Owned by the control centre; GUI thread
// only.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/ustring.h"

#include <QStackedWidget>
#include <QVector>

#include <list>

class DPIinfo;
class KXManager;
class ShareSettingOwner;
class ShareSettingPage;
class StatusSettingPage;

class StackedSettingPage : public QStackedWidget {
    Q_OBJECT
public:
    // parent_owner names the chosen server for both pages; registry and dpi must outlive it.
    StackedSettingPage(ShareSettingOwner* parent_owner, KXManager& registry, const DPIinfo& dpi,
                       QWidget* parent = nullptr);

    // Each does nothing while its page is missing.
    void refreshSharePage();
    void reloadSharePage();
    void loadSharePage();
    void refreshStatusPage();

    StatusSettingPage* statusPage() const { return m_status_page; }
    ShareSettingPage* sharePage() const { return m_share_page; }

signals:
    void sigIssueListView(quint64 conn_id);
    void sigBlockShareLoadUI();
    void sigSetSession(QVector<SessionInfo> enable_list, QVector<SessionInfo> disable_list);
    void sigBlockUI();
    void sigUnBlockUI();
    void sigResumeByConnection(quint64 conn_id);
    void sigPauseByConnection(quint64 conn_id);
    void sigGetSvrFolderList(quint64 session_id, ustring path);
    void sigReturnSvrFolderList(quint64 session_id, ustring path, int result,
                                std::list<ustring> folders);
    void sigBlockSystemTrayMenu();
    void sigUnblockSystemTrayMenu();
    void sigReloadSession(quint64 session_id);
    void sigUnlinkConnection(quint64 conn_id);
    void sigLaunchRelinkConnection(ConnectionEntry entry);
    void sigIssueRemoveSessionEnv(quint64 session_id);

private:
    void relayStatusPage();
    void relaySharePage();

    ShareSettingPage* m_share_page = nullptr;   // child
    StatusSettingPage* m_status_page = nullptr; // child
    ShareSettingOwner* m_parent;                // not owned
};
