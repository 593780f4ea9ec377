// The UI port against real loopback peers: which signal each object gives, the token and the
// peer's user id, connections read side by side, and the search for a free port.
#include "desk/app/message_handler.h"

#include "loopback/control_request.h"
#include "support/child_process.h"
#include "support/loopback_peer.h"
#include "support/other_user_copy.h"
#include "support/peer_process.h"
#include "support/wire_bytes.h"
#include "ui_port_recorder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::UniqueFd;

constexpr const char* kToken = "4f1c2a9b7e3d5c6a8b9f0e1d2c3b4a59";

// A socket bound to 127.0.0.1:port (not listening), which keeps others off the port; invalid
// when the port is taken already.
UniqueFd takePort(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        return UniqueFd();
    }
    return fd;
}

PObject withToken(PObject msg, const char* token = kToken) {
    msg["ipc_token"] = token;
    return msg;
}

PObject notification(const char* kind, const char* path) {
    PObject msg;
    msg["notify"] = kind;
    msg["session_id"] = static_cast<uint64_t>(11);
    msg["path"] = path;
    msg["is_dir"] = 0;
    msg["event_type"] = 1;
    return msg;
}

class MessageHandlerTest : public ::testing::Test {
protected:
    void startHandler(MessageHandler::Options options = {}) {
        m_handler = std::make_unique<MessageHandler>(peer::PickFreePort(), std::move(options));
        m_recorder = std::make_unique<UiPortRecorder>(*m_handler);
        ASSERT_EQ(m_handler->start(), 0);
        ASSERT_TRUE(m_handler->isRunning());
    }
    int port() const { return m_handler->getControlPort(); }

    std::unique_ptr<MessageHandler> m_handler;
    std::unique_ptr<UiPortRecorder> m_recorder;
};

TEST_F(MessageHandlerTest, EachObjectGivesTheSignalOfItsFirstKeyWithItsPayloadUnchanged) {
    startHandler();
    m_handler->setIpcToken(kToken);

    PObject command;
    command["action"] = "list_version";
    command["path"] = "/home/u/Orvanta/report.odt";
    PObject port_and_action;
    port_and_action["daemon_port"] = 6001;
    port_and_action["action"] = "share_link";
    PObject port_text;
    port_text["daemon_port"] = "5000";

    struct Row {
        const char* name;
        PObject sent;
        std::string expected; // empty: nothing is emitted
    };
    auto report = [](PObject value) {
        PObject msg;
        msg["daemon_port"] = value;
        return msg;
    };
    const PObject recent = notification("recent_file", "/home/u/Orvanta/a.txt");
    PObject no_token = notification("error", "/x");
    PObject token_as_number = notification("error", "/y");
    token_as_number["ipc_token"] = static_cast<uint64_t>(7);
    const std::vector<Row> rows = {
        // The daemon's port report: only a port number from 1 to 65535.
        {"port 5000", withToken(report(PObject(5000))), "port:5000"},
        {"port as text", withToken(report(PObject("abc"))), ""},
        {"port as digits in text", withToken(port_text), ""},
        {"port 0", withToken(report(PObject(0))), ""},
        {"port 70000", withToken(report(PObject(70000))), ""},
        {"port 65535", withToken(report(PObject(65535))), "port:65535"},
        // The first key found decides.
        {"port and action", withToken(port_and_action), "port:6001"},
        {"file command", withToken(command), "command:" + command.toString().str()},
        {"notification", withToken(recent), "notify:" + recent.toString().str()},
        {"empty map", withToken(PObject()), "notify:{}"},
        // Without the right token nothing is emitted.
        {"no token", no_token, ""},
        {"wrong token", withToken(notification("error", "/z"), "4f1c2a9b7e3d5c6a8b9f0e1d2c3b4a5a"),
         ""},
        {"token with a tail", withToken(notification("error", "/w"),
                                        "4f1c2a9b7e3d5c6a8b9f0e1d2c3b4a59x"),
         ""},
        {"token as a number", token_as_number, ""},
    };
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(sendToUiPort(port(), row.sent));
        if (!row.expected.empty()) {
            expected.push_back(row.expected);
        }
    }
    // A last object that is surely dispatched: once it arrived, every row before it was judged
    // (each was whole on the wire before the next connection was made).
    const PObject last = notification("readonly_file", "/last");
    ASSERT_TRUE(sendToUiPort(port(), withToken(last)));
    expected.push_back("notify:" + last.toString().str());
    ASSERT_TRUE(m_recorder->waitForCount(expected.size()));

    std::vector<std::string> got;
    for (const UiPortRecorder::Event& e : m_recorder->events()) {
        got.push_back(e.text);
    }
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    // The payloads arrive as sent, the token taken off.
    for (const UiPortRecorder::Event& e : m_recorder->events()) {
        if (!e.msg.isNull()) {
            EXPECT_FALSE(e.msg.hasMember("ipc_token")) << e.text;
        }
    }
}

