// The start-up in process, with a recording manager and scripted prompts: the folders, pid file,
// level file, CA bundle and per-user folder of a first start; the old daemon of a pid file in
// every form a stale or foreign one can take; a failed migration answered every way; the
// services or the wizard; a second start.
#include "startup_fixture.h"

#include "desk/main/broken_data_backup.h"
#include "desk/main/single_instance.h"
#include "desk/widgets/str_table.h"
#include "support/child_process.h"
#include "support/sqlite_shell.h"
#include "support/unprivileged.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>

namespace {

// Counts matches by searching again one character after each hit, so overlapping matches count
// too: "aa" in "aaa" gives 2. The bundle check uses it to compare the number of PEM markers with
// the number of certificates.
int countOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// The real user id in decimal, the ending of the per-user folder's name: user 1000 gets
// marv-orvt-1000.
std::string uidText() { return std::to_string(::getuid()); }

} // namespace

TEST_F(StartupFixture, FirstStartMakesPrivateFoldersThePidFileTheBundleAndOpensTheWizard) {
    // The library paths belong to the whole process. They are kept here both to check that the old
    // entries survive and to put them back before the next test.
    const QStringList pluginsBefore = QCoreApplication::libraryPaths();
    ASSERT_EQ(start(), DeskStartup::kRunLoop);
    // The whole list is compared, so this fixes the order of the calls and also shows that
    // startService was not among them.
    EXPECT_EQ(m_calls, (std::vector<std::string>{"clientUpdater", "showFirstRunWizard"}));

    for (const std::string& folder : {data(), data() + "/db", data() + "/log", data() + "/tmp",
                                      data() + "/tmp/marv-orvt-" + uidText()}) {
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    }
    EXPECT_EQ(m_manager->m_context.userTempFolder.toStdString(),
              data() + "/tmp/marv-orvt-" + uidText());
    EXPECT_EQ(readAll(data() + "/log/syncfolder_c.debug"), "ui_mgr_debug = 6\n");
    // The start-up runs inside the test, so the pid is the test's own: process 4321 must leave the
    // line pid="4321".
    EXPECT_EQ(readAll(data() + "/ui.pid"), "pid=\"" + std::to_string(::getpid()) + "\"\n");
    EXPECT_EQ(modeOf(data() + "/ui.pid"), 0600u);
    // Opened by the start-up: a fresh settings database and history database.
    EXPECT_TRUE(pathExists(data() + "/db/sys.sqlite"));
    EXPECT_TRUE(pathExists(data() + "/db/history.sqlite"));

    const std::string bundle = readAll(data() + "/certs.pem");
    const int system = static_cast<int>(QSslConfiguration::systemCaCertificates().size());
    // Without this, a machine with no system certificates would let an empty bundle pass as 0 ==
    // 0.
    ASSERT_GT(system, 0);
    EXPECT_EQ(countOf(bundle, "-----BEGIN CERTIFICATE-----"), system);
    // BEGIN and END are counted apart, so a certificate cut off in the middle of the bundle shows
    // as a difference between the two.
    EXPECT_EQ(countOf(bundle, "-----END CERTIFICATE-----"), system);

    // The plug-in folder is appended; the toolkit's own entries stay.
    const QStringList plugins = QCoreApplication::libraryPaths();
    // last() and not just contains(): the folder must come after the toolkit's own entries, so
    // that those are searched first.
    EXPECT_EQ(plugins.last().toStdString(), home() + "/.Orvanta/Orvanta-app/lib/plugins");
    for (const QString& entry : pluginsBefore) {
        EXPECT_TRUE(plugins.contains(entry)) << entry.toStdString();
    }
    QCoreApplication::setLibraryPaths(pluginsBefore);

    // finish hands back the code it was given. The pid file is there until this call and gone
    // after it.
    EXPECT_EQ(finish(0), 0);
    EXPECT_FALSE(pathExists(data() + "/ui.pid"));
}

