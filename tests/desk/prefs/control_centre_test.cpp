// The control centre over a real settings database and a registry of its own (offscreen): the
// server rows' names, the relays from its pages, the blockers, the selection rules, its width on
// a narrow screen, the Status cell of an item set aside; and its status page: the mode texts,
// the menu by status, the stacking of the texts, its parts on a narrow page, a long name in a
// notice, the timer, the unlink question and a record that cannot be read.
#include "centre_fixture.h"
#include "core/data_folder.h"
#include "desk/app/system_info_manager.h"
#include "desk/prefs/control_center_dialog.h"
#include "desk/prefs/custom_delegate.h"
#include "desk/prefs/kx_entry.h"
#include "desk/prefs/kx_list_widget.h"
#include "desk/prefs/list_setting_button.h"
#include "desk/prefs/processing_msg_box.h"
#include "desk/prefs/server_row_name.h"
#include "desk/prefs/share_setting_owner.h"
#include "desk/prefs/share_setting_page.h"
#include "desk/prefs/share_table.h"
#include "desk/prefs/stacked_setting_page.h"
#include "desk/prefs/status_setting_page.h"
#include "desk/prefs/tab_widget.h"
#include "desk/widgets/marv_button.h"
#include "desk/widgets/scaled_length.h"
#include "support/scripted_prompts.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>

#include <algorithm>
#include <functional>
#include <initializer_list>

namespace {

class FixedOwner : public ShareSettingOwner {
public:
    quint64 getCurrentSelectedConnId() const override { return id; }
    quint64 id = 0;
};

QString valueAt(const StatusSettingPage& page, int row) {
    return page.statusTable()->item(row, 1)->text();
}

// A name of length characters whose two ends read "Begin-" and "-End".
QString longName(int length) {
    QString name = QStringLiteral("Begin-");
    while (name.size() < length - 4) {
        name += QStringLiteral("abcdefghij").at(name.size() % 10);
    }
    return name + QStringLiteral("-End");
}

// No word of text (what a wrapped text cannot break) is wider than room.
void expectEveryWordWithin(const QString& text, const QFontMetrics& metrics, int room) {
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        EXPECT_LE(metrics.horizontalAdvance(word), room) << word.toStdString();
    }
}

// --- server rows ----------------------------------------------------------------------------

TEST(ServerRowName, TheHostIsShownWithoutItsPort) {
    struct Case {
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {"nas.example", "nas.example"},
        {"nas.example:8443", "nas.example"},
        {"10.0.0.7:9", "10.0.0.7"},
        {"[::1]:8080", "::1"},
        {"[fe80::1%eth0]:443", "fe80::1%eth0"},
        {"[::1]", "::1"},
        {"fe80::1", "fe80::1"},        // two or more ':' outside brackets: an address, whole
        {"2001:db8::7:1", "2001:db8::7:1"},
        {"[fe80::1", "[fe80::1"},      // an unclosed bracket is not taken apart
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serverRowName(QString::fromUtf8(c.name)), QString::fromUtf8(c.shown)) << c.name;
    }
}

class ControlCentreTest : public CentreFixture {};

TEST_F(ControlCentreTest, ALongNameIsElidedToTheRowsNameLabelAtEachFactor) {
    const std::string long_name(60, 'w');
    linkedServer(long_name + ".example:9", "KX-LONG");
    linkedServer("[::1]:8080", "KX-V6");
    for (double factor : {1.0, 1.5}) {
        SCOPED_TRACE(factor);
        TestScaler scaler(factor);
        ControlCenterDialog centre(kx(), scaler.dpi());
        centre.show();
        ASSERT_EQ(centre.serverList()->count(), 2);
        QLabel* label = centre.serverList()->entryAt(0)->getTextLabel();
        EXPECT_EQ(label->width(), static_cast<int>(140 * factor));
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
        EXPECT_TRUE(label->text().startsWith(QStringLiteral("www")));
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width());
        // The font measured is the one the label draws in: the row's bold 14 px.
        EXPECT_TRUE(label->font().bold());
        EXPECT_EQ(centre.serverList()->entryAt(1)->getTextLabel()->text(), QStringLiteral("::1"));
        centre.hide();
    }
}

TEST_F(ControlCentreTest, OnlyServersTheRegistryKnowsAreListed) {
    const ConnectionEntry a = linkedServer("a.example:1", "KX-A");
    linkedServer("b.example:2", "KX-B", /*register_it=*/false);
    const ConnectionEntry c = linkedServer("c.example:3", "KX-C");
    TestScaler scaler(1.0);
    ControlCenterDialog centre(kx(), scaler.dpi());
    EXPECT_TRUE(centre.listedConnIds().isEmpty()); // rows are read when the window shows
    centre.show();
    EXPECT_EQ(centre.listedConnIds(),
              (QList<quint64>{a.connection_info.conn_id, c.connection_info.conn_id}));
    EXPECT_EQ(centre.getCurrentSelectedConnId(), a.connection_info.conn_id);
    EXPECT_EQ(centre.serverList()->entryAt(0)->kxImage(), DPIinfo::ICON_KX_CLICK);
    EXPECT_EQ(centre.serverList()->entryAt(1)->kxImage(), DPIinfo::ICON_KX_NORMAL);
    EXPECT_EQ(centre.serverList()->entryAt(0)->statusImage(), DPIinfo::STATUS_S_DISABLE);

    // A server just linked is added and chosen with the Overview tab; one the registry does not
    // know changes nothing.
    centre.tabStrip()->setCurrentRow(ControlCenterDialog::PFR_SHARE);
    const ConnectionEntry d = linkedServer("d.example:4", "KX-D");
    centre.slotHandleLinkKXDone(d);
    EXPECT_EQ(centre.listedConnIds().size(), 3);
    EXPECT_EQ(centre.getCurrentSelectedConnId(), d.connection_info.conn_id);
    EXPECT_EQ(centre.tabStrip()->currentRow(), ControlCenterDialog::PFR_STATUS);
    const ConnectionEntry e = linkedServer("e.example:5", "KX-E", /*register_it=*/false);
    centre.slotHandleLinkKXDone(e);
    EXPECT_EQ(centre.listedConnIds().size(), 3);
    EXPECT_EQ(centre.getCurrentSelectedConnId(), d.connection_info.conn_id);

    // A refresh follows the registry's status and never adds or removes rows.
    kx().setConnectionStatus(a.connection_info.conn_id, ConnectionObj::CONN_STAT_PAUSE);
    m_kx->addConnectionMember(e);
    centre.slotRefreshControlCenter();
    EXPECT_EQ(centre.serverList()->entryAt(0)->statusImage(), DPIinfo::STATUS_S_PAUSE);
    EXPECT_EQ(centre.listedConnIds().size(), 3);
}

