/*
 * Runs a fixed-size dialog in which the current row of a tab strip picks the page shown by a
 * stacked widget. Strip rows, stack indexes and SettingPage values are the same numbers, so a
 * request passes from setCurrentPage through the strip's currentItemChanged to slotChangePage,
 * which restyles the tabs and switches the stack. The running mode decides through hasPage which
 * pages are offered, and both setDisplayMode and showEvent hide tabs and pick the starting page by
 * that answer.
 */
#include "desk/prefs/general_setting.h"

#include "desk/prefs/option_setting_page.h"
#include "desk/prefs/proxy_setting_page.h"
#include "desk/prefs/tab_widget.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"

#include <QListWidget>
#include <QPalette>
#include <QStackedWidget>

GeneralSetting::GeneralSetting(QWidget* parent) : GeneralSetting(DPIinfo::getInstance(), parent) {}

GeneralSetting::GeneralSetting(const DPIinfo& dpi, QWidget* parent) : QDialog(parent), m_dpi(dpi) {
    dpi.scaleWindowFont(this); // every text without a sheet size
    auto scaled = [&dpi](double base) { return static_cast<int>(scaledLength(base, dpi.getDPI())); };
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    m_general_buttons_container = new QListWidget(this);
    m_general_buttons_container->setViewMode(QListView::IconMode);
    m_general_buttons_container->setMovement(QListView::Static);
    m_general_buttons_container->setFlow(QListView::LeftToRight);
    m_general_buttons_container->setSpacing(0);
    m_general_buttons_container->move(0, 0);
    m_general_buttons_container->setFocusPolicy(Qt::NoFocus);
    m_general_buttons_container->setStyleSheet(
        dpi.getScaledStyleSheet(dpi.getOrigStyleSheet(DPIinfo::TAB_WIDGET, 0)));

    // Set before createIcons, which takes the strip's width from the dialog's width().
    setFixedSize(scaled(610), scaled(452));

    m_proxy_page = new ProxySettingPage(this, dpi);
    m_option_page = new OptionSettingPage(this, dpi);
    m_general_pages_container = new QStackedWidget(this);
    m_general_pages_container->setGeometry(0, scaled(40), scaled(610), scaled(404));
    m_proxy_page->setFixedSize(scaled(610), scaled(404));
    m_option_page->setFixedSize(scaled(610), scaled(404));
    // initializePage lays its widgets out over the page's width(), so the fixed size above has to
    // be set first.
    m_option_page->initializePage();
    // The enum value is the stack index. slotChangePage passes a strip row straight to the stack,
    // so both must keep this order.
    m_general_pages_container->insertWidget(SETTING_OPTION, m_option_page);
    m_general_pages_container->insertWidget(SETTING_PROXY, m_proxy_page);

    createIcons();

    setWindowTitle(StrTable::LoadStr(StrTable::app_name));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowModality(Qt::ApplicationModal);

    m_running_mode = false;
    connect(m_proxy_page, &ProxySettingPage::sigIssueConnectionSettingChange, this,
            &GeneralSetting::sigIssueConnectionSettingChange);
    // Comes last because it uses the tabs and the proxy page. With the mode false, the options tab
    // is hidden and row 1, the proxy page, becomes current.
    setDisplayMode(false);
}

GeneralSetting::~GeneralSetting() = default;

// An item built with the strip as its parent appends itself, so the order of the calls fixes the
// row. The tab is sized before its size becomes the item's hint, and setItemWidget hands it to the
// strip.
QListWidgetItem* GeneralSetting::addTab(const QString& text) {
    auto* tab = new TabWidget(text, nullptr, false, m_dpi);
    tab->adjustSize();
    auto* item = new QListWidgetItem(m_general_buttons_container);
    item->setTextAlignment(Qt::AlignHCenter);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setSizeHint(tab->size());
    m_general_buttons_container->setItemWidget(item, tab);
    return item;
}

// The options tab is added first to get row 0 and the proxy tab second to get row 1, matching
// SettingPage.
void GeneralSetting::createIcons() {
    m_option_button = addTab(StrTable::LoadStr(StrTable::manage_option_tab_name));
    m_proxy_button = addTab(StrTable::LoadStr(StrTable::manage_proxy_tab_name));
    m_general_buttons_container->setFixedHeight(
        static_cast<int>(scaledLength(40, m_dpi.getDPI())));
    m_general_buttons_container->setFixedWidth(width());
    connect(m_general_buttons_container, &QListWidget::currentItemChanged, this,
            &GeneralSetting::slotChangePage);
}

// The mode is stored first because hasPage and getDefaultPage read it.
void GeneralSetting::setDisplayMode(bool running_mode) {
    m_running_mode = running_mode;
    m_proxy_page->setRunningMode(running_mode);
    m_option_button->setHidden(!hasPage(SETTING_OPTION));
    setCurrentPage(getDefaultPage());
}

bool GeneralSetting::hasPage(int page) const {
    switch (page) {
    case SETTING_OPTION:
        return m_running_mode;
    case SETTING_PROXY:
        return true;
    default:
        return false;
    }
}

int GeneralSetting::getDefaultPage() const {
    return hasPage(SETTING_OPTION) ? SETTING_OPTION : SETTING_PROXY;
}

// A page that is not offered is ignored and the current one stays. Otherwise the strip's signal
// does the switching, and it is not emitted when the row is already current.
void GeneralSetting::setCurrentPage(int page) {
    if (hasPage(page)) {
        m_general_buttons_container->setCurrentRow(page);
    }
}

int GeneralSetting::currentPage() const { return m_general_buttons_container->currentRow(); }

void GeneralSetting::selectedItems(QListWidgetItem* item) {
    auto* tab = item == nullptr
                    ? nullptr
                    : qobject_cast<TabWidget*>(m_general_buttons_container->itemWidget(item));
    if (tab != nullptr) {
        tab->handleSelected();
    }
}

void GeneralSetting::unSelectedItems(QListWidgetItem* item) {
    auto* tab = item == nullptr
                    ? nullptr
                    : qobject_cast<TabWidget*>(m_general_buttons_container->itemWidget(item));
    if (tab != nullptr) {
        tab->handleUnSelected();
    }
}

// A null current means the strip lost its current item. The previous one then stands in: it is
// unselected and selected again, in that order, so it keeps the chosen look and its page stays.
void GeneralSetting::slotChangePage(QListWidgetItem* current, QListWidgetItem* previous) {
    if (current == nullptr) {
        current = previous;
    }
    unSelectedItems(previous);
    selectedItems(current);
    if (current != nullptr) {
        m_general_pages_container->setCurrentIndex(m_general_buttons_container->row(current));
    }
}

// Each show starts again on the default page, whichever page was current before.
void GeneralSetting::showEvent(QShowEvent* event) {
    setCurrentPage(getDefaultPage());
    m_option_button->setHidden(!hasPage(SETTING_OPTION));
    m_proxy_button->setHidden(!hasPage(SETTING_PROXY));
    QDialog::showEvent(event);
}
