// The display text of a file in transfer: the name's cut by code points (never through a
// surrogate pair), and the labels by action.
#include "desk/shell/short_file_name.h"
#include "desk/shell/sys_tray.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

namespace {

// Takes a string rather than a character, because kGrin fills two UTF-16 units and does not fit in
// one QChar. A count of zero gives an empty string.
QString repeated(const QString& piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

const QString kGrin = QString::fromUtf8("\xF0\x9F\x98\x80"); // outside the basic plane
const QString kHan = QString::fromUtf8("\xE6\xB0\xB4");      // one UTF-16 unit

TEST(ShortFileName, CutsByCodePoints) {
    struct Row {
        const char* name;
        QString input;
        QString expected;
    };
    // Above 30 code points a name becomes its first 20, an ellipsis with spaces, and its last 7.
    // In the head case 19 letters and the emoji are 20 code points but 21 units, so a cut after 20
    // units would split the pair. In the tail case the emoji and six letters are 7 code points but
    // 8 units.
    const Row rows[] = {
        {"30 characters stay whole", repeated("a", 30), repeated("a", 30)},
        {"31 characters: 20 + ... + 7", repeated("a", 20) + "bbbb" + repeated("c", 7),
         repeated("a", 20) + " ... " + repeated("c", 7)},
        {"31 ideographs", repeated(kHan, 20) + "x" + repeated(kHan, 10),
         repeated(kHan, 20) + " ... " + repeated(kHan, 7)},
        {"an emoji across the head's cut", repeated("a", 19) + kGrin + repeated("b", 11),
         repeated("a", 19) + kGrin + " ... " + repeated("b", 7)},
        {"an emoji across the tail's cut", repeated("a", 24) + kGrin + repeated("b", 6),
         repeated("a", 20) + " ... " + kGrin + repeated("b", 6)},
        {"30 code points in 35 units stay whole", repeated(kGrin, 5) + repeated("a", 25),
         repeated(kGrin, 5) + repeated("a", 25)},
        {"empty", QString(), QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString got = shortenFileName(row.input);
        EXPECT_EQ(got, row.expected);
        // Never half a pair: the result converts to UTF-8 and back unchanged.
        EXPECT_EQ(QString::fromUtf8(got.toUtf8()), got);
    }
}

TEST(ProcessFileText, NameAndLabelByAction) {
    fillStringTable();
    // Loaded after the table is filled and reused in the expected texts, so the rows do not depend
    // on the wording.
    const QString uploading = StrTable::LoadStr(StrTable::label_uploading);
    const QString downloading = StrTable::LoadStr(StrTable::label_downloading);
    const QString preparing = StrTable::LoadStr(StrTable::msg_progress);
    struct Row {
        const char* name;
        QString path;
        QString action;
        QString expected;
    };
    // Only the part after the last slash counts towards the cut: /s/ followed by 31 letters keeps
    // 20 and 7 of them, and the label is added uncut.
    const Row rows[] = {
        {"upload", "/s/docs/report.txt", "uploading",
         "report.txt (" + uploading + ", 1.25MB/s, 40%)"},
        {"any other word is a download", "/s/a.bin", "moving",
         "a.bin (" + downloading + ", 1.25MB/s, 40%)"},
        {"case matters", "/s/a.bin", "Uploading", "a.bin (" + downloading + ", 1.25MB/s, 40%)"},
        {"preparing shows neither rate nor progress", "/s/a.bin", "Preparing",
         "a.bin (" + preparing + ")"},
        {"a path without a slash is the name", "plain.txt", "uploading",
         "plain.txt (" + uploading + ", 1.25MB/s, 40%)"},
        {"a long name is cut", "/s/" + repeated("n", 31), "Preparing",
         repeated("n", 20) + " ... " + repeated("n", 7) + " (" + preparing + ")"},
        {"an emoji at the cut stays whole", "/s/" + repeated("a", 19) + kGrin + repeated("b", 11),
         "Preparing", repeated("a", 19) + kGrin + " ... " + repeated("b", 7) + " (" + preparing + ")"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row passes the same rate and progress, so their absence from the Preparing texts is
        // the function's doing.
        EXPECT_EQ(formalizeProcessFileText("/ignored", row.path, row.action, "1.25", "40"),
                  row.expected);
    }
}

} // namespace
