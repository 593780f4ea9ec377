// The selective-sync dialog on the control centre's road: the real daemon manager answers its
// folder queries from kexhold-lite and takes its reload to the real orvanta-syncd, which then
// keeps a cleared folder's new server files away and fetches them again once it is ticked.
#include "desk/app/daemon_fixture.h"

#include "desk/prefs/folder_chooser.h"
#include "desk/prefs/marv_tree_widget_item.h"
#include "desk/prefs/selective_sync_dialog.h"
#include "desk/prefs/share_page_policy.h"
#include "desk/prefs/share_table.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"
#include "support/child_process.h"
#include "support/kexhold_lite.h"
#include "support/scoped_env.h"

#include <QTreeWidget>

#include <set>
#include <utility>
#include <vector>

namespace {

class RowPage : public SharePagePolicy {
public:
    RowPage(uint64_t id, ustring folder) : m_id(id), m_folder(std::move(folder)) {}
    uint64_t getSessionRowId(int) override { return m_id; }
    ustring getSyncfolder(int) override { return m_folder; }
    int checkDir(const QString&, int) override { return DIR_OK; }

private:
    uint64_t m_id;
    ustring m_folder;
};

std::vector<std::string> entries(const value_type_string_set& set) {
    return std::vector<std::string>(set.set, set.set + set.used);
}

} // namespace

class SelectiveOnDaemon : public DaemonFixture {
public:
    void SetUp() override {
        DaemonFixture::SetUp();
        StrTable::InitStrTable();
        qRegisterMetaType<ustring>("ustring");
        qRegisterMetaType<std::list<ustring>>("std::list<ustring>");
        ::setenv("ORVANTA_KEXHOLD_BIN", ORVANTA_KEXHOLD_PROGRAM, 0);
        useProgram(ORVANTA_SYNCD_PATH);
        IPC::Limits limits;
        limits.deadline = std::chrono::seconds(30);
        IPC::setLimits(limits);
        // The session's other rules: two folder names kept away from the server, so /c and
        // /docs stay local only, and a name rule of the template's own.
        testsupport::WriteBytes(tree() + "/conf/blacklist.filter",
                                "[Version]\nmajor = 1\nminor = 1\n[Common]\n"
                                "black_name = \"desktop.ini\"\n[Directory]\n"
                                "black_name = \"c\", \"docs\"\n");
    }
    void TearDown() override {
        m_dialog.reset();
        DaemonFixture::TearDown();
        m_server.reset();
    }

    std::string share() const { return m_dir.path() + "/server/shares/docs"; }
    // A file written on the server's side and indexed, as another client's upload would be.
    void serverFile(const std::string& rel) {
        testsupport::WriteBytes(share() + "/" + rel, "from the server: " + rel + "\n");
        ASSERT_EQ(testsupport::runCommand({ORVANTA_CTL_PATH, "--port",
                                           std::to_string(m_server->port()), "--command", "240",
                                           "action=reindex", "session=S-ALICE-0001", "view_id=1"}),
                  0);
    }

    // A dialog for the session, wired to the manager as the control centre wires it.
    SelectiveSyncDialog& openDialog() {
        m_dialog.reset();
        m_dialog = std::make_unique<SelectiveSyncDialog>(m_table.get(), 0, false, *m_dpi);
        EXPECT_EQ(m_dialog->Initialize(), 0);
        QObject::connect(m_dialog.get(), &SelectiveSyncDialog::sigGetSvrFolderList, m_mgr.get(),
                         &DaemonManager::getServerFolderList, Qt::QueuedConnection);
        QObject::connect(m_mgr.get(), &DaemonManager::sigReturnSvrFolderList, m_dialog.get(),
                         &SelectiveSyncDialog::renderFolderList, Qt::QueuedConnection);
        QObject::connect(m_dialog.get(), &SelectiveSyncDialog::sigReloadSession, m_mgr.get(),
                         &DaemonManager::reloadSession, Qt::QueuedConnection);
        return *m_dialog;
    }
    // Expands the item (collapsing it first) and waits for the answer to be rendered.
    void expand(const std::string& path) {
        MarvTreeWidgetItem* item = m_dialog->folderChooser()->findItem(ustring(path));
        ASSERT_NE(item, nullptr) << path;
        QTreeWidget* tree = m_dialog->folderChooser()->treeWidget();
        tree->collapseItem(item);
        tree->expandItem(item);
        ASSERT_TRUE(waitFor([&] { return tree->isEnabled(); })) << "no answer for " << path;
    }
    MarvTreeWidgetItem* item(const std::string& path) {
        return m_dialog->folderChooser()->findItem(ustring(path));
    }
    std::vector<std::pair<std::string, int>> shownRoot() {
        std::vector<std::pair<std::string, int>> out;
        MarvTreeWidgetItem* root = item("/");
        for (int i = 0; i < root->childCount(); ++i) {
            auto* child = dynamic_cast<MarvTreeWidgetItem*>(root->child(i));
            if (!child->isHidden()) {
                out.emplace_back(child->text(0).toStdString(), child->getType());
            }
        }
        return out;
    }

    std::unique_ptr<testsupport::KexholdLite> m_server;
    std::unique_ptr<DPIinfo> m_dpi;
    std::unique_ptr<RowPage> m_page;
    std::unique_ptr<ShareTable> m_table;
    std::unique_ptr<SelectiveSyncDialog> m_dialog;
};

