// The glyph shapes. Coordinates are fractions of the box, so a glyph drawn into a 20-unit box and
// one drawn into a 128-unit box have the same proportions.
#include "glyphs.h"

#include <QPainterPath>
#include <QPen>

#include <cmath>
#include <numbers>

namespace art {
namespace {

// Draws every glyph as vector strokes and fills placed by fractions of the box, so one set of
// numbers serves any size. Glyphs that use the painter's pen or brush set them first and leave
// them changed on return, so callers must not count on earlier settings. Where shapes overlap,
// later calls cover earlier ones, which makes the order of drawing part of the picture. Stroke
// widths passed in by the caller are in painter units and do not grow with the box.
QPointF at(const QRectF& box, double fx, double fy) {
    return {box.left() + fx * box.width(), box.top() + fy * box.height()};
}

QPen roundPen(const QColor& ink, double width) {
    return QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// An arrow head at `tip`, pointing along the angle (degrees, 0 = right, counter-clockwise).
void arrowHead(QPainter& p, QPointF tip, double angleDeg, double size, const QColor& ink) {
    const double a = angleDeg * std::numbers::pi / 180.0;
    // Screen y grows downward, so the sine terms are flipped to keep angles counter-clockwise. For
    // 270 degrees and size 10, back is (0, -10) and side is (6, 0): the base lies 10 above the tip
    // and is 12 wide, so the head points down.
    const QPointF back(-std::cos(a) * size, std::sin(a) * size);
    const QPointF side(-std::sin(a) * size * 0.6, -std::cos(a) * size * 0.6);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip + back + side);
    head.lineTo(tip + back - side);
    head.closeSubpath();
    p.fillPath(head, ink);
}

} // namespace

void disc(QPainter& p, const QRectF& box, const QColor& fill) {
    // With a pen set, the outline would reach half its width beyond the box.
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(box);
}

void check(QPainter& p, const QRectF& box, const QColor& ink, double width) {
    p.setPen(roundPen(ink, width));
    p.setBrush(Qt::NoBrush);
    const QPointF points[] = {at(box, 0.18, 0.52), at(box, 0.42, 0.76), at(box, 0.84, 0.28)};
    p.drawPolyline(points, 3);
}

void cross(QPainter& p, const QRectF& box, const QColor& ink, double width) {
    p.setPen(roundPen(ink, width));
    p.drawLine(at(box, 0.2, 0.2), at(box, 0.8, 0.8));
    p.drawLine(at(box, 0.8, 0.2), at(box, 0.2, 0.8));
}

void pauseBars(QPainter& p, const QRectF& box, const QColor& ink) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // The bars cover 0.26 to 0.44 and 0.56 to 0.74 of the width, which keeps the pair centred on
    // 0.5 with a gap of 0.12.
    const double w = box.width() * 0.18;
    const double r = w * 0.3;
    p.drawRoundedRect(QRectF(at(box, 0.26, 0.2), QSizeF(w, box.height() * 0.6)), r, r);
    p.drawRoundedRect(QRectF(at(box, 0.56, 0.2), QSizeF(w, box.height() * 0.6)), r, r);
}

void exclamation(QPainter& p, const QRectF& box, const QColor& ink) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    const double w = box.width() * 0.16;
    p.drawRoundedRect(
        QRectF(at(box, 0.5, 0.16) - QPointF(w / 2, 0), QSizeF(w, box.height() * 0.46)), w / 2,
        w / 2);
    // Both radii come from the bar width, so the dot stays round in a box that is not square. In a
    // 100-unit box the bar ends at 62 and the dot starts near 68.
    p.drawEllipse(at(box, 0.5, 0.78), w * 0.62, w * 0.62);
}

