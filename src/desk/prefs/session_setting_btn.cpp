// The row buttons: remove, change folder and selective sync, left to right.
#include "desk/prefs/session_setting_btn.h"

#include "desk/widgets/dpi_info.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>

namespace {

// A length before display scaling; rowButton passes it through scaledLength.
constexpr int kButtonSize = 30;

// A flat 30 x 30 button without focus showing normal (enabled) and disabled (disabled) images;
// its icon takes the size of the disabled image.
QPushButton* rowButton(const DPIinfo& dpi, int normal, int disabled, const QString& tip,
                       QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    const int side = static_cast<int>(scaledLength(kButtonSize, dpi.getDPI()));
    button->setFixedSize(side, side);
    QIcon icon;
    icon.addPixmap(dpi.getScaledPixmap(normal), QIcon::Normal);
    // Kept in a variable because its size also sets the icon size below.
    const QPixmap off = dpi.getScaledPixmap(disabled);
    icon.addPixmap(off, QIcon::Disabled);
    button->setIcon(icon);
    // Without this the style's default icon size would apply, whatever the size of the scaled
    // image.
    button->setIconSize(off.size());
    button->setToolTip(tip);
    return button;
}

} // namespace

// The members are built in the header's order, folder first; the order on screen comes from the
// addWidget calls below. Each button is a child of this widget and is deleted with it. The
// selective sync button has one image for both states, so its icon looks the same when disabled.
SessionSettingBtn::SessionSettingBtn(const DPIinfo& dpi, QWidget* parent)
    : QWidget(parent),
      m_folder_btn(rowButton(dpi, DPIinfo::BT_FOLDER, DPIinfo::BT_FOLDER_DISABLE,
                             StrTable::LoadStr(StrTable::btn_choseother), this)),
      m_del_btn(rowButton(dpi, DPIinfo::BT_DEL, DPIinfo::BT_DEL_DISABLE,
                          StrTable::LoadStr(StrTable::btn_shareitem_delete), this)),
      m_ss_btn(rowButton(dpi, DPIinfo::BT_SETTING, DPIinfo::BT_SETTING,
                         StrTable::LoadStr(StrTable::advanced_settings), this)),
      m_layout(new QHBoxLayout(this)) {
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_del_btn, 0, Qt::AlignLeft);
    m_layout->addWidget(m_folder_btn, 0, Qt::AlignLeft);
    m_layout->addWidget(m_ss_btn, 0, Qt::AlignLeft);
    // Takes the spare width of the cell, so the buttons stay packed at the left.
    m_layout->addStretch(1);
    // Clicks are passed on as plain signals without a row: the widget does not know its row, and
    // ShareTable adds the number through its signal mappers.
    connect(m_del_btn, &QPushButton::clicked, this, &SessionSettingBtn::clickedRemove);
    connect(m_folder_btn, &QPushButton::clicked, this, &SessionSettingBtn::clickedSelect);
    connect(m_ss_btn, &QPushButton::clicked, this, &SessionSettingBtn::clickedSelectiveSync);
}

SessionSettingBtn::~SessionSettingBtn() = default;

// A disabled button keeps its place in the row and shows its disabled image.
void SessionSettingBtn::setFolderBtnEnable(bool enable) {
    m_folder_btn->setEnabled(enable);
}

// A hidden button gives up its place in the layout, and the ones to its right move left.
void SessionSettingBtn::setFolderBtnVisible(bool visible) {
    m_folder_btn->setVisible(visible);
}

void SessionSettingBtn::setRemoveBtnEnable(bool enable) {
    m_del_btn->setEnabled(enable);
}

void SessionSettingBtn::setRemoveBtnVisible(bool visible) {
    m_del_btn->setVisible(visible);
}

void SessionSettingBtn::setSelectiveSyncBtnEnable(bool enable) {
    m_ss_btn->setEnabled(enable);
}

void SessionSettingBtn::setSelectiveSyncBtnVisible(bool visible) {
    m_ss_btn->setVisible(visible);
}
