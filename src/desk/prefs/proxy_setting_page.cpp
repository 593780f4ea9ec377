/*
 * Lets the user pick no proxy, the desktop's proxy or a manual one, and stores the choice on
 * Apply. Each time the page shows, the controls are refilled from SystemSettings and Apply goes
 * grey; a click or a typed change enables it again. Apply reads the controls into a fresh
 * ProxyInfo, checks it, compares it with the stored setting and writes only when they differ,
 * after which a signal may tell the running services. The three radio buttons and the account box
 * together decide which fields are enabled, through slots that set overlapping groups, so their
 * order matters.
 */
#include "desk/prefs/proxy_setting_page.h"

#include "core/sys_utils.h"
#include "desk/app/system_info_manager.h"
#include "desk/app/system_settings.h"
#include "desk/prefs/settings_page_foot.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/marv_button.h"
#include "desk/widgets/prompts.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"
#include "desk/widgets/text_room.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <string>

namespace {

// Sizes in both sheets are unscaled; the constructor passes them through getScaledStyleSheet
// before use.
const char* const kLabelSheet = " QLabel { \n\tcolor: #505A64; \n\tfont: 12px; \n }";
const char* const kEditSheet =
    " QLineEdit { \n border: 1px solid #C8D2DC; \n font-size: 12px; \n color: #505A64; \n"
    " background-color: #FFFFFF; \n } \n QLineEdit:hover { \n border: 1px solid #B4BEC8; \n }"
    " \n QLineEdit:focus { \n border: 1px solid #0086E6; \n } \n QLineEdit:disabled { \n"
    " border: 1px solid #C8D2DC; \n color: #96A0AA; \n background-color: #F6F8FA; \n }";

QString loadStr(int key) { return StrTable::LoadStr(key); }

} // namespace

bool IsProxyInfoDirty(const ProxyInfo& old_info, const ProxyInfo& new_info) {
    // The domain is part of the account: "dom1/user" changed to "dom2/user" must be stored.
    // The host is this machine's name, filled on every Apply, and decides nothing.
    // With the desktop's proxy on both sides the address and port are the desktop's, read
    // afresh by the settings cache: the page never has them, so they decide nothing.
    const bool both_system = old_info.use_proxy && old_info.use_sys_proxy &&
                             new_info.use_proxy && new_info.use_sys_proxy;
    const bool address_differs =
        !both_system &&
        (old_info.proxy_ip != new_info.proxy_ip || old_info.proxy_port != new_info.proxy_port);
    return old_info.use_proxy != new_info.use_proxy ||
           old_info.use_sys_proxy != new_info.use_sys_proxy || address_differs ||
           old_info.user_name != new_info.user_name || old_info.password != new_info.password ||
           old_info.domain != new_info.domain;
}

ProxySettingPage::ProxySettingPage(QWidget* parent)
    : ProxySettingPage(parent, DPIinfo::getInstance()) {}