TEST_F(ControlCentreTest, ReloadAfterAnUnlinkChoosesTheFirstServerAndTheOverviewTab) {
    const ConnectionEntry a = linkedServer("a.example:1", "KX-A");
    const ConnectionEntry b = linkedServer("b.example:2", "KX-B");
    TestScaler scaler(1.0);
    ControlCenterDialog centre(kx(), scaler.dpi());
    centre.show();
    centre.serverList()->setCurrentRow(1);
    centre.tabStrip()->setCurrentRow(ControlCenterDialog::PFR_SHARE);
    ASSERT_EQ(centre.pages()->currentIndex(), ControlCenterDialog::PFR_SHARE);

    std::list<uint64_t> sessions;
    kx().handleUnlinkConnection(a.connection_info.conn_id, sessions);
    ASSERT_EQ(SystemDB::deleteConnection(a.connection_info.conn_id), 0);
    centre.slotReloadKXList();
    EXPECT_EQ(centre.listedConnIds(), QList<quint64>{b.connection_info.conn_id});
    EXPECT_EQ(centre.serverList()->currentRow(), 0);
    EXPECT_EQ(centre.tabStrip()->currentRow(), ControlCenterDialog::PFR_STATUS);
    EXPECT_EQ(centre.pages()->currentIndex(), ControlCenterDialog::PFR_STATUS);

    // The last server gone: no row, id 0, the Overview tab.
    kx().handleUnlinkConnection(b.connection_info.conn_id, sessions);
    ASSERT_EQ(SystemDB::deleteConnection(b.connection_info.conn_id), 0);
    centre.slotReloadKXList();
    EXPECT_TRUE(centre.listedConnIds().isEmpty());
    EXPECT_EQ(centre.getCurrentSelectedConnId(), 0u);
    EXPECT_EQ(centre.tabStrip()->currentRow(), ControlCenterDialog::PFR_STATUS);
}

// Every request of the page stack comes out of the window once, with its arguments.
TEST_F(ControlCentreTest, EachPageSignalReachesTheWindowsOnce) {
    TestScaler scaler(1.0);
    ControlCenterDialog centre(kx(), scaler.dpi());
    StackedSettingPage* pages = centre.pages();
    ConnectionEntry entry;
    entry.connection_info.conn_id = 77;
    struct Case {
        const char* name;
        std::function<void()> emit_on_page;
        std::unique_ptr<QSignalSpy> window;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, std::function<void()> fire, auto window_signal) {
        cases.push_back({name, std::move(fire), std::make_unique<QSignalSpy>(&centre, window_signal)});
    };
    add("IssueListView", [&] { emit pages->sigIssueListView(7); },
        &ControlCenterDialog::sigIssueListView);
    add("SetSession", [&] { emit pages->sigSetSession({}, {}); },
        &ControlCenterDialog::sigSetSession);
    add("ReloadSession", [&] { emit pages->sigReloadSession(7); },
        &ControlCenterDialog::sigReloadSession);
    add("RemoveSessionEnv", [&] { emit pages->sigIssueRemoveSessionEnv(7); },
        &ControlCenterDialog::sigIssueRemoveSessionEnv);
    add("BlockSystemTrayMenu", [&] { emit pages->sigBlockSystemTrayMenu(); },
        &ControlCenterDialog::sigBlockSystemTrayMenu);
    add("UnblockSystemTrayMenu", [&] { emit pages->sigUnblockSystemTrayMenu(); },
        &ControlCenterDialog::sigUnblockSystemTrayMenu);
    add("BlockShareLoadUI", [&] { emit pages->sigBlockShareLoadUI(); },
        &ControlCenterDialog::sigBlockShareLoadUI);
    add("BlockUI", [&] { emit pages->sigBlockUI(); }, &ControlCenterDialog::sigBlockUI);
    add("UnBlockUI", [&] { emit pages->sigUnBlockUI(); }, &ControlCenterDialog::sigUnBlockUI);
    add("PauseByConnection", [&] { emit pages->sigPauseByConnection(7); },
        &ControlCenterDialog::sigPauseByConnection);
    add("ResumeByConnection", [&] { emit pages->sigResumeByConnection(7); },
        &ControlCenterDialog::sigResumeByConnection);
    add("UnlinkConnection", [&] { emit pages->sigUnlinkConnection(7); },
        &ControlCenterDialog::sigUnlinkConnection);
    add("LaunchRelinkConnection", [&] { emit pages->sigLaunchRelinkConnection(entry); },
        &ControlCenterDialog::sigLaunchRelinkConnection);
    add("GetSvrFolderList", [&] { emit pages->sigGetSvrFolderList(7, ustring("/a")); },
        &ControlCenterDialog::sigGetSvrFolderList);

    for (Case& c : cases) {
        c.emit_on_page();
    }
    for (const Case& c : cases) {
        EXPECT_EQ(c.window->count(), 1) << c.name;
        if (c.window->count() == 1 && !c.window->at(0).isEmpty() &&
            c.window->at(0).at(0).canConvert<quint64>() && c.window->at(0).at(0).toULongLong() != 0) {
            EXPECT_EQ(c.window->at(0).at(0).toULongLong(), 7u) << c.name;
        }
    }
    // The stack's block and unblock also move the processing blocker, and the share-loading one.
    EXPECT_FALSE(centre.isProcessingBlockerShown()); // BlockUI then UnBlockUI
    EXPECT_TRUE(centre.isShareLoadBlockerShown());
    centre.unblockShareLoadUI();

    // The window's own requests.
    QSignalSpy unblock(&centre, &ControlCenterDialog::sigUnBlockUI);
    centre.slotLoadShareTable();
    EXPECT_EQ(unblock.count(), 1);
    QSignalSpy general(&centre, &ControlCenterDialog::sigLaunchGeneralPreference);
    QSignalSpy link(&centre, &ControlCenterDialog::sigLaunchLinkNewKXWizard);
    QSignalSpy downloads(&centre, &ControlCenterDialog::sigLaunchDownload);
    centre.generalSettingButton()->click();
    centre.addServerButton()->click();
    centre.downloadListButton()->click();
    ASSERT_EQ(general.count(), 1);
    EXPECT_TRUE(general.at(0).at(0).toBool());
    EXPECT_EQ(link.count(), 1);
    EXPECT_EQ(downloads.count(), 1);

    // Downward: the folder list answer reaches the stack once.
    QSignalSpy down(pages, &StackedSettingPage::sigReturnSvrFolderList);
    emit centre.sigReturnSvrFolderList(7, ustring("/a"), 0, {ustring("x")});
    EXPECT_EQ(down.count(), 1);
}

