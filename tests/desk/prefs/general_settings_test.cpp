// The general settings dialog over a settings database of its own (offscreen): its tabs by
// display mode, the folder list, the language list and what Apply stores and does: the restart
// notice, the autostart entry in the test's home and the file-manager refresh.
#include "centre_fixture.h"
#include "desk/app/language_settings.h"
#include "desk/app/shell_api.h"
#include "desk/app/system_settings.h"
#include "desk/prefs/general_setting.h"
#include "desk/prefs/option_setting_page.h"
#include "desk/prefs/proxy_setting_page.h"
#include "desk/widgets/marv_button.h"
#include "support/scripted_prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>

#include <filesystem>

namespace {

// Runs every test against sys.sqlite in the fixture's m_dir, with the SystemSettings state reset
// before and after. The base SetUp runs first and the base TearDown last, so both resets happen
// while the base fixture is up. A test stores options or sessions through the helpers, builds a
// GeneralSetting, drives its widgets, and then reads the result back through SystemSettings or
// CLanguageSettings rather than from the widgets alone.
class GeneralSettingsTest : public CentreFixture {
protected:
    void SetUp() override {
        CentreFixture::SetUp();
        SystemSettings::resetForTesting();
        CLanguageSettings::initialize(QString::fromStdString(m_dir.file("sys.sqlite")));
    }
    void TearDown() override {
        SystemSettings::resetForTesting();
        CentreFixture::TearDown();
    }

    void storeOptions(const GeneralOptions& options) {
        // A fatal assertion leaves only this helper, not the test that called it. After a failure
        // here the test goes on with the old options, so the first reported failure is the one to
        // read.
        ASSERT_EQ(SystemSettings::setGeneralOption(options), 0);
    }
    // An enabled session on folder, stored.
    void enabledSession(uint64_t conn_id, const std::string& folder, uint64_t view_id) {
        SessionInfo s;
        s.conn_id = conn_id;
        // The share takes the last path component as its name: a folder ending in /A gives "A".
        s.share_name = std::filesystem::path(folder).filename().string();
        s.view_id = view_id;
        s.sync_folder = folder;
        s.setEnabled();
        s.setUsed();
        ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
    }
    // The language code the database holds, as the next start reads it.
    QString storedLanguage() {
        const QString cached = CLanguageSettings::getLanguage();
        // Initializing again replaces the value in memory with the one in the database. The value
        // saved above is put back afterwards, so calling this helper does not change what
        // getLanguage() returns to the test.
        CLanguageSettings::initialize(QString::fromStdString(m_dir.file("sys.sqlite")));
        const QString stored = CLanguageSettings::getLanguage();
        CLanguageSettings::setLanguage(cached);
        return stored;
    }
};

TEST_F(GeneralSettingsTest, TabsAndFirstPageFollowTheDisplayMode) {
    struct Case {
        bool running;
        bool option_tab_shown;
        int page;
    };
    // The page constants serve as tab row, current page and stack index alike, which is why one
    // expected number is enough for all three checks.
    for (const Case& c : {Case{true, true, GeneralSetting::SETTING_OPTION},
                          Case{false, false, GeneralSetting::SETTING_PROXY}}) {
        SCOPED_TRACE(c.running ? "running" : "wizard");
        TestScaler scaler(1.0);
        GeneralSetting dialog(scaler.dpi());
        dialog.setDisplayMode(c.running);
        dialog.show();
        EXPECT_EQ(!dialog.tabStrip()->item(GeneralSetting::SETTING_OPTION)->isHidden(),
                  c.option_tab_shown);
        EXPECT_FALSE(dialog.tabStrip()->item(GeneralSetting::SETTING_PROXY)->isHidden());
        EXPECT_EQ(dialog.currentPage(), c.page);
        EXPECT_EQ(dialog.pageStack()->currentIndex(), c.page);
        EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
        // Switching tabs switches pages.
        dialog.tabStrip()->setCurrentRow(GeneralSetting::SETTING_PROXY);
        EXPECT_EQ(dialog.pageStack()->currentWidget(), dialog.proxyPage());
        dialog.hide();
    }
}

TEST_F(GeneralSettingsTest, TheLanguageListKeepsItsTwentyOneEntries) {
    TestScaler scaler(1.0);
    GeneralSetting dialog(scaler.dpi());
    QComboBox* box = dialog.optionPage()->languageBox();
    // The count is checked on its own because the loop below compares only the first 21 rows and
    // would miss an entry added at the end.
    ASSERT_EQ(box->count(), 21);
    const QStringList codes = {"def", "chs", "cht", "csy", "dan", "deu", "enu",
                               "esn", "fra", "hun", "ita", "jpn", "krn", "nld",
                               "nor", "plk", "ptb", "ptg", "rus", "sve", "trk"};
    // Position matters as well as content: row 0 is "def" and row 11 is "jpn", the two rows whose
    // visible text is checked afterwards. The item data holds the code that gets stored; the text
    // is for display.
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(box->itemData(i).toString(), codes[i]) << i;
    }
    EXPECT_EQ(box->itemText(0), StrTable::LoadStr(StrTable::language_default));
    EXPECT_EQ(box->itemText(11), QString::fromUtf8("日本語"));
}

