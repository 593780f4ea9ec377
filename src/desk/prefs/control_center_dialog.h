// ControlCenterDialog: the settings window: the list of linked servers and, for the one chosen,
// its status and share pages; it relays every request of its pages as a signal (the client
// manager connects them to itself, the daemon manager, the tray and the download manager) and
// shows a blocker while a request runs.
// Created once by the client manager, which owns it for the whole run; closing only hides it.
// GUI thread only.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/ustring.h"
#include "desk/prefs/share_setting_owner.h"

#include <QDialog>
#include <QList>
#include <QVector>

#include <cstdint>
#include <list>

class DPIinfo;
class KXListWidget;
class KXManager;
class ListSettingButton;
class MarvButton;
class ProcessingMsgBox;
class QAbstractButton;
class QHBoxLayout;
class QListWidgetItem;
class QVBoxLayout;
class StackedSettingPage;

class ControlCenterDialog : public QDialog, public ShareSettingOwner {
    Q_OBJECT
public:
    enum { PFR_STATUS = 0, PFR_SHARE = 1 };

    // Over the process's linked-server registry and display scaler.
    explicit ControlCenterDialog(QWidget* parent = nullptr);
    // registry and dpi must outlive the window.
    ControlCenterDialog(KXManager& registry, const DPIinfo& dpi, QWidget* parent = nullptr);
    ~ControlCenterDialog() override;

    // The connection id of the server row chosen, 0 when the list has no rows.
    quint64 getCurrentSelectedConnId() const override;
    // The connection ids of the server rows, top to bottom.
    QList<quint64> listedConnIds() const;
    // Whether the processing blocker or the share-loading blocker shows.
    bool isProcessingBlockerShown() const;
    bool isShareLoadBlockerShown() const;

    void refreshKXListTable();
    void refreshStatusTable();
    void refreshShareTable();
    void reloadShareTable();
    void refreshCurrentStackPage();
    void reloadCurrentStackPage();

    // The width of the screen the window shows on, in pixels; 0 (the default) takes the
    // available width of the window's screen when it is shown. Tests set it.
    void setScreenWidth(int pixels);

    // The parts, for tests and pictures.
    KXListWidget* serverList() const { return m_kx_list_widget; }
    ListSettingButton* tabStrip() const { return m_setting_button_group; }
    StackedSettingPage* pages() const { return m_setting_page_group; }
    ProcessingMsgBox* processingBlocker() const { return m_control_center_ui_blocker; }
    ProcessingMsgBox* shareLoadBlocker() const { return m_share_load_blocker; }
    MarvButton* generalSettingButton() const { return m_g_setting_btn; }
    MarvButton* addServerButton() const { return m_add_kx_btn; }
    MarvButton* downloadListButton() const { return m_download_mgr_btn; }

signals:
    void sigBlockUI();
    void sigUnBlockUI();
    void sigBlockShareLoadUI();
    void sigBlockSystemTrayMenu();
    void sigUnblockSystemTrayMenu();
    void sigIssueListView(quint64 conn_id);
    void sigSetSession(QVector<SessionInfo> enable_list, QVector<SessionInfo> disable_list);
    void sigReloadSession(quint64 session_id);
    void sigIssueRemoveSessionEnv(quint64 session_id);
    void sigGetSvrFolderList(quint64 session_id, ustring path);
    void sigPauseByConnection(quint64 conn_id);
    void sigResumeByConnection(quint64 conn_id);
    void sigUnlinkConnection(quint64 conn_id);
    void sigLaunchRelinkConnection(ConnectionEntry entry);
    void sigLaunchLinkNewKXWizard();
    void sigLaunchGeneralPreference(bool running_mode);
    void sigLaunchDownload();
    void sigCancelListShare(quint64 conn_id);
    void sigReturnSvrFolderList(quint64 session_id, ustring path, int result,
                                std::list<ustring> folders);

public slots:
    void slotBlockControlCenterUI();
    void unblockControlCenterUI();
    void slotBlockShareLoadUI();
    void unblockShareLoadUI();
    void slotRefreshControlCenter();
    void slotLoadShareTable();
    void slotReloadKXList();
    void slotHandleLinkKXDone(ConnectionEntry conn_entry);
    void changePage(QListWidgetItem* current, QListWidgetItem* previous);
    void slotReloadCurrentStackPage(QListWidgetItem* current, QListWidgetItem* previous);
    void slotShowGeneralSetting();
    void slotHanldeCancelShareList();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createUIBlocker();
    void destroyUIBlocker();
    static void launchBlocker(ProcessingMsgBox* blocker);
    static void hideBlocker(ProcessingMsgBox* blocker);
    void connectPages();
    void fitToScreen();

    const DPIinfo& m_dpi;
    int m_designed_width = 0; // at the display factor; kept on any screen wide enough
    int m_designed_height = 0;
    int m_least_width = 0; // never narrower, however narrow the screen
    int m_screen_width = 0;
    KXListWidget* m_kx_list_widget = nullptr;          // child
    ListSettingButton* m_setting_button_group = nullptr; // child
    StackedSettingPage* m_setting_page_group = nullptr;  // child
    ProcessingMsgBox* m_control_center_ui_blocker = nullptr; // owned, parentless
    ProcessingMsgBox* m_share_load_blocker = nullptr;        // owned, parentless
    MarvButton* m_g_setting_btn = nullptr;    // child
    MarvButton* m_add_kx_btn = nullptr;       // child
    MarvButton* m_download_mgr_btn = nullptr; // child
    QHBoxLayout* m_main_h_layout = nullptr;
    QHBoxLayout* m_btn_h_layout = nullptr;
    QVBoxLayout* m_page_v_layout = nullptr;
    QVBoxLayout* m_control_v_layout = nullptr;
};
