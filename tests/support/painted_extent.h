// How large a small image is drawn: the box of the pixels within an area of a widget's picture
// that differ from the background, and the check that such a box grew with the display factor.
// GUI thread only; grab the widget after it has been shown and laid out.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace painted_extent {

// The box of the pixels in `area` (widget coordinates) that differ from the colour of the pixel
// at `backgroundAt`; an empty box when nothing is drawn there.
inline QRect paintedBox(QWidget* widget, const QRect& area, const QPoint& backgroundAt) {
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    const QRect pixels(QPoint(static_cast<int>(area.left() * ratio),
                              static_cast<int>(area.top() * ratio)),
                       QSize(static_cast<int>(area.width() * ratio),
                             static_cast<int>(area.height() * ratio)));
    const QRgb background = image.pixel(static_cast<int>(backgroundAt.x() * ratio),
                                        static_cast<int>(backgroundAt.y() * ratio));
    QRect box;
    const QRect inside = pixels & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (image.pixel(x, y) != background) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Both sides of what is drawn at `factor` at least `least` times those at 1.0.
inline void expectGrown(const QSize& atOne, const QSize& atFactor, double factor,
                        const std::string& what, double least = 1.4) {
    ASSERT_FALSE(atOne.isEmpty()) << what << " is not drawn at 1.0";
    EXPECT_GE(atFactor.width(), least * atOne.width())
        << what << " at " << factor << ": " << atFactor.width() << " px wide, "
        << atOne.width() << " px at 1.0";
    EXPECT_GE(atFactor.height(), least * atOne.height())
        << what << " at " << factor << ": " << atFactor.height() << " px high, "
        << atOne.height() << " px at 1.0";
}

} // namespace painted_extent