TEST_F(GeneralSettingsTest, FolderListNewestSessionFirstAndAStoredFolderOnTop) {
    const std::string home = m_dir.path();
    enabledSession(1, home + "/A", 11);
    enabledSession(1, home + "/B", 12);
    struct Case {
        std::string stored;
        QStringList tips; // top to bottom
        int current;
    };
    const QString a = QString::fromStdString(home + "/A");
    const QString b = QString::fromStdString(home + "/B");
    // A was stored before B, so the newest-first list is B, A. A stored folder that belongs to a
    // session is selected where it stands: A is row 1. An empty one selects nothing, giving -1. A
    // folder of no session is put in front and selected as row 0, which moves B and A to rows 1
    // and 2.
    const Case cases[] = {
        {home + "/A", {b, a}, 1},
        {"", {b, a}, -1},
        {home + "/Elsewhere", {QString::fromStdString(home + "/Elsewhere"), b, a}, 0},
        {"NoSeparator", {QStringLiteral("NoSeparator"), b, a}, 0},
    };
    TestScaler scaler(1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        GeneralOptions options;
        options.open_folder = c.stored;
        storeOptions(options);
        // Built anew for each case, after the options are stored, so that the list reflects this
        // case's folder and keeps nothing from the case before.
        GeneralSetting dialog(scaler.dpi());
        dialog.setDisplayMode(true);
        dialog.show();
        QComboBox* box = dialog.optionPage()->openFolderBox();
        QStringList tips;
        for (int i = 0; i < box->count(); ++i) {
            // The full path is held under the tooltip role, while the display text is only the
            // folder's name. Code that needs the path from an entry has to ask for that role.
            tips << box->itemData(i, Qt::ToolTipRole).toString();
            EXPECT_FALSE(box->itemData(i, Qt::UserRole).isValid()); // no user data
        }
        EXPECT_EQ(tips, c.tips);
        EXPECT_EQ(box->currentIndex(), c.current);
        // B is looked up by its path because its row varies: 0 in the first two cases, 1 when a
        // foreign folder is put on top.
        EXPECT_EQ(box->itemText(box->findData(b, Qt::ToolTipRole)), QStringLiteral("B"));
        if (c.stored == "NoSeparator") {
            EXPECT_EQ(box->itemText(0), QStringLiteral("NoSeparator"));
        }
        // Filling the list and selecting the stored folder must not count as an edit by the user.
        EXPECT_FALSE(dialog.optionPage()->applyButton()->isEnabled());
        dialog.hide();
    }
}

TEST_F(GeneralSettingsTest, ApplyStoresTheControlsAndTheChosenFolder) {
    const std::string home = m_dir.path();
    enabledSession(1, home + "/A", 11);
    enabledSession(1, home + "/B", 12);
    TestScaler scaler(1.0);
    GeneralSetting dialog(scaler.dpi());
    dialog.setDisplayMode(true);
    dialog.show();
    OptionSettingPage* page = dialog.optionPage();
    int refreshes = 0;
    // Empty lambdas take the place of the two autostart actions, so Apply leaves the autostart
    // entry alone here. The third action counts the file-manager refreshes.
    page->setShellActions({[] {}, [] {}, [&] { ++refreshes; }});
    // A click toggles, so the values expected below depend on the defaults: notifications start on
    // and end off, the black and white icon starts off and ends on.
    page->notificationBox()->click();
    page->blackWhiteIconBox()->click();
    page->syncModeRadio()->setChecked(true);
    // B is the newer session and has row 0, so row 1 is A.
    page->openFolderBox()->setCurrentIndex(1); // A
    ASSERT_TRUE(page->applyButton()->isEnabled());
    page->applyButton()->click();
    EXPECT_FALSE(page->applyButton()->isEnabled());
    const GeneralOptions stored = SystemSettings::getGeneralOption();
    EXPECT_FALSE(stored.enable_desktop_notification);
    EXPECT_TRUE(stored.use_bw_icon);
    EXPECT_EQ(stored.sync_mode, 1);
    EXPECT_EQ(stored.open_folder.str(), home + "/A");
    EXPECT_EQ(refreshes, 0); // the overlay switch did not change
}