// Rows sit 32 units apart, from 0 for the first radio button to 224 for the password, and every
// position goes through scaled(). The radio buttons share this parent, so Qt makes them exclusive
// without a button group.
ProxySettingPage::ProxySettingPage(QWidget* parent, const DPIinfo& dpi)
    : QWidget(parent), m_dpi(dpi), m_parent(parent) {
    const QString label_sheet = dpi.getScaledStyleSheet(QString::fromLatin1(kLabelSheet));
    const QString edit_sheet = dpi.getScaledStyleSheet(QString::fromLatin1(kEditSheet));
    const QString radio_sheet =
        dpi.getScaledStyleSheet(dpi.getOrigStyleSheet(DPIinfo::RADIO_BUTTON, 0));

    auto radio = [&](int key, int y) {
        auto* r = new QRadioButton(loadStr(key), this);
        r->setStyleSheet(radio_sheet);
        r->setFocusPolicy(Qt::NoFocus);
        r->move(scaled(20), scaled(y));
        // Measured after the style sheet is set, so that the width fits the translated text in its
        // final style.
        r->setMinimumSize(r->sizeHint());
        r->adjustSize();
        return r;
    };
    auto label = [&](int key, int y) {
        auto* l = new QLabel(loadStr(key), this);
        l->setStyleSheet(label_sheet);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        l->setGeometry(scaled(50), scaled(y), scaled(120), scaled(32));
        TextRoom::wrapWhenTooWide(l); // two short lines where one does not hold the translation
        return l;
    };
    auto edit = [&](int y, int width) {
        auto* e = new QLineEdit(this);
        e->setStyleSheet(edit_sheet);
        e->setGeometry(scaled(160), scaled(y), scaled(width), scaled(28));
        return e;
    };
    m_no_proxy_checkbox = radio(StrTable::manage_proxy_chk_no_proxy, 0);
    m_use_sys_proxy_checkbox = radio(StrTable::manage_proxy_chk_sys_proxy, 32);
    m_manual_checkbox = radio(StrTable::manage_proxy_chk_manual, 64);
    m_proxy_ip_label = label(StrTable::manage_proxy_server_ip, 96);
    m_proxy_ip_lineedit = edit(96, 150);
    m_proxy_port_label = label(StrTable::manage_proxy_server_port, 128);
    m_proxy_port_lineedit = edit(128, 50);
    m_proxy_auth_checkbox = new QCheckBox(loadStr(StrTable::manage_proxy_chk_account), this);
    m_proxy_auth_checkbox->setStyleSheet(
        dpi.getScaledStyleSheet(dpi.getOrigStyleSheet(DPIinfo::CHECK_BOX, 0)));
    m_proxy_auth_checkbox->setFocusPolicy(Qt::NoFocus);
    m_proxy_auth_checkbox->move(scaled(160), scaled(160));
    m_proxy_auth_checkbox->setFixedWidth(scaled(500));
    m_proxy_username_label = label(StrTable::manage_proxy_label_username, 192);
    m_proxy_username_lineedit = edit(192, 150);
    m_proxy_password_label = label(StrTable::manage_proxy_label_password, 224);
    m_proxy_password_lineedit = edit(224, 150);
    m_proxy_password_lineedit->setEchoMode(QLineEdit::Password);

    const SettingsPageFoot foot = makeSettingsPageFoot(this, dpi);
    m_ok_button = foot.ok;
    m_cancel_button = foot.cancel;
    m_buttons_layout = foot.buttons;
    m_main_layout = foot.main;
    m_ok_button->setEnabled(false);

    // The starting state is set before the signals are connected, so no slot runs here and the
    // fields have to be disabled by hand.
    m_no_proxy_checkbox->setChecked(true);
    m_proxy_auth_checkbox->setChecked(false);
    setProxyGroupStatus(false);

    connect(m_no_proxy_checkbox, &QRadioButton::toggled, this,
            &ProxySettingPage::setToggledNoUseProxy);
    connect(m_use_sys_proxy_checkbox, &QRadioButton::toggled, this,
            &ProxySettingPage::setToggledUseSysProxy);
    connect(m_manual_checkbox, &QRadioButton::toggled, this,
            &ProxySettingPage::setToggledManualProxy);
    connect(m_proxy_auth_checkbox, &QCheckBox::toggled, this, &ProxySettingPage::setToggledPasswd);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             m_no_proxy_checkbox, m_use_sys_proxy_checkbox, m_manual_checkbox,
             m_proxy_auth_checkbox}) {
        // clicked comes from the user's action and not from setChecked, so filling the page in
        // showEvent does not count as a change.
        connect(b, &QAbstractButton::clicked, this, [this] { enableOkBtn(); });
    }
    for (QLineEdit* e : {m_proxy_ip_lineedit, m_proxy_port_lineedit, m_proxy_username_lineedit,
                         m_proxy_password_lineedit}) {
        // textEdited, unlike textChanged, stays silent on setText and clear, so loading the stored
        // values does not enable Apply.
        connect(e, &QLineEdit::textEdited, this,
                qOverload<const QString&>(&ProxySettingPage::enableOkBtn));
    }
    if (parent != nullptr) {
        connect(m_cancel_button, &QPushButton::clicked, parent, &QWidget::close);
    }
    connect(m_ok_button, &QPushButton::clicked, this, &ProxySettingPage::okButtonnClicked);
}

