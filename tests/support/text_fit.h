// Texts that do not fit their widgets: every visible label, push button, check box and radio
// button below a window, and every entry of a menu, measured with the widget's own font against
// the room the widget gives its text (word-wrapped labels by their height); every section of a
// table's or tree's header, every fixed text of a table cell, the widest entry of every combo
// box, every tab title and every group-box title, each measured with the font the window draws
// it in (a style sheet may give a header section a font of its own). And ShippedLanguage,
// one compiled-in catalogue installed for a scope, so a test can build its windows in every
// language.
// GUI thread only; measure a window after it has been shown and laid out.
#pragma once

#include "desk/widgets/marv_locale.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QStyleOptionHeader>
#include <QStyleOptionTab>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextItem>
#include <QTranslator>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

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
    return fm
        .boundingRect(QRect(0, 0, width, INT_MAX / 2), Qt::TextWordWrap | label->alignment(), text)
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

// Every text a window draws, with the font it draws it in, gathered by rendering the window
// into a device that keeps the texts and throws the rest away.
class DrawnTexts {
public:
    explicit DrawnTexts(const QWidget* root) : m_device(root->size()) {
        const_cast<QWidget*>(root)->render(&m_device, QPoint(), QRegion(), QWidget::DrawChildren);
    }

    // The font `text` is drawn in, whole or cut short with an ellipsis ("Freigegebener Ord…");
    // `fallback` when the window draws it nowhere.
    QFont fontOf(const QString& text, const QFont& fallback) const {
        for (const auto& [drawn, font] : m_device.engine.texts) {
            if (drawn == text) {
                return font;
            }
        }
        for (const auto& [drawn, font] : m_device.engine.texts) {
            if (drawn.size() > 1 && drawn.endsWith(QChar(0x2026)) &&
                text.startsWith(drawn.chopped(1))) {
                return font;
            }
        }
        return fallback;
    }

    // Whether the window draws `text` only cut short with an ellipsis.
    bool onlyCut(const QString& text) const {
        bool cut = false;
        for (const auto& [drawn, font] : m_device.engine.texts) {
            if (drawn == text) {
                return false;
            }
            cut = cut || (drawn.size() > 1 && drawn.endsWith(QChar(0x2026)) &&
                          text.startsWith(drawn.chopped(1)));
        }
        return cut;
    }

private:
    class Engine : public QPaintEngine {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&,
                       Qt::ImageConversionFlags) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawRects(const QRect*, int) override {}
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLine*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawEllipse(const QRect&) override {}
        void drawPoints(const QPointF*, int) override {}
        void drawPoints(const QPoint*, int) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override {
            texts.emplace_back(item.text(), item.font());
        }
        Type type() const override { return QPaintEngine::User; }

        std::vector<std::pair<QString, QFont>> texts;
    };

    class Device : public QPaintDevice {
    public:
        explicit Device(QSize size) : m_size(size.expandedTo(QSize(1, 1))) {}
        QPaintEngine* paintEngine() const override { return &engine; }

        mutable Engine engine;

    protected:
        int metric(PaintDeviceMetric metric) const override {
            switch (metric) {
            case PdmWidth:
                return m_size.width();
            case PdmHeight:
                return m_size.height();
            case PdmWidthMM:
                return m_size.width() * 254 / 960;
            case PdmHeightMM:
                return m_size.height() * 254 / 960;
            case PdmNumColors:
                return INT_MAX;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
            }
            return 0;
        }

    private:
        QSize m_size;
    };

    Device m_device;
};

// The headers of the tables and trees: each shown section's text, in the font it is drawn in,
// against the room the header's style leaves for the label (padding, borders and any sort
// indicator taken off the section's width). A section cut short with an ellipsis is reported
// whatever the sums say.
inline void headerOverflows(const QWidget* root, const QString& window, const DrawnTexts& drawn,
                            QStringList& found) {
    for (const QHeaderView* header : root->findChildren<QHeaderView*>()) {
        if (!header->isVisibleTo(root) || header->model() == nullptr ||
            shownPart(header, header->rect()).isEmpty()) {
            continue;
        }
        const Qt::Orientation orientation = header->orientation();
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section)) {
                continue;
            }
            const QString text =
                header->model()->headerData(section, orientation, Qt::DisplayRole).toString();
            if (text.trimmed().isEmpty()) {
                continue;
            }
            QStyleOptionHeader option;
            option.initFrom(header);
            option.orientation = orientation;
            option.section = section;
            option.text = text;
            if (orientation == Qt::Horizontal) {
                option.state |= QStyle::State_Horizontal;
                option.rect = QRect(0, 0, header->sectionSize(section), header->height());
            } else {
                option.rect = QRect(0, 0, header->width(), header->sectionSize(section));
            }
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section) {
                option.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder
                                           ? QStyleOptionHeader::SortUp
                                           : QStyleOptionHeader::SortDown;
            }
            const QRect label =
                header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
            int room = orientation == Qt::Horizontal ? label.width() : label.height();
            if (option.sortIndicator != QStyleOptionHeader::None && orientation == Qt::Horizontal) {
                const QRect arrow =
                    header->style()->subElementRect(QStyle::SE_HeaderArrow, &option, header);
                if (arrow.intersects(label)) {
                    room = std::min(room, std::abs(arrow.left() - label.left()));
                }
            }
            const QFontMetrics fm(drawn.fontOf(text, header->font()));
            const int needs =
                orientation == Qt::Horizontal ? fm.horizontalAdvance(text) : fm.height();
            if (needs > room || drawn.onlyCut(text)) {
                found << describe(window, "header section", text, needs, room, "wide");
            }
        }
    }
}

