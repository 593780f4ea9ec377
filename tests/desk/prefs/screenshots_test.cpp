// Pictures for a person to look at (scripts/screenshots copies them out): the control centre with
// three servers (one with a long name, one paused) and both tabs of the general settings dialog,
// at display factors 1.0 and 1.5; the control centre's two tabs on a screen 800 pixels wide, also
// naming an item set aside under a 200-character name. No test compares pixels; each picture
// must be written and show more than one colour.
#include "centre_fixture.h"
#include "desk/app/system_settings.h"
#include "desk/prefs/control_center_dialog.h"
#include "desk/prefs/general_setting.h"
#include "desk/prefs/list_setting_button.h"
#include "support/font_scaling.h"
#include "support/screenshot_file.h"

#include <QDir>
#include <QImage>
#include <QSet>

#include <map>

namespace {

const QString kOut = QStringLiteral(ORVANTA_PREFS_SCREENSHOTS);

void save(const QImage& image, const QString& name) {
    savePicture(kOut, image, name);
}

class Screenshots : public CentreFixture {};

TEST_F(Screenshots, ControlCentreAndGeneralSettingsAtTwoFactors) {
    const ConnectionEntry a = linkedServer("nas.example:8443", "KX-A");
    linkedServer("a-rather-long-server-name.branch-office.example:443", "KX-B");
    const ConnectionEntry c = linkedServer("[fe80::1]:443", "KX-C");
    kx().setConnectionStatus(a.connection_info.conn_id, ConnectionObj::CONN_STAT_CONNECTING);
    kx().setConnectionStatus(c.connection_info.conn_id, ConnectionObj::CONN_STAT_PAUSE);
    SystemSettings::resetForTesting();
    ProxyInfo proxy;
    proxy.use_proxy = true;
    proxy.proxy_ip = "proxy.lan";
    proxy.proxy_port = 3128;
    proxy.user_name = "user";
    proxy.domain = "DOM";
    proxy.password = "not-shown";
    SystemSettings::setProxySetting(proxy);
    // Every text of both windows scales with the factor, the tables' cells too.
    std::map<std::string, TextSizes> at_one;
    for (const char* factor : {"1.0", "1.5", "2.0"}) {
        SCOPED_TRACE(factor);
        const double f = QString::fromLatin1(factor).toDouble();
        TestScaler scaler(f);
        ControlCenterDialog centre(kx(), scaler.dpi());
        centre.setScreenWidth(3840); // the designed window: a screen wider than it
        centre.show();
        const TextSizes centre_sizes = textSizes(centre);
        if (f == 1.0) {
            at_one["control centre"] = centre_sizes;
        } else {
            expectTextsScaled(at_one["control centre"], centre_sizes, f, "control centre");
        }
        save(centre.grab().toImage(), QStringLiteral("control_centre_%1.png").arg(factor));
        centre.hide();

        GeneralSetting dialog(scaler.dpi());
        dialog.setDisplayMode(true);
        dialog.show();
        dialog.setCurrentPage(GeneralSetting::SETTING_OPTION);
        save(dialog.grab().toImage(), QStringLiteral("general_settings_%1.png").arg(factor));
        dialog.setCurrentPage(GeneralSetting::SETTING_PROXY);
        save(dialog.grab().toImage(), QStringLiteral("proxy_settings_%1.png").arg(factor));
        const TextSizes dialog_sizes = textSizes(dialog);
        if (f == 1.0) {
            at_one["general settings"] = dialog_sizes;
        } else {
            expectTextsScaled(at_one["general settings"], dialog_sizes, f, "general settings");
        }
        dialog.hide();
    }
    SystemSettings::resetForTesting();
}

// The control centre on a screen 800 pixels wide, narrower than the window's design: both tabs.
TEST_F(Screenshots, ControlCentreOnAnEightHundredPixelScreen) {
    const ConnectionEntry a = linkedServer("nas.example:8443", "KX-A");
    linkedServer("a-rather-long-server-name.branch-office.example:443", "KX-B");
    storedShares(a.connection_info.conn_id);
    TestScaler scaler(1.0);
    ControlCenterDialog centre(kx(), scaler.dpi());
    centre.setScreenWidth(800);
    centre.show();
    save(centre.grab().toImage(), QStringLiteral("control_centre_800.png"));
    centre.tabStrip()->setCurrentRow(ControlCenterDialog::PFR_SHARE);
    centre.slotLoadShareTable();
    centre.unblockShareLoadUI();
    save(centre.grab().toImage(), QStringLiteral("control_centre_sharing_800.png"));
    centre.hide();
}

// The same two tabs naming an item set aside under a 200-character name: the name cut in its
// middle in the Overview's notice and in the share's Status cell.
TEST_F(Screenshots, ControlCentreNamingALongNameSetAside) {
    const ConnectionEntry a = linkedServer("nas.example:8443", "KX-A");
    storedShares(a.connection_info.conn_id);
    std::string name = "Begin-";
    while (name.size() < 196) {
        name += "abcdefghij"[name.size() % 10];
    }
    name += "-End";
    const uint64_t held = itemSetAside(a.connection_info.conn_id, "/Docs/B/" + name,
                                       "the name is too long for the file system");
    TestScaler scaler(1.0);
    ControlCenterDialog centre(kx(), scaler.dpi());
    centre.setScreenWidth(800);
    centre.show();
    save(centre.grab().toImage(), QStringLiteral("control_centre_set_aside_800.png"));
    centre.tabStrip()->setCurrentRow(ControlCenterDialog::PFR_SHARE);
    centre.slotLoadShareTable();
    centre.unblockShareLoadUI();
    save(centre.grab().toImage(), QStringLiteral("control_centre_sharing_set_aside_800.png"));
    centre.hide();
    folderWritableAgain(held);
}

} // namespace
