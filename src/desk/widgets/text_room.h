// TextRoom: room for texts in every language. The windows are laid out for the English texts;
// a label or button whose English size cannot hold the user's language grows or wraps, and an
// English text keeps the size it was designed for.
// Free functions; GUI thread only. Call them once the widget has its text, font and style sheet.
#pragma once

class QLabel;
class QPushButton;

namespace TextRoom {

// A one-line label whose text is wider than the label wraps at word boundaries, and a fixed
// height grows to the lines the text then needs.
void wrapWhenTooWide(QLabel* label);

// A label of fixed height grows to the height its text needs at its width, on one line or
// wrapped (never below its designed height): a font whose lines are taller than the design's,
// or a message that wraps, keeps every line whole.
void growToText(QLabel* label);

// A push button whose text is wider than the room its fixed width or style sheet leaves for it
// grows by the difference.
void widenToText(QPushButton* button);

} // namespace TextRoom
