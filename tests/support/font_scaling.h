// Whether every text of a window scales with the display factor: the pixel size of each text a
// window shows (labels, buttons, fields, lists and tables, and table items with a font of their
// own), read in the order of its widgets, so that the same window made at 1.0 and at another
// factor can be compared side by side.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

struct TextSizes {
    std::vector<std::string> names; // "QLabel 'Status'" and the like, for the messages
    std::vector<int> sizes;         // pixels
};

inline int textPixels(const QFont& font) { return QFontInfo(font).pixelSize(); }

inline TextSizes textSizes(QWidget& window) {
    TextSizes found;
    auto add = [&found](const QWidget* widget, const QString& text, const QFont& font) {
        found.names.push_back(std::string(widget->metaObject()->className()) + " '" +
                              text.left(30).toStdString() + "'");
        found.sizes.push_back(textPixels(font));
    };
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    for (QWidget* widget : widgets) {
        widget->ensurePolished();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!label->text().trimmed().isEmpty() && label->pixmap().isNull()) {
                add(label, label->text(), label->font());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (!button->text().isEmpty()) {
                add(button, button->text(), button->font());
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            add(edit, edit->placeholderText() + edit->text(), edit->font());
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            add(combo, combo->currentText(), combo->font());
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            if (qobject_cast<QHeaderView*>(view) != nullptr) {
                continue; // its sections' size comes from the sheet's section rule
            }
            add(view, QStringLiteral("cells"), view->font());
            if (auto* table = qobject_cast<QTableWidget*>(view)) {
                for (int r = 0; r < table->rowCount(); ++r) {
                    for (int c = 0; c < table->columnCount(); ++c) {
                        const QTableWidgetItem* item = table->item(r, c);
                        if (item != nullptr && !item->text().isEmpty() &&
                            item->data(Qt::FontRole).isValid()) {
                            add(view, item->text(), item->font().resolve(view->font()));
                        }
                    }
                }
            }
        }
    }
    return found;
}

// Every text of `scaled` (the window at factor) is factor times its size at 1.0, within a pixel
// of rounding.
inline void expectTextsScaled(const TextSizes& at_one, const TextSizes& scaled, double factor,
                              const std::string& window) {
    ASSERT_EQ(at_one.names, scaled.names) << window << ": not the same texts at " << factor;
    for (size_t i = 0; i < at_one.sizes.size(); ++i) {
        EXPECT_NEAR(scaled.sizes[i], at_one.sizes[i] * factor, 1.0)
            << window << " at " << factor << ": " << at_one.names[i] << " is " << scaled.sizes[i]
            << " px, " << at_one.sizes[i] << " px at 1.0";
    }
}
