// The control client and the UI port against the real orvanta-syncd (port report, status,
// token, stop), and the control client against stand-in daemons that answer, refuse, close,
// stay silent or dribble.
#include "desk/app/control_client.h"
#include "desk/app/message_handler.h"

#include "core/config.h"
#include "daemon/daemon_process.h"
#include "support/child_process.h"
#include "support/loopback_peer.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "ui_port_recorder.h"
#include "wire/channel.h"
#include "wire/pstream.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using testsupport::UniqueFd;

constexpr const char* kToken = "9d3b7a1e5c2f4a6b8d0e1f2a3b4c5d6e";
constexpr int kWaitMs = 60000;

PObject action(const char* name) {
    PObject cmd;
    cmd["action"] = name;
    return cmd;
}

// Puts the control client's process-wide state back after each test.
class ControlClientTest : public ::testing::Test {
protected:
    void TearDown() override {
        IPC::initialize(0);
        IPC::setToken("");
        IPC::setLimits(IPC::Limits{});
    }
};

void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST_F(ControlClientTest, RealDaemonReportsItsPortAndAnswersOnlyWithTheToken) {
    TempDir home;
    MessageHandler handler(peer::PickFreePort());
    UiPortRecorder recorder(handler);
    handler.setIpcToken(kToken);
    ASSERT_EQ(handler.start(), 0);
    const int ui_port = handler.getControlPort();

    const std::string conf_path = home.file("client.conf");
    writeText(home.file("system.filter"), "[Version]\nmajor = 1\nminor = 0\n");
    Config conf;
    conf["ui_port"] = std::to_string(ui_port);
    conf["pid_file_path"] = home.file("daemon.pid");
    conf["log_file_path"] = home.file("daemon.log");
    conf["filter_db_path"] = home.file("filter.sqlite");
    conf["fstat_db_path"] = home.file("file-status.sqlite");
    conf["system_filter_path"] = home.file("system.filter");
    conf["ipc_token"] = kToken;
    ASSERT_EQ(conf.write(conf_path), 0);
    DaemonProcess daemon;
    ASSERT_TRUE(daemon.start(ORVANTA_SYNCD_PATH, {conf_path, std::to_string(ui_port)},
                             home.path(), home.file("daemon")));

    // The port report arrives through the UI port as setDaemonPort.
    ASSERT_TRUE(recorder.waitForCount(1, kWaitMs)) << daemon.standardError();
    const std::string report = recorder.events()[0].text;
    ASSERT_EQ(report.rfind("port:", 0), 0u) << report;
    const int daemon_port = std::stoi(report.substr(5));
    ASSERT_GT(daemon_port, 0);
    ASSERT_EQ(IPC::initialize(daemon_port), 0);

    IPC::setToken(kToken);
    PObject status;
    ASSERT_EQ(IPC::handleCommand(action("get_status"), status), 0) << status.toString().c_str();
    EXPECT_TRUE(status.hasMember("session_list")) << status.toString().c_str();
    EXPECT_TRUE(status.hasMember("connection_list"));

    // The daemon drops a request with another token without a reply.
    IPC::setToken("00000000000000000000000000000000");
    PObject refused;
    EXPECT_EQ(IPC::handleCommand(action("get_status"), refused), -1);

    IPC::setToken(kToken);
    PObject none;
    EXPECT_EQ(IPC::handleCommand(action("stop"), none), 0);
    int exit_status = 0;
    ASSERT_TRUE(daemon.waitExit(kWaitMs, exit_status));
    EXPECT_TRUE(WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0)
        << daemon.standardError();
}

// A stand-in daemon for one control connection: it reads the request, then behaves as told.
class FakeDaemon {
public:
    enum class Behaviour {
        REPLY,        // sends the reply object
        CLOSE,        // closes without a reply
        SILENT,       // keeps the connection open and says nothing
        DRIBBLE,      // starts a reply and sends one more byte every 50 ms, never ending it
    };

