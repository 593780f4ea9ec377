// Texts that do not fit their widgets: every visible label, push button, check box and radio
// button below a window, and every entry of a menu, measured with the widget's own font against
// the room the widget gives its text (word-wrapped labels by their height). And ShippedLanguage,
// one compiled-in catalogue installed for a scope, so a test can build its windows in every
// language.
// GUI thread only; measure a window after it has been shown and laid out.
#pragma once

#include "desk/widgets/marv_locale.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTranslator>

#include <algorithm>
#include <cmath>
#include <climits>

namespace text_fit {

// The part of the widget's contents rectangle that its ancestors up to the window leave showing,
// in the widget's own coordinates.
inline QRect shownPart(const QWidget* widget, QRect rect) {
    QPoint offset(0, 0);
    for (const QWidget* w = widget; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
        offset += w->pos();
        const QWidget* parent = w->parentWidget();
        if (parent == nullptr) {
            break;
        }
        rect &= QRect(-offset, parent->size());
    }
    return rect;
}

// A wrapped label may cut this many pixels of its last line's descent and still read.
constexpr int kLineSlack = 2;

inline QString plain(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1String("&&"), QLatin1String("\x01"));
    shown.remove(QLatin1Char('&'));
    shown.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return shown;
}

// Width and height the label's text needs within at most `width` pixels when it wraps.
inline QSize labelNeeds(const QLabel* label, int width) {
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        const int ideal = static_cast<int>(std::ceil(doc.idealWidth()));
        if (!label->wordWrap()) {
            return {ideal, static_cast<int>(std::ceil(doc.size().height()))};
        }
        doc.setTextWidth(width);
        return {static_cast<int>(std::ceil(doc.idealWidth())),
                static_cast<int>(std::ceil(doc.size().height()))};
    }
    const QFontMetrics fm(label->font());
    if (!label->wordWrap()) {
        return fm.size(0, text);
    }
    return fm.boundingRect(QRect(0, 0, width, INT_MAX / 2), Qt::TextWordWrap | label->alignment(),
                           text)
        .size();
}

inline QString describe(const QString& window, const char* kind, const QString& text, int needed,
                        int room, const char* what) {
    return QStringLiteral("%1: %2 \"%3\" needs %4 px %5, has %6")
        .arg(window, QLatin1String(kind), text)
        .arg(needed)
        .arg(QLatin1String(what))
        .arg(room);
}

// One line per text that does not fit, naming the window, the kind of widget and the text.
inline QStringList overflows(const QWidget* root, const QString& window) {
    QStringList found;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().trimmed().isEmpty()) {
            continue;
        }
        const int m = label->margin();
        QRect room = label->contentsRect().adjusted(m, m, -m, -m);
        if (label->indent() > 0) {
            room.adjust(label->indent(), 0, 0, 0);
        }
        room = shownPart(label, room);
        if (room.isEmpty()) {
            continue; // placed where the window shows none of it
        }
        const QSize needs = labelNeeds(label, room.width());
        if (needs.width() > room.width()) {
            found << describe(window, "label", label->text(), needs.width(), room.width(), "wide");
        } else if (label->wordWrap() && needs.height() > room.height() + kLineSlack) {
            found << describe(window, "wrapped label", label->text(), needs.height(),
                              room.height(), "high");
        }
    }
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root) || button->text().trimmed().isEmpty()) {
            continue;
        }
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        const char* kind = "button";
        if (qobject_cast<const QCheckBox*>(button) != nullptr) {
            contents = QStyle::SE_CheckBoxContents;
            kind = "check box";
        } else if (qobject_cast<const QRadioButton*>(button) != nullptr) {
            contents = QStyle::SE_RadioButtonContents;
            kind = "radio button";
        } else if (qobject_cast<const QPushButton*>(button) == nullptr) {
            continue; // tool buttons and the like show icons
        }
        const QRect room =
            shownPart(button, button->style()->subElementRect(contents, &option, button));
        if (room.isEmpty() && !button->rect().isEmpty() &&
            shownPart(button, button->rect()).isEmpty()) {
            continue; // placed where the window shows none of it
        }
        int needs = QFontMetrics(button->font()).size(Qt::TextShowMnemonic, button->text()).width();
        if (!button->icon().isNull() && contents == QStyle::SE_PushButtonContents) {
            needs += button->iconSize().width() + 4;
        }
        if (needs > room.width()) {
            found << describe(window, kind, button->text(), needs, room.width(), "wide");
        }
    }
    return found;
}

// The same for the entries of a menu, which it has laid out when shown.
inline QStringList menuOverflows(const QMenu* menu, const QString& window) {
    QStringList found;
    const QFontMetrics fm(menu->font());
    for (QAction* action : menu->actions()) {
        if (!action->isVisible() || action->isSeparator() || action->text().isEmpty()) {
            continue;
        }
        const QString text = plain(action->text());
        const int needs = fm.horizontalAdvance(text);
        const int room = menu->actionGeometry(action).width();
        if (needs > room) {
            found << describe(window, "menu entry", text, needs, room, "wide");
        }
    }
    return found;
}

} // namespace text_fit

// The compiled-in catalogue of one language code, installed while the object lives; "enu"
// installs nothing (the English texts are the table's own).
class ShippedLanguage {
public:
    explicit ShippedLanguage(const QString& code) {
        if (code == MarvLocale::getStrLanguageFallSafe()) {
            m_ok = true;
            return;
        }
        m_ok = m_translator.load(QStringLiteral(":/") + code + QStringLiteral(".qm")) &&
               !m_translator.isEmpty() && QCoreApplication::installTranslator(&m_translator);
        m_installed = m_ok;
    }
    ~ShippedLanguage() {
        if (m_installed) {
            QCoreApplication::removeTranslator(&m_translator);
        }
    }
    ShippedLanguage(const ShippedLanguage&) = delete;
    ShippedLanguage& operator=(const ShippedLanguage&) = delete;

    // Whether the language's texts are in force (false: its catalogue is not compiled in).
    bool ok() const { return m_ok; }

private:
    QTranslator m_translator;
    bool m_ok = false;
    bool m_installed = false;
};
