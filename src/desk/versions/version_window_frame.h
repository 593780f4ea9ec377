// The frame both version windows share: a fixed 600 x 400 application-modal window titled with
// the application's name, without a context-help button, filled by a read-only table without
// grid, vertical header or selection, drawn by the share table's cell delegate and styled with
// the blue header sheet; every length scaled by the display factor.
// Free functions; the widgets are the caller's. GUI thread only.
#pragma once

class DPIinfo;
class QDialog;
class QTableWidget;

// Sets up window and makes its table of the given column count (a child of window).
QTableWidget* makeVersionWindowFrame(QDialog& window, int columns, const DPIinfo& dpi);
// A design length times the scaler's factor, truncated.
int versionScaled(const DPIinfo& dpi, double length);