TEST_F(ControlCentreTest, TheStatusPagesRequestsComeOutOfTheWindowForTheChosenServer) {
    const ConnectionEntry a = linkedServer("a.example:1", "KX-A");
    TestScaler scaler(1.0);
    ControlCenterDialog centre(kx(), scaler.dpi());
    centre.show();
    const quint64 id = a.connection_info.conn_id;
    QSignalSpy pause(&centre, &ControlCenterDialog::sigPauseByConnection);
    QSignalSpy resume(&centre, &ControlCenterDialog::sigResumeByConnection);
    QSignalSpy relink(&centre, &ControlCenterDialog::sigLaunchRelinkConnection);
    QSignalSpy block(&centre, &ControlCenterDialog::sigBlockSystemTrayMenu);
    QSignalSpy unblock(&centre, &ControlCenterDialog::sigUnblockSystemTrayMenu);
    QSignalSpy unlink(&centre, &ControlCenterDialog::sigUnlinkConnection);
    StatusSettingPage* page = centre.pages()->statusPage();
    page->pauseAction()->trigger();
    page->resumeAction()->trigger();
    page->editAction()->trigger();
    ScriptedPrompts prompts;
    prompts.answers = {0};
    ScopedPrompts installed(prompts);
    page->unlinkAction()->trigger();
    ASSERT_EQ(pause.count(), 1);
    EXPECT_EQ(pause.at(0).at(0).toULongLong(), id);
    ASSERT_EQ(resume.count(), 1);
    EXPECT_EQ(resume.at(0).at(0).toULongLong(), id);
    ASSERT_EQ(relink.count(), 1);
    EXPECT_EQ(relink.at(0).at(0).value<ConnectionEntry>().connection_info.kx_id.str(), "KX-A");
    EXPECT_EQ(block.count(), 1);
    EXPECT_EQ(unblock.count(), 1);
    ASSERT_EQ(unlink.count(), 1);
    EXPECT_EQ(unlink.at(0).at(0).toULongLong(), id);
}

TEST_F(ControlCentreTest, WithNoServerTheShareLoadingCancelNamesNone) {
    TestScaler scaler(1.0);
    ControlCenterDialog centre(kx(), scaler.dpi());
    centre.show();
    QSignalSpy cancel(&centre, &ControlCenterDialog::sigCancelListShare);
    centre.slotBlockShareLoadUI();
    ASSERT_TRUE(centre.isShareLoadBlockerShown());
    QAbstractButton* button = centre.shareLoadBlocker()->button(QMessageBox::Cancel);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), StrTable::LoadStr(StrTable::btn_cancel));
    button->click();
    ASSERT_EQ(cancel.count(), 1);
    EXPECT_EQ(cancel.at(0).at(0).toULongLong(), 0u);
    EXPECT_FALSE(centre.isShareLoadBlockerShown());
    // The processing blocker has no button to end it early.
    EXPECT_TRUE(centre.processingBlocker()->buttons().isEmpty());
}

TEST_F(ControlCentreTest, ClosingHidesBothBlockersAndTheWindow) {
    linkedServer("a.example:1", "KX-A");
    TestScaler scaler(1.5);
    ControlCenterDialog centre(kx(), scaler.dpi());
    centre.show();
    centre.slotBlockControlCenterUI();
    centre.slotBlockShareLoadUI();
    ASSERT_TRUE(centre.isProcessingBlockerShown());
    ASSERT_TRUE(centre.isShareLoadBlockerShown());
    EXPECT_TRUE(centre.processingBlocker()->text().startsWith(QLatin1Char('\n')));
    EXPECT_EQ(centre.processingBlocker()->width(), 600); // 400 at 1.5, after any resize
    EXPECT_TRUE(centre.close());
    EXPECT_FALSE(centre.isVisible());
    EXPECT_FALSE(centre.isProcessingBlockerShown());
    EXPECT_FALSE(centre.isShareLoadBlockerShown());
}

