// Pictures for a person to look at (scripts/screenshots copies them out): the context menu in the
// states a person meets (up to date, syncing, paused, connection error, folder missing), the
// help, about and information windows, the first-run wizard's welcome page, its welcome,
// connection, finish and sync-folder pages and the control centre's share page at display
// factors 1.0, 1.5 and 2.0, and a
// sheet of the sixteen tray images. No test compares pixels; each
// picture must be written and show more than one colour.
#include "clientdb/system_db.h"
#include "desk/prefs/share_fixture.h"
#include "desk/prefs/share_setting_page.h"
#include "desk/prefs/share_table.h"
#include "desk/shell/about_window.h"
#include "desk/shell/connection_setting_page.h"
#include "desk/shell/help_window.h"
#include "desk/shell/info_dialog.h"
#include "desk/shell/no_tray_window.h"
#include "desk/shell/sync_folder_page.h"
#include "desk/shell/sys_tray.h"
#include "desk/shell/wizard.h"
#include "desk/shell/wizard_pages.h"
#include "desk/widgets/image_catalog.h"
#include "shell_fixture.h"
#include "support/screenshot_file.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kOut = QStringLiteral(ORVANTA_SHELL_SCREENSHOTS);

void save(const QImage& image, const QString& name) {
    savePicture(kOut, image, name);
}

QImage grabbed(QWidget& widget) {
    if (qobject_cast<QMenu*>(&widget) != nullptr) {
        // A menu pops up at its size hint; adjustSize would hold a window to two thirds of the
        // screen.
        widget.resize(widget.sizeHint());
    } else {
        widget.adjustSize();
    }
    widget.show();
    const QImage image = widget.grab().toImage();
    widget.hide();
    return image;
}

