// The control centre and the general settings hold every language: built in each of the 20
// catalogues at display factor 1.0, no label, button, check box, header section, fixed cell
// text or combo box entry of the control centre (three servers, one paused; its status tab and
// its sharing tab over two shares) or of either tab of the general settings needs more room
// than its widget gives it. A failure lists language, window and text.
#include "centre_fixture.h"
#include "desk/app/choose_folder_steps.h"
#include "desk/app/system_settings.h"
#include "desk/prefs/control_center_dialog.h"
#include "desk/prefs/general_setting.h"
#include "desk/prefs/kx_list_widget.h"
#include "desk/prefs/list_setting_button.h"
#include "desk/prefs/share_setting_page.h"
#include "desk/prefs/share_table.h"
#include "desk/prefs/stacked_setting_page.h"
#include "desk/prefs/status_setting_page.h"
#include "desk/widgets/marv_locale.h"
#include "support/text_fit.h"

#include <QCoreApplication>
#include <QTableWidget>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>
#include <vector>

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
        centre.setScreenWidth(3840); // the designed window: a screen wider than it
        centre.show();
        found << text_fit::overflows(&centre, code + " control centre");
        // The longest status texts: what to do when the stored log-in or the server's
        // certificate is refused.
        centre.serverList()->setCurrentRow(0);
        struct Refused {
            ConnectionObj::ConnectionError error;
            int detail;
            const char* what;
        };
        for (const Refused& r :
             {Refused{ConnectionObj::CONN_ERR_AUTH, StrTable::status_desc_auth_sign_in,
                      "authentication error"},
              Refused{ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL, StrTable::status_desc_ssl_check,
                      "certificate refused"}}) {
            const char* what = r.what;
            kx().setConnectionError(a.connection_info.conn_id, r.error);
            centre.slotRefreshControlCenter();
            EXPECT_EQ(centre.pages()->statusPage()->statusTitle()->text(),
                      kx().KXStatusToString(KXManager::KX_STATUS_AUTH_ERR));
            EXPECT_EQ(centre.pages()->statusPage()->statusDesc()->text(),
                      StrTable::LoadStr(r.detail));
            found << text_fit::overflows(&centre, code + " control centre, " + what);
        }
        kx().setConnectionError(a.connection_info.conn_id, ConnectionObj::CONN_ERR_OK);
        centre.slotRefreshControlCenter();
        // A folder inside a share that cannot be written, named with its path.
        const uint64_t held = folderCannotBeWritten(a.connection_info.conn_id);
        centre.slotRefreshControlCenter();
        EXPECT_EQ(centre.pages()->statusPage()->statusDesc()->text(),
                  StrTable::LoadStr(StrTable::status_desc_folder_not_writable)
                      .arg("/home/u/home/Reports/2026/read-only"));
        found << text_fit::overflows(&centre, code + " control centre, folder cannot be written");
        folderWritableAgain(held);
        centre.slotRefreshControlCenter();
        // A link in place of a share's local folder: the folder named, what to do said.
        kx().holdSession(held, SessionObj::SESSION_ERR_SYNCFOLDER_REPLACED);
        centre.slotRefreshControlCenter();
        EXPECT_EQ(centre.pages()->statusPage()->statusDesc()->text(),
                  WithChooseFolderSteps(StrTable::LoadStr(StrTable::status_desc_folder_replaced)
                                            .arg("/home/u/home")));
        found << text_fit::overflows(&centre, code + " control centre, folder replaced by a link");
        // The local folder found empty where files were synced.
        kx().holdSession(held, SessionObj::SESSION_ERR_SYNCFOLDER_EMPTY);
        centre.slotRefreshControlCenter();
        EXPECT_EQ(centre.pages()->statusPage()->statusDesc()->text(),
                  WithChooseFolderSteps(StrTable::LoadStr(StrTable::status_desc_folder_empty)
                                            .arg("/home/u/home")));
        found << text_fit::overflows(&centre, code + " control centre, folder found empty");
        // The local folder a disk of its own that is not mounted.
        kx().holdSession(held, SessionObj::SESSION_ERR_MEDIUM_MISSING);
        centre.slotRefreshControlCenter();
        EXPECT_EQ(
            centre.pages()->statusPage()->statusDesc()->text(),
            WithChooseFolderSteps(StrTable::LoadStr(StrTable::status_desc_folder_medium_missing)
                                      .arg("/home/u/home")));
        found << text_fit::overflows(&centre, code + " control centre, its disk not mounted");
        kx().setSessionError(held, SessionObj::SESSION_ERR_OK);
        // A folder inside a share whose medium is not mounted, named with its path.
        const uint64_t medium = mediumNotMounted(a.connection_info.conn_id);
        centre.slotRefreshControlCenter();
        EXPECT_EQ(centre.pages()->statusPage()->statusDesc()->text(),
                  StrTable::LoadStr(StrTable::status_desc_medium_not_mounted)
                      .arg("/home/u/home/Media/Backup disk 2026"));
        found << text_fit::overflows(&centre, code + " control centre, medium not mounted");
        folderWritableAgain(medium);
        centre.slotRefreshControlCenter();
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