TEST_F(StartupFixture, AnEditedLevelFileSurvivesEveryStart) {
    fs::create_directories(data() + "/log");
    // The text differs from the default level line a first start writes, so a start that wrote its
    // default again would be noticed.
    writeFile(data() + "/log/syncfolder_c.debug", "worker_debug = 7\n# mine\n");
    // The first round starts with only the log folder there, the second with all that the first
    // one left behind.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(start(), DeskStartup::kRunLoop);
        finish(0);
        // The start-up object and both databases are process-wide or fixture state. They are
        // dropped so that the next round opens everything anew, as a new process would.
        m_startup.reset();
        SystemDB::destroy();
        HistoryDB::destroy();
        EXPECT_EQ(readAll(data() + "/log/syncfolder_c.debug"), "worker_debug = 7\n# mine\n");
    }
}

TEST_F(StartupFixture, ALinkedServerStartsTheServicesAndKeepsRunningWithoutWindows) {
    makeDataFolder();
    ASSERT_EQ(SystemDB::initialize(ustring(data() + "/db/sys.sqlite")), 0);
    // Only the connection is filled in; proxy and tunnel keep their defaults. This one stored
    // connection is what turns the start from the wizard to startService.
    ConnectionEntry entry;
    entry.connection_info.kx_id = "KX-1";
    entry.connection_info.server_name = "127.0.0.1:1";
    ASSERT_EQ(SystemDB::setConnectionEntry(entry.connection_info, entry.proxy_info,
                                           entry.tunnel_info),
              0);
    // Closed again so that the start-up opens the database itself and learns of the link from the
    // file, not from an instance left open by the test.
    SystemDB::destroy();

    ASSERT_EQ(start(), DeskStartup::kRunLoop);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"clientUpdater", "startService"}));
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    // This setting belongs to the application object and outlives the start-up, so Qt's default is
    // put back for the tests that follow.
    QApplication::setQuitOnLastWindowClosed(true);
    finish(0);
}

// A pid file names a process; only our own orvanta-syncd is signalled and awaited.
struct PidFileCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of letters
    // and digits.
    const char* name;
    // Which of the processes the file names: "none" (a fixed text), "sleep" (a sleep of ours),
    // "other" (our daemon program run by user 65534), "real-other" and "effective-other" (the
    // same with only its real or only its effective user id 65534), "daemon" (our daemon
    // program, ours).
    const char* names;
    // "missing" is a special value that writes no file at all. A row that names a process must
    // hold a "%": without one, find gives npos and the replace throws.
    const char* text; // the file's content when names is "none"; "%" stands for the pid
    // Whether the process "daemon" must have ended by SIGTERM. The other four processes must
    // survive in every row.
    bool signalled;
};

class PidFileTable : public StartupFixture, public ::testing::WithParamInterface<PidFileCase> {};

// All five processes run in every row, not just the one the file names. Each row therefore also
// shows that a process the file does not name is left alone, for example our own daemon when the
// file names the sleep.
TEST_P(PidFileTable, OnlyAnOldDaemonOfOursIsSignalledAndAwaited) {
    const PidFileCase& c = GetParam();
    makeDataFolder();
    fs::create_directories(data() + "/config");
    TestProcess sleeper({sleepProgram(), "300"});
    // Starting a process as another user needs root. setpriv replaces itself with the program by
    // exec, so the pid the test holds is the daemon program's own.
    TestProcess other({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                       daemonProgram(), "300"});
    // Only the real id changes here, so the effective id is still ours: this is the row
    // OnlyItsEffectiveIdOurs. The next process is the reverse. Together they show that one
    // matching id is not enough for a process to count as ours.
    TestProcess realOther({"setpriv", "--ruid=65534", daemonProgram(), "300"});
    TestProcess effectiveOther({"setpriv", "--euid=65534", daemonProgram(), "300"});
    TestProcess daemon({daemonProgram(), "300"});
    // Until its exec a child still runs the test's or setpriv's image. A start-up that looked at
    // it too early could take our daemon for a foreign program, and the row's result would depend
    // on timing.
    ASSERT_TRUE(sleeper.waitExec(sleepProgram()));
    ASSERT_TRUE(other.waitExec(daemonProgram()));
    ASSERT_TRUE(realOther.waitExec(daemonProgram()));
    ASSERT_TRUE(effectiveOther.waitExec(daemonProgram()));
    ASSERT_TRUE(daemon.waitExec(daemonProgram()));

    const std::string pidFile = data() + "/config/daemon.pid";
    const std::string names = c.names;
    if (names == "none") {
        if (std::string(c.text) != "missing") {
            writeFile(pidFile, c.text);
        }
    } else {
        // A word that matches none of the first four falls through to the daemon, so a misspelt
        // name in the table would quietly test the wrong process.
        const pid_t pid = names == "sleep"             ? sleeper.pid()
                          : names == "other"           ? other.pid()
                          : names == "real-other"      ? realOther.pid()
                          : names == "effective-other" ? effectiveOther.pid()
                                                       : daemon.pid();
        std::string text = c.text;
        // Only the pid's place is filled and the blanks stay: with pid 4321, " %  \n" becomes "
        // 4321  \n".
        text.replace(text.find('%'), 1, std::to_string(pid));
        writeFile(pidFile, text);
    }

    // No form of the pid file may stop the start: a foreign or unreadable one is passed over and
    // the start goes on to the run loop.
    ASSERT_EQ(start(), DeskStartup::kRunLoop);
    // Awaited: the daemon has ended by the time the start-up goes on.
    int sig = 0;
    EXPECT_EQ(daemon.ended(&sig), c.signalled);
    if (c.signalled) {
        // The signal is checked as well as the end, so a daemon killed by SIGKILL would not pass.
        EXPECT_EQ(sig, SIGTERM);
    }
    EXPECT_FALSE(sleeper.ended());
    EXPECT_FALSE(other.ended());
    EXPECT_FALSE(realOther.ended());
    EXPECT_FALSE(effectiveOther.ended());
    finish(0);
}

