// The daemon's report link against the tray's own reading code (IPCListener with a ControlIntake
// that keeps connections, as the UI port runs it): order over one connection, a tray that
// restarts, a tray that stops reading, quiet connections, several targets and the stop.
#include "daemon/ui_report_link.h"

#include "loopback/control_intake.h"
#include "loopback/control_request.h"
#include "loopback/ipc_listener.h"
#include "object_peer.h"
#include "support/temp_dir.h"
#include "support/wire_bytes.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr const char* kToken = "9a8b7c6d5e4f30211203f4e5d6c7b8a9";

PObject report(int thread, int seq) {
    PObject msg;
    msg["notify"] = "recent_file";
    msg["session_id"] = static_cast<uint64_t>(thread);
    msg["path"] = "/f" + std::to_string(seq);
    msg["seq"] = static_cast<uint64_t>(seq);
    return msg;
}

// The tray's UI port as MessageHandler reads it, stepped by the test's thread: on a TCP port,
// or on a socket path (a tray that restarts gets a path back at once, where its TCP port would
// stay taken by the closed connections' time-wait entries for a minute).
class TrayPort {
public:
    TrayPort() { open(closedLoopbackPort()); }
    explicit TrayPort(std::string path) : m_path(std::move(path)) { open(0); }

    UiReportLink::Target target() const {
        UiReportLink::Target t;
        t.port = m_port;
        t.socket_path = m_path;
        return t;
    }

    // The next object whose token passed, decoded; false when none came within timeout.
    bool next(PObject& out, std::chrono::milliseconds timeout = 60s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (m_intake != nullptr && std::chrono::steady_clock::now() < until) {
            ControlIntake::Ready ready;
            if (m_intake->step(50ms, ready) != ControlIntake::Step::READY) {
                continue;
            }
            EXPECT_EQ(ready.fd, -1) << "a kept connection is the intake's";
            return decodeControlRequest(ready.frame, out);
        }
        return false;
    }
    // Steps for a while without expecting anything (lets the intake notice closes).
    void idle(std::chrono::milliseconds d) {
        PObject ignored;
        (void)next(ignored, d);
    }
    size_t kept() const { return m_intake->keptCount(); }

    // The tray goes away: every connection is closed and the port with them.
    void close() {
        m_intake.reset();
        m_listener.close();
    }
    // The tray comes (back) on the same address.
    void open(int port) {
        if (m_path.empty()) {
            m_port = m_listener.prepare(port);
            ASSERT_EQ(m_port, port);
        } else {
            ASSERT_EQ(m_listener.prepare(m_path), 0);
        }
        ControlIntake::Limits limits;
        limits.keep = true;
        m_intake = std::make_unique<ControlIntake>(m_listener, kToken, limits, ::geteuid(),
                                                   ControlIntake::EmptyToken::REFUSE_ALL);
    }
    void reopen() { open(m_port); }
    // Closes every connection, the port staying open (as the quiet limit does).
    void dropConnections() { m_intake->dropAll(nullptr); }

private:
    std::string m_path;
    int m_port = 0;
    IPCListener m_listener;
    std::unique_ptr<ControlIntake> m_intake;
};

UiReportLink::Target at(int port) {
    UiReportLink::Target t;
    t.port = port;
    return t;
}

TEST(UiReportLinkTest, ReportsOfManyThreadsShareOneConnectionEachThreadInItsOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 300;
    TrayPort tray;
    UiReportLink link;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                ASSERT_EQ(link.post(tray.target(), report(t, i), kToken), 0);
            }
        });
    }
    std::vector<int> next_seq(kThreads, 0);
    for (int n = 0; n < kThreads * kEach; ++n) {
        PObject got;
        ASSERT_TRUE(tray.next(got)) << "after " << n;
        const auto t = static_cast<int>(got["session_id"].asUInt64());
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(static_cast<int>(got["seq"].asUInt64()), next_seq[t]) << "thread " << t;
        next_seq[t] = static_cast<int>(got["seq"].asUInt64()) + 1;
        EXPECT_EQ(got["ipc_token"].asString().str(), kToken);
    }
    for (std::thread& th : threads) {
        th.join();
    }
    EXPECT_EQ(link.connectionCount(), 1u);
    EXPECT_EQ(tray.kept(), 1u);
}

