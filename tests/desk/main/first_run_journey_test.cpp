// The first run end to end, offscreen: the client manager in process opens the first-run wizard
// as the tray does when nothing is linked, and the test drives its real widgets (address, user,
// password, Next; a share ticked and its folder chosen; Next, Finish) against kexhold-lite run
// as a process. What the wizard wrote is then what the client manager starts the real
// orvanta-syncd from: the settings rows and the rule file are checked, the daemon runs, and a
// file crosses each way. A wrong password and a closed port end on the connection page with the
// red message, no row and no daemon. A server that restarts afterwards finds the client carrying
// on by itself.
#include "manager_fixture.h"

#include "../shell/wizard_fixture.h"
#include "desk/app/kx_manager.h"
#include "desk/prefs/session_setting_btn.h"
#include "desk/prefs/share_table.h"
#include "desk/shell/connection_setting_page.h"
#include "desk/shell/sync_folder_page.h"
#include "support/kexhold_lite.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <signal.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// How the stand-in speaks and how the user meets it.
enum class Road { kPlain, kSelfSigned, kWrongPassword, kClosedPort };

class FirstRunJourneyTest : public ManagerFixture, public ::testing::WithParamInterface<Road> {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // A copy, not a link: the old-daemon check compares the running program's path.
        fs::remove(tree() + "/bin/orvanta-syncd");
        fs::copy_file(ORVANTA_SYNCD_PATH, tree() + "/bin/orvanta-syncd");
        ::setenv("ORVANTA_KEXHOLD_BIN", ORVANTA_KEXHOLD_PROGRAM, 0);
        fs::create_directories(chosen());
    }

    void TearDown() override {
        if (HasFailure()) {
            std::printf("---- ui.log:\n%s\n---- daemon.log:\n%s\n", logText().c_str(),
                        testsupport::ReadBytes(data() + "/log/daemon.log").c_str());
        }
        if (m_mgr) {
            m_mgr->terminate();
        }
        ManagerFixture::TearDown();
        // Whatever the manager did not stop (a test cut short): every process of this test's
        // own copy of the daemon, by its id.
        for (pid_t pid : daemonsOfThisTest()) {
            ::kill(pid, SIGKILL);
        }
        m_server.reset();
    }

    std::string srv() const { return m_dir.file("srv"); }
    std::string chosen() const { return home() + "/Pictures from the server"; }
    std::string syncd() const { return tree() + "/bin/orvanta-syncd"; }

    // The processes running this test's copy of orvanta-syncd.
    std::vector<pid_t> daemonsOfThisTest() const {
        std::vector<pid_t> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            std::error_code link_ec;
            const fs::path exe = fs::read_symlink(entry.path() / "exe", link_ec);
            if (!link_ec && exe == fs::path(syncd())) {
                out.push_back(static_cast<pid_t>(std::stol(name)));
            }
        }
        return out;
    }

    void startServer(bool self_signed, const std::vector<std::string>& more = {}) {
        testsupport::WriteShareFile(srv(), "photo", "from-server.txt", "made on the server\n");
        m_server_args = standardServerArgs();
        if (self_signed) {
            makeSelfSigned(m_dir.file("self"), "self");
            m_server_args.insert(m_server_args.end(), {"--cert", m_dir.file("self/self.pem"),
                                                       "--key", m_dir.file("self/self.key")});
        }
        m_server_args.insert(m_server_args.end(), more.begin(), more.end());
        m_server = std::make_unique<testsupport::KexholdLite>(srv(), m_server_args);
    }
    // The stand-in stopped and started again on its state folder, port and certificate, as a
    // server that reboots.
    void restartServer() {
        const int port = m_server->port();
        m_server.reset();
        std::vector<std::string> args = m_server_args;
        args.insert(args.end(), {"--port", std::to_string(port)});
        m_server = std::make_unique<testsupport::KexholdLite>(srv(), args);
    }

    ClientManager& makeJourneyManager() {
        ClientManager::Config c = config();
        c.daemon.start_wait = 60s;
        c.daemon.report_wait = 60s;
        c.daemon.stop_wait = 60s;
        c.images_dir = QStringLiteral(ORVANTA_STAGE_DIR "/images");
        c.help_dir = QStringLiteral(ORVANTA_STAGE_DIR "/help");
        return makeManager(std::move(c));
    }

    // The first-run wizard opened as the tray opens it, driven to its connection page, filled
    // in for the road and sent with Next: the page, and the address typed.
    ConnectionSettingPage* fillConnectionPage(ClientManager& m, Road road, std::string& address) {
        // Nothing is linked: the tray opens the first-run wizard.
        m.showWizard(Wizard::MODE_WIZARD, 0);
        Wizard* wizard = m.wizard();
        EXPECT_NE(wizard, nullptr);
        if (wizard == nullptr) {
            return nullptr;
        }
        // The rule template of this test's install tree (the test program has none beside it).
        wizard->syncFolderPage()->setTemplatePath(
            QString::fromStdString(tree() + "/conf/blacklist.filter"));
        EXPECT_TRUE(waitFor([&] { return wizard->isVisible(); }, 20s));
        EXPECT_EQ(wizard->currentId(), Wizard::PAGE_WELCOME);
        wizard->button(QWizard::NextButton)->click();
        EXPECT_EQ(wizard->currentId(), Wizard::PAGE_CONNECTION);

        auto* page = qobject_cast<ConnectionSettingPage*>(wizard->page(Wizard::PAGE_CONNECTION));
        EXPECT_NE(page, nullptr);
        if (page == nullptr) {
            return nullptr;
        }
        address = "127.0.0.1:" + (road == Road::kClosedPort ? std::string("1")
                                                             : std::to_string(m_server->port()));
        page->serverNameEdit()->setText(QString::fromStdString(address));
        page->userNameEdit()->setText(QStringLiteral("alice"));
        page->passwordEdit()->setText(road == Road::kWrongPassword ? QStringLiteral("nope")
                                                                   : QStringLiteral("secret-a"));
        page->sslCheckBox()->setChecked(road != Road::kPlain);
        wizard->button(QWizard::NextButton)->click();
        return page;
    }

    // On the sync-folder page: the share "photo" chosen at chosen() and ticked, "home" left
    // out; Next, then Finish.
    void finishWithThePhotoShare(ClientManager& m) {
        Wizard* wizard = m.wizard();
        ShareTable* table = wizard->syncFolderPage()->shareTable();
        ASSERT_EQ(table->rowCount(), 2);
        int photo_row = -1;
        for (int row = 0; row < table->rowCount(); ++row) {
            photo_row = table->getItemText(row, ShareTable::COL_SHARE) == "photo" ? row : photo_row;
        }
        ASSERT_GE(photo_row, 0);
        m_prompts.folders = {QString::fromStdString(chosen())};
        table->rowButtons(photo_row)->folderButton()->click();
        ASSERT_EQ(table->getItemText(photo_row, ShareTable::COL_FOLDER),
                  QString::fromStdString(chosen()));
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->isRowChecked(row) != (row == photo_row)) {
                table->rowCheckBox(row)->click();
            }
        }
        ASSERT_TRUE(table->isRowChecked(photo_row));
        ASSERT_FALSE(table->isRowChecked(1 - photo_row));
        wizard->button(QWizard::NextButton)->click();
        ASSERT_EQ(wizard->currentId(), Wizard::PAGE_FINISH);
        wizard->button(QWizard::FinishButton)->click();
        EXPECT_TRUE(m.isWizardDone());
    }

    std::string query(const std::string& sql) const {
        std::string out = testsupport::sqliteShell(data() + "/db/sys.sqlite", sql);
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }

    std::unique_ptr<testsupport::KexholdLite> m_server;
    std::vector<std::string> m_server_args;
    ScopedEnv m_home_env{"HOME", home()};
};