TEST_F(ControlCentreTest, AStatusChangeRefreshesOnlyThePageShown) {
    const ConnectionEntry a = linkedServer("a.example:1", "KX-A");
    const quint64 id = a.connection_info.conn_id;
    TestScaler scaler(1.0);
    ControlCenterDialog centre(kx(), scaler.dpi());
    centre.show();
    StatusSettingPage* page = centre.pages()->statusPage();
    const QString no_session = kx().KXStatusToString(KXManager::KX_STATUS_NO_SESSION);
    const QString paused = kx().KXStatusToString(KXManager::KX_STATUS_PAUSE);
    ASSERT_EQ(page->statusTitle()->text(), no_session);

    // On the Sharing tab a status change refreshes the share page's rows and asks the server
    // for nothing; choosing another server lists that server's shares again.
    const ConnectionEntry b = linkedServer("b.example:2", "KX-B");
    centre.slotHandleLinkKXDone(b);
    centre.serverList()->setCurrentRow(0);
    QSignalSpy listings(&centre, &ControlCenterDialog::sigIssueListView);
    centre.tabStrip()->setCurrentRow(ControlCenterDialog::PFR_SHARE);
    ASSERT_EQ(listings.count(), 1); // the page shows: its shares are listed
    EXPECT_EQ(listings.at(0).at(0).toULongLong(), id);
    centre.unblockShareLoadUI();
    kx().setConnectionStatus(id, ConnectionObj::CONN_STAT_PAUSE);
    centre.slotRefreshControlCenter();
    EXPECT_EQ(page->statusTitle()->text(), no_session); // the Sharing tab's page only
    EXPECT_EQ(centre.serverList()->entryAt(0)->statusImage(), DPIinfo::STATUS_S_PAUSE);
    EXPECT_EQ(listings.count(), 1);
    EXPECT_FALSE(centre.isShareLoadBlockerShown());
    centre.serverList()->setCurrentRow(1);
    ASSERT_EQ(listings.count(), 2);
    EXPECT_EQ(listings.at(1).at(0).toULongLong(), b.connection_info.conn_id);
    EXPECT_TRUE(centre.isShareLoadBlockerShown());
    centre.unblockShareLoadUI();
    centre.serverList()->setCurrentRow(0);

    centre.tabStrip()->setCurrentRow(ControlCenterDialog::PFR_STATUS);
    EXPECT_EQ(page->statusTitle()->text(), paused); // shown again: read again
    kx().setConnectionStatus(id, ConnectionObj::CONN_STAT_CONNECTING);
    centre.slotRefreshControlCenter();
    EXPECT_EQ(page->statusTitle()->text(),
              kx().KXStatusToString(KXManager::KX_STATUS_CONNECTING));
}

TEST_F(ControlCentreTest, TheTabsLookFollowsTheChoice) {
    TestScaler scaler(1.0);
    ControlCenterDialog centre(kx(), scaler.dpi());
    centre.show();
    ListSettingButton* tabs = centre.tabStrip();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_TRUE(tabs->tabAt(0)->textLabel()->font().bold());
    EXPECT_FALSE(tabs->tabAt(1)->textLabel()->font().bold());
    tabs->setCurrentRow(1);
    EXPECT_FALSE(tabs->tabAt(0)->textLabel()->font().bold());
    EXPECT_TRUE(tabs->tabAt(1)->textLabel()->font().bold());
    EXPECT_EQ(tabs->tabAt(0)->textLabel()->text(), StrTable::LoadStr(StrTable::kx_overview));
    EXPECT_EQ(tabs->tabAt(1)->textLabel()->text(),
              StrTable::LoadStr(StrTable::manage_share_tab_name));
}

// On a screen narrower than the window (900 pixels at 1.0) the window fits it, the Shared
// Folders tab's Apply button within it; on a wider screen it keeps its designed width.
TEST_F(ControlCentreTest, TheWindowFitsItsScreenWithApplyOnIt) {
    const ConnectionEntry a = linkedServer("nas.example:8443", "KX-A");
    storedShares(a.connection_info.conn_id);
    struct Case {
        double factor;
        int screen;
        int designed; // the width on a screen wide enough
    };
    const Case cases[] = {
        {1.0, 800, 900}, {1.0, 1024, 900}, {1.0, 1600, 900}, {1.5, 1024, 1350}, {1.5, 1600, 1350}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.factor << " at " << c.screen << " px");
        TestScaler scaler(c.factor);
        ControlCenterDialog centre(kx(), scaler.dpi());
        centre.setScreenWidth(c.screen);
        centre.show();
        centre.tabStrip()->setCurrentRow(ControlCenterDialog::PFR_SHARE);
        centre.slotLoadShareTable();
        centre.unblockShareLoadUI();
        ASSERT_EQ(centre.pages()->sharePage()->shareTable()->rowCount(), 2);
        EXPECT_EQ(centre.width(), std::min(c.designed, c.screen - 16));
        const MarvButton* apply = centre.pages()->sharePage()->applyButton();
        ASSERT_TRUE(apply->isVisible());
        const QRect on_window(apply->mapTo(&centre, QPoint(0, 0)), apply->size());
        EXPECT_TRUE(centre.rect().contains(on_window))
            << on_window.x() << "," << on_window.y() << " " << on_window.width() << "x"
            << on_window.height() << " in " << centre.width() << "x" << centre.height();
        centre.hide();
    }
}

// Shown with no width given, the window fits the screen it shows on (the test platform's screen
// is narrower than the design): narrower than designed, within the screen, Apply on it.
TEST_F(ControlCentreTest, ShownItFitsTheScreenItShowsOn) {
    const ConnectionEntry a = linkedServer("nas.example:8443", "KX-A");
    storedShares(a.connection_info.conn_id);
    TestScaler scaler(1.0);
    ControlCenterDialog centre(kx(), scaler.dpi());
    const QScreen* screen = centre.screen();
    ASSERT_NE(screen, nullptr);
    const int room = screen->availableGeometry().width();
    if (room >= 900 + 16) {
        GTEST_SKIP() << "the screen (" << room << " px) holds the designed window";
    }
    centre.show();
    EXPECT_LT(centre.width(), 900);
    EXPECT_LE(centre.frameGeometry().width(), room);
    centre.tabStrip()->setCurrentRow(ControlCenterDialog::PFR_SHARE);
    centre.slotLoadShareTable();
    centre.unblockShareLoadUI();
    const MarvButton* apply = centre.pages()->sharePage()->applyButton();
    ASSERT_TRUE(apply->isVisible());
    const QRect on_window(apply->mapTo(&centre, QPoint(0, 0)), apply->size());
    EXPECT_TRUE(centre.rect().contains(on_window))
        << on_window.x() << "," << on_window.y() << " " << on_window.width() << "x"
        << on_window.height() << " in " << centre.width() << "x" << centre.height();
    centre.hide();
}

