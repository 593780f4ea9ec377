// The wizard's sync-folder page: rows from the server's shared folders in view order with their
// provisional session ids, texts and local folders; ticking and Next; a second visit handing
// out further ids; server names that would leave the home folder; a rule template that does
// not load; and sub-folder listings through the wizard's manager thread from kexhold-lite run
// as a process, including a wizard closed while a listing stalls.
#include "desk/prefs/share_fixture.h"
#include "desk/prefs/selective_sync_dialog.h"
#include "desk/prefs/session_setting_btn.h"
#include "desk/prefs/share_table.h"
#include "desk/shell/sync_folder_page.h"
#include "desk/shell/wizard.h"
#include "desk/shell/wizard_manager.h"
#include "desk/app/ui_server_requests.h"
#include "shell_fixture.h"
#include "support/event_wait.h"
#include "support/kexhold_lite.h"
#include "support/request_limits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTableWidget>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

const QString kTemplate = QStringLiteral(ORVANTA_STAGE_DIR "/conf/blacklist.filter");

class SyncFolderPageTest : public ::testing::Test {
protected:
    void SetUp() override { fillStringTable(); }

    // A wizard of the mode showing the sync-folder page first, over the views given.
    std::unique_ptr<Wizard> wizardOn(const std::list<View>& views,
                                     Wizard::wizard_mode mode = Wizard::MODE_WIZARD,
                                     const QString& rules = kTemplate) {
        auto wizard = std::make_unique<Wizard>(mode, &owner, scaler.dpi());
        wizard->setViewList(views);
        wizard->syncFolderPage()->setTemplatePath(rules);
        wizard->setStartId(Wizard::PAGE_SYNCFOLDER);
        wizard->show();
        return wizard;
    }

    ScriptedPrompts prompts;
    ScopedPrompts scoped{prompts};
    SettingsDatabase db;
    RecordingOwner owner;
    TestScaler scaler{1.0};
    const QString home = QDir::homePath();
};

TEST_F(SyncFolderPageTest, RowsInViewOrderWithProvisionalIdsAndProposedFolders) {
    auto wizard = wizardOn({View{7, false, "photo"}, View{3, false, "home"},
                            View{12, true, "music"}});
    SetSyncFolderPage* page = wizard->syncFolderPage();
    ShareTable* table = page->shareTable();
    ASSERT_EQ(wizard->currentId(), Wizard::PAGE_SYNCFOLDER);
    struct Row {
        uint64_t id;
        const char* share;
        QString shown;
        QString folder;
        uint64_t view;
        bool read_only;
    };
    const Row rows[] = {
        {1, "home", "home/Orvanta", home + "/Orvanta", 3, false},
        {2, "photo", "photo", home + "/photo", 7, false},
        {3, "music", "music", home + "/music", 12, true},
    };
    ASSERT_EQ(table->rowCount(), 3);
    ASSERT_EQ(page->shares().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Row& r = rows[i];
        const SessionInfo& s = page->shares()[static_cast<size_t>(i)].sess_info;
        EXPECT_EQ(page->getSessionRowId(i), r.id);
        EXPECT_EQ(s.share_name, ustring(r.share)) << "the session keeps the server's name";
        EXPECT_EQ(s.view_id, r.view);
        EXPECT_EQ(QString::fromUtf8(s.sync_folder.c_str()), r.folder);
        EXPECT_TRUE(s.isUsed());
        EXPECT_TRUE(s.isEnabled());
        EXPECT_EQ(s.isReadOnly(), r.read_only);
        EXPECT_EQ(table->getItemText(i, ShareTable::COL_SHARE), r.shown);
        EXPECT_EQ(table->getItemText(i, ShareTable::COL_FOLDER), r.folder);
        EXPECT_EQ(table->table()->item(i, ShareTable::COL_FOLDER)->toolTip(), r.folder);
        EXPECT_FALSE(table->isRowChecked(i));
        EXPECT_EQ(!table->table()->item(i, ShareTable::COL_SHARE)->icon().isNull(), r.read_only);
    }
    EXPECT_TRUE(table->table()->isColumnHidden(ShareTable::COL_STATUS));
    QAbstractButton* next = wizard->button(QWizard::NextButton);
    EXPECT_FALSE(next->isEnabled());

    // Ticking one row enables Next, clearing it disables Next again.
    table->rowCheckBox(1)->click();
    EXPECT_TRUE(page->isComplete());
    EXPECT_TRUE(next->isEnabled());
    table->rowCheckBox(1)->click();
    EXPECT_FALSE(page->isComplete());
    EXPECT_FALSE(next->isEnabled());

    // Going back and coming again rebuilds the rows with further provisional ids.
    wizard->restart();
    ASSERT_EQ(table->rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(page->getSessionRowId(i), uint64_t(4 + i));
        EXPECT_FALSE(table->isRowChecked(i));
    }
}

