// The file manager's two file commands on their whole road, offscreen: orvanta-shellcmd run as a
// program, the tray's message handler on its UI port with the token of client.conf, the client
// manager's version download manager and windows, the real orvanta-syncd that the client manager
// starts, and kexhold-lite run as a real process with this home linked to it by seed_link.
// A file edited three times in the sync folder is synced each time by the daemon, so the server
// keeps its earlier versions; list_version opens the browser with the three, a download of row 2
// saves that version where the save chooser said and the list shows it done; share_link puts
// the link on the clipboard and announces it; the same command from another user, or without
// the token, changes nothing. The relay reads its home from the password database, so it runs
// in a private mount namespace with a copy of /etc/passwd bound over the real one: that needs
// root.
#include "manager_fixture.h"

#include "desk/app/message_handler.h"
#include "desk/versions/version_browse.h"
#include "desk/versions/version_download_dialog.h"
#include "support/child_process.h"
#include "support/kexhold_lite.h"
#include "support/test_bytes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTableWidget>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A copy of /etc/passwd whose root entry has home as its home folder.
void writePasswd(const std::string& path, const std::string& home) {
    std::ifstream in("/etc/passwd");
    std::ofstream out(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("root:", 0) == 0) {
            std::vector<std::string> fields;
            std::stringstream ss(line);
            for (std::string f; std::getline(ss, f, ':');) {
                fields.push_back(f);
            }
            fields.resize(7);
            fields[5] = home;
            line.clear();
            for (size_t i = 0; i < fields.size(); ++i) {
                line += (i ? ":" : "") + fields[i];
            }
        }
        out << line << "\n";
    }
}

// The relay with args, its home from passwd; as user 65534 when nobody. Its exit status.
int relay(const std::string& passwd, const std::vector<std::string>& args, bool nobody,
          const std::string& log) {
    std::vector<std::string> argv{"unshare", "--mount", "sh", "-c",
                                  "mount --bind \"$0\" /etc/passwd && exec \"$@\"", passwd};
    if (nobody) {
        for (const char* a : {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}) {
            argv.push_back(a);
        }
    }
    argv.push_back(ORVANTA_SHELLCMD);
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ChildProcess p(argv, log);
    p.closeInput();
    (void)p.readOutput(size_t{1} << 16, std::chrono::minutes(1));
    return p.wait();
}

size_t occurrences(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// The client manager of ManagerFixture with the real daemon in the install tree and a home that
// seed_link links to kexhold-lite (share "docs" synced at <home>/Docs).
class RoadTest : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // A copy, not a link: the old-daemon check compares the running program's path.
        fs::remove(tree() + "/bin/orvanta-syncd");
        fs::copy_file(ORVANTA_SYNCD_PATH, tree() + "/bin/orvanta-syncd");
        // seed_link makes the settings database itself and refuses an existing one.
        SystemDB::destroy();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            fs::remove(data() + "/db/sys.sqlite" + suffix);
        }
    }

    void link() {
        ::setenv("ORVANTA_KEXHOLD_BIN", ORVANTA_KEXHOLD_PROGRAM, 0);
        const std::string serial = "KX-ROAD-0001";
        const std::string session = "S-ROAD-0001";
        m_server = std::make_unique<testsupport::KexholdLite>(
            srv(), std::vector<std::string>{"--account", "alice:secret", "--share", "1:docs",
                                            "--grant", "1:alice:read-write", "--session",
                                            session + ":alice", "--serial", serial});
        ASSERT_EQ(testsupport::runCommand({ORVANTA_SEED_LINK, "--home", home(), "--port",
                                           std::to_string(m_server->port()), "--serial", serial,
                                           "--session", session, "--user", "alice",
                                           "--view-id", "1", "--share", "docs", "--folder",
                                           folder()}),
                  0);
        ASSERT_EQ(SystemDB::initialize(data() + "/db/sys.sqlite"), 0);
    }

    // Writes bytes to the synced file and waits until the daemon has put them on the server.
    ::testing::AssertionResult editAndSync(const std::string& bytes) {
        testsupport::WriteBytes(synced(), bytes);
        if (waitFor([&] { return testsupport::ReadBytes(onServer()) == bytes; }, 180s)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "not synced (" << bytes.size() << " bytes)\n"
               << testsupport::ReadBytes(data() + "/log/daemon.log");
    }

    std::string srv() const { return m_dir.file("srv"); }
    std::string folder() const { return home() + "/Docs"; }
    std::string synced() const { return folder() + "/notes/report.txt"; }
    std::string onServer() const { return srv() + "/shares/docs/notes/report.txt"; }

    std::unique_ptr<testsupport::KexholdLite> m_server;
};

