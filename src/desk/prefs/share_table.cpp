// The share table: layout, row widgets, and what a row's box and buttons do.
#include "desk/prefs/share_table.h"

#include "core/logger.h"
#include "desk/app/shell_api.h"
#include "desk/prefs/custom_delegate.h"
#include "desk/prefs/selective_sync_dialog.h"
#include "desk/prefs/session_setting_btn.h"
#include "desk/prefs/share_page_policy.h"
#include "desk/prefs/table_styles.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/prompts.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/status_line_text.h"
#include "desk/widgets/str_table.h"
#include "desk/widgets/warning_msg.h"


#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QSignalMapper>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr const char* kLogComponent = "preference_debug";
constexpr int kRowHeight = 30;
constexpr int kHeaderHeight = 30;
constexpr int kEnableWidth = 68;
constexpr int kShareWidth = 120;
constexpr int kStatusWidth = 80;
constexpr int kButtonsWidthWizard = 60;
constexpr int kButtonsWidthCentre = 90;
// The height of a text wrapped as the view draws a wrapping cell: at word boundaries, and
// anywhere within a word longer than the width.
int wrappedHeight(const QFont& font, const QString& text, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        height += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(height));
}

// What the local folder's column keeps when a long status widens the status column.
constexpr int kFolderLeastWidth = 110;

// Each row underlined, the selected one tinted (below the common table look).
const char* const kItemStyle =
    "QTableWidget::item { border-bottom: 1px solid #EBF0F5; }\n"
    "QTableWidget::item:selected { color: #505A64; background-color: #E6F5FF; }";

// Title and text of the warning box of each verdict; null for a verdict without a box.
struct VerdictBox {
    int title;
    int text;
};
const VerdictBox* verdictBox(int verdict) {
    static const VerdictBox boxes[] = {
        {StrTable::title_folder_nonempty, StrTable::err_share_folder_conflict}, // 1
        {StrTable::title_folder_readonly, StrTable::msg_folder_readonly},       // 2
        {StrTable::title_folder_nonempty, StrTable::msg_folder_not_empty},      // 3
        {StrTable::app_name, StrTable::msg_folder_mount_point},                 // 4
    };
    if (verdict < SharePagePolicy::DIR_CONFLICT || verdict > SharePagePolicy::DIR_NOT_USABLE) {
        return nullptr;
    }
    return &boxes[verdict - 1];
}

} // namespace

ShareTable::ShareTable(int rows, int columns, bool from_wizard, QWidget* parent,
                       SharePagePolicy* policy)
    : ShareTable(rows, columns, from_wizard, parent, policy, DPIinfo::getInstance()) {}

ShareTable::ShareTable(int rows, int columns, bool from_wizard, QWidget* parent,
                       SharePagePolicy* policy, const DPIinfo& dpi)
    : QWidget(parent),
      m_dpi(dpi),
      m_table(new QTableWidget(rows, columns, this)),
      m_syncfolder_btn_signalmapper(new QSignalMapper(this)),
      m_checkbox_signalmapper(new QSignalMapper(this)),
      m_selective_sync_btn_signalmapper(new QSignalMapper(this)),
      m_remove_session_btn_signalmapper(new QSignalMapper(this)),
      m_layout(new QVBoxLayout(this)),
      m_parent(parent),
      m_policy(policy),
      m_from_wizard(from_wizard) {
    setContentsMargins(0, 0, 0, 0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_table);
    connect(m_syncfolder_btn_signalmapper, &QSignalMapper::mappedInt, this,
            &ShareTable::setSyncFolder);
    connect(m_checkbox_signalmapper, &QSignalMapper::mappedInt, this,
            &ShareTable::slotCheckBoxChange);
    connect(m_selective_sync_btn_signalmapper, &QSignalMapper::mappedInt, this,
            &ShareTable::showSelectiveSyncDialog);
    connect(m_remove_session_btn_signalmapper, &QSignalMapper::mappedInt, this,
            &ShareTable::slotShareRemove);
}

ShareTable::~ShareTable() = default;