TEST_F(SyncFolderPageTest, ProvisionalIdsFollowTheLargestStoredSession) {
    const uint64_t conn = db.addConnection("KX-A");
    const uint64_t last = db.addSession(conn, "docs", 1, "/srv/docs", SessionInfo::kUsed);
    auto wizard = wizardOn({View{5, false, "photo"}});
    EXPECT_EQ(wizard->syncFolderPage()->getSessionRowId(0), last + 1);
}

TEST_F(SyncFolderPageTest, ServerNamesNeverLeaveTheHomeFolder) {
    struct Case {
        std::string server;
        QString local;
    };
    const Case cases[] = {
        {"../x", ".._x"}, {"a/b", "a_b"},      {"..", "_.."},        {".", "_."},
        {"", "_"},        {"/", "_"},          {"/etc", "_etc"},     {"home", "Orvanta"},
        {"Home", "Home"}, {"a\0b"s, "a_b"},     {"..." , "..."},      {"~", "~"},
        // Control characters from the server never reach a folder name.
        {"a\nb", "a_b"},  {"\x1b[31mred", "_[31mred"}, {"doc\u202Etxt.exe", "doc_txt.exe"},
        {"x\u2028y", "x_y"}, {"del\x7f", "del_"}, {"c1\u0085", "c1_"},
    };
    std::list<View> views;
    uint64_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        EXPECT_EQ(localFolderName(ustring(c.server)), c.local);
        views.push_back(View{id++, false, ustring(c.server)});
    }
    // The same through the page: every proposed folder sits directly under the home folder.
    auto wizard = wizardOn(views);
    SetSyncFolderPage* page = wizard->syncFolderPage();
    ASSERT_EQ(page->shares().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].server);
        const QString folder = page->shareTable()->getItemText(int(i), ShareTable::COL_FOLDER);
        EXPECT_EQ(folder, home + "/" + cases[i].local);
        EXPECT_EQ(QFileInfo(QDir::cleanPath(folder)).path(), home);
        EXPECT_EQ(page->shares()[i].sess_info.share_name, ustring(cases[i].server));
    }
}

// The first row's rules cannot be loaded: the page stops there and that row cannot be ticked,
// changed or handed to the wizard.
TEST_F(SyncFolderPageTest, AFailedTemplateLeavesNothingTickable) {
    TempDir dir;
    auto wizard = wizardOn({View{1, false, "docs"}, View{2, false, "photo"}}, Wizard::MODE_WIZARD,
                           QString::fromStdString(dir.file("missing.filter")));
    SetSyncFolderPage* page = wizard->syncFolderPage();
    ShareTable* table = page->shareTable();
    EXPECT_EQ(table->rowCount(), 1) << "later views get no row";
    EXPECT_TRUE(page->shares().empty());
    EXPECT_FALSE(table->rowCheckBox(0)->isEnabled());
    table->rowCheckBox(0)->click(); // a disabled box does not move
    EXPECT_FALSE(table->isRowChecked(0));
    // Ticked behind the box's back: still refused, and nothing is complete.
    table->setItemChecked(0, true);
    table->slotCheckBoxChange(0);
    EXPECT_FALSE(table->isRowChecked(0));
    EXPECT_FALSE(page->isComplete());
    EXPECT_EQ(page->checkDir(home + "/docs", 0), SharePagePolicy::DIR_NOT_USABLE);
    EXPECT_EQ(page->getSessionRowId(0), 0u);
    BlackList2 rules;
    page->updateFilter(0, rules); // no share: ignored, no crash
    page->copyFilter(0, rules);
    wizard->restart();
    EXPECT_EQ(table->rowCount(), 1);
}

