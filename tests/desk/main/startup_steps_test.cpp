// The start-up steps on their own: the pid file's line as a table, an old daemon that ignores
// SIGTERM, the per-user folder in every form someone else could leave it, a CA bundle that cannot
// be written, the SIGTERM bridge under two signals, and the quit's deadline.
#include "startup_fixture.h"

#include "desk/main/certificate_loader.h"
#include "desk/main/daemon_pid.h"
#include "desk/main/exit_deadline.h"
#include "desk/main/signal_handler.h"
#include "desk/main/single_instance.h"
#include "desk/main/ui_pid_file.h"
#include "desk/main/user_temp_folder.h"
#include "desk/widgets/app_quit.h"
#include "support/unprivileged.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <atomic>

TEST(DaemonPidLine, TakesOnlyAProcessIdAboveZero) {
    const struct {
        const char* line;
        pid_t pid;
    } cases[] = {
        {"1234", 1234},
        {"  1234 \t\r", 1234},
        {"999999999999999", 0}, // 15 digits, beyond any process id
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"1234567890123456", 0}, // 16 characters: never cut to the first 15
        {"0", 0},
        {"-1", 0},
        {"+5", 0},
        {"12a", 0},
        {"12 34", 0},
        {"", 0},
        {"   ", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseDaemonPid(c.line), c.pid) << '"' << c.line << '"';
    }
}

TEST_F(StartupFixture, AnOldDaemonThatIgnoresTermIsKilledAfterTheWait) {
    TestProcess daemon({daemonProgram(), "300"}, /*ignoreTerm=*/true);
    ASSERT_TRUE(daemon.waitExec(daemonProgram()));
    const std::string pidFile = m_tree + "/daemon.pid";
    writeFile(pidFile, std::to_string(daemon.pid()) + "\n");
    EXPECT_EQ(terminateOldDaemon(QString::fromStdString(pidFile),
                                 QString::fromStdString(daemonProgram()),
                                 std::chrono::milliseconds(300)),
              OldDaemon::kKilled);
    int sig = 0;
    EXPECT_TRUE(daemon.ended(&sig));
    EXPECT_EQ(sig, SIGKILL);
    EXPECT_FALSE(fs::exists(pidFile)) << "the pid file names the killed daemon";
}

// A stopped (frozen) old daemon is ended by SIGTERM at once, not killed after the wait.
TEST_F(StartupFixture, AStoppedOldDaemonEndsOnTermWithoutTheWait) {
    TestProcess daemon({daemonProgram(), "300"});
    ASSERT_TRUE(daemon.waitExec(daemonProgram()));
    ASSERT_EQ(::kill(daemon.pid(), SIGSTOP), 0);
    const std::string pidFile = m_tree + "/daemon.pid";
    writeFile(pidFile, std::to_string(daemon.pid()) + "\n");
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(terminateOldDaemon(QString::fromStdString(pidFile),
                                 QString::fromStdString(daemonProgram()),
                                 std::chrono::seconds(20)),
              OldDaemon::kEnded);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    int sig = 0;
    EXPECT_TRUE(daemon.ended(&sig));
    EXPECT_EQ(sig, SIGTERM);
    EXPECT_FALSE(fs::exists(pidFile));
}

