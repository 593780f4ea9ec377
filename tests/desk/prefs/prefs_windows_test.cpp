// The general settings dialog's pages by display mode (offscreen).
#include "desk/prefs/general_setting.h"

#include <gtest/gtest.h>

namespace {

// Checks the page rules on a dialog that is never shown, so they hold from setDisplayMode alone.
// While running, the options page is the default; in the wizard it is the proxy page, and asking
// for the options page leaves the proxy page current.
TEST(GeneralSettingTest, TheOptionsPageIsOfferedOnlyWhileTheServicesRun) {
    struct Case {
        bool running;
        bool has_option;
        int default_page;
    };
    for (const Case& c : {Case{true, true, GeneralSetting::SETTING_OPTION},
                          Case{false, false, GeneralSetting::SETTING_PROXY}}) {
        SCOPED_TRACE(c.running ? "running" : "wizard");
        GeneralSetting dialog;
        dialog.setDisplayMode(c.running);
        EXPECT_EQ(dialog.runningMode(), c.running);
        EXPECT_EQ(dialog.hasPage(GeneralSetting::SETTING_OPTION), c.has_option);
        EXPECT_TRUE(dialog.hasPage(GeneralSetting::SETTING_PROXY));
        // A number that belongs to no page must be refused in both modes.
        EXPECT_FALSE(dialog.hasPage(2));
        EXPECT_EQ(dialog.getDefaultPage(), c.default_page);
        EXPECT_EQ(dialog.currentPage(), c.default_page);
        dialog.setCurrentPage(GeneralSetting::SETTING_OPTION); // refused without the page
        EXPECT_EQ(dialog.currentPage(), c.default_page);
    }
}

} // namespace
