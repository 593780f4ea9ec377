// The tray read through its actions (no tray host is needed): the menu as built, the recent rows
// after sequences of files, the rows of files in transfer, the mode table, the icons by type and
// style against the staged art, blocking, the commands and the double click; the status line
// and the icon's tooltip shortened to the screen.
#include "desk/shell/sys_tray.h"
#include "desk/widgets/status_line_text.h"
#include "shell_fixture.h"

#include "desk/widgets/str_table.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QSignalSpy>
#include <QToolTip>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

struct Row {
    QString text;
    QString path;
    bool enabled;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << "{\"" << row.text.toStdString() << "\", \"" << row.path.toStdString() << "\", "
        << (row.enabled ? "enabled" : "disabled") << "}";
}

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override { fillStringTable(); }

    std::vector<Row> recentRows() const {
        std::vector<Row> rows;
        for (const TrayFileAction* row : tray.recentFileRows()) {
            rows.push_back({row->iconText(), row->getFullPathText(), row->isEnabled()});
        }
        return rows;
    }

    RecordingOwner owner;
    SysTray tray{&owner, kStageImages};
};

const QString kNone = QStringLiteral("(none)");

// A name of length characters with recognisable ends: "Begin-abcd…-End".
QString longName(int length) {
    QString name = QStringLiteral("Begin-");
    while (name.size() < length - 4) {
        name += QStringLiteral("abcdefghij").at(name.size() % 10);
    }
    return name + QStringLiteral("-End");
}

