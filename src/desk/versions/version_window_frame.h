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
// Widens every column of the table that does not stretch to at least its header's text (in the
// header sheet's scaled font, with its padding and a little room on the right), so that a
// header is never cut; cells keep no
// line breaks (a long path is cut, not wrapped mid-name), and each cell's whole text shows in its
// tooltip once fillToolTips has run.
void fitHeaderTexts(QTableWidget& table, const DPIinfo& dpi);
// Gives every cell with a text that text as its tooltip.
void fillToolTips(QTableWidget& table);
// A design length times the scaler's factor, truncated.
int versionScaled(const DPIinfo& dpi, double length);
