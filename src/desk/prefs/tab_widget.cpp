/*
 * Builds one tab of a strip as a text label stacked on a padding strip, and switches it between a
 * selected and an unselected look. The constructor fixes the sizes once, scaled by the DPI object;
 * later changes touch only the label's font and style sheet. Both looks go through setTextFont for
 * family and weight and setTextColor for the sheet, which also holds the borders and font size.
 */
#include "desk/prefs/tab_widget.h"

#include "desk/widgets/dpi_info.h"
#include "desk/widgets/scaled_length.h"

#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

namespace {

int scaled(double base, const DPIinfo& dpi) {
    return static_cast<int>(scaledLength(base, dpi.getDPI()));
}

} // namespace

TabWidget::TabWidget(const QString& text, QWidget* parent, bool needLeftBorder)
    : TabWidget(text, parent, needLeftBorder, DPIinfo::getInstance()) {}

TabWidget::TabWidget(const QString& text, QWidget* parent, bool needLeftBorder,
                     const DPIinfo& dpi)
    : QWidget(parent), m_dpi(dpi), m_need_left_border(needLeftBorder) {
    text_label = new QLabel(text, this);
    text_label->setFixedHeight(scaled(28, dpi));
    text_label->setMinimumWidth(scaled(76, dpi));
    text_label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Comes before adjustSize because the sheet sets the font size and border that the measured
    // width depends on.
    setTextColor(QStringLiteral("#505A64"));
    text_label->adjustSize();
    // The 24 pixels of air around the text are not scaled: the text's own width already is.
    text_label->setFixedWidth(text_label->width() + 24);

    padding_label = new QLabel(this);
    padding_label->setMinimumWidth(scaled(100, dpi));
    padding_label->setFixedHeight(scaled(12, dpi));

    layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_label);
    layout->addWidget(padding_label);
    // With no spacing or margins the two labels fill this height: 28 + 12 = 40 before scaling.
    setFixedHeight(scaled(40, dpi));
}

void TabWidget::setTextFont(const QFont& font) { text_label->setFont(font); }

// setStyleSheet replaces the whole sheet, so the borders and size are written again with each
// colour. The hover colour stays the same whatever colour is passed.
void TabWidget::setTextColor(const QString& color) {
    QString sheet = QStringLiteral(" QLabel { \n border-right: 1px solid #D7E1EB; \n ");
    if (m_need_left_border) {
        sheet += QStringLiteral("border-left: 1px solid #D7E1EB; \n ");
    } else {
        sheet += QStringLiteral(" border-left: none; \n ");
    }
    sheet += QStringLiteral("border-top: none; \n border-bottom: none; \n font-size: 12px; \n color: ") +
             color + QStringLiteral("; \n } \n QLabel:hover { color: #78828C; } ");
    text_label->setStyleSheet(m_dpi.getScaledStyleSheet(sheet));
}

void TabWidget::handleSelected() {
    QFont font(QStringLiteral("verdana"));
    font.setWeight(QFont::Bold);
    setTextFont(font);
    setTextColor(QStringLiteral("#0086E5"));
}

void TabWidget::handleUnSelected() {
    QFont font(QStringLiteral("verdana"));
    font.setWeight(QFont::Normal);
    setTextFont(font);
    setTextColor(QStringLiteral("#505A64"));
}
