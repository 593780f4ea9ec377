// Glyphs: the flat shapes the art generator composes its images from, drawn with QPainter in
// base (96 DPI) units on a painter already scaled to the output size. No text, no fonts.
// Free functions; each call draws on the painter it is given.
// Single-threaded (the generator's main thread).
#pragma once

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRectF>

namespace art {

// The palette of the status colours and the neutral greys.
inline const QColor kDone(0x1C, 0xA6, 0x00);
inline const QColor kSyncing(0x00, 0x86, 0xE5);
inline const QColor kPaused(0x05, 0x0A, 0x64);
inline const QColor kError(0xFA, 0x4B, 0x4B);
inline const QColor kDisabled(0x96, 0xA0, 0xAA);
inline const QColor kInk(0x50, 0x5A, 0x64);
inline const QColor kLine(0xC8, 0xD2, 0xDC);
inline const QColor kPale(0xEB, 0xF0, 0xF5);

// A filled disc of colour `fill` inside `box`.
void disc(QPainter& p, const QRectF& box, const QColor& fill);
// A check mark inside `box`.
void check(QPainter& p, const QRectF& box, const QColor& ink, double width);
// An X inside `box`.
void cross(QPainter& p, const QRectF& box, const QColor& ink, double width);
// Two upright bars inside `box`.
void pauseBars(QPainter& p, const QRectF& box, const QColor& ink);
// An exclamation mark drawn as a bar and a dot inside `box`.
void exclamation(QPainter& p, const QRectF& box, const QColor& ink);
// Two half-circle arrows chasing each other around the centre of `box`.
void syncArrows(QPainter& p, const QRectF& box, const QColor& ink, double width);
// A downward arrow onto a tray line inside `box`.
void downloadArrow(QPainter& p, const QRectF& box, const QColor& ink, double width);
// Two linked rings inside `box`.
void chainLinks(QPainter& p, const QRectF& box, const QColor& ink, double width);
// A plus inside `box`.
void plus(QPainter& p, const QRectF& box, const QColor& ink, double width);
// A cog wheel inside `box`.
void gear(QPainter& p, const QRectF& box, const QColor& ink);
// A page with text lines inside `box`.
void page(QPainter& p, const QRectF& box, const QColor& ink);
// A folder inside `box`.
void folder(QPainter& p, const QRectF& box, const QColor& fill);
// A padlock inside `box`.
void padlock(QPainter& p, const QRectF& box, const QColor& ink);
// A storage server box with two drive slots and a light, in `detail`, inside `box`.
void server(QPainter& p, const QRectF& box, const QColor& fill,
            const QColor& detail = QColor(Qt::white));
// A desktop computer screen inside `box`.
void monitor(QPainter& p, const QRectF& box, const QColor& frame, const QColor& screen);
// A waste bin inside `box`.
void bin(QPainter& p, const QRectF& box, const QColor& ink);

} // namespace art
