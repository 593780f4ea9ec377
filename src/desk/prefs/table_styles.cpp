/*
 * Holds the style sheets for list headers and tables, and widens header sections whose text does
 * not fit. The widening measures each text in the font size the header sheet uses and asks the
 * header's style how much room its padding and borders leave. It therefore needs a header that
 * already has its model and its scaled sheet.
 */
#include "desk/prefs/table_styles.h"

#include "desk/widgets/dpi_info.h"
#include "desk/widgets/scaled_length.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>

const char* const kListHeaderStyle =
    "QHeaderView::section { color: #0086E5; background-color: white; "
    "border: 1px solid #E1EBF5; border-left: none; padding-left: 8px; height: 28px; "
    "font-size: 12px; }\n"
    "QHeaderView::section:last { border-right: none; }\n"
    "QHeaderView::section:hover { color: #0095FF; }\n"
    "QHeaderView::section:pressed { color: #0077CC; }\n"
    "QHeaderView::section:disabled { color: #9DCFF2; }";
const char* const kListTableStyle =
    "QTableWidget { background-color: white; color: #505A64; padding: 0px; margin: 0px; "
    "border: none; border-top: 1px solid #D7E1EB; border-bottom: 1px solid #D7E1EB; "
    "font-size: 12px; }";

void widenSectionsToText(QHeaderView& header, const DPIinfo& dpi, int extra) {
    const QAbstractItemModel* model = header.model();
    if (model == nullptr) {
        return;
    }
    // Applies the style sheet now, in case the header has not been shown yet, so that the font and
    // label room below reflect it.
    header.ensurePolished();
    // The sheet sets the sections' font size only; the family is the header's own.
    QFont font = header.font();
    font.setPixelSize(static_cast<int>(scaledLength(kListHeaderFontPx, dpi.getDPI())));
    const QFontMetrics metrics(font);
    const Qt::Orientation orientation = header.orientation();
    for (int section = 0; section < header.count(); ++section) {
        // A stretching section takes its width from the space left over, so a size set here would
        // not hold.
        if (header.isSectionHidden(section) ||
            header.sectionResizeMode(section) == QHeaderView::Stretch) {
            continue;
        }
        const QString text = model->headerData(section, orientation, Qt::DisplayRole).toString();
        if (text.isEmpty()) {
            continue;
        }
        // The label room of the section at its present width, as the style lays it out.
        QStyleOptionHeader option;
        option.initFrom(&header);
        option.orientation = orientation;
        option.section = section;
        option.text = text;
        if (orientation == Qt::Horizontal) {
            option.state |= QStyle::State_Horizontal;
        }
        const int width = header.sectionSize(section);
        // initFrom filled in the header's own rectangle; the style must be given one the size of
        // this section instead.
        option.rect = orientation == Qt::Horizontal ? QRect(0, 0, width, header.height())
                                                    : QRect(0, 0, header.width(), width);
        const QRect label =
            header.style()->subElementRect(QStyle::SE_HeaderLabel, &option, &header);
        const int room = orientation == Qt::Horizontal ? label.width() : label.height();
        const int needs =
            (orientation == Qt::Horizontal ? metrics.horizontalAdvance(text) : metrics.height()) +
            extra;
        if (needs > room) {
            // Adds just the shortfall, which keeps the padding and borders intact: at width 80
            // with room 70, a text needing 94 gives 80 + 94 - 70 = 104.
            header.resizeSection(section, width + needs - room);
        }
    }
}
