/*
 * Fills a list with one KXEntry per linked server and keeps the rows in step with the registry.
 * Each show rebuilds the rows: reloadKXMembers reads the settings database, and addNewKX then asks
 * the registry for each server's status and drops those it does not know. refreshKXList is the
 * lighter path, which updates the existing rows by connection id. The look of a chosen row is set
 * separately through selectedKX and unselectedKX.
 */
#include "desk/prefs/kx_list_widget.h"

#include "clientdb/system_db.h"
#include "core/logger.h"
#include "desk/app/kx_manager.h"
#include "desk/prefs/kx_entry.h"
#include "desk/prefs/server_row_name.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/scaled_length.h"

#include <QLabel>

namespace {

constexpr const char* kTag = "controlcenter_debug";
const QColor kNameColour(0x50, 0x5A, 0x64);

} // namespace

KXListWidget::KXListWidget(KXManager& registry, const DPIinfo& dpi, QWidget* parent)
    : QListWidget(parent), m_registry(registry), m_dpi(dpi) {
    setFlow(QListView::TopToBottom);
    setFixedHeight(static_cast<int>(scaledLength(460, dpi.getDPI())));
    setFixedWidth(static_cast<int>(scaledLength(241, dpi.getDPI())));
    setStyleSheet(dpi.getScaledStyleSheet(dpi.getOrigStyleSheet(DPIinfo::KX_LIST_WIDGET, 0)));
    setFocusPolicy(Qt::NoFocus);
}

void KXListWidget::setEntryName(KXEntry& entry, const ustring& server_name) {
    QLabel* label = entry.getTextLabel();
    label->ensurePolished(); // the style sheet's font is the one the name is drawn in
    // The label's width is fixed by the KXEntry constructor, so eliding works even before the row
    // has been shown or laid out.
    label->setText(elidedServerRowName(QString::fromUtf8(server_name.c_str()), label->font(),
                                       label->width()));
}

// The registry is asked before anything is created, so an unknown server leaves no half-built row
// behind.
int KXListWidget::addNewKX(const ConnectionEntry& entry) {
    const uint64_t conn_id = entry.connection_info.conn_id;
    KXManager::KXStatus status = KXManager::KX_STATUS_CONNECTING;
    bool all_error = false;
    if (m_registry.getKXStatusByConnId(conn_id, status, all_error) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARN] control-center(%d): server %llu unknown to the registry, not listed\n",
                static_cast<unsigned long long>(conn_id));
        return -1;
    }
    // Created without a parent; setItemWidget below hands the row to the list.
    auto* row = new KXEntry(conn_id, nullptr, m_dpi);
    row->setKXImage(DPIinfo::ICON_KX_NORMAL);
    row->setStatusImage(KXManager::getIconTypeByStatus(status).getSmallType());
    row->setTextColor(kNameColour);
    // Follows setTextColor because that call sets the bold 14px font with which the name is
    // measured for eliding.
    setEntryName(*row, entry.connection_info.server_name);

    auto* item = new QListWidgetItem(this);
    item->setSizeHint(row->size());
    setItemWidget(item, row);
    // Qualified because the local variable row hides the inherited method of that name.
    return QListWidget::row(item);
}

// Skipped servers leave no gap, so a row number can be lower than the server's position in
// entries.
void KXListWidget::createKXMembers(const std::list<ConnectionEntry>& entries) {
    for (const ConnectionEntry& entry : entries) {
        addNewKX(entry);
    }
}

// Deletes the items, so pointers got from item() or entryAt() must not be kept across this call or
// a reload.
void KXListWidget::clearKXMembers() { clear(); }

void KXListWidget::reloadKXMembers() {
    std::list<ConnectionEntry> entries;
    if (SystemDB::getConnectionEntryList(entries) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] control-center(%d): cannot read the linked servers; the list stays\n");
        return;
    }
    // Cleared only once the read has succeeded. The current row is lost with the old items and is
    // not chosen again here.
    clearKXMembers();
    createKXMembers(entries);
}

void KXListWidget::refreshKXList() {
    for (int r = 0; r < count(); ++r) {
        KXEntry* entry = entryAt(r);
        if (entry == nullptr) {
            continue;
        }
        KXManager::KXStatus status = KXManager::KX_STATUS_CONNECTING;
        bool all_error = false;
        // Status and name are looked up independently, so a failed status lookup does not stop the
        // name from being updated.
        if (m_registry.getKXStatusByConnId(entry->getConnectionId(), status, all_error) == 0) {
            entry->setStatusImage(KXManager::getIconTypeByStatus(status).getSmallType());
        }
        ConnectionEntry conn;
        if (m_registry.getConnectionInfoByConnId(entry->getConnectionId(), conn) == 0) {
            setEntryName(*entry, conn.connection_info.server_name);
        }
    }
}

void KXListWidget::selectedKX(QListWidgetItem* item) {
    KXEntry* entry = item == nullptr ? nullptr : qobject_cast<KXEntry*>(itemWidget(item));
    if (entry != nullptr) {
        entry->setKXImage(DPIinfo::ICON_KX_CLICK);
        entry->setTextColor(QColor(Qt::white));
    }
}

void KXListWidget::unselectedKX(QListWidgetItem* item) {
    KXEntry* entry = item == nullptr ? nullptr : qobject_cast<KXEntry*>(itemWidget(item));
    if (entry != nullptr) {
        entry->setKXImage(DPIinfo::ICON_KX_NORMAL);
        entry->setTextColor(kNameColour);
    }
}

// With no current row, currentRow() is -1, entryAt(-1) finds no item, and the result is 0.
quint64 KXListWidget::getCurrentConnId() const {
    const KXEntry* entry = entryAt(currentRow());
    return entry == nullptr ? 0 : entry->getConnectionId();
}

KXEntry* KXListWidget::entryAt(int r) const {
    QListWidgetItem* it = item(r);
    return it == nullptr ? nullptr : qobject_cast<KXEntry*>(itemWidget(it));
}

void KXListWidget::showEvent(QShowEvent* event) {
    reloadKXMembers();
    QListWidget::showEvent(event);
}
