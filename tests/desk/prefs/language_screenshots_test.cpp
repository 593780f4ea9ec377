// Pictures in other languages for scripts/screenshots (German and Japanese unless
// ORVANTA_SCREENSHOT_LANGUAGES names others): the control centre with two servers (one paused),
// on its status tab (also with a folder inside a share that cannot be written, with one whose
// medium is not mounted, and with the first server's certificate refused) and on its sharing tab over two shares, and the general
// settings' options tab at display factors 1.0 and 1.5, each named with its language code. No
// test compares pixels.
#include "centre_fixture.h"
#include "desk/app/system_settings.h"
#include "desk/prefs/control_center_dialog.h"
#include "desk/prefs/general_setting.h"
#include "desk/prefs/kx_list_widget.h"
#include "desk/prefs/list_setting_button.h"
#include "support/screenshot_file.h"
#include "support/text_fit.h"

namespace {

const QString kOut = QStringLiteral(ORVANTA_PREFS_SCREENSHOTS);

class LanguageScreenshots : public CentreFixture {};

TEST_F(LanguageScreenshots, ControlCentreAndGeneralSettings) {
    const ConnectionEntry a = linkedServer("nas.example:8443", "KX-A");
    const ConnectionEntry b = linkedServer("files.example.org:443", "KX-B");
    kx().setConnectionStatus(a.connection_info.conn_id, ConnectionObj::CONN_STAT_CONNECTING);
    kx().setConnectionStatus(b.connection_info.conn_id, ConnectionObj::CONN_STAT_PAUSE);
    storedShares(a.connection_info.conn_id);
    SystemSettings::resetForTesting();
    for (const QString& code : screenshotLanguages()) {
        SCOPED_TRACE(code.toStdString());
        ShippedLanguage language(code);
        ASSERT_TRUE(language.ok()) << "no catalogue :/" << code.toStdString() << ".qm";
        for (double factor : {1.0, 1.5}) {
            const QString suffix = QStringLiteral("_%1_%2.png").arg(code).arg(factor, 0, 'f', 1);
            TestScaler scaler(factor);
            ControlCenterDialog centre(kx(), scaler.dpi());
            centre.setScreenWidth(3840); // the designed window: a screen wider than it
            centre.show();
            savePicture(kOut, centre.grab().toImage(), "control_centre" + suffix);
            // The first server with a folder inside its share that cannot be written.
            centre.serverList()->setCurrentRow(0);
            const uint64_t held = folderCannotBeWritten(a.connection_info.conn_id);
            centre.slotRefreshControlCenter();
            savePicture(kOut, centre.grab().toImage(), "control_centre_folder" + suffix);
            folderWritableAgain(held);
            // The same with a folder whose medium is not mounted.
            centre.serverList()->setCurrentRow(0);
            const uint64_t medium = mediumNotMounted(a.connection_info.conn_id);
            centre.slotRefreshControlCenter();
            savePicture(kOut, centre.grab().toImage(), "control_centre_medium" + suffix);
            folderWritableAgain(medium);
            // The first server's certificate refused: the status tab says what to do.
            centre.serverList()->setCurrentRow(0);
            kx().setConnectionError(a.connection_info.conn_id,
                                    ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL);
            centre.slotRefreshControlCenter();
            savePicture(kOut, centre.grab().toImage(), "control_centre_certificate" + suffix);
            kx().setConnectionError(a.connection_info.conn_id, ConnectionObj::CONN_ERR_OK);
            centre.slotRefreshControlCenter();
            centre.serverList()->setCurrentRow(0);
            centre.tabStrip()->setCurrentRow(ControlCenterDialog::PFR_SHARE);
            centre.slotLoadShareTable();
            centre.unblockShareLoadUI();
            savePicture(kOut, centre.grab().toImage(), "control_centre_sharing" + suffix);
            centre.hide();

            GeneralSetting dialog(scaler.dpi());
            dialog.setDisplayMode(true);
            dialog.show();
            dialog.setCurrentPage(GeneralSetting::SETTING_OPTION);
            savePicture(kOut, dialog.grab().toImage(), "general_settings" + suffix);
            dialog.setCurrentPage(GeneralSetting::SETTING_PROXY);
            savePicture(kOut, dialog.grab().toImage(), "proxy_settings" + suffix);
            dialog.hide();
        }
    }
    SystemSettings::resetForTesting();
}

} // namespace
