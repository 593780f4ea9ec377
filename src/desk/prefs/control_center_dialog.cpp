/*
 * Lays out the settings window, server list and buttons on the left, tab strip over the pages on
 * the right, and joins the parts by signals. A tab change picks the stacked page; a change of
 * server reloads the page of the current tab. Requests of the pages leave as this window's own
 * signals, and three of them also show or hide one of two blockers. The blockers are shown without
 * a nested event loop, so the slots return at once while the box stays up.
 */
#include "desk/prefs/control_center_dialog.h"

#include "core/logger.h"
#include "desk/app/kx_manager.h"
#include "desk/prefs/kx_entry.h"
#include "desk/prefs/kx_list_widget.h"
#include "desk/prefs/list_setting_button.h"
#include "desk/prefs/processing_msg_box.h"
#include "desk/prefs/stacked_setting_page.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/marv_button.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr const char* kTag = "controlcenter_debug";
// Kept free beside the window on a screen narrower than it: the window manager's frame.
constexpr int kScreenEdgeRoom = 16;
// The narrowest the pages become beside the server list, in unscaled pixels.
constexpr double kLeastPagesWidth = 400;

} // namespace

ControlCenterDialog::ControlCenterDialog(QWidget* parent)
    : ControlCenterDialog(KXManager::getInstance(), DPIinfo::getInstance(), parent) {}

// The blockers are made first because connectPages() connects one of them. The three icon buttons
// have no parent until setLayout() hands the widgets of the nested layouts to the dialog.
ControlCenterDialog::ControlCenterDialog(KXManager& registry, const DPIinfo& dpi, QWidget* parent)
    : QDialog(parent), m_dpi(dpi) {
    dpi.scaleWindowFont(this); // the tables' cells and every text without a sheet size
    createUIBlocker();
    setModal(false);
    setContentsMargins(0, 0, 0, 0);
    auto scaled = [&dpi](double base) { return static_cast<int>(scaledLength(base, dpi.getDPI())); };

    m_main_h_layout = new QHBoxLayout();
    m_btn_h_layout = new QHBoxLayout();
    m_page_v_layout = new QVBoxLayout();
    m_control_v_layout = new QVBoxLayout();
    m_kx_list_widget = new KXListWidget(registry, dpi, this);
    m_setting_button_group = new ListSettingButton(dpi, this);
    m_setting_page_group = new StackedSettingPage(this, registry, dpi, this);
    m_g_setting_btn = new MarvButton(QString(), MarvButton::CONTROL_BUTTON, dpi);
    m_g_setting_btn->setScaledIcon(DPIinfo::BT_ICON_SETTING);
    m_add_kx_btn = new MarvButton(QString(), MarvButton::CONTROL_BUTTON, dpi);
    m_add_kx_btn->setScaledIcon(DPIinfo::BT_ICON_CREATE);
    m_download_mgr_btn = new MarvButton(QString(), MarvButton::CONTROL_BUTTON, dpi);
    m_download_mgr_btn->setScaledIcon(DPIinfo::BT_ICON_LOG);

    // fitToScreen() later moves the width between the designed and the least width and keeps the
    // height. The least width counts the server list as its constructor left it, before the
    // layouts run.
    m_designed_width = scaled(900);
    m_designed_height = scaled(510);
    m_least_width = m_kx_list_widget->width() + scaled(kLeastPagesWidth);
    setFixedSize(m_designed_width, m_designed_height);
    setStyleSheet(dpi.getScaledStyleSheet(QStringLiteral("QDialog { background-color: White;}")));
    setWindowTitle(StrTable::LoadStr(StrTable::app_name));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    m_page_v_layout->addWidget(m_setting_button_group);
    m_page_v_layout->addSpacing(scaled(8));
    m_page_v_layout->addWidget(m_setting_page_group);
    m_page_v_layout->setContentsMargins(scaled(16), 0, scaled(12), scaled(10));

    m_btn_h_layout->addWidget(m_add_kx_btn);
    m_btn_h_layout->addWidget(m_g_setting_btn);
    m_btn_h_layout->addWidget(m_download_mgr_btn);
    m_btn_h_layout->setSpacing(0);
    m_btn_h_layout->setContentsMargins(0, 0, 0, 0);

    m_control_v_layout->addWidget(m_kx_list_widget);
    m_control_v_layout->addLayout(m_btn_h_layout);
    m_control_v_layout->setSpacing(0);
    m_control_v_layout->setContentsMargins(0, 0, 0, 0);
    m_control_v_layout->setAlignment(Qt::AlignLeft);

    m_main_h_layout->addLayout(m_control_v_layout, 0);
    m_main_h_layout->addLayout(m_page_v_layout, 1);
    m_main_h_layout->setSpacing(0);
    m_main_h_layout->setContentsMargins(0, scaled(10), 0, 0);
    setLayout(m_main_h_layout);

    connectPages();
}