void ShareTable::initializeTable() {
    const double factor = m_dpi.getDPI();
    auto scaled = [factor](int length) { return static_cast<int>(scaledLength(length, factor)); };
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const int labels[] = {StrTable::manage_share_enable, StrTable::manage_share_name,
                          StrTable::manage_share_status, StrTable::manage_share_local_syncfolder,
                          StrTable::tray_management_page};
    for (int column = 0; column < m_table->columnCount() && column < 5; ++column) {
        auto* item = new QTableWidgetItem(StrTable::LoadStr(labels[column]));
        item->setToolTip(item->text());
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_table->setHorizontalHeaderItem(column, item);
    }
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setDefaultSectionSize(scaled(kRowHeight));
    m_table->horizontalHeader()->setFixedHeight(scaled(kHeaderHeight));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    // The read-only mark of the shared folder's column at its scaled size, not the style's.
    m_table->setIconSize(m_dpi.getScaledSize(DPIinfo::FOLDER_READ_ONLY));

    QHeaderView* header = m_table->horizontalHeader();
    if (m_table->columnCount() >= 5) {
        header->setSectionResizeMode(COL_ENABLE, QHeaderView::Interactive);
        header->setSectionResizeMode(COL_SHARE, QHeaderView::Interactive);
        header->setSectionResizeMode(COL_STATUS, QHeaderView::Interactive);
        header->setSectionResizeMode(COL_FOLDER, QHeaderView::Stretch);
        header->setSectionResizeMode(COL_BUTTONS, QHeaderView::Fixed);
        m_table->setColumnWidth(COL_ENABLE, scaled(kEnableWidth));
        m_table->setColumnWidth(COL_SHARE, scaled(kShareWidth));
        m_table->setColumnWidth(COL_STATUS, scaled(kStatusWidth));
        m_table->setColumnWidth(COL_BUTTONS,
                                scaled(m_from_wizard ? kButtonsWidthWizard : kButtonsWidthCentre));
    }
    header->setStyleSheet(m_dpi.getScaledStyleSheet(QString::fromLatin1(kListHeaderStyle)));
    m_table->setStyleSheet(m_dpi.getScaledStyleSheet(QString::fromLatin1(kListTableStyle) +
                                                      QLatin1Char('\n') + QLatin1String(kItemStyle)));
    // The widths above are the English texts' room: a longer text in another language widens
    // its column, and the local folder's column gives up what they take.
    widenSectionsToText(*header, m_dpi);
    if (m_table->columnCount() >= 5) {
        m_status_least_width = m_table->columnWidth(COL_STATUS);
    }
    m_table->setItemDelegate(new CustomDelegate(m_table));
    // A local path is cut in the middle, never wrapped mid-name; its tooltip holds it whole. A
    // status too long for the most its column may take wraps, and its row grows.
    m_table->setWordWrap(false);
    if (m_table->columnCount() >= 5) {
        m_table->setItemDelegateForColumn(COL_FOLDER, new CustomDelegate(m_table, Qt::ElideMiddle));
        m_table->setItemDelegateForColumn(COL_STATUS,
                                          new CustomDelegate(m_table, Qt::ElideRight, true));
    }
}

void ShareTable::initializeRow(int row) {
    // Items first, so the row reads as empty text; the widgets are made once per row position
    // and kept across loads.
    for (int column : {COL_SHARE, COL_FOLDER, COL_BUTTONS, COL_STATUS}) {
        if (m_table->item(row, column) == nullptr) {
            auto* item = new QTableWidgetItem;
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            m_table->setItem(row, column, item);
        }
    }
    if (m_table->cellWidget(row, COL_BUTTONS) == nullptr) {
        auto* buttons = new SessionSettingBtn(m_dpi);
        m_table->setCellWidget(row, COL_BUTTONS, buttons);
        m_remove_session_btn_signalmapper->setMapping(buttons, row);
        m_syncfolder_btn_signalmapper->setMapping(buttons, row);
        m_selective_sync_btn_signalmapper->setMapping(buttons, row);
        connect(buttons, &SessionSettingBtn::clickedRemove, m_remove_session_btn_signalmapper,
                qOverload<>(&QSignalMapper::map));
        connect(buttons, &SessionSettingBtn::clickedSelect, m_syncfolder_btn_signalmapper,
                qOverload<>(&QSignalMapper::map));
        connect(buttons, &SessionSettingBtn::clickedSelectiveSync,
                m_selective_sync_btn_signalmapper, qOverload<>(&QSignalMapper::map));
    }
    if (m_table->cellWidget(row, COL_ENABLE) == nullptr) {
        auto* box = new QCheckBox;
        box->setStyleSheet(
            m_dpi.getScaledStyleSheet(m_dpi.getOrigStyleSheet(DPIinfo::SHARE_CHECK_BOX, 0)));
        box->setFocusPolicy(Qt::NoFocus);
        m_table->setCellWidget(row, COL_ENABLE, box);
        m_checkbox_signalmapper->setMapping(box, row);
        connect(box, &QCheckBox::clicked, m_checkbox_signalmapper,
                qOverload<>(&QSignalMapper::map));
    }
}