TEST(UiReportLinkTest, ATrayThatRestartsIsReachedAgain) {
    wirebytes::LogCapture log({"channel_ui_debug"});
    TempDir dir;
    TrayPort tray(dir.file("ui.sock"));
    UiReportLink link;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(link.post(tray.target(), report(1, i), kToken), 0);
    }
    for (int i = 0; i < 3; ++i) {
        PObject got;
        ASSERT_TRUE(tray.next(got));
        EXPECT_EQ(got["seq"].asUInt64(), static_cast<uint64_t>(i));
    }

    // Down: what is reported meanwhile is logged and dropped, not held back for later.
    tray.close();
    ASSERT_EQ(link.post(tray.target(), report(1, 100), kToken), 0);
    ASSERT_TRUE(link.flush(60s));
    EXPECT_NE(log.text().find("\"path\": \"/f100\", \"seq\": 100, \"session_id\": 1}) is not sent"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find(kToken), std::string::npos);

    // Back: the next report goes over a new connection.
    tray.reopen();
    ASSERT_EQ(link.post(tray.target(), report(1, 3), kToken), 0);
    PObject got;
    ASSERT_TRUE(tray.next(got));
    EXPECT_EQ(got["seq"].asUInt64(), 3u);
    EXPECT_EQ(link.connectionCount(), 2u);
    tray.idle(200ms);
    EXPECT_EQ(tray.kept(), 1u);
}

// The tray restarts while the daemon is quiet: the first reports after it are not lost in the
// connection the old tray closed (on TCP and on a socket path).
TEST(UiReportLinkTest, AConnectionTheTrayClosedIsNotWrittenInto) {
    TempDir dir;
    for (const bool by_path : {false, true}) {
        SCOPED_TRACE(by_path ? "socket path" : "tcp");
        auto made = by_path ? std::make_unique<TrayPort>(dir.file("ui.sock"))
                            : std::make_unique<TrayPort>();
        TrayPort& tray = *made;
        UiReportLink link;
        ASSERT_EQ(link.post(tray.target(), report(1, 0), kToken), 0);
        PObject got;
        ASSERT_TRUE(tray.next(got));
        if (by_path) {
            tray.close();
            tray.reopen();
        } else {
            // A TCP port stays taken for a while: the tray's intake closes the connection
            // (quiet too long, in this test at once) and goes on listening.
            tray.dropConnections();
        }
        for (int i = 1; i <= 2; ++i) {
            ASSERT_EQ(link.post(tray.target(), report(1, i), kToken), 0);
            ASSERT_TRUE(tray.next(got)) << i;
            EXPECT_EQ(got["seq"].asUInt64(), static_cast<uint64_t>(i));
        }
        EXPECT_EQ(link.connectionCount(), 2u);
    }
}

TEST(UiReportLinkTest, AQuietConnectionIsClosedByTheLinkAndMadeAgainWhenNeeded) {
    UiReportLink::Limits limits;
    limits.quiet = 200ms;
    LoopbackListener tray;
    ASSERT_TRUE(tray.ok());
    UiReportLink link(limits);
    ASSERT_EQ(link.post(at(tray.port()), report(1, 0), ""), 0);
    PObject got;
    ASSERT_TRUE(tray.receive(got));
    EXPECT_FALSE(got.hasMember("ipc_token")) << "no token configured, none sent";
    // The link ends the stream in order: the tray reads its end.
    ASSERT_TRUE(waitFor(
        [&] {
            (void)tray.receive(got, 20);
            return tray.openConnections() == 0;
        },
        60000));
    ASSERT_EQ(link.post(at(tray.port()), report(1, 1), ""), 0);
    ASSERT_TRUE(tray.receive(got));
    EXPECT_EQ(got["seq"].asUInt64(), 1u);
    EXPECT_EQ(link.connectionCount(), 2u);
}

TEST(UiReportLinkTest, EachReportGoesToItsOwnTargetInOrder) {
    LoopbackListener a;
    LoopbackListener b;
    TempDir dir;
    LoopbackListener by_path(dir.file("ui.sock"));
    ASSERT_TRUE(a.ok() && b.ok() && by_path.ok());
    UiReportLink::Target path_target;
    path_target.socket_path = dir.file("ui.sock");
    path_target.port = a.port(); // the socket path wins
    UiReportLink link;
    const std::vector<std::pair<UiReportLink::Target, LoopbackListener*>> sends = {
        {at(a.port()), &a}, {at(a.port()), &a}, {at(b.port()), &b},
        {path_target, &by_path}, {at(a.port()), &a},
    };
    for (size_t i = 0; i < sends.size(); ++i) {
        ASSERT_EQ(link.post(sends[i].first, report(1, static_cast<int>(i)), kToken), 0);
    }
    for (size_t i = 0; i < sends.size(); ++i) {
        PObject got;
        ASSERT_TRUE(sends[i].second->receive(got)) << i;
        EXPECT_EQ(got["seq"].asUInt64(), i);
    }
    EXPECT_EQ(link.connectionCount(), 4u);
}