// The sharing tab shows every status a share can have whole, in every language at 1.0 and 1.5:
// the status column takes the room its text needs from the local folder's column, and a status
// longer than that wraps in a row grown to its lines.
TEST_P(EveryLanguage, ShareTableShowsEveryStatusWhole) {
    const QString code = GetParam();
    ShippedLanguage language(code);
    ASSERT_TRUE(language.ok()) << "no catalogue :/" << code.toStdString() << ".qm";
    const ConnectionEntry a = linkedServer("nas.example:8443", "KX-A");
    const uint64_t conn = a.connection_info.conn_id;
    storedShares(conn);
    struct State {
        int connection_status;
        int connection_err;
        int session_status;
        int session_err;
    };
    std::vector<State> states = {{2, 0, 1, 0}, {1, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 2, 0},
                                 {0, 0, 3, 0}};
    for (int err : {-1, -2, -5, -6, -7, -11, -12}) {
        states.push_back({0, err, 1, 0});
    }
    // -9: files set aside; -10: a link in place of the local folder.
    for (int err = -1; err >= -10; --err) {
        states.push_back({0, 0, 1, err});
    }
    QStringList found;
    int shown = 0;
    for (double factor : {1.0, 1.5}) {
        TestScaler scaler(factor);
        ControlCenterDialog centre(kx(), scaler.dpi());
        centre.setScreenWidth(3840); // the designed window: a screen wider than it
        centre.show();
        centre.serverList()->setCurrentRow(0);
        centre.tabStrip()->setCurrentRow(ControlCenterDialog::PFR_SHARE);
        centre.slotLoadShareTable();
        centre.unblockShareLoadUI();
        ShareSettingPage* page = centre.pages()->sharePage();
        ShareTable* table = page->shareTable();
        ASSERT_EQ(table->rowCount(), 2);
        const uint64_t session = page->getSessionRowId(0);
        for (const State& state : states) {
            ASSERT_EQ(SystemDB::setConnectionStatus(conn, state.connection_status), 0);
            ASSERT_EQ(SystemDB::setConnectionErr(conn, state.connection_err), 0);
            ASSERT_EQ(SystemDB::setSessionStatus(session, state.session_status), 0);
            ASSERT_EQ(SystemDB::setSessionErr(session, state.session_err), 0);
            page->refreshShareTable();
            QCoreApplication::processEvents(); // the table lays out its new widths
            const QTableWidgetItem* item = table->table()->item(0, ShareTable::COL_STATUS);
            ASSERT_FALSE(item->text().isEmpty());
            const text_fit::DrawnTexts drawn(&centre);
            const QString window =
                QStringLiteral("%1 sharing at %2").arg(code).arg(factor, 0, 'f', 1);
            const auto [needs, room] = text_fit::cellNeedsAndRoom(table->table(), item, drawn);
            if (drawn.onlyCut(item->text())) {
                found << text_fit::describe(window, "status", item->text(), needs, room, "wide");
            } else if (needs > room) {
                // Wrapped as the view wraps a cell (a word longer than the room broken within
                // it): its lines must fit the row.
                QTextLayout layout(item->text(), drawn.fontOf(item->text(), item->font()));
                QTextOption wrap;
                wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
                layout.setTextOption(wrap);
                layout.beginLayout();
                qreal lines = 0;
                for (QTextLine line = layout.createLine(); line.isValid();
                     line = layout.createLine()) {
                    line.setLineWidth(room);
                    lines += line.height();
                }
                layout.endLayout();
                const int high = static_cast<int>(std::ceil(lines));
                const int rowHeight = table->table()->visualItemRect(item).height();
                if (high > rowHeight) {
                    found << text_fit::describe(window, "wrapped status", item->text(), high,
                                                rowHeight, "high");
                }
            }
            ++shown;
        }
        centre.hide();
    }
    EXPECT_EQ(shown, 2 * static_cast<int>(states.size()));
    found.removeDuplicates();
    EXPECT_TRUE(found.isEmpty()) << found.size() << " statuses are cut:\n"
                                 << found.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Catalogues, EveryLanguage,
                         ::testing::ValuesIn(MarvLocale::getSupportedLanguages()),
                         [](const ::testing::TestParamInfo<QString>& info) {
                             return info.param.toStdString();
                         });

} // namespace