// The pictures side by side on white.
QImage sideBySide(const QList<QImage>& images) {
    int width = 0;
    int height = 0;
    for (const QImage& image : images) {
        width += image.width() + 16;
        height = std::max(height, image.height());
    }
    QImage sheet(width + 16, height + 32, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    int x = 16;
    for (const QImage& image : images) {
        p.drawImage(x, 16, image);
        x += image.width() + 16;
    }
    return sheet;
}

// The states of the tray a person meets, each with the icon, mode and text the tray status
// table gives it: up to date, syncing with a file in transfer, paused, a connection error, a
// sync folder gone missing (a share held, named as the control centre names it), one replaced
// by a link, a folder with no space left and one with a long name that cannot be written, on a
// 1600-pixel screen.
TEST(Screenshots, ContextMenuInTheStatesAPersonMeets) {
    fillStringTable();
    RecordingOwner owner;
    SysTray tray(&owner, kStageImages);
    tray.addTrayRecentFile("docs: budget-2026.ods", "/home/u/Orvanta/docs/budget-2026.ods", true);
    tray.addTrayRecentFile("docs: old notes.txt", "/home/u/Orvanta/docs/old notes.txt", false);
    tray.addTrayRecentFile("photos: a very long holiday picture name from the beach.jpg",
                           "/home/u/Orvanta/photos/x.jpg", true);
    const QList<SysTray::process_file_t> transfer = {
        {"/home/u/Orvanta/docs/report.pdf", "/home/u/Orvanta/docs", "uploading", "1.20", "42"},
    };
    struct State {
        int mode;
        int icon;
        QString statement;
        bool transfers;
        const char* file;
    };
    const State states[] = {
        {SysTray::TrayModeNormal, SysTray::ICON_UPTODATE, StrTable::LoadStr(StrTable::tray_uptodate),
         false, "tray_menu_uptodate.png"},
        {SysTray::TrayModeNormal, SysTray::ICON_SYNCING,
         StrTable::LoadStr(StrTable::tray_syncing_file_cnt).arg(1), true,
         "tray_menu_syncing.png"},
        {SysTray::TrayModePause, SysTray::ICON_PAUSE,
         StrTable::LoadStr(StrTable::tray_status_paused), false, "tray_menu_paused.png"},
        {SysTray::TrayModeErr, SysTray::ICON_DISCONN, StrTable::LoadStr(StrTable::err_disconn),
         false, "tray_menu_connection_error.png"},
        {SysTray::TrayModeNormal, SysTray::ICON_ABNORMAL,
         StrTable::LoadStr(StrTable::status_desc_folder_missing).arg("/home/u/Orvanta/docs"),
         false, "tray_menu_folder_missing.png"},
        {SysTray::TrayModeNormal, SysTray::ICON_ABNORMAL,
         StrTable::LoadStr(StrTable::status_desc_folder_no_space)
             .arg("/home/u/Orvanta/docs/films"),
         false, "tray_menu_folder_no_space.png"},
        // A folder's own name of 110 characters, whole on a 1600-pixel screen.
        {SysTray::TrayModeNormal, SysTray::ICON_ABNORMAL,
         StrTable::LoadStr(StrTable::status_desc_folder_not_writable)
             .arg("/home/u/Orvanta/docs/B/Quarterly reports of the regional offices, with all "
                  "their appendices, kept read-only for the external auditors"),
         false, "tray_menu_folder_long_name.png"},
        {SysTray::TrayModeNormal, SysTray::ICON_ABNORMAL,
         StrTable::LoadStr(StrTable::status_desc_folder_replaced).arg("/home/u/Orvanta/docs"),
         false, "tray_menu_folder_replaced.png"},
    };
    tray.setScreenWidth(1600);
    for (const State& state : states) {
        SCOPED_TRACE(state.file);
        tray.setTrayMode(state.mode);
        tray.setTrayIcon(state.icon, false);
        tray.setTrayStatusStatement(state.statement);
        tray.updateTrayProcessFile(state.transfers ? transfer : QList<SysTray::process_file_t>{});
        QList<QImage> parts{tray.icon().pixmap(32, 32).toImage(), grabbed(*tray.trayMenu())};
        if (state.mode == SysTray::TrayModeNormal) {
            parts << grabbed(*tray.recentFileMenu());
        }
        save(sideBySide(parts), state.file);
    }
}

// The lines of a share that needs the person, each at the width of a 1600, 1024 and 800-pixel
// screen: its folder found empty where files were synced, an item whose name is not valid UTF-8
// (named as the daemon escapes it, with its reason), a folder with a 200-character name that
// cannot be written (both ends of the name and what is wrong kept).
TEST(Screenshots, StatusLinesAtThreeScreenWidths) {
    fillStringTable();
    RecordingOwner owner;
    SysTray tray(&owner, kStageImages);
    QString long_name = QStringLiteral("Begin-");
    while (long_name.size() < 196) {
        long_name += QLatin1Char(static_cast<char>('a' + long_name.size() % 26));
    }
    long_name += QStringLiteral("-End");
    struct Line {
        QString statement;
        const char* file;
    };
    const Line lines[] = {
        {StrTable::LoadStr(StrTable::status_desc_folder_empty).arg("/home/u/Orvanta/docs"),
         "tray_menu_folder_empty"},
        {StrTable::LoadStr(StrTable::status_desc_item_set_aside)
             .arg("/home/u/Orvanta/docs/bad\\xff\\xfename.txt",
                  "the name is not valid UTF-8; rename it to have it synced"),
         "tray_menu_bad_name"},
        {StrTable::LoadStr(StrTable::status_desc_folder_not_writable)
             .arg("/home/u/Orvanta/docs/B/" + long_name),
         "tray_menu_folder_200_characters"},
    };
    tray.setTrayMode(SysTray::TrayModeNormal);
    tray.setTrayIcon(SysTray::ICON_ABNORMAL, false);
    for (const Line& line : lines) {
        for (int screen : {1600, 1024, 800}) {
            const QString file = QStringLiteral("%1_%2.png").arg(line.file).arg(screen);
            SCOPED_TRACE(file.toStdString());
            tray.setScreenWidth(screen);
            tray.setTrayStatusStatement(line.statement);
            save(sideBySide({tray.icon().pixmap(32, 32).toImage(), grabbed(*tray.trayMenu())}),
                 file);
        }
    }
}

TEST(Screenshots, HelpAboutAndInformationWindows) {
    fillStringTable();
    HelpWindow help(kStageHelp, kStageImages);
    help.show();
    save(help.grab().toImage(), "help_window.png");
    help.hide();

    TestScaler scaler(1.0);
    AboutWindow about(kStageImages, scaler.dpi());
    about.show();
    save(about.grab().toImage(), "about_window.png");
    about.hide();

    QWidget covered;
    CInfoDialog info(&covered, kStageImages);
    info.infoStringSet("Testing the connection to the server...");
    info.setStyleSheet(
        scaler.dpi().getScaledStyleSheet(" CInfoDialog { background-color: white; }"));
    info.show();
    save(info.grab().toImage(), "info_dialog.png");
    info.hide();
}

// The first-run wizard's welcome page with its start button, once the event loop has placed it.
TEST(Screenshots, FirstRunWizardWelcome) {
    fillStringTable();
    SettingsDatabase db; // the sync-folder page numbers its shares from the stored sessions
    RecordingOwner owner;
    TestScaler scaler(1.0);
    Wizard wizard(Wizard::MODE_WIZARD, &owner, scaler.dpi());
    wizard.show();
    QPushButton* start = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QPushButton* button : wizard.findChildren<QPushButton*>()) {
                if (button->isVisible() &&
                    button->text() == StrTable::LoadStr(StrTable::btn_start_now)) {
                    start = button;
                }
            }
            return start != nullptr;
        },
        60000));
    EXPECT_FALSE(wizard.button(QWizard::NextButton)->isVisible());
    save(wizard.grab().toImage(), "wizard_welcome.png");
    // The start button moves the wizard on, as Next would.
    start->click();
    EXPECT_EQ(wizard.currentId(), Wizard::PAGE_CONNECTION);
    wizard.hide();
}

