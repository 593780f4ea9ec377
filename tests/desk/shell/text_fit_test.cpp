// The wizard's pages and the tray menu hold every language: built in each of the 20 catalogues at
// display factor 1.0, no label, button, check box or menu entry needs more room than its widget
// gives it. A failure lists language, window and text. The measure itself is tried first on
// widgets made to be too small.
#include "clientdb/system_db.h"
#include "core/error_codes.h"
#include "desk/prefs/share_fixture.h"
#include "desk/shell/connection_setting_page.h"
#include "desk/shell/sync_folder_page.h"
#include "desk/shell/sys_tray.h"
#include "desk/shell/wizard.h"
#include "desk/shell/wizard_pages.h"
#include "desk/widgets/toolkit_prompts.h"
#include "shell_fixture.h"
#include "support/scripted_prompts.h"
#include "support/text_fit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

std::string listed(const QStringList& lines) {
    return lines.join(QLatin1Char('\n')).toStdString();
}

TEST(TextFit, FindsTextsTheirWidgetsCannotShow) {
    QWidget window;
    window.resize(400, 300);
    const QString longText = QStringLiteral("Synchronisierungsordner auswählen");
    auto place = [&](QWidget* w, QRect geometry) {
        w->setParent(&window);
        w->setGeometry(geometry);
    };
    auto* narrowLabel = new QLabel(longText);
    place(narrowLabel, {0, 0, 60, 20});
    auto* wideLabel = new QLabel(QStringLiteral("Fits"));
    place(wideLabel, {0, 20, 300, 20});
    auto* shortWrapped = new QLabel(QStringLiteral("Ordner auswählen ").repeated(6));
    shortWrapped->setWordWrap(true);
    place(shortWrapped, {0, 40, 120, 16});
    auto* tallWrapped = new QLabel(longText + " " + longText);
    tallWrapped->setWordWrap(true);
    place(tallWrapped, {0, 60, 390, 200});
    auto* cutByWindow = new QLabel(longText);
    place(cutByWindow, {350, 270, 400, 20}); // runs past the window's right edge
    auto* narrowBox = new QCheckBox(longText);
    place(narrowBox, {0, 280, 80, 20});
    auto* narrowButton = new QPushButton(QStringLiteral("Übernehmen und schließen"));
    place(narrowButton, {100, 280, 50, 20});
    auto* hidden = new QLabel(longText);
    place(hidden, {0, 0, 10, 10});
    hidden->hide();
    window.show();

    const QStringList found = text_fit::overflows(&window, QStringLiteral("test window"));
    const QStringList expected = {"label \"" + longText + "\" needs",
                                  "wrapped label \"Ordner",
                                  "check box \"" + longText, "button \"Übernehmen"};
    for (const QString& start : expected) {
        const auto hit = std::find_if(found.begin(), found.end(), [&](const QString& line) {
            return line.startsWith("test window: " + start);
        });
        EXPECT_NE(hit, found.end()) << start.toStdString() << " not found in:\n" << listed(found);
    }
    // The narrow label and the one cut by the window edge; not the fitting or hidden ones.
    EXPECT_EQ(found.filter("label \"" + longText + "\"").size(), 2) << listed(found);
    EXPECT_TRUE(found.filter("\"Fits\"").isEmpty());
    EXPECT_EQ(found.size(), 5) << listed(found);
}

