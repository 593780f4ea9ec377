// Room for texts: the width a text needs from the widget's font, against the room the widget's
// style gives it.
#include "desk/widgets/text_room.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace TextRoom {

void wrapWhenTooWide(QLabel* label) {
    if (label == nullptr || label->wordWrap() || label->text().isEmpty()) {
        return;
    }
    label->ensurePolished();
    const int room = label->contentsRect().width() - 2 * label->margin();
    if (QFontMetrics(label->font()).size(0, label->text()).width() <= room) {
        return;
    }
    label->setWordWrap(true);
    const bool fixedHeight = label->minimumHeight() == label->maximumHeight();
    const int needs = label->heightForWidth(label->width());
    if (fixedHeight && needs > label->height()) {
        label->setFixedHeight(needs);
    } else if (!fixedHeight) {
        label->resize(label->width(), std::max(label->height(), needs));
    }
}

void growToText(QLabel* label) {
    if (label == nullptr || label->text().isEmpty() ||
        label->minimumHeight() != label->maximumHeight()) {
        return;
    }
    // Measured with the font the label's style sheet gives it.
    label->ensurePolished();
    const int needs =
        label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
    if (needs > label->height()) {
        label->setFixedHeight(needs);
    }
}

void widenToText(QPushButton* button) {
    if (button == nullptr || button->text().isEmpty()) {
        return;
    }
    button->ensurePolished();
    const bool fixedWidth = button->minimumWidth() == button->maximumWidth();
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.rect = QRect(QPoint(0, 0), fixedWidth ? button->size() : button->sizeHint());
    const int room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    int needs = QFontMetrics(button->font()).size(Qt::TextShowMnemonic, button->text()).width();
    if (!button->icon().isNull()) {
        needs += button->iconSize().width() + 4;
    }
    if (needs <= room) {
        return;
    }
    if (fixedWidth) {
        button->setFixedWidth(button->width() + needs - room);
        return;
    }
    // A style sheet's "width" fixes the room for the text; a later rule gives it more.
    button->setStyleSheet(button->styleSheet() +
                          QStringLiteral("\nQPushButton { width: %1px; }").arg(needs));
    button->adjustSize();
}

} // namespace TextRoom
