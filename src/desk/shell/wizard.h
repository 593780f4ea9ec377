// The link wizard's frame: first set-up, linking a further server, relinking one connection.
// (The pages that ask for the server and the folders come later; this frame can be cancelled.)
#pragma once

#include "clientdb/system_db_records.h"

#include <QVector>
#include <QWizard>

class WizardOwner;

class Wizard : public QWizard {
    Q_OBJECT
public:
    enum wizard_mode { MODE_WIZARD = 0, MODE_NEW_KX = 1, MODE_SIMPLE = 2 };

    Wizard(wizard_mode mode, WizardOwner* owner, QWidget* parent = nullptr);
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
};