// The fixed texts are dangerous as arguments to kill: 0 means the caller's own process group and
// -1 every process it may signal. 12345678901234567890 is above the largest signed 64-bit number,
// 9223372036854775807, so it cannot be read as a pid even by way of a wide integer.
INSTANTIATE_TEST_SUITE_P(
    Cases, PidFileTable,
    ::testing::Values(PidFileCase{"Missing", "none", "missing", false},
                      PidFileCase{"Zero", "none", "0\n", false},
                      PidFileCase{"MinusOne", "none", "-1\n", false},
                      PidFileCase{"Letters", "none", "abc\n", false},
                      PidFileCase{"TwentyDigits", "none", "12345678901234567890\n", false},
                      PidFileCase{"TrailingBlanks", "sleep", "%   \n", false},
                      PidFileCase{"ASleepOfOurs", "sleep", "%\n", false},
                      PidFileCase{"AnotherUsersDaemon", "other", "%\n", false},
                      PidFileCase{"OnlyItsRealIdOurs", "effective-other", "%\n", false},
                      PidFileCase{"OnlyItsEffectiveIdOurs", "real-other", "%\n", false},
                      PidFileCase{"OurOldDaemon", "daemon", "%\n", true},
                      PidFileCase{"OurOldDaemonWithBlanks", "daemon", " %  \n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A broken settings database (0 bytes) fails the real migration; the box decides.
struct MigrationCase {
    const char* name;
    // The number is the button's place in the list offered, Continue first and Exit second.
    // Closing the box must have the same effect as Exit.
    int answer; // the button pressed: 0 continue, 1 exit, -1 closed (Esc)
    bool movedAside;
};

class FailedMigration : public StartupFixture, public ::testing::WithParamInterface<MigrationCase> {
};

TEST_P(FailedMigration, OnlyContinueGoesOnAndThenWithTheBrokenDataMovedAside) {
    const MigrationCase& c = GetParam();
    makeDataFolder();
    writeFile(data() + "/db/sys.sqlite", "");
    fs::create_directories(data() + "/session/7");
    // The text lets the test recognise this very file later, either under session.broken or still
    // in its old place.
    writeFile(data() + "/session/7/event-db.sqlite", "events");
    m_migration = RecordingManager::kRealMigration;
    m_prompts.answers = {c.answer};

    const int started = start();
    // An ASSERT, because the checks below index the first prompt and would read past the end if no
    // box had come.
    ASSERT_EQ(m_prompts.shown.size(), 1u);
    EXPECT_EQ(m_prompts.shown[0].kind, "choose");
    EXPECT_EQ(m_prompts.shown[0].title, StrTable::LoadStr(StrTable::app_name));
    EXPECT_EQ(m_prompts.shown[0].message, StrTable::LoadStr(StrTable::upgrade_failed));
    EXPECT_EQ(m_prompts.offered[0], (QStringList{StrTable::LoadStr(StrTable::btn_continue),
                                                 StrTable::LoadStr(StrTable::tray_exit)}));
    if (c.movedAside) {
        EXPECT_EQ(started, DeskStartup::kRunLoop);
        EXPECT_EQ(m_calls, (std::vector<std::string>{"clientUpdater", "showFirstRunWizard"}));
        EXPECT_EQ(readAll(data() + "/db/sys.sqlite.broken"), "");
        EXPECT_EQ(readAll(data() + "/session.broken/7/event-db.sqlite"), "events");
        EXPECT_FALSE(pathExists(data() + "/session"));
        // A fresh settings database was made in its place.
        EXPECT_GT(fs::file_size(data() + "/db/sys.sqlite"), 0u);
    } else {
        // A refusal ends with -1 and postTerminate in place of a window, and the checks below hold
        // the data to what it was before the start.
        EXPECT_EQ(started, -1);
        EXPECT_EQ(m_calls, (std::vector<std::string>{"clientUpdater", "postTerminate"}));
        EXPECT_EQ(fs::file_size(data() + "/db/sys.sqlite"), 0u);
        EXPECT_EQ(readAll(data() + "/session/7/event-db.sqlite"), "events");
        EXPECT_FALSE(pathExists(data() + "/db/sys.sqlite.broken"));
        EXPECT_FALSE(pathExists(data() + "/session.broken"));
    }
    // Both outcomes go through finish, which must keep the code, -1 included, and remove the pid
    // file even when the run loop was not reached.
    EXPECT_EQ(finish(started), started);
    EXPECT_FALSE(pathExists(data() + "/ui.pid"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedMigration,
                         ::testing::Values(MigrationCase{"Continue", 0, true},
                                           MigrationCase{"Exit", 1, false},
                                           MigrationCase{"Escape", -1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupFixture, ContinueWithAnUndeletableOldBackupDeletesNothingAndEndsWithMinusOne) {
    makeDataFolder();
    writeFile(data() + "/db/sys.sqlite", "");
    fs::create_directories(data() + "/session/7");
    writeFile(data() + "/session/7/event-db.sqlite", "events");
    // The old backup of user 65534's data folder is a folder of root's with a file in it.
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + home() + "'").c_str()), 0);
    // Made after the chown so that it stays root's; in the other order it would be handed to user
    // 65534 too. As the folder is not empty and that user cannot write in it, the user can neither
    // empty it nor rename a file over it.
    fs::create_directories(data() + "/db/sys.sqlite.broken");
    writeFile(data() + "/db/sys.sqlite.broken/keep", "old");
    ::chmod((data() + "/db/sys.sqlite.broken").c_str(), 0755);
    m_migration = -1;
    m_prompts.answers = {0};

    // Root passes over file permissions, so the start has to run as an ordinary user for the
    // deletion to fail. The number returned tells which check failed: 1 the start's result, 2 the
    // calls, 3 the prompts.
    const int code = runUnprivileged([this] {
        const int started = start();
        finish(started);
        if (started != -1) {
            return 1;
        }
        if (m_calls != std::vector<std::string>{"clientUpdater", "postTerminate"}) {
            return 2;
        }
        // The first prompt is the choice answered with Continue, the second the warning carrying
        // the backup's code -3. The size is tested first, so shown[1] is read only when it exists.
        if (m_prompts.shown.size() != 2 || m_prompts.shown[1].kind != "warning" ||
            m_prompts.shown[1].message != StrTable::LoadStr(StrTable::err_inval).arg(-3)) {
            return 3;
        }
        return 0;
    });
    EXPECT_EQ(code, 0);
    // Nothing may be left half moved: the database, the session folder and the old backup are all
    // as they were, and no session.broken was begun.
    EXPECT_EQ(fs::file_size(data() + "/db/sys.sqlite"), 0u);
    EXPECT_EQ(readAll(data() + "/session/7/event-db.sqlite"), "events");
    EXPECT_EQ(readAll(data() + "/db/sys.sqlite.broken/keep"), "old");
    EXPECT_FALSE(pathExists(data() + "/session.broken"));
}

TEST_F(StartupFixture, BackupMovesTheJournalFilesWithTheDatabaseAndReplacesOldBackups) {
    makeDataFolder();
    // SQLite finds a companion file by adding its suffix to the database's name. The suffix must
    // therefore follow ".broken": sys.sqlite-wal becomes sys.sqlite.broken-wal, which still
    // belongs to the moved database.
    writeFile(data() + "/db/sys.sqlite", "db");
    writeFile(data() + "/db/sys.sqlite-wal", "wal");
    writeFile(data() + "/db/sys.sqlite-journal", "journal");
    writeFile(data() + "/db/sys.sqlite.broken", "older backup");
    // There is no new -shm file to replace this one, so it has to be deleted. Kept, it would stand
    // beside a database it was not made for.
    writeFile(data() + "/db/sys.sqlite.broken-shm", "older shm");
    fs::create_directories(data() + "/session.broken/old");
    fs::create_directories(data() + "/session/7");
    ASSERT_EQ(bkp_broken_data(QString::fromStdString(data())), 0);
    EXPECT_TRUE(m_prompts.shown.empty());
    EXPECT_EQ(readAll(data() + "/db/sys.sqlite.broken"), "db");
    EXPECT_EQ(readAll(data() + "/db/sys.sqlite.broken-wal"), "wal");
    EXPECT_EQ(readAll(data() + "/db/sys.sqlite.broken-journal"), "journal");
    // No older companion file stays beside the new backup, none at the database's name.
    EXPECT_FALSE(pathExists(data() + "/db/sys.sqlite.broken-shm"));
    // A journal or WAL left at the old name would be taken by SQLite as part of the fresh database
    // made there next.
    for (const char* name : {"sys.sqlite", "sys.sqlite-wal", "sys.sqlite-journal"}) {
        EXPECT_FALSE(pathExists(data() + "/db/" + name)) << name;
    }
    // The old session backup is replaced as a whole, not merged: 7 is there and old is gone.
    EXPECT_TRUE(pathExists(data() + "/session.broken/7"));
    EXPECT_FALSE(pathExists(data() + "/session.broken/old"));
}

// A first start writes the settings database before its wizard links anything. Ended before
// the wizard finished, it leaves that database without session folders: the next start opens
// the wizard again without a box. One that links a server (its session folders lost) still
// asks, and Exit leaves it as it was.
TEST_F(StartupFixture, ASettingsDatabaseWithoutSessionFoldersAsksOnlyWhenItLinksAServer) {
    struct Case {
        const char* name;
        // An empty text skips the SQL step, so that case keeps the database just as the first
        // start left it.
        const char* rows; // written into the first start's database before the next start
        bool asks;
    };
    const Case cases[] = {
        {"nothing linked", "", false},
        {"a linked server",
         "INSERT INTO connection_table (server_name, username, kx_id, linked) "
         "VALUES ('nas', 'alice', 'KX-1', 1);",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases run in one fixture, so each begins by removing the whole folder tree and the
        // recorded calls of the one before.
        fs::remove_all(home() + "/.Orvanta");
        m_calls.clear();
        m_migration = RecordingManager::kRealMigration;
        const int first = start();
        EXPECT_EQ(m_calls, (std::vector<std::string>{"clientUpdater", "showFirstRunWizard"}));
        // Finished before the result is asserted, so a failed assertion does not leave a start-up
        // open.
        finish(first);
        ASSERT_EQ(first, DeskStartup::kRunLoop);
        // Both databases are closed before the SQLite shell writes to the file, and the next start
        // has to open it again and so sees the added row.
        SystemDB::destroy();
        HistoryDB::destroy();
        const std::string sys = data() + "/db/sys.sqlite";
        ASSERT_TRUE(pathExists(sys));
        ASSERT_FALSE(pathExists(data() + "/session"));
        if (*c.rows != '\0') {
            int status = -1;
            testsupport::sqliteShell(sys, c.rows, &status);
            ASSERT_EQ(status, 0);
        }
        // Taken after the row is inserted, so the later comparison is with the linked database
        // byte for byte.
        const std::string before = readAll(sys);
        m_calls.clear();
        m_prompts.shown.clear();
        // Set in both cases. In the first no box is expected; if one came after all, Exit would
        // turn the start's result to -1 and the checks would fail.
        m_prompts.answers = {1}; // Exit, should the box come

        const int started = start();
        if (c.asks) {
            ASSERT_EQ(m_prompts.shown.size(), 1u);
            EXPECT_EQ(m_prompts.shown[0].message, StrTable::LoadStr(StrTable::upgrade_failed));
            EXPECT_EQ(started, -1);
            EXPECT_EQ(m_calls, (std::vector<std::string>{"clientUpdater", "postTerminate"}));
            EXPECT_EQ(readAll(sys), before);
        } else {
            EXPECT_TRUE(m_prompts.shown.empty());
            EXPECT_EQ(started, DeskStartup::kRunLoop);
            EXPECT_EQ(m_calls, (std::vector<std::string>{"clientUpdater", "showFirstRunWizard"}));
        }
        // Neither path may move data aside: one shows no box, the other is answered with Exit.
        EXPECT_FALSE(pathExists(sys + ".broken"));
        EXPECT_FALSE(pathExists(data() + "/session.broken"));
        finish(started);
        SystemDB::destroy();
        HistoryDB::destroy();
    }
}

TEST_F(StartupFixture, BackupWithNothingToMoveSucceeds) {
    // A migration can fail on a settings database without session folders: continue must not
    // fail for ever on the missing folder.
    makeDataFolder();
    writeFile(data() + "/db/sys.sqlite", "db");
    // Only the database is there to move. The missing session folder counts as nothing to do, not
    // as an error, and no empty backup folder is made for it.
    ASSERT_EQ(bkp_broken_data(QString::fromStdString(data())), 0);
    EXPECT_EQ(readAll(data() + "/db/sys.sqlite.broken"), "db");
    EXPECT_FALSE(pathExists(data() + "/session.broken"));
}

// The data folder and the folders in it are private whoever made them: ones made beforehand
// with 0755 (by hand, or under another umask) are 0700 after the start.
TEST_F(StartupFixture, FoldersMadeBeforehandAreMadePrivate) {
    const std::vector<std::string> folders = {home() + "/.Orvanta", data(), data() + "/db",
                                              data() + "/log", data() + "/tmp"};
    for (const std::string& folder : folders) {
        fs::create_directories(folder);
        // The mode is set by an explicit chmod because the one create_directories gives depends on
        // the umask of the test run.
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }
    ASSERT_EQ(start(), DeskStartup::kRunLoop);
    for (const std::string& folder : folders) {
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    }
    finish(0);
}

TEST_F(StartupFixture, APlantedLinkAtThePerUserFolderIsRefusedAndNotFollowed) {
    fs::create_directories(data() + "/tmp");
    const std::string elsewhere = m_tree + "/elsewhere";
    fs::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    // The link takes the exact name the start-up would use for its per-user folder, so the start
    // has to meet it.
    const std::string link = data() + "/tmp/marv-orvt-" + uidText();
    fs::create_symlink(elsewhere, link);

    ASSERT_EQ(start(), DeskStartup::kRunLoop);
    // The start goes on without the folder, and the empty path tells the manager that there is
    // none.
    EXPECT_TRUE(m_manager->m_context.userTempFolder.isEmpty());
    EXPECT_TRUE(isLink(link));
    // chmod follows links, so a target turned to 0700 would give away that the link had been
    // followed.
    EXPECT_EQ(modeOf(elsewhere), 0755u);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    finish(0);
}

TEST_F(StartupFixture, ASecondStartHandsOverItsMessageAndTouchesNothing) {
    makeDataFolder();
    fs::create_directories(data() + "/config");
    TestProcess daemon({daemonProgram(), "300"});
    ASSERT_TRUE(daemon.waitExec(daemonProgram()));
    // The file names a daemon of ours, which a first start would end with SIGTERM. That it still
    // runs afterwards shows that the second start stopped before it reached that step.
    writeFile(data() + "/config/daemon.pid", std::to_string(daemon.pid()) + "\n");

    // Stands for the running instance. Both sides derive the guard folder from the same data
    // folder, and that is how the start-up finds this one.
    SingleInstance first(SingleInstance::guardFolder(QString::fromStdString(data())));
    ASSERT_FALSE(first.isRunning());
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    // 0 and not kRunLoop: the message is handed over and there is nothing left to run, so no
    // manager is made either.
    EXPECT_EQ(start(), 0);
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(m_manager, nullptr);
    EXPECT_FALSE(pathExists(data() + "/ui.pid"));
    EXPECT_FALSE(pathExists(data() + "/certs.pem"));
    EXPECT_FALSE(daemon.ended());
    // Both instances live in this process, so the message may have arrived during start(). wait()
    // sees only signals that come while it waits; the count covers an earlier one.
    ASSERT_TRUE(received.wait(20000) || received.count() > 0);
    EXPECT_EQ(received.takeFirst().at(0).toString().toStdString(), "orvanta");
}

TEST_F(StartupFixture, TheOneInstanceSocketIsOwnerOnlyWhateverTheUmask) {
    // No runtime folder: the data folder holds the lock and the socket.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied to a string because the pointer from getenv may no longer hold once the environment
    // is changed.
    const std::string saved = runtime != nullptr ? runtime : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    makeDataFolder();
    // With umask 0 nothing is masked out, so the socket's mode is what the code itself sets. The
    // umask belongs to the process and is put back before any assertion can end the test.
    const mode_t old = ::umask(0);
    SingleInstance first(SingleInstance::guardFolder(QString::fromStdString(data())));
    const bool running = first.isRunning();
    ::umask(old);
    if (runtime != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    }
    ASSERT_FALSE(running);
    QSignalSpy received(&first, &SingleInstance::messageReceived);
    const std::string socket = first.socketPath().toStdString();
    // rfind from position 0 tests for a prefix: it gives 0 only when the path begins with the data
    // folder.
    ASSERT_EQ(socket.rfind(data() + "/", 0), 0u) << socket;
    struct stat st {};
    ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // 077 covers the bits of group and others: 0600 leaves 0, while 0755 would leave 055.
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << (st.st_mode & 0777);

    // The owner-only checks above have already run by now; only the attempt by another user needs
    // root.
    if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to connect as another user";
    }
    // The folders on the way opened for passing through: the socket's own mode is what stops
    // user 65534.
    for (fs::path p = fs::path(socket).parent_path(); p != fs::path(m_tree).parent_path();
         p = p.parent_path()) {
        // The loop climbs from the socket's folder up to and including the test's tree. Without
        // the passing bit on each, the connection could fail at a folder and prove nothing about
        // the socket.
        fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
    }
    const std::string script =
        "import socket, sys\n"
        "s = socket.socket(socket.AF_UNIX)\n"
        "s.connect(sys.argv[1]); s.sendall(b'\\x00\\x00\\x00\\x0e\\x00o\\x00r\\x00v\\x00a\\x00n\\x00t')\n"
        "print('sent')\n";
    testsupport::ChildProcess other({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups", "/usr/bin/python3", "-c", script, socket});
    other.closeInput();
    // "sent" is printed only after connect and sendall have succeeded. A refused connect raises an
    // exception, so the output stays empty and the exit code is not 0.
    EXPECT_EQ(other.readOutput(5, std::chrono::seconds(20)), "") << "another user reached it";
    EXPECT_NE(other.wait(), 0);
    // Runs the event loop for a moment, so a message that did get through would be delivered
    // before the count is read.
    QTest::qWait(300);
    EXPECT_EQ(received.count(), 0);
}

TEST_F(StartupFixture, TheRunningInstanceHandsASecondStartsMessageToTheManager) {
    ASSERT_EQ(start(), DeskStartup::kRunLoop);
    SingleInstance second(SingleInstance::guardFolder(QString::fromStdString(data())));
    // Here true means that another instance holds the guard, namely the start-up's own in this
    // same process.
    ASSERT_TRUE(second.isRunning());
    ASSERT_TRUE(second.sendMessage(QStringLiteral("orvanta"), 20000));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The manager works in this thread, so the test has to process events itself, in slices of up
    // to 50 ms, for the message to arrive. back() needs a call on record, which the start has
    // already left.
    while (m_calls.back() != "handleMessage orvanta" && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // The loop also ends when its 20 s run out; this check tells the two endings apart.
    EXPECT_EQ(m_calls.back(), "handleMessage orvanta");
    finish(0);
}
