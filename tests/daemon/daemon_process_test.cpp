// orvanta-syncd as a real process: a temporary home, a generated client.conf whose ui_port is
// a test listener, real loopback control connections, real signals.
#include "core/config.h"
#include "daemon/pid_file.h"
#include "daemon_process.h"
#include "loopback/control_intake.h"
#include "object_peer.h"
#include "support/child_process.h"
#include "support/loopback_peer.h"
#include "support/other_user_copy.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 60000; // generous: sanitizer builds start slowly on busy machines
constexpr const char* kToken = "6f1c2a9e4b7d3058a1e2c3d4b5a69788";

class DaemonProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_ui.ok());
        m_conf = m_home.file("client.conf");
        m_pid_path = m_home.file("daemon.pid");
        m_log_path = m_home.file("daemon.log");
        std::ofstream(m_home.file("levels")) << "client_debug = 7\nipc = 7\n";
        writeConf(kToken);
    }

    void writeConf(const std::string& token) {
        Config conf;
        conf["ui_port"] = std::to_string(m_ui.port());
        conf["pid_file_path"] = m_pid_path;
        conf["log_file_path"] = m_log_path;
        conf["log_level_file_path"] = m_home.file("levels");
        if (!token.empty()) {
            conf["ipc_token"] = token;
        }
        ASSERT_EQ(conf.write(m_conf), 0);
    }

    // Starts the daemon and reads its port report; the daemon port, or -1.
    int startDaemon(DaemonProcess& daemon, const std::string& name = "daemon") {
        if (!daemon.start(ORVANTA_SYNCD_PATH, {m_conf, std::to_string(m_ui.port())}, m_home.path(),
                          m_home.file(name))) {
            ADD_FAILURE() << "cannot start " << ORVANTA_SYNCD_PATH;
            return -1;
        }
        PObject report;
        if (!m_ui.receive(report, kWaitMs)) {
            ADD_FAILURE() << "no port report; stderr: " << daemon.standardError();
            return -1;
        }
        EXPECT_EQ(report["ipc_token"].asString().str(), kToken) << report.toString().c_str();
        EXPECT_TRUE(report["daemon_port"].isInteger()) << report.toString().c_str();
        return static_cast<int>(report["daemon_port"].asUInt64());
    }

    static PObject request(const char* action, const char* token = kToken) {
        PObject r;
        if (action != nullptr) {
            r["action"] = action;
        }
        if (token != nullptr) {
            r["ipc_token"] = token;
        }
        return r;
    }

    // Sends "stop" and checks the orderly end: no reply, exit status 0, pid file gone.
    void stopAndCheckExit(DaemonProcess& daemon, int port) {
        PObject reply;
        EXPECT_EQ(exchange(port, request("stop"), reply), Exchange::CLOSED_WITHOUT_REPLY);
        expectCleanExit(daemon);
    }

    // The orderly end: the exit status given, the pid file gone.
    void expectCleanExit(DaemonProcess& daemon, int exit_status = 0) {
        int status = 0;
        ASSERT_TRUE(daemon.waitExit(kWaitMs, status));
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), exit_status) << daemon.standardError();
        EXPECT_FALSE(fs::exists(m_pid_path));
    }

    std::string log() const { return DaemonProcess::readFile(m_log_path); }

    TempDir m_home;
    LoopbackListener m_ui;
    std::string m_conf;
    std::string m_pid_path;
    std::string m_log_path;
};