int ProxySettingPage::scaled(double base) const {
    return static_cast<int>(scaledLength(base, m_dpi.getDPI()));
}

// Switches the address, port and account controls together, the user and password fields included,
// whatever the account box says. Callers that turn the group on follow it with setProxyUserStatus
// to narrow those fields down again.
void ProxySettingPage::setProxyGroupStatus(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_proxy_ip_label, m_proxy_ip_lineedit, m_proxy_port_label, m_proxy_port_lineedit,
             m_proxy_auth_checkbox, m_proxy_username_label, m_proxy_username_lineedit,
             m_proxy_password_label, m_proxy_password_lineedit}) {
        w->setEnabled(on);
    }
}

// Address and port follow status while the account controls get the opposite: false means the
// desktop's proxy is in use, where the address is not editable but an account may be given.
void ProxySettingPage::setSysProxyGroupStatus(bool status) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_proxy_ip_label, m_proxy_ip_lineedit,
                                                      m_proxy_port_label, m_proxy_port_lineedit}) {
        w->setEnabled(status);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_proxy_auth_checkbox, m_proxy_username_label, m_proxy_username_lineedit,
             m_proxy_password_label, m_proxy_password_lineedit}) {
        w->setEnabled(!status);
    }
}

void ProxySettingPage::setProxyUserStatus(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_proxy_username_label, m_proxy_username_lineedit, m_proxy_password_label,
             m_proxy_password_lineedit}) {
        w->setEnabled(on);
    }
}

void ProxySettingPage::resetAllEditLine() {
    for (QLineEdit* e : {m_proxy_ip_lineedit, m_proxy_port_lineedit, m_proxy_username_lineedit,
                         m_proxy_password_lineedit}) {
        e->clear();
    }
}

// When the choice moves, Qt emits toggled(false) from the old button before toggled(true) from the
// new one. Each slot may therefore leave a passing state on false, and the newly checked button's
// slot has the last word. From manual to no proxy, for instance, the manual slot can leave the
// user fields enabled until this one disables everything.
void ProxySettingPage::setToggledNoUseProxy(bool op) { setProxyGroupStatus(!op); }

void ProxySettingPage::setToggledUseSysProxy(bool op) {
    setSysProxyGroupStatus(!op);
    // Must follow the group call, which enables the user and password fields even when the account
    // box is unchecked.
    setProxyUserStatus(m_proxy_auth_checkbox->isChecked());
}

void ProxySettingPage::setToggledManualProxy(bool op) {
    setProxyGroupStatus(op);
    setProxyUserStatus(m_proxy_auth_checkbox->isChecked());
}

void ProxySettingPage::setToggledPasswd(bool op) { setProxyUserStatus(op); }

void ProxySettingPage::enableOkBtn() { m_ok_button->setEnabled(true); }

void ProxySettingPage::enableOkBtn(const QString&) { m_ok_button->setEnabled(true); }

// Drops unsaved edits by reloading the stored setting. Address and port are filled only for a
// manual proxy; for the desktop's proxy they stay blank.
void ProxySettingPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    resetAllEditLine();
    const ProxyInfo info = SystemSettings::getProxySetting();
    if (info.use_proxy) {
        if (info.use_sys_proxy) {
            m_use_sys_proxy_checkbox->setChecked(true);
        } else {
            m_manual_checkbox->setChecked(true);
            m_proxy_ip_lineedit->setText(QString::fromUtf8(info.proxy_ip.c_str()));
            m_proxy_port_lineedit->setText(QString::number(info.proxy_port));
        }
        if (!info.user_name.empty()) {
            m_proxy_auth_checkbox->setChecked(true);
            // Joins the account as it is typed: domain "dom1" and user "user" show as "dom1/user",
            // and an empty domain shows the user alone.
            const std::string shown =
                info.domain.empty() ? info.user_name : info.domain + "/" + info.user_name;
            m_proxy_username_lineedit->setText(QString::fromUtf8(shown.c_str()));
            m_proxy_password_lineedit->setText(QString::fromUtf8(info.password.c_str()));
        }
    } else {
        m_no_proxy_checkbox->setChecked(true);
        m_proxy_auth_checkbox->setChecked(false);
    }
    // The enabled states are set again here because setChecked emits nothing when the button
    // already has that state, so the toggled slots cannot be relied on to run.
    if (m_no_proxy_checkbox->isChecked()) {
        setProxyGroupStatus(false);
    } else if (m_use_sys_proxy_checkbox->isChecked()) {
        setSysProxyGroupStatus(false);
    } else {
        setProxyGroupStatus(true);
    }
    setProxyUserStatus(m_proxy_auth_checkbox->isChecked());
    m_ok_button->setEnabled(false);
}

