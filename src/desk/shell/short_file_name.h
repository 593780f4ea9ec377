// shortenFileName: a file name cut to fit one menu row or balloon line, counted in code points so
// that a character outside the basic plane (an emoji, a rare ideograph) is never split in half.
// Free function without state.
// Thread-safe: the tray (GUI thread) and the status notifier's thread call it at once.
#pragma once

#include <QString>

// A name of at most 30 code points is returned unchanged; a longer one becomes its first 20 code
// points + " ... " + its last 7 code points (32 code points in all).
QString shortenFileName(const QString& name);
