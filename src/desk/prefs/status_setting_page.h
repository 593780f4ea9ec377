// StatusSettingPage: the control centre's Overview page for the chosen server: its status image,
// title and description, a Manage button whose menu pauses, resumes, unlinks or re-links it, and
// a table of the connection's address, mode, account, computer name and encryption. It never
// talks to the daemon: each menu action is a signal with the connection id.
// Created once by the control centre's page stack; GUI thread only.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/ustring.h"

#include <QWidget>

class DPIinfo;
class KXManager;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QTimer;
class QVBoxLayout;
class ShareSettingOwner;

class StatusSettingPage : public QWidget {
    Q_OBJECT
public:
    // The description is refreshed this often while the page shows and the server syncs.
    static constexpr int kSyncCountIntervalMs = 5000;

    // ctrl_center names the chosen server; registry and dpi must outlive the page.
    StatusSettingPage(ShareSettingOwner* ctrl_center, KXManager& registry, const DPIinfo& dpi,
                      QWidget* parent = nullptr);
    ~StatusSettingPage() override;

    void refreshPage() { refresh(); }
    void refresh();
    // Stacks the title, the description and the button, centred in the band above the table.
    void fitStatusTitle();
    void adjustDescPosition();
    // The text of a connection's reachlet mode ("LAN", "WAN", ...); anything else reads as LAN.
    static QString connectionModeTranslate(const ustring& mode);

    // For the control centre's tests and pictures.
    QTableWidget* statusTable() const { return m_status_table; }
    QLabel* statusIcon() const { return m_kx_status_icon; }
    QLabel* statusTitle() const { return m_kx_status_title; }
    QLabel* statusDesc() const { return m_kx_status_desc; }
    QPushButton* actionButton() const { return m_action_button; }
    QAction* pauseAction() const { return m_action_pause; }
    QAction* resumeAction() const { return m_action_resume; }
    QAction* unlinkAction() const { return m_action_unlink; }
    QAction* editAction() const { return m_action_edit; }
    bool isSyncCountTimerActive() const;

signals:
    void sigPauseByConnection(quint64 conn_id);
    void sigResumeByConnection(quint64 conn_id);
    void sigUnlinkConnection(quint64 conn_id);
    void sigLaunchRelinkConnection(ConnectionEntry entry);
    void sigBlockSystrayMenu();
    void sigUnblockSystrayMenu();

public slots:
    void slotPauseBtnClicked();
    void slotResumeBtnClicked();
    void slotUnlinkBtnClicked();
    void slotRelinkBtnClicked();
    void slotUpdataSyncCount();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The control centre's chosen server, 0 for none.
    quint64 selectedConnId() const;
    int scaled(double base) const;
    void buildTable();
    // The rows of the connection info; the mode row says what the status has seen: not
    // connected after a connection error, being found out while connecting.
    void fillTable(const ConnectionInfo* info, int status);
    void showMenuEntries(int status);
    // The description under the title, a word too wide for it cut to fit (whole in the tooltip).
    void setDescription(const QString& text);
    // The icon, the texts and the table placed for the page's width: as designed, or moved
    // left and narrowed on a page narrower than designed (a window fitted to a narrow screen).
    void placeForWidth();

    ShareSettingOwner* m_ctrl_center; // not owned
    KXManager& m_registry;
    const DPIinfo& m_dpi;
    QVBoxLayout* m_main_layout = nullptr;
    QTableWidget* m_status_table = nullptr;
    QPushButton* m_action_button = nullptr;
    QMenu* m_action_menu = nullptr;
    QAction* m_action_pause = nullptr;
    QAction* m_action_resume = nullptr;
    QAction* m_action_unlink = nullptr;
    QAction* m_action_edit = nullptr;
    QLabel* m_kx_status_icon = nullptr;
    QLabel* m_kx_status_title = nullptr;
    QLabel* m_kx_status_desc = nullptr;
    QLabel* m_sys_info_title = nullptr;
    QTimer* m_sync_cnt_updater = nullptr;
    int m_text_x = 0; // where the title, the description and the button begin
};