// A tray that accepts the connection and then reads nothing (stopped): the link's write waits
// out its limit, a reporter is held back for Limits::room_wait at most, and once such a wait
// ran out the next ones drop at once.
TEST(UiReportLinkTest, ATrayThatStopsReadingNeverHoldsReportersLong) {
    wirebytes::LogCapture log({"channel_ui_debug"});
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // A small receive buffer (the accepted connection takes the listener's), so that the stream
    // stops after a few megabytes.
    const int small = 4096;
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small)), 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(fd, 8), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int port = ntohs(addr.sin_port);

    UiReportLink::Limits limits;
    limits.max_queued = 4;
    limits.room_wait = 1s;
    limits.stop_grace = 1s;
    UiReportLink link(limits);
    const std::string padding(60000, 'p'); // a string carries 65535 bytes at most
    const auto post = [&](int i) {
        PObject msg = report(1, i);
        msg["padding"] = padding;
        return link.post(at(port), msg, kToken);
    };
    ASSERT_EQ(post(0), 0);
    const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); // and never read
    ASSERT_GE(accepted, 0);
    // Until the first report is dropped: the buffers are full, the link waits in its write and
    // a reporter's wait for room ran out.
    int i = 1;
    while (i < 2000 && post(i) == 0) {
        ++i;
    }
    ASSERT_LT(i, 2000) << "no report was ever dropped";
    // The next ones do not wait again (had each waited, this would take 20 seconds).
    constexpr int kAfter = 20;
    const auto start = std::chrono::steady_clock::now();
    int dropped = 0;
    for (int k = 1; k <= kAfter; ++k) {
        dropped += post(i + k) != 0 ? 1 : 0;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kAfter * limits.room_wait / 2);
    EXPECT_GT(dropped, kAfter / 2);
    link.stop();
    const std::string text = log.text();
    EXPECT_NE(text.find("reports wait for the tray application already"), std::string::npos);
    EXPECT_NE(text.find("is not sent"), std::string::npos);
    EXPECT_EQ(text.find(kToken), std::string::npos);
    ::close(accepted);
    ::close(fd);
}

// A child forked from a reporting process (tests run a worker as another user so) has no link
// thread and may end right after it reported: it writes its reports itself, and the parent's
// link goes on as before.
TEST(UiReportLinkTest, AForkedChildWritesItsReportsItself) {
    TrayPort tray;
    UiReportLink& link = UiReportLink::shared();
    ASSERT_EQ(link.post(tray.target(), report(1, 0), kToken), 0);
    PObject got;
    ASSERT_TRUE(tray.next(got));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failed = 0;
        for (int i = 1; i <= 3; ++i) {
            failed += link.post(tray.target(), report(2, i), kToken) != 0 ? 1 : 0;
        }
        ::_exit(failed); // no flush, no destructors: the reports are out already
    }
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(tray.next(got)) << i;
        EXPECT_EQ(got["session_id"].asUInt64(), 2u);
        EXPECT_EQ(got["seq"].asUInt64(), static_cast<uint64_t>(i));
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(link.post(tray.target(), report(1, 4), kToken), 0);
    ASSERT_TRUE(tray.next(got));
    EXPECT_EQ(got["seq"].asUInt64(), 4u);
}

TEST(UiReportLinkTest, StopWritesWhatIsQueuedAndRefusesLaterReports) {
    wirebytes::LogCapture log({"channel_ui_debug"});
    LoopbackListener tray;
    ASSERT_TRUE(tray.ok());
    UiReportLink link;
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(link.post(at(tray.port()), report(1, i), kToken), 0);
    }
    link.stop();
    EXPECT_EQ(link.post(at(tray.port()), report(1, 50), kToken), -1);
    for (int i = 0; i < 50; ++i) {
        PObject got;
        ASSERT_TRUE(tray.receive(got)) << i;
        EXPECT_EQ(got["seq"].asUInt64(), static_cast<uint64_t>(i));
    }
    EXPECT_NE(log.text().find("the report link is stopped"), std::string::npos);
    EXPECT_NE(log.text().find("\"seq\": 50, \"session_id\": 1}) is not sent"), std::string::npos);
    // The connection was handed to the closer in order: the tray sees the end of the stream.
    PObject more;
    EXPECT_TRUE(waitFor(
        [&] {
            (void)tray.receive(more, 20);
            return tray.openConnections() == 0;
        },
        60000));
}

} // namespace