// Headers, cells, combo boxes, tabs and group boxes, each once too small and once roomy.
// "Aktivieren" fits; the narrow header's text fits the header's own font but not the larger font
// its style sheet gives the sections, so the measure must use the font the section is drawn in.
TEST(TextFit, FindsHeadersCellsEntriesAndTitlesThatDoNotFit) {
    QWidget window;
    window.resize(600, 400);
    QFont small = window.font();
    small.setPixelSize(12);
    window.setFont(small);
    const QString share = QStringLiteral("Freigegebener Ordner");
    const QString enable = QStringLiteral("Aktivieren");

    auto* table = new QTableWidget(2, 3, &window);
    table->setGeometry(0, 0, 600, 120);
    table->setHorizontalHeaderLabels({enable, share, QStringLiteral("Status")});
    table->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { font-size: 20px; padding-left: 8px; }"));
    table->verticalHeader()->hide();
    const int shareAtSmall = QFontMetrics(small).horizontalAdvance(share);
    table->setColumnWidth(0, 300);
    table->setColumnWidth(1, shareAtSmall + 12); // room at 12 px, not at 20 px
    table->setColumnWidth(2, 120);
    table->setItem(0, 2, new QTableWidgetItem(QStringLiteral("Verbindungsmodus des Servers")));
    table->setItem(1, 0, new QTableWidgetItem(QStringLiteral("Ein")));
    auto* userData = new QTableWidgetItem(QStringLiteral("/home/u/Orvanta/a/very/long/folder"));
    userData->setToolTip(userData->text()); // the whole text is a hover away
    table->setItem(1, 1, userData);

    auto* combo = new QComboBox(&window);
    combo->addItems({QStringLiteral("Deutsch"), QStringLiteral("Výchozí nastavení systému")});
    combo->setGeometry(0, 130, 90, 28);
    auto* roomyCombo = new QComboBox(&window);
    roomyCombo->addItems({QStringLiteral("Deutsch"), QStringLiteral("English")});
    roomyCombo->setGeometry(100, 130, 200, 28);

    auto* tabs = new QTabBar(&window);
    tabs->addTab(QStringLiteral("Optionen"));
    tabs->addTab(QStringLiteral("Netzwerkeinstellungen"));
    tabs->setExpanding(false);
    tabs->setStyleSheet(QStringLiteral("QTabBar::tab { width: 100px; }"));
    tabs->setGeometry(0, 170, 600, 30);

    auto* narrowBox =
        new QGroupBox(QStringLiteral("Erweiterte Synchronisierungsoptionen"), &window);
    narrowBox->setGeometry(0, 210, 80, 60);
    auto* roomyBox = new QGroupBox(QStringLiteral("Proxy"), &window);
    roomyBox->setGeometry(100, 210, 200, 60);
    window.show();

    const QStringList found = text_fit::overflows(&window, QStringLiteral("test window"));
    const QStringList expected = {"header section \"" + share + "\"",
                                  "table cell \"Verbindungsmodus des Servers\"",
                                  "combo box entry \"Výchozí", "tab \"Netzwerkeinstellungen\"",
                                  "group box title \"Erweiterte"};
    for (const QString& start : expected) {
        EXPECT_EQ(found.filter("test window: " + start).size(), 1)
            << start.toStdString() << " not found once in:\n"
            << listed(found);
    }
    EXPECT_EQ(found.size(), expected.size()) << listed(found);
}

class EveryLanguage : public ::testing::TestWithParam<QString> {};

// The first-run wizard's welcome, connection (after a failure, with the network settings
// button) and finish pages, the sync-folder page over four shares, and the tray's menus.
TEST_P(EveryLanguage, WizardPagesAndTrayMenuHoldTheirTexts) {
    fillStringTable();
    ShippedLanguage language(GetParam());
    ASSERT_TRUE(language.ok()) << "no catalogue :/" << GetParam().toStdString() << ".qm";
    const QString code = GetParam();
    QStringList found;
    RecordingOwner owner;
    TestScaler scaler(1.0);
    {
        SettingsDatabase db;
        Wizard wizard(Wizard::MODE_WIZARD, &owner, scaler.dpi());
        wizard.show();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !wizard.button(QWizard::NextButton)->isVisible(); }, 60000));
        QTest::qWait(0);
        found << text_fit::overflows(&wizard, code + " wizard welcome page");

        wizard.next();
        auto* page = qobject_cast<ConnectionSettingPage*>(wizard.currentPage());
        ASSERT_NE(page, nullptr);
        page->setConnErrMsg(StrTable::LoadStr(StrTable::err_network));
        page->showNetworkMgmt();
        QTest::qWait(0);
        found << text_fit::overflows(&wizard, code + " wizard connection page");

        wizard.setStartId(Wizard::PAGE_FINISH);
        wizard.restart();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !wizard.button(QWizard::BackButton)->isVisible(); }, 60000));
        found << text_fit::overflows(&wizard, code + " wizard finish page");
        wizard.hide();
    }
    {
        SettingsDatabase db;
        Wizard wizard(Wizard::MODE_NEW_KX, &owner, scaler.dpi());
        StartOnSyncFolderPage(wizard);
        wizard.show();
        QTest::qWait(50);
        found << text_fit::overflows(&wizard, code + " wizard sync-folder page");
        wizard.hide();
    }
    {
        SysTray tray(&owner, kStageImages);
        tray.addTrayRecentFile("docs: budget-2026.ods", "/home/u/Orvanta/docs/budget-2026.ods",
                               true);
        for (int mode : {SysTray::TrayModeNormal, SysTray::TrayModePause, SysTray::TrayModeErr}) {
            tray.setTrayMode(mode);
            tray.setTrayStatusStatement(StrTable::LoadStr(StrTable::status_desc_uptodate));
            for (QMenu* menu : {static_cast<QMenu*>(tray.trayMenu()), tray.recentFileMenu()}) {
                menu->adjustSize();
                menu->show();
                found << text_fit::menuOverflows(menu,
                                                 code + " tray menu (mode " +
                                                     QString::number(mode) + ")");
                menu->hide();
            }
        }
    }
    {
        // The notice of a folder that no file manager could open, as the toolkit shows it.
        ToolkitPrompts toolkit(scaler.dpi());
        ScopedPrompts scoped(toolkit);
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            seen = true;
            found << text_fit::overflows(box, code + " no file manager notice");
            box->close();
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        });
        guard.start(30000);
        Prompts::current().warning(
            StrTable::LoadStr(StrTable::app_name),
            StrTable::LoadStr(StrTable::msg_no_file_manager).arg("/home/u/Orvanta/Documents"),
            nullptr);
        EXPECT_TRUE(seen) << "no box was shown";
    }
    found.removeDuplicates();
    EXPECT_TRUE(found.isEmpty()) << found.size() << " texts do not fit:\n" << listed(found);
}

