/*
 * Lets the user edit two sync filters, a maximum file size and a list of blocked names, as a
 * working copy of values held by the owning dialog. reload pulls both values from the owner, and
 * btnSaveClicked pushes them back, so closing by the cancel button leaves the owner's values as
 * they were. In between, m_block_name_list is the truth and the table only mirrors it: adding or
 * deleting a name changes the list first and then has render rebuild the rows. The owner is called
 * through a plain pointer and must be alive whenever these methods run.
 */
#include "desk/prefs/black_list_dialog.h"

#include "desk/prefs/black_name_del_btn.h"
#include "desk/prefs/selective_rules.h"
#include "desk/prefs/selective_sync_dialog.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/marv_button.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalMapper>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The order of the rules matters: hover and focus have equal weight, so the later focus border
// wins when the mouse is over a focused field.
const QString kLineEditStyle = QStringLiteral(
    "QLineEdit { border: 1px solid #C8D2DC; font-size: 12px; color: #505A64; "
    "background-color: #FFFFFF; }"
    "QLineEdit:hover { border: 1px solid #B4BEC8; }"
    "QLineEdit:focus { border: 1px solid #0086E6; }"
    "QLineEdit:disabled { color: #96A0AA; background-color: #F6F8FA; }");

const QString kHeaderStyle = QStringLiteral(
    "QHeaderView::section { color: #0086E5; background-color: white; "
    "border: 1px solid #E1EBF5; border-left: none; padding-left: 8px; height: 28px; "
    "font-size: 12px; }"
    "QHeaderView::section:last { border-right: none; }"
    "QHeaderView::section:hover { color: #0095FF; }"
    "QHeaderView::section:pressed { color: #0077CC; }"
    "QHeaderView::section:disabled { color: #9DCFF2; }");

// Selected rows keep the normal text colour, so only the background shows the selection. The line
// under each item stands in for the grid, which the constructor turns off.
const QString kTableStyle = QStringLiteral(
    "QTableWidget { background-color: white; color: #505A64; padding: 0px; margin: 0px; "
    "border: 1px solid #D7E1EB; font-size: 12px; }"
    "QTableWidget::item { border-bottom: 1px solid #EBF0F5; }"
    "QTableWidget::item:selected { color: #505A64; background-color: #E6F5FF; }");

} // namespace

const QString BlackListDialog::kNamePattern = QStringLiteral(R"(^(\*\.)?([^\*:\?\"<>\|\\/]*)$)");

