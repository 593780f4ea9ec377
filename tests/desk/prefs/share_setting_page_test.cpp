// The control centre's share page on a real settings database: rows by view id with their
// texts, boxes, buttons and status; the dirty test; Apply splitting sessions to enable and to
// disable and storing a folder-only change without sending it (the folder to open following
// it); removal only on Ok; a shorter listing shrinking the table; nothing asked with no server
// chosen; the status column and its tool tip; the read-only mark at every display factor.
#include "desk/app/choose_folder_steps.h"
#include "desk/app/system_settings.h"
#include "desk/prefs/session_setting_btn.h"
#include "desk/prefs/share_setting_page.h"
#include "desk/prefs/share_table.h"
#include "desk/widgets/marv_button.h"
#include "share_fixture.h"
#include "support/painted_extent.h"
#include "support/sqlite_shell.h"

#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolTip>

namespace {

constexpr int32_t kUsed = SessionInfo::kUsed;
constexpr int32_t kEnabled = SessionInfo::kEnabled;
constexpr int32_t kReadOnly = SessionInfo::kReadOnly;

class ShareSettingPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        fillShareStrings();
        conn = db.addConnection("KX-A");
        owner.conn_id = conn;
        // Stored out of view order: the page sorts by view id.
        music = db.addSession(conn, "music", 12, home + "/music", kUsed);
        homes = db.addSession(conn, "home", 3, home + "/Orvanta", kUsed | kEnabled);
        photo = db.addSession(conn, "photo", 7, home + "/photo", kUsed | kEnabled | kReadOnly);
    }

    void load() { page.loadShareTable(); }
    ShareTable& table() { return *page.shareTable(); }

    ScriptedPrompts prompts;
    ScopedPrompts scoped{prompts};
    ShareScaler scaler{1.0};
    SettingsDatabase db;
    FixedOwner owner;
    ShareSettingPage page{&owner, scaler.dpi()};
    uint64_t conn = 0, music = 0, homes = 0, photo = 0;
    const std::string home = QDir::homePath().toStdString();
};

TEST_F(ShareSettingPageTest, RowsFollowViewOrderWithTheirTextsBoxesAndButtons) {
    ASSERT_EQ(SystemDB::setSessionStatus(homes, 1), 0);
    ASSERT_EQ(SystemDB::setSessionStatus(photo, 2), 0);
    load();
    ASSERT_EQ(table().rowCount(), 3);
    struct Row {
        uint64_t id;
        QString share;
        std::string folder;
        bool checked;
        bool folder_btn;
        bool remove_btn;
        QString status;
        QColor colour;
        bool read_only_icon;
    };
    const Row rows[] = {
        {homes, "home/Orvanta", home + "/Orvanta", true, false, false,
         StrTable::LoadStr(StrTable::tray_uptodate), QColor(0x1C, 0xA6, 0x00), false},
        {photo, "photo", home + "/photo", true, false, false,
         StrTable::LoadStr(StrTable::try_syncing), QColor(0x00, 0x86, 0xE5), true},
        {music, "music", home + "/music", false, true, true, QString(), QColor(), false},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Row& r = rows[i];
        EXPECT_EQ(page.getSessionRowId(i), r.id);
        EXPECT_EQ(table().getItemText(i, ShareTable::COL_SHARE), r.share);
        EXPECT_EQ(table().table()->item(i, ShareTable::COL_SHARE)->toolTip(), r.share);
        EXPECT_EQ(table().getItemText(i, ShareTable::COL_FOLDER), QString::fromStdString(r.folder));
        EXPECT_EQ(page.getSyncfolder(i), ustring(r.folder));
        EXPECT_EQ(table().isRowChecked(i), r.checked);
        EXPECT_TRUE(table().rowCheckBox(i)->isEnabled());
        EXPECT_EQ(table().rowButtons(i)->folderButton()->isEnabled(), r.folder_btn);
        EXPECT_EQ(table().rowButtons(i)->removeButton()->isEnabled(), r.remove_btn);
        EXPECT_TRUE(table().rowButtons(i)->selectiveSyncButton()->isEnabled());
        EXPECT_EQ(table().getItemText(i, ShareTable::COL_STATUS), r.status);
        if (r.colour.isValid()) {
            EXPECT_EQ(table().table()->item(i, ShareTable::COL_STATUS)->foreground().color(),
                      r.colour);
        }
        EXPECT_EQ(!table().table()->item(i, ShareTable::COL_SHARE)->icon().isNull(),
                  r.read_only_icon);
    }
    EXPECT_FALSE(page.isDirty());
    EXPECT_FALSE(page.applyButton()->isEnabled());
}

