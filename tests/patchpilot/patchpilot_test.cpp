// The upgrade installer: how each end of the upgrade program is judged (exit 0, exit 3, a
// crash, no program, a program that cannot start), what is recorded in the settings store and
// whether the tray application is started again; and the program without a system tray.
#include "patchpilot.h"

#include "support/temp_dir.h"
#include "support/xvfb_display.h"

#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

// In-process tests drive a CPatchpilot whose upgrade program and restart target are small shell
// scripts, then compare the stored AutoUpgradeErrOccur value, the dialog's status and the files
// those scripts leave. The program tests start the built installer through RunProgram with home
// and config folders of its own, and judge it by exit status and files alone. In-process cases
// share this process's settings store and the ORVANTA_RESTART variable, so each case sets both
// before the dialog runs and the test resets them at its end.
constexpr int kWaitMs = 30000;
namespace fs = std::filesystem;

// Writes an executable shell script.
std::string Script(const TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.file(name);
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before its mode changes and before anything runs it.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0700);
    return path;
}

// A key that was never written reads as false, so "not recorded" and "recorded as false" look the
// same here.
bool ReadKey() {
    QSettings settings(QStringLiteral("Marvessa"), QStringLiteral("Orvanta"));
    return settings.value(QStringLiteral("AutoUpgradeErrOccur"), false).toBool();
}

void WriteKey(bool value) {
    QSettings settings(QStringLiteral("Marvessa"), QStringLiteral("Orvanta"));
    settings.setValue(QStringLiteral("AutoUpgradeErrOccur"), value);
    settings.sync();
}

// Waits for a file a detached process leaves.
bool WaitForFile(const std::string& path) {
    // 30000 / 50 gives 600 rounds, about 30 s in all. Only existence counts: a shell creates the
    // file of a redirection before it writes to it, so the content may still be empty.
    for (int i = 0; i < kWaitMs / 50; ++i) {
        if (fs::exists(path)) {
            return true;
        }
        // qWait keeps the event loop running, so a live dialog goes on handling its events
        // meanwhile.
        QTest::qWait(50);
    }
    return false;
}

// One end of the upgrade program and what must follow from it. A program of "not-executable" is a
// marker too, for a script that exists without its execute bit; restarted also decides which final
// status is expected.
struct RunCase {
    const char* name;
    std::string program;  // the upgrade program's script body, "" for no path, "missing"
    bool keyBefore;
    bool keyAfter;
    bool restarted;
};

TEST(Patchpilot, EachEndOfTheUpgradeProgramIsJudged) {
    const std::vector<RunCase> cases = {
        {"exit 0: key untouched, nothing started", "exit 0", false, false, false},
        {"exit 0 with a true key: it stays true", "exit 0", true, true, false},
        {"exit 3: failure recorded, client started again", "exit 3", false, true, true},
        {"killed: a crash is a failure", "kill -9 $$", false, true, true},
        {"no program named", "", false, true, true},
        {"program missing", "missing", false, true, true},
        {"program not executable", "not-executable", false, true, true},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Proof that the upgrade program really ran, kept apart from how it ended.
        const std::string ran = dir.file("ran");
        const std::string marker = dir.file("restarted");
        const std::string restart = Script(dir, "orvanta-desk", "echo \"$@\" > " + marker);
        qputenv("ORVANTA_RESTART", QByteArray::fromStdString(restart));
        WriteKey(c.keyBefore);

        QString path;
        if (c.program == "missing") {
            path = QString::fromStdString(dir.file("no-such-program"));
        } else if (c.program == "not-executable") {
            // Script sets 0700 and the chmod below takes the execute bit away again. With no
            // execute bit at all even root cannot start the file, so the case holds whoever runs
            // the test.
            path = QString::fromStdString(Script(dir, "autoupgrade", "touch " + ran));
            chmod(path.toLocal8Bit().constData(), 0600);
        } else if (!c.program.empty()) {
            // For "exit 3" the body is: touch ran && [ $# -eq 0 ] && exit 3. An unexpected
            // argument stops the chain at the test, and the script then ends with 1, which fails
            // the exit 0 rows. In the killed row $$ is the script's own shell, so it dies by a
            // signal and has no exit code.
            path = QString::fromStdString(
                Script(dir, "autoupgrade", "touch " + ran + " && [ $# -eq 0 ] && " + c.program));
        }
        CPatchpilot dialog(path);
        // An empty quit action lets this process go on to the checks and the next case.
        dialog.setQuitAction([] {});
        // The spy has to be in place before doUpgrade, since an upgrade that cannot start may be
        // reported within that call.
        QSignalSpy ended(&dialog, &CPatchpilot::upgradeEnded);
        dialog.doUpgrade();
        // wait() sees only signals that arrive after it is called, so one already recorded is
        // looked for first.
        ASSERT_TRUE(!ended.isEmpty() || ended.wait(kWaitMs));
        // QProcess announces a crash both as an error and as a finish; the dialog must still
        // report a single end.
        EXPECT_EQ(ended.size(), 1);
        EXPECT_EQ(ReadKey(), c.keyAfter);
        if (c.program != "" && c.program != "missing" && c.program != "not-executable") {
            EXPECT_TRUE(fs::exists(ran)) << "the upgrade program did not run";
        }
        if (c.restarted) {
            EXPECT_EQ(dialog.status(), CPatchpilot::EndedWithError);
            ASSERT_TRUE(WaitForFile(marker));
        } else {
            EXPECT_EQ(dialog.status(), CPatchpilot::EndedWell);
            // Nothing was started: give a wrongly started restart a moment to show.
            QTest::qWait(300);
            EXPECT_FALSE(fs::exists(marker));
        }
    }
    qunsetenv("ORVANTA_RESTART");
    WriteKey(false);
}

