// The control centre's server list, blockers and relays, and the general settings dialog's pages
// by display mode, on a real settings database (offscreen).
#include "desk/prefs/control_center_dialog.h"
#include "desk/prefs/general_setting.h"

#include "clientdb/system_db.h"
#include "support/temp_dir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class ControlCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        SystemDB::destroy();
        ASSERT_EQ(SystemDB::initialize(m_dir.file("sys.sqlite")), 0);
    }
    void TearDown() override { SystemDB::destroy(); }

    uint64_t storedConnection(const std::string& kx_id) {
        ConnectionInfo c;
        c.c_mode = CM_IP;
        c.server_name = kx_id + ".example:9";
        c.kx_id = kx_id;
        c.linked = 1;
        ProxyInfo proxy;
        TunnelInfo tunnel;
        EXPECT_EQ(SystemDB::setConnectionEntry(c, proxy, tunnel), 0);
        return c.conn_id;
    }

    TempDir m_dir;
};

TEST_F(ControlCenterTest, ListsTheServersAndKeepsTheChosenOneAcrossReloads) {
    const uint64_t first = storedConnection("KX-A");
    ControlCenterDialog centre;
    EXPECT_EQ(centre.listedConnIds(), QList<quint64>{first});
    EXPECT_EQ(centre.getCurrentSelectedConnId(), first);

    const uint64_t second = storedConnection("KX-B");
    ConnectionEntry linked;
    ASSERT_EQ(SystemDB::getConnectionEntryByConnID(second, linked), 0);
    centre.slotHandleLinkKXDone(linked); // a new server is added and chosen
    EXPECT_EQ(centre.getCurrentSelectedConnId(), second);
    centre.slotRefreshControlCenter();
    EXPECT_EQ(centre.listedConnIds(), (QList<quint64>{first, second}));
    EXPECT_EQ(centre.getCurrentSelectedConnId(), second); // a refresh keeps the choice
    centre.slotReloadKXList();
    EXPECT_EQ(centre.getCurrentSelectedConnId(), first); // a reload after an unlink: row 0

    // An unreadable database keeps the rows listed.
    SystemDB::destroy();
    centre.slotRefreshControlCenter();
    EXPECT_EQ(centre.listedConnIds().size(), 2);
}

TEST_F(ControlCenterTest, BlockersShowAndHideAndRequestsAreRelayed) {
    const uint64_t id = storedConnection("KX-A");
    ControlCenterDialog centre;
    QSignalSpy cancel(&centre, &ControlCenterDialog::sigCancelListShare);
    QSignalSpy unblock(&centre, &ControlCenterDialog::sigUnBlockUI);
    QSignalSpy general(&centre, &ControlCenterDialog::sigLaunchGeneralPreference);

    centre.slotBlockControlCenterUI();
    centre.slotBlockShareLoadUI();
    EXPECT_TRUE(centre.isProcessingBlockerShown());
    EXPECT_TRUE(centre.isShareLoadBlockerShown());
    centre.unblockControlCenterUI();
    centre.unblockShareLoadUI();
    EXPECT_FALSE(centre.isProcessingBlockerShown());
    EXPECT_FALSE(centre.isShareLoadBlockerShown());

    centre.slotHanldeCancelShareList();
    ASSERT_EQ(cancel.count(), 1);
    EXPECT_EQ(cancel.at(0).at(0).value<quint64>(), id);
    centre.slotLoadShareTable();
    EXPECT_EQ(unblock.count(), 1);
    centre.slotShowGeneralSetting();
    ASSERT_EQ(general.count(), 1);
    EXPECT_TRUE(general.at(0).at(0).toBool());
}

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
        EXPECT_FALSE(dialog.hasPage(2));
        EXPECT_EQ(dialog.getDefaultPage(), c.default_page);
        EXPECT_EQ(dialog.currentPage(), c.default_page);
        dialog.setCurrentPage(GeneralSetting::SETTING_OPTION); // refused without the page
        EXPECT_EQ(dialog.currentPage(), c.default_page);
    }
}

} // namespace