void syncArrows(QPainter& p, const QRectF& box, const QColor& ink, double width) {
    const QRectF ring = box.adjusted(box.width() * 0.22, box.height() * 0.22, -box.width() * 0.22,
                                     -box.height() * 0.22);
    // Flat caps end each arc exactly at its angle; round caps would run on by half the pen width.
    p.setPen(QPen(ink, width, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // Qt angles are in 1/16 degree, counter-clockwise from three o'clock.
    p.drawArc(ring, 20 * 16, 130 * 16);
    // The arcs cover 20 to 150 and 200 to 330 degrees, leaving two equal gaps of 50 degrees for
    // the heads.
    p.drawArc(ring, 200 * 16, 130 * 16);
    const double rx = ring.width() / 2;
    const double ry = ring.height() / 2;
    const QPointF c = ring.center();
    // Subtracting the sine matches the direction of drawArc, so the same degree value finds the
    // end of an arc.
    auto onRing = [&](double deg) {
        const double a = deg * std::numbers::pi / 180.0;
        return QPointF(c.x() + rx * std::cos(a), c.y() - ry * std::sin(a));
    };
    const double head = width * 1.9;
    // Going counter-clockwise, the arc moves downward at 150 degrees and upward at 330, hence 270
    // and 90. With width 2 the head is 3.8 long and its tip lies 1.8 past the arc's end, so its
    // base overlaps the stroke by 2 and no gap shows.
    arrowHead(p, onRing(150) + QPointF(0, width * 0.9), 270, head, ink);
    arrowHead(p, onRing(330) - QPointF(0, width * 0.9), 90, head, ink);
}

void downloadArrow(QPainter& p, const QRectF& box, const QColor& ink, double width) {
    p.setPen(roundPen(ink, width));
    p.drawLine(at(box, 0.5, 0.18), at(box, 0.5, 0.56));
    // The head's base is at 0.72 - 0.24 = 0.48 of the height, above the shaft's end at 0.56, so
    // the two overlap.
    arrowHead(p, at(box, 0.5, 0.72), 270, box.height() * 0.24, ink);
    p.drawLine(at(box, 0.22, 0.84), at(box, 0.78, 0.84));
}

void chainLinks(QPainter& p, const QRectF& box, const QColor& ink, double width) {
    p.setPen(roundPen(ink, width));
    p.setBrush(Qt::NoBrush);
    const QSizeF link(box.width() * 0.42, box.height() * 0.26);
    // Saving here confines the move and rotation to the links; the pen and brush set above are
    // outside it and stay changed.
    p.save();
    p.translate(box.center());
    p.rotate(-45);
    // Around the centre, the links run from -0.92 to 0.08 and from -0.08 to 0.92 of a link's
    // length, so they interlock over 0.16 of it.
    p.drawRoundedRect(QRectF(QPointF(-link.width() * 0.92, -link.height() / 2), link),
                      link.height() / 2, link.height() / 2);
    p.drawRoundedRect(QRectF(QPointF(-link.width() * 0.08, -link.height() / 2), link),
                      link.height() / 2, link.height() / 2);
    p.restore();
}

void plus(QPainter& p, const QRectF& box, const QColor& ink, double width) {
    p.setPen(roundPen(ink, width));
    p.drawLine(at(box, 0.5, 0.22), at(box, 0.5, 0.78));
    p.drawLine(at(box, 0.22, 0.5), at(box, 0.78, 0.5));
}

void gear(QPainter& p, const QRectF& box, const QColor& ink) {
    const QPointF c = box.center();
    const double outer = box.width() * 0.46;
    const double inner = box.width() * 0.34;
    QPainterPath wheel;
    const int teeth = 8;
    for (int i = 0; i < teeth * 4; ++i) {
        const double a = (i / double(teeth * 4)) * 2 * std::numbers::pi;
        // Four points make one 45-degree tooth: 0 and 1 lie on the outer radius, 2 and 3 on the
        // inner one. The straight edges from 1 to 2 and from 3 to the next 0 form the flanks.
        const double r = (i % 4 == 0 || i % 4 == 1) ? outer : inner;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        i == 0 ? wheel.moveTo(pt) : wheel.lineTo(pt);
    }
    wheel.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, box.width() * 0.14, box.width() * 0.14);
    // Cutting the hole out of the path lets the background show through, where painting a disc on
    // top would need its colour.
    p.fillPath(wheel.subtracted(hole), ink);
}

void page(QPainter& p, const QRectF& box, const QColor& ink) {
    const QRectF sheet(at(box, 0.2, 0.1), at(box, 0.8, 0.9));
    p.setPen(roundPen(ink, box.width() * 0.07));
    // The sheet is opaque white whatever the ink, so it hides what was drawn beneath it.
    p.setBrush(Qt::white);
    p.drawRoundedRect(sheet, box.width() * 0.05, box.width() * 0.05);
    for (double y : {0.32, 0.5, 0.68}) {
        p.drawLine(at(box, 0.32, y), at(box, 0.68, y));
    }
}

void folder(QPainter& p, const QRectF& box, const QColor& fill) {
    QPainterPath shape;
    shape.moveTo(at(box, 0.08, 0.22));
    shape.lineTo(at(box, 0.4, 0.22));
    shape.lineTo(at(box, 0.48, 0.32));
    shape.lineTo(at(box, 0.92, 0.32));
    shape.lineTo(at(box, 0.92, 0.84));
    shape.lineTo(at(box, 0.08, 0.84));
    shape.closeSubpath();
    p.fillPath(shape, fill);
    // The crease is drawn over the body in a brighter shade of the fill. A pure black fill stays
    // black, so the crease would not show.
    p.fillRect(QRectF(at(box, 0.08, 0.4), at(box, 0.92, 0.43)), fill.lighter(130));
}

void padlock(QPainter& p, const QRectF& box, const QColor& ink) {
    p.setPen(QPen(ink, box.width() * 0.1));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(at(box, 0.3, 0.12), at(box, 0.7, 0.6)), 0, 180 * 16);
    // The arc's box is centred at 0.36, where the straight legs take over. They run to 0.5, past
    // the body's top at 0.46, so the body drawn later covers their ends.
    p.drawLine(at(box, 0.3, 0.36), at(box, 0.3, 0.5));
    p.drawLine(at(box, 0.7, 0.36), at(box, 0.7, 0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(at(box, 0.2, 0.46), at(box, 0.8, 0.9)), box.width() * 0.06,
                      box.width() * 0.06);
}

void server(QPainter& p, const QRectF& box, const QColor& fill, const QColor& detail) {
    const QRectF body(at(box, 0.2, 0.1), at(box, 0.8, 0.9));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(body, box.width() * 0.08, box.width() * 0.08);
    p.setBrush(detail);
    for (double y : {0.24, 0.44}) {
        p.drawRoundedRect(QRectF(at(box, 0.3, y), at(box, 0.7, y + 0.1)), box.width() * 0.02,
                          box.width() * 0.02);
    }
    p.drawEllipse(at(box, 0.62, 0.76), box.width() * 0.04, box.width() * 0.04);
}

void monitor(QPainter& p, const QRectF& box, const QColor& frame, const QColor& screen) {
    p.setPen(Qt::NoPen);
    p.setBrush(frame);
    p.drawRoundedRect(QRectF(at(box, 0.05, 0.05), at(box, 0.95, 0.75)), box.width() * 0.04,
                      box.width() * 0.04);
    p.fillRect(QRectF(at(box, 0.1, 0.11), at(box, 0.9, 0.69)), screen);
    p.fillRect(QRectF(at(box, 0.44, 0.75), at(box, 0.56, 0.88)), frame);
    // fillRect leaves the painter's brush alone, so the foot still gets the frame colour set at
    // the start.
    p.drawRoundedRect(QRectF(at(box, 0.3, 0.88), at(box, 0.7, 0.95)), box.width() * 0.02,
                      box.width() * 0.02);
}

void bin(QPainter& p, const QRectF& box, const QColor& ink) {
    p.setPen(roundPen(ink, box.width() * 0.08));
    // The can's path is open at the top, but drawPath would still fill it with any active brush.
    p.setBrush(Qt::NoBrush);
    p.drawLine(at(box, 0.2, 0.26), at(box, 0.8, 0.26));
    p.drawLine(at(box, 0.4, 0.14), at(box, 0.6, 0.14));
    QPainterPath can;
    can.moveTo(at(box, 0.28, 0.26));
    can.lineTo(at(box, 0.33, 0.88));
    can.lineTo(at(box, 0.67, 0.88));
    can.lineTo(at(box, 0.72, 0.26));
    p.drawPath(can);
    p.drawLine(at(box, 0.5, 0.4), at(box, 0.5, 0.74));
}

} // namespace art