TEST_F(DaemonProcessTest, AnswersControlRequestsAndStopsCleanly) {
    DaemonProcess daemon;
    const int port = startDaemon(daemon);
    ASSERT_GT(port, m_ui.port());

    // The pid file: private, holding the daemon's pid.
    struct stat st {};
    ASSERT_EQ(::stat(m_pid_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(DaemonProcess::readFile(m_pid_path), std::to_string(daemon.pid()) + "\n");

    PObject null_lists;
    null_lists["ack"] = "ok";
    null_lists["session_list"] = PObject();
    null_lists["connection_list"] = PObject();
    null_lists["worker_list"] = PObject();
    PObject ack_only;
    ack_only["ack"] = "ok";

    struct Case {
        const char* name;
        PObject request;
        PObject expected;
    };
    const Case cases[] = {
        {"get_status before link", request("get_status"), null_lists},
        {"unknown action", request("no_such_action"), ack_only},
        {"no action", request(nullptr), ack_only},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PObject reply;
        ASSERT_EQ(exchange(port, c.request, reply), Exchange::REPLIED);
        EXPECT_EQ(reply, c.expected) << reply.toString().c_str();
    }

    stopAndCheckExit(daemon, port);
    EXPECT_NE(log().find("<<< Unknown IPC action: no_such_action"), std::string::npos);
}

TEST_F(DaemonProcessTest, RequestsWithoutTheRightTokenAreDroppedWithoutReply) {
    DaemonProcess daemon;
    const int port = startDaemon(daemon);
    ASSERT_GT(port, 0);

    struct Case {
        const char* name;
        PObject request;
    };
    PObject numeric_token = request("get_status", nullptr);
    numeric_token["ipc_token"] = static_cast<uint64_t>(42);
    PObject nulToken = request("get_status", nullptr);
    nulToken["ipc_token"] = ustring(std::string(kToken) + std::string("\0junk", 5));
    const Case cases[] = {
        {"wrong token", request("get_status", "00000000000000000000000000000000")},
        {"token of another length", request("get_status", "6f1c2a9e")},
        // The whole text is the token: a zero byte and more after it make another text.
        {"token, a zero byte and more", nulToken},
        {"no token", request("get_status", nullptr)},
        {"token that is not text", numeric_token},
        // A stop without the token must not stop the daemon.
        {"stop with a wrong token", request("stop", "not-the-token")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PObject reply;
        EXPECT_EQ(exchange(port, c.request, reply), Exchange::CLOSED_WITHOUT_REPLY)
            << reply.toString().c_str();
    }

    // Still serving, and a request with the token is answered.
    PObject reply;
    ASSERT_EQ(exchange(port, request("get_status"), reply), Exchange::REPLIED);
    EXPECT_EQ(reply["ack"].asString().str(), "ok");

    stopAndCheckExit(daemon, port);
    const std::string text = log();
    size_t warnings = 0;
    for (size_t at = text.find("without the right ipc_token"); at != std::string::npos;
         at = text.find("without the right ipc_token", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, std::size(cases)) << text;
    EXPECT_NE(text.find("[WARNING]"), std::string::npos);
}

TEST_F(DaemonProcessTest, LoggedRequestsAndRepliesHideSecrets) {
    DaemonProcess daemon;
    const int port = startDaemon(daemon);
    ASSERT_GT(port, 0);

    PObject secret = request("link_connection");
    secret["connection_id"] = static_cast<uint64_t>(1);
    secret["server_ip"] = "127.0.0.1";
    secret["server_port"] = static_cast<uint64_t>(1);
    secret["session"] = "session-secret-9d2f";
    secret["proxy_password"] = "proxy-secret-41c7";
    PObject reply;
    ASSERT_EQ(exchange(port, secret, reply), Exchange::REPLIED);
    EXPECT_EQ(reply["ack"].asString().str(), "ok");
    stopAndCheckExit(daemon, port);

    const std::string text = log();
    // The request was logged (at debug level), with the secret values masked.
    EXPECT_NE(text.find("recieve msg >>> "), std::string::npos) << text;
    EXPECT_NE(text.find("\"proxy_password\": ***"), std::string::npos) << text;
    for (const char* secret_text : {"session-secret-9d2f", "proxy-secret-41c7", kToken}) {
        EXPECT_EQ(text.find(secret_text), std::string::npos) << secret_text;
    }
}

TEST_F(DaemonProcessTest, TerminationSignalsEndTheDaemonLikeStop) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        DaemonProcess daemon;
        const int port = startDaemon(daemon, std::string("daemon-") + std::to_string(sig));
        ASSERT_GT(port, 0);
        ASSERT_TRUE(fs::exists(m_pid_path));
        ASSERT_EQ(::kill(daemon.pid(), sig), 0);
        expectCleanExit(daemon);
        EXPECT_NE(log().find("unlink daemon"), std::string::npos);
    }
}

// The action names of the usage text: the words after "Actions:" up to the full stop.
std::vector<std::string> actionsNamedIn(const std::string& usage) {
    std::vector<std::string> names;
    const size_t start = usage.find("Actions:");
    const size_t end = usage.find('.', start);
    if (start == std::string::npos || end == std::string::npos) {
        return names;
    }
    std::string word;
    for (const char c : usage.substr(start + 8, end - start - 8)) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
        } else if (!word.empty()) {
            names.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) {
        names.push_back(word);
    }
    return names;
}

TEST_F(DaemonProcessTest, HelpPrintsTheUsageAndStartsNothing) {
    DaemonProcess help;
    ASSERT_TRUE(help.start(ORVANTA_SYNCD_PATH, {"--help"}, m_home.path(), m_home.file("help")));
    int status = 0;
    ASSERT_TRUE(help.waitExit(kWaitMs, status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string usage = help.standardOutput();
    EXPECT_EQ(usage.rfind("usage: orvanta-syncd CONFIG_FILE [UI_PORT]\n", 0), 0u) << usage;
    EXPECT_EQ(help.standardError(), "");
    EXPECT_FALSE(fs::exists(m_home.path() + "/.Orvanta"));
    PObject report;
    EXPECT_FALSE(m_ui.receive(report, 0));

    // Every action the usage names is one the daemon knows.
    const std::vector<std::string> actions = actionsNamedIn(usage);
    ASSERT_GE(actions.size(), 10u) << usage;
    EXPECT_NE(std::find(actions.begin(), actions.end(), "add_session"), actions.end());
    DaemonProcess daemon;
    const int port = startDaemon(daemon);
    ASSERT_GT(port, 0);
    for (const std::string& action : actions) {
        if (action == "stop") {
            continue;
        }
        SCOPED_TRACE(action);
        PObject reply;
        EXPECT_EQ(exchange(port, request(action.c_str()), reply), Exchange::REPLIED);
    }
    stopAndCheckExit(daemon, port);
    EXPECT_EQ(log().find("Unknown IPC action"), std::string::npos) << log();
    // A start that went well prints nothing: the log has it all.
    EXPECT_EQ(daemon.standardOutput(), "");
    EXPECT_EQ(daemon.standardError(), "");
}

TEST_F(DaemonProcessTest, WrongNumberOfArgumentsExitsWithMinusOneAndTheUsage) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* reason;
    };
    const Case cases[] = {
        {"none", {}, "orvanta-syncd: no configuration file given\n"},
        {"three", {m_conf, "1024", "extra"}, "orvanta-syncd: more than two arguments\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DaemonProcess daemon;
        ASSERT_TRUE(daemon.start(ORVANTA_SYNCD_PATH, c.args, m_home.path(),
                                 m_home.file(std::string("args-") + c.name)));
        int status = 0;
        ASSERT_TRUE(daemon.waitExit(kWaitMs, status));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 255);
        const std::string err = daemon.standardError();
        EXPECT_EQ(err.rfind(c.reason, 0), 0u) << err;
        EXPECT_NE(err.find("usage: orvanta-syncd CONFIG_FILE"), std::string::npos) << err;
        EXPECT_EQ(daemon.standardOutput(), "");
        EXPECT_FALSE(fs::exists(m_pid_path));
        EXPECT_FALSE(fs::exists(m_log_path));
        EXPECT_FALSE(fs::exists(m_home.path() + "/.Orvanta"));
    }
}

TEST_F(DaemonProcessTest, LivePidFileBlocksASecondDaemon) {
    DaemonProcess first;
    const int port = startDaemon(first, "first");
    ASSERT_GT(port, 0);

    DaemonProcess second;
    ASSERT_TRUE(second.start(ORVANTA_SYNCD_PATH, {m_conf}, m_home.path(), m_home.file("second")));
    int status = 0;
    ASSERT_TRUE(second.waitExit(kWaitMs, status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_NE(second.standardError().find("another daemon (pid " + std::to_string(first.pid())),
              std::string::npos)
        << second.standardError();
    // The first daemon's pid file is untouched and it still serves.
    EXPECT_EQ(DaemonProcess::readFile(m_pid_path), std::to_string(first.pid()) + "\n");
    PObject reply;
    ASSERT_EQ(exchange(port, request("get_status"), reply), Exchange::REPLIED);

    stopAndCheckExit(first, port);
}

// The pid of a process that has ended and been reaped.
pid_t deadPid() {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

TEST_F(DaemonProcessTest, StalePidFileIsReplaced) {
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"pid of a dead process", std::to_string(deadPid()) + "\n"},
        {"pid of a live process of another program", std::to_string(::getpid()) + "\n"},
        {"not a number", "garbage\n"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(m_pid_path, std::ios::trunc);
            out << c.content;
        }
        ::chmod(m_pid_path.c_str(), 0644);
        DaemonProcess daemon;
        const int port = startDaemon(daemon, std::string("stale-") + std::to_string(&c - cases));
        ASSERT_GT(port, 0);
        EXPECT_EQ(DaemonProcess::readFile(m_pid_path), std::to_string(daemon.pid()) + "\n");
        struct stat st {};
        ASSERT_EQ(::stat(m_pid_path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        stopAndCheckExit(daemon, port);
    }
}

TEST_F(DaemonProcessTest, NoTrayListeningEndsTheDaemonWithoutServingAndAFailureStatus) {
    writeConf(kToken);
    Config conf;
    ASSERT_EQ(conf.read(m_conf), 0);
    conf["ui_port"] = std::to_string(closedLoopbackPort());
    ASSERT_EQ(conf.write(m_conf), 0);

    DaemonProcess daemon;
    ASSERT_TRUE(daemon.start(ORVANTA_SYNCD_PATH, {m_conf}, m_home.path(), m_home.file("alone")));
    // Nobody learnt where the daemon listens: the run failed, and says so in its status and on
    // standard error.
    expectCleanExit(daemon, 255);
    EXPECT_NE(log().find("failed to send daemon port back to ui"), std::string::npos) << log();
    EXPECT_NE(daemon.standardError().find("orvanta-syncd: cannot tell the tray application the "
                                          "control port: nothing answers on 127.0.0.1:"),
              std::string::npos)
        << daemon.standardError();
}

TEST_F(DaemonProcessTest, DefaultPathsLieInThePrivateDataFolder) {
    // client.conf names only the UI port and the token: every file goes to its default.
    Config conf;
    conf["ui_port"] = std::to_string(m_ui.port());
    conf["ipc_token"] = kToken;
    ASSERT_EQ(conf.write(m_conf), 0);

    DaemonProcess daemon;
    const int port = startDaemon(daemon, "defaults");
    ASSERT_GT(port, 0);
    const std::string data = m_home.path() + "/.Orvanta/Orvanta-data";
    const std::string pid_path = data + "/config/daemon.pid";
    EXPECT_EQ(DaemonProcess::readFile(pid_path), std::to_string(daemon.pid()) + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((data + "/log/daemon.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    PObject reply;
    EXPECT_EQ(exchange(port, request("stop"), reply), Exchange::CLOSED_WITHOUT_REPLY);
    int status = 0;
    ASSERT_TRUE(daemon.waitExit(kWaitMs, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(pid_path));
}

TEST_F(DaemonProcessTest, OversizedRequestIsCutOffAtItsBudgetAndServingGoesOn) {
    DaemonProcess daemon;
    const int port = startDaemon(daemon);
    ASSERT_GT(port, 0);

    // An array of nulls that never ends, before any token: the daemon stops reading at its
    // budget and drops the connection instead of decoding all of it.
    const int fd = rawConnect(port);
    ASSERT_GE(fd, 0);
    std::thread writer([fd] {
        const std::string chunk(1 << 16, '\0');
        if (::send(fd, "\x41", 1, MSG_NOSIGNAL) != 1) {
            return;
        }
        for (int i = 0; i < 128; ++i) { // 8 MiB
            if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) {
                return; // the daemon dropped the connection
            }
        }
    });
    EXPECT_TRUE(peerClosed(fd, kWaitMs));
    writer.join();
    ::close(fd);

    PObject reply;
    ASSERT_EQ(exchange(port, request("get_status"), reply), Exchange::REPLIED);
    EXPECT_EQ(reply["ack"].asString().str(), "ok");
    stopAndCheckExit(daemon, port);
    const std::string text = log();
    EXPECT_NE(text.find("larger than the receive limit"), std::string::npos) << text;
    // Nothing of the unchecked request reached the log as a request.
    EXPECT_EQ(text.find("recieve msg >>> ["), std::string::npos);
}

TEST_F(DaemonProcessTest, SilentConnectionsDoNotDelayARealRequest) {
    DaemonProcess daemon;
    const int port = startDaemon(daemon);
    ASSERT_GT(port, 0);

    // More silent connections than may be pending: the oldest are dropped at once, the rest
    // wait for their deadline, and none of them holds back the request behind them.
    const size_t max_pending = ControlIntake::Limits{}.max_pending;
    std::vector<int> silent;
    for (size_t i = 0; i < max_pending + 3; ++i) {
        silent.push_back(rawConnect(port));
        ASSERT_GE(silent.back(), 0);
    }
    ASSERT_TRUE(waitUntilAccepted(port));
    PObject reply;
    ASSERT_EQ(exchange(port, request("get_status"), reply), Exchange::REPLIED);
    EXPECT_EQ(reply["ack"].asString().str(), "ok");
    // Answered while the newest silent connections are still pending (a daemon that read one
    // connection at a time would have waited out each of their deadlines first).
    for (size_t i = silent.size() - 3; i < silent.size(); ++i) {
        EXPECT_FALSE(peerClosed(silent[i], 0)) << "silent connection " << i;
    }
    // The four oldest made room (for three more silent connections and the request); the rest
    // end at their deadline.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(peerClosed(silent[i], kWaitMs)) << "silent connection " << i;
    }
    for (size_t i = 4; i < silent.size(); ++i) {
        EXPECT_TRUE(peerClosed(silent[i], kWaitMs)) << "silent connection " << i;
        ::close(silent[i]);
    }
    for (size_t i = 0; i < 4; ++i) {
        ::close(silent[i]);
    }

    stopAndCheckExit(daemon, port);
    const std::string text = log();
    EXPECT_NE(text.find("dropped the oldest"), std::string::npos) << text;
    EXPECT_NE(text.find("control request not complete within 5 seconds"), std::string::npos)
        << text;
}

TEST_F(DaemonProcessTest, TerminationSignalEndsAPendingControlRequest) {
    DaemonProcess daemon;
    const int port = startDaemon(daemon);
    ASSERT_GT(port, 0);

    // A request that has begun and does not go on: the daemon is reading it.
    const int fd = rawConnect(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, "\x41", 1, MSG_NOSIGNAL), 1);
    ASSERT_TRUE(waitUntilAccepted(port));
    ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
    expectCleanExit(daemon);
    ::close(fd);
    // The signal ended the read itself, not a time limit.
    const std::string text = log();
    EXPECT_NE(text.find("a termination signal ended a pending control request"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("control request not complete within"), std::string::npos) << text;
}

TEST_F(DaemonProcessTest, ConcurrentStartsOnAStalePidFileLeaveExactlyOneDaemon) {
    // The race needs starters that judge the old file at the same moment: several rounds of
    // several starters give it every chance.
    constexpr int kStarters = 6;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        std::ofstream(m_pid_path, std::ios::trunc) << deadPid() << "\n";
        std::vector<std::unique_ptr<DaemonProcess>> daemons;
        for (int i = 0; i < kStarters; ++i) {
            daemons.push_back(std::make_unique<DaemonProcess>());
            ASSERT_TRUE(daemons.back()->start(
                ORVANTA_SYNCD_PATH, {m_conf}, m_home.path(),
                m_home.file("race-" + std::to_string(round) + "-" + std::to_string(i))));
        }
        // One daemon reports its port; the pid file names it.
        PObject report;
        ASSERT_TRUE(m_ui.receive(report, kWaitMs));
        const int port = static_cast<int>(report["daemon_port"].asUInt64());
        const pid_t winner = PidFile::readPid(m_pid_path);
        DaemonProcess* running = nullptr;
        for (auto& d : daemons) {
            if (d->pid() == winner) {
                running = d.get();
                continue;
            }
            // Every other one ends at once with the "another daemon" message.
            int status = 0;
            ASSERT_TRUE(d->waitExit(kWaitMs, status)) << "a second daemon kept running";
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), 255);
            EXPECT_NE(d->standardError().find("another daemon"), std::string::npos)
                << d->standardError();
        }
        ASSERT_NE(running, nullptr) << "the pid file names pid " << winner;
        int status = 0;
        EXPECT_FALSE(running->waitExit(0, status));
        PObject reply;
        ASSERT_EQ(exchange(port, request("get_status"), reply), Exchange::REPLIED);
        stopAndCheckExit(*running, port);
    }
}

TEST_F(DaemonProcessTest, UIPortWithoutRoomForAControlPortEndsWithoutListeningAndFails) {
    for (const char* value : {"2147483647", "65535", "-1", "0"}) {
        SCOPED_TRACE(value);
        fs::remove(m_log_path);
        Config conf;
        ASSERT_EQ(conf.read(m_conf), 0);
        conf["ui_port"] = value;
        ASSERT_EQ(conf.write(m_conf), 0);
        DaemonProcess daemon;
        ASSERT_TRUE(daemon.start(ORVANTA_SYNCD_PATH, {m_conf}, m_home.path(),
                                 m_home.file(std::string("port-") + value)));
        expectCleanExit(daemon, 255);
        const std::string text = log();
        EXPECT_NE(text.find("no usable ui_port (0); not listening"), std::string::npos) << text;
        EXPECT_NE(text.find("failed to send daemon port back to ui"), std::string::npos);
        EXPECT_EQ(text.find("is listening"), std::string::npos);
        EXPECT_NE(daemon.standardError().find("orvanta-syncd: client.conf names no usable ui_port"),
                  std::string::npos)
            << daemon.standardError();
    }
}

// ---- a configuration file that cannot be used ------------------------------------------------

TEST_F(DaemonProcessTest, ConfigurationThatCannotBeUsedEndsTheDaemonWithOneLineOnStandardError) {
    struct Case {
        const char* name;
        std::string content; // written as the file's bytes; ignored for the special kinds
        enum Kind { FILE, MISSING, FOLDER, FIFO, UNREADABLE } kind;
        const char* reason; // a part of the line on standard error
    };
    const std::string good = "ui_port = " + std::to_string(m_ui.port()) +
                             "\npid_file_path = " + m_pid_path + "\nlog_file_path = " + m_log_path +
                             "\n";
    const Case cases[] = {
        {"missing", "", Case::MISSING, "No such file or directory"},
        {"a folder", "", Case::FOLDER, "not a regular file"},
        {"a FIFO", "", Case::FIFO, "not a regular file"},
        {"unreadable to the daemon's user", good, Case::UNREADABLE, "Permission denied"},
        {"one over-long line", good + "x = " + std::string(9000, 'a') + "\n", Case::FILE,
         "damaged"},
        {"a byte-order mark", "\xEF\xBB\xBF" + good, Case::FILE, "damaged"},
        {"a stray line", good + "this is no entry\n", Case::FILE, "damaged"},
        {"a NUL in a value", good + std::string("ipc_token = ab\0cd\n", 18), Case::FILE, "damaged"},
    };
    // The build may lie where another user cannot enter: that user runs a copy of the daemon.
    std::unique_ptr<OtherUserCopy> copy;
    if (::geteuid() == 0) {
        copy = std::make_unique<OtherUserCopy>(std::vector<std::string>{ORVANTA_SYNCD_PATH});
    }
    std::string skipped; // why a case was left out
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string conf = m_home.file(std::string("bad-") + std::to_string(&c - cases));
        std::vector<std::string> argv = {conf};
        std::string program = ORVANTA_SYNCD_PATH;
        switch (c.kind) {
        case Case::MISSING:
            break;
        case Case::FOLDER:
            fs::create_directory(conf);
            break;
        case Case::FIFO:
            ASSERT_EQ(::mkfifo(conf.c_str(), 0600), 0);
            break;
        case Case::UNREADABLE:
            if (::geteuid() != 0) {
                continue; // needs root to run the daemon as another user
            }
            if (!copy->usable()) {
                skipped = std::string(c.name) + ": " + copy->reason();
                continue;
            }
            // A private file of ours, read by a daemon running as another user.
            std::ofstream(conf, std::ios::binary) << c.content;
            ASSERT_EQ(::chmod(m_home.path().c_str(), 0711), 0);
            ASSERT_EQ(::chmod(conf.c_str(), 0600), 0);
            program = "/usr/bin/setpriv";
            argv = {"--reuid=65534", "--regid=65534", "--clear-groups",
                    copy->path(ORVANTA_SYNCD_PATH), conf};
            break;
        case Case::FILE:
            std::ofstream(conf, std::ios::binary) << c.content;
            break;
        }
        DaemonProcess daemon;
        ASSERT_TRUE(
            daemon.start(program, argv, m_home.path(),
                         m_home.file(std::string("bad-out-") + std::to_string(&c - cases))));
        int status = 0;
        ASSERT_TRUE(daemon.waitExit(kWaitMs, status)) << "the daemon kept running";
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 255);
        const std::string err = daemon.standardError();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("cannot use the configuration file '" + conf + "'"), std::string::npos)
            << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        // It never ran on defaults: no usage text, no port report, no pid or log file.
        EXPECT_EQ(daemon.standardOutput(), "");
        EXPECT_FALSE(fs::exists(m_pid_path));
        EXPECT_FALSE(fs::exists(m_log_path));
        EXPECT_FALSE(fs::exists(m_home.path() + "/.Orvanta"));
        PObject report;
        EXPECT_FALSE(m_ui.receive(report, 0)) << report.toString().c_str();
        ::chmod(m_home.path().c_str(), 0700);
    }
    if (!skipped.empty()) {
        GTEST_SKIP() << "a case needs another user to run the daemon; left out: " << skipped;
    }
}