TEST_F(RoadTest, ShellCommandsReachTheVersionWindowsAndTheClipboardOnlyFromTheUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a private mount namespace";
    }
    link();
    ASSERT_FALSE(HasFatalFailure());
    ClientManager::Config c = config();
    c.daemon.start_wait = 60s;
    c.daemon.report_wait = 60s;
    c.daemon.stop_wait = 60s;
    ClientManager& m = makeManager(std::move(c));
    m.startService(false);
    const std::string conf = data() + "/config/client.conf";
    ASSERT_TRUE(waitFor([&] {
        return testsupport::ReadBytes(conf).find("ipc_token") != std::string::npos;
    })) << logText();
    ASSERT_TRUE(m.messageHandler()->isRunning());

    // Three versions on the server: each edit synced before the next (sizes differ, so every
    // edit is a change whatever the clock says). The first spans several blocks.
    const std::string first = testsupport::randomBytes(300000, 7);
    const std::string second = "the second version\n";
    const std::string third = "current text\n";
    for (const std::string* bytes : {&first, &second, &third}) {
        ASSERT_TRUE(editAndSync(*bytes)) << logText();
    }
    const std::string kept = srv() + "/versions/docs/notes/report.txt/";
    ASSERT_EQ(testsupport::ReadBytes(kept + "2"), second);

    const std::string passwd = m_dir.file("passwd");
    writePasswd(passwd, home());
    const std::string relay_log = m_dir.file("relay.log");

    // list_version: the browser opens with the file's three versions, newest first.
    ASSERT_EQ(relay(passwd, {"list_version", synced()}, false, relay_log), 0);
    VersionBrowse* browser = m.versionBrowser();
    ASSERT_TRUE(waitFor([&] { return browser->isVisible() && browser->table()->rowCount() == 3; }))
        << testsupport::ReadBytes(relay_log) << logText();
    EXPECT_EQ(browser->windowTitle(), "report.txt");
    ASSERT_EQ(browser->versionList().size(), 3);
    EXPECT_EQ(browser->versionList().at(0).size, third.size());
    EXPECT_EQ(browser->versionList().at(1).size, second.size());
    EXPECT_EQ(browser->versionList().at(2).size, first.size());

    // Download on row 2 saves that version where the chooser said; the list shows it done.
    const std::string saved = m_dir.file("saved/report-v.txt");
    fs::create_directories(m_dir.file("saved"));
    m_prompts.save_paths.push_back(QString::fromStdString(saved));
    qobject_cast<QPushButton*>(browser->table()->cellWidget(1, 3))->click();
    VersionDownloadDialog* list = m.downloadDialog();
    ASSERT_TRUE(waitFor([&] {
        return list->isVisible() && list->shownList().size() == 1 &&
               list->shownList()[0].status == DownloadTaskData::DTD_IDLE;
    })) << logText();
    EXPECT_EQ(list->shownList()[0].error, DownloadTaskData::DTD_NO_ERROR);
    EXPECT_EQ(list->table()->item(0, 3)->text(), StrTable::LoadStr(StrTable::msg_download_done));
    EXPECT_EQ(testsupport::runCommand({"cmp", saved, kept + "2"}), 0);
    EXPECT_EQ(testsupport::ReadBytes(synced()), third); // the synced file is left alone

    // share_link: the link on the clipboard, and a balloon. The daemon's own notices may bring
    // balloons of their own meanwhile; only the sharing ones count.
    const QString sharing = StrTable::LoadStr(StrTable::title_bubble_sharing).section("%1", 0, 0);
    size_t sharing_balloons = 0;
    QObject::connect(&m, &ClientManager::sigTrayBalloon, &m, [&](const QString& title) {
        sharing_balloons += title.startsWith(sharing) ? 1 : 0;
    });
    const auto countSharing = [&] { return sharing_balloons; };
    QGuiApplication::clipboard()->setText("before");
    const size_t balloons = countSharing();
    ASSERT_EQ(relay(passwd, {"share_link", synced()}, false, relay_log), 0);
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() != "before"; }))
        << logText();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(
        QString("http://127.0.0.1:%1/fbsharing/").arg(m_server->port())))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(countSharing(), balloons + 1);

    // From another user, and without the token: nothing arrives. A last command from the user
    // shows the order: the manager logs every command it gets.
    const size_t commands = occurrences(logText(), "Get command:");
    const std::string no_token_home = m_dir.file("home-no-token");
    const std::string no_token_passwd = m_dir.file("passwd-no-token");
    std::string conf_text = testsupport::ReadBytes(conf);
    const size_t token_at = conf_text.find("ipc_token");
    conf_text.erase(token_at, conf_text.find('\n', token_at) + 1 - token_at);
    testsupport::WriteBytes(no_token_home + "/.Orvanta/Orvanta-data/config/client.conf", conf_text);
    writePasswd(no_token_passwd, no_token_home);
    QGuiApplication::clipboard()->setText("before");
    relay(passwd, {"list_version", synced()}, true, relay_log);
    relay(passwd, {"share_link", synced()}, true, relay_log);
    relay(no_token_passwd, {"list_version", synced()}, false, relay_log);
    relay(no_token_passwd, {"share_link", synced()}, false, relay_log);
    ASSERT_EQ(relay(passwd, {"list_version", synced()}, false, relay_log), 0);
    ASSERT_TRUE(waitFor([&] { return occurrences(logText(), "Get command:") > commands; }));
    EXPECT_EQ(occurrences(logText(), "Get command:"), commands + 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_EQ(countSharing(), balloons + 1);

    m.terminate();
}

} // namespace