// The sync-folder page over four shares (one read-only, one ticked) and the share page of a
// server with an up-to-date, a paused, a failing and a disabled session.
TEST(Screenshots, SyncFolderAndSharePages) {
    fillStringTable();
    for (double factor : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(factor);
        const QString suffix = QString("_%1.png").arg(factor, 0, 'f', 1);
        SettingsDatabase db;
        TestScaler scaler(factor);
        RecordingOwner owner;
        Wizard wizard(Wizard::MODE_NEW_KX, &owner, scaler.dpi());
        StartOnSyncFolderPage(wizard);
        wizard.show();
        // The background the connection page sets on the way here.
        setWizardBackground(&wizard, DPIinfo::WIZARD_BKG_H, scaler.dpi());
        wizard.syncFolderPage()->shareTable()->rowCheckBox(1)->click();
        QTest::qWait(50); // the page hides Next once the event loop turns
        EXPECT_EQ(wizard.size(), QSize(int(620 * factor), int(420 * factor)));
        save(wizard.grab().toImage(), "wizard_syncfolder" + suffix);
        wizard.hide();

        const uint64_t conn = db.addConnection("KX-A");
        const std::string home = QDir::homePath().toStdString();
        const uint64_t up = db.addSession(conn, "home", 3, home + "/Orvanta",
                                          SessionInfo::kUsed | SessionInfo::kEnabled);
        const uint64_t paused = db.addSession(conn, "photo", 7, home + "/photo",
                                              SessionInfo::kUsed | SessionInfo::kEnabled |
                                                  SessionInfo::kReadOnly);
        const uint64_t failing = db.addSession(conn, "music", 12, home + "/music",
                                               SessionInfo::kUsed | SessionInfo::kEnabled);
        db.addSession(conn, "projects", 15, home + "/projects", SessionInfo::kUsed);
        ASSERT_EQ(SystemDB::setSessionStatus(up, 1), 0);
        ASSERT_EQ(SystemDB::setSessionStatus(paused, 3), 0);
        ASSERT_EQ(SystemDB::setSessionErr(failing, -3), 0);
        FixedOwner centre;
        centre.conn_id = conn;
        ShareSettingPage page(&centre, scaler.dpi());
        page.resize(int(560 * factor), int(300 * factor));
        page.loadShareTable();
        page.show();
        save(page.grab().toImage(), "share_page" + suffix);
        page.hide();
    }
}