TEST_F(TrayTest, BuiltMenuTopToBottom) {
    // Titles as the menu shows them; "-" a separator.
    QStringList shown;
    for (const QAction* action : tray.trayMenu()->actions()) {
        shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    const auto s = [](int id) { return StrTable::LoadStr(id); };
    EXPECT_EQ(shown, QStringList(
                         {s(StrTable::tray_opendir), "-", s(StrTable::notify_new_share_short), "",
                          s(StrTable::tray_updatedfile), "-", s(StrTable::tray_management_page),
                          s(StrTable::tray_pause), s(StrTable::tray_resume), s(StrTable::tray_exit),
                          "-", s(StrTable::btn_help), s(StrTable::tray_about)}));
    // The recent submenu: 5 rows, a separator, 10 rows of files in transfer.
    const QList<QAction*> sub = tray.recentFileMenu()->actions();
    ASSERT_EQ(sub.size(), 16);
    EXPECT_TRUE(sub[5]->isSeparator());

    EXPECT_FALSE(tray.entry(SysTray::EntryStatus)->isEnabled());
    EXPECT_FALSE(tray.entry(SysTray::EntryNewShare)->isVisible());
    for (SysTray::Entry e : {SysTray::EntryPause, SysTray::EntryResume, SysTray::EntryAbout,
                             SysTray::EntryHelp, SysTray::EntryQuit, SysTray::EntryPreference,
                             SysTray::EntryRecentFiles, SysTray::EntrySyncFolders}) {
        EXPECT_TRUE(tray.entry(e)->isVisible()) << e;
    }
    EXPECT_EQ(recentRows(), std::vector<Row>(5, Row{kNone, "", false}));
    for (const QAction* row : tray.processFileRows()) {
        EXPECT_FALSE(row->isVisible());
    }
    EXPECT_EQ(tray.iconType(), SysTray::ICON_WIZARD);
    EXPECT_EQ(tray.iconFile(), "tray_ico_normal_2.png");
    EXPECT_FALSE(tray.icon().isNull()) << "the staged image did not load";
    EXPECT_EQ(tray.toolTip(), StrTable::LoadStr(StrTable::app_name));
}

// Each case adds files in order to a fresh tray and reads the five rows.
TEST(TrayRecentRows, Sequences) {
    fillStringTable();
    const QString del = QStringLiteral("File deleted: "); // the table's text and one blank
    struct Add {
        QString short_path;
        QString full_path;
        bool exist;
    };
    struct Case {
        const char* name;
        std::vector<Add> adds;
        std::vector<Row> expected;
    };
    const auto file = [](const char* n) {
        return Add{QString(n), QStringLiteral("/s/") + n, true};
    };
    const auto row = [](const char* n) { return Row{QString(n), QStringLiteral("/s/") + n, true}; };
    const Row none{kNone, "", false};
    const Case cases[] = {
        {"one file on top", {file("a")}, {row("a"), none, none, none, none}},
        {"path already in row 0: only row 0 changes",
         {file("a"), file("b"), file("c"), {"c again", "/s/c", true}},
         {{"c again", "/s/c", true}, row("b"), row("a"), none, none}},
        {"path already in row 2: rows 0 to 2 turn, rows 3 and 4 stay",
         {file("a"), file("b"), file("c"), file("d"), file("e"), file("c")},
         {row("c"), row("e"), row("d"), row("b"), row("a")}},
        {"a sixth file pushes the oldest off",
         {file("a"), file("b"), file("c"), file("d"), file("e"), file("f")},
         {row("f"), row("e"), row("d"), row("c"), row("b")}},
        {"a deleted file shows the del text and is disabled",
         {file("a"), {"b", "/s/b", false}},
         {{del + "b", "/s/b", false}, row("a"), none, none, none}},
        {"a file deleted after it was listed moves up, disabled",
         {file("a"), file("b"), {"a", "/s/a", false}},
         {{del + "a", "/s/a", false}, row("b"), none, none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOwner owner;
        SysTray tray(&owner, kStageImages);
        for (const Add& add : c.adds) {
            tray.addTrayRecentFile(add.short_path, add.full_path, add.exist);
        }
        std::vector<Row> got;
        for (const TrayFileAction* r : tray.recentFileRows()) {
            got.push_back({r->iconText(), r->getFullPathText(), r->isEnabled()});
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(TrayTest, ClearingRecentRowsKeepsTheirPaths) {
    tray.addTrayRecentFile("a", "/s/a", true);
    tray.addTrayRecentFile("b", "/s/b", true);
    tray.clearTrayRecentFile();
    EXPECT_EQ(recentRows(), (std::vector<Row>{{kNone, "/s/b", false},
                                              {kNone, "/s/a", false},
                                              {kNone, "", false},
                                              {kNone, "", false},
                                              {kNone, "", false}}));
}

TEST_F(TrayTest, FilesInTransferFillAtMostTenRows) {
    QList<SysTray::process_file_t> twelve;
    for (int i = 0; i < 12; ++i) {
        twelve.append({QString("/s/f%1").arg(i), "/s", "uploading", "1.0", QString::number(i)});
    }
    tray.updateTrayProcessFile(twelve);
    const QList<QAction*>& rows = tray.processFileRows();
    ASSERT_EQ(rows.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(rows[i]->isVisible()) << i;
        EXPECT_EQ(rows[i]->iconText(), formalizeProcessFileText("/s", twelve[i].path, "uploading",
                                                                "1.0", QString::number(i)));
    }
    tray.updateTrayProcessFile(twelve.mid(0, 3));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(rows[i]->isVisible(), i < 3) << i;
    }
    // A row in transfer carries no path: choosing it opens nothing and asks nothing.
    rows[0]->trigger();
    EXPECT_TRUE(owner.calls.isEmpty());
    tray.updateTrayProcessFile({});
    for (QAction* r : rows) {
        EXPECT_FALSE(r->isVisible());
    }
    tray.updateTrayProcessFile(twelve);
    tray.clearTrayProcessFile();
    for (QAction* r : rows) {
        EXPECT_FALSE(r->isVisible());
    }
}

// The mode table: S shows, H hides, . keeps. Columns: Wizard, Normal, Pause, Err,
// ClientUpdater, Disable.
TEST_F(TrayTest, ModesShowHideOrKeepEachEntry) {
    struct Line {
        SysTray::Entry entry;
        const char* modes;
    };
    const Line table[] = {
        {SysTray::EntryRecentFiles, "HS..HH"}, {SysTray::EntrySyncFolders, "HS..HH"},
        {SysTray::EntryPause, "HSHHHH"},       {SysTray::EntryResume, "HHSHHH"},
        {SysTray::EntryStatus, "HS..SS"},      {SysTray::EntryNewShare, "H...HH"},
        {SysTray::EntryPreference, "HS.HHS"},  {SysTray::EntryQuit, "SSSSHS"},
        {SysTray::EntryHelp, "SSSSHS"},        {SysTray::EntryAbout, "......"},
    };
    for (int mode = 0; mode < 6; ++mode) {
        for (bool before : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << mode << ", entries shown before: " << before);
            for (const Line& line : table) {
                tray.entry(line.entry)->setVisible(before);
            }
            tray.setTrayMode(mode);
            for (const Line& line : table) {
                const char change = line.modes[mode];
                const bool expected = change == '.' ? before : change == 'S';
                EXPECT_EQ(tray.entry(line.entry)->isVisible(), expected) << "entry " << line.entry;
            }
        }
    }
}

// The person's pause shows in the normal mode (a daemon being judged or restarted reads
// connecting there): Resume is offered, not Pause, whether the choice or the mode comes first.
// Every other mode keeps its own entries.
TEST_F(TrayTest, ThePersonsPauseDecidesPauseOrResumeInTheNormalMode) {
    const auto shown = [this] {
        return std::make_pair(tray.entry(SysTray::EntryPause)->isVisible(),
                              tray.entry(SysTray::EntryResume)->isVisible());
    };
    for (int mode = SysTray::TrayModeWizard; mode <= SysTray::TrayModeDisable; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        tray.setUserPaused(false);
        tray.setTrayMode(mode);
        const auto own = shown();
        for (bool choice_first : {true, false}) {
            if (choice_first) {
                tray.setUserPaused(true);
                tray.setTrayMode(mode);
            } else {
                tray.setTrayMode(mode);
                tray.setUserPaused(true);
            }
            EXPECT_EQ(shown(), mode == SysTray::TrayModeNormal ? std::make_pair(false, true) : own)
                << "choice first: " << choice_first;
            tray.setUserPaused(false);
            EXPECT_EQ(shown(), own) << "resumed";
        }
    }
}

TEST_F(TrayTest, AModeOutsideTheTableChangesNothing) {
    tray.setTrayMode(SysTray::TrayModePause);
    std::vector<bool> before;
    for (int e = SysTray::EntryStatus; e <= SysTray::EntrySyncFolders; ++e) {
        before.push_back(tray.entry(SysTray::Entry(e))->isVisible());
    }
    for (int mode : {6, 7, -1}) {
        tray.setTrayMode(mode);
        for (int e = SysTray::EntryStatus; e <= SysTray::EntrySyncFolders; ++e) {
            EXPECT_EQ(tray.entry(SysTray::Entry(e))->isVisible(), before[size_t(e)])
                << "mode " << mode << ", entry " << e;
        }
    }
}

TEST_F(TrayTest, IconsByTypeAndStyleAreTheStagedImages) {
    const std::array<std::array<const char*, 2>, 8> files = {{
        {"pause.png", "pause_bw.png"},
        {"tray_ico_connection_error2.png", "tray_ico_connection_error2_bw.png"},
        {"syncing.png", "syncing_bw.png"},
        {"uptodate.png", "uptodate_bw.png"},
        {"abnormal.png", "abnormal_bw.png"},
        {"new_share.png", "new_share_bw.png"},
        {"tray_ico_normal_2.png", "tray_ico_normal_2_bw.png"},
        {"tray_ico_disable.png", "icon_sys_disable.png"},
    }};
    for (int type = 0; type < 8; ++type) {
        for (bool bw : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (bw ? " black and white" : ""));
            tray.setTrayIcon(type, bw);
            EXPECT_EQ(tray.iconType(), type);
            EXPECT_EQ(tray.iconFile(), files[size_t(type)][bw ? 1 : 0]);
            EXPECT_GT(QFileInfo(kStageImages + tray.iconFile()).size(), 0);
            EXPECT_FALSE(tray.icon().isNull());
        }
        // redrawIcon switches the style of the type last set.
        tray.redrawIcon(true);
        EXPECT_EQ(tray.iconFile(), files[size_t(type)][1]);
        tray.redrawIcon(false);
        EXPECT_EQ(tray.iconFile(), files[size_t(type)][0]);
    }
}

TEST_F(TrayTest, AnUnknownIconTypeIsStoredAndTheImageKept) {
    tray.setTrayIcon(SysTray::ICON_SYNCING, false);
    const qint64 key = tray.icon().cacheKey();
    tray.setTrayIcon(9, true);
    EXPECT_EQ(tray.iconType(), 9);
    EXPECT_EQ(tray.iconFile(), "syncing.png");
    EXPECT_EQ(tray.icon().cacheKey(), key);
    tray.redrawIcon(true); // redraws type 9: nothing visible changes
    EXPECT_EQ(tray.iconType(), 9);
    EXPECT_EQ(tray.iconFile(), "syncing.png");
    EXPECT_EQ(tray.icon().cacheKey(), key);
}

TEST_F(TrayTest, BlocksDoNotNestAndOneUnblockUndoesThem) {
    const auto blockable = [this] {
        return std::vector<bool>{tray.trayMenu()->isEnabled(),
                                 tray.recentFileMenu()->isEnabled(),
                                 tray.syncFolderMenu()->isEnabled(),
                                 tray.entry(SysTray::EntryRecentFiles)->isEnabled(),
                                 tray.entry(SysTray::EntrySyncFolders)->isEnabled(),
                                 tray.entry(SysTray::EntryNewShare)->isEnabled(),
                                 tray.entry(SysTray::EntryPause)->isEnabled(),
                                 tray.entry(SysTray::EntryResume)->isEnabled(),
                                 tray.entry(SysTray::EntryAbout)->isEnabled(),
                                 tray.entry(SysTray::EntryHelp)->isEnabled(),
                                 tray.entry(SysTray::EntryQuit)->isEnabled(),
                                 tray.entry(SysTray::EntryPreference)->isEnabled()};
    };
    const std::vector<bool> all(12, true);
    const std::vector<bool> none(12, false);
    tray.setNewShareActionVisible(true); // a hidden action also reads as disabled
    EXPECT_EQ(blockable(), all);
    tray.blockSystemTrayMenu();
    tray.blockSystemTrayMenu();
    EXPECT_EQ(blockable(), none);
    EXPECT_FALSE(tray.entry(SysTray::EntryStatus)->isEnabled()); // always disabled
    tray.unblockSystemTrayMenu();
    EXPECT_EQ(blockable(), all);
    EXPECT_FALSE(tray.entry(SysTray::EntryStatus)->isEnabled());
}

TEST_F(TrayTest, PauseAndResumeSignalThenBlockExitOnlySignals) {
    QStringList order;
    QObject::connect(&tray, &SysTray::sigPause, [&] { order << "pause"; });
    QObject::connect(&tray, &SysTray::sigResume, [&] { order << "resume"; });
    QObject::connect(&tray, &SysTray::sigQuit, [&] { order << "quit"; });
    QObject::connect(&tray, &SysTray::sigBlockUI, [&] { order << "block"; });

    tray.entry(SysTray::EntryQuit)->trigger();
    EXPECT_EQ(order, QStringList({"quit"}));
    EXPECT_TRUE(tray.trayMenu()->isEnabled());

    order.clear();
    tray.entry(SysTray::EntryPause)->trigger();
    EXPECT_EQ(order, QStringList({"pause", "block"}));
    EXPECT_FALSE(tray.trayMenu()->isEnabled()) << "the tray's own sigBlockUI blocks it";

    tray.unblockSystemTrayMenu();
    order.clear();
    tray.entry(SysTray::EntryResume)->trigger();
    EXPECT_EQ(order, QStringList({"resume", "block"}));
    EXPECT_FALSE(tray.trayMenu()->isEnabled());
    EXPECT_TRUE(owner.calls.isEmpty());
}

TEST_F(TrayTest, CommandsReachTheOwner) {
    const std::pair<SysTray::Entry, const char*> rows[] = {
        {SysTray::EntryAbout, "showAbout"},
        {SysTray::EntryPreference, "showPreferenceFromManage"},
        {SysTray::EntryHelp, "showHelpPage"},
        {SysTray::EntryNewShare, "showPreferenceFromManage"},
    };
    for (const auto& [entry, call] : rows) {
        owner.calls.clear();
        tray.entry(entry)->trigger();
        EXPECT_EQ(owner.calls, QStringList({call})) << "entry " << entry;
    }
    tray.setNewShareActionVisible(true);
    EXPECT_TRUE(tray.entry(SysTray::EntryNewShare)->isVisible());
    tray.setNewShareActionVisible(false);
    EXPECT_FALSE(tray.entry(SysTray::EntryNewShare)->isVisible());
}

TEST_F(TrayTest, StatusLineTakesTheStatement) {
    tray.setTrayStatusStatement("Up to date");
    EXPECT_EQ(tray.entry(SysTray::EntryStatus)->text(), "Up to date");
    EXPECT_FALSE(tray.entry(SysTray::EntryStatus)->isEnabled());
}

// A long status text arriving while the menu is open does not widen it past the screen: the
// line shows elided (the whole text in its tooltip, and for the owner to read), a short one whole.
TEST_F(TrayTest, ALongStatusLineIsElidedSoTheMenuStaysOnTheScreen) {
    constexpr int kScreen = 600;
    tray.setScreenWidth(kScreen);
    tray.setTrayMode(SysTray::TrayModeNormal);
    QAction* line = tray.entry(SysTray::EntryStatus);
    tray.setTrayStatusStatement(QStringLiteral("Up to date"));
    const QString name = QString(120, QLatin1Char('n')) + QStringLiteral(".txt");
    const QString long_text =
        name + QStringLiteral(" cannot be synced due to access permission denied, or it is in use.");
    tray.setTrayStatusStatement(long_text);
    EXPECT_EQ(tray.trayStatusStatement(), long_text);
    EXPECT_EQ(line->toolTip(), long_text);
    EXPECT_TRUE(tray.trayMenu()->toolTipsVisible());
    EXPECT_TRUE(line->text().contains(QChar(0x2026))) << line->text().toStdString();
    EXPECT_TRUE(line->text().endsWith(QStringLiteral("in use."))) << "the end says what is wrong";
    const QFontMetrics metrics(tray.trayMenu()->font());
    EXPECT_LE(metrics.horizontalAdvance(line->text()), tray.statusLineRoom());
    EXPECT_LE(tray.trayMenu()->sizeHint().width(), kScreen);
    tray.setTrayStatusStatement(QStringLiteral("Paused"));
    EXPECT_EQ(line->text(), QStringLiteral("Paused"));
}

// A status line naming a folder by a long path keeps the folder's own name whole: the folders
// above it are elided, then the words after it; the line stays within the menu's room.
TEST_F(TrayTest, ALongPathOnTheStatusLineKeepsItsNameWhole) {
    StrTable::InitStrTable();
    tray.setScreenWidth(600);
    tray.setTrayMode(SysTray::TrayModeNormal);
    QAction* line = tray.entry(SysTray::EntryStatus);
    const QFontMetrics metrics(tray.trayMenu()->font());
    QString deep = QStringLiteral("/tmp/a/B");
    while (deep.size() < 110) {
        deep += QStringLiteral("/folder");
    }
    const QString folder = deep + QStringLiteral("/Reports");
    struct Case {
        const char* name;
        QString text;
        QString kept; // shown whole at the line's end, after "…/"
    };
    const Case cases[] = {
        {"cannot be written", StrTable::LoadStr(StrTable::status_desc_folder_not_writable).arg(folder),
         QStringLiteral("/Reports cannot be written.")},
        {"replaced by a link", StrTable::LoadStr(StrTable::status_desc_folder_replaced).arg(folder),
         QStringLiteral("/Reports has")},
        {"a short path, a long sentence",
         StrTable::LoadStr(StrTable::status_desc_folder_replaced).arg("/home/u/Docs"),
         QStringLiteral("/Docs has")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tray.setTrayStatusStatement(c.text);
        const QString shown = line->text();
        EXPECT_EQ(line->toolTip(), c.text);
        EXPECT_TRUE(shown.contains(c.kept)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(shown), tray.statusLineRoom()) << shown.toStdString();
    }
}

// The folder's own name on the line as wide as the screen lets the menu be: a 110-character
// name whole on a 1600-pixel screen; a 200-character one elided in its middle, both its ends
// and the words that say what is wrong whole, at every width, also where the path lies far from
// the text's middle (a whole-text elision would lose the name's end there; at 800 pixels that
// text's sentence is longer than the room left beside both ends of the name, and only its end
// gives way); the line never wider than its room nor the menu than the screen.
TEST_F(TrayTest, AFolderNameKeepsTheWidthTheScreenAllows) {
    StrTable::InitStrTable();
    tray.setTrayMode(SysTray::TrayModeNormal);
    QAction* line = tray.entry(SysTray::EntryStatus);
    const QFontMetrics metrics(tray.trayMenu()->font());
    const QString folders = QStringLiteral("/home/ordinary/Docs/B/");
    struct Case {
        const char* name;
        int screen;
        int length;
        int text;        // the status text, with the path as %1
        bool name_whole; // else elided in its middle, both ends kept
        // The words after the name whole; else (a room too narrow for them and both ends of
        // the name) up to their first comma, what is wrong.
        bool after_whole = true;
    };
    const Case cases[] = {
        // The path at the text's end: what is wrong follows the name.
        {"cannot be written, 110 characters, 1600 px", 1600, 110,
         StrTable::status_desc_folder_not_writable, true},
        {"cannot be written, 200 characters, 1600 px", 1600, 200,
         StrTable::status_desc_folder_not_writable, false},
        {"cannot be written, 200 characters, 1024 px", 1024, 200,
         StrTable::status_desc_folder_not_writable, false},
        {"cannot be written, 200 characters, 800 px", 800, 200,
         StrTable::status_desc_folder_not_writable, false},
        // The path near the text's start, a long sentence after it.
        {"replaced, 200 characters, 1600 px", 1600, 200, StrTable::status_desc_folder_replaced,
         false},
        {"replaced, 200 characters, 1024 px", 1024, 200, StrTable::status_desc_folder_replaced,
         false},
        {"replaced, 200 characters, 800 px", 800, 200, StrTable::status_desc_folder_replaced,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tray.setScreenWidth(c.screen);
        const QString name = longName(c.length);
        ASSERT_EQ(name.size(), c.length);
        const QString text_template = StrTable::LoadStr(c.text);
        const QString before = text_template.left(text_template.indexOf(QStringLiteral("%1")));
        const QString after = text_template.mid(text_template.indexOf(QStringLiteral("%1")) + 2);
        const QString text = before + folders + name + after;
        tray.setTrayStatusStatement(text);
        const QString shown = line->text();
        EXPECT_EQ(line->toolTip(), text);
        EXPECT_LE(metrics.horizontalAdvance(shown), tray.statusLineRoom()) << shown.toStdString();
        EXPECT_LE(tray.trayMenu()->sizeHint().width(), c.screen) << shown.toStdString();
        // What is wrong and what to do, whole on either side of the path.
        EXPECT_TRUE(shown.startsWith(before)) << shown.toStdString();
        if (c.after_whole) {
            EXPECT_TRUE(shown.endsWith(QStringLiteral("-End") + after)) << shown.toStdString();
        } else {
            EXPECT_TRUE(shown.contains(QStringLiteral("-End") + after.left(after.indexOf(','))))
                << shown.toStdString();
        }
        if (c.name_whole) {
            EXPECT_TRUE(shown.contains(QLatin1Char('/') + name + after)) << shown.toStdString();
        } else {
            EXPECT_FALSE(shown.contains(name)) << shown.toStdString();
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(shown.contains(QStringLiteral("/Begin-"))) << shown.toStdString();
        }
    }
}

// The icon's tooltip names a folder by a long path as the status line does, at each screen
// width: within the line's room, the words before and after the path whole, the name cut in its
// middle with both its ends; a short text whole, under the program's name.
TEST_F(TrayTest, TheIconsTooltipShortensALongPathAsTheLineDoes) {
    StrTable::InitStrTable();
    const QString app = StrTable::LoadStr(StrTable::app_name);
    const QFontMetrics tip(QToolTip::font());
    const QString text_template = StrTable::LoadStr(StrTable::status_desc_folder_missing);
    const QString before = text_template.left(text_template.indexOf(QStringLiteral("%1")));
    const QString after = text_template.mid(text_template.indexOf(QStringLiteral("%1")) + 2);
    const QString text =
        text_template.arg(QStringLiteral("/home/ordinary/Docs/B/") + longName(200));
    for (const int screen : {1600, 1024, 800}) {
        SCOPED_TRACE(screen);
        tray.setScreenWidth(screen);
        tray.setStatusToolTip(text);
        const QStringList lines = tray.toolTip().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << tray.toolTip().toStdString();
        EXPECT_EQ(lines[0], app);
        const QString shown = lines[1];
        EXPECT_LE(tip.horizontalAdvance(shown), tray.statusLineRoom()) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(before)) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("-End") + after)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("/Begin-"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    }
    tray.setStatusToolTip(QStringLiteral("Up to date"));
    EXPECT_EQ(tray.toolTip(), app + QStringLiteral("\nUp to date"));
}

// Widths as a display may give them: each part as the font measures it, a whole line wider than
// its parts, the more so the longer it is (hinting and kerning add up along a line).
class OvershootingMeasure : public LineMeasure {
public:
    explicit OvershootingMeasure(const QFont& font) : m_metrics(font) {}
    int width(const QString& text) const override {
        const auto n = static_cast<int>(text.size());
        return m_metrics.horizontalAdvance(text) + n * n / 400;
    }
    QString elided(const QString& text, Qt::TextElideMode mode, int room) const override {
        return m_metrics.elidedText(text, mode, room);
    }
    int averageCharWidth() const override { return m_metrics.averageCharWidth(); }

private:
    QFontMetrics m_metrics;
};

// A line measured wider than its parts still keeps what is wrong and what to do whole: the
// folders above the name give up the pixels the whole line overshoots, then the name (both its
// ends kept), never the words; the line fits its room as measured whole.
TEST_F(TrayTest, ALineMeasuredWiderThanItsPartsCutsTheNameNotTheReason) {
    StrTable::InitStrTable();
    const QFontMetrics font(tray.trayMenu()->font());
    const OvershootingMeasure measure(tray.trayMenu()->font());
    QString deep = QStringLiteral("/home/ordinary");
    while (deep.size() < 110) {
        deep += QStringLiteral("/folder");
    }
    struct Case {
        const char* name;
        int text; // with the path as %1
        int room;
        bool long_name; // a 200-character name below a short path; else "Reports" below a deep one
    };
    const Case cases[] = {
        // The name gives way.
        {"missing, 1500 px", StrTable::status_desc_folder_missing, 1500, true},
        {"missing, 950 px", StrTable::status_desc_folder_missing, 950, true},
        {"missing, 700 px", StrTable::status_desc_folder_missing, 700, true},
        {"cannot be written, 1500 px", StrTable::status_desc_folder_not_writable, 1500, true},
        {"cannot be written, 700 px", StrTable::status_desc_folder_not_writable, 700, true},
        {"replaced, 1500 px", StrTable::status_desc_folder_replaced, 1500, true},
        {"replaced, 950 px", StrTable::status_desc_folder_replaced, 950, true},
        // The folders above a short name give way; the name stays whole.
        {"deep, missing, 700 px", StrTable::status_desc_folder_missing, 700, false},
        {"deep, replaced, 950 px", StrTable::status_desc_folder_replaced, 950, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text_template = StrTable::LoadStr(c.text);
        const QString before = text_template.left(text_template.indexOf(QStringLiteral("%1")));
        const QString after = text_template.mid(text_template.indexOf(QStringLiteral("%1")) + 2);
        const QString path = c.long_name ? QStringLiteral("/home/ordinary/Docs/B/") + longName(200)
                                         : deep + QStringLiteral("/Reports");
        const QString text = before + path + after;
        // The case is one the passes must mend: the parts fit where the whole does not.
        const QString parts_fit = elideStatusLine(text, font, c.room);
        ASSERT_GT(measure.width(parts_fit), c.room) << parts_fit.toStdString();
        const QString shown = elideStatusLine(text, measure, c.room);
        EXPECT_LE(measure.width(shown), c.room) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(before)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        if (c.long_name) {
            EXPECT_TRUE(shown.endsWith(QStringLiteral("-End") + after)) << shown.toStdString();
            EXPECT_TRUE(shown.contains(QStringLiteral("/Begin-"))) << shown.toStdString();
        } else {
            EXPECT_TRUE(shown.endsWith(QStringLiteral("/Reports") + after)) << shown.toStdString();
            // The folders keep what room is left: the path's start shows, not only "…/".
            EXPECT_TRUE(shown.startsWith(before + QStringLiteral("/home/"))) << shown.toStdString();
        }
    }
}

TEST_F(TrayTest, OnlyADoubleClickAfterTheWizardOpensTheSyncFolder) {
    const QSystemTrayIcon::ActivationReason others[] = {
        QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick,
        QSystemTrayIcon::Unknown};
    owner.wizard_done = false;
    emit tray.activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(owner.calls.isEmpty()) << "before the wizard is done";

    owner.wizard_done = true;
    for (auto reason : others) {
        emit tray.activated(reason);
    }
    EXPECT_TRUE(owner.calls.isEmpty()) << "not a double click";
    emit tray.activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(owner.calls, QStringList({"openSyncFolder"}));
}

} // namespace