// ---- other users on the control port ----------------------------------------------------------

// Runs the control client (its copy for that user) as user 65534 against port; its exit status
// (0: a reply came).
int controlAsOtherUser(const OtherUserCopy& copy, int port, const std::string& token,
                       const std::string& action) {
    std::vector<std::string> argv = {"setpriv",       "--reuid=65534",
                                     "--regid=65534", "--clear-groups",
                                     "env",           "-C",
                                     copy.folder(),   copy.path(ORVANTA_CTL_PATH),
                                     "--port",        std::to_string(port)};
    if (!token.empty()) {
        argv.insert(argv.end(), {"--token", token});
    }
    if (action == "stop") {
        argv.push_back("--no-reply");
    }
    argv.push_back("action=" + action);
    return testsupport::runCommand(argv);
}

TEST_F(DaemonProcessTest, ConnectionsOfAnotherUserAreClosedUnreadWithOrWithoutAToken) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a client as another user";
    }
    // The build may lie where the other user cannot enter: it runs a copy of the client.
    const OtherUserCopy copy({ORVANTA_CTL_PATH});
    if (!copy.usable()) {
        GTEST_SKIP() << "cannot run the client as another user: " << copy.reason();
    }
    for (const bool with_token : {true, false}) {
        SCOPED_TRACE(with_token ? "token configured" : "no token configured");
        fs::remove(m_log_path);
        writeConf(with_token ? kToken : "");
        DaemonProcess daemon;
        if (!daemon.start(ORVANTA_SYNCD_PATH, {m_conf}, m_home.path(),
                          m_home.file(with_token ? "uid-token" : "uid-none"))) {
            FAIL() << "cannot start the daemon";
        }
        PObject report;
        ASSERT_TRUE(m_ui.receive(report, kWaitMs)) << daemon.standardError();
        const int port = static_cast<int>(report["daemon_port"].asUInt64());

        // The right token does not help another user; neither does "stop".
        EXPECT_NE(controlAsOtherUser(copy, port, kToken, "get_status_marker"), 0);
        // With --no-reply a close counts as success for the client: what matters is that the
        // daemon goes on.
        controlAsOtherUser(copy, port, kToken, "stop");
        int status = 0;
        EXPECT_FALSE(daemon.waitExit(0, status)) << "another user stopped the daemon";

        // Our own user is still served.
        PObject reply;
        ASSERT_EQ(exchange(port, request("get_status", with_token ? kToken : nullptr), reply),
                  Exchange::REPLIED);
        EXPECT_EQ(exchange(port, request("stop", with_token ? kToken : nullptr), reply),
                  Exchange::CLOSED_WITHOUT_REPLY);
        expectCleanExit(daemon);

        const std::string text = log();
        // Closed before anything was read: nothing of theirs is in the log, only a count.
        EXPECT_EQ(text.find("get_status_marker"), std::string::npos) << text;
        EXPECT_EQ(text.find("without the right ipc_token"), std::string::npos) << text;
        EXPECT_NE(text.find("control connection(s) of other users"), std::string::npos) << text;
        const bool warned = text.find("no ipc_token is configured") != std::string::npos;
        EXPECT_EQ(warned, !with_token) << text;
    }
}

