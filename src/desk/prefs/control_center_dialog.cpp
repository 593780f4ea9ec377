#include "desk/prefs/control_center_dialog.h"

#include "clientdb/system_db.h"
#include "core/logger.h"
#include "desk/widgets/str_table.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

namespace {

constexpr const char* kTag = "ui_mgr_debug";

QString serverText(const ConnectionEntry& entry) {
    return QString::fromUtf8(entry.connection_info.server_name.c_str());
}

} // namespace

ControlCenterDialog::ControlCenterDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(StrTable::LoadStr(StrTable::app_name));
    auto* layout = new QHBoxLayout(this);
    m_kx_list = new QListWidget(this);
    layout->addWidget(m_kx_list);
    connect(m_kx_list, &QListWidget::currentItemChanged, this,
            &ControlCenterDialog::slotReloadCurrentStackPage);

    // Both blockers are plain boxes shown beside the window: a running request must not hold
    // the event loop the way exec() would.
    m_processing_blocker = new QMessageBox(this);
    m_processing_blocker->setStandardButtons(QMessageBox::NoButton);
    m_processing_blocker->setWindowModality(Qt::NonModal);
    m_share_load_blocker = new QMessageBox(this);
    m_share_load_blocker->setStandardButtons(QMessageBox::Cancel);
    m_share_load_blocker->setWindowModality(Qt::NonModal);
    connect(m_share_load_blocker, &QMessageBox::buttonClicked, this,
            [this](QAbstractButton*) { slotHanldeCancelShareList(); });
    refreshKXListTable();
}

ControlCenterDialog::~ControlCenterDialog() = default;

quint64 ControlCenterDialog::getCurrentSelectedConnId() const {
    const QListWidgetItem* item = m_kx_list->currentItem();
    if (item == nullptr) {
        return m_kx_list->count() > 0 ? m_kx_list->item(0)->data(Qt::UserRole).toULongLong() : 0;
    }
    return item->data(Qt::UserRole).toULongLong();
}

QList<quint64> ControlCenterDialog::listedConnIds() const {
    QList<quint64> ids;
    for (int row = 0; row < m_kx_list->count(); ++row) {
        ids.append(m_kx_list->item(row)->data(Qt::UserRole).toULongLong());
    }
    return ids;
}

bool ControlCenterDialog::isProcessingBlockerShown() const {
    return m_processing_blocker->isVisible();
}

bool ControlCenterDialog::isShareLoadBlockerShown() const {
    return m_share_load_blocker->isVisible();
}

int ControlCenterDialog::rowOf(quint64 conn_id) const {
    for (int row = 0; row < m_kx_list->count(); ++row) {
        if (m_kx_list->item(row)->data(Qt::UserRole).toULongLong() == conn_id) {
            return row;
        }
    }
    return -1;
}

void ControlCenterDialog::addServerRow(const ConnectionEntry& entry) {
    auto* item = new QListWidgetItem(serverText(entry), m_kx_list);
    item->setData(Qt::UserRole, QVariant::fromValue<quint64>(entry.connection_info.conn_id));
}

void ControlCenterDialog::refreshKXListTable() {
    std::list<ConnectionEntry> entries;
    if (SystemDB::getConnectionEntryList(entries) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] control-center(%d): cannot read the linked servers; the list stays\n");
        return;
    }
    const quint64 chosen = getCurrentSelectedConnId();
    m_kx_list->blockSignals(true);
    m_kx_list->clear();
    for (const ConnectionEntry& entry : entries) {
        addServerRow(entry);
    }
    const int row = rowOf(chosen);
    m_kx_list->setCurrentRow(row >= 0 ? row : (m_kx_list->count() > 0 ? 0 : -1));
    m_kx_list->blockSignals(false);
}

void ControlCenterDialog::slotBlockControlCenterUI() {
    m_processing_blocker->setText(QStringLiteral("\n") + StrTable::LoadStr(StrTable::tray_updating));
    m_processing_blocker->show();
    m_processing_blocker->raise();
}

void ControlCenterDialog::unblockControlCenterUI() { m_processing_blocker->hide(); }

void ControlCenterDialog::slotBlockShareLoadUI() {
    m_share_load_blocker->show();
    m_share_load_blocker->raise();
}

void ControlCenterDialog::unblockShareLoadUI() { m_share_load_blocker->hide(); }

void ControlCenterDialog::slotRefreshControlCenter() { refreshKXListTable(); }

void ControlCenterDialog::slotLoadShareTable() {
    // The share page loads its table here once it exists; the requester waits for this.
    emit sigUnBlockUI();
}

void ControlCenterDialog::slotReloadKXList() {
    refreshKXListTable();
    if (m_kx_list->count() > 0) {
        m_kx_list->setCurrentRow(0);
    }
}

void ControlCenterDialog::slotHandleLinkKXDone(ConnectionEntry conn_entry) {
    int row = rowOf(conn_entry.connection_info.conn_id);
    if (row < 0) {
        addServerRow(conn_entry);
        row = m_kx_list->count() - 1;
    }
    m_kx_list->setCurrentRow(row);
}

void ControlCenterDialog::changePage(QListWidgetItem*, QListWidgetItem*) {}

void ControlCenterDialog::slotReloadCurrentStackPage(QListWidgetItem*, QListWidgetItem*) {}

void ControlCenterDialog::slotShowGeneralSetting() { emit sigLaunchGeneralPreference(true); }

void ControlCenterDialog::slotHanldeCancelShareList() {
    emit sigCancelListShare(getCurrentSelectedConnId());
}
