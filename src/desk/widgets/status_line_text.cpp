// The path is found as the text's first word that begins with '/' up to its last '/': what
// follows that '/' up to the next blank is the name. The whole text stays in the tooltip.
// Whatever is shown is at most the room wide: a text whose path cannot be shown so is elided in
// its middle as a whole.
#include "desk/widgets/status_line_text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

const QString kEllipsis = QString(QChar(0x2026));
// The room a name elided in its middle keeps at least, in average characters (its two ends).
constexpr int kNameEndsChars = 16;
// Tries at fitting a line whose parts were measured one by one.
constexpr int kFitPasses = 12;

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

// The text with its path's folders elided, then the name itself in its middle, the words before
// and after the path whole (they say what is wrong and what to do); empty when the text names no
// path. Only a room too narrow for those words and both ends of the name cuts the words after it.
QString elidePath(const QString& text, const LineMeasure& measure, int room) {
    const qsizetype last_slash = text.lastIndexOf(QLatin1Char('/'));
    const qsizetype start = last_slash < 0 ? -1 : pathStart(text, last_slash);
    if (start < 0 || last_slash + 1 >= text.size()) {
        return {};
    }
    const QString head = text.left(start);
    const QString folders = text.mid(start, last_slash + 1 - start); // ends with '/'
    const QString tail = text.mid(last_slash + 1);                   // the name and the rest
    // The folders above the name elided in their middle, the rest whole.
    const int for_folders = room - measure.width(head) - measure.width(tail);
    const QString kept_end = kEllipsis + QLatin1Char('/');
    for (int room_left = for_folders; room_left >= measure.width(kept_end);) {
        QString shown = measure.elided(folders, Qt::ElideMiddle, room_left);
        if (!shown.endsWith(QLatin1Char('/'))) {
            shown = kept_end; // never a cut name of a folder just above it
        }
        // As below: the whole may be a few pixels wider than its parts.
        const int over = measure.width(head + shown + tail) - room;
        if (over <= 0) {
            return head + shown + tail;
        }
        if (shown == kept_end) {
            break;
        }
        room_left -= over;
    }
    // Still too long: the folders become "…/" and the name gives way in its middle.
    qsizetype name_end = 0;
    while (name_end < tail.size() && !tail.at(name_end).isSpace()) {
        ++name_end;
    }
    const QString name = tail.left(name_end);
    const QString rest = tail.mid(name_end);
    const QString before_name = head + kept_end;
    const int after_head = room - measure.width(before_name);
    // Both ends of the name stay recognisable: a few characters of each.
    const int least_name =
        std::min(measure.width(name), kNameEndsChars * measure.averageCharWidth());
    int for_name = std::max(after_head - measure.width(rest), least_name);
    int for_rest = measure.width(rest); // the words after the name whole, unless they must give way
    // Measured whole, the line may come out a few pixels wider than its parts (hinting,
    // kerning): the name gives up those pixels while it can, then the words after it. A name
    // that ends the text (a path alone) has no words after it to keep.
    for (int pass = 0; pass < kFitPasses && for_name > 0 && (for_rest > 0 || rest.isEmpty());
         ++pass) {
        const int name_width = std::min(for_name, measure.width(name));
        const QString short_name = for_name >= measure.width(name)
                                       ? name
                                       : measure.elided(name, Qt::ElideMiddle, for_name);
        if (short_name.size() < 3) {
            return {};
        }
        const QString shown_before = before_name + short_name;
        const int left = room - measure.width(shown_before);
        if (left < for_rest && for_name > least_name) {
            // The name and what comes before it came out wider than measured: the name gives
            // the difference, not the words after it.
            for_name = std::max(least_name, name_width - (for_rest - left));
            continue;
        }
        const int for_words = std::min(for_rest, left);
        if (!rest.isEmpty() && for_words <= 0) {
            return {};
        }
        const QString shown =
            shown_before + (rest.isEmpty() || for_words >= measure.width(rest)
                                ? rest
                                : measure.elided(rest, Qt::ElideRight, for_words));
        const int over = measure.width(shown) - room;
        if (over <= 0) {
            return shown;
        }
        if (for_name > least_name) {
            for_name = std::max(least_name, name_width - over);
        } else if (!rest.isEmpty()) {
            for_rest = for_words - over;
        } else {
            return {}; // not even both ends of the name fit
        }
    }
    return {};
}

} // namespace

QString elideStatusLine(const QString& text, const QFontMetrics& metrics, int room) {
    return elideStatusLine(text, FontLineMeasure(metrics), room);
}

QString elideStatusLine(const QString& text, const LineMeasure& measure, int room) {
    if (measure.width(text) <= room) {
        return text;
    }
    const QString shown = elidePath(text, measure, room);
    // The parts are measured one by one; the line as a whole must still fit.
    if (!shown.isEmpty() && measure.width(shown) <= room) {
        return shown;
    }
    // Elided as a whole, it may still come out wider than the room it was cut for.
    QString middle = measure.elided(text, Qt::ElideMiddle, room);
    for (int pass = 0, for_middle = room; pass < kFitPasses && measure.width(middle) > room;
         ++pass) {
        for_middle -= measure.width(middle) - room;
        middle = measure.elided(text, Qt::ElideMiddle, for_middle);
    }
    return middle;
}

QString elideLongWords(const QString& text, const QFontMetrics& metrics, int room) {
    return elideLongWords(text, FontLineMeasure(metrics), room);
}

namespace {

// Whether a line layout can wrap word within room: every run between two places where the
// text's line-breaking rules let a line end (after a "/" or a "-" of a path, between any two
// characters of Chinese or Japanese) fits.
bool wrapsWithin(const QString& word, const LineMeasure& measure, int room) {
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, word);
    qsizetype start = 0;
    for (qsizetype at = breaks.toNextBoundary(); at > 0; at = breaks.toNextBoundary()) {
        if (measure.width(word.mid(start, at - start)) > room) {
            return false;
        }
        start = at;
    }
    return start >= word.size() || measure.width(word.mid(start)) <= room;
}

} // namespace

QString elideLongWords(const QString& text, const LineMeasure& measure, int room) {
    if (room <= 0 || measure.width(text) <= room) {
        return text;
    }
    QString shown;
    shown.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype end = i;
        while (end < text.size() && !text.at(end).isSpace()) {
            ++end;
        }
        const QString word = text.mid(i, end - i);
        shown += wrapsWithin(word, measure, room) ? word : elideStatusLine(word, measure, room);
        // The blanks between the words as they were (a line break stays one).
        while (end < text.size() && text.at(end).isSpace()) {
            shown += text.at(end);
            ++end;
        }
        i = end;
    }
    return shown;
}