// Builds the widgets with an empty table and Save disabled; the owner's values appear only once
// reload runs. The base class gets no Qt parent, so the owner does not delete this dialog through
// the QObject tree.
BlackListDialog::BlackListDialog(SelectiveSyncDialog* owner, const DPIinfo& dpi)
    : QDialog(nullptr), parent(owner), m_dpi(dpi) {
    m_dpi.scaleWindowFont(this); // the table's cells and every text without a sheet size
    const double f = m_dpi.getDPI();
    const auto px = [f](int base) { return static_cast<int>(scaledLength(base, f)); };
    const QString edit_style = m_dpi.getScaledStyleSheet(kLineEditStyle);

    setFixedSize(px(450), px(400));
    setWindowTitle(StrTable::LoadStr(StrTable::file_selective_sync));
    setStyleSheet(QStringLiteral("QDialog { background-color: White;}"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    m_main_layout = new QVBoxLayout(this);
    m_main_layout->setSpacing(0);
    m_main_layout->setContentsMargins(px(10), px(15), px(10), px(10));

    m_title = new QLabel(StrTable::LoadStr(StrTable::file_black_list_label), this);
    m_title->setWordWrap(true);

    m_file_size_layout = new QHBoxLayout;
    m_file_size_layout->setContentsMargins(0, px(5), 0, px(10));
    m_file_size_desc = new QLabel(StrTable::LoadStr(StrTable::file_max_size_label), this);
    m_file_size_desc->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_file_size_desc->setContentsMargins(0, px(15), 0, px(15));
    m_file_size_desc->setFixedHeight(px(28));
    m_file_size_edit = new QLineEdit(this);
    m_file_size_edit->setFixedHeight(px(28));
    m_file_size_edit->setValidator(
        new QIntValidator(1, static_cast<int>(kSelectiveMaxSizeMiB), m_file_size_edit));
    m_file_size_edit->setToolTip(StrTable::LoadStr(StrTable::file_max_size_limit));
    m_file_size_edit->setStyleSheet(edit_style);
    m_file_size_layout->addWidget(m_file_size_desc);
    m_file_size_layout->addWidget(m_file_size_edit);

    m_file_name_desc = new QLabel(StrTable::LoadStr(StrTable::block_file_name_label), this);
    m_file_name_desc->setWordWrap(true);

    m_table_widget = new QTableWidget(0, 1, this);
    auto* header_item = new QTableWidgetItem(StrTable::LoadStr(StrTable::block_file_table_title));
    header_item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table_widget->setHorizontalHeaderItem(0, header_item);
    m_table_widget->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells stay read-only because delFilter uses a cell's text as the key to erase from the list.
    m_table_widget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table_widget->verticalHeader()->hide();
    m_table_widget->verticalHeader()->setDefaultSectionSize(px(28));
    m_table_widget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table_widget->setColumnWidth(0, px(430));
    m_table_widget->horizontalHeader()->setHighlightSections(false);
    m_table_widget->horizontalHeader()->setFixedHeight(px(28));
    m_table_widget->horizontalHeader()->setStyleSheet(m_dpi.getScaledStyleSheet(kHeaderStyle));
    // At base size this fills the dialog's width between its margins: 450 - 10 - 10 = 430. The row
    // below adds up to the same width: 384 for the field, 10 for the gap and 36 for the button.
    m_table_widget->setFixedWidth(px(430));
    m_table_widget->setShowGrid(false);
    m_table_widget->setFocusPolicy(Qt::NoFocus);
    m_table_widget->setStyleSheet(m_dpi.getScaledStyleSheet(kTableStyle));

    m_file_name_edit_layout = new QHBoxLayout;
    m_file_name_edit = new QLineEdit(this);
    m_file_name_edit->setPlaceholderText(StrTable::LoadStr(StrTable::block_file_name_tool_tip));
    m_file_name_edit->setFixedSize(px(384), px(28));
    m_file_name_edit->setStyleSheet(edit_style);
    m_file_name_reg =
        new QRegularExpressionValidator(QRegularExpression(kNamePattern), m_file_name_edit);
    m_file_name_edit->setValidator(m_file_name_reg);
    m_btn_add = new MarvButton(QString(), MarvButton::DEFAULT_BUTTON, m_dpi);
    const QPixmap add_image = m_dpi.getScaledPixmap(DPIinfo::BT_ICON_CREATE2);
    m_btn_add->setIcon(QIcon(add_image));
    m_btn_add->setIconSize(add_image.size());
    m_btn_add->setFixedSize(px(36), px(28));
    m_file_name_edit_layout->addWidget(m_file_name_edit);
    m_file_name_edit_layout->addSpacing(px(10));
    m_file_name_edit_layout->addWidget(m_btn_add);

    m_btns_layout = new QHBoxLayout;
    m_btns_layout->setContentsMargins(0, px(10), 0, 0);
    m_btn_save = new MarvButton(StrTable::LoadStr(StrTable::management_proxy_apply_btn),
                                MarvButton::BLUE_BUTTON, m_dpi);
    m_btn_save->setEnabled(false);
    m_btn_cancel = new MarvButton(StrTable::LoadStr(StrTable::management_proxy_cancel_btn),
                                  MarvButton::GRAY_BUTTON, m_dpi);
    m_btns_layout->addWidget(m_btn_save, 1, Qt::AlignRight);
    m_btns_layout->addSpacing(px(10));
    m_btns_layout->addWidget(m_btn_cancel, 0, Qt::AlignRight);

    // Adding the nested layouts here also gives the buttons their parent, since they were created
    // without one.
    m_main_layout->addWidget(m_title);
    m_main_layout->addLayout(m_file_size_layout);
    m_main_layout->addWidget(m_file_name_desc);
    m_main_layout->addSpacing(px(10));
    m_main_layout->addWidget(m_table_widget);
    m_main_layout->addSpacing(px(10));
    m_main_layout->addLayout(m_file_name_edit_layout);
    m_main_layout->addLayout(m_btns_layout);

    m_del_btn_signalmapper = new QSignalMapper(this);
    connect(m_del_btn_signalmapper, &QSignalMapper::mappedInt, this, &BlackListDialog::delFilter);
    // textEdited fires for typing but not for setText, so filling the field in reload does not
    // count as a change.
    connect(m_file_size_edit, &QLineEdit::textEdited, this, &BlackListDialog::handleFilterChanged);
    connect(m_btn_add, &QPushButton::clicked, this, &BlackListDialog::addNewFilter);
    connect(m_btn_save, &QPushButton::clicked, this, &BlackListDialog::btnSaveClicked);
    connect(m_btn_cancel, &QPushButton::clicked, this, &QDialog::close);
}

BlackListDialog::~BlackListDialog() = default;

// A stored size of 0 is shown as the upper limit, kSelectiveMaxSizeMiB, rather than as 0.
void BlackListDialog::reload() {
    const quint64 size = parent->getMaxFileSize();
    m_file_size_edit->setText(QString::number(size == 0 ? kSelectiveMaxSizeMiB : size));
    m_block_name_list = parent->getBlackNameList();
    render();
}

// Rebuilds every row because each delete button is mapped to its row number. With rows 0, 1 and 2,
// deleting row 1 moves the last name to row 1, and its new button must send 1, not 2. The mappings
// are removed first, while cellWidget can still find the old buttons.
void BlackListDialog::render() {
    for (int row = 0; row < m_table_widget->rowCount(); ++row) {
        if (QWidget* cell = m_table_widget->cellWidget(row, 0)) {
            m_del_btn_signalmapper->removeMappings(cell);
        }
    }
    m_table_widget->clearContents(); // deletes the items and the cell widgets
    m_table_widget->setRowCount(0);
    for (const QString& text : m_block_name_list) {
        addTableWidgetItem(text);
    }
}

void BlackListDialog::addTableWidgetItem(const QString& text) {
    auto* button = new BlackNameDelBtn(m_dpi, nullptr);
    const int row = m_table_widget->rowCount();
    m_table_widget->insertRow(row);
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    m_table_widget->setItem(row, 0, item);
    m_table_widget->setCellWidget(row, 0, button);
    m_del_btn_signalmapper->setMapping(button, row);
    // The overload without arguments looks up the mapping by the signal's sender, so the button
    // itself must be connected here, not a lambda or a relay object.
    connect(button, &BlackNameDelBtn::clickedRemove, m_del_btn_signalmapper,
            qOverload<>(&QSignalMapper::map));
}

void BlackListDialog::addNewFilter() {
    const QString text = m_file_name_edit->text();
    // A name already in the list is refused without clearing the field, so the typed text stays
    // there to be changed.
    if (text.isEmpty() || m_block_name_list.count(text) != 0) {
        return;
    }
    if (text == QStringLiteral("*.")) {
        m_file_name_edit->clear();
        return;
    }
    m_block_name_list.insert(text);
    render();
    m_file_name_edit->clear();
    handleFilterChanged();
}

void BlackListDialog::delFilter(int index) {
    const QTableWidgetItem* item = m_table_widget->item(index, 0);
    // item returns null for an index outside the table, in which case nothing changes.
    if (item == nullptr) {
        return;
    }
    m_block_name_list.erase(item->text());
    render();
    handleFilterChanged();
}

void BlackListDialog::handleFilterChanged() {
    m_btn_save->setEnabled(true);
    parent->enableSaveBtn();
}

// An empty field or "0" is saved as the upper limit, and text that cannot be parsed as 0, which
// reload again shows as the limit. For example, "250" is passed on as 250.
void BlackListDialog::btnSaveClicked() {
    const QString text = m_file_size_edit->text();
    quint64 size = kSelectiveMaxSizeMiB;
    if (!text.isEmpty() && text != QStringLiteral("0")) {
        bool ok = false;
        size = text.toULongLong(&ok, 10);
        if (!ok) {
            size = 0;
        }
    }
    parent->setMaxFileSize(size);
    parent->setBlackNameList(m_block_name_list);
    close();
}
