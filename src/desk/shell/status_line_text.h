// elideStatusLine: the tray menu's status line cut to the room it is given. A path in the text
// keeps its last part (the folder's or file's own name) whole: the folders above it are elided
// first, then the words after the name; a name wider than the room by itself is elided in its
// middle. A text without a path is elided in the middle. The result is never wider than room.
// Free function without state.
// Thread-safe as far as the font metrics are (the tray calls it on the GUI thread).
#pragma once

#include <QFontMetrics>
#include <QString>

QString elideStatusLine(const QString& text, const QFontMetrics& metrics, int room);