    FakeDaemon(Behaviour behaviour, PObject reply)
        : m_behaviour(behaviour), m_reply(std::move(reply)),
          m_thread([this] { serve(); }) {}
    ~FakeDaemon() {
        m_stop.store(true);
        m_thread.join();
    }

    int port() const { return m_listener.port(); }
    // The request as it arrived; waits (generously) until it did.
    PObject request() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived.wait_for(lock, std::chrono::seconds(60), [this] { return m_has_request; });
        return m_request;
    }

private:
    void serve() {
        UniqueFd fd = m_listener.accept(std::chrono::seconds(60));
        if (!fd.valid()) {
            return;
        }
        Channel ch(Channel::kDefaultCapacity);
        if (ch.Open(fd.release(), true) != 0) {
            return;
        }
        PStream stream;
        PObject request;
        if (stream.Recv(ch, request) != PStream::ERR_OK) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_request = request;
            m_has_request = true;
        }
        m_arrived.notify_all();
        switch (m_behaviour) {
        case Behaviour::REPLY:
            (void)stream.Send(ch, m_reply);
            break;
        case Behaviour::CLOSE:
            break;
        case Behaviour::SILENT:
            while (!m_stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            break;
        case Behaviour::DRIBBLE: {
            // A map whose first key is "ack" and whose value is a string of 65535 bytes.
            const std::string head("\x42\x10\x00\x03"
                                   "ack\x10\xff\xff",
                                   10);
            if (ch.Write(head.data(), head.size()) != 0 || ch.FlushWrite(0) != 0) {
                return;
            }
            while (!m_stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (ch.Write("x", 1) != 0 || ch.FlushWrite(0) != 0) {
                    return;
                }
            }
            break;
        }
        }
    }

    testsupport::LoopbackListener m_listener;
    const Behaviour m_behaviour;
    const PObject m_reply;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    PObject m_request; // guarded by m_mutex, as is m_has_request
    bool m_has_request = false;
    std::thread m_thread;
};

TEST_F(ControlClientTest, OnlyAnAckOkWithoutErrorIsSuccess) {
    using B = FakeDaemon::Behaviour;
    auto reply = [](std::initializer_list<std::pair<const char*, const char*>> members) {
        PObject r;
        r.asMap(); // {} stays a map
        for (const auto& [key, value] : members) {
            r[key] = value;
        }
        return r;
    };
    struct Row {
        const char* name;
        B behaviour;
        PObject reply;
        const char* action;
        int expected;
    };
    const Row rows[] = {
        {"ack ok", B::REPLY, reply({{"ack", "ok"}}), "get_status", 0},
        {"ack ok with error", B::REPLY, reply({{"ack", "ok"}, {"error", "Invalid session."}}),
         "pause", -1},
        {"empty reply", B::REPLY, reply({}), "get_status", -1},
        {"ack in capitals", B::REPLY, reply({{"ack", "OK"}}), "get_status", -1},
        {"closed without reply", B::CLOSE, PObject(), "get_status", -1},
        // "stop" is not answered: success as soon as it is sent, though the peer never replies
        // (waiting would end in a failure at the deadline).
        {"stop to a silent peer", B::SILENT, PObject(), "stop", 0},
        // Every byte comes within the idle limit; the overall deadline ends the call.
        {"dribbling peer", B::DRIBBLE, PObject(), "get_status", -1},
    };
    IPC::Limits limits;
    limits.deadline = std::chrono::milliseconds(1500);
    IPC::setLimits(limits);
    IPC::setToken(kToken);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeDaemon daemon(row.behaviour, row.reply);
        ASSERT_EQ(IPC::initialize(daemon.port()), 0);
        PObject cmd = action(row.action);
        cmd["session_id"] = static_cast<uint64_t>(3);
        PObject response;
        EXPECT_EQ(IPC::handleCommand(cmd, response), row.expected);
        // The request went out as given, with the token added.
        PObject sent = cmd;
        sent["ipc_token"] = kToken;
        EXPECT_EQ(daemon.request(), sent) << daemon.request().toString().c_str();
    }
}

