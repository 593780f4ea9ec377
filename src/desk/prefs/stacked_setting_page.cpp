#include "desk/prefs/stacked_setting_page.h"

#include "desk/prefs/status_setting_page.h"

StackedSettingPage::StackedSettingPage(ShareSettingOwner* parent_owner, KXManager& registry,
                                       const DPIinfo& dpi, QWidget* parent)
    : QStackedWidget(parent), m_parent(parent_owner) {
    m_status_page = new StatusSettingPage(m_parent, registry, dpi, this);
    addWidget(m_status_page);
    // The share page's place: index 1 stays the Sharing tab's.
    addWidget(new QWidget(this));
    relayStatusPage();
    relaySharePage();
}

void StackedSettingPage::relayStatusPage() {
    StatusSettingPage* page = m_status_page;
    connect(page, &StatusSettingPage::sigPauseByConnection, this,
            &StackedSettingPage::sigPauseByConnection);
    connect(page, &StatusSettingPage::sigResumeByConnection, this,
            &StackedSettingPage::sigResumeByConnection);
    connect(page, &StatusSettingPage::sigUnlinkConnection, this,
            &StackedSettingPage::sigUnlinkConnection);
    connect(page, &StatusSettingPage::sigLaunchRelinkConnection, this,
            &StackedSettingPage::sigLaunchRelinkConnection);
    connect(page, &StatusSettingPage::sigBlockSystrayMenu, this,
            &StackedSettingPage::sigBlockSystemTrayMenu);
    connect(page, &StatusSettingPage::sigUnblockSystrayMenu, this,
            &StackedSettingPage::sigUnblockSystemTrayMenu);
}

void StackedSettingPage::relaySharePage() {}

void StackedSettingPage::refreshSharePage() {}

void StackedSettingPage::reloadSharePage() {}

void StackedSettingPage::loadSharePage() {}

void StackedSettingPage::refreshStatusPage() {
    if (m_status_page != nullptr) {
        m_status_page->refreshPage();
    }
}
