// bringToFront: shows a top-level window in front of the others, un-minimised and active. A plain
// raise() is not enough: a minimised window stays minimised, and window managers often refuse to
// raise or activate a window that is already shown.
// GUI thread only.
#pragma once

class QWidget;

void bringToFront(QWidget* window);