TEST_F(MessageHandlerTest, NothingIsDispatchedUntilATokenIsSet) {
    startHandler();
    // Each refused object's connection is closed once it was judged.
    for (const char* token : {"", kToken}) {
        SCOPED_TRACE(token);
        IPCSender sender;
        ASSERT_EQ(sender.connect(port()), 0);
        ASSERT_EQ(sender.send(withToken(notification("error", "/early"), token)), 0);
        PObject reply;
        EXPECT_NE(sender.recv(reply), 0); // closed without a reply
    }
    m_handler->setIpcToken(kToken);
    const PObject later = notification("recent_file", "/later");
    ASSERT_TRUE(sendToUiPort(port(), withToken(later)));
    ASSERT_TRUE(m_recorder->waitForCount(1));
    ASSERT_EQ(m_recorder->events().size(), 1u);
    EXPECT_EQ(m_recorder->events()[0].msg, later);

    // A new token replaces the old one at once.
    m_handler->setIpcToken("0123456789abcdef0123456789abcdef");
    IPCSender stale;
    ASSERT_EQ(stale.connect(port()), 0);
    ASSERT_EQ(stale.send(withToken(notification("error", "/stale"))), 0);
    PObject reply;
    EXPECT_NE(stale.recv(reply), 0);
    ASSERT_TRUE(sendToUiPort(port(), withToken(later, "0123456789abcdef0123456789abcdef")));
    ASSERT_TRUE(m_recorder->waitForCount(2));
    EXPECT_EQ(m_recorder->events().size(), 2u);
}

TEST_F(MessageHandlerTest, AnotherUsersConnectionIsClosedUnread) {
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to connect as another user";
    }
    // The build may lie where the other user cannot enter: it runs a copy of the client.
    const OtherUserCopy copy({ORVANTA_CTL_PATH});
    if (!copy.usable()) {
        GTEST_SKIP() << "cannot run the client as another user: " << copy.reason();
    }
    startHandler();
    m_handler->setIpcToken(kToken);
    // The stand-in control client as user 65534, with the right token: it exits 0 once the
    // handler has closed its connection.
    const int status = testsupport::runCommand(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env",
         "-C", copy.folder(), copy.path(ORVANTA_CTL_PATH), "--port", std::to_string(port()),
         "--token", kToken, "--no-reply", "notify=recent_file", "path=/foreign"});
    EXPECT_EQ(status, 0);

    const PObject ours = notification("recent_file", "/ours");
    ASSERT_TRUE(sendToUiPort(port(), withToken(ours)));
    ASSERT_TRUE(m_recorder->waitForCount(1));
    ASSERT_EQ(m_recorder->events().size(), 1u);
    EXPECT_EQ(m_recorder->events()[0].msg, ours);
}

TEST_F(MessageHandlerTest, SilentConnectionDoesNotDelayTheNext) {
    MessageHandler::Options options;
    options.limits.deadline = std::chrono::minutes(10);
    startHandler(options);
    m_handler->setIpcToken(kToken);
    // One peer that connects and says nothing, one that stops half-way through its object.
    UniqueFd silent(peer::ConnectLoopback(port()));
    ASSERT_TRUE(silent.valid());
    PObject half_sent = withToken(notification("recent_file", "/half"));
    UniqueFd stalled(peer::ConnectLoopback(port()));
    ASSERT_TRUE(stalled.valid());
    ASSERT_TRUE(testsupport::writeAll(stalled.get(), std::string("\x42\x10\x00\x06", 4)));

    const PObject next = notification("recent_file", "/next");
    ASSERT_TRUE(sendToUiPort(port(), withToken(next)));
    ASSERT_TRUE(m_recorder->waitForCount(1));
    EXPECT_EQ(m_recorder->events()[0].msg, next);
    // Both are still being waited for: their deadline is far off.
    EXPECT_FALSE(testsupport::waitFor(silent.get(), POLLIN, std::chrono::milliseconds(0)));
    EXPECT_FALSE(testsupport::waitFor(stalled.get(), POLLIN, std::chrono::milliseconds(0)));
}

