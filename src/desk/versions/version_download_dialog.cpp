/*
 * Draws the download history it is handed as a table and turns button clicks into requests to
 * abort or delete. Each refresh brings the whole list: rows are reused, added or dropped to fit
 * it, and the list is then kept as the state that later clicks are judged by. Buttons are mapped
 * to task ids and not to rows, so a click still finds its entry after rows have moved. The dialog
 * changes no entry itself; a click has a visible effect once a new list arrives.
 */
#include "desk/versions/version_download_dialog.h"

#include "desk/prefs/custom_delegate.h"

#include "desk/versions/version_window_frame.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalMapper>
#include <QTableWidget>

namespace {

constexpr int kColumns = 5;
constexpr int kNameWidth = 150;
constexpr int kStatusWidth = 150;
constexpr int kActionWidth = 50;

} // namespace

// Status comes before error: an entry that is still running reads as downloading even if an error
// is already set. Once it has stopped, the error decides between aborted, failed and done.
VersionDownloadDialog::StatusCell VersionDownloadDialog::statusCell(const DownloadTaskData& entry) {
    if (entry.status == DownloadTaskData::DTD_DOING) {
        QString text = StrTable::LoadStr(StrTable::msg_download_downloading);
        // No percentage is shown until both numbers are known, which also rules out a division by
        // zero.
        if (entry.progess != 0 && entry.total != 0) {
            text += QStringLiteral("(%1%)").arg(
                static_cast<qulonglong>(static_cast<long double>(entry.progess) * 100 / entry.total));
        }
        return {text, QColor(0x00, 0x86, 0xE5), DPIinfo::STATUS_S_DOWNLOAD};
    }
    switch (entry.error) {
    case DownloadTaskData::DTD_ABORTED:
        return {StrTable::LoadStr(StrTable::msg_download_aborted), QColor(0xFA, 0x4B, 0x4B),
                DPIinfo::STATUS_S_ERROR};
    case DownloadTaskData::DTD_FAILED:
        return {StrTable::LoadStr(StrTable::msg_download_fail), QColor(0xFA, 0x4B, 0x4B),
                DPIinfo::STATUS_S_ERROR};
    // Leaves the switch for the "done" text below.
    case DownloadTaskData::DTD_NO_ERROR:
        break;
    }
    return {StrTable::LoadStr(StrTable::msg_download_done), QColor(0x1C, 0xA6, 0x00),
            DPIinfo::STATUS_S_DONE};
}

QString VersionDownloadDialog::sizeText(uint64_t bytes) {
    // One MB is 1024 * 1024 bytes here: 1572864 bytes read "1.50MB", and 5000 bytes round down to
    // "0.00MB".
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 2) + QStringLiteral("MB");
}

VersionDownloadDialog::VersionDownloadDialog(QWidget* parent)
    : VersionDownloadDialog(parent, DPIinfo::getInstance()) {}

VersionDownloadDialog::VersionDownloadDialog(QWidget* parent, const DPIinfo& dpi)
    : QDialog(parent), m_dpi(dpi), m_table(makeVersionWindowFrame(*this, kColumns, dpi)),
      m_download_mapper(new QSignalMapper(this)) {
    m_table->setHorizontalHeaderLabels({StrTable::LoadStr(StrTable::col_file_name),
                                        StrTable::LoadStr(StrTable::col_file_size),
                                        StrTable::LoadStr(StrTable::col_file_destination),
                                        StrTable::LoadStr(StrTable::col_file_status),
                                        StrTable::LoadStr(StrTable::col_file_action)});
    m_table->setFocusPolicy(Qt::NoFocus);
    // The status icons at their scaled size, not the style's small icon size.
    m_table->setIconSize(dpi.getScaledSize(DPIinfo::STATUS_S_DONE));
    QHeaderView* header = m_table->horizontalHeader();
    for (int column = 0; column < 4; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
    }
    // The action column fills the remaining width, while the user can resize the other four.
    header->setSectionResizeMode(4, QHeaderView::Stretch);
    m_table->setColumnWidth(0, versionScaled(dpi, kNameWidth));
    m_table->setColumnWidth(3, versionScaled(dpi, kStatusWidth));
    m_table->setColumnWidth(4, versionScaled(dpi, kActionWidth));
    fitHeaderTexts(*m_table, dpi);
    // The destination is a path: cut in the middle, where the folder names matter least.
    m_table->setItemDelegateForColumn(2, new CustomDelegate(m_table, Qt::ElideMiddle));
    // The number delivered is the task id set by slotRefreshTable, not a row.
    connect(m_download_mapper, &QSignalMapper::mappedInt, this,
            &VersionDownloadDialog::slotHandleButtonPush);
}

