// The wizard's connection page: asks for the server, the account and the computer name and
// proves them against the server (route and protocol version, the registry's already-linked
// servers, the share list with the one-time certificate warning, the log-in) before the wizard
// goes on; in relink mode it commits the wizard itself. Every failure is a red message on the
// page. Owned by the wizard that registers it; the display scaler must outlive it.
// GUI thread only: each slow step runs on the toolkit's thread pool while a modal information
// dialog covers the page, and the page touches its records only after the dialog has closed.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/ustring.h"
#include "wire/connection_info.h"

#include <QFutureWatcher>
#include <QString>
#include <QWizardPage>

#include <functional>
#include <list>

class DPIinfo;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Wizard;

// The page's text for a shared error code: the key of its row of the table, else err_inval
// holding the code in decimal.
QString ErrCode2ErrMsg(int err);

class ConnectionSettingPage : public QWizardPage {
    Q_OBJECT
public:
    ConnectionSettingPage(Wizard* wizard, const DPIinfo& dpi, QWidget* parent = nullptr);

    void initializePage() override;
    void cleanupPage() override;
    bool validatePage() override;

    // The share-listing step behind the information dialog: ProKXGetListView's result. On -24,
    // shown_fingerprint receives the SHA-256 of the certificate the server showed (empty when
    // none was reported).
    int getListView(const ConnectionInfo& conn, const TunnelInfo& tunnel, const ProxyInfo& proxy,
                    std::list<View>& views, ustring& shown_fingerprint);
    // The certificate question's text for the certificate offered (SHA-256 hex). With a pin
    // the user accepted for this server earlier that is another certificate, it says that the
    // certificate changed and shows both fingerprints; otherwise (a first contact, or the
    // accepted certificate itself) it is the untrusted-certificate text with the offered one's.
    static QString certificateQuestion(const ustring& offered, const ustring& pinned);
    // A SHA-256 fingerprint as `openssl x509 -fingerprint -sha256` prints it: upper-case hex
    // pairs joined by colons, so a person can compare it with what the server's owner reads.
    static QString fingerprintForPeople(const ustring& hex);
    // Relinking may go on: the same account on the same server.
    bool canDoLink(const ConnectionInfo& old_entry, const ConnectionInfo& new_entry) const;
    // Shows a failure in red and gives Next and Back back.
    void setConnErrMsg(const QString& message);
    // The network settings button: shown in the first-run wizard, hidden in the other modes.
    void showNetworkMgmt();

    // Tests: the widgets a user types into and reads.
    QLineEdit* computerNameEdit() const { return m_computer_name_lineedit; }
    QLineEdit* serverNameEdit() const { return m_server_name_lineedit; }
    QLineEdit* userNameEdit() const { return m_username_lineedit; }
    QLineEdit* passwordEdit() const { return m_password_lineedit; }
    QCheckBox* sslCheckBox() const { return m_use_ssl_chkbox; }
    QLabel* messageLabel() const { return m_message_label; }
    QPushButton* preferenceButton() const { return m_preference_button; }

signals:
    void sigShowGeneralPreference(bool running_mode);

public slots:
    void showPreference();
    void adjustFocusPolicy();
    void hideButton();
    void hideBackButton();

private:
    void keepPreferenceButtonOnPage();
    // Runs work on the thread pool under m_watcher while the information dialog shows text;
    // the work's result.
    int runBehindDialog(const QString& text, const std::function<int()>& work);
    // Fails the page: the red message, and false for validatePage.
    bool fail(const QString& message);
    void setNavigationEnabled(bool enabled);
    void buildLayout();

    const DPIinfo& m_dpi;
    QLabel* m_title_label;
    QLabel* m_desc_label;
    QLabel* m_message_label;
    QLineEdit* m_computer_name_lineedit;
    QLineEdit* m_server_name_lineedit;
    QLineEdit* m_username_lineedit;
    QLineEdit* m_password_lineedit;
    QPushButton* m_preference_button;
    QFutureWatcher<int> m_watcher;
    Wizard* m_wizard; // the owner
    QCheckBox* m_use_ssl_chkbox;
    bool m_focus_adjusted = false;
};
