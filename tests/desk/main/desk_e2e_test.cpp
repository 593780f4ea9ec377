// The built orvanta-desk end to end, headless: a copy of the staged install tree, a home seeded
// by seed_link against kexhold-lite, the fake file manager first on PATH. The program starts the
// real daemon, which syncs a file each way; the history database gets both; a second start hands
// over and opens the folder; two SIGTERMs end it once, cleanly, with the daemon. seed_link's
// computer name.
#include "desk_e2e_fixture.h"
#include "support/kexhold_lite.h"
#include "support/sqlite_shell.h"

TEST_F(DeskEndToEnd, RunsTheDaemonSyncsBothWaysHandsOverASecondStartAndQuitsOnce) {
    const std::string serial = "KX-LITE-0042";
    const std::string session = "S-DESK-0001";
    const auto linked = linkedServer(serial, session);
    ASSERT_FALSE(HasFailure());
    testsupport::KexholdLite& server = *linked;

    auto desk = startDesk();
    ASSERT_GT(desk->pid(), 0);
    ASSERT_TRUE(waitFor([&] { return pathExists(data() + "/ui.pid"); })) << deskOutput();
    EXPECT_EQ(testsupport::ReadBytes(data() + "/ui.pid"),
              "pid=\"" + std::to_string(desk->pid()) + "\"\n");
    const std::string conf = data() + "/config/client.conf";
    ASSERT_TRUE(waitFor([&] { return pathExists(conf); })) << uiLog();
    EXPECT_EQ(modeOf(conf), 0600u);
    const std::string daemonPid = data() + "/config/daemon.pid";
    // The file may show before its number is written.
    pid_t daemon = 0;
    ASSERT_TRUE(waitFor([&] {
        daemon = std::atoi(testsupport::ReadBytes(daemonPid).c_str());
        return daemon > 0;
    })) << uiLog();
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(daemon) + "/exe"),
              fs::canonical(tree() + "/bin/orvanta-syncd"));

    // A file each way, compared byte for byte.
    const std::string share = m_dir.path() + "/server/shares/docs";
    testsupport::WriteBytes(folder() + "/from-desk.txt", "written in the sync folder\n");
    EXPECT_TRUE(waitFor([&] { return sameBytes(folder() + "/from-desk.txt", share + "/from-desk.txt"); }))
        << testsupport::ReadBytes(data() + "/log/daemon.log");
    testsupport::WriteBytes(share + "/from-server.txt", "written by another client\n");
    ASSERT_EQ(testsupport::runCommand({ORVANTA_CTL_PATH, "--port", std::to_string(server.port()),
                                       "--command", "240", "action=reindex", "session=" + session,
                                       "view_id=1"}),
              0);
    EXPECT_TRUE(waitFor([&] { return sameBytes(share + "/from-server.txt", folder() + "/from-server.txt"); }))
        << testsupport::ReadBytes(data() + "/log/daemon.log");

    // Both reach the history database.
    const std::string history = data() + "/db/history.sqlite";
    EXPECT_TRUE(waitFor([&] {
        const std::string rows = testsupport::sqliteShell(history, "SELECT name FROM history_table ORDER BY name;");
        return rows.find("from-desk.txt") != std::string::npos &&
               rows.find("from-server.txt") != std::string::npos;
    })) << testsupport::sqliteShell(history, "SELECT * FROM history_table;");

    // A second start hands over and ends with 0; the running one opens the folder.
    auto second = startDesk();
    EXPECT_EQ(second->exitStatus(60s), 0) << deskOutput();
    ASSERT_TRUE(waitFor([&] { return pathExists(record()); })) << uiLog();
    const std::string opened = testsupport::ReadBytes(record());
    EXPECT_NE(opened.find("\"" + folder() + "\""), std::string::npos) << opened;
    EXPECT_NE(opened.find("\"LD_LIBRARY_PATH\": \"\""), std::string::npos) << opened;
    EXPECT_EQ(testsupport::ReadBytes(data() + "/ui.pid"),
              "pid=\"" + std::to_string(desk->pid()) + "\"\n");

    // Two SIGTERMs: one shutdown, exit 0, both pid files gone, the daemon ended.
    ASSERT_EQ(::kill(desk->pid(), SIGTERM), 0);
    ASSERT_EQ(::kill(desk->pid(), SIGTERM), 0);
    EXPECT_EQ(desk->exitStatus(180s), 0) << deskOutput();
    EXPECT_FALSE(pathExists(data() + "/ui.pid"));
    EXPECT_FALSE(pathExists(daemonPid));
    EXPECT_TRUE(waitFor([&] { return ::kill(daemon, 0) != 0 && errno == ESRCH; }, 30s));
    const std::string log = uiLog();
    size_t quits = 0;
    for (size_t at = log.find("quit orvanta"); at != std::string::npos;
         at = log.find("quit orvanta", at + 1)) {
        ++quits;
    }
    EXPECT_EQ(quits, 1u) << log;
    // The toolkit's and our debug lines (the locale choice) go to the log, not standard error.
    EXPECT_EQ(deskOutput().find("MarvLocale"), std::string::npos) << deskOutput();
}

// seed_link leaves the computer name where the wizard does (the settings' record and the link's,
// which conflict copies carry): the host name its field offers, cut to the field's 32
// characters, or the name given.
TEST_F(DeskEndToEnd, SeedLinkNamesTheComputerAsTheWizardDoes) {
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
    const std::string wizard_default = std::string(host).substr(0, 32);
    ASSERT_FALSE(wizard_default.empty());
    const struct {
        const char* name;
        std::vector<std::string> extra;
        std::string expected;
    } cases[] = {
        {"the host name", {}, wizard_default},
        {"a name given", {"--computer", "desk-by-the-window"}, "desk-by-the-window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home());
        std::vector<std::string> argv{ORVANTA_SEED_LINK, "--home", home(), "--folder", folder()};
        for (const char* arg : {"--port", "4431", "--serial", "KX-NAME-1", "--session", "S-NAME-1",
                                "--user", "alice", "--view-id", "1", "--share", "docs"}) {
            argv.emplace_back(arg);
        }
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(testsupport::runCommand(argv), 0);
        const std::string db = data() + "/db/sys.sqlite";
        EXPECT_EQ(testsupport::sqliteShell(db, "SELECT computer_name FROM connection_table;"),
                  c.expected + "\n");
        EXPECT_EQ(testsupport::sqliteShell(
                      db, "SELECT value FROM system_table WHERE key = 'computer_name';"),
                  c.expected + "\n");
    }
}
