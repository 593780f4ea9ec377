// The link wizard's frame: first set-up, linking a further server, relinking one connection.
// (The pages that ask for the server and the folders come later; this frame can be cancelled.)
#pragma once

#include "clientdb/system_db_records.h"

#include <QVector>
#include <QWizard>

class DPIinfo;
class WizardOwner;

class Wizard : public QWizard {
    Q_OBJECT
public:
    enum wizard_mode { MODE_WIZARD = 0, MODE_NEW_KX = 1, MODE_SIMPLE = 2 };

    // Page ids: every mode registers its pages under these.
    enum page_id { PAGE_WELCOME = 0, PAGE_CONNECTION = 1, PAGE_SYNCFOLDER = 2, PAGE_FINISH = 3 };

    // Sizes and styles follow the process-wide display scaler.
    Wizard(wizard_mode mode, WizardOwner* owner, QWidget* parent = nullptr);
    // The same with a display scaler of the caller's (tests); dpi must outlive the wizard.
    Wizard(wizard_mode mode, WizardOwner* owner, const DPIinfo& dpi, QWidget* parent = nullptr);
    ~Wizard() override;

    void accept() override;
    void reject() override;

    void setOldConnection(const ConnectionInfo& info);
    void getOldConnection(ConnectionInfo& info) const;
    ConnectionEntry getConnection() const;
    wizard_mode getMode() const;

signals:
    void sigLinkNewKX(ConnectionEntry entry, QVector<SessionInfo> sessions);
    void sigRelinkKX(ConnectionEntry entry);
    void sigShowGeneralPreference(bool running_mode);

private:
    void buildPages();
    void styleButtons();

    const DPIinfo& m_dpi;
    WizardOwner* m_client_mgr; // not owned
    ConnectionEntry m_connection;
    ConnectionEntry m_old_connection; // its connection_info: the connection being relinked
    wizard_mode m_mode;
};
