/*
 * Builds the window and the empty table that callers then fill, and finishes the table once its
 * content is there. makeVersionWindowFrame comes first, once per window; the caller then sets
 * header labels, resize modes and rows, after which fitHeaderTexts measures those labels and
 * fillToolTips copies the cell texts. Lengths pass through versionScaled, so window, table and
 * rows grow by the same factor.
 */
#include "desk/versions/version_window_frame.h"

#include "desk/prefs/custom_delegate.h"
#include "desk/prefs/table_styles.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"

#include <QDialog>
#include <QHeaderView>
#include <QTableWidget>

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 400;
constexpr int kHeaderHeight = 30;
constexpr int kRowHeight = 30;
// Room a widened header keeps right of its text.
constexpr int kHeaderRightRoomPx = 8;

} // namespace

int versionScaled(const DPIinfo& dpi, double length) {
    return static_cast<int>(scaledLength(length, dpi.getDPI()));
}

QTableWidget* makeVersionWindowFrame(QDialog& window, int columns, const DPIinfo& dpi) {
    window.setWindowTitle(StrTable::LoadStr(StrTable::app_name));
    // Clearing one bit keeps the other flags. Changing flags hides a window already shown, so this
    // belongs before show().
    window.setWindowFlags(window.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    window.setWindowModality(Qt::ApplicationModal);
    window.setFixedSize(versionScaled(dpi, kWidth), versionScaled(dpi, kHeight));
    dpi.scaleWindowFont(&window); // the cells' texts, like the header's

    auto* table = new QTableWidget(0, columns, &window);
    table->setFixedSize(versionScaled(dpi, kWidth), versionScaled(dpi, kHeight));
    table->move(0, 0);
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
    // Row heights come from the vertical header even while it is hidden, and rows the caller adds
    // later take this default.
    table->verticalHeader()->setDefaultSectionSize(versionScaled(dpi, kRowHeight));
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The table does not take ownership of a delegate; having the table as parent is what frees
    // it.
    table->setItemDelegate(new CustomDelegate(table));
    QHeaderView* header = table->horizontalHeader();
    header->setFixedHeight(versionScaled(dpi, kHeaderHeight));
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setStyleSheet(dpi.getScaledStyleSheet(QString::fromLatin1(kListHeaderStyle)));
    table->setStyleSheet(dpi.getScaledStyleSheet(QString::fromLatin1(kListTableStyle)));
    return table;
}

void fitHeaderTexts(QTableWidget& table, const DPIinfo& dpi) {
    table.setWordWrap(false);
    widenSectionsToText(*table.horizontalHeader(), dpi, versionScaled(dpi, kHeaderRightRoomPx));
}

void fillToolTips(QTableWidget& table) {
    for (int row = 0; row < table.rowCount(); ++row) {
        for (int column = 0; column < table.columnCount(); ++column) {
            // A cell that was never given an item yields nullptr.
            if (QTableWidgetItem* item = table.item(row, column); item != nullptr) {
                item->setToolTip(item->text());
            }
        }
    }
}
