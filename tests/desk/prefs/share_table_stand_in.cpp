// A share table that only forwards a row's questions to its page: enough for the dialogs it
// opens. Built into the tests while the library has no share table of its own.
#include "desk/prefs/share_table.h"

#include "desk/prefs/share_page_policy.h"

ShareTable::ShareTable(int, int, bool from_wizard, QWidget* parent, SharePagePolicy* policy)
    : QWidget(parent), m_parent(parent), m_policy(policy), m_from_wizard(from_wizard) {}

ShareTable::~ShareTable() = default;

uint64_t ShareTable::getSessionRowId(int row) {
    return m_policy != nullptr ? m_policy->getSessionRowId(row) : 0;
}

ustring ShareTable::getSyncfolder(int row) {
    return m_policy != nullptr ? m_policy->getSyncfolder(row) : ustring();
}

void ShareTable::updateFilter(int row, const BlackList2& filter) {
    if (m_policy != nullptr) {
        m_policy->updateFilter(row, filter);
    }
}

void ShareTable::loadFilterFromParent(int row, BlackList2& filter) {
    if (m_policy != nullptr) {
        m_policy->copyFilter(row, filter);
    }
}

void ShareTable::setSyncFolder(int) {}
void ShareTable::slotCheckBoxChange(int) {}
void ShareTable::slotShareRemove(int) {}
void ShareTable::showSelectiveSyncDialog(int) {}