void ShareTable::clearRow(int row) {
    for (int column = 0; column < m_table->columnCount(); ++column) {
        delete m_table->takeItem(row, column);
    }
}

void ShareTable::deInitializeTable() {
    while (m_table->rowCount() > 0) {
        clearRow(0);
        m_table->removeRow(0);
    }
}

int ShareTable::rowCount() const {
    return m_table->rowCount();
}

void ShareTable::insertRow(int row) {
    m_table->insertRow(row);
}

void ShareTable::setRowCount(int n) {
    m_table->setRowCount(n);
}

void ShareTable::setItemText(int row, int column, const QString& text) {
    if (QTableWidgetItem* item = m_table->item(row, column)) {
        item->setText(text);
        if (column == COL_STATUS) {
            fitStatusColumn();
        }
    }
}

void ShareTable::fitStatusColumn() {
    if (m_table->columnCount() < 5 || m_table->isColumnHidden(COL_STATUS)) {
        return;
    }
    int needs = m_status_least_width;
    m_table->ensurePolished(); // the font of the table's style sheet
    const QFontMetrics metrics(m_table->font());
    // The room the style leaves around a cell's text, as the delegate draws it.
    // (and a few pixels more: the delegate lays the text out in fractions of a pixel).
    const int margins =
        2 * (m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1) +
        static_cast<int>(scaledLength(4, m_dpi.getDPI()));
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* item = m_table->item(row, COL_STATUS);
        if (item != nullptr && !item->text().isEmpty()) {
            needs = std::max(needs, metrics.horizontalAdvance(item->text()) + margins);
        }
    }
    const int viewport = m_table->viewport()->width();
    if (viewport > 0) {
        int others = 0;
        for (int column : {COL_ENABLE, COL_SHARE, COL_BUTTONS}) {
            others += m_table->isColumnHidden(column) ? 0 : m_table->columnWidth(column);
        }
        // The local folder's column keeps room for its header's text too.
        QFont headerFont = m_table->horizontalHeader()->font();
        headerFont.setPixelSize(static_cast<int>(scaledLength(kListHeaderFontPx, m_dpi.getDPI())));
        const QTableWidgetItem* folderHeader = m_table->horizontalHeaderItem(COL_FOLDER);
        const int folderLeast = std::max(
            static_cast<int>(scaledLength(kFolderLeastWidth, m_dpi.getDPI())),
            (folderHeader != nullptr
                 ? QFontMetrics(headerFont).horizontalAdvance(folderHeader->text())
                 : 0) +
                static_cast<int>(scaledLength(24, m_dpi.getDPI())));
        needs = std::min(needs, std::max(m_status_least_width, viewport - others - folderLeast));
    }
    if (needs != m_table->columnWidth(COL_STATUS)) {
        m_table->setColumnWidth(COL_STATUS, needs);
    }
    // A row as high as its status's lines at that width, never lower than designed.
    const int rowHeight = static_cast<int>(scaledLength(kRowHeight, m_dpi.getDPI()));
    const int padding = static_cast<int>(scaledLength(8, m_dpi.getDPI()));
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* item = m_table->item(row, COL_STATUS);
        int height = rowHeight;
        if (item != nullptr && !item->text().isEmpty()) {
            // As the delegate draws it: a word no line can hold cut to the column.
            const QString shown = elideLongWords(item->text(), metrics, needs - margins);
            height =
                std::max(height, wrappedHeight(m_table->font(), shown, needs - margins) + padding);
        }
        if (m_table->rowHeight(row) != height) {
            m_table->setRowHeight(row, height);
        }
    }
}

void ShareTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Once the event loop turns: the view's cells take their new width only after this.
    QTimer::singleShot(0, this, [this] { fitStatusColumn(); });
}

void ShareTable::setItemIcon(int row, int column, const QIcon& icon) {
    if (QTableWidgetItem* item = m_table->item(row, column)) {
        item->setIcon(icon);
    }
}

void ShareTable::setItemToolTip(int row, int column, const QString& tip) {
    QTableWidgetItem* item = m_table->item(row, column);
    if (item == nullptr) {
        return;
    }
    const QString old = item->toolTip();
    item->setToolTip(tip);
    // A tip open over this cell would go on showing the old text (a status long changed): it
    // shows the new one, or goes when the cell has none or has moved from under the pointer
    // (a new status resizes its column and row). A tip of another cell with the same text stays.
    if (old == tip || !QToolTip::isVisible() || QToolTip::text() != old) {
        return;
    }
    const QPoint at = m_table->viewport()->mapFromGlobal(QCursor::pos());
    if (!m_table->viewport()->rect().contains(at)) {
        return;
    }
    const QTableWidgetItem* under = m_table->itemAt(at);
    if (under == item && !tip.isEmpty()) {
        QToolTip::showText(QCursor::pos(), tip, m_table->viewport(), m_table->visualItemRect(item));
    } else if (under == item || under == nullptr || under->toolTip() != old) {
        QToolTip::hideText();
    }
}

void ShareTable::setItemForeground(int row, int column, const QColor& color) {
    if (QTableWidgetItem* item = m_table->item(row, column)) {
        item->setForeground(color);
    }
}

QString ShareTable::getItemText(int row, int column) const {
    const QTableWidgetItem* item = m_table->item(row, column);
    return item != nullptr ? item->text() : QString();
}

QCheckBox* ShareTable::rowCheckBox(int row) const {
    return qobject_cast<QCheckBox*>(m_table->cellWidget(row, COL_ENABLE));
}

SessionSettingBtn* ShareTable::rowButtons(int row) const {
    return qobject_cast<SessionSettingBtn*>(m_table->cellWidget(row, COL_BUTTONS));
}

void ShareTable::setItemChecked(int row, bool checked) {
    if (QCheckBox* box = rowCheckBox(row)) {
        box->setChecked(checked);
    }
}

bool ShareTable::isRowChecked(int row) const {
    const QCheckBox* box = rowCheckBox(row);
    return box != nullptr && box->isChecked();
}

void ShareTable::setItemDisabled(int row, int column, bool disabled) {
    if (QWidget* widget = m_table->cellWidget(row, column)) {
        widget->setDisabled(disabled);
    }
}

void ShareTable::hideColumn(int column, bool hide) {
    m_table->setColumnHidden(column, hide);
}

void ShareTable::setVisibleBtnFilter(int row, const btn_filter& filter) {
    if (SessionSettingBtn* buttons = rowButtons(row)) {
        buttons->setFolderBtnVisible(filter.btn_syncfolder);
        buttons->setRemoveBtnVisible(filter.btn_remove_repo);
        buttons->setSelectiveSyncBtnVisible(filter.btn_select_sync);
    }
}

void ShareTable::setEnabledBtnFilter(int row, const btn_filter& filter) {
    if (SessionSettingBtn* buttons = rowButtons(row)) {
        buttons->setFolderBtnEnable(filter.btn_syncfolder);
        buttons->setRemoveBtnEnable(filter.btn_remove_repo);
        buttons->setSelectiveSyncBtnEnable(filter.btn_select_sync);
    }
}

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

bool ShareTable::warnVerdict(int verdict) {
    const VerdictBox* box = verdictBox(verdict);
    if (box == nullptr) {
        return false;
    }
    showWarningMsg(StrTable::LoadStr(box->title), StrTable::LoadStr(box->text), this);
    return true;
}