// ---- what reaches the log --------------------------------------------------------------------

TEST_F(DaemonProcessTest, RequestTextIsLoggedEscapedAndOnlyOnceItsTokenPassed) {
    std::ofstream(m_home.file("levels")) << "client_debug = 7\nipc = 7\nstream = 7\n";
    DaemonProcess daemon;
    const int port = startDaemon(daemon);
    ASSERT_GT(port, 0);

    // Unchecked: a wrong token with a marked action, and a malformed request after a marked key.
    PObject reply;
    EXPECT_EQ(exchange(port, request("UNCHECKED_MARK", "wrong"), reply),
              Exchange::CLOSED_WITHOUT_REPLY);
    const int fd = rawConnect(port);
    ASSERT_GE(fd, 0);
    const std::string marked_key = "MALFORMED_MARK";
    std::string bytes = "\x42\x10";
    bytes += static_cast<char>(0);
    bytes += static_cast<char>(marked_key.size());
    bytes += marked_key + "\x07";
    ASSERT_TRUE(testsupport::writeAll(fd, bytes));
    EXPECT_TRUE(peerClosed(fd, kWaitMs));
    ::close(fd);

    // Checked: an action that would forge a second log line if written raw.
    ASSERT_EQ(exchange(port, request("odd\n[ERROR] forged line"), reply), Exchange::REPLIED);
    stopAndCheckExit(daemon, port);

    const std::string text = log();
    EXPECT_EQ(text.find("UNCHECKED_MARK"), std::string::npos) << text;
    EXPECT_EQ(text.find("MALFORMED_MARK"), std::string::npos) << text;
    EXPECT_NE(text.find("<<< Unknown IPC action: odd\\n[ERROR] forged line"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("\n[ERROR] forged line"), std::string::npos) << text;
}

} // namespace
