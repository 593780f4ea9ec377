// Cutting by code points: the name is split into whole code points (UTF-32) before the cut.
#include "desk/shell/short_file_name.h"

#include <QList>

namespace {

constexpr qsizetype kLongest = 30; // code points kept whole
constexpr qsizetype kHead = 20;
constexpr qsizetype kTail = 7;

} // namespace

QString shortenFileName(const QString& name) {
    // A name of at most 30 UTF-16 units has at most 30 code points: nothing to count.
    if (name.size() <= kLongest) {
        return name;
    }
    const QList<uint> points = name.toUcs4();
    if (points.size() <= kLongest) {
        return name;
    }
    const QList<uint> head = points.first(kHead);
    const QList<uint> tail = points.last(kTail);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(head.constData()), head.size()) +
           QStringLiteral(" ... ") +
           QString::fromUcs4(reinterpret_cast<const char32_t*>(tail.constData()), tail.size());
}
