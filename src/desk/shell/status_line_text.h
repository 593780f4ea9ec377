// elideStatusLine: the tray menu's status line cut to the room it is given. The words before and
// after a path in the text stay whole (what is wrong, what to do): the folders above the path's
// last part are elided first, then that part (the folder's or file's own name) in its middle,
// keeping both its ends; only a room too narrow for the words and those ends cuts the words
// after the name. A text without a path is elided in the middle. The result is never wider than
// room.
// Free function without state.
// Thread-safe as far as the font metrics are (the tray calls it on the GUI thread).
#pragma once

#include <QFontMetrics>
#include <QString>

QString elideStatusLine(const QString& text, const QFontMetrics& metrics, int room);