// The width a table cell's text needs and the room the style leaves it in the cell, measured in
// the font the window draws it in.
inline std::pair<int, int> cellNeedsAndRoom(const QTableWidget* table,
                                            const QTableWidgetItem* item,
                                            const DrawnTexts& drawn) {
    const QStyle* style = table->style();
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.rect = table->visualItemRect(item);
    option.text = item->text();
    option.font = drawn.fontOf(item->text(), item->font());
    option.fontMetrics = QFontMetrics(option.font);
    option.features = QStyleOptionViewItem::HasDisplay;
    if (!item->icon().isNull()) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.icon = item->icon();
        option.decorationSize =
            table->iconSize().isValid()
                ? table->iconSize()
                : QSize(style->pixelMetric(QStyle::PM_SmallIconSize),
                        style->pixelMetric(QStyle::PM_SmallIconSize));
    }
    const int room =
        style->subElementRect(QStyle::SE_ItemViewItemText, &option, table).width() - 2 * textMargin;
    return {option.fontMetrics.horizontalAdvance(item->text()), room};
}

// The fixed texts of table cells. A cell whose tool tip repeats its text is left out: it holds
// data of the user's (a folder, a share's name), which the share table cuts in a column the user
// may widen and shows whole in the tool tip, in English too; the share table's status, which
// also has its tool tip, is measured on its own.
inline void cellOverflows(const QWidget* root, const QString& window, const DrawnTexts& drawn,
                          QStringList& found) {
    for (const QTableWidget* table : root->findChildren<QTableWidget*>()) {
        if (!table->isVisibleTo(root)) {
            continue;
        }
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->isRowHidden(row)) {
                continue;
            }
            for (int column = 0; column < table->columnCount(); ++column) {
                const QTableWidgetItem* item = table->item(row, column);
                if (table->isColumnHidden(column) || item == nullptr ||
                    item->text().trimmed().isEmpty() || item->toolTip() == item->text() ||
                    table->cellWidget(row, column) != nullptr) {
                    continue;
                }
                const auto [needs, room] = cellNeedsAndRoom(table, item, drawn);
                if (needs > room || drawn.onlyCut(item->text())) {
                    found << describe(window, "table cell", item->text(), needs, room, "wide");
                }
            }
        }
    }
}

// Every combo box's widest entry against the room its edit field gives the shown entry, the
// tab titles of every tab bar and the titles of the group boxes.
inline void choiceOverflows(const QWidget* root, const QString& window, QStringList& found) {
    for (const QComboBox* combo : root->findChildren<QComboBox*>()) {
        if (!combo->isVisibleTo(root) || combo->count() == 0 ||
            shownPart(combo, combo->rect()).isEmpty()) {
            continue;
        }
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.subControls = QStyle::SC_All;
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        // The style draws the entry one pixel in from each side of the field.
        const int room = field.width() - 2;
        const QFontMetrics fm(combo->font());
        for (int i = 0; i < combo->count(); ++i) {
            const QString text = combo->itemText(i);
            int needs = fm.horizontalAdvance(text);
            if (!combo->itemIcon(i).isNull()) {
                needs += combo->iconSize().width() + 4;
            }
            if (needs > room) {
                found << describe(window, "combo box entry", text, needs, room, "wide");
            }
        }
    }
    for (const QTabBar* bar : root->findChildren<QTabBar*>()) {
        if (!bar->isVisibleTo(root)) {
            continue;
        }
        const QFontMetrics fm(bar->font());
        for (int i = 0; i < bar->count(); ++i) {
            const QString text = bar->tabText(i);
            if (!bar->isTabVisible(i) || text.trimmed().isEmpty()) {
                continue;
            }
            QStyleOptionTab option;
            option.initFrom(bar);
            option.rect = bar->tabRect(i);
            option.text = text;
            option.shape = bar->shape();
            option.icon = bar->tabIcon(i);
            option.iconSize = bar->iconSize();
            option.documentMode = bar->documentMode();
            const int room =
                bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar).width();
            const int needs = fm.size(Qt::TextShowMnemonic, text).width();
            if (needs > room) {
                found << describe(window, "tab", plain(text), needs, room, "wide");
            }
        }
    }
    for (const QGroupBox* box : root->findChildren<QGroupBox*>()) {
        if (!box->isVisibleTo(root) || box->title().trimmed().isEmpty()) {
            continue;
        }
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        if (box->isCheckable()) {
            option.subControls |= QStyle::SC_GroupBoxCheckBox;
        }
        option.textAlignment = box->alignment();
        const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                         QStyle::SC_GroupBoxLabel, box);
        const QRect room = shownPart(box, label) & box->rect();
        const int needs =
            QFontMetrics(box->font()).size(Qt::TextShowMnemonic, box->title()).width();
        if (needs > room.width()) {
            found << describe(window, "group box title", plain(box->title()), needs, room.width(),
                              "wide");
        }
    }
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
            found << describe(window, "wrapped label", label->text(), needs.height(), room.height(),
                              "high");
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
    const DrawnTexts drawn(root);
    headerOverflows(root, window, drawn, found);
    cellOverflows(root, window, drawn, found);
    choiceOverflows(root, window, found);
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