// A paused server says so over a syncing session, in blue; an error shows red.
TEST_F(ShareSettingPageTest, StatusComesFromTheConnectionFirst) {
    ASSERT_EQ(SystemDB::setSessionStatus(homes, 2), 0);
    ASSERT_EQ(SystemDB::setConnectionStatus(conn, 2), 0);
    ASSERT_EQ(SystemDB::setSessionErr(photo, -3), 0);
    load();
    EXPECT_EQ(table().getItemText(0, ShareTable::COL_STATUS),
              StrTable::LoadStr(StrTable::tray_status_paused));
    EXPECT_EQ(table().table()->item(0, ShareTable::COL_STATUS)->foreground().color(),
              QColor(0x00, 0x86, 0xE5));
    EXPECT_EQ(table().getItemText(1, ShareTable::COL_STATUS),
              StrTable::LoadStr(StrTable::msg_quotafull));
    EXPECT_EQ(table().table()->item(1, ShareTable::COL_STATUS)->foreground().color(),
              QColor(Qt::red));
}

// The status of an enabled row by what the database holds: an error of either the server or the
// share shows red over any status, and a paused server shows blue.
TEST_F(ShareSettingPageTest, StatusTextAndColourPerStoredState) {
    struct Case {
        const char* name;
        int connection_status;
        int connection_err;
        int session_status;
        int session_err;
        int text;
        QColor colour;
    };
    const QColor red(Qt::red);
    const QColor blue(0x00, 0x86, 0xE5);
    const Case cases[] = {
        {"server cut off", 0, -1, 1, 0, StrTable::err_disconn, red},
        {"server refused the account", 0, -6, 2, 0, StrTable::err_auth_short, red},
        {"server error over a share error", 0, -7, 1, -3, StrTable::err_ssl_verify_fail, red},
        {"share quota", 0, 0, 1, -3, StrTable::msg_quotafull, red},
        {"server paused", 2, 0, 2, 0, StrTable::tray_status_paused, blue},
        {"up to date", 0, 0, 1, 0, StrTable::tray_uptodate, QColor(0x1C, 0xA6, 0x00)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SystemDB::setConnectionStatus(conn, c.connection_status), 0);
        ASSERT_EQ(SystemDB::setConnectionErr(conn, c.connection_err), 0);
        ASSERT_EQ(SystemDB::setSessionStatus(homes, c.session_status), 0);
        ASSERT_EQ(SystemDB::setSessionErr(homes, c.session_err), 0);
        load();
        EXPECT_EQ(table().getItemText(0, ShareTable::COL_STATUS), StrTable::LoadStr(c.text));
        EXPECT_EQ(table().table()->item(0, ShareTable::COL_STATUS)->foreground().color(),
                  c.colour);
    }
}

// A refresh reads each row's read-only mark again: the icon follows the stored attribute.
TEST_F(ShareSettingPageTest, ARefreshReadsTheReadOnlyMarkAgain) {
    load();
    const auto icon = [this](int row) {
        return !table().table()->item(row, ShareTable::COL_SHARE)->icon().isNull();
    };
    ASSERT_FALSE(icon(0));
    ASSERT_TRUE(icon(1));
    const auto setAttribute = [](uint64_t id, int32_t attribute) {
        SessionInfo s;
        ASSERT_EQ(SystemDB::getSessionInfoBySessionID(id, s), 0);
        s.attribute = attribute;
        ASSERT_EQ(SystemDB::updateSessionInfo(s), 0);
    };
    setAttribute(homes, kUsed | kEnabled | kReadOnly);
    setAttribute(photo, kUsed | kEnabled);
    page.refreshShareTable();
    EXPECT_TRUE(icon(0)) << "home became read-only";
    EXPECT_FALSE(icon(1)) << "photo may be written again";
}

