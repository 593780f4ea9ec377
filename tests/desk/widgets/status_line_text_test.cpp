// The status line's last resort and the notices' long words: a text that cannot be cut around a
// path (none in it, or a room too narrow for the words around it) is cut in its middle as a
// whole, and that cut is measured again until the whole line fits, also where a display measures
// a line wider than its parts; a text that wraps keeps its words and cuts only the ones no line
// break brings within its room, a path as the status line cuts it.
#include "desk/widgets/status_line_text.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

const QChar kEllipsis(0x2026);

// A name of length characters whose two ends read "Begin-" and "-End".
QString longName(int length) {
    QString name = QStringLiteral("Begin-");
    while (name.size() < length - 4) {
        name += QStringLiteral("abcdefghij").at(name.size() % 10);
    }
    return name + QStringLiteral("-End");
}

// Widths as a display may give them: each part as the font measures it, a whole line wider than
// its parts, the more so the longer it is (hinting and kerning add up along a line; here more
// than a display would add, so that a line cut once for its room still overshoots it).
class OvershootingMeasure : public LineMeasure {
public:
    explicit OvershootingMeasure(const QFont& font) : m_metrics(font) {}
    int width(const QString& text) const override {
        const auto n = static_cast<int>(text.size());
        return m_metrics.horizontalAdvance(text) + n * n / 100;
    }
    QString elided(const QString& text, Qt::TextElideMode mode, int room) const override {
        return m_metrics.elidedText(text, mode, room);
    }
    int averageCharWidth() const override { return m_metrics.averageCharWidth(); }

private:
    QFontMetrics m_metrics;
};

TEST(StatusLineText, ATextItCannotCutAroundAPathIsCutInItsMiddleUntilTheWholeFits) {
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const FontLineMeasure exact(metrics);
    const OvershootingMeasure overshooting(font);
    const QString no_path = QStringLiteral(
        "The sync service stopped repeatedly and is not started again. Choose Exit and start "
        "Orvanta again to try again, or read its log to see what went wrong there.");
    const QString path_text = QStringLiteral("The local folder /home/ordinary/Docs/B/") +
                              longName(200) +
                              QStringLiteral(" has been replaced by a link or a file, which is "
                                             "not synced. Put the folder back.");
    struct Case {
        const char* name;
        QString text;
        int room;
        const LineMeasure* measure;
        // The parts of the line, cut one by one for the room, measure wider than it as a whole:
        // only the cut measured again fits.
        bool overshoots;
    };
    const Case cases[] = {
        {"no path, 400 px", no_path, 400, &exact, false},
        {"no path, 400 px, measured wider whole", no_path, 400, &overshooting, true},
        {"no path, 250 px, measured wider whole", no_path, 250, &overshooting, true},
        // Too narrow for the words around the path and both ends of its name.
        {"a path in 120 px", path_text, 120, &exact, false},
        {"a path in 200 px, measured wider whole", path_text, 200, &overshooting, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.measure->width(c.text), c.room);
        if (c.overshoots) {
            const QString cut_once = c.measure->elided(c.text, Qt::ElideMiddle, c.room);
            ASSERT_GT(c.measure->width(cut_once), c.room) << cut_once.toStdString();
        }
        const QString shown = elideStatusLine(c.text, *c.measure, c.room);
        EXPECT_LE(c.measure->width(shown), c.room) << shown.toStdString();
        ASSERT_GE(shown.size(), 3) << shown.toStdString();
        EXPECT_TRUE(shown.contains(kEllipsis)) << shown.toStdString();
        // Cut in its middle: both its ends show.
        EXPECT_EQ(shown.front(), c.text.front()) << shown.toStdString();
        EXPECT_EQ(shown.back(), c.text.back()) << shown.toStdString();
    }
    // A text that fits is shown as it is.
    EXPECT_EQ(elideStatusLine(QStringLiteral("Up to date"), exact, 400),
              QStringLiteral("Up to date"));
}

TEST(StatusLineText, ANoticeThatWrapsCutsOnlyTheWordsWiderThanItsRoom) {
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const FontLineMeasure exact(metrics);
    const OvershootingMeasure overshooting(font);
    const QString reason = QStringLiteral(" cannot be synced: the name is too long.");
    const QString quoted = QStringLiteral("The folder '/home/ordinary/Docs/") + longName(120) +
                           QStringLiteral("' cannot be written.");
    struct Case {
        const char* name;
        QString text;
        int room;
        const LineMeasure* measure;
        QString kept_end; // what follows the name, whole
    };
    const Case cases[] = {
        {"a path, 300 px", QStringLiteral("/home/ordinary/Docs/B/") + longName(200) + reason, 300,
         &exact, QStringLiteral("-End") + reason},
        {"a path, 160 px", QStringLiteral("/home/ordinary/Docs/B/") + longName(200) + reason, 160,
         &exact, QStringLiteral("-End") + reason},
        {"a path, 300 px, measured wider whole",
         QStringLiteral("/home/ordinary/Docs/B/") + longName(200) + reason, 300, &overshooting,
         QStringLiteral("-End") + reason},
        {"a quoted path, 300 px", quoted, 300, &exact, QStringLiteral("-End' cannot be written.")},
        {"a long word without a path, 300 px",
         QStringLiteral("Name ") + longName(150) + QStringLiteral(" is kept."), 300, &exact,
         QStringLiteral("-End is kept.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = elideLongWords(c.text, *c.measure, c.room);
        EXPECT_TRUE(shown.contains(kEllipsis)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("Begin-"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(c.kept_end)) << shown.toStdString();
        EXPECT_EQ(shown.split(QLatin1Char(' ')).size(), c.text.split(QLatin1Char(' ')).size())
            << shown.toStdString();
        for (const QString& word : shown.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            EXPECT_LE(c.measure->width(word), c.room) << word.toStdString();
        }
    }
    // Words that a line can hold, or that wrap within a line at their own breaks, stay as they
    // are, however wide the whole: blanks between them as they were, a sentence without blanks
    // that wraps between its characters, a deep path of short folders (it wraps after a "/").
    const QString kept[] = {
        QStringLiteral("Reconnect the disk  or choose\nanother folder. ").repeated(8),
        QString::fromUtf8("\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80\xe3\x83\xbc"
                          "\xe3\x82\x92\xe6\x9b\xb8\xe3\x81\x8d\xe8\xbe\xbc\xe3\x82\x81"
                          "\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x80\x82")
            .repeated(6),
        QStringLiteral("/home/ordinary") + QStringLiteral("/folder").repeated(20),
    };
    for (const QString& text : kept) {
        ASSERT_GT(exact.width(text), 200);
        EXPECT_EQ(elideLongWords(text, exact, 200), text) << text.toStdString();
    }
    // No room to cut for: nothing is cut.
    const QString path = QStringLiteral("/home/ordinary/") + longName(200);
    EXPECT_EQ(elideLongWords(path, exact, 0), path);
}

} // namespace