// A share with an item set aside under a 200-character name: its Status cell names the item as
// the Overview does (not only that something is wrong), the path cut in its middle to the
// column as the status line cuts it (the name's two ends where the column holds them) and the
// daemon's reason whole, the tooltip whole.
TEST_F(ControlCentreTest, TheStatusCellNamesAnItemSetAsideWithALongNameCutToItsColumn) {
    const ConnectionEntry a = linkedServer("nas.example:8443", "KX-A");
    storedShares(a.connection_info.conn_id);
    const QString name = longName(200);
    const char* reason = "the name is too long for the file system";
    const uint64_t held =
        itemSetAside(a.connection_info.conn_id, "/Docs/B/" + name.toStdString(), reason);
    const QString whole =
        StrTable::LoadStr(StrTable::status_desc_item_set_aside)
            .arg(QStringLiteral("/home/u/home/Docs/B/") + name, QString::fromLatin1(reason));
    for (const int screen : {3840, 800}) {
        SCOPED_TRACE(screen);
        TestScaler scaler(1.0);
        ControlCenterDialog centre(kx(), scaler.dpi());
        centre.setScreenWidth(screen);
        centre.show();
        centre.tabStrip()->setCurrentRow(ControlCenterDialog::PFR_SHARE);
        centre.slotLoadShareTable();
        centre.unblockShareLoadUI();
        ShareTable* table = centre.pages()->sharePage()->shareTable();
        ASSERT_EQ(table->rowCount(), 2);
        ASSERT_EQ(table->getSessionRowId(0), held);
        QTableWidget* view = table->table();
        const QTableWidgetItem* cell = view->item(0, ShareTable::COL_STATUS);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text(), whole);
        EXPECT_EQ(cell->toolTip(), whole);
        // What the column's delegate draws in the cell as the view lays it out.
        const auto* delegate =
            qobject_cast<CustomDelegate*>(view->itemDelegateForColumn(ShareTable::COL_STATUS));
        ASSERT_NE(delegate, nullptr);
        const QModelIndex index = view->model()->index(0, ShareTable::COL_STATUS);
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.widget = view;
        option.font = view->font();
        option.rect = view->visualRect(index);
        const QString shown = delegate->shownText(option, index);
        if (screen > 800) { // room for both ends of the name; else the path's ends
            EXPECT_TRUE(shown.contains(QStringLiteral("/Begin-"))) << shown.toStdString();
        }
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("-End cannot be synced: ") +
                                   QString::fromLatin1(reason) + QLatin1Char('.')))
            << shown.toStdString();
        expectEveryWordWithin(shown, QFontMetrics(view->font()), option.rect.width());
        centre.hide();
    }
    folderWritableAgain(held);
}

// --- status page ----------------------------------------------------------------------------

class StatusPageTest : public CentreFixture {};

TEST_F(StatusPageTest, ConnectionModeTexts) {
    struct Case {
        const char* mode;
        int key;
    };
    const Case cases[] = {
        {"LAN", StrTable::conn_mode_lan},         {"WAN", StrTable::conn_mode_wan},
        {"Reachlet", StrTable::conn_mode_hopgate}, {"Upgrade", StrTable::conn_mode_reading},
        {"DirectConnect", StrTable::conn_mode_direct}, {"", StrTable::conn_mode_lan},
        {"wan", StrTable::conn_mode_lan},         {"Relay", StrTable::conn_mode_lan},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusSettingPage::connectionModeTranslate(ustring(c.mode)),
                  StrTable::LoadStr(c.key))
            << c.mode;
    }
}

TEST_F(StatusPageTest, MenuEntriesFollowTheStatus) {
    struct Case {
        const char* name;
        std::function<void(KXManager&, uint64_t)> set;
        KXManager::KXStatus status;
        bool pause, resume, edit;
        int mode; // the connection mode row's text; -1: the stored mode's
    };
    const Case cases[] = {
        {"no session", [](KXManager&, uint64_t) {}, KXManager::KX_STATUS_NO_SESSION, false, false,
         false, -1},
        {"paused",
         [](KXManager& k, uint64_t id) { k.setConnectionStatus(id, ConnectionObj::CONN_STAT_PAUSE); },
         KXManager::KX_STATUS_PAUSE, false, true, false, -1},
        {"connecting",
         [](KXManager& k, uint64_t id) {
             k.setConnectionStatus(id, ConnectionObj::CONN_STAT_CONNECTING);
         },
         KXManager::KX_STATUS_CONNECTING, true, false, true, StrTable::conn_mode_reading},
        {"authentication",
         [](KXManager& k, uint64_t id) { k.setConnectionError(id, ConnectionObj::CONN_ERR_AUTH); },
         KXManager::KX_STATUS_AUTH_ERR, false, false, true, StrTable::conn_mode_not_connected},
        // A refused certificate never reads "Connected" beside its error.
        {"certificate",
         [](KXManager& k, uint64_t id) {
             k.setConnectionError(id, ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL);
         },
         KXManager::KX_STATUS_SSL_VERIFY_FAIL, false, false, true,
         StrTable::conn_mode_not_connected},
    };
    TestScaler scaler(1.0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConnectionEntry e = linkedServer("s.example:1", "KX-M" + std::to_string(n++));
        const uint64_t id = e.connection_info.conn_id;
        c.set(kx(), id);
        KXManager::KXStatus status;
        bool all_error = false;
        ASSERT_EQ(kx().getKXStatusByConnId(id, status, all_error), 0);
        ASSERT_EQ(status, c.status);
        FixedOwner owner;
        owner.id = id;
        StatusSettingPage page(&owner, kx(), scaler.dpi());
        page.refresh();
        EXPECT_EQ(page.pauseAction()->isVisible(), c.pause);
        EXPECT_EQ(page.resumeAction()->isVisible(), c.resume);
        EXPECT_EQ(page.editAction()->isVisible(), c.edit);
        EXPECT_TRUE(page.unlinkAction()->isVisible());
        EXPECT_EQ(page.statusTitle()->text(), kx().KXStatusToString(c.status));
        EXPECT_EQ(valueAt(page, 1),
                  c.mode < 0 ? StatusSettingPage::connectionModeTranslate(
                                   e.connection_info.reachlet_mode)
                             : StrTable::LoadStr(c.mode));
    }
}

