// The path is found as the text's first word that begins with '/' up to its last '/': what
// follows that '/' up to the next blank is the name. The whole text stays in the tooltip.
// Whatever is shown is at most the room wide: a text whose path cannot be shown so is elided in
// its middle as a whole.
#include "desk/shell/status_line_text.h"

#include <algorithm>

namespace {

const QString kEllipsis = QString(QChar(0x2026));

// Where the path begins: a '/' at the start of the text or after a blank, a quote or a
// bracket; -1 when none comes before last_slash.
qsizetype pathStart(const QString& text, qsizetype last_slash) {
    for (qsizetype i = 0; i <= last_slash; ++i) {
        if (text.at(i) != QLatin1Char('/')) {
            continue;
        }
        if (i == 0 || text.at(i - 1).isSpace() || text.at(i - 1) == QLatin1Char('\'') ||
            text.at(i - 1) == QLatin1Char('"') || text.at(i - 1) == QLatin1Char('(')) {
            return i;
        }
    }
    return -1;
}

// The text with its path's folders elided, then the words after the name, then the name itself
// in its middle; empty when the text names no path or even that does not fit.
QString elidePath(const QString& text, const QFontMetrics& metrics, int room) {
    const qsizetype last_slash = text.lastIndexOf(QLatin1Char('/'));
    const qsizetype start = last_slash < 0 ? -1 : pathStart(text, last_slash);
    if (start < 0 || last_slash + 1 >= text.size()) {
        return {};
    }
    const QString head = text.left(start);
    const QString folders = text.mid(start, last_slash + 1 - start); // ends with '/'
    const QString tail = text.mid(last_slash + 1);                    // the name and the rest
    // The folders above the name elided in their middle, the rest whole.
    const int for_folders = room - metrics.horizontalAdvance(head) - metrics.horizontalAdvance(tail);
    const QString kept_end = kEllipsis + QLatin1Char('/');
    if (for_folders >= metrics.horizontalAdvance(kept_end)) {
        QString shown = metrics.elidedText(folders, Qt::ElideMiddle, for_folders);
        if (!shown.endsWith(QLatin1Char('/'))) {
            shown = kept_end; // never a cut name of a folder just above it
        }
        return head + shown + tail;
    }
    // Still too long: the folders become "…/" and the words after the name are elided.
    qsizetype name_end = 0;
    while (name_end < tail.size() && !tail.at(name_end).isSpace()) {
        ++name_end;
    }
    const QString name = tail.left(name_end);
    const QString rest = tail.mid(name_end);
    const QString named = head + kept_end + name;
    const int for_rest = room - metrics.horizontalAdvance(named);
    if (for_rest >= 0) {
        return named + metrics.elidedText(rest, Qt::ElideRight, for_rest);
    }
    // The name alone is wider than the room: it is elided in its middle, so that both its ends
    // stay, and the words that say what is wrong keep at least half of the room left.
    const QString before_name = head + kept_end;
    const int after_head = room - metrics.horizontalAdvance(before_name);
    const int for_name = std::max(after_head - metrics.horizontalAdvance(rest), after_head / 2);
    const QString short_name = metrics.elidedText(name, Qt::ElideMiddle, for_name);
    if (for_name <= 0 || short_name.size() < 3) {
        return {};
    }
    const int rest_room = after_head - metrics.horizontalAdvance(short_name);
    return before_name + short_name + metrics.elidedText(rest, Qt::ElideRight, rest_room);
}

} // namespace

QString elideStatusLine(const QString& text, const QFontMetrics& metrics, int room) {
    if (metrics.horizontalAdvance(text) <= room) {
        return text;
    }
    const QString middle = metrics.elidedText(text, Qt::ElideMiddle, room);
    const QString shown = elidePath(text, metrics, room);
    // The parts are measured one by one; the line as a whole must still fit.
    return !shown.isEmpty() && metrics.horizontalAdvance(shown) <= room ? shown : middle;
}
