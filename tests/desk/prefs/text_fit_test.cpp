// The control centre and the general settings hold every language: built in each of the 20
// catalogues at display factor 1.0, no label, button, check box, header section, fixed cell
// text or combo box entry of the control centre (three servers, one paused; its status tab and
// its sharing tab over two shares) or of either tab of the general settings needs more room
// than its widget gives it. A failure lists language, window and text.
#include "centre_fixture.h"
#include "desk/app/system_settings.h"
#include "desk/prefs/control_center_dialog.h"
#include "desk/prefs/general_setting.h"
#include "desk/prefs/kx_list_widget.h"
#include "desk/prefs/list_setting_button.h"
#include "desk/prefs/share_setting_page.h"
#include "desk/prefs/share_table.h"
#include "desk/prefs/stacked_setting_page.h"
#include "desk/widgets/marv_locale.h"
#include "support/text_fit.h"

namespace {

class EveryLanguage : public CentreFixture, public ::testing::WithParamInterface<QString> {};

TEST_P(EveryLanguage, ControlCentreAndGeneralSettingsHoldTheirTexts) {
    const QString code = GetParam();
    ShippedLanguage language(code);
    ASSERT_TRUE(language.ok()) << "no catalogue :/" << code.toStdString() << ".qm";
    const ConnectionEntry a = linkedServer("nas.example:8443", "KX-A");
    const ConnectionEntry b = linkedServer("files.example.org:443", "KX-B");
    kx().setConnectionStatus(a.connection_info.conn_id, ConnectionObj::CONN_STAT_CONNECTING);
    kx().setConnectionStatus(b.connection_info.conn_id, ConnectionObj::CONN_STAT_PAUSE);
    SystemSettings::resetForTesting();
    QStringList found;
    TestScaler scaler(1.0);
    {
        storedShares(a.connection_info.conn_id);
        ControlCenterDialog centre(kx(), scaler.dpi());
        centre.show();
        found << text_fit::overflows(&centre, code + " control centre");
        centre.serverList()->setCurrentRow(0);
        centre.tabStrip()->setCurrentRow(ControlCenterDialog::PFR_SHARE);
        centre.slotLoadShareTable();
        centre.unblockShareLoadUI();
        ASSERT_EQ(centre.pages()->sharePage()->shareTable()->rowCount(), 2);
        found << text_fit::overflows(&centre, code + " control centre, sharing");
        centre.hide();
    }
    {
        GeneralSetting dialog(scaler.dpi());
        dialog.setDisplayMode(true);
        dialog.show();
        dialog.setCurrentPage(GeneralSetting::SETTING_OPTION);
        found << text_fit::overflows(&dialog, code + " general settings, options");
        dialog.setCurrentPage(GeneralSetting::SETTING_PROXY);
        found << text_fit::overflows(&dialog, code + " general settings, proxy");
        dialog.hide();
    }
    SystemSettings::resetForTesting();
    found.removeDuplicates();
    EXPECT_TRUE(found.isEmpty()) << found.size() << " texts do not fit:\n"
                                 << found.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Catalogues, EveryLanguage,
                         ::testing::ValuesIn(MarvLocale::getSupportedLanguages()),
                         [](const ::testing::TestParamInfo<QString>& info) {
                             return info.param.toStdString();
                         });

} // namespace
