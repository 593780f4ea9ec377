// ControlCenterDialog: the settings window: the list of linked servers and, for the one chosen,
// its status and share pages; it relays every request of its pages as a signal (the client
// manager connects them to itself, the daemon manager, the tray and the download manager) and
// shows a blocker while a request runs. This frame lists the servers and carries the signals,
// slots and blockers; the pages come later.
// Created once by the client manager, which owns it for the whole run.
// GUI thread only.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/ustring.h"

#include <QDialog>
#include <QList>
#include <QVector>

#include <cstdint>
#include <list>

class QListWidget;
class QListWidgetItem;
class QMessageBox;
class QAbstractButton;

class ControlCenterDialog : public QDialog {
    Q_OBJECT
public:
    explicit ControlCenterDialog(QWidget* parent = nullptr);
    ~ControlCenterDialog() override;

    // The connection id of the server row chosen, 0 when the list has no rows.
    quint64 getCurrentSelectedConnId() const;
    // The connection ids of the server rows, top to bottom.
    QList<quint64> listedConnIds() const;
    // Whether the processing blocker or the share-loading blocker shows.
    bool isProcessingBlockerShown() const;
    bool isShareLoadBlockerShown() const;

    // Reloads the server rows from the settings database (the chosen one stays chosen when it
    // is still listed).
    void refreshKXListTable();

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

private:
    // The row of conn_id, or -1.
    int rowOf(quint64 conn_id) const;
    void addServerRow(const ConnectionEntry& entry);

    QListWidget* m_kx_list = nullptr;               // child
    QMessageBox* m_processing_blocker = nullptr;    // child, not modal
    QMessageBox* m_share_load_blocker = nullptr;    // child, not modal; Cancel cancels the list
};