// A changed folder reaches the row's share; the chosen rules live per row.
TEST_F(SyncFolderPageTest, ChangedFolderAndRulesStayWithTheirRow) {
    auto wizard = wizardOn({View{1, false, "docs"}, View{2, false, "photo"}});
    SetSyncFolderPage* page = wizard->syncFolderPage();
    TempDir dir;
    prompts.folders = {QString::fromStdString(dir.path())};
    page->shareTable()->setSyncFolder(1);
    EXPECT_EQ(page->getSyncfolder(1), ustring(dir.path()));
    EXPECT_EQ(page->getSyncfolder(0), ustring((home + "/docs").toStdString()));
}

// Next hands the ticked rows, in row order, to the wizard's commit: the sessions get their
// database ids, their folders and rule files exist.
TEST_F(SyncFolderPageTest, NextCommitsTheTickedRowsInOrder) {
    auto wizard = wizardOn({View{7, false, "photo"}, View{3, false, "home"},
                            View{12, false, "music"}}, Wizard::MODE_NEW_KX);
    ConnectionInfo c;
    c.c_mode = CM_IP;
    c.server_name = "kx.example:9";
    c.kx_id = "KX-NEW";
    wizard->setConnectionEntry(c, ProxyInfo(), TunnelInfo());
    SetSyncFolderPage* page = wizard->syncFolderPage();
    page->shareTable()->rowCheckBox(2)->click(); // music
    page->shareTable()->rowCheckBox(0)->click(); // home
    ASSERT_TRUE(QDir().mkpath(home + "/.Orvanta/Orvanta-data")); // made at the tray's start
    QSignalSpy linked(wizard.get(), &Wizard::sigLinkNewKX);
    ASSERT_TRUE(page->validatePage());
    ASSERT_EQ(linked.count(), 1);
    const auto sessions = linked.at(0).at(1).value<QVector<SessionInfo>>();
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].share_name, ustring("home"));
    EXPECT_EQ(sessions[1].share_name, ustring("music"));
    for (const SessionInfo& s : sessions) {
        SCOPED_TRACE(s.share_name.c_str());
        SessionInfo stored;
        ASSERT_EQ(SystemDB::getSessionInfoBySessionID(s.session_id, stored), 0);
        EXPECT_EQ(stored.share_name, s.share_name);
        EXPECT_TRUE(QFileInfo(QString::fromUtf8(s.sync_folder.c_str())).isDir());
        EXPECT_TRUE(QFileInfo::exists(home + "/.Orvanta/Orvanta-data/session/" +
                                      QString::number(s.session_id) + "/conf/blacklist.filter"));
    }
    EXPECT_EQ(QString::fromUtf8(sessions[0].sync_folder.c_str()), home + "/Orvanta");
}

// A commit that fails tells the user, writes nothing and starts the page again with further
// provisional ids.
TEST_F(SyncFolderPageTest, AFailedCommitStartsAgain) {
    auto wizard = wizardOn({View{1, false, "docs"}}, Wizard::MODE_NEW_KX);
    SetSyncFolderPage* page = wizard->syncFolderPage();
    page->shareTable()->rowCheckBox(0)->click();
    QSignalSpy linked(wizard.get(), &Wizard::sigLinkNewKX);
    SystemDB::destroy(); // every write fails
    EXPECT_FALSE(page->validatePage());
    EXPECT_EQ(linked.count(), 0);
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().message, StrTable::LoadStr(StrTable::err_database));
    EXPECT_EQ(wizard->currentId(), Wizard::PAGE_SYNCFOLDER) << "the wizard's first page here";
    EXPECT_FALSE(page->shareTable()->isRowChecked(0));
    EXPECT_EQ(page->getSessionRowId(0), 2u);
}