// The blockers have no parent, so no object tree would delete them with the window.
ControlCenterDialog::~ControlCenterDialog() { destroyUIBlocker(); }

// Runs once, from the constructor: a second call would double the connections and so send each
// request twice. The pages' signals are passed on signal to signal, so a receiver outside connects
// to this window alone.
void ControlCenterDialog::connectPages() {
    StackedSettingPage* pages = m_setting_page_group;
    connect(pages, &StackedSettingPage::sigIssueListView, this,
            &ControlCenterDialog::sigIssueListView);
    connect(pages, &StackedSettingPage::sigSetSession, this, &ControlCenterDialog::sigSetSession);
    connect(pages, &StackedSettingPage::sigReloadSession, this,
            &ControlCenterDialog::sigReloadSession);
    connect(pages, &StackedSettingPage::sigIssueRemoveSessionEnv, this,
            &ControlCenterDialog::sigIssueRemoveSessionEnv);
    connect(pages, &StackedSettingPage::sigBlockSystemTrayMenu, this,
            &ControlCenterDialog::sigBlockSystemTrayMenu);
    connect(pages, &StackedSettingPage::sigUnblockSystemTrayMenu, this,
            &ControlCenterDialog::sigUnblockSystemTrayMenu);
    connect(pages, &StackedSettingPage::sigBlockShareLoadUI, this,
            &ControlCenterDialog::sigBlockShareLoadUI);
    connect(pages, &StackedSettingPage::sigBlockUI, this, &ControlCenterDialog::sigBlockUI);
    connect(pages, &StackedSettingPage::sigUnBlockUI, this, &ControlCenterDialog::sigUnBlockUI);
    connect(pages, &StackedSettingPage::sigPauseByConnection, this,
            &ControlCenterDialog::sigPauseByConnection);
    connect(pages, &StackedSettingPage::sigResumeByConnection, this,
            &ControlCenterDialog::sigResumeByConnection);
    connect(pages, &StackedSettingPage::sigUnlinkConnection, this,
            &ControlCenterDialog::sigUnlinkConnection);
    connect(pages, &StackedSettingPage::sigLaunchRelinkConnection, this,
            &ControlCenterDialog::sigLaunchRelinkConnection);
    connect(pages, &StackedSettingPage::sigGetSvrFolderList, this,
            &ControlCenterDialog::sigGetSvrFolderList);
    // These three are relayed above and handled here as well: the relay tells the outside, the
    // slot works the window's own blocker.
    connect(pages, &StackedSettingPage::sigBlockShareLoadUI, this,
            &ControlCenterDialog::slotBlockShareLoadUI);
    connect(pages, &StackedSettingPage::sigBlockUI, this,
            &ControlCenterDialog::slotBlockControlCenterUI);
    connect(pages, &StackedSettingPage::sigUnBlockUI, this,
            &ControlCenterDialog::unblockControlCenterUI);
    // Runs the other way: a folder listing emitted through this window's signal goes in to the
    // pages.
    connect(this, &ControlCenterDialog::sigReturnSvrFolderList, pages,
            &StackedSettingPage::sigReturnSvrFolderList);

    connect(m_share_load_blocker, &QMessageBox::buttonClicked, this,
            [this](QAbstractButton*) { slotHanldeCancelShareList(); });
    connect(m_add_kx_btn, &QPushButton::clicked, this,
            [this] { emit sigLaunchLinkNewKXWizard(); });
    connect(m_download_mgr_btn, &QPushButton::clicked, this, [this] { emit sigLaunchDownload(); });
    connect(m_g_setting_btn, &QPushButton::clicked, this,
            &ControlCenterDialog::slotShowGeneralSetting);
    connect(m_setting_button_group, &QListWidget::currentItemChanged, this,
            &ControlCenterDialog::changePage);
    connect(m_kx_list_widget, &QListWidget::currentItemChanged, this,
            &ControlCenterDialog::slotReloadCurrentStackPage);
}

