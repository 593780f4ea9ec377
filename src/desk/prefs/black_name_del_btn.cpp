/*
 * Puts a delete button at the right edge of a table cell and turns its click into the widget's own
 * signal, so a listener needs to know only the cell widget.
 */
#include "desk/prefs/black_name_del_btn.h"

#include "desk/widgets/dpi_info.h"
#include "desk/widgets/marv_button.h"
#include "desk/widgets/scaled_length.h"

#include <QHBoxLayout>
#include <QIcon>

BlackNameDelBtn::BlackNameDelBtn(const DPIinfo& dpi, QWidget* parent) : QWidget(parent) {
    const double f = dpi.getDPI();
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_del_btn = new MarvButton(QString(), MarvButton::DEFAULT_BUTTON, dpi);
    m_del_btn->setFixedSize(static_cast<int>(scaledLength(30, f)),
                            static_cast<int>(scaledLength(22, f)));
    const QPixmap normal = dpi.getScaledPixmap(DPIinfo::BT_DEL);
    QIcon icon(normal);
    icon.addPixmap(dpi.getScaledPixmap(DPIinfo::BT_DEL_DISABLE), QIcon::Disabled);
    m_del_btn->setIcon(icon);
    // Ties the drawn size to the scaled pixmap instead of the style's default icon size.
    m_del_btn->setIconSize(normal.size());
    m_layout->addWidget(m_del_btn, 0, Qt::AlignRight);
    connect(m_del_btn, &QPushButton::clicked, this, &BlackNameDelBtn::clickedRemove);
}

BlackNameDelBtn::~BlackNameDelBtn() = default;