// The Overview claims no connection it does not have: a server not reached reads "Not
// connected" as its connection mode, and once the sync service was given up on, the page says
// so, where its log is and what to do, and no share's Status cell says "Connecting" for ever.
TEST_F(StatusPageTest, TheOverviewNeverClaimsAConnectionAndSaysWhenTheServiceStopped) {
    struct Case {
        const char* name;
        ConnectionObj::ConnectionStatus status;
        SystemInfoManager::SystemStatus overall;
        QString title;
        QString desc;
        int mode;
    };
    const QString log_path = QString::fromUtf8((dataFolderPath() + "/log/daemon.log").c_str());
    const Case cases[] = {
        {"connected", ConnectionObj::CONN_STAT_CONNECTED, SystemInfoManager::SYS_UPTODATE,
         kx().KXStatusToString(KXManager::KX_STATUS_NO_SESSION),
         StrTable::LoadStr(StrTable::desc_inactive), StrTable::conn_mode_direct},
        {"connecting", ConnectionObj::CONN_STAT_CONNECTING, SystemInfoManager::SYS_ERR_IO,
         kx().KXStatusToString(KXManager::KX_STATUS_CONNECTING),
         StrTable::LoadStr(StrTable::status_desc_linking), StrTable::conn_mode_not_connected},
        {"service stopped", ConnectionObj::CONN_STAT_CONNECTING,
         SystemInfoManager::SYS_ERR_SERVICE_STOPPED,
         StrTable::LoadStr(StrTable::notify_abnormal_short),
         StrTable::LoadStr(StrTable::status_desc_service_stopped).arg(log_path),
         StrTable::conn_mode_not_connected},
    };
    TestScaler scaler(1.0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionEntry e = linkedServer("s.example:1", "KX-O" + std::to_string(n++), false);
        e.connection_info.reachlet_mode = "DirectConnect";
        ASSERT_EQ(SystemDB::setConnectionEntry(e.connection_info, e.proxy_info, e.tunnel_info), 0);
        kx().addConnectionMember(e);
        const uint64_t id = e.connection_info.conn_id;
        kx().setConnectionStatus(id, c.status);
        SystemInfoManager::getInstance().setSysStatus(c.overall);
        FixedOwner owner;
        owner.id = id;
        StatusSettingPage page(&owner, kx(), scaler.dpi());
        page.refresh();
        SystemInfoManager::getInstance().resetSysStatus();
        EXPECT_EQ(page.statusTitle()->text(), c.title);
        EXPECT_EQ(page.statusDesc()->text(), c.desc);
        EXPECT_EQ(page.statusTable()->item(1, 1)->text(), StrTable::LoadStr(c.mode));
    }
    // The Sharing tab's Status cell of a share of a server being reached.
    EXPECT_EQ(statCode2String(1, 0, 1, 0), StrTable::LoadStr(StrTable::msg_linking));
    SystemInfoManager::getInstance().setSysStatus(SystemInfoManager::SYS_ERR_SERVICE_STOPPED);
    const QString cell = statCode2String(1, 0, 1, 0);
    const QString paused = statCode2String(1, 0, 2, 0);
    SystemInfoManager::getInstance().resetSysStatus();
    EXPECT_EQ(cell, StrTable::LoadStr(StrTable::notify_abnormal_short));
    EXPECT_EQ(paused, StrTable::LoadStr(StrTable::tray_status_paused));
    const QString stopped = StrTable::LoadStr(StrTable::status_desc_service_stopped);
    EXPECT_TRUE(stopped.contains("%1")) << "the log's place";
    EXPECT_TRUE(stopped.contains(StrTable::LoadStr(StrTable::tray_exit)));
    const QString line = StrTable::LoadStr(StrTable::tray_service_stopped);
    EXPECT_TRUE(line.contains("log/daemon.log"));
    EXPECT_TRUE(line.contains(StrTable::LoadStr(StrTable::tray_exit)));
}

// The title, description and button stay in order, 4 and 8 design pixels apart, centred in the
// 168-pixel band; a description that wraps pushes the button down.
TEST_F(StatusPageTest, TextsAreStackedAndCentredInTheBandAtEachFactor) {
    const ConnectionEntry e = linkedServer("s.example:1", "KX-S");
    for (double factor : {1.0, 1.5}) {
        SCOPED_TRACE(factor);
        TestScaler scaler(factor);
        FixedOwner owner;
        owner.id = e.connection_info.conn_id;
        StatusSettingPage page(&owner, kx(), scaler.dpi());
        page.resize(static_cast<int>(615 * factor), static_cast<int>(480 * factor));
        page.show();
        auto check = [&](const char* what) {
            SCOPED_TRACE(what);
            const QRect title = page.statusTitle()->geometry();
            const QRect desc = page.statusDesc()->geometry();
            const QRect button = page.actionButton()->geometry();
            for (const QRect& r : {title, desc, button}) {
                EXPECT_EQ(r.x(), static_cast<int>(258 * factor));
            }
            EXPECT_NEAR(desc.y() - (title.y() + title.height()), 4 * factor, 1.0);
            EXPECT_NEAR(button.y() - (desc.y() + desc.height()), 8 * factor, 1.0);
            const int band = static_cast<int>(168 * factor);
            EXPECT_NEAR(title.y(), band - (button.y() + button.height()), 2.0);
            return button.y();
        };
        const int short_y = check("short");
        const int short_height = page.statusDesc()->height();
        page.statusDesc()->setText(QStringLiteral("word ").repeated(40));
        page.adjustDescPosition();
        EXPECT_GT(page.statusDesc()->height(), short_height); // wrapped
        EXPECT_LE(page.statusDesc()->width(), static_cast<int>(300 * factor));
        const QRect desc = page.statusDesc()->geometry();
        EXPECT_NEAR(page.actionButton()->y() - (desc.y() + desc.height()), 8 * factor, 1.0);
        EXPECT_GT(page.actionButton()->y(), short_y);
        page.hide();
    }
}