// Always returns -1, so that a check can show its warning and leave in one statement.
int ProxySettingPage::refuse(int text_key) {
    // The product's full name, untranslated, as the box's title.
    const char* english = StrTable::stab[StrTable::app_name];
    Prompts::current().warning(english != nullptr ? QString::fromUtf8(english) : QString(),
                               loadStr(text_key), nullptr);
    return -1;
}

// Fills info only as far as the checks pass, so after -1 it may hold an account without the proxy
// switches and must not be stored. With no proxy chosen it returns 0 and leaves info as the caller
// made it.
int ProxySettingPage::checkValidation(ProxyInfo& info) {
    const bool manual = m_manual_checkbox->isChecked();
    const bool automatic = m_use_sys_proxy_checkbox->isChecked();
    if (!manual && !automatic) {
        return 0;
    }
    const QString address = m_proxy_ip_lineedit->text().trimmed();
    const QString port_text = m_proxy_port_lineedit->text().trimmed();
    int port = 0;
    if (manual) {
        if (address.isEmpty() || port_text.isEmpty()) {
            return refuse(StrTable::err_proxy_ipport_empty);
        }
        bool ok = false;
        port = port_text.toInt(&ok, 10);
        // Port 0, 65536 and text such as "80a" are refused. The range also makes the later cast to
        // uint16_t lossless.
        if (!ok || port < 1 || port > 65535) {
            return refuse(StrTable::err_invalid_port_number);
        }
    }
    if (m_proxy_auth_checkbox->isChecked()) {
        // The user name is not trimmed, unlike address and port, and an empty password is
        // accepted.
        if (m_proxy_username_lineedit->text().isEmpty()) {
            return refuse(StrTable::err_user_name_empty);
        }
        info.user_name = m_proxy_username_lineedit->text().toUtf8().toStdString();
        info.password = m_proxy_password_lineedit->text().toUtf8().toStdString();
    }
    info.use_proxy = true;
    info.use_sys_proxy = automatic;
    if (manual) {
        info.proxy_ip = address.toUtf8().toStdString();
        info.proxy_port = static_cast<uint16_t>(port);
    }
    // A failed host name lookup does not block Apply; the field is just left empty.
    if (GetSysHostName(info.host) != 0) {
        info.host.clear();
    }
    // Works on the user name as typed, and is the one step here that is handed the domain to fill.
    ParseUsrName(info.user_name, info.domain);
    return 0;
}

int ProxySettingPage::applyButtontnClicked() {
    const ProxyInfo old_info = SystemSettings::getProxySetting();
    ProxyInfo new_info;
    if (checkValidation(new_info) != 0) {
        return -1;
    }
    if (IsProxyInfoDirty(old_info, new_info)) {
        // Stored before the signal goes out, so a receiver that reads the settings finds the new
        // proxy.
        SystemSettings::setProxySetting(new_info);
        if (m_running_mode &&
            SystemInfoManager::getInstance().getSysStatus() != SystemInfoManager::SYS_PAUSE) {
            emit sigIssueConnectionSettingChange();
        }
    }
    return 0;
}

void ProxySettingPage::okButtonnClicked() {
    // Apply greys out before the check, so after a refusal it stays grey until the user changes
    // something. The result can be dropped because refuse has already shown the warning.
    m_ok_button->setEnabled(false);
    applyButtontnClicked();
}