// An old daemon that, asked to end, hands its pid file to a process of its own (a child that
// lives on) and exits: the file names that process now and is left as it is.
TEST_F(StartupFixture, APidFileThatNamesAnotherProcessByNowIsKept) {
    // The daemon program is a shell here, so that it can act on SIGTERM as a script says.
    fs::remove(daemonProgram());
    fs::copy_file(fs::canonical("/bin/sh"), daemonProgram());
    ASSERT_EQ(::chmod(daemonProgram().c_str(), 0755), 0);
    const std::string pidFile = m_tree + "/daemon.pid";
    const std::string ready = m_tree + "/trap-set";
    const std::string script = "trap 'sleep 300 & echo $! > \"" + pidFile +
                               "\"; exit 0' TERM; : > \"" + ready +
                               "\"; while :; do sleep 0.05; done";
    TestProcess daemon({daemonProgram(), "-c", script});
    ASSERT_TRUE(daemon.waitExec(daemonProgram()));
    // SIGTERM before the trap is set would simply end it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(ready)) << "the script did not start";
    writeFile(pidFile, std::to_string(daemon.pid()) + "\n");
    EXPECT_EQ(terminateOldDaemon(QString::fromStdString(pidFile),
                                 QString::fromStdString(daemonProgram()),
                                 std::chrono::seconds(20)),
              OldDaemon::kEnded);
    EXPECT_TRUE(daemon.ended());
    ASSERT_TRUE(fs::exists(pidFile)) << "removed although it names another process";
    std::ifstream in(pidFile);
    std::string line;
    std::getline(in, line);
    const pid_t child = parseDaemonPid(line);
    ASSERT_GT(child, 0) << line;
    EXPECT_NE(child, daemon.pid());
    EXPECT_EQ(::kill(child, 0), 0) << "the child named is not alive";
    ::kill(child, SIGKILL);
}

TEST_F(StartupFixture, AnEndedProcessAndAPidFileThatIsALinkAreLeftAlone) {
    pid_t gone = 0;
    {
        TestProcess brief({"true"});
        while (!brief.ended()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        gone = brief.pid();
    }
    const std::string pidFile = m_tree + "/daemon.pid";
    writeFile(pidFile, std::to_string(gone) + "\n");
    const QString program = QString::fromStdString(daemonProgram());
    EXPECT_EQ(terminateOldDaemon(QString::fromStdString(pidFile), program,
                                 std::chrono::milliseconds(300)),
              OldDaemon::kGone);

    TestProcess daemon({daemonProgram(), "300"});
    ASSERT_TRUE(daemon.waitExec(daemonProgram()));
    writeFile(m_tree + "/real.pid", std::to_string(daemon.pid()) + "\n");
    fs::create_symlink(m_tree + "/real.pid", m_tree + "/link.pid");
    EXPECT_EQ(terminateOldDaemon(QString::fromStdString(m_tree + "/link.pid"), program,
                                 std::chrono::milliseconds(300)),
              OldDaemon::kUnreadable);
    EXPECT_FALSE(daemon.ended());
}

TEST_F(StartupFixture, ThePerUserFolderIsUsedOnlyWhenItIsOurPrivateFolder) {
    const std::string base = m_tree + "/data-tmp";
    fs::create_directories(base);
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        bool accepted;
    } cases[] = {
        {"missing", [](const std::string&) {}, true},
        {"ours 0700", [](const std::string& p) { fs::create_directory(p); ::chmod(p.c_str(), 0700); },
         true},
        {"ours 0755", [](const std::string& p) { fs::create_directory(p); ::chmod(p.c_str(), 0755); },
         false},
        {"another user's",
         [](const std::string& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0700);
             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         },
         false},
        {"a file", [](const std::string& p) { writeFile(p, "x"); }, false},
        {"a link to our folder",
         [&base](const std::string& p) {
             fs::create_directory(base + "/target");
             ::chmod((base + "/target").c_str(), 0700);
             fs::create_symlink(base + "/target", p);
         },
         false},
    };
    for (const auto& c : cases) {
        const std::string path = base + "/marv-orvt-" + std::to_string(::getuid());
        std::error_code ec;
        fs::remove_all(path, ec);
        fs::remove_all(base + "/target", ec);
        c.make(path);
        QString reason;
        EXPECT_EQ(ensureUserTempFolder(QString::fromStdString(path), reason), c.accepted)
            << c.name << ": " << reason.toStdString();
        if (c.accepted) {
            EXPECT_EQ(modeOf(path), 0700u) << c.name;
        } else {
            EXPECT_FALSE(reason.isEmpty()) << c.name;
        }
    }
    EXPECT_EQ(userTempFolderPath(QStringLiteral("/d")).toStdString(),
              "/d/tmp/marv-orvt-" + std::to_string(::getuid()));
}