class SubFolderTest : public SyncFolderPageTest {
protected:
    void start(std::vector<std::string> extra = {}) {
        // This program lies one folder deeper than the stand-in's own lookup expects.
        ::setenv("ORVANTA_KEXHOLD_BIN", ORVANTA_KEXHOLD_PROGRAM, 0);
        const std::string root = m_dir.file("srv");
        testsupport::MakeShareFolder(root, "docs", "sub/deeper");
        testsupport::MakeShareFolder(root, "docs", "pics");
        std::vector<std::string> args = {"--account", "alice:secret-a", "--session",
                                         "S-ALICE-0001:alice", "--share", "1:docs", "--grant",
                                         "1:alice:read-write"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_server = std::make_unique<testsupport::KexholdLite>(root, args);
    }
    void connectTo(Wizard& wizard) {
        ConnectionInfo c;
        c.c_mode = CM_IP;
        c.server_name = "127.0.0.1:" + std::to_string(m_server->port());
        c.server_ip = "127.0.0.1";
        c.server_port = m_server->port();
        c.username = "alice";
        c.password = "secret-a";
        c.session = "S-ALICE-0001";
        c.use_ssl = false;
        c.protocol_version = 70;
        wizard.setConnectionEntry(c, ProxyInfo(), TunnelInfo());
    }

    TempDir m_dir;
    std::unique_ptr<testsupport::KexholdLite> m_server;
};

TEST_F(SubFolderTest, ListedThroughTheManagerThreadAndUnknownSessionsDropped) {
    start();
    auto wizard = wizardOn({View{1, false, "docs"}}, Wizard::MODE_NEW_KX);
    connectTo(*wizard);
    SetSyncFolderPage* page = wizard->syncFolderPage();
    ShareTable* table = page->shareTable();
    QSignalSpy asked(page, &SetSyncFolderPage::sigGetSvrFolderList);
    QSignalSpy replies(table, &ShareTable::sigReturnSvrFolderList);

    // A session id no row carries: dropped before it reaches the manager.
    emit table->sigGetSvrFolderList(page->getSessionRowId(0) + 50, ustring("/"));
    EXPECT_EQ(asked.count(), 0);

    const quint64 id = page->getSessionRowId(0);
    emit table->sigGetSvrFolderList(id, ustring("/"));
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(2).value<uint64_t>(), 1u) << "the row's view";
    ASSERT_TRUE(WaitForEvents([&] { return replies.count() >= 1; }));
    EXPECT_EQ(replies.at(0).at(0).value<quint64>(), id);
    EXPECT_EQ(replies.at(0).at(1).value<ustring>(), ustring("/"));
    EXPECT_EQ(replies.at(0).at(2).toInt(), 0);
    auto folders = replies.at(0).at(3).value<std::list<ustring>>();
    folders.sort();
    EXPECT_EQ(folders, (std::list<ustring>{"pics", "sub"}));

    // A path the share does not hold: the failure reaches the table as a negative result.
    emit table->sigGetSvrFolderList(id, ustring("/no/such"));
    ASSERT_TRUE(WaitForEvents([&] { return replies.count() >= 2; }));
    EXPECT_EQ(replies.count(), 2) << "the dropped request got no reply";
    EXPECT_LT(replies.at(1).at(2).toInt(), 0);
}

