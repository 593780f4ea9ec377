// The file manager's two file commands on their whole road, offscreen: orvanta-shellcmd run as a
// program, the tray's message handler on its UI port with the token of client.conf, the client
// manager's version download manager and windows, and kexhold-lite run as a real process.
// list_version opens the browser with the file's versions, a download saves the chosen version
// where the save chooser said and the list shows it done; share_link puts the link on the
// clipboard and announces it; the same command from another user, or without the token,
// changes nothing. The relay reads its home from the password database, so it runs in a private
// mount namespace with a copy of /etc/passwd bound over the real one: that needs root.
#include "manager_fixture.h"

#include "desk/versions/version_browse.h"
#include "desk/versions/version_download_dialog.h"
#include "desk/app/message_handler.h"
#include "support/child_process.h"
#include "support/kexhold_lite.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTableWidget>

#include <unistd.h>

namespace {

using RoadTest = ManagerFixture;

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

TEST_F(RoadTest, ShellCommandsReachTheVersionWindowsAndTheClipboardOnlyFromTheUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a private mount namespace";
    }
    ::setenv("ORVANTA_KEXHOLD_BIN", ORVANTA_KEXHOLD_PROGRAM, 0);
    const std::string root = m_dir.file("srv");
    const std::string v1(70000, 'a');
    const std::string v2 = "the second version\n";
    testsupport::WriteShareFile(root, "docs", "notes/report.txt", "current text");
    testsupport::WriteShareVersion(root, "docs", "notes/report.txt", 1, v1);
    testsupport::WriteShareVersion(root, "docs", "notes/report.txt", 2, v2);
    testsupport::KexholdLite server(root, {"--account", "alice:pw", "--session",
                                           "S-ALICE-0001:alice", "--share", "1:docs", "--grant",
                                           "1:alice:read-write"});
    ConnectionEntry stored;
    ConnectionInfo& c = stored.connection_info;
    c.c_mode = CM_IP;
    c.server_name = "127.0.0.1:" + std::to_string(server.port());
    c.server_ip = "127.0.0.1";
    c.server_port = server.port();
    c.reachlet_mode = "DirectConnect";
    c.kx_id = "KX-ROAD";
    c.session = "S-ALICE-0001";
    c.username = "alice";
    c.protocol_version = 70;
    c.use_ssl = false;
    c.linked = 1;
    ASSERT_EQ(SystemDB::setConnectionEntry(c, stored.proxy_info, stored.tunnel_info), 0);
    ASSERT_EQ(SystemDB::setLinkByConnection(c.conn_id, 1), 0);
    storedSession(c.conn_id, "Docs", 1);
    const std::string synced = home() + "/Docs/notes/report.txt";
    testsupport::WriteBytes(synced, "current text");

    ScriptedPrompts prompts;
    ScopedPrompts installed(prompts);
    ClientManager& m = makeManager();
    m.startService(false);
    const std::string conf = data() + "/config/client.conf";
    ASSERT_TRUE(waitFor([&] {
        return testsupport::ReadBytes(conf).find("ipc_token") != std::string::npos;
    }));
    ASSERT_TRUE(m.messageHandler()->isRunning());
    const std::string passwd = m_dir.file("passwd");
    writePasswd(passwd, home());
    const std::string relay_log = m_dir.file("relay.log");

    // list_version: the browser opens with the file's versions.
    ASSERT_EQ(relay(passwd, {"list_version", synced}, false, relay_log), 0);
    VersionBrowse* browser = m.versionBrowser();
    ASSERT_TRUE(waitFor([&] { return browser->isVisible() && browser->table()->rowCount() >= 2; }))
        << testsupport::ReadBytes(relay_log) << logText();
    EXPECT_EQ(browser->windowTitle(), "report.txt");

    // Download on row 2 saves that version where the chooser said; the list shows it done.
    const std::string saved = m_dir.file("saved/report-v.txt");
    fs::create_directories(m_dir.file("saved"));
    prompts.save_paths.push_back(QString::fromStdString(saved));
    const VersionData chosen = browser->versionList().at(1);
    qobject_cast<QPushButton*>(browser->table()->cellWidget(1, 3))->click();
    VersionDownloadDialog* list = m.downloadDialog();
    ASSERT_TRUE(waitFor([&] {
        return list->isVisible() && list->shownList().size() == 1 &&
               list->shownList()[0].status == DownloadTaskData::DTD_IDLE;
    })) << logText();
    EXPECT_EQ(list->shownList()[0].error, DownloadTaskData::DTD_NO_ERROR);
    EXPECT_EQ(list->table()->item(0, 3)->text(), StrTable::LoadStr(StrTable::msg_download_done));
    const std::string got = testsupport::ReadBytes(saved);
    EXPECT_EQ(got.size(), chosen.size);
    EXPECT_TRUE(got == v1 || got == v2);
    EXPECT_EQ(testsupport::runCommand({"cmp", "-s", saved,
                                       root + "/versions/docs/notes/report.txt/" +
                                           (got == v1 ? "1" : "2")}),
              0);

    // share_link: the link on the clipboard, and a balloon.
    QGuiApplication::clipboard()->setText("before");
    const size_t balloons = countOf("sigTrayBalloon");
    ASSERT_EQ(relay(passwd, {"share_link", synced}, false, relay_log), 0);
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() != "before"; }))
        << logText();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(
        QString("http://127.0.0.1:%1/fbsharing/").arg(server.port())))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(countOf("sigTrayBalloon"), balloons + 1);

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
    relay(passwd, {"list_version", synced}, true, relay_log);
    relay(passwd, {"share_link", synced}, true, relay_log);
    relay(no_token_passwd, {"list_version", synced}, false, relay_log);
    relay(no_token_passwd, {"share_link", synced}, false, relay_log);
    ASSERT_EQ(relay(passwd, {"list_version", synced}, false, relay_log), 0);
    ASSERT_TRUE(waitFor([&] { return occurrences(logText(), "Get command:") > commands; }));
    EXPECT_EQ(occurrences(logText(), "Get command:"), commands + 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_EQ(countOf("sigTrayBalloon"), balloons + 1);

    m.terminate();
}

} // namespace