TEST_F(MessageHandlerTest, ConnectionNotWholeByItsDeadlineIsClosed) {
    MessageHandler::Options options;
    options.limits.deadline = std::chrono::milliseconds(200);
    startHandler(options);
    m_handler->setIpcToken(kToken);
    UniqueFd silent(peer::ConnectLoopback(port()));
    ASSERT_TRUE(silent.valid());
    // Closed by the handler (read returns end of file), not left open.
    ASSERT_TRUE(testsupport::waitFor(silent.get(), POLLIN, std::chrono::seconds(60)));
    char byte = 0;
    EXPECT_LE(::recv(silent.get(), &byte, 1, 0), 0);
}

// The bytes of msg as a sender puts them on the wire.
std::string wire(const PObject& msg) {
    std::string bytes;
    EXPECT_TRUE(encodeControlRequest(msg, bytes));
    return bytes;
}

// A daemon keeps its connection: its reports are emitted in the order it sent them, however
// they are cut into writes, and the handler leaves the connection open for more.
TEST_F(MessageHandlerTest, ReportsOverOneKeptConnectionAreEmittedInTheirOrder) {
    startHandler();
    m_handler->setIpcToken(kToken);
    UniqueFd daemon(peer::ConnectLoopback(port()));
    ASSERT_TRUE(daemon.valid());
    constexpr int kReports = 300;
    std::string bytes;
    std::vector<std::string> expected;
    for (int i = 0; i < kReports; ++i) {
        const PObject msg = notification("recent_file", ("/f" + std::to_string(i)).c_str());
        bytes += wire(withToken(msg));
        expected.push_back("notify:" + msg.toString().str());
    }
    // The first half in one write, the rest in writes that cut objects anywhere.
    const size_t half = bytes.size() / 2;
    ASSERT_TRUE(testsupport::writeAll(daemon.get(), bytes.substr(0, half)));
    for (size_t at = half; at < bytes.size(); at += 997) {
        ASSERT_TRUE(testsupport::writeAll(daemon.get(), bytes.substr(at, 997)));
    }
    ASSERT_TRUE(m_recorder->waitForCount(kReports));
    std::vector<std::string> got;
    for (const UiPortRecorder::Event& e : m_recorder->events()) {
        got.push_back(e.text);
    }
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(testsupport::waitFor(daemon.get(), POLLIN, std::chrono::milliseconds(0)))
        << "the handler closed a connection that sent only good reports";
    // Later reports on the same connection still arrive.
    const PObject later = notification("syncing_file", "/later");
    ASSERT_TRUE(testsupport::writeAll(daemon.get(), wire(withToken(later))));
    ASSERT_TRUE(m_recorder->waitForCount(kReports + 1));
    EXPECT_EQ(m_recorder->events().back().msg, later);
}

