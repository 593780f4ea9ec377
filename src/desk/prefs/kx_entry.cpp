/*
 * Lays out one fixed-size row of an image, a name and a status image, with sizes scaled by the
 * DPIinfo it is given. The image setters also remember the id, so the getters can tell which image
 * is shown.
 */
#include "desk/prefs/kx_entry.h"

#include "desk/widgets/dpi_info.h"
#include "desk/widgets/scaled_length.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

int scaled(double base, const DPIinfo& dpi) {
    return static_cast<int>(scaledLength(base, dpi.getDPI()));
}

} // namespace

KXEntry::KXEntry(quint64 conn_id, QWidget* parent)
    : KXEntry(conn_id, parent, DPIinfo::getInstance()) {}

KXEntry::KXEntry(quint64 id, QWidget* parent, const DPIinfo& dpi)
    : QWidget(parent), m_dpi(dpi), conn_id(id) {
    kx_image_label = new QLabel(this);
    kx_image_label->setFixedSize(scaled(24, dpi), scaled(24, dpi));
    text_label = new QLabel(this);
    text_label->setFixedWidth(scaled(140, dpi));
    status_image_label = new QLabel(this);

    layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(scaled(8, dpi));
    layout->addWidget(kx_image_label);
    layout->addSpacing(scaled(6, dpi));
    layout->addWidget(text_label);
    layout->addWidget(status_image_label);
    // In base units the fixed parts take 8 + 24 + 6 + 140 = 178 of 212, which leaves 34 for the
    // status image and the layout's own spacing.
    setFixedSize(scaled(212, dpi), scaled(50, dpi));
}

void KXEntry::setKXImage(int image_id) {
    if (kx_image_label == nullptr) {
        return;
    }
    m_kx_image = image_id;
    kx_image_label->setPixmap(m_dpi.getScaledPixmap(image_id));
}

void KXEntry::setStatusImage(int image_id) {
    if (status_image_label == nullptr) {
        return;
    }
    m_status_image = image_id;
    status_image_label->setPixmap(m_dpi.getScaledPixmap(image_id));
}

void KXEntry::setText(const QString& text) { text_label->setText(text); }

// Replaces the label's whole style sheet, so the font is repeated with each colour. QColor(0x50,
// 0x5A, 0x64) gives "color:#505a64; font: bold 14px;"; HexRgb leaves out any alpha.
void KXEntry::setTextColor(const QColor& color) {
    text_label->setStyleSheet(m_dpi.getScaledStyleSheet(
        QStringLiteral("color:") + color.name(QColor::HexRgb) +
        QStringLiteral("; font: bold 14px;")));
}
