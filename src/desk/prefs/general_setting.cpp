#include "desk/prefs/general_setting.h"

#include "desk/widgets/str_table.h"

#include <QListWidget>
#include <QVBoxLayout>

GeneralSetting::GeneralSetting(QWidget* parent) : QDialog(parent) {
    setWindowTitle(StrTable::LoadStr(StrTable::app_name));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QListWidget(this);
    layout->addWidget(m_tabs);
    m_tabs->addItem(QStringLiteral("Options"));
    m_tabs->addItem(QStringLiteral("Proxy"));
    connect(m_tabs, &QListWidget::currentItemChanged, this, &GeneralSetting::slotChangePage);
    setDisplayMode(false);
}

GeneralSetting::~GeneralSetting() = default;

void GeneralSetting::setDisplayMode(bool running_mode) {
    m_running_mode = running_mode;
    m_tabs->item(SETTING_OPTION)->setHidden(!hasPage(SETTING_OPTION));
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

void GeneralSetting::setCurrentPage(int page) {
    if (hasPage(page)) {
        m_tabs->setCurrentRow(page);
    }
}

int GeneralSetting::currentPage() const { return m_tabs->currentRow(); }

void GeneralSetting::selectedItems(QListWidgetItem* item) {
    if (item != nullptr) {
        item->setSelected(true);
    }
}

void GeneralSetting::unSelectedItems(QListWidgetItem* item) {
    if (item != nullptr) {
        item->setSelected(false);
    }
}

void GeneralSetting::slotChangePage(QListWidgetItem* current, QListWidgetItem* previous) {
    unSelectedItems(previous);
    selectedItems(current);
}