// A local peer keeps a connection and turns hostile after one good object: it is closed at its
// bad object with the reason in the log, and the daemon's connection beside it is served before
// and after.
TEST_F(MessageHandlerTest, AHostileKeptConnectionIsClosedAndTheDaemonStillServed) {
    struct Row {
        const char* name;
        std::string bad;
        bool trickle; // a byte every 100 ms: never whole within the deadline
        const char* logged;
    };
    PObject oversize = withToken(notification("recent_file", "/big"));
    for (int i = 0; i < 6; ++i) {
        oversize["pad" + std::to_string(i)] = std::string(60000, 'x'); // past 256 KiB
    }
    const Row rows[] = {
        {"garbage", std::string("\x07\x07\x07", 3), false, "the request is malformed"},
        {"oversize", wire(oversize), false, "larger than the receive limit"},
        {"wrong token",
         wire(withToken(notification("error", "/z"), "4f1c2a9b7e3d5c6a8b9f0e1d2c3b4a5a")), false,
         "without the right ipc_token"},
        {"trickle", wire(withToken(notification("error", "/t"))), true, "not complete within"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        wirebytes::LogCapture log({"msg_mgr_debug"});
        MessageHandler::Options options;
        options.limits.deadline = std::chrono::milliseconds(row.trickle ? 400 : 60000);
        startHandler(options);
        m_handler->setIpcToken(kToken);
        UniqueFd daemon(peer::ConnectLoopback(port()));
        UniqueFd hostile(peer::ConnectLoopback(port()));
        ASSERT_TRUE(daemon.valid() && hostile.valid());
        const PObject first = notification("recent_file", "/first");
        const PObject good = notification("recent_file", "/hostile-good");
        const PObject last = notification("recent_file", "/last");
        ASSERT_TRUE(testsupport::writeAll(daemon.get(), wire(withToken(first))));
        ASSERT_TRUE(m_recorder->waitForCount(1));
        ASSERT_TRUE(testsupport::writeAll(hostile.get(), wire(withToken(good))));
        ASSERT_TRUE(m_recorder->waitForCount(2));
        if (row.trickle) {
            for (size_t i = 0; i < row.bad.size(); ++i) {
                if (!testsupport::writeAll(hostile.get(), row.bad.substr(i, 1)) ||
                    testsupport::waitFor(hostile.get(), POLLIN, std::chrono::milliseconds(100))) {
                    break; // closed by the handler
                }
            }
        } else {
            (void)testsupport::writeAll(hostile.get(),
                                        row.bad + wire(withToken(notification("error", "/after"))));
        }
        EXPECT_TRUE(testsupport::waitFor(hostile.get(), POLLIN, std::chrono::seconds(60)))
            << "the hostile connection was left open";
        ASSERT_TRUE(testsupport::writeAll(daemon.get(), wire(withToken(last))));
        ASSERT_TRUE(m_recorder->waitForCount(3));
        std::vector<PObject> got;
        for (const UiPortRecorder::Event& e : m_recorder->events()) {
            got.push_back(e.msg);
        }
        EXPECT_EQ(got, (std::vector<PObject>{first, good, last}));
        m_handler->stop(); // the log is read once the accept thread is gone
        EXPECT_NE(log.text().find(row.logged), std::string::npos) << log.text();
        m_recorder.reset();
        m_handler.reset();
    }
}

// Start ports: three free ports in a row, the first two then taken by others.
TEST(MessageHandlerStart, SkipsTakenPortsAndRestartsFromTheBoundOne) {
    int first = 0;
    std::vector<UniqueFd> taken;
    for (int attempt = 0; attempt < 100 && first == 0; ++attempt) {
        const int p = peer::PickFreePort();
        if (p + 2 > 65535) {
            continue;
        }
        UniqueFd a = takePort(p);
        UniqueFd b = takePort(p + 1);
        UniqueFd free_one = takePort(p + 2);
        if (a.valid() && b.valid() && free_one.valid()) {
            taken.push_back(std::move(a));
            taken.push_back(std::move(b));
            first = p;
        }
    }
    ASSERT_NE(first, 0) << "no three free ports in a row";
    MessageHandler handler(first);
    ASSERT_EQ(handler.start(), 0);
    EXPECT_EQ(handler.getControlPort(), first + 2);
    EXPECT_EQ(handler.start(), 0); // already running: nothing changes
    EXPECT_EQ(handler.getControlPort(), first + 2);
    handler.stop();
    EXPECT_FALSE(handler.isRunning());
    EXPECT_EQ(peer::ConnectLoopback(first + 2), -1); // the port is closed
    // Again from the bound port (the ports below it are free now).
    taken.clear();
    ASSERT_EQ(handler.start(), 0);
    EXPECT_EQ(handler.getControlPort(), first + 2);
}

TEST(MessageHandlerStart, GivesUpAfterThreePassesWhenEveryPortIsTaken) {
    std::vector<UniqueFd> taken;
    for (int p = 65533; p <= 65535; ++p) {
        taken.push_back(takePort(p)); // invalid: taken by someone else, as good
    }
    std::vector<std::chrono::milliseconds> pauses;
    MessageHandler::Options options;
    options.sleep = [&](std::chrono::milliseconds d) { pauses.push_back(d); };
    MessageHandler handler(65533, options);
    EXPECT_EQ(handler.start(), -1);
    EXPECT_FALSE(handler.isRunning());
    const std::vector<std::chrono::milliseconds> expected(2, std::chrono::milliseconds(1000));
    EXPECT_EQ(pauses, expected);
    handler.stop(); // safe when not running
}

} // namespace