TEST_F(StartupFixture, ABundleThatCannotBeWrittenKeepsTheOldOne) {
    const std::string folder = m_tree + "/ro";
    fs::create_directories(folder);
    writeFile(folder + "/certs.pem", "old bundle");
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + folder + "'").c_str()), 0);
    ::chmod(folder.c_str(), 0555);
    const int code = runUnprivileged([&folder] {
        return CertificateLoader(QString::fromStdString(folder + "/certs.pem")).syncNow() == -1 ? 0
                                                                                               : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readAll(folder + "/certs.pem"), "old bundle");
    EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "certs.pem"); // no leftover
}

TEST(SigtermBridge, TwoSignalsEndTheLoopOnceAndALateOneIsSwallowed) {
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
    int quits = 0;
    const QMetaObject::Connection counted = QObject::connect(
        qApp, &QCoreApplication::aboutToQuit, qApp, [&quits] { ++quits; });
    {
        auto bridge = std::make_unique<SignalHandler>();
        setup_unix_signal_handlers();
        QTimer::singleShot(0, [] {
            ::raise(SIGTERM);
            ::raise(SIGTERM);
        });
        // A loop that SIGTERM fails to end is ended by this timer, and the test fails.
        QTimer guard;
        bool timedOut = false;
        QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(7);
        });
        guard.start(30000);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(quits, 1);
    }
    // The bridge is gone; a further SIGTERM must not end the process half-way through clean-up.
    ::raise(SIGTERM);
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 1);
    QObject::disconnect(counted);
    ::sigaction(SIGTERM, &before, nullptr);
    AppQuit::reset(); // the tests after this one open boxes again
}

// The bound on a quit: a run that has not ended by the deadline stops the daemon (SIGTERM),
// removes ui.pid and the one-instance guard's lock and socket and ends with status 0; one that
// ends in time (disarm) is left alone.
TEST_F(StartupFixture, AQuitPastItsDeadlineStopsTheDaemonRemovesUiPidAndEndsWithZero) {
    TestProcess daemon({daemonProgram(), "300"});
    ASSERT_TRUE(daemon.waitExec(daemonProgram()));
    const std::string pidFile = m_tree + "/daemon.pid";
    writeFile(pidFile, std::to_string(daemon.pid()) + "\n");
    const QString uiPid = QString::fromStdString(m_tree + "/ui.pid");
    std::atomic<int> status{-1};
    ExitDeadline::Config config;
    config.daemonPidFile = QString::fromStdString(pidFile);
    config.daemonProgram = QString::fromStdString(daemonProgram());
    config.uiPidFile = uiPid;
    config.limit = std::chrono::milliseconds(200);
    config.daemonWait = std::chrono::milliseconds(5000);
    config.exit = [&status](int s) { status = s; };
    SingleInstance instance(QString::fromStdString(m_tree));
    ASSERT_FALSE(instance.isRunning()); // this is the one instance: it holds both files
    const QStringList guard = {instance.lockPath(), instance.socketPath()};
    ASSERT_EQ(instance.heldFiles(), guard);
    config.guardFiles = [&instance] { return instance.heldFiles(); };

    ASSERT_EQ(setPIDFile(uiPid, 4242), 0);
    {
        ExitDeadline inTime(config);
        inTime.arm();
        inTime.disarm();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_FALSE(inTime.fired());
    }
    EXPECT_EQ(status.load(), -1);
    EXPECT_TRUE(QFile::exists(uiPid));
    for (const QString& file : guard) {
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    }
    EXPECT_FALSE(daemon.ended());

    ExitDeadline late(config);
    late.arm();
    late.arm(); // once
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (status.load() == -1 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status.load(), 0);
    EXPECT_TRUE(late.fired());
    EXPECT_FALSE(QFile::exists(uiPid));
    for (const QString& file : guard) {
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    }
    int sig = 0;
    EXPECT_TRUE(daemon.ended(&sig));
    EXPECT_EQ(sig, SIGTERM);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pidFile)))
        << "the pid file names the ended daemon";
}
