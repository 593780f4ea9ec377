/*
 * Builds the status page and the share page into one stack and joins their signals to the stack's
 * own, so that a listener connects to the stack alone. Requests travel outward, from a page
 * through the stack to the listener; the server's folder list travels the other way, from the
 * stack into the share page. The refresh, reload and load calls go straight to the page they
 * concern and keep no state here.
 */
#include "desk/prefs/stacked_setting_page.h"

#include "desk/prefs/share_setting_page.h"
#include "desk/prefs/status_setting_page.h"

StackedSettingPage::StackedSettingPage(ShareSettingOwner* parent_owner, KXManager& registry,
                                       const DPIinfo& dpi, QWidget* parent)
    : QStackedWidget(parent), m_parent(parent_owner) {
    m_status_page = new StatusSettingPage(m_parent, registry, dpi, this);
    // The first widget added becomes the current one, so the stack opens on the status page.
    // Swapping the two addWidget calls would change that as well as the indexes.
    addWidget(m_status_page);
    m_share_page = new ShareSettingPage(m_parent, dpi, this);
    addWidget(m_share_page);
    // Both relays read the page members, so they have to run after the two pages exist.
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
    // The status page spells these two signals differently from the stack. They end in the same
    // pair that the share page feeds, so a listener cannot tell which page asked.
    connect(page, &StatusSettingPage::sigBlockSystrayMenu, this,
            &StackedSettingPage::sigBlockSystemTrayMenu);
    connect(page, &StatusSettingPage::sigUnblockSystrayMenu, this,
            &StackedSettingPage::sigUnblockSystemTrayMenu);
}

void StackedSettingPage::relaySharePage() {
    ShareSettingPage* page = m_share_page;
    connect(page, &ShareSettingPage::sigIssueListView, this, &StackedSettingPage::sigIssueListView);
    connect(page, &ShareSettingPage::sigBlockShareLoadUI, this,
            &StackedSettingPage::sigBlockShareLoadUI);
    connect(page, &ShareSettingPage::sigSetSession, this, &StackedSettingPage::sigSetSession);
    connect(page, &ShareSettingPage::sigBlockUI, this, &StackedSettingPage::sigBlockUI);
    connect(page, &ShareSettingPage::sigGetSvrFolderList, this,
            &StackedSettingPage::sigGetSvrFolderList);
    connect(page, &ShareSettingPage::sigBlockSystemTrayMenu, this,
            &StackedSettingPage::sigBlockSystemTrayMenu);
    connect(page, &ShareSettingPage::sigUnblockSystemTrayMenu, this,
            &StackedSettingPage::sigUnblockSystemTrayMenu);
    connect(page, &ShareSettingPage::sigReloadSession, this, &StackedSettingPage::sigReloadSession);
    connect(page, &ShareSettingPage::sigIssueRemoveSessionEnv, this,
            &StackedSettingPage::sigIssueRemoveSessionEnv);
    // The connection runs inward here: emitting the stack's signal makes the share page emit its
    // own signal of that name, with the same arguments.
    connect(this, &StackedSettingPage::sigReturnSvrFolderList, page,
            &ShareSettingPage::sigReturnSvrFolderList);
}

void StackedSettingPage::refreshSharePage() {
    if (m_share_page != nullptr) {
        m_share_page->refreshShareTable();
    }
}

void StackedSettingPage::reloadSharePage() {
    if (m_share_page != nullptr) {
        m_share_page->reloadShareTable();
    }
}

void StackedSettingPage::loadSharePage() {
    if (m_share_page != nullptr) {
        m_share_page->loadShareTable();
    }
}

void StackedSettingPage::refreshStatusPage() {
    if (m_status_page != nullptr) {
        m_status_page->refreshPage();
    }
}
