// The link wizard's frame: first set-up, linking a further server, relinking one connection.
// (The pages that ask for the server and the folders come later; this frame can be cancelled.)
#pragma once

#include "clientdb/system_db_records.h"
#include "core/black_list.h"

#include <QVector>
#include <QWizard>

#include <list>
#include <vector>

class DPIinfo;
class SetSyncFolderPage;
class WizardManager;
class WizardOwner;

class Wizard : public QWizard {
    Q_OBJECT
public:
    enum wizard_mode { MODE_WIZARD = 0, MODE_NEW_KX = 1, MODE_SIMPLE = 2 };

    // One share as the wizard carries it: its session record and its exclusion rules. Copied by
    // value, both parts.
    struct ShareInfo {
        SessionInfo sess_info;
        BlackList2 black_list;
        // Loads the rule file at path into black_list: 0, or -1 when it cannot be loaded.
        int initiate_black_list(const QString& path);
    };

    // Page ids: every mode registers its pages under these.
    enum page_id { PAGE_WELCOME = 0, PAGE_CONNECTION = 1, PAGE_SYNCFOLDER = 2, PAGE_FINISH = 3 };

    // Sizes and styles follow the process-wide display scaler.
    // The destructor stops and joins the sub-folder lister's thread before the pages go.
    Wizard(wizard_mode mode, WizardOwner* owner, QWidget* parent = nullptr);
    // The same with a display scaler of the caller's (tests); dpi must outlive the wizard.
    Wizard(wizard_mode mode, WizardOwner* owner, const DPIinfo& dpi, QWidget* parent = nullptr);
    ~Wizard() override;

    void accept() override;
    void reject() override;

    // Copies the three records of the connection being linked (the connection page's result).
    void setConnectionEntry(const ConnectionInfo& conn_info, const ProxyInfo& proxy_info,
                            const TunnelInfo& tunnel_info);
    void setOldConnection(const ConnectionInfo& info);
    void getOldConnection(ConnectionInfo& info) const;
    ConnectionEntry getConnection() const;
    wizard_mode getMode() const;

    // The shares the user chose, filled by the sync-folder page before the result is committed.
    void cleanupSessionList();
    void insertEnableSession(const ShareInfo& share);
    const std::vector<ShareInfo>& enabledShares() const { return m_enable_share_list; }

    // The server's shared folders, set by the connection page after its log-in and read by the
    // sync-folder page.
    void setViewList(const std::list<View>& views) { m_v_list = views; }
    const std::list<View>& getViewList() const { return m_v_list; }
    // The sync-folder page (null in MODE_SIMPLE) and the sub-folder lister.
    SetSyncFolderPage* syncFolderPage() const { return m_syncfolder_setting_page; }
    WizardManager* wizardManager() const { return m_wizard_manager; }

    // Commits the result (settings database, session folders and rule files) and hands it to
    // the owner; 0, or -1 with nothing of this link left behind.
    int finalized();

signals:
    void sigLinkNewKX(ConnectionEntry entry, QVector<SessionInfo> sessions);
    void sigRelinkKX(ConnectionEntry entry);
    void sigShowGeneralPreference(bool running_mode);

private:
    void buildPages();
    void styleButtons();

    const DPIinfo& m_dpi;
    std::list<View> m_v_list;
    WizardOwner* m_client_mgr; // not owned
    ConnectionEntry m_connection;
    ConnectionEntry m_old_connection; // its connection_info: the connection being relinked
    std::vector<ShareInfo> m_enable_share_list;
    SetSyncFolderPage* m_syncfolder_setting_page = nullptr; // a page: owned by the wizard
    WizardManager* m_wizard_manager = nullptr;              // owned; lives on its own thread
    wizard_mode m_mode;
};