// The page is designed 615 pixels wide. Resized narrower (a window fitted to a narrow screen), it
// first gives up the room left of the status icon: the icon and the texts move left by up to 80
// design pixels, the title ends at the page's edge, and the table and its value column narrow
// with the page; resized wide again, everything is back where it was designed.
TEST_F(StatusPageTest, ANarrowPageMovesAndNarrowsItsPartsAndAWideOneHasThemBack) {
    const ConnectionEntry e = linkedServer("s.example:1", "KX-S");
    struct Step {
        double page;  // the page's width, design pixels
        double shift; // how far the icon and the texts move left
        double table; // the table's width
    };
    const Step steps[] = {{615, 0, 615}, {560, 55, 560}, {500, 80, 500},
                          {615, 0, 615}, {700, 0, 615},  {540, 75, 540}};
    for (double factor : {1.0, 1.5}) {
        SCOPED_TRACE(factor);
        TestScaler scaler(factor);
        const auto px = [&](double design) {
            return static_cast<int>(scaledLength(design, factor));
        };
        FixedOwner owner;
        owner.id = e.connection_info.conn_id;
        StatusSettingPage page(&owner, kx(), scaler.dpi());
        page.show();
        page.refresh();
        for (const Step& step : steps) {
            SCOPED_TRACE(step.page);
            page.resize(px(step.page), px(480));
            const int shift = std::min(px(615) - page.width(), px(80));
            const int moved = step.shift > 0 ? shift : 0;
            EXPECT_NEAR(moved, px(step.shift), 1);
            EXPECT_EQ(page.statusIcon()->x(), px(80) - moved);
            for (const QWidget* text : std::initializer_list<const QWidget*>{
                     page.statusTitle(), page.statusDesc(), page.actionButton()}) {
                EXPECT_EQ(text->x(), px(258) - moved);
            }
            const QRect title = page.statusTitle()->geometry();
            EXPECT_EQ(title.width(), std::min(px(385), page.width() - title.x()));
            EXPECT_EQ(page.statusTable()->width(), std::min(page.width(), px(615)));
            EXPECT_NEAR(page.statusTable()->width(), px(step.table), 1);
            EXPECT_EQ(page.statusTable()->columnWidth(1),
                      px(355) - (px(615) - page.statusTable()->width()));
            // Nothing runs past the page's edge.
            for (const QWidget* part : std::initializer_list<const QWidget*>{
                     page.statusIcon(), page.statusTitle(), page.statusDesc(), page.actionButton(),
                     page.statusTable()}) {
                EXPECT_LE(part->geometry().right(), page.width() - 1);
            }
        }
        page.hide();
    }
}

