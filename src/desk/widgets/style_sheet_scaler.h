// Style-sheet scaling: every pixel value of a sheet multiplied by the display factor.
// Free function; no state.
// Thread-safe.
#pragma once

#include <QString>

// Each run of digits with an optional point and more digits directly followed by "px" becomes
// the number times factor, truncated toward zero, followed by "px". The text inside url(...) is
// left alone, so a path such as /home/d12px/... still names its file.
QString scaleStyleSheet(const QString& sheet, double factor);

// url("path") with the path quoted for a style sheet, so blanks and parentheses in a home folder
// keep their meaning.
QString styleSheetUrl(const QString& path);