TEST_P(FirstRunJourneyTest, TheWizardsOutputIsWhatTheDaemonSyncs) {
    const Road road = GetParam();
    const bool fails = road == Road::kWrongPassword || road == Road::kClosedPort;
    startServer(road == Road::kSelfSigned);
    ClientManager& m = makeJourneyManager();
    m_prompts.answers = {0}; // the certificate warning's OK, for the self-signed road
    std::string address;
    ConnectionSettingPage* page = fillConnectionPage(m, road, address);
    ASSERT_NE(page, nullptr);
    Wizard* wizard = m.wizard();

    if (fails) {
        EXPECT_EQ(wizard->currentId(), Wizard::PAGE_CONNECTION);
        EXPECT_EQ(page->messageLabel()->text(),
                  StrTable::LoadStr(road == Road::kWrongPassword ? StrTable::msg_test_username_fail
                                                                 : StrTable::err_network));
        EXPECT_TRUE(page->messageLabel()->isVisibleTo(page));
        EXPECT_TRUE(page->messageLabel()->styleSheet().contains("#FF8888")) << "in red";
        EXPECT_EQ(query("select count(*) from connection_table;"), "0");
        EXPECT_EQ(query("select count(*) from session_table;"), "0");
        EXPECT_FALSE(m.isWizardDone());
        // Nothing started: give a daemon that was wrongly started the time to show up.
        (void)waitFor([] { return false; }, 2s);
        EXPECT_TRUE(daemonsOfThisTest().empty()) << "no daemon";
        EXPECT_FALSE(fs::exists(data() + "/config/client.conf"));
        EXPECT_FALSE(fs::exists(chosen() + "/from-server.txt"));
        return;
    }
    ASSERT_EQ(wizard->currentId(), Wizard::PAGE_SYNCFOLDER)
        << page->messageLabel()->text().toStdString();
    int warnings = 0;
    for (const auto& shown : m_prompts.shown) {
        warnings += shown.kind == "choose" ? 1 : 0;
    }
    EXPECT_EQ(warnings, road == Road::kSelfSigned ? 1 : 0) << "the certificate warning";

    finishWithThePhotoShare(m);
    ASSERT_FALSE(HasFatalFailure());

    // The settings rows and the rule file the wizard wrote.
    const std::string conn_id = query("select id from connection_table;");
    ASSERT_FALSE(conn_id.empty());
    EXPECT_EQ(query("select server_name, username, kx_id, linked, use_ssl, ssl_allow_untrust "
                    "from connection_table;"),
              address + "|alice|KXL-0001|1|" + (road == Road::kPlain ? "0|0" : "1|1"));
    if (road == Road::kSelfSigned) {
        EXPECT_EQ(query("select value from system_table where key = 'ssl_pin_" + conn_id + "';"),
                  opensslFingerprint(m_dir.file("self/self.pem")));
    }
    const std::string session_id = query("select id from session_table;");
    ASSERT_FALSE(session_id.empty());
    EXPECT_EQ(query("select share_name, view_id, sync_folder, conn_id from session_table;"),
              "photo|7|" + fs::canonical(chosen()).string() + "/|" + conn_id);
    const std::string rules = data() + "/session/" + session_id + "/conf/blacklist.filter";
    ASSERT_TRUE(fs::is_regular_file(rules));
    EXPECT_GT(fs::file_size(rules), 0u);

    // The daemon the client manager started from them runs, and files cross both ways.
    ASSERT_TRUE(waitFor([&] {
        return testsupport::ReadBytes(data() + "/config/client.conf").find("ipc_token") !=
               std::string::npos;
    })) << "no daemon configured";
    ASSERT_TRUE(waitFor([&] { return !daemonsOfThisTest().empty(); }, 60s)) << "no daemon";
    EXPECT_EQ(daemonsOfThisTest().size(), 1u);
    ASSERT_TRUE(waitFor(
        [&] {
            return testsupport::ReadBytes(chosen() + "/from-server.txt") == "made on the server\n";
        },
        120s))
        << "the server's file never came";
    testsupport::WriteBytes(chosen() + "/from-here.txt", "made here\n");
    ASSERT_TRUE(waitFor(
        [&] {
            return testsupport::ReadBytes(srv() + "/shares/photo/from-here.txt") == "made here\n";
        },
        120s))
        << "the local file never went up";
    EXPECT_FALSE(fs::exists(home() + "/Orvanta")) << "the share left out made no folder";

    m.terminate();
    EXPECT_TRUE(waitFor([&] { return daemonsOfThisTest().empty(); }, 60s))
        << "the daemon outlived the tray";
}