// A notice naming a 200-character name (an item set aside) in the description under the title:
// the name is cut in its middle as the tray's status line cuts it, both its ends and the
// daemon's reason shown, so that no word runs past the label's edge; the tooltip holds it whole.
TEST_F(StatusPageTest, ALongNameInANoticeIsCutInItsMiddleNotAtTheLabelsEdge) {
    const ConnectionEntry e = linkedServer("s.example:1", "KX-S");
    storedShares(e.connection_info.conn_id);
    const QString name = longName(200);
    const char* reason = "the name is too long for the file system";
    const uint64_t held =
        itemSetAside(e.connection_info.conn_id, "/Docs/B/" + name.toStdString(), reason);
    const QString whole =
        StrTable::LoadStr(StrTable::status_desc_item_set_aside)
            .arg(QStringLiteral("/home/u/home/Docs/B/") + name, QString::fromLatin1(reason));
    for (double factor : {1.0, 1.5}) {
        SCOPED_TRACE(factor);
        TestScaler scaler(factor);
        FixedOwner owner;
        owner.id = e.connection_info.conn_id;
        StatusSettingPage page(&owner, kx(), scaler.dpi());
        page.show();
        page.refresh();
        const QLabel* desc = page.statusDesc();
        EXPECT_EQ(desc->toolTip(), whole);
        const QString shown = desc->text();
        EXPECT_TRUE(shown.contains(QStringLiteral("/Begin-"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("-End cannot be synced: ") +
                                   QString::fromLatin1(reason) + QLatin1Char('.')))
            << shown.toStdString();
        expectEveryWordWithin(shown, QFontMetrics(desc->font()), desc->contentsRect().width());
        page.hide();
    }
    folderWritableAgain(held);
    // A notice whose words all fit is shown as it is, with no tooltip.
    TestScaler scaler(1.0);
    FixedOwner owner;
    owner.id = e.connection_info.conn_id;
    StatusSettingPage page(&owner, kx(), scaler.dpi());
    page.show();
    const uint64_t writable = folderCannotBeWritten(e.connection_info.conn_id);
    page.refresh();
    EXPECT_EQ(page.statusDesc()->text(),
              StrTable::LoadStr(StrTable::status_desc_folder_not_writable)
                  .arg("/home/u/home/Reports/2026/read-only"));
    EXPECT_EQ(page.statusDesc()->toolTip(), QString());
    folderWritableAgain(writable);
    page.hide();
}

TEST_F(StatusPageTest, TheCountTimerRunsOnlyWhileThePageShows) {
    linkedServer("s.example:1", "KX-S");
    TestScaler scaler(1.0);
    ControlCenterDialog centre(kx(), scaler.dpi());
    StatusSettingPage* page = centre.pages()->statusPage();
    EXPECT_FALSE(page->isSyncCountTimerActive());
    centre.show();
    EXPECT_TRUE(page->isSyncCountTimerActive());
    centre.tabStrip()->setCurrentRow(ControlCenterDialog::PFR_SHARE);
    EXPECT_FALSE(page->isSyncCountTimerActive());
    centre.tabStrip()->setCurrentRow(ControlCenterDialog::PFR_STATUS);
    EXPECT_TRUE(page->isSyncCountTimerActive());
    centre.hide();
    EXPECT_FALSE(page->isSyncCountTimerActive());
}

TEST_F(StatusPageTest, UnlinkAnsweredOtherThanOkUnblocksTheMenuAndSendsNothing) {
    const ConnectionEntry e = linkedServer("s.example:1", "KX-S");
    TestScaler scaler(1.0);
    FixedOwner owner;
    owner.id = e.connection_info.conn_id;
    StatusSettingPage page(&owner, kx(), scaler.dpi());
    struct Case {
        int answer; // 1: the Cancel button, -1: closed
        int unlinks;
    };
    for (const Case& c : {Case{1, 0}, Case{-1, 0}, Case{0, 1}}) {
        SCOPED_TRACE(c.answer);
        ScriptedPrompts prompts;
        prompts.answers = {c.answer};
        ScopedPrompts installed(prompts);
        QSignalSpy block(&page, &StatusSettingPage::sigBlockSystrayMenu);
        QSignalSpy unblock(&page, &StatusSettingPage::sigUnblockSystrayMenu);
        QSignalSpy unlink(&page, &StatusSettingPage::sigUnlinkConnection);
        page.slotUnlinkBtnClicked();
        EXPECT_EQ(block.count(), 1);
        EXPECT_EQ(unblock.count(), 1);
        EXPECT_EQ(unlink.count(), c.unlinks);
        ASSERT_EQ(prompts.offered.size(), 1u);
        EXPECT_EQ(prompts.offered[0], (QStringList{StrTable::LoadStr(StrTable::btn_ok),
                                                   StrTable::LoadStr(StrTable::btn_cancel)}));
        EXPECT_EQ(prompts.shown[0].message, StrTable::LoadStr(StrTable::msg_confirm_unlink));
    }
}

TEST_F(StatusPageTest, WithoutAServerTheActionsSendNothing) {
    TestScaler scaler(1.0);
    FixedOwner owner; // id 0
    StatusSettingPage page(&owner, kx(), scaler.dpi());
    ScriptedPrompts prompts;
    prompts.answers = {0};
    ScopedPrompts installed(prompts);
    QSignalSpy pause(&page, &StatusSettingPage::sigPauseByConnection);
    QSignalSpy resume(&page, &StatusSettingPage::sigResumeByConnection);
    QSignalSpy unlink(&page, &StatusSettingPage::sigUnlinkConnection);
    QSignalSpy relink(&page, &StatusSettingPage::sigLaunchRelinkConnection);
    page.slotPauseBtnClicked();
    page.slotResumeBtnClicked();
    page.slotUnlinkBtnClicked();
    page.slotRelinkBtnClicked();
    owner.id = 4242; // unknown to the registry: no wizard
    page.slotRelinkBtnClicked();
    EXPECT_EQ(pause.count() + resume.count() + unlink.count() + relink.count(), 0);
}

// Pause turns the menu to Resume before the daemon has answered (kept as it is: a failed pause
// shows at the next status refresh).
TEST_F(StatusPageTest, PauseTurnsTheMenuAtOnce) {
    const ConnectionEntry e = linkedServer("s.example:1", "KX-S");
    kx().setConnectionStatus(e.connection_info.conn_id, ConnectionObj::CONN_STAT_CONNECTING);
    TestScaler scaler(1.0);
    FixedOwner owner;
    owner.id = e.connection_info.conn_id;
    StatusSettingPage page(&owner, kx(), scaler.dpi());
    page.refresh();
    ASSERT_TRUE(page.pauseAction()->isVisible());
    page.slotPauseBtnClicked();
    EXPECT_FALSE(page.pauseAction()->isVisible());
    EXPECT_TRUE(page.resumeAction()->isVisible());
    page.refresh(); // the registry still says connecting
    EXPECT_TRUE(page.pauseAction()->isVisible());
}

TEST_F(StatusPageTest, AnUnreadableRecordLeavesTheRowsEmpty) {
    const ConnectionEntry a = linkedServer("a.example:7", "KX-A");
    TestScaler scaler(1.0);
    FixedOwner owner;
    owner.id = a.connection_info.conn_id;
    StatusSettingPage page(&owner, kx(), scaler.dpi());
    page.refresh();
    EXPECT_EQ(valueAt(page, 0), QStringLiteral("a.example:7"));
    EXPECT_EQ(valueAt(page, 1), StrTable::LoadStr(StrTable::conn_mode_wan));
    EXPECT_EQ(valueAt(page, 2), QStringLiteral("alice"));
    EXPECT_EQ(valueAt(page, 3), QStringLiteral("desk-1"));
    EXPECT_EQ(valueAt(page, 4), StrTable::LoadStr(StrTable::msg_disabled));
    EXPECT_EQ(valueAt(page, 5), QStringLiteral(" "));

    // A server the registry knows whose record is gone from the database: nothing of the last
    // server stays, and encryption is not claimed.
    ConnectionEntry gone;
    gone.connection_info.conn_id = a.connection_info.conn_id + 1000;
    gone.connection_info.server_name = "gone.example:1";
    kx().addConnectionMember(gone);
    owner.id = gone.connection_info.conn_id;
    page.refresh();
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(valueAt(page, row), QString()) << row;
    }
    EXPECT_NE(valueAt(page, 4), StrTable::LoadStr(StrTable::msg_enabled));
}

} // namespace