// A tool tip open over a status shows the new status once it changes, and goes when the status
// goes; a tip over another row's cell with the same old text is left alone.
TEST_F(ShareSettingPageTest, AnOpenToolTipFollowsTheStatusBelowIt) {
    ASSERT_EQ(SystemDB::setSessionErr(homes, -6), 0);
    ASSERT_EQ(SystemDB::setSessionErr(photo, -6), 0);
    load();
    page.resize(560, 300);
    page.show();
    QTableWidget* view = table().table();
    const QString missing =
        WithChooseFolderSteps(StrTable::LoadStr(StrTable::err_folder_missing_short));
    ASSERT_EQ(table().getItemText(0, ShareTable::COL_STATUS), missing);
    const auto hover = [&](int row) {
        const QRect cell = view->visualItemRect(view->item(row, ShareTable::COL_STATUS));
        // Near the cell's top left: the cell stays under the pointer when its row grows or
        // shrinks with the status's lines.
        const QPoint at = view->viewport()->mapToGlobal(cell.topLeft() + QPoint(4, 4));
        QCursor::setPos(at);
        QToolTip::showText(at, missing, view->viewport(), cell);
        return QToolTip::isVisible() && QToolTip::text() == missing;
    };
    ASSERT_TRUE(hover(0));
    ASSERT_EQ(SystemDB::setSessionErr(homes, 0), 0);
    ASSERT_EQ(SystemDB::setSessionStatus(homes, 1), 0);
    page.refreshShareTable();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), StrTable::LoadStr(StrTable::tray_uptodate));

    // Over row 1 (still missing): row 0 changing again leaves that tip as it is.
    ASSERT_TRUE(hover(1));
    ASSERT_EQ(SystemDB::setSessionStatus(homes, 2), 0);
    page.refreshShareTable();
    EXPECT_EQ(QToolTip::text(), missing);

    // The share disabled: its status and the tip over it go.
    SessionInfo s;
    ASSERT_EQ(SystemDB::getSessionInfoBySessionID(photo, s), 0);
    s.attribute = kUsed;
    ASSERT_EQ(SystemDB::updateSessionInfo(s), 0);
    load();
    EXPECT_TRUE(table().getItemText(1, ShareTable::COL_STATUS).isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
    QToolTip::hideText();
}

// The read-only mark beside a shared folder's name grows with the display factor (the wizard's
// sync-folder page shows it through the same table).
TEST_F(ShareSettingPageTest, TheReadOnlyMarkScalesWithTheDisplay) {
    QSize atOne;
    for (const double factor : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(factor);
        ShareScaler scaled(factor);
        ShareSettingPage shown(&owner, scaled.dpi());
        shown.loadShareTable();
        shown.resize(static_cast<int>(560 * factor), static_cast<int>(300 * factor));
        shown.show();
        QTableWidget* view = shown.shareTable()->table();
        ASSERT_FALSE(view->item(1, ShareTable::COL_SHARE)->icon().isNull()) << "photo is read-only";
        shown.shareTable()->setItemText(1, ShareTable::COL_SHARE, QString()); // the mark alone
        view->clearSelection();
        QWidget* cells = view->viewport();
        const QRect cell = view->visualItemRect(view->item(1, ShareTable::COL_SHARE));
        const QPoint background(cells->width() - 2, cells->height() - 2);
        ASSERT_LT(view->visualItemRect(view->item(2, ShareTable::COL_SHARE)).bottom(),
                  background.y());
        const QSize drawn = painted_extent::paintedBox(cells, cell, background).size();
        if (factor == 1.0) {
            atOne = drawn;
        } else {
            painted_extent::expectGrown(atOne, drawn, factor, "read-only mark");
        }
        shown.hide();
    }
}

