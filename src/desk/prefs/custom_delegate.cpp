#include "desk/prefs/custom_delegate.h"

#include "desk/widgets/status_line_text.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

void CustomDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    painter->save();
    painter->setPen(QColor(211, 211, 211, 255));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
    QStyledItemDelegate::paint(painter, option, index);
}

void CustomDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = m_elide;
    if (m_wrap) {
        option->features |= QStyleOptionViewItem::WrapText;
        // The style would cut a word wider than the cell at its edge (or at its end): it is cut
        // in its middle instead, both its ends kept. Only with a cell to measure (not for a
        // size hint).
        if (option->rect.width() > 0) {
            const QStyle* style =
                option->widget != nullptr ? option->widget->style() : QApplication::style();
            const int margin =
                style->pixelMetric(QStyle::PM_FocusFrameHMargin, option, option->widget) + 1;
            option->text = elideLongWords(option->text, QFontMetrics(option->font),
                                          option->rect.width() - 2 * margin);
        }
    } else {
        option->features &= ~QStyleOptionViewItem::WrapText;
    }
}

QString CustomDelegate::shownText(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    QStyleOptionViewItem shown = option;
    initStyleOption(&shown, index);
    return shown.text;
}