TEST_F(SelectiveOnDaemon, ClearedFolderStaysAwayUntilTickedAgain) {
    const std::string root = m_dir.path() + "/server";
    for (const char* rel : {"a/f.txt", "a/x/f.txt", "b/f.txt", "Docs/f.txt"}) {
        testsupport::WriteShareFile(root, "docs", rel, rel);
    }
    m_server = std::make_unique<testsupport::KexholdLite>(
        root, std::vector<std::string>{"--account", "alice:secret", "--share", "1:docs",
                                       "--grant", "1:alice:read-write", "--session",
                                       "S-ALICE-0001:alice", "--list-extra", "/:..",
                                       "--list-extra", "/:"});
    const uint64_t conn = storedConnection(1, m_server->port()).connection_info.conn_id;
    const SessionInfo docs = storedSession(conn, "docs", 1);
    const std::string local = docs.sync_folder.str();
    fs::create_directories(local + "/c");
    fs::create_directories(local + "/docs");
    makeManager();
    startAndLink();
    ASSERT_TRUE(waitFor([&] { return fs::exists(local + "/a/x/f.txt") && fs::exists(local + "/b/f.txt"); },
                        std::chrono::seconds(120)))
        << testsupport::ReadBytes(data() + "/log/daemon.log");

    ScopedEnv user_home("HOME", home());
    m_dpi = std::make_unique<DPIinfo>(1.0, QStringLiteral(ORVANTA_STAGE_DIR "/images/"),
                                      QString::fromStdString(m_dir.file("scaled") + "/"));
    m_page = std::make_unique<RowPage>(docs.session_id, docs.sync_folder);
    m_table = std::make_unique<ShareTable>(1, 5, false, nullptr, m_page.get());

    // Expanding the root: the server's folders and the local-only ones, told apart by kind;
    // the server's ".." and "" are not folders of the share.
    constexpr int S = MarvTreeWidgetItem::SERVER, L = MarvTreeWidgetItem::LOCAL;
    openDialog();
    ASSERT_NO_FATAL_FAILURE(expand("/"));
    const std::vector<std::pair<std::string, int>> first = shownRoot();
    const std::map<std::string, int> kinds(first.begin(), first.end());
    EXPECT_EQ(first.size(), 5u);
    EXPECT_EQ(kinds.at("a"), S | L);
    EXPECT_EQ(kinds.at("b"), S | L);
    EXPECT_TRUE(kinds.at("Docs") & S);
    EXPECT_EQ(kinds.at("docs"), L);
    EXPECT_EQ(kinds.at("c"), L);
    EXPECT_TRUE(item("/c")->isDisabled());
    EXPECT_FALSE(item("/a")->isDisabled());
    ASSERT_NO_FATAL_FAILURE(expand("/"));
    EXPECT_EQ(shownRoot(), first); // a second expansion adds nothing

    // Clearing /b and /a/x, then Apply: the file holds them and every other rule as it was,
    // and the daemon reloads the session.
    ASSERT_NO_FATAL_FAILURE(expand("/a"));
    item("/b")->setCheckState(0, Qt::Unchecked);
    item("/a/x")->setCheckState(0, Qt::Unchecked);
    QSignalSpy unblocked(m_mgr.get(), &DaemonManager::sigUnblockUI);
    m_dialog->btnSaveClicked();
    ASSERT_TRUE(waitFor([&] { return unblocked.count() > 0; }));
    const std::string rules_file = data() + "/session/" + std::to_string(docs.session_id) +
                                   "/conf/blacklist.filter";
    {
        BlackList2 written;
        ASSERT_EQ(written.Load(ustring(rules_file)), 0);
        const Filter* f = written.GetFilter();
        EXPECT_EQ(entries(f->Common.black_path_prefix_selective_sync),
                  (std::vector<std::string>{"/a/x", "/b"}));
        EXPECT_EQ(entries(f->Common.black_name), std::vector<std::string>{"desktop.ini"});
        EXPECT_EQ(entries(f->Directory.black_name), (std::vector<std::string>{"c", "docs"}));
        EXPECT_EQ(f->File.max_size_selective_sync, 0u);
        written.ReturnFilter();
    }

    // New server files: the ones under /b and /a/x stay away, the one under /a arrives (it
    // was indexed after them, so they have been passed over by then).
    ASSERT_NO_FATAL_FAILURE(serverFile("b/new.txt"));
    ASSERT_NO_FATAL_FAILURE(serverFile("a/x/new.txt"));
    ASSERT_NO_FATAL_FAILURE(serverFile("a/new.txt"));
    EXPECT_TRUE(waitFor([&] { return fs::exists(local + "/a/new.txt"); }, std::chrono::seconds(120)))
        << testsupport::ReadBytes(data() + "/log/daemon.log");
    EXPECT_FALSE(fs::exists(local + "/b/new.txt"));
    EXPECT_FALSE(fs::exists(local + "/a/x/new.txt"));

    // A new dialog shows the stored /a/x cleared and disabled until /a is listed, then enabled
    // and still cleared; ticking /b again brings its new file.
    openDialog();
    ASSERT_NE(item("/a/x"), nullptr);
    EXPECT_EQ(item("/a/x")->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(item("/a/x")->isDisabled());
    ASSERT_NO_FATAL_FAILURE(expand("/"));
    ASSERT_NO_FATAL_FAILURE(expand("/a"));
    EXPECT_FALSE(item("/a/x")->isDisabled());
    EXPECT_EQ(item("/a/x")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(item("/b")->checkState(0), Qt::Unchecked);
    item("/b")->setCheckState(0, Qt::Checked);
    const int before = static_cast<int>(unblocked.count());
    m_dialog->btnSaveClicked();
    ASSERT_TRUE(waitFor([&] { return unblocked.count() > before; }));
    EXPECT_TRUE(waitFor([&] { return fs::exists(local + "/b/new.txt"); }, std::chrono::seconds(120)))
        << testsupport::ReadBytes(data() + "/log/daemon.log");
    EXPECT_FALSE(fs::exists(local + "/a/x/new.txt"));
}