TEST_F(GeneralSettingsTest, TheRestartNoticeShowsOnlyForAnotherLanguage) {
    struct Case {
        const char* name;
        QString stored;
        QString chosen; // "": leave the list as it is
        QString after;
        int notices;
    };
    // A notice is due only when the applied code differs from the stored one; going from "deu" to
    // "def" counts like any other change. The last two cases have no matching entry in the list,
    // and applying must then keep the stored code instead of overwriting it with an empty one.
    const Case cases[] = {
        {"unchanged", "enu", "", "enu", 0},
        {"changed", "enu", "deu", "deu", 1},
        {"to the default", "deu", "def", "def", 1},
        // A code the list does not hold: no entry current, the stored code stays.
        {"unknown code", "xyz", "", "xyz", 0},
        {"empty code", "", "", "", 0},
    };
    TestScaler scaler(1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLanguageSettings::setLanguage(c.stored);
        GeneralSetting dialog(scaler.dpi());
        dialog.setDisplayMode(true);
        dialog.show();
        OptionSettingPage* page = dialog.optionPage();
        page->setShellActions({[] {}, [] {}, [] {}});
        QComboBox* box = page->languageBox();
        if (!c.chosen.isEmpty()) {
            // findData compares the item data, so the entry is found by its code and not by the
            // language's displayed name.
            box->setCurrentIndex(box->findData(c.chosen));
        }
        // A new recorder for each case starts the count at zero. It has to be installed before OK
        // is pressed, since that is when the notice appears.
        ScriptedPrompts prompts;
        ScopedPrompts installed(prompts);
        page->okButtonnClicked();
        EXPECT_EQ(static_cast<int>(prompts.shown.size()), c.notices);
        if (c.notices == 1) {
            EXPECT_TRUE(prompts.shown[0].message.contains(StrTable::LoadStr(StrTable::app_name)));
            // A remaining %1 would mean the application's name was never put into the text.
            EXPECT_FALSE(prompts.shown[0].message.contains(QStringLiteral("%1")));
        }
        EXPECT_EQ(CLanguageSettings::getLanguage(), c.after);
        // The value in memory and the one in the database are checked separately, since either
        // could be right without the other.
        EXPECT_EQ(storedLanguage(), c.after);
        dialog.hide();
    }
}

// Start at log-in is the autostart link in the test's own home; the file manager is asked to
// redraw only when the overlay switch changed.
TEST_F(GeneralSettingsTest, AutostartAndOverlayRefreshOnlyOnAChange) {
    const QString home = QDir::homePath();
    ASSERT_TRUE(QDir().mkpath(home + "/.Orvanta"));
    QFile entry(home + "/.Orvanta/" + kAutostartEntryName);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The link needs an existing target: QFileInfo::exists follows links and reports false for a
    // dangling one.
    entry.write("[Desktop Entry]\nType=Application\n");
    entry.close();
    const QString link = autostartFolder() + "/" + kAutostartEntryName; // where the desktop looks
    // Removes any link left behind, so that the one found later can only come from the click on
    // the box.
    QFile::remove(link);

    GeneralOptions options; // start-up and overlay on
    // Start-up is stored as off so that the first click turns it on.
    options.enable_startup = false;
    storeOptions(options);
    TestScaler scaler(1.0);
    GeneralSetting dialog(scaler.dpi());
    dialog.setDisplayMode(true);
    dialog.show();
    OptionSettingPage* page = dialog.optionPage();
    int refreshes = 0;
    page->setShellActions({{}, {}, [&] { ++refreshes; }}); // the real autostart functions
    ASSERT_FALSE(page->startupBox()->isChecked());

    page->startupBox()->click();
    page->okButtonnClicked();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QFile::remove(link); // a second Apply without a change must not make it again
    page->okButtonnClicked();
    EXPECT_FALSE(QFileInfo::exists(link));
    // Checked besides exists(), which would also be false for a link whose target is gone.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    // The link is made by hand because it was removed above; without it, switching the option off
    // would have nothing to remove and the next check would prove nothing.
    ASSERT_TRUE(QFile::link(home + "/.Orvanta/" + kAutostartEntryName, link));

    page->startupBox()->click(); // off
    page->okButtonnClicked();
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(refreshes, 0);

    // The overlay goes from on to off and causes one refresh. The second OK finds nothing changed
    // and the count stays at 1.
    page->iconOverlayBox()->click();
    page->okButtonnClicked();
    EXPECT_EQ(refreshes, 1);
    page->okButtonnClicked();
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(SystemSettings::getGeneralOption().enable_iconoverlay);
}

} // namespace