// Whether the socket at the other end of fd is still open in its program: its row in
// /proc/net/tcp names an inode. A socket its program closed has none (an orphan, or a
// time-wait entry, which also has no owner).
bool peerSocketOpen(int fd) {
    sockaddr_in peer{};
    sockaddr_in ours{};
    socklen_t len = sizeof(peer);
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
        return false;
    }
    len = sizeof(ours);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &len) != 0) {
        return false;
    }
    auto text = [](const sockaddr_in& a) {
        char t[16];
        std::snprintf(t, sizeof(t), "%08X:%04X", a.sin_addr.s_addr, ntohs(a.sin_port));
        return std::string(t);
    };
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        // sl local remote st tx:rx tr:when retrnsmt uid timeout inode
        std::istringstream row(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode &&
            local == text(peer) && remote == text(ours)) {
            return inode != "0";
        }
    }
    return false;
}

// "stop" gets no reply, yet the request's connection stays the tray's own until the daemon has
// read it and closed: a daemon that looks up who sent it must not find an ownerless
// time-wait entry (which an early close leaves once the daemon acknowledged it).
TEST_F(ControlClientTest, StopReturnsAtOnceYetKeepsItsConnectionUntilTheDaemonCloses) {
    testsupport::LoopbackListener daemon(4);
    ASSERT_EQ(IPC::initialize(daemon.port()), 0);
    IPC::setToken(kToken);
    PObject none;
    ASSERT_EQ(IPC::handleCommand(action("stop"), none), 0); // nobody accepted yet
    UniqueFd fd = daemon.accept();
    ASSERT_TRUE(fd.valid());
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ch.Open(fd.get(), true), 0);
    PStream stream;
    PObject request;
    ASSERT_EQ(stream.Recv(ch, request), PStream::ERR_OK);
    EXPECT_EQ(request["action"].asString().str(), "stop");
    // Its end of stream came, and was acknowledged while we read; the tray's end is still
    // open (an early close would have left an ownerless entry by now).
    char more;
    size_t total = 0;
    EXPECT_NE(ch.Read(&more, 1, total), 0);
    EXPECT_TRUE(peerSocketOpen(fd.get()));
    (void)fd.release(); // the channel closes it
}

TEST_F(ControlClientTest, NoPortOrNoListenerFails) {
    PObject response;
    EXPECT_EQ(IPC::handleCommand(action("get_status"), response), -1); // never reported
    testsupport::RefusingPort refusing;
    ASSERT_EQ(IPC::initialize(refusing.port()), 0);
    EXPECT_EQ(IPC::handleCommand(action("get_status"), response), -1);
    EXPECT_EQ(IPC::handleCommand(action("stop"), response), -1);
}

TEST_F(ControlClientTest, NothingIsSentToAControlPortOfAnotherUser) {
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to listen as another user";
    }
    // A listener of user 65534 on the port: it reports how many bytes reached it.
    const char* script =
        "import socket\n"
        "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(4)\n"
        "print('port', s.getsockname()[1], flush=True)\n"
        "s.settimeout(30)\n"
        "while True:\n"
        "    c, _ = s.accept(); c.settimeout(2); n = 0\n"
        "    try:\n"
        "        while True:\n"
        "            d = c.recv(65536)\n"
        "            if not d: break\n"
        "            n += len(d)\n"
        "    except OSError: pass\n"
        "    print('got', n, flush=True); c.close()\n";
    testsupport::ChildProcess other({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups", "/usr/bin/python3", "-c", script});
    std::string line;
    ASSERT_TRUE(other.waitForLine("port ", line));
    const int port = std::stoi(line.substr(5));

    IPC::setToken(kToken);
    ASSERT_EQ(IPC::initialize(port), 0);
    for (const char* name : {"get_status", "link", "stop"}) {
        SCOPED_TRACE(name);
        PObject cmd = action(name);
        cmd["session"] = "S-SECRET";
        PObject response;
        EXPECT_EQ(IPC::handleCommand(cmd, response), -1);
        ASSERT_TRUE(other.waitForLine("got ", line));
        EXPECT_EQ(line, "got 0") << "the token reached another user's listener";
    }
}

} // namespace
