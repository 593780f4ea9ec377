// elideStatusLine: the tray menu's status line cut to the room it is given. The words before and
// after a path in the text stay whole (what is wrong, what to do): the folders above the path's
// last part are elided first, then that part (the folder's or file's own name) in its middle,
// keeping both its ends; only a room too narrow for the words and those ends cuts the words
// after the name. A text without a path is elided in the middle. The result is never wider than
// room.
// Free functions without state.
// Thread-safe as far as the font metrics are (the tray calls it on the GUI thread).
#pragma once

#include <QFontMetrics>
#include <QString>

// How the line's texts are measured and cut. On a display the whole line may measure a few
// pixels wider than its parts did one by one (hinting, kerning); tests give a measure that does
// so on purpose.
class LineMeasure {
public:
    virtual ~LineMeasure() = default;
    virtual int width(const QString& text) const = 0;
    virtual QString elided(const QString& text, Qt::TextElideMode mode, int room) const = 0;
    virtual int averageCharWidth() const = 0;
};

// The measure of a font.
class FontLineMeasure : public LineMeasure {
public:
    explicit FontLineMeasure(const QFontMetrics& metrics) : m_metrics(metrics) {}
    int width(const QString& text) const override { return m_metrics.horizontalAdvance(text); }
    QString elided(const QString& text, Qt::TextElideMode mode, int room) const override {
        return m_metrics.elidedText(text, mode, room);
    }
    int averageCharWidth() const override { return m_metrics.averageCharWidth(); }

private:
    const QFontMetrics& m_metrics;
};

QString elideStatusLine(const QString& text, const LineMeasure& measure, int room);
QString elideStatusLine(const QString& text, const QFontMetrics& metrics, int room);

// A text that wraps (a notice in the control centre) with no line wider than room: a word (up
// to a blank) that no line break can bring within room (a long name, a path ending in one) is
// cut as the status line cuts it, so that nothing runs past the room and is clipped unseen. The
// other words stay as they are, also a sentence without blanks that wraps between its
// characters (Chinese, Japanese).
QString elideLongWords(const QString& text, const LineMeasure& measure, int room);
QString elideLongWords(const QString& text, const QFontMetrics& metrics, int room);