// Makes one box for each kind of wait: the applying box has no button to dismiss it, the loading
// box offers Cancel, which ends in sigCancelListShare.
void ControlCenterDialog::createUIBlocker() {
    const QString box_sheet = m_dpi.getScaledStyleSheet(
        QStringLiteral("QMessageBox { background-color: white; }"));
    m_control_center_ui_blocker = new ProcessingMsgBox(m_dpi);
    m_control_center_ui_blocker->setStyleSheet(box_sheet);
    m_control_center_ui_blocker->setMsgBoxText(StrTable::LoadStr(StrTable::manage_setting_applying));
    // Set outright, because a QMessageBox given no buttons at all adds an OK button when it shows.
    m_control_center_ui_blocker->setStandardButtons(QMessageBox::NoButton);

    m_share_load_blocker = new ProcessingMsgBox(m_dpi);
    m_share_load_blocker->setStyleSheet(box_sheet);
    m_share_load_blocker->setMsgBoxText(StrTable::LoadStr(StrTable::loading));
    m_share_load_blocker->setStandardButtons(QMessageBox::Cancel);
    QAbstractButton* cancel = m_share_load_blocker->button(QMessageBox::Cancel);
    cancel->setText(StrTable::LoadStr(StrTable::btn_cancel));
    cancel->setStyleSheet(
        m_dpi.getScaledStyleSheet(m_dpi.getOrigStyleSheet(DPIinfo::CANCEL_BUTTON, 0)));
    cancel->setFocusPolicy(Qt::NoFocus);
}

void ControlCenterDialog::destroyUIBlocker() {
    delete m_control_center_ui_blocker;
    m_control_center_ui_blocker = nullptr;
    delete m_share_load_blocker;
    m_share_load_blocker = nullptr;
}

void ControlCenterDialog::launchBlocker(ProcessingMsgBox* blocker) {
    // No exec(): the request runs on the daemon manager's thread and its answer, which hides
    // the blocker, must reach this thread's event loop.
    blocker->show();
    blocker->raise();
}

// Blocks are not counted: one hide ends any number of shows, and an unblock without a block
// changes nothing.
void ControlCenterDialog::hideBlocker(ProcessingMsgBox* blocker) { blocker->hide(); }

// The row count is tested first, so the list is not asked for a current id when it has no rows.
quint64 ControlCenterDialog::getCurrentSelectedConnId() const {
    return m_kx_list_widget->count() == 0 ? 0 : m_kx_list_widget->getCurrentConnId();
}

// Rows without an entry are skipped, so the result can be shorter than the row count and an index
// in it need not be a row number.
QList<quint64> ControlCenterDialog::listedConnIds() const {
    QList<quint64> ids;
    for (int row = 0; row < m_kx_list_widget->count(); ++row) {
        if (const KXEntry* entry = m_kx_list_widget->entryAt(row)) {
            ids.append(entry->getConnectionId());
        }
    }
    return ids;
}

bool ControlCenterDialog::isProcessingBlockerShown() const {
    return m_control_center_ui_blocker->isVisible();
}

bool ControlCenterDialog::isShareLoadBlockerShown() const {
    return m_share_load_blocker->isVisible();
}

void ControlCenterDialog::refreshKXListTable() { m_kx_list_widget->refreshKXList(); }

void ControlCenterDialog::refreshStatusTable() { m_setting_page_group->refreshStatusPage(); }

void ControlCenterDialog::refreshShareTable() { m_setting_page_group->refreshSharePage(); }

void ControlCenterDialog::reloadShareTable() { m_setting_page_group->reloadSharePage(); }

// Differs from reloadCurrentStackPage() only on the share tab. Any other row, also -1 for no
// current tab, refreshes the status page in both.
void ControlCenterDialog::refreshCurrentStackPage() {
    if (m_setting_button_group->currentRow() == PFR_SHARE) {
        refreshShareTable();
    } else {
        refreshStatusTable();
    }
}

void ControlCenterDialog::reloadCurrentStackPage() {
    if (m_setting_button_group->currentRow() == PFR_SHARE) {
        reloadShareTable();
    } else {
        refreshStatusTable();
    }
}

void ControlCenterDialog::slotBlockControlCenterUI() { launchBlocker(m_control_center_ui_blocker); }

void ControlCenterDialog::unblockControlCenterUI() { hideBlocker(m_control_center_ui_blocker); }

void ControlCenterDialog::slotBlockShareLoadUI() { launchBlocker(m_share_load_blocker); }

void ControlCenterDialog::unblockShareLoadUI() { hideBlocker(m_share_load_blocker); }

void ControlCenterDialog::slotRefreshControlCenter() {
    refreshKXListTable();
    refreshCurrentStackPage();
}

