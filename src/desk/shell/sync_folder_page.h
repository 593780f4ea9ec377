// SetSyncFolderPage: the link wizard's sync-folder page: one share-table row per shared folder
// the connection page listed, with a proposed local folder directly under the home folder; the
// user ticks the shares to sync, may change their folders and selective-sync rules, and
// validation hands the ticked shares to the wizard and commits it. Sub-folder listings for the
// selective-sync dialog go to the wizard's manager thread and come back as queued signals.
// Owned by the wizard; the display scaler must outlive it. GUI thread only.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/ustring.h"
#include "desk/prefs/share_page_policy.h"
#include "desk/shell/wizard.h"

#include <QWizardPage>

#include <cstdint>
#include <list>
#include <vector>

class DPIinfo;
class QLabel;
class ShareTable;

// The local folder name proposed for a server's share name: the shared folder "home" becomes
// "Orvanta"; "/" and NUL become "_", and "", "." and ".." get a leading "_", so the folder
// always lies directly under the home folder.
QString localFolderName(const ustring& share_name);

class SetSyncFolderPage : public QWizardPage, public SharePagePolicy {
    Q_OBJECT
public:
    SetSyncFolderPage(Wizard* wizard, const DPIinfo& dpi, QWidget* parent = nullptr);
    ~SetSyncFolderPage() override;

    void initializePage() override;
    void cleanupPage() override;
    bool validatePage() override;
    // At least one row is ticked.
    bool isComplete() const override;

    uint64_t getSessionRowId(int row) override;
    ustring getSyncfolder(int row) override;
    int checkDir(const QString& dir, int row) override;
    void updateFilter(int row, const BlackList2& filter) override;
    void copyFilter(int row, BlackList2& filter) override;

    // The rule template loaded into each share (default: the installation's
    // conf/blacklist.filter).
    void setTemplatePath(const QString& path) { m_template_path = path; }
    ShareTable* shareTable() const { return m_share_table; }
    // One entry per row that has a share, in row order.
    const std::vector<Wizard::ShareInfo>& shares() const { return m_session_list; }

signals:
    void sigGetSvrFolderList(ConnectionEntry conn_entry, uint64_t sess_id, uint64_t view_id,
                             ustring path);
    void sigReturnSvrFolderList(quint64 sess_id, ustring path, int result,
                                std::list<ustring> folders);

public slots:
    void slotHandleItemChanged(int idx_row, int btn_type);
    void slotHandleGetSvrList(quint64 sess_id, ustring path);
    void slotReturnSvrFolderList(uint64_t sess_id, ustring path, int result,
                                 std::list<ustring> folders);
    void hideNextButton();
    void hideBackButton();

private:
    bool hasShare(int row) const;

    const DPIinfo& m_dpi;
    ShareTable* m_share_table;
    QLabel* m_title_label;
    QLabel* m_desc_label;
    Wizard* m_wizard; // the owner
    std::vector<Wizard::ShareInfo> m_session_list;
    uint64_t m_global_session_id; // the last provisional session id handed out
    QString m_template_path;
};

// The name the set-up instructions use for this page.
using SyncFolderSettingPage = SetSyncFolderPage;