void ShareTable::setSyncFolder(int idx) {
    QString folder = Prompts::current().chooseFolder(StrTable::LoadStr(StrTable::title_folderpath),
                                                     QDir::homePath(), this);
    folder = QDir::toNativeSeparators(folder);
    if (!folder.isEmpty()) {
        ustring real(folder.toUtf8().toStdString());
        // A folder that cannot be resolved stays as chosen; the owner's verdict judges it.
        if (SHAPIGetRealPath(real) == 0) {
            folder = QString::fromUtf8(real.c_str());
        }
        if (m_policy == nullptr) {
            ORV_LOG(Logger::L_ERR, kLogComponent,
                    "[ERROR] share-table(%d): no owner to judge folder '%s' for row %d\n",
                    folder.toUtf8().constData(), idx);
        } else if (!warnVerdict(m_policy->checkDir(folder, idx))) {
            setItemText(idx, COL_FOLDER, folder);
            setItemToolTip(idx, COL_FOLDER, folder);
        }
    }
    emit sigItemChanged(idx, CHANGE_FOLDER);
}

void ShareTable::slotCheckBoxChange(int idx) {
    if (isRowChecked(idx)) {
        const int verdict = m_policy != nullptr ? m_policy->checkDir(getItemText(idx, COL_FOLDER), idx)
                                                : SharePagePolicy::DIR_NOT_USABLE;
        // A folder that is not empty may still be ticked: the table only warns of it when a
        // folder is chosen.
        if (verdict == SharePagePolicy::DIR_CONFLICT || verdict == SharePagePolicy::DIR_LOCKED ||
            verdict == SharePagePolicy::DIR_NOT_USABLE) {
            warnVerdict(verdict);
            setItemChecked(idx, false);
            return;
        }
    }
    emit sigItemChanged(idx, CHANGE_ENABLE);
}

void ShareTable::slotShareRemove(int idx) {
    // Removing a session's data cannot be undone: only the Ok button does it; No is the safe
    // answer that Enter, Escape and closing the box give.
    const QStringList buttons{StrTable::LoadStr(StrTable::btn_ok),
                              StrTable::LoadStr(StrTable::btn_cancel)};
    const int answer = Prompts::current().question(StrTable::LoadStr(StrTable::app_name),
                                                   StrTable::LoadStr(StrTable::msg_shareitem_delete),
                                                   buttons, 1, this);
    if (answer == 0) {
        emit sigItemChanged(idx, CHANGE_REMOVE);
    }
}

void ShareTable::showSelectiveSyncDialog(int idx) {
    auto dialog = std::make_unique<SelectiveSyncDialog>(this, idx, m_from_wizard, m_dpi);
    if (dialog->Initialize() < 0) {
        ORV_LOG(Logger::L_ERR, kLogComponent,
                "[ERROR] share-table(%d): Failed to initialize selective sync dialog\n");
        showWarningMsg(StrTable::LoadStr(StrTable::err_common),
                       StrTable::LoadStr(StrTable::err_inval).arg(-1), this);
        return;
    }
    SelectiveSyncDialog* d = dialog.get();
    connect(d, &SelectiveSyncDialog::sigGetSvrFolderList, this, &ShareTable::sigGetSvrFolderList);
    connect(d, &SelectiveSyncDialog::sigReloadSession, this, &ShareTable::sigReloadSession);
    connect(d, &SelectiveSyncDialog::sigBlockUI, this, &ShareTable::sigBlockUI);
    connect(d, &SelectiveSyncDialog::sigBlockSystemTrayMenu, this,
            &ShareTable::sigBlockSystemTrayMenu);
    connect(d, &SelectiveSyncDialog::sigUnblockSystemTrayMenu, this,
            &ShareTable::sigUnblockSystemTrayMenu);
    connect(d, &QDialog::rejected, this, &ShareTable::sigUnblockSystemTrayMenu);
    connect(this, &ShareTable::sigReturnSvrFolderList, d, &SelectiveSyncDialog::renderFolderList);
    if (QTreeWidgetItem* top = d->getTopLevelItem(0)) {
        top->setExpanded(true);
    }
    d->exec();
    d->raise();
}