// The first-run wizard's welcome, connection and finish pages at display factors 1.0 and 1.5;
// the connection page filled in, after a failed attempt (red message, network settings button).
TEST(Screenshots, WizardPagesAtTwoFactors) {
    fillStringTable();
    RecordingOwner owner;
    for (double factor : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(factor);
        TestScaler scaler(factor);
        const QString suffix = QStringLiteral("_%1.png").arg(factor, 0, 'f', 1);
        SettingsDatabase db;
        Wizard wizard(Wizard::MODE_WIZARD, &owner, scaler.dpi());
        wizard.show();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !wizard.button(QWizard::NextButton)->isVisible(); }, 60000));
        QTest::qWait(0);
        save(wizard.grab().toImage(), "wizard_welcome" + suffix);

        wizard.next();
        ASSERT_EQ(wizard.currentId(), Wizard::PAGE_CONNECTION);
        auto* page = qobject_cast<ConnectionSettingPage*>(wizard.currentPage());
        ASSERT_NE(page, nullptr);
        page->computerNameEdit()->setText(QStringLiteral("office-laptop"));
        page->serverNameEdit()->setText(QStringLiteral("files.example.org:6690"));
        page->userNameEdit()->setText(QStringLiteral("alice"));
        page->passwordEdit()->setText(QStringLiteral("secret"));
        page->setConnErrMsg(StrTable::LoadStr(StrTable::err_network));
        page->showNetworkMgmt();
        QTest::qWait(0);
        save(wizard.grab().toImage(), "wizard_connection" + suffix);
        // A message of two lines keeps both.
        page->setConnErrMsg(StrTable::LoadStr(StrTable::err_link_same_kx));
        QTest::qWait(0);
        save(wizard.grab().toImage(), "wizard_connection_two_lines" + suffix);

        wizard.setStartId(Wizard::PAGE_FINISH);
        wizard.restart();
        ASSERT_EQ(wizard.currentId(), Wizard::PAGE_FINISH);
        // Reached through the pages, the finish page keeps the background the connection page
        // set; going straight to it leaves the welcome page's.
        setWizardBackground(&wizard, DPIinfo::WIZARD_BKG_H, scaler.dpi());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !wizard.button(QWizard::BackButton)->isVisible(); }, 60000));
        save(wizard.grab().toImage(), "wizard_finish" + suffix);
        wizard.hide();
    }
}

TEST(Screenshots, SheetOfTheSixteenTrayImages) {
    QWidget sheet;
    sheet.setStyleSheet("background-color: white;");
    auto* grid = new QGridLayout(&sheet);
    int cell = 0;
    for (const ImageSpec& spec : trayImageSpecs()) {
        const int column = cell / 2;
        const int row = (cell % 2) * 2; // colour above, black and white below
        auto* picture = new QLabel;
        const QPixmap image(kStageImages + spec.file);
        ASSERT_FALSE(image.isNull()) << spec.file;
        picture->setPixmap(image);
        picture->setAlignment(Qt::AlignCenter);
        auto* name = new QLabel(QString(spec.file).remove(".png"));
        name->setAlignment(Qt::AlignCenter);
        name->setStyleSheet("font-size: 9px;");
        grid->addWidget(picture, row, column);
        grid->addWidget(name, row + 1, column);
        ++cell;
    }
    EXPECT_EQ(cell, 16);
    save(grabbed(sheet), "tray_images.png");
}

} // namespace

// The window that stands in for a missing system tray, at display factors 1.0 and 1.5.
TEST(Screenshots, NoTrayWindowAtTwoFactors) {
    for (double factor : {1.0, 1.5}) {
        SCOPED_TRACE(factor);
        TestScaler scaler(factor);
        NoTrayWindow window(scaler.dpi());
        window.show();
        save(grabbed(window), QStringLiteral("no_tray_window_%1.png").arg(factor, 0, 'f', 1));
    }
}