// A row's selective-sync button opens the dialog, whose first listing travels from the dialog
// through the table, the page and the manager's thread to the stand-in and back.
TEST_F(SubFolderTest, TheSelectiveSyncDialogListsThroughThePage) {
    start();
    SelectiveSyncDialog::setTemplateFilterPath(ustring(kTemplate.toStdString()));
    auto wizard = wizardOn({View{1, false, "docs"}}, Wizard::MODE_NEW_KX);
    connectTo(*wizard);
    ShareTable* table = wizard->syncFolderPage()->shareTable();
    QSignalSpy unblocked(table, &ShareTable::sigUnblockSystemTrayMenu);
    QStringList listed;
    bool seen = false;
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<SelectiveSyncDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        seen = true;
        QTreeWidgetItem* top = dialog->getTopLevelItem(0);
        listed.clear();
        for (int i = 0; top != nullptr && i < top->childCount(); ++i) {
            // The tree's own marker of a folder not listed yet starts with ":".
            if (!top->child(i)->text(0).startsWith(':')) {
                listed << top->child(i)->text(0);
            }
        }
        if (listed.size() >= 2 || poke.property("rounds").toInt() > 3000) {
            dialog->reject(); // after about a minute without a listing the checks below fail
        }
        poke.setProperty("rounds", poke.property("rounds").toInt() + 1);
    });
    poke.start(20);
    table->rowButtons(0)->selectiveSyncButton()->click();
    poke.stop();
    EXPECT_TRUE(seen);
    listed.sort();
    EXPECT_EQ(listed, QStringList({"pics", "sub"}));
    EXPECT_GE(unblocked.count(), 1) << "closing the dialog lets the tray menu go";
}

// The stand-in lists its shares under names that are no folder names (--view-name and its
// other spelling --view-alias); the page proposes folders under the home folder for each.
TEST_F(SubFolderTest, HostileViewNamesFromTheServer) {
    const std::string root = m_dir.file("srv");
    for (const char* share : {"a", "b", "c", "d"}) {
        testsupport::MakeShareFolder(root, share, "");
    }
    start({"--share", "2:a", "--share", "3:b", "--share", "4:c", "--share", "5:d",
           "--grant", "2:alice:read-write", "--grant", "3:alice:read-write",
           "--grant", "4:alice:read-write", "--grant", "5:alice:read-write",
           "--view-name", "2:../x", "--view-alias", "3:a/b", "--view-alias", "4:..",
           "--view-name", "5:."});
    auto wizard = std::make_unique<Wizard>(Wizard::MODE_WIZARD, &owner, scaler.dpi());
    connectTo(*wizard);
    std::list<View> views;
    const ConnectionEntry entry = wizard->getConnection();
    ASSERT_EQ(ProKXGetListView(views, entry.connection_info, ProxyInfo(), TunnelInfo(), false), 0);
    ASSERT_EQ(views.size(), 5u);
    wizard.reset();
    wizard = wizardOn(views);
    SetSyncFolderPage* page = wizard->syncFolderPage();
    const QString expected[] = {"docs", ".._x", "a_b", "_..", "_."};
    ASSERT_EQ(page->shares().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QString folder = page->shareTable()->getItemText(i, ShareTable::COL_FOLDER);
        EXPECT_EQ(folder, home + "/" + expected[i]);
        EXPECT_EQ(QFileInfo(QDir::cleanPath(folder)).path(), home);
    }
}

// Closing the wizard while a listing stalls waits for the request's deadline, no longer, and
// the late reply reaches no page.
TEST_F(SubFolderTest, ClosingDuringAStalledListingEndsByTheRequestDeadline) {
    start({"--stall", "list:600"});
    RequestLimits limits = GetRequestLimits();
    limits.deadline = std::chrono::seconds(3);
    testsupport::ScopedRequestLimits scoped_limits(limits);
    auto wizard = wizardOn({View{1, false, "docs"}}, Wizard::MODE_NEW_KX);
    connectTo(*wizard);
    SetSyncFolderPage* page = wizard->syncFolderPage();
    emit page->shareTable()->sigGetSvrFolderList(page->getSessionRowId(0), ustring("/"));
    ASSERT_TRUE(m_server->waitForLine("stall"));
    const auto begin = std::chrono::steady_clock::now();
    wizard.reset();
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, 120s) << "the stall is 600 s; the deadline 3 s";
    QCoreApplication::processEvents(); // a queued reply to the gone page must not arrive
}

} // namespace
