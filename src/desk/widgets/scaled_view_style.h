// ScaledViewStyle: the application's style with the small parts of item views drawn at the
// display factor: the check boxes of items and the branch arrows of trees. The toolkit draws both
// at its own fixed size, however large the window's texts and images are scaled.
// GUI thread only. Give it to the view with setStyle(); it must outlive the view (parent it to
// an object deleted after the view).
#pragma once

#include <QProxyStyle>

class ScaledViewStyle : public QProxyStyle {
    Q_OBJECT
public:
    ScaledViewStyle(double factor, QObject* parent);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    double m_factor;
};
