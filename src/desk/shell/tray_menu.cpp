// The context menu: fully opaque whenever it is shown or hidden.
#include "desk/shell/sys_tray.h"

TrayMenu::TrayMenu(QWidget* parent) : QMenu(parent) {}

void TrayMenu::showEvent(QShowEvent* event) {
    setWindowOpacity(1.0);
    QMenu::showEvent(event);
}

// The menu's own hide handling (aboutToHide, closing open submenus) must still run.
void TrayMenu::hideEvent(QHideEvent* event) {
    setWindowOpacity(1.0);
    QMenu::hideEvent(event);
}