TEST(Patchpilot, RestartTargetIsTheNamedProgramOnlyWhenExecutable) {
    TempDir dir;
    const std::string good = Script(dir, "orvanta-desk", "exit 0");
    const std::string plain = dir.file("plain");
    std::ofstream(plain) << "not a program";
    // restartTarget's result is compared as text, so the ".." has to stay unresolved here.
    const QString fallback =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/orvanta-desk");
    struct Case {
        const char* name;
        std::string value;
        QString want;
    };
    // A folder normally carries execute bits, so that row fails if only the permission is looked
    // at.
    const std::vector<Case> cases = {
        {"executable", good, QString::fromStdString(good)},
        {"not executable", plain, fallback},
        {"missing", dir.file("none"), fallback},
        {"a folder", dir.path(), fallback},
        {"unset", "", fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value.empty()) {
            qunsetenv("ORVANTA_RESTART");
        } else {
            qputenv("ORVANTA_RESTART", QByteArray::fromStdString(c.value));
        }
        EXPECT_EQ(CPatchpilot::restartTarget(), c.want);
    }
    qunsetenv("ORVANTA_RESTART");
}

// Runs the installer program on platform with the given extra environment; its exit status.
int RunProgram(const TempDir& dir, const QString& platform, const QString& upgrade,
               const QStringList& extra = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // Settings and log land in the case's own folder, away from those of the user running the
    // tests.
    env.insert(QStringLiteral("HOME"), QString::fromStdString(dir.file("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir.file("config")));
    // The toolkit's xcb code hands strndup a bounded, unterminated string, which strict string
    // checks take for an overflow; the rest of the sanitizer options stand.
    QStringList asan = env.value(QStringLiteral("ASAN_OPTIONS")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // For example "strict_string_checks=1:detect_leaks=1" becomes "detect_leaks=1".
    asan.removeIf([](const QString& o) { return o.startsWith(QStringLiteral("strict_string_checks")); });
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan.join(QLatin1Char(':')));
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=") + QStringLiteral(ORVANTA_LSAN_SUPPRESSIONS));
    for (const QString& kv : extra) {
        // Splits at the first "=" only: "DISPLAY=:99" gives DISPLAY and ":99", and a value may
        // hold further "=" signs. Coming last, these entries override the ones set above.
        env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    }
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // An empty upgrade is still passed, as an empty argument.
    process.start(QStringLiteral(ORVANTA_PATCHPILOT), {upgrade});
    // Also false when the program could not be started. That, a timeout and a crash all give -1,
    // which no real exit status (0 to 255) can equal.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(PatchpilotProgram, WithoutASystemTrayExitsOneAndRunsNothing) {
    TempDir dir;
    fs::create_directory(dir.file("home"));
    fs::create_directory(dir.file("config"));
    const std::string ran = dir.file("ran");
    const std::string upgrade = Script(dir, "autoupgrade", "touch " + ran);
    EXPECT_EQ(RunProgram(dir, QStringLiteral("offscreen"), QString::fromStdString(upgrade)), 1);
    EXPECT_FALSE(fs::exists(ran));
    // Leaving for want of a tray is not recorded as a failed upgrade: no settings file appears.
    EXPECT_FALSE(fs::exists(dir.file("config/Marvessa/Orvanta.conf")));
    // Its log went to the home folder's data folder, private.
    struct stat st {};
    ASSERT_EQ(stat(dir.file("home/.Orvanta/Orvanta-data/log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PatchpilotProgram, UnderXvfbWithoutATrayExitsOne) {
    Xvfb xvfb;
    if (xvfb.display().isEmpty()) {
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the installer is not run "
                        "on a real X display";
    }
    TempDir dir;
    fs::create_directory(dir.file("home"));
    fs::create_directory(dir.file("config"));
    const std::string ran = dir.file("ran");
    const std::string upgrade = Script(dir, "autoupgrade", "touch " + ran);
    EXPECT_EQ(RunProgram(dir, QStringLiteral("xcb"), QString::fromStdString(upgrade),
                         {QStringLiteral("DISPLAY=") + xvfb.display()}),
              1);
    EXPECT_FALSE(fs::exists(ran));
}

TEST(PatchpilotProgram, UnderXvfbWithTrayerRunsTheUpgradeAndRecordsItsFailure) {
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
        GTEST_SKIP() << "trayer is not installed (scripts/install-deps installs it): the "
                        "installer is not run under a real system tray";
    }
    Xvfb xvfb;
    if (xvfb.display().isEmpty()) {
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    }
    // Declared after xvfb, so it is destroyed first, while its display still exists.
    TrayHost trayer(xvfb.display());
    ASSERT_TRUE(trayer.started());
    // trayer takes the tray selection on its own: the first run waits until the installer sees
    // it (exit 1 means it does not yet), within a generous limit.
    {
        // A folder of its own keeps the probing runs out of the settings the cases below check.
        TempDir probe;
        fs::create_directory(probe.file("home"));
        fs::create_directory(probe.file("config"));
        const std::string ok = Script(probe, "autoupgrade", "exit 0");
        bool seen = false;
        // Up to 30 runs with 500 ms after each miss, so 15 s of pauses plus the runs themselves.
        // Any result but 0 counts as a miss.
        for (int i = 0; i < 30 && !seen; ++i) {
            seen = RunProgram(probe, QStringLiteral("xcb"), QString::fromStdString(ok),
                              {QStringLiteral("DISPLAY=") + xvfb.display()}) == 0;
            if (!seen) {
                QTest::qWait(500);
            }
        }
        ASSERT_TRUE(seen) << "the installer never saw trayer's tray";
    }

    struct Case {
        const char* name;
        std::string body;   // the upgrade program; "" none named, "missing" a path to nothing
        bool keyBefore;
        bool failed;
    };
    const std::vector<Case> cases = {
        {"exit 0", "exit 0", false, false},
        {"exit 0 with a true key", "exit 0", true, false},
        {"exit 3", "exit 3", false, true},
        {"killed", "kill -9 $$", false, true},
        {"no program named", "", false, true},
        {"program missing", "missing", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directory(dir.file("home"));
        fs::create_directories(dir.file("config/Marvessa"));
        if (c.keyBefore) {
            // QSettings keeps keys without a group under [General] in an INI file.
            std::ofstream(dir.file("config/Marvessa/Orvanta.conf"))
                << "[General]\nAutoUpgradeErrOccur=true\n";
        }
        const std::string marker = dir.file("restarted");
        const std::string restart = Script(dir, "orvanta-desk", "touch " + marker);
        const std::string upgrade = c.body.empty()        ? std::string()
                                    : c.body == "missing" ? dir.file("none")
                                                          : Script(dir, "autoupgrade", c.body);
        // The installer exits 0 even when the upgrade failed; the outcome shows only in the store
        // and the restart.
        EXPECT_EQ(RunProgram(dir, QStringLiteral("xcb"), QString::fromStdString(upgrade),
                             {QStringLiteral("DISPLAY=") + xvfb.display(),
                              QStringLiteral("ORVANTA_RESTART=") + QString::fromStdString(restart)}),
                  0);
        // Opened by path, because this process's own config folder is not the one the installer
        // was given.
        QSettings stored(QString::fromStdString(dir.file("config/Marvessa/Orvanta.conf")),
                         QSettings::IniFormat);
        // A success does not clear an earlier failure: with a true key before, "exit 0" still
        // expects true.
        EXPECT_EQ(stored.value(QStringLiteral("AutoUpgradeErrOccur"), false).toBool(),
                  c.failed || c.keyBefore);
        if (c.failed) {
            // The restarted program may leave its marker only after the installer has exited,
            // hence the wait.
            EXPECT_TRUE(WaitForFile(marker));
        } else {
            EXPECT_FALSE(fs::exists(marker));
        }
    }
}

} // namespace
