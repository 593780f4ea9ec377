// The link wizard's frame: its window, buttons, pages by mode and what closing it means.
#include "desk/shell/wizard.h"

#include "desk/shell/connection_setting_page.h"
#include "desk/shell/sync_folder_page.h"
#include "desk/shell/wizard_manager.h"
#include "desk/shell/wizard_owner.h"
#include "desk/shell/wizard_pages.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QIcon>

namespace {

// One past the last built-in look: none of the toolkit's wizard looks (side images, banners)
// applies, which leaves a plain frame.
constexpr auto kPlainStyle = static_cast<QWizard::WizardStyle>(4);
constexpr int kWidth = 620;
constexpr int kHeight = 420;
constexpr double kButtonMargin = 4;

} // namespace

Wizard::Wizard(wizard_mode mode, WizardOwner* owner, QWidget* parent)
    : Wizard(mode, owner, DPIinfo::getInstance(), parent) {}

Wizard::Wizard(wizard_mode mode, WizardOwner* owner, const DPIinfo& dpi, QWidget* parent)
    : QWizard(parent), m_dpi(dpi), m_client_mgr(owner), m_mode(mode) {
    m_dpi.scaleWindowFont(this); // the share table's cells and every text without a sheet size
    setWizardStyle(kPlainStyle);
    setFixedSize(static_cast<int>(scaledLength(kWidth, m_dpi.getDPI())),
                 static_cast<int>(scaledLength(kHeight, m_dpi.getDPI())));
    buildPages();
    setWindowTitle(StrTable::LoadStr(StrTable::app_name));
    setWindowIcon(QIcon(QDir(m_dpi.imagesFolder()).filePath(QStringLiteral("ico_72_orvanta.png"))));
    styleButtons();
}

Wizard::~Wizard() {
    // A listing in progress ends by its request deadline; only then may the pages go.
    m_wizard_manager->joinThread();
    delete m_wizard_manager;
    m_wizard_manager = nullptr;
}

void Wizard::buildPages() {
    // The connection page exists in every mode; the others by mode. The first-run wizard starts
    // at the welcome page, the others at the first page they hold (the connection page).
    if (m_mode == MODE_WIZARD) {
        setPage(PAGE_WELCOME, new WelcomePage(m_dpi));
    }
    m_connection_setting_page = new ConnectionSettingPage(this, m_dpi);
    setPage(PAGE_CONNECTION, m_connection_setting_page);
    connect(m_connection_setting_page, &ConnectionSettingPage::sigShowGeneralPreference, this,
            &Wizard::sigShowGeneralPreference);
    m_wizard_manager = new WizardManager;
    m_wizard_manager->startThread();
    if (m_mode == MODE_WIZARD || m_mode == MODE_NEW_KX) {
        m_syncfolder_setting_page = new SetSyncFolderPage(this, m_dpi);
        setPage(PAGE_SYNCFOLDER, m_syncfolder_setting_page);
        connect(m_syncfolder_setting_page, &SetSyncFolderPage::sigGetSvrFolderList,
                m_wizard_manager, &WizardManager::getServerFolderList, Qt::QueuedConnection);
        connect(m_wizard_manager, &WizardManager::sigReturnSvrFolderList,
                m_syncfolder_setting_page, &SetSyncFolderPage::slotReturnSvrFolderList,
                Qt::QueuedConnection);
    }
    if (m_mode == MODE_WIZARD) {
        setPage(PAGE_FINISH, new FinishPage(m_dpi));
    }
    setStartId(m_mode == MODE_WIZARD ? PAGE_WELCOME : PAGE_CONNECTION);
}

void Wizard::styleButtons() {
    setOption(QWizard::NoCancelButton, true);
    setButtonText(QWizard::BackButton, StrTable::LoadStr(StrTable::btn_back));
    setButtonText(QWizard::NextButton, StrTable::LoadStr(StrTable::btn_next));
    setButtonText(QWizard::CancelButton, StrTable::LoadStr(StrTable::btn_cancel));
    setButtonText(QWizard::FinishButton, StrTable::LoadStr(StrTable::btn_done));
    const QString apply =
        m_dpi.getScaledStyleSheet(m_dpi.getOrigStyleSheet(DPIinfo::APPLY_BUTTON, kButtonMargin));
    const QString back =
        m_dpi.getScaledStyleSheet(m_dpi.getOrigStyleSheet(DPIinfo::CANCEL_BUTTON, kButtonMargin));
    button(QWizard::NextButton)->setStyleSheet(apply);
    button(QWizard::FinishButton)->setStyleSheet(apply);
    button(QWizard::BackButton)->setStyleSheet(back);
    for (QWizard::WizardButton which :
         {QWizard::BackButton, QWizard::NextButton, QWizard::FinishButton}) {
        button(which)->setFocusPolicy(Qt::NoFocus);
    }
}

void Wizard::accept() {
    // The tray keeps the program running once the wizard's window is gone.
    QApplication::setQuitOnLastWindowClosed(false);
    QWizard::accept();
}

void Wizard::reject() {
    if (m_mode != MODE_WIZARD) {
        QWizard::reject();
        return;
    }
    if (m_client_mgr->isWizardDone()) {
        accept(); // a server is linked already: closing only closes the window
        return;
    }
    // Nothing linked and the user gave up: the program has nothing to run.
    m_client_mgr->hideTrayIcon();
    QWizard::reject();
    QCoreApplication::quit();
}

int Wizard::ShareInfo::initiate_black_list(const QString& path) {
    return black_list.Load(ustring(path.toUtf8().constData())) == 0 ? 0 : -1;
}

void Wizard::setConnectionEntry(const ConnectionInfo& conn_info, const ProxyInfo& proxy_info,
                                const TunnelInfo& tunnel_info) {
    m_connection.connection_info = conn_info;
    m_connection.proxy_info = proxy_info;
    m_connection.tunnel_info = tunnel_info;
}

void Wizard::cleanupSessionList() {
    m_enable_share_list.clear();
}

void Wizard::insertEnableSession(const ShareInfo& share) {
    m_enable_share_list.push_back(share);
}

void Wizard::setOldConnection(const ConnectionInfo& info) {
    m_old_connection.connection_info = info;
}

void Wizard::getOldConnection(ConnectionInfo& info) const {
    info = m_old_connection.connection_info;
}

ConnectionEntry Wizard::getConnection() const {
    return m_connection;
}

Wizard::wizard_mode Wizard::getMode() const {
    return m_mode;
}

const RouteSettings& Wizard::routeSettings() {
    if (!m_route_settings) {
        m_route_settings = DefaultRouteSettings();
    }
    return *m_route_settings;
}
