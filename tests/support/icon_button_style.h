// A style that, like a desktop theme which puts icons on dialog buttons, asks every standard
// button of a box for its theme icon; installed for one scope, the application's earlier style
// back after it. For tests that our boxes' buttons carry no theme icon whatever the desktop.
#pragma once

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

class IconButtonStyle : public QProxyStyle {
public:
    IconButtonStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

class ScopedIconButtonStyle {
public:
    ScopedIconButtonStyle() : m_before(QApplication::style()->name()) {
        QApplication::setStyle(new IconButtonStyle); // the application owns it
    }
    ~ScopedIconButtonStyle() { QApplication::setStyle(m_before); }
    ScopedIconButtonStyle(const ScopedIconButtonStyle&) = delete;
    ScopedIconButtonStyle& operator=(const ScopedIconButtonStyle&) = delete;

private:
    QString m_before;
};
