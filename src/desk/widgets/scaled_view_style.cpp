// The indicators' sizes scaled by the factor, and the branch arrows drawn through a painter
// scaled about their cell's centre: the style draws an arrow of its own size into any cell.
#include "desk/widgets/scaled_view_style.h"

#include "desk/widgets/scaled_length.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionViewItem>


ScaledViewStyle::ScaledViewStyle(double factor, QObject* parent)
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), m_factor(factor) {
    setParent(parent);
}

int ScaledViewStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                 const QWidget* widget) const {
    const int base = QProxyStyle::pixelMetric(metric, option, widget);
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        return static_cast<int>(scaledLength(base, m_factor));
    default:
        return base;
    }
}

void ScaledViewStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
    if (element != PE_IndicatorBranch || m_factor <= 0 || m_factor == 1.0 || option == nullptr) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The cell shrunk by the factor about its centre, drawn through a painter that grows it back.
    const QRectF cell(option->rect);
    const QPointF centre = cell.center();
    const QSizeF shrunk = cell.size() / m_factor;
    const QRect inner = QRectF(centre.x() - shrunk.width() / 2, centre.y() - shrunk.height() / 2,
                               shrunk.width(), shrunk.height())
                            .toAlignedRect();
    painter->save();
    painter->translate(centre);
    painter->scale(m_factor, m_factor);
    painter->translate(-centre);
    if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
        QStyleOptionViewItem copy(*item);
        copy.rect = inner;
        QProxyStyle::drawPrimitive(element, &copy, painter, widget);
    } else {
        QStyleOption copy(*option);
        copy.rect = inner;
        QProxyStyle::drawPrimitive(element, &copy, painter, widget);
    }
    painter->restore();
}