VersionDownloadDialog::~VersionDownloadDialog() = default;

void VersionDownloadDialog::refreshTable() { emit sigUpdateProgress(); }

void VersionDownloadDialog::slotRefreshTable(QList<DownloadTaskData> list, bool showWindow) {
    // The kept list is not updated either; nothing is lost, since the next refresh carries the
    // complete list again.
    if (!showWindow && isHidden()) {
        return;
    }
    const int rows = static_cast<int>(list.size());
    for (int row = 0; row < rows; ++row) {
        const DownloadTaskData& entry = list.at(row);
        if (row >= m_table->rowCount()) {
            m_table->insertRow(row);
            for (int column = 0; column < 4; ++column) {
                m_table->setItem(row, column, new QTableWidgetItem());
            }
        }
        // Splits the target for two columns: "/data/docs/a.txt" gives the name "a.txt" and the
        // destination "/data/docs".
        const QFileInfo where(entry.location);
        m_table->item(row, 0)->setText(where.fileName());
        // The size is the version's recorded one, not the transfer's running total.
        m_table->item(row, 1)->setText(sizeText(entry.version_data.size));
        m_table->item(row, 2)->setText(QDir::toNativeSeparators(where.path()));
        const StatusCell status = statusCell(entry);
        QTableWidgetItem* cell = m_table->item(row, 3);
        cell->setText(status.text);
        cell->setForeground(status.colour);
        cell->setIcon(QIcon(m_dpi.getScaledPixmap(status.image)));

        // Clears the action cell before the new button goes in; takeItem gives null when the cell
        // has no item, and delete accepts that.
        m_table->removeCellWidget(row, 4);
        delete m_table->takeItem(row, 4);
        auto* button = new QPushButton();
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        // The pause image marks a running entry, whose click aborts the download; all other
        // entries get the delete image.
        const QPixmap image = m_dpi.getScaledPixmap(
            entry.status == DownloadTaskData::DTD_DOING ? DPIinfo::BT_PAUSE : DPIinfo::BT_DEL);
        button->setIcon(QIcon(image));
        button->setIconSize(image.size());
        connect(button, &QPushButton::clicked, m_download_mapper, qOverload<>(&QSignalMapper::map));
        // Narrows the stored id back to the int it was made from; slotHandleButtonPush widens it
        // the same way, so id 7 compares equal to the entry's 7.
        m_download_mapper->setMapping(button, static_cast<int>(static_cast<int64_t>(entry.task_id)));
        m_table->setCellWidget(row, 4, button);
    }
    while (m_table->rowCount() > rows) {
        m_table->removeRow(m_table->rowCount() - 1);
    }
    fillToolTips(*m_table);
    // Moved last, because the loop above holds references into list. From here on clicks are
    // judged by the state just drawn.
    m_show_list = std::move(list);
    // A hidden window gets this far only with showWindow set; one that is already visible is not
    // raised again.
    if (isHidden()) {
        show();
        raise();
    }
}

void VersionDownloadDialog::slotHandleButtonPush(int task_id) {
    // Decides by the entry as last drawn, so the request sent agrees with the image on the button
    // that was clicked.
    const uint64_t wanted = static_cast<uint64_t>(static_cast<int64_t>(task_id));
    for (const DownloadTaskData& entry : m_show_list) {
        if (entry.task_id != wanted) {
            continue;
        }
        if (entry.status == DownloadTaskData::DTD_DOING) {
            emit sigAbortDownload(task_id);
        } else {
            emit sigDeleteHistory(task_id);
        }
        return;
    }
}
