// ProxySettingPage: the Proxy page of the general settings dialog: no proxy, the desktop's
// proxy or a proxy entered by hand, each of the last two with an optional account; the entry
// is checked and stored as the user's proxy, and while the services run (and are not paused) a
// change wakes every server's connection monitor.
// Created with the dialog; GUI thread only. The password is never logged.
#pragma once

#include "wire/connection_info.h"

#include <QString>
#include <QWidget>

class DPIinfo;
class MarvButton;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;

class ProxySettingPage : public QWidget {
    Q_OBJECT
public:
    // parent: the dialog, closed by Cancel.
    ProxySettingPage(QWidget* parent, const DPIinfo& dpi);
    explicit ProxySettingPage(QWidget* parent);

    void setRunningMode(bool running_mode) { m_running_mode = running_mode; }
    // 0 when applied or nothing changed, -1 when the entry was refused.
    int applyButtontnClicked();
    // Fills info from the controls: 0, or -1 after telling the user what is wrong.
    int checkValidation(ProxyInfo& info);
    void setProxyGroupStatus(bool on);
    void setSysProxyGroupStatus(bool status);
    void setProxyUserStatus(bool on);
    void resetAllEditLine();

    // The controls, for tests and pictures.
    QRadioButton* noProxyRadio() const { return m_no_proxy_checkbox; }
    QRadioButton* systemProxyRadio() const { return m_use_sys_proxy_checkbox; }
    QRadioButton* manualRadio() const { return m_manual_checkbox; }
    QCheckBox* accountBox() const { return m_proxy_auth_checkbox; }
    QLineEdit* addressEdit() const { return m_proxy_ip_lineedit; }
    QLineEdit* portEdit() const { return m_proxy_port_lineedit; }
    QLineEdit* userEdit() const { return m_proxy_username_lineedit; }
    QLineEdit* passwordEdit() const { return m_proxy_password_lineedit; }
    MarvButton* applyButton() const { return m_ok_button; }

signals:
    void sigIssueConnectionSettingChange();

public slots:
    void setToggledNoUseProxy(bool op);
    void setToggledUseSysProxy(bool op);
    void setToggledManualProxy(bool op);
    void setToggledPasswd(bool op);
    void okButtonnClicked();
    void enableOkBtn();
    void enableOkBtn(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    int scaled(double base) const;
    // Tells the user why the entry is refused: -1.
    int refuse(int text_key);

    const DPIinfo& m_dpi;
    QLabel* m_proxy_ip_label = nullptr;
    QLabel* m_proxy_port_label = nullptr;
    QLabel* m_proxy_username_label = nullptr;
    QLabel* m_proxy_password_label = nullptr;
    QRadioButton* m_no_proxy_checkbox = nullptr;
    QRadioButton* m_use_sys_proxy_checkbox = nullptr;
    QRadioButton* m_manual_checkbox = nullptr;
    QCheckBox* m_proxy_auth_checkbox = nullptr;
    QLineEdit* m_proxy_ip_lineedit = nullptr;
    QLineEdit* m_proxy_port_lineedit = nullptr;
    QLineEdit* m_proxy_username_lineedit = nullptr;
    QLineEdit* m_proxy_password_lineedit = nullptr;
    QVBoxLayout* m_main_layout = nullptr;
    QHBoxLayout* m_buttons_layout = nullptr;
    MarvButton* m_cancel_button = nullptr;
    MarvButton* m_ok_button = nullptr;
    bool m_running_mode = false;
    QWidget* m_parent; // the dialog, not owned
};

// Whether the new proxy setting differs from the stored one in anything that is stored: the
// switches, the address and port (unless both use the desktop's proxy, whose address the page
// never holds) and the whole account (user, password and domain).
bool IsProxyInfoDirty(const ProxyInfo& old_info, const ProxyInfo& new_info);
