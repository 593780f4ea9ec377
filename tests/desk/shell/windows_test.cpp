// The help window (the page by language, the English page for a language without one, UTF-8
// text), the about box and the information box. Run once as they are, and once under a German
// desktop at display factor 2 (see CMakeLists.txt).
#include "desk/app/language_settings.h"
#include "desk/shell/about_window.h"
#include "desk/shell/help_window.h"
#include "desk/shell/info_dialog.h"
#include "desk/widgets/marv_locale.h"
#include "shell_fixture.h"
#include "support/icon_button_style.h"
#include "support/temp_dir.h"
#include "support/text_fit.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QResource>
#include <QTextBrowser>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <fstream>
#include <utility>

namespace {

// The stored language for one scope (not written anywhere: no settings database is open).
class StoredLanguage {
public:
    explicit StoredLanguage(const QString& code) { CLanguageSettings::setLanguage(code); }
    ~StoredLanguage() { CLanguageSettings::setLanguage(QStringLiteral("def")); }
};

void writePage(const TempDir& dir, const char* code, const char* body) {
    std::ofstream(dir.file(std::string("help_") + code + ".html"))
        << "<html><body><p>" << body << "</p></body></html>";
}

// The factor this run was started with (ORVANTA_DISPLAY_FACTOR), 1.0 when none.
double runFactor() {
    return DPIinfo::displayFactor();
}

TEST(HelpWindow, PageByLanguage) {
    fillStringTable();
    TempDir help;
    writePage(help, "enu", "English page");
    writePage(help, "fra",
              "Page fran\xC3\xA7"
              "aise");
    writePage(help, "deu", "Deutsche Seite \xC3\xBC");
    const QString dir = QString::fromStdString(help.path());
    struct Row {
        const char* stored;
        const char* page; // the file expected
        QString text;     // expected in the browser
    };
    const Row rows[] = {
        {"fra", "help_fra.html",
         QString::fromUtf8("Page fran\xC3\xA7"
                           "aise")},
        {"enu", "help_enu.html", "English page"},
        {"jpn", "help_enu.html", "English page"}, // no page of its own
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        StoredLanguage stored(row.stored);
        HelpWindow window(dir, kStageImages);
        EXPECT_EQ(window.pagePath(), dir + "/" + row.page);
        EXPECT_EQ(window.browser()->toPlainText().trimmed(), row.text);
    }
    // "def": the desktop's language decides; with its page there, that page. A run under a
    // German desktop installs a German catalogue, so the desktop's language is German.
    const char* resources = std::getenv("ORVANTA_LOCALE_RESOURCES");
    if (resources != nullptr) {
        ASSERT_TRUE(QResource::registerResource(QString::fromLocal8Bit(resources))) << resources;
    }
    StoredLanguage stored("def");
    HelpWindow window(dir, kStageImages);
    const QString desktop = MarvLocale::getDefaultLanguage();
    const QString expected = QFile::exists(dir + "/help_" + desktop + ".html") ? desktop : "enu";
    EXPECT_EQ(window.pagePath(), dir + "/help_" + expected + ".html");
    if (const char* want = std::getenv("ORVANTA_EXPECT_HELP")) {
        EXPECT_EQ(window.pagePath(), dir + "/help_" + want + ".html");
        EXPECT_EQ(window.browser()->toPlainText().trimmed(),
                  QString::fromUtf8("Deutsche Seite \xC3\xBC"));
    }
    if (resources != nullptr) {
        QResource::unregisterResource(QString::fromLocal8Bit(resources));
    }
}

TEST(HelpWindow, NoPageLeavesItEmptyAndTheShippedPageServes) {
    fillStringTable();
    StoredLanguage stored("jpn");
    TempDir empty;
    HelpWindow none(QString::fromStdString(empty.path()), kStageImages);
    EXPECT_TRUE(none.pagePath().isEmpty());
    EXPECT_TRUE(none.browser()->toPlainText().isEmpty());

    HelpWindow shipped(kStageHelp, kStageImages);
    EXPECT_EQ(shipped.pagePath(), QDir(kStageHelp).filePath("help_jpn.html"));
    EXPECT_TRUE(shipped.browser()->toPlainText().contains("Orvanta"));
    EXPECT_TRUE(shipped.browser()->openExternalLinks());
}

// Every language the settings offer ships its own page, and the stored choice picks it.
TEST(HelpWindow, EveryLanguageShowsItsShippedPage) {
    fillStringTable();
    for (const QString& code : MarvLocale::getSupportedLanguages()) {
        StoredLanguage stored(code);
        HelpWindow window(kStageHelp, kStageImages);
        EXPECT_EQ(window.pagePath(), QDir(kStageHelp).filePath("help_" + code + ".html"))
            << code.toStdString();
        EXPECT_TRUE(window.browser()->toPlainText().contains("Orvanta")) << code.toStdString();
    }
}

TEST(HelpWindow, FrameIsUnscaled) {
    fillStringTable();
    HelpWindow window(kStageHelp, kStageImages);
    window.show();
    EXPECT_EQ(window.size(), QSize(700, 500)) << "factor " << runFactor();
    EXPECT_EQ(window.windowTitle(), StrTable::LoadStr(StrTable::app_name));
    EXPECT_EQ(window.windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_FALSE(window.windowIcon().isNull());
}

TEST(AboutWindow, VersionLineAndButton) {
    fillStringTable();
    TestScaler scaler(runFactor());
    AboutWindow about(kStageImages, scaler.dpi());
    QTextDocument first;
    first.setHtml(about.text());
    const QString line = first.toPlainText().trimmed();
    EXPECT_TRUE(line.endsWith("3.0-3109")) << line.toStdString();
    EXPECT_EQ(line, "Marvessa Orvanta " + StrTable::LoadStr(StrTable::version) + " 3.0-3109");
    EXPECT_EQ(about.windowTitle(), "About Marvessa Orvanta");
    EXPECT_TRUE(about.informativeText().contains(StrTable::LoadStr(StrTable::msg_about)));
    EXPECT_EQ(about.windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(about.iconPixmap().isNull());
    const QList<QAbstractButton*> buttons = about.buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(about.standardButton(buttons[0]), QMessageBox::Ok);
    EXPECT_EQ(buttons[0]->focusPolicy(), Qt::NoFocus);
}

// The title is one sentence per language, so the name stands where the language puts it.
TEST(AboutWindow, TitlePutsTheNameWhereTheLanguageWantsIt) {
    fillStringTable();
    TestScaler scaler(1.0);
    const std::pair<const char*, const char*> cases[] = {
        {"enu", "About Marvessa Orvanta"},
        {"trk", "Marvessa Orvanta Hakkında"},
        {"deu", "Über Marvessa Orvanta"},
        {"jpn", "Marvessa Orvanta のバージョン情報"},
    };
    for (const auto& [code, title] : cases) {
        ShippedLanguage language(QString::fromLatin1(code));
        ASSERT_TRUE(language.ok()) << code;
        AboutWindow about(kStageImages, scaler.dpi());
        EXPECT_EQ(about.windowTitle(), QString::fromUtf8(title)) << code;
    }
}

// A desktop theme that puts icons on dialog buttons does not reach our flat OK button.
TEST(AboutWindow, OkCarriesNoThemeIcon) {
    fillStringTable();
    ScopedIconButtonStyle themed;
    TestScaler scaler(runFactor());
    AboutWindow about(kStageImages, scaler.dpi());
    const QList<QAbstractButton*> buttons = about.buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_TRUE(buttons[0]->icon().isNull());
}

TEST(InfoDialog, NoCloseButtonAndTheSameWidthAtAnyFactor) {
    fillStringTable();
    QWidget covered;
    CInfoDialog info(&covered, kStageImages);
    const Qt::WindowFlags flags = info.windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(info.isModal());
    EXPECT_EQ(info.objectName(), "CInfoDialog");
    EXPECT_EQ(info.windowTitle(), StrTable::LoadStr(StrTable::app_name));
    EXPECT_TRUE(info.m_plbl->text().isEmpty());

    info.infoStringSet("Testing the connection...");
    EXPECT_EQ(info.m_plbl->text(), "Testing the connection...");
    // Styled as the wizard's connection page styles it, at this run's factor.
    TestScaler scaler(runFactor());
    info.setStyleSheet(
        scaler.dpi().getScaledStyleSheet(" CInfoDialog { background-color: white; }"));
    info.show();
    EXPECT_EQ(info.width(), 400) << "factor " << runFactor();
    info.languageChange();
    EXPECT_TRUE(info.m_plbl->text().isEmpty());
    info.close();
}

} // namespace