class ServerRestartStory : public FirstRunJourneyTest {};

// A server that reboots: linked through the first-run wizard (its self-signed certificate
// accepted and pinned, a log-in session of the server's own), syncing; then the stand-in is
// stopped and started again with its state folder, port and certificate. With nobody at the
// keyboard the client carries on: a file made on either side afterwards crosses, no question is
// asked and the log-in is never judged refused.
TEST_F(ServerRestartStory, AfterTheServerRestartsTheClientCarriesOnByItself) {
    startServer(true, {"--watch", "1"});
    ClientManager& m = makeJourneyManager();
    m_prompts.answers = {0}; // the certificate warning's OK
    std::string address;
    ConnectionSettingPage* page = fillConnectionPage(m, Road::kSelfSigned, address);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(m.wizard()->currentId(), Wizard::PAGE_SYNCFOLDER)
        << page->messageLabel()->text().toStdString();
    finishWithThePhotoShare(m);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor(
        [&] {
            return testsupport::ReadBytes(chosen() + "/from-server.txt") == "made on the server\n";
        },
        120s))
        << "the server's file never came";
    const uint64_t conn = std::stoull(query("select id from connection_table;"));
    const size_t asked = m_prompts.shown.size();

    restartServer();
    testsupport::WriteBytes(chosen() + "/after-restart.txt", "made after the restart\n");
    EXPECT_TRUE(waitFor(
        [&] {
            return testsupport::ReadBytes(srv() + "/shares/photo/after-restart.txt") ==
                   "made after the restart\n";
        },
        120s))
        << "the local file never went up after the restart";
    testsupport::WriteBytes(srv() + "/shares/photo/server-after-restart.txt", "made there\n");
    EXPECT_TRUE(waitFor(
        [&] {
            return testsupport::ReadBytes(chosen() + "/server-after-restart.txt") ==
                   "made there\n";
        },
        120s))
        << "the server's file never came after the restart";

    KXManager::KXStatus status = KXManager::KX_STATUS_CONNECTING;
    bool all_error = false;
    ASSERT_EQ(m.registry().getKXStatusByConnId(conn, status, all_error), 0);
    EXPECT_NE(status, KXManager::KX_STATUS_AUTH_ERR);
    EXPECT_EQ(logText().find("unknown session"), std::string::npos) << "the log-in was refused";
    EXPECT_EQ(m_prompts.shown.size(), asked) << "a person was asked";

    m.terminate();
    EXPECT_TRUE(waitFor([&] { return daemonsOfThisTest().empty(); }, 60s))
        << "the daemon outlived the tray";
}

INSTANTIATE_TEST_SUITE_P(Roads, FirstRunJourneyTest,
                         ::testing::Values(Road::kPlain, Road::kSelfSigned, Road::kWrongPassword,
                                           Road::kClosedPort),
                         [](const ::testing::TestParamInfo<Road>& info) {
                             switch (info.param) {
                             case Road::kPlain:
                                 return "Plain";
                             case Road::kSelfSigned:
                                 return "SelfSignedAccepted";
                             case Road::kWrongPassword:
                                 return "WrongPassword";
                             case Road::kClosedPort:
                                 return "ClosedPort";
                             }
                             return "Unknown";
                         });

} // namespace
