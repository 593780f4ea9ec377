// The automatic upgrade end to end, on an X display with a system tray (Xvfb and trayer): the
// built orvanta-desk, linked to kexhold-lite, asks the stand-in update server soon after it
// starts, is offered build 3110, downloads and unpacks it and starts the real patchpilot; the
// package's upgrade program stops the running client, as an installer does, and fails with exit
// 3. patchpilot records the failure and starts orvanta-desk again, which runs (a new pid in
// ui.pid) and tries no upgrade in that run.
#include "../versions/update_server.h"
#include "desk_e2e_fixture.h"
#include "support/kexhold_lite.h"
#include "support/xvfb_display.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QSettings>

#include <fstream>

namespace {

std::string Md5Of(const std::string& path) {
    return QCryptographicHash::hash(QByteArray::fromStdString(testsupport::ReadBytes(path)),
                                    QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// The pid a pid file names (the tray's pid="N", the daemon's bare number), 0 when it names none.
pid_t PidIn(const std::string& path) {
    const std::string text = testsupport::ReadBytes(path);
    const size_t quote = text.find('"');
    return static_cast<pid_t>(std::atoi(text.c_str() + (quote == std::string::npos ? 0 : quote + 1)));
}

bool Gone(pid_t pid) {
    return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH);
}

bool IsDesk(pid_t pid, const std::string& program) {
    std::error_code ec;
    return pid > 0 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) ==
                          fs::canonical(program, ec);
}

} // namespace

class DeskUpgradeEndToEnd : public DeskEndToEnd {
protected:
    void TearDown() override {
        // The restarted client is no child of the test: end it, then whatever daemon runs.
        for (const std::string& file : {data() + "/ui.pid", data() + "/config/daemon.pid"}) {
            const pid_t pid = PidIn(file);
            if (pid > 0 && ::kill(pid, SIGTERM) == 0) {
                waitFor([pid] { return Gone(pid); }, 60s);
            }
        }
    }

    // The environment of a client on the display: the toolkit's xcb code trips strict string
    // checks and its desktop-bus library keeps one buffer to the end (both not ours).
    std::vector<std::string> displayEnv(const QString& display) const {
        std::string asan = "detect_leaks=1:abort_on_error=1";
        return {"DISPLAY=" + display.toStdString(), "QT_QPA_PLATFORM=xcb", "ASAN_OPTIONS=" + asan,
                std::string("LSAN_OPTIONS=suppressions=") + ORVANTA_LSAN_SUPPRESSIONS};
    }

    // Waits until patchpilot sees trayer's tray (trayer takes the selection on its own): a
    // probe run with an upgrade program that succeeds ends with 0 once it does.
    bool trayReady(const QString& display) {
        const std::string probe = m_dir.path() + "/probe";
        fs::create_directories(probe + "/home");
        const std::string ok = probe + "/ok";
        std::ofstream(ok) << "#!/bin/sh\nexit 0\n";
        fs::permissions(ok, fs::perms(0755));
        std::vector<std::string> env = displayEnv(display);
        env.push_back("HOME=" + probe + "/home");
        env.push_back("XDG_CONFIG_HOME=" + probe + "/config");
        std::vector<std::string> argv = {"env"};
        argv.insert(argv.end(), env.begin(), env.end());
        argv.push_back(tree() + "/bin/patchpilot");
        argv.push_back(ok);
        return waitFor([&] { return testsupport::runCommand(argv) == 0; }, 30s);
    }
};

