/*
 * Draws a small framed box with an image and the translated loading text, sized to fit that text
 * and placed at a fixed offset in its parent. Everything is computed once in the constructor.
 */
#include "desk/prefs/loading_bar.h"

#include "desk/widgets/dpi_info.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"

#include <QLabel>

LoadingBar::LoadingBar(const DPIinfo& dpi, QWidget* parent) : QWidget(parent) {
    const double f = dpi.getDPI();
    const auto px = [f](int base) { return static_cast<int>(scaledLength(base, f)); };

    m_widget = new QWidget(this);
    m_widget->setStyleSheet(dpi.getScaledStyleSheet(QStringLiteral(
        "QWidget { background-color : #414141; border-width : 1px; border-color:#2c2c2c; "
        "border-style : double;}")));
    m_widget->move(0, 0);

    m_img_label = new QLabel(m_widget);
    m_img_label->setPixmap(dpi.getScaledPixmap(DPIinfo::LOADING));
    // The box's "QWidget" rule also matches the labels inside it; without this sheet the image
    // would get a border of its own.
    m_img_label->setStyleSheet(QStringLiteral("QLabel { border: none; }"));
    m_img_label->setGeometry(px(15), px(6), px(18), px(18));

    m_text_label = new QLabel(StrTable::LoadStr(StrTable::loading), m_widget);
    m_text_label->setWordWrap(false);
    m_text_label->setStyleSheet(dpi.getScaledStyleSheet(QStringLiteral(
        "QLabel { background-color : #414141; font-size : 12px; color : #ffffff; border: none;}")));
    // With the height fixed first, adjustSize only fits the width to the text.
    m_text_label->setFixedHeight(px(18));
    m_text_label->adjustSize();
    m_text_label->move(px(40), px(6));

    // The text starts at 40, so 60 extra units leave 20 free to its right.
    m_widget->setFixedSize(m_text_label->width() + px(60), px(30));
    setFixedSize(m_widget->size());
    move(px(80), px(100));
}

LoadingBar::~LoadingBar() = default;
