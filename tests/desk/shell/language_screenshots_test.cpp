// Pictures in other languages for scripts/screenshots (German and Japanese unless
// ORVANTA_SCREENSHOT_LANGUAGES names others): the first-run wizard's welcome, connection, finish
// and sync-folder pages at display factors 1.0 and 1.5, and the tray menu, each named with its
// language code. No test compares pixels.
#include "clientdb/system_db.h"
#include "desk/prefs/share_fixture.h"
#include "desk/shell/connection_setting_page.h"
#include "desk/shell/sync_folder_page.h"
#include "desk/shell/sys_tray.h"
#include "desk/shell/wizard.h"
#include "desk/shell/wizard_pages.h"
#include "shell_fixture.h"
#include "support/screenshot_file.h"
#include "support/text_fit.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kOut = QStringLiteral(ORVANTA_SHELL_SCREENSHOTS);

// Each display factor uses two wizards in turn: a first-run one taken through the welcome,
// connection and finish pages, then one opened on the sync-folder page. The tray pictures follow
// once per language. A failed ASSERT returns from the whole test, so the languages after it get no
// pictures.
TEST(LanguageScreenshots, WizardPagesAndTrayMenu) {
    fillStringTable();
    for (const QString& code : screenshotLanguages()) {
        SCOPED_TRACE(code.toStdString());
        ShippedLanguage language(code);
        ASSERT_TRUE(language.ok()) << "no catalogue :/" << code.toStdString() << ".qm";
        RecordingOwner owner;
        for (double factor : {1.0, 1.5}) {
            // Fixed format with one decimal keeps 1.0 from being written as 1: the welcome picture
            // at that factor is wizard_welcome_, the language code, then _1.0.png.
            const QString suffix = QStringLiteral("_%1_%2.png").arg(code).arg(factor, 0, 'f', 1);
            TestScaler scaler(factor);
            {
                // Declared before the wizard so that it is destroyed after it; the block ends both
                // before the next pair is created.
                SettingsDatabase db;
                Wizard wizard(Wizard::MODE_WIZARD, &owner, scaler.dpi());
                wizard.show();
                // Next is hidden only once the event loop runs, so a picture taken straight after
                // show() could still hold it. The wait ends as soon as the button is gone and
                // fails after 60000 ms.
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return !wizard.button(QWizard::NextButton)->isVisible(); }, 60000));
                QTest::qWait(0);
                savePicture(kOut, wizard.grab().toImage(), "wizard_welcome" + suffix);

                wizard.next();
                // The cast gives null if next() landed on a page of another type.
                auto* page = qobject_cast<ConnectionSettingPage*>(wizard.currentPage());
                ASSERT_NE(page, nullptr);
                page->computerNameEdit()->setText(QStringLiteral("office-laptop"));
                page->serverNameEdit()->setText(QStringLiteral("files.example.org:6690"));
                page->userNameEdit()->setText(QStringLiteral("alice"));
                // The failed attempt is staged: message and button are set directly, with no
                // connection tried.
                page->setConnErrMsg(StrTable::LoadStr(StrTable::err_network));
                page->showNetworkMgmt();
                QTest::qWait(0);
                savePicture(kOut, wizard.grab().toImage(), "wizard_connection" + suffix);

                // A new start page takes effect only when the wizard restarts.
                wizard.setStartId(Wizard::PAGE_FINISH);
                wizard.restart();
                // The jump bypasses the pages that set this background on the way, so it is set by
                // hand.
                setWizardBackground(&wizard, DPIinfo::WIZARD_BKG_H, scaler.dpi());
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return !wizard.button(QWizard::BackButton)->isVisible(); }, 60000));
                savePicture(kOut, wizard.grab().toImage(), "wizard_finish" + suffix);
                wizard.hide();
            }
            {
                SettingsDatabase db;
                Wizard wizard(Wizard::MODE_NEW_KX, &owner, scaler.dpi());
                // Done before show(), because showing a QWizard starts it at its start page.
                StartOnSyncFolderPage(wizard);
                wizard.show();
                setWizardBackground(&wizard, DPIinfo::WIZARD_BKG_H, scaler.dpi());
                QTest::qWait(50);
                savePicture(kOut, wizard.grab().toImage(), "wizard_syncfolder" + suffix);
                wizard.hide();
            }
        }
        // The menu is drawn by the toolkit at the desktop's own scale: one picture.
        SysTray tray(&owner, kStageImages);
        tray.addTrayRecentFile("docs: budget-2026.ods", "/home/u/Orvanta/docs/budget-2026.ods",
                               true);
        tray.setTrayMode(SysTray::TrayModeNormal);
        tray.setTrayStatusStatement(
            StrTable::LoadStr(StrTable::tray_syncing_file_cnt).arg(3));
        QMenu* menu = tray.trayMenu();
        // grab() draws the menu at its current size, so the menu is fitted again after each change
        // of text.
        menu->adjustSize();
        menu->show();
        savePicture(kOut, menu->grab().toImage(), "tray_menu_" + code + ".png");
        menu->hide();
        // Paused by the person while a daemon that stopped answering is judged: connecting, and
        // Resume offered.
        tray.setUserPaused(true);
        tray.setTrayStatusStatement(StrTable::LoadStr(StrTable::msg_linking));
        tray.setTrayIcon(SysTray::ICON_WIZARD, false);
        menu->adjustSize();
        menu->show();
        savePicture(kOut, menu->grab().toImage(), "tray_menu_paused_connecting_" + code + ".png");
        menu->hide();
        // The same tray serves the next picture, which is not meant to show the paused state.
        tray.setUserPaused(false);
        // A folder inside a share that cannot be written, named on a long line (elided).
        tray.setTrayStatusStatement(StrTable::LoadStr(StrTable::status_desc_folder_not_writable)
                                        .arg("/home/u/Orvanta/docs/Reports/2026/Quarterly "
                                             "statements (read-only)"));
        menu->adjustSize();
        menu->show();
        savePicture(kOut, menu->grab().toImage(), "tray_menu_folder_" + code + ".png");
        menu->hide();
    }
}

} // namespace
