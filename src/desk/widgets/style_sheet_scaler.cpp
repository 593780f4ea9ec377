// The scaler walks the sheet once: url(...) spans are copied as they stand, pixel values outside
// them are rewritten.
#include "desk/widgets/style_sheet_scaler.h"

#include "desk/widgets/scaled_length.h"

#include <QRegularExpression>

namespace {

constexpr double kLargestPixelValue = 1e9;

// The end (one past the closing parenthesis) of the url( ... ) span that starts at `open`, which
// points just after "url(". A quoted argument may hold parentheses; an unclosed span runs to the
// end of the sheet.
qsizetype urlSpanEnd(const QString& sheet, qsizetype open) {
    qsizetype i = open;
    while (i < sheet.size() && sheet.at(i).isSpace()) {
        ++i;
    }
    if (i < sheet.size() && (sheet.at(i) == u'"' || sheet.at(i) == u'\'')) {
        const QChar quote = sheet.at(i);
        for (++i; i < sheet.size() && sheet.at(i) != quote; ++i) {
            if (sheet.at(i) == u'\\') {
                ++i; // an escaped character, possibly the quote itself
            }
        }
        ++i; // past the closing quote
    }
    const qsizetype close = sheet.indexOf(u')', qMin(i, sheet.size()));
    return close < 0 ? sheet.size() : close + 1;
}

QString scaleRun(QStringView text, double factor) {
    static const QRegularExpression pixelValue(QStringLiteral("(\\d+\\.?\\d*)(px)"));
    QString out;
    qsizetype from = 0;
    for (auto it = pixelValue.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        const double value = m.capturedView(1).toDouble();
        if (value * factor < kLargestPixelValue) {
            out += QString::number(scaledLength(value, factor)) + QLatin1String("px");
        } else {
            out += m.capturedView(0); // no sheet means such a size; keep it as written
        }
        from = m.capturedEnd();
    }
    out += text.mid(from);
    return out;
}

} // namespace

QString scaleStyleSheet(const QString& sheet, double factor) {
    static const QRegularExpression urlOpen(QStringLiteral("url\\("),
                                            QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(sheet.size());
    qsizetype from = 0;
    while (from < sheet.size()) {
        const QRegularExpressionMatch m = urlOpen.match(sheet, from);
        if (!m.hasMatch()) {
            break;
        }
        out += scaleRun(QStringView(sheet).mid(from, m.capturedStart() - from), factor);
        const qsizetype end = urlSpanEnd(sheet, m.capturedEnd());
        out += QStringView(sheet).mid(m.capturedStart(), end - m.capturedStart());
        from = end;
    }
    out += scaleRun(QStringView(sheet).mid(from), factor);
    return out;
}

QString styleSheetUrl(const QString& path) {
    QString quoted = path;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1String("url(\"") + quoted + QLatin1String("\")");
}
