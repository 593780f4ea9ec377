// The verdict on a local folder, asked of the control centre's share page and of the wizard's
// sync-folder page with the same cases: overlap with a ticked row, with an unticked row and with
// an enabled session of the settings database; a missing folder, a link, a file, a folder the
// user may not use (as user 65534), the home folder and the client's own folder.
#include "desk/prefs/share_fixture.h"
#include "desk/prefs/share_setting_page.h"
#include "desk/prefs/share_table.h"
#include "desk/shell/sync_folder_page.h"
#include "desk/shell/wizard.h"
#include "shell_fixture.h"
#include "support/kexhold_lite.h"
#include "support/unprivileged.h"

#include <QDir>

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A folder directly under /tmp that user 65534 may enter (the test's own TMPDIR is private),
// holding a folder only its owner may use.
class SharedScratch {
public:
    SharedScratch() {
        std::string pattern = "/tmp/orvanta-verdict-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
            ::chmod(m_path.c_str(), 0711);
            fs::create_directory(m_path + "/locked");
            ::chmod((m_path + "/locked").c_str(), 0700);
        }
    }
    ~SharedScratch() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// One page under test: its rows are [ticked folder, unticked folder, the row asked about].
struct PageUnderTest {
    const char* name;
    std::string ticked;   // row 0's folder, ticked
    std::string unticked; // row 1's folder, not ticked (and no enabled session there)
    std::function<int(const QString&)> check; // checkDir(dir, 2)
};

class FolderVerdictTest : public ::testing::Test {
protected:
    void SetUp() override {
        fillStringTable();
        fs::create_directories(m_dir.file("real"));
        fs::create_directory_symlink(m_dir.file("real"), m_dir.file("link"));
        testsupport::WriteBytes(m_dir.file("file"), "x");

        // The share page's server: an enabled session (row 0), two disabled ones (rows 1, 2).
        const uint64_t conn = db.addConnection("KX-A");
        db.addSession(conn, "docs", 1, m_dir.file("centre-ticked"),
                      SessionInfo::kUsed | SessionInfo::kEnabled);
        db.addSession(conn, "music", 2, m_dir.file("centre-unticked"), SessionInfo::kUsed);
        db.addSession(conn, "photo", 3, m_dir.file("centre-row"), SessionInfo::kUsed);
        // Another server's enabled session: known to the settings database only.
        const uint64_t other = db.addConnection("KX-B");
        db.addSession(other, "elsewhere", 1, m_dir.file("db-only"),
                      SessionInfo::kUsed | SessionInfo::kEnabled);
        owner.conn_id = conn;
        centre = std::make_unique<ShareSettingPage>(&owner, scaler.dpi());
        centre->loadShareTable();
        ASSERT_EQ(centre->shareTable()->rowCount(), 3);

        wizard = std::make_unique<Wizard>(Wizard::MODE_WIZARD, &wizard_owner, scaler.dpi());
        wizard->setViewList({View{1, false, "docs"}, View{2, false, "music"},
                             View{3, false, "photo"}});
        wizard->syncFolderPage()->setTemplatePath(
            QStringLiteral(ORVANTA_STAGE_DIR "/conf/blacklist.filter"));
        wizard->setStartId(Wizard::PAGE_SYNCFOLDER);
        wizard->show();
        ShareTable* rows = wizard->syncFolderPage()->shareTable();
        ASSERT_EQ(rows->rowCount(), 3);
        rows->setItemText(0, ShareTable::COL_FOLDER, QString::fromStdString(m_dir.file("wiz-ticked")));
        rows->setItemChecked(0, true);
        rows->setItemText(1, ShareTable::COL_FOLDER,
                          QString::fromStdString(m_dir.file("wiz-unticked")));
    }

    std::vector<PageUnderTest> pages() {
        return {
            {"share page", m_dir.file("centre-ticked"), m_dir.file("centre-unticked"),
             [this](const QString& dir) { return centre->checkDir(dir, 2); }},
            {"sync-folder page", m_dir.file("wiz-ticked"), m_dir.file("wiz-unticked"),
             [this](const QString& dir) { return wizard->syncFolderPage()->checkDir(dir, 2); }},
        };
    }

    ScriptedPrompts prompts;
    ScopedPrompts scoped{prompts};
    TestScaler scaler{1.0};
    SettingsDatabase db;
    FixedOwner owner;
    RecordingOwner wizard_owner;
    TempDir m_dir;
    std::unique_ptr<ShareSettingPage> centre;
    std::unique_ptr<Wizard> wizard;
};

TEST_F(FolderVerdictTest, BothPagesGiveTheSameVerdicts) {
    const QString home = QDir::homePath();
    for (const PageUnderTest& page : pages()) {
        SCOPED_TRACE(page.name);
        struct Case {
            const char* name;
            QString dir;
            int verdict;
        };
        const Case cases[] = {
            // Overlaps
            {"inside a ticked row's folder", QString::fromStdString(page.ticked + "/sub"), 1},
            {"holding a ticked row's folder", QString::fromStdString(m_dir.path()), 1},
            {"inside an unticked row's folder", QString::fromStdString(page.unticked + "/sub"), 0},
            {"inside an enabled session's folder", QString::fromStdString(m_dir.file("db-only/x")),
             1},
            // The folder itself
            {"missing", QString::fromStdString(m_dir.file("not-yet")), 0},
            {"a real folder", QString::fromStdString(m_dir.file("real")), 0},
            {"a link to a folder", QString::fromStdString(m_dir.file("link")), 4},
            {"a file", QString::fromStdString(m_dir.file("file")), 4},
            // The client's own folder, and what holds it
            {"the home folder", home, 4},
            {"inside the client's folder", home + "/.Orvanta/x", 4},
            {"the client's folder", home + "/.Orvanta", 4},
            {"the root", "/", 4},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(page.check(c.dir), c.verdict);
        }
    }
}

// A page of one row asks the settings database too: a folder inside another server's enabled
// session is refused on the share page of a server with one share and on a wizard offered one.
TEST_F(FolderVerdictTest, AOneRowPageStillAsksTheSettingsDatabase) {
    const uint64_t single = db.addConnection("KX-C");
    db.addSession(single, "only", 1, m_dir.file("single-row"),
                  SessionInfo::kUsed | SessionInfo::kEnabled);
    FixedOwner single_owner;
    single_owner.conn_id = single;
    ShareSettingPage one_share(&single_owner, scaler.dpi());
    one_share.loadShareTable();
    ASSERT_EQ(one_share.shareTable()->rowCount(), 1);

    RecordingOwner one_view_owner;
    Wizard one_view(Wizard::MODE_WIZARD, &one_view_owner, scaler.dpi());
    one_view.setViewList({View{1, false, "only"}});
    one_view.syncFolderPage()->setTemplatePath(
        QStringLiteral(ORVANTA_STAGE_DIR "/conf/blacklist.filter"));
    one_view.setStartId(Wizard::PAGE_SYNCFOLDER);
    one_view.show();
    ASSERT_EQ(one_view.syncFolderPage()->shareTable()->rowCount(), 1);

    const std::vector<std::pair<const char*, std::function<int(const QString&)>>> pages = {
        {"share page", [&](const QString& dir) { return one_share.checkDir(dir, 0); }},
        {"sync-folder page",
         [&](const QString& dir) { return one_view.syncFolderPage()->checkDir(dir, 0); }},
    };
    for (const auto& [name, check] : pages) {
        SCOPED_TRACE(name);
        EXPECT_EQ(check(QString::fromStdString(m_dir.file("db-only/x"))),
                  SharePagePolicy::DIR_CONFLICT);
        EXPECT_EQ(check(QString::fromStdString(m_dir.path())), SharePagePolicy::DIR_CONFLICT)
            << "holding it";
        EXPECT_EQ(check(QString::fromStdString(m_dir.file("not-yet"))), SharePagePolicy::DIR_OK);
    }
}

// Run as user 65534: a folder that user may not read and write is locked (2); one it may use
// is fine (0).
TEST_F(FolderVerdictTest, AFolderTheUserMayNotUseIsLocked) {
    SharedScratch scratch;
    ASSERT_FALSE(scratch.path().empty());
    for (const PageUnderTest& page : pages()) {
        SCOPED_TRACE(page.name);
        const QString locked = QString::fromStdString(scratch.path() + "/locked");
        const int verdict = runUnprivileged([&] { return page.check(locked); });
        EXPECT_EQ(verdict, SharePagePolicy::DIR_LOCKED);
        const QString open = QString::fromStdString(scratch.path());
        EXPECT_EQ(runUnprivileged([&] { return page.check(open + "/missing"); }),
                  SharePagePolicy::DIR_OK);
    }
}

} // namespace