// Emits this window's signal, not the pages' signal of the same name, so the connection to
// unblockControlCenterUI() made in connectPages() does not fire.
void ControlCenterDialog::slotLoadShareTable() {
    m_setting_page_group->loadSharePage();
    emit sigUnBlockUI();
}

// The tab goes back to status before the row is chosen: a change of row runs
// slotReloadCurrentStackPage() at once, which reads the current tab and would otherwise reload the
// share page.
void ControlCenterDialog::slotReloadKXList() {
    m_kx_list_widget->reloadKXList();
    m_setting_button_group->setCurrentRow(PFR_STATUS);
    m_kx_list_widget->setCurrentRow(0);
}

// A negative row from addNewKX() leaves the selection and the tab as they were. Otherwise the new
// row becomes current, and that change reloads the page through currentItemChanged.
void ControlCenterDialog::slotHandleLinkKXDone(ConnectionEntry conn_entry) {
    const int row = m_kx_list_widget->addNewKX(conn_entry);
    if (row < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] control-center(%d): get KX id failed\n");
        return;
    }
    m_kx_list_widget->setCurrentRow(row);
    m_setting_button_group->setCurrentRow(PFR_STATUS);
}

// With no current item, previous stands in: it is unmarked, marked again and its page stays. The
// item's row is used as the page index, so the tabs and the stacked pages must keep one order,
// PFR_STATUS at 0 and PFR_SHARE at 1.
void ControlCenterDialog::changePage(QListWidgetItem* current, QListWidgetItem* previous) {
    if (current == nullptr) {
        current = previous;
    }
    m_setting_button_group->unSelectedItems(previous);
    m_setting_button_group->selectedItems(current);
    if (current != nullptr) {
        m_setting_page_group->setCurrentIndex(m_setting_button_group->row(current));
    }
}

// Without a current row the previous one keeps its mark, yet the page is still reloaded, so a lost
// selection reaches it too.
void ControlCenterDialog::slotReloadCurrentStackPage(QListWidgetItem* current,
                                                     QListWidgetItem* previous) {
    m_kx_list_widget->unselectedKX(previous);
    m_kx_list_widget->selectedKX(current != nullptr ? current : previous);
    reloadCurrentStackPage();
}

void ControlCenterDialog::slotShowGeneralSetting() { emit sigLaunchGeneralPreference(true); }

// The id is read at the click, so the cancel names the server row chosen at that moment, or 0 when
// the list is empty.
void ControlCenterDialog::slotHanldeCancelShareList() {
    emit sigCancelListShare(getCurrentSelectedConnId());
}

void ControlCenterDialog::setScreenWidth(int pixels) {
    m_screen_width = pixels;
    fitToScreen();
}

// Takes the screen's width less kScreenEdgeRoom, held between the least and the designed width.
// With a designed width of 900 and a least width of 600, a screen of 800 gives 784, one of 1920
// gives 900 and one of 500 gives 600. With no screen known, the designed width stands.
void ControlCenterDialog::fitToScreen() {
    int screen = m_screen_width;
    if (screen <= 0) {
        const QScreen* shown_on = this->screen();
        if (shown_on == nullptr) {
            shown_on = QGuiApplication::primaryScreen();
        }
        screen = shown_on != nullptr ? shown_on->availableGeometry().width() : 0;
    }
    // On a screen narrower than the window the pages give up width (the share table scrolls
    // sideways), so that the window and its Apply button stay on the screen.
    int width = m_designed_width;
    if (screen > 0) {
        // std::clamp needs a low bound no higher than the high one; min() keeps that true even if
        // the least width exceeds the designed one.
        width = std::clamp(screen - kScreenEdgeRoom, std::min(m_least_width, width), width);
    }
    if (width != this->width()) {
        setFixedSize(width, m_designed_height);
    }
}

// Each show starts at the status tab and the first server. setCurrentRow() raises no change for a
// row that is already current, so showing the window again with both unchanged reloads nothing
// here.
void ControlCenterDialog::showEvent(QShowEvent* event) {
    fitToScreen(); // the screen it shows on may be another than the last time
    QDialog::showEvent(event);
    m_setting_button_group->setCurrentRow(PFR_STATUS);
    m_kx_list_widget->setCurrentRow(0);
}

// The blockers are top-level windows of their own and would stay on the screen after this one is
// gone. Hiding them here sends no sigCancelListShare.
void ControlCenterDialog::closeEvent(QCloseEvent* event) {
    hideBlocker(m_control_center_ui_blocker);
    hideBlocker(m_share_load_blocker);
    event->accept();
}