// A new folder the settings database refuses to store: that row is not sent (the daemon would
// sync a folder the database does not know), the other rows are, and the row stays dirty.
TEST_F(ShareSettingPageTest, ARowWhoseNewFolderCannotBeStoredIsNotSent) {
    load();
    // The database itself refuses the change of music's row.
    (void)testsupport::sqliteShell(db.path(),
                                   "CREATE TRIGGER refuse_music BEFORE UPDATE ON session_table WHEN "
                             "OLD.id = " +
                                 std::to_string(music) +
                                 " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const std::string moved = home + "/moved-music";
    prompts.folders = {QString::fromStdString(moved)};
    table().rowButtons(2)->folderButton()->click();
    table().rowCheckBox(2)->click(); // music on, with the new folder
    table().rowCheckBox(0)->click(); // home off
    QSignalSpy set(&page, &ShareSettingPage::sigSetSession);
    page.applyButton()->click();
    ASSERT_EQ(set.count(), 1);
    const auto enable = set.at(0).at(0).value<QVector<SessionInfo>>();
    const auto disable = set.at(0).at(1).value<QVector<SessionInfo>>();
    EXPECT_TRUE(enable.isEmpty()) << "music went out with a folder nobody stored";
    ASSERT_EQ(disable.size(), 1);
    EXPECT_EQ(disable[0].session_id, homes);
    EXPECT_EQ(testsupport::sqliteShell(db.path(), "SELECT sync_folder FROM session_table WHERE id=" +
                                                      std::to_string(music) + ";"),
              home + "/music/\n");
    EXPECT_EQ(page.getSyncfolder(2), ustring(home + "/music"));
    EXPECT_TRUE(page.isDirty()) << "kept for another Apply";
}

TEST_F(ShareSettingPageTest, DirtyAfterAnOddNumberOfTogglesOrAChangedFolder) {
    load();
    struct Case {
        const char* name;
        int toggles;
        bool change_folder;
        bool dirty;
    };
    const Case cases[] = {
        {"nothing", 0, false, false},
        {"toggled once", 1, false, true},
        {"toggled twice", 2, false, false},
        {"folder changed", 0, true, true},
        {"toggled twice and folder changed", 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load();
        for (int i = 0; i < c.toggles; ++i) {
            table().rowCheckBox(0)->click(); // home: enabled, so the first click clears it
        }
        if (c.change_folder) {
            const std::string other = home + "/elsewhere";
            prompts.folders = {QString::fromStdString(other)};
            table().rowButtons(2)->folderButton()->click();
            EXPECT_EQ(table().getItemText(2, ShareTable::COL_FOLDER), QString::fromStdString(other));
        }
        EXPECT_EQ(page.isDirty(), c.dirty);
        EXPECT_EQ(page.applyButton()->isEnabled(), c.dirty);
    }
}

TEST_F(ShareSettingPageTest, ApplySplitsEnableAndDisable) {
    load();
    table().rowCheckBox(0)->click(); // home off
    table().rowCheckBox(2)->click(); // music on
    ASSERT_TRUE(table().isRowChecked(2));
    QSignalSpy set(&page, &ShareSettingPage::sigSetSession);
    QSignalSpy block(&page, &ShareSettingPage::sigBlockUI);
    page.applyButton()->click();
    ASSERT_EQ(set.count(), 1);
    EXPECT_EQ(block.count(), 1);
    const auto enable = set.at(0).at(0).value<QVector<SessionInfo>>();
    const auto disable = set.at(0).at(1).value<QVector<SessionInfo>>();
    ASSERT_EQ(enable.size(), 1);
    EXPECT_EQ(enable[0].session_id, music);
    ASSERT_EQ(disable.size(), 1);
    EXPECT_EQ(disable[0].session_id, homes);
    EXPECT_FALSE(page.isDirty()) << "the flags are cleared";
    EXPECT_FALSE(page.applyButton()->isEnabled());
}

// A folder changed alone is written to the settings database and nothing is sent; a folder
// changed with the box goes out with the new folder.
TEST_F(ShareSettingPageTest, AFolderOnlyChangeIsStoredNotSent) {
    load();
    const std::string moved = home + "/moved-music";
    prompts.folders = {QString::fromStdString(moved)};
    table().rowButtons(2)->folderButton()->click();
    ASSERT_TRUE(page.applyButton()->isEnabled());
    QSignalSpy set(&page, &ShareSettingPage::sigSetSession);
    QSignalSpy block(&page, &ShareSettingPage::sigBlockUI);
    page.applyButton()->click();
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(block.count(), 0);
    EXPECT_FALSE(page.applyButton()->isEnabled());
    EXPECT_EQ(testsupport::sqliteShell(db.path(), "SELECT sync_folder FROM session_table WHERE id=" +
                                                      std::to_string(music) + ";"),
              moved + "/\n");
    EXPECT_EQ(page.getSyncfolder(2), ustring(moved));

    const std::string again = home + "/music-again";
    prompts.folders = {QString::fromStdString(again)};
    table().rowButtons(2)->folderButton()->click();
    table().rowCheckBox(2)->click();
    page.applyButton()->click();
    ASSERT_EQ(set.count(), 1);
    const auto enable = set.at(0).at(0).value<QVector<SessionInfo>>();
    ASSERT_EQ(enable.size(), 1);
    EXPECT_EQ(enable[0].sync_folder, ustring(again));
}

// Another folder chosen for a share moves the folder the tray opens along with it when it named
// the share's old folder (as stored, with or without a trailing slash): a later start opens the
// folder that is synced. One naming another folder, or none, stays; so does the folder to open
// when the new folder could not be stored.
TEST_F(ShareSettingPageTest, ChoosingAnotherFolderMovesTheFolderToOpenAlongWithIt) {
    const std::string moved = home + "/moved-music";
    struct Case {
        const char* name;
        std::string open_before;
        bool refused; // the database refuses the share's new folder
        std::string open_after;
    };
    const Case cases[] = {
        {"it named the old folder", home + "/music", false, moved},
        {"it named the old folder with a slash", home + "/music/", false, moved},
        {"it named another share's folder", home + "/Orvanta", false, home + "/Orvanta"},
        {"it named a folder inside the old one", home + "/music/live", false, home + "/music/live"},
        {"it named none", "", false, ""},
        {"the new folder was not stored", home + "/music", true, home + "/music"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)testsupport::sqliteShell(db.path(), "DROP TRIGGER IF EXISTS refuse_music;");
        SessionInfo music_row;
        ASSERT_EQ(SystemDB::getSessionInfoBySessionID(music, music_row), 0);
        music_row.sync_folder = home + "/music";
        ASSERT_EQ(SystemDB::updateSessionInfo(music_row), 0);
        GeneralOptions options;
        options.open_folder = c.open_before;
        ASSERT_EQ(SystemSettings::setGeneralOption(options), 0);
        if (c.refused) {
            (void)testsupport::sqliteShell(
                db.path(), "CREATE TRIGGER refuse_music BEFORE UPDATE ON session_table WHEN "
                           "OLD.id = " +
                               std::to_string(music) +
                               " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        }
        load();
        prompts.folders = {QString::fromStdString(moved)};
        table().rowButtons(2)->folderButton()->click();
        page.applyButton()->click();
        GeneralOptions stored;
        ASSERT_EQ(SystemDB::getGeneralOptions(stored), 0);
        EXPECT_EQ(stored.open_folder, ustring(c.open_after));
        EXPECT_EQ(SystemSettings::getGeneralOption().open_folder, ustring(c.open_after));
    }
    (void)testsupport::sqliteShell(db.path(), "DROP TRIGGER IF EXISTS refuse_music;");
    SystemSettings::resetForTesting();
}

// Ok removes the session's data through the daemon manager; No, Escape and a closed box
// (all the safe answer, or none) remove nothing.
TEST_F(ShareSettingPageTest, RemovalOnlyOnOk) {
    load();
    struct Case {
        const char* name;
        int answer;
        bool removes;
    };
    const Case cases[] = {
        {"Ok", 0, true}, {"No", 1, false}, {"Escape", 1, false}, {"closed", -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy remove(&page, &ShareSettingPage::sigIssueRemoveSessionEnv);
        QSignalSpy block(&page, &ShareSettingPage::sigBlockUI);
        prompts.answers = {c.answer};
        table().rowButtons(2)->removeButton()->click();
        if (c.removes) {
            ASSERT_EQ(remove.count(), 1);
            EXPECT_EQ(remove.at(0).at(0).value<quint64>(), music);
            EXPECT_EQ(block.count(), 1);
        } else {
            EXPECT_EQ(remove.count(), 0);
            EXPECT_EQ(block.count(), 0);
        }
    }
}

TEST_F(ShareSettingPageTest, FewerSessionsShrinkTheTable) {
    load();
    ASSERT_EQ(table().rowCount(), 3);
    ASSERT_EQ(SystemDB::deleteSession(photo), 0);
    load();
    ASSERT_EQ(table().rowCount(), 2);
    EXPECT_EQ(table().getItemText(0, ShareTable::COL_SHARE), "home/Orvanta");
    EXPECT_EQ(table().getItemText(1, ShareTable::COL_SHARE), "music");
    EXPECT_EQ(page.sessions().size(), 2u);
    // The row widgets are reused: the second row's box now belongs to music.
    table().rowCheckBox(1)->click();
    EXPECT_TRUE(page.isDirty());
}

TEST_F(ShareSettingPageTest, ShowingAsksForAListingOnlyWithAServerChosen) {
    for (quint64 chosen : {quint64{0}, quint64{conn}}) {
        SCOPED_TRACE(chosen);
        owner.conn_id = chosen;
        QSignalSpy list(&page, &ShareSettingPage::sigIssueListView);
        QSignalSpy blocker(&page, &ShareSettingPage::sigBlockShareLoadUI);
        page.show();
        page.hide();
        page.reloadShareTable();
        page.loadShareTable();
        if (chosen == 0) {
            EXPECT_EQ(list.count(), 0);
            EXPECT_EQ(blocker.count(), 0);
            EXPECT_EQ(table().rowCount(), 0) << "nothing loaded";
        } else {
            ASSERT_EQ(list.count(), 2);
            EXPECT_EQ(list.at(0).at(0).value<quint64>(), conn);
            EXPECT_EQ(blocker.count(), 2);
            EXPECT_EQ(table().rowCount(), 3);
        }
    }
}

} // namespace