TEST_F(DeskUpgradeEndToEnd, FailedUpgradeRestartsTheClientWhichTriesNoUpgradeInThatRun) {
    Xvfb xvfb;
    if (xvfb.display().isEmpty()) {
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    }
    TrayHost trayer(xvfb.display());
    if (!trayer.started()) {
        GTEST_SKIP() << "trayer is not installed (scripts/install-deps installs it)";
    }
    ASSERT_TRUE(trayReady(xvfb.display())) << "patchpilot never saw trayer's tray";

    const std::string serial = "KX-LITE-0077";
    const std::string session = "S-UPGRADE-0001";
    const auto server = linkedServer(serial, session);
    ASSERT_FALSE(HasFailure());

    // Build 3110: its upgrade program notes its run, stops the running client as an installer
    // does (SIGTERM to the pid in ui.pid, then waits for it to end) and fails.
    fs::create_directories(m_dir.path() + "/updates-dir");
    UpdateServer updates(m_dir.path() + "/updates-dir", nullptr);
    const std::string ran = m_dir.path() + "/upgrade-ran";
    const std::string script =
        "#!/bin/sh\necho \"$0\" > " + ran + ".part && mv " + ran + ".part " + ran + "\n" +
        "pid=$(sed -n 's/^pid=\"\\([0-9]*\\)\"$/\\1/p' " + data() + "/ui.pid)\n" +
        "[ -n \"$pid\" ] && kill -TERM \"$pid\"\n" +
        "i=0; while [ $i -lt 600 ] && kill -0 \"$pid\" 2>/dev/null; do sleep 0.1; i=$((i+1)); done\n" +
        "exit 3\n";
    const std::string members = m_dir.path() + "/members.json";
    {
        QJsonArray list{QJsonObject{{"name", "orvanta-3110"}, {"type", "dir"}},
                        QJsonObject{{"name", "orvanta-3110/autoupgrade"},
                                    {"data", QString::fromStdString(script)},
                                    {"mode", "0755"}}};
        std::ofstream(members) << QJsonDocument(list).toJson().toStdString();
    }
    const std::string package = m_dir.path() + "/orvanta-3110-l32.tar.gz";
    ASSERT_EQ(testsupport::runCommand({"python3", ORVANTA_MAKE_PACKAGE, package, members}), 0);
    const std::string feed = m_dir.path() + "/feed.xml";
    std::ofstream(feed) << "<rss><channel><item><buildnum>3110</buildnum><model><munique>linux32"
                           "</munique><mlink>http://"
                        << updates.address().toStdString()
                        << "/pkg/orvanta-3110-l32.tar.gz</mlink><mchecksum>" << Md5Of(package)
                        << "</mchecksum></model></item></channel></rss>";
    updates.setControl(QJsonObject{{"feed", QString::fromStdString(feed)},
                                   {"package", QString::fromStdString(package)}});
    // The installation names the stand-in (plain HTTP, which only this setting allows) and asks
    // two seconds after the service starts.
    std::ofstream(tree() + "/conf/update.conf")
        << "[AutoUpgradeInfo]\nUpdateSvrAddr=" << updates.address().toStdString()
        << "\nGenRSSURL=/rss/query\nUpdateSvrScheme=http\nFirstQueryDelayMs=2000\n";

    // The handler's decisions are logged at debug level: the install's level file asks for them.
    std::ofstream(tree() + "/log_template/syncfolder_c.debug", std::ios::app) << "auto_upgrade = 7\n";

    auto desk = startDesk(displayEnv(xvfb.display()));
    ASSERT_GT(desk->pid(), 0);
    ASSERT_TRUE(waitFor([&] { return PidIn(data() + "/ui.pid") == desk->pid(); })) << deskOutput();

    // The upgrade program ran from the private unpack folder and stopped the client.
    ASSERT_TRUE(waitFor([&] { return pathExists(ran); }, 180s))
        << uiLog() << "\n--- desk output\n" << deskOutput();
    EXPECT_NE(testsupport::ReadBytes(ran).find("/orvanta-3110/autoupgrade"), std::string::npos);
    EXPECT_EQ(desk->exitStatus(120s), 0) << deskOutput();

    // patchpilot recorded the failure and started the installed client again.
    pid_t restarted = 0;
    ASSERT_TRUE(waitFor([&] {
        restarted = PidIn(data() + "/ui.pid");
        return restarted > 0 && restarted != desk->pid() && IsDesk(restarted, tree() + "/bin/orvanta-desk");
    })) << uiLog();
    QSettings stored(QString::fromStdString(home() + "/.config/Marvessa/Orvanta.conf"),
                     QSettings::IniFormat);
    EXPECT_TRUE(stored.value(QStringLiteral("AutoUpgradeErrOccur"), false).toBool());

    // The new run's first query time comes and goes without a question to the update server.
    const auto feedQueries = [&] {
        int n = 0;
        for (const QJsonObject& r : updates.requests()) {
            n += r[QStringLiteral("method")].toString() == QLatin1String("POST");
        }
        return n;
    };
    const int asked = feedQueries();
    EXPECT_GE(asked, 1);
    EXPECT_TRUE(waitFor([&] {
        const std::string log = uiLog();
        const size_t restart = log.find("process " + std::to_string(restarted));
        return restart != std::string::npos &&
               log.find("Last autoUpgrade failed and return.", restart) != std::string::npos;
    })) << uiLog();
    EXPECT_EQ(feedQueries(), asked);
    EXPECT_FALSE(Gone(restarted));
}
