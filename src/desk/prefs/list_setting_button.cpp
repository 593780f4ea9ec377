/*
 * Builds a strip of two tabs as a list whose items each carry a TabWidget. The constructor adds
 * both tabs in row order, and afterwards selectedItems and unSelectedItems only change how a tab
 * looks; they do not move the list's current row.
 */
#include "desk/prefs/list_setting_button.h"

#include "desk/prefs/tab_widget.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"

ListSettingButton::ListSettingButton(const DPIinfo& dpi, QWidget* parent)
    : QListWidget(parent), m_dpi(dpi) {
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setFlow(QListView::LeftToRight);
    setFixedHeight(static_cast<int>(scaledLength(40, dpi.getDPI())));
    setSpacing(0);
    setFocusPolicy(Qt::NoFocus);
    // The strip is exactly as high as its tabs: the frame would otherwise ask for scroll bars.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(dpi.getScaledStyleSheet(dpi.getOrigStyleSheet(DPIinfo::TAB_WIDGET, 0)));
    // The order of these calls fixes the rows. Only the first tab asks for a left border.
    m_status_button = addTab(StrTable::LoadStr(StrTable::kx_overview), true);
    m_share_button = addTab(StrTable::LoadStr(StrTable::manage_share_tab_name), false);
}

// The tab must have its final size before that size becomes the item's hint. setItemWidget then
// makes the strip the owner of the parentless tab.
QListWidgetItem* ListSettingButton::addTab(const QString& text, bool need_left_border) {
    auto* tab = new TabWidget(text, nullptr, need_left_border, m_dpi);
    tab->adjustSize();
    auto* item = new QListWidgetItem(this);
    item->setTextAlignment(Qt::AlignHCenter);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setSizeHint(tab->size());
    setItemWidget(item, tab);
    return item;
}

// Null for a row outside the strip, including every row after destroyMembers.
TabWidget* ListSettingButton::tabAt(int r) const {
    QListWidgetItem* it = item(r);
    return it == nullptr ? nullptr : qobject_cast<TabWidget*>(itemWidget(it));
}

void ListSettingButton::selectedItems(QListWidgetItem* it) {
    if (auto* tab = it == nullptr ? nullptr : qobject_cast<TabWidget*>(itemWidget(it))) {
        tab->handleSelected();
    }
}

void ListSettingButton::unSelectedItems(QListWidgetItem* it) {
    if (auto* tab = it == nullptr ? nullptr : qobject_cast<TabWidget*>(itemWidget(it))) {
        tab->handleUnSelected();
    }
}

// clear() deletes the items, so both pointers are reset to keep them from dangling.
void ListSettingButton::destroyMembers() {
    clear();
    m_status_button = nullptr;
    m_share_button = nullptr;
}