// Every message the connection page can show under its fields: each failure of a link attempt.
QStringList connectionPageMessages() {
    QStringList messages;
    for (int id : {StrTable::err_autoconn_ctrl, StrTable::err_autoconn_invalidid,
                   StrTable::err_autoconn_sys, StrTable::err_network,
                   StrTable::err_version_server, StrTable::err_version_client,
                   StrTable::err_kx_not_match, StrTable::err_link_same_kx,
                   StrTable::msg_password_needed}) {
        messages << StrTable::LoadStr(id);
    }
    for (int code : {ERR_SSL_VERIFY_FAIL, ERR_AUTH, ERR_PASSWORD, ERR_VERSION, ERR_IO,
                     ERR_SERVER}) {
        messages << ErrCode2ErrMsg(code);
    }
    messages.removeDuplicates();
    return messages;
}

// The wizard's own widgets (its buttons) that a widget of a page runs into: the page gives it
// no room there even when the page itself does not clip it.
QStringList coveredBy(const QWidget* widget, const QWizard& wizard, const QString& window) {
    QStringList found;
    const QRect rect(widget->mapTo(&wizard, QPoint(0, 0)), widget->size());
    for (const QWidget* other : wizard.findChildren<QWidget*>()) {
        if (!other->isVisible() || other->isAncestorOf(widget) || widget->isAncestorOf(other) ||
            other == widget || wizard.currentPage()->isAncestorOf(other) ||
            qobject_cast<const QAbstractButton*>(other) == nullptr) {
            continue;
        }
        const QRect otherRect(other->mapTo(&wizard, QPoint(0, 0)), other->size());
        if (rect.intersects(otherRect)) {
            found << QStringLiteral("%1: \"%2\" runs into the button \"%3\"")
                         .arg(window, qobject_cast<const QLabel*>(widget)->text(),
                              qobject_cast<const QAbstractButton*>(other)->text());
        }
    }
    return found;
}

// Each message of the connection page, in every language at 1.0 and 1.5, is shown whole: a
// message that wraps gets the height its lines need, within the page and clear of the wizard's
// buttons.
TEST_P(EveryLanguage, ConnectionPageShowsEveryMessageWhole) {
    fillStringTable();
    ShippedLanguage language(GetParam());
    ASSERT_TRUE(language.ok()) << "no catalogue :/" << GetParam().toStdString() << ".qm";
    const QString code = GetParam();
    const QStringList messages = connectionPageMessages();
    QStringList found;
    RecordingOwner owner;
    for (double factor : {1.0, 1.5}) {
        TestScaler scaler(factor);
        SettingsDatabase db;
        Wizard wizard(Wizard::MODE_NEW_KX, &owner, scaler.dpi());
        wizard.show();
        auto* page = qobject_cast<ConnectionSettingPage*>(wizard.currentPage());
        ASSERT_NE(page, nullptr);
        const QString window =
            QStringLiteral("%1 connection page at %2").arg(code).arg(factor, 0, 'f', 1);
        int wrapped = 0;
        for (const QString& message : messages) {
            page->setConnErrMsg(message);
            QTest::qWait(0);
            QLabel* label = page->messageLabel();
            ASSERT_EQ(label->text(), message);
            const QFontMetrics fm(label->font());
            wrapped += fm.horizontalAdvance(message) > label->width() ? 1 : 0;
            for (const QString& line : text_fit::overflows(&wizard, window)) {
                if (line.contains(message)) {
                    found << line;
                }
            }
            found << coveredBy(label, wizard, window);
        }
        // The measure must have met messages of more than one line.
        EXPECT_GT(wrapped, 0) << window.toStdString();
        wizard.hide();
    }
    found.removeDuplicates();
    EXPECT_TRUE(found.isEmpty()) << found.size() << " messages are cut:\n" << listed(found);
}

INSTANTIATE_TEST_SUITE_P(Catalogues, EveryLanguage,
                         ::testing::ValuesIn(MarvLocale::getSupportedLanguages()),
                         [](const ::testing::TestParamInfo<QString>& info) {
                             return info.param.toStdString();
                         });

} // namespace
