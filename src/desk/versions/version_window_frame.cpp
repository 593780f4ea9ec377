#include "desk/versions/version_window_frame.h"

#include "desk/prefs/custom_delegate.h"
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

const char* const kHeaderStyle =
    "QHeaderView::section { color: #0086E5; background-color: white; "
    "border: 1px solid #E1EBF5; border-left: none; padding-left: 8px; height: 28px; "
    "font-size: 12px; }\n"
    "QHeaderView::section:last { border-right: none; }\n"
    "QHeaderView::section:hover { color: #0095FF; }\n"
    "QHeaderView::section:pressed { color: #0077CC; }\n"
    "QHeaderView::section:disabled { color: #9DCFF2; }";
const char* const kTableStyle =
    "QTableWidget { background-color: white; color: #505A64; padding: 0px; margin: 0px; "
    "border: none; border-top: 1px solid #D7E1EB; border-bottom: 1px solid #D7E1EB; }";

} // namespace

int versionScaled(const DPIinfo& dpi, double length) {
    return static_cast<int>(scaledLength(length, dpi.getDPI()));
}

QTableWidget* makeVersionWindowFrame(QDialog& window, int columns, const DPIinfo& dpi) {
    window.setWindowTitle(StrTable::LoadStr(StrTable::app_name));
    window.setWindowFlags(window.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    window.setWindowModality(Qt::ApplicationModal);
    window.setFixedSize(versionScaled(dpi, kWidth), versionScaled(dpi, kHeight));

    auto* table = new QTableWidget(0, columns, &window);
    table->setFixedSize(versionScaled(dpi, kWidth), versionScaled(dpi, kHeight));
    table->move(0, 0);
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(versionScaled(dpi, kRowHeight));
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setItemDelegate(new CustomDelegate(table));
    QHeaderView* header = table->horizontalHeader();
    header->setFixedHeight(versionScaled(dpi, kHeaderHeight));
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setStyleSheet(dpi.getScaledStyleSheet(QString::fromLatin1(kHeaderStyle)));
    table->setStyleSheet(dpi.getScaledStyleSheet(QString::fromLatin1(kTableStyle)));
    return table;
}
