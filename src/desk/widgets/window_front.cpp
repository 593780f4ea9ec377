// Minimised, then normal and active again: the round trip makes the window manager map the window
// anew on top, where a raise of a shown window may be ignored.
#include "desk/widgets/window_front.h"

#include <QWidget>

void bringToFront(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    window->showMinimized();
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->showNormal();
    window->raise();
    window->activateWindow();
}
