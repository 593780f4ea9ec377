// The local IPC ends (listener, sender) and the loopback token check.
#include "loopback/ipc_listener.h"
#include "loopback/ipc_sender.h"
#include "loopback/ipc_token.h"
#include "daemon/object_peer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A socket bound (not listening) to 127.0.0.1:port, closed on destruction; fd -1 when the port
// was taken.
struct PortHolder {
    explicit PortHolder(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        socklen_t len = sizeof(addr);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        this->port = ntohs(addr.sin_port);
    }
    ~PortHolder() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int fd = -1;
    int port = 0;
};

TEST(IPCListenerTest, TakenPortsAreSkipped) {
    // Two adjacent ports held by the test; other programs may hold ports too, so only the
    // skipping is asserted, not the exact port.
    for (int attempt = 0; attempt < 20; ++attempt) {
        PortHolder first(0);
        ASSERT_GE(first.fd, 0);
        if (first.port >= 65534) {
            continue;
        }
        PortHolder second(first.port + 1);
        if (second.fd < 0) {
            continue;
        }
        IPCListener listener;
        const int port = listener.prepare(first.port);
        ASSERT_GT(port, first.port + 1);
        EXPECT_EQ(listener.getFd() >= 0, true);
        return;
    }
    GTEST_SKIP() << "no two adjacent free ports found";
}

TEST(IPCListenerTest, PortPastTheRangeFailsClosed) {
    PortHolder held(65535);
    if (held.fd < 0) {
        GTEST_SKIP() << "port 65535 is in use by another program";
    }
    IPCListener listener;
    EXPECT_EQ(listener.prepare(65535), -1);
    EXPECT_EQ(listener.getFd(), -1);
    EXPECT_FALSE(listener.isReady());
}

TEST(IPCListenerTest, AcceptsAConnectionAndReadsItsObject) {
    IPCListener listener;
    const int port = listener.prepare(1024);
    ASSERT_GT(port, 0);

    std::thread client([port] {
        IPCSender sender;
        ASSERT_EQ(sender.connect(port), 0);
        PObject msg;
        msg["daemon_port"] = static_cast<uint64_t>(4242);
        ASSERT_EQ(sender.send(msg), 0);
    });
    // A wait long enough for any machine: isReady only returns early when a peer connects.
    listener.setTimeout(timeval{60, 0});
    ASSERT_TRUE(listener.isReady());
    const int sock = listener.accept();
    ASSERT_GE(sock, 0);
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ch.Open(sock, true), 0);
    PStream stream;
    PObject got;
    ASSERT_EQ(stream.Recv(ch, got), PStream::ERR_OK);
    client.join();
    EXPECT_EQ(got["daemon_port"].asUInt64(), 4242u);
}

TEST(IPCListenerTest, ClosedListenerIsNeverReady) {
    IPCListener listener;
    listener.setTimeout(timeval{3600, 0}); // would hang the test if it were waited for
    EXPECT_FALSE(listener.isReady());
    EXPECT_EQ(listener.accept(), -1);
    listener.close();
    listener.close(); // idempotent
}

TEST(IPCListenerTest, WakeDescriptorEndsTheWait) {
    IPCListener listener;
    ASSERT_GT(listener.prepare(1024), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    listener.setWakeFd(fds[0]);
    listener.setTimeout(timeval{3600, 0});
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_FALSE(listener.isReady());
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(IPCListenerTest, DomainSocketReplacesAStaleFileAndRemovesItOnClose) {
    TempDir dir;
    const std::string path = dir.file("ctl.sock");
    std::ofstream(path) << "stale";
    {
        IPCListener listener;
        ASSERT_EQ(listener.prepare(path), 0);
        EXPECT_TRUE(fs::is_socket(path));
        EXPECT_EQ(listener.getSocketPath(), path);

        // A second prepare on the open listener fails and leaves it as it was.
        EXPECT_EQ(listener.prepare(dir.file("other.sock")), -1);
        EXPECT_TRUE(fs::is_socket(path));
        EXPECT_FALSE(fs::exists(dir.file("other.sock")));

        // A client reaches it through the sender.
        IPCSender sender;
        EXPECT_EQ(sender.connect(path), 0);
        listener.close();
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST(IPCListenerTest, TcpPrepareReplacesADomainListenerCompletely) {
    TempDir dir;
    const std::string path = dir.file("ctl.sock");
    IPCListener listener;
    ASSERT_EQ(listener.prepare(path), 0);
    ASSERT_GT(listener.prepare(1024), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(listener.getSocketPath(), "");
}

TEST(IPCListenerTest, DomainPathsThatDoNotFitAreRefused) {
    TempDir dir;
    IPCListener listener;
    EXPECT_EQ(listener.prepare(std::string()), -1);
    const std::string too_long = dir.path() + "/" + std::string(120, 'a');
    EXPECT_EQ(listener.prepare(too_long), -1);
    EXPECT_EQ(listener.getFd(), -1);
}

TEST(IPCListenerTest, BurstsOfConnectionsQueueWhileNoneIsAccepted) {
    // Reconnecting clients must find room in the accept queue while the daemon is busy: the
    // kernel queues up to the listen backlog, and drops connection attempts past it.
    IPCListener listener;
    const int port = listener.prepare(closedLoopbackPort());
    ASSERT_GT(port, 0);
    constexpr int kBurst = 64;
    std::vector<int> clients;
    for (int i = 0; i < kBurst; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << std::strerror(errno);
        clients.push_back(fd);
    }
    // Every one of them completes and waits to be accepted (a backlog of 8 stops at 9).
    EXPECT_TRUE(waitFor([port] { return acceptQueueLength(port) >= kBurst; }, 10000))
        << "queued: " << acceptQueueLength(port);
    for (const int fd : clients) {
        ::close(fd);
    }
}

TEST(IPCSenderTest, SendWithoutWaitingReadsNothing) {
    LoopbackListener peer;
    ASSERT_TRUE(peer.ok());
    IPCSender sender;
    ASSERT_EQ(sender.connect(peer.port()), 0);
    PObject msg;
    msg["notify"] = "error";
    PObject reply;
    reply["untouched"] = "yes";
    // The peer never answers: a read would block until the channel's idle limit.
    EXPECT_EQ(sender.send(msg, false, reply), 0);
    EXPECT_EQ(reply["untouched"].asString().str(), "yes");
    PObject got;
    ASSERT_TRUE(peer.receive(got));
    EXPECT_EQ(got, msg);
}

TEST(IPCSenderTest, ConnectFailuresAreReported) {
    IPCSender sender;
    EXPECT_EQ(sender.connect(closedLoopbackPort()), -1);
    TempDir dir;
    IPCSender by_path;
    EXPECT_EQ(by_path.connect(dir.file("nobody.sock")), -1);
}

TEST(IpcTokenTest, AcceptsExactlyTheConfiguredToken) {
    const ustring token = "6f1c2a9e4b7d3058a1e2c3d4b5a69788";
    const auto with = [](const PObject& value) {
        PObject msg;
        msg["action"] = "get_status";
        msg["ipc_token"] = value;
        return msg;
    };
    PObject no_token;
    no_token["action"] = "get_status";
    const struct {
        const char* name;
        ustring expected;
        PObject msg;
        bool accepted;
    } cases[] = {
        // No token configured: everything passes.
        {"none configured, none sent", ustring(), no_token, true},
        {"none configured, one sent", ustring(), with(PObject("anything")), true},
        // A token configured.
        {"same token", token, with(PObject(token)), true},
        {"last byte differs", token, with(PObject("6f1c2a9e4b7d3058a1e2c3d4b5a69789")), false},
        {"prefix of the token", token, with(PObject("6f1c2a9e")), false},
        {"token plus a byte", token, with(PObject(token + "0")), false},
        {"token, a zero byte and more", token,
         with(PObject(ustring(token.str() + std::string("\0junk", 5)))), false},
        {"empty token sent", token, with(PObject("")), false},
        {"integer token", token, with(PObject(static_cast<uint64_t>(7))), false},
        {"no token sent", token, no_token, false},
        {"not a map", token, PObject(token), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ipcTokenAccepts(c.expected, c.msg), c.accepted);
    }
}

TEST(IpcTokenTest, StampAddsTheTokenOnlyWhenConfigured) {
    PObject msg;
    msg["notify"] = "error";
    stampIpcToken(ustring(), msg);
    EXPECT_FALSE(msg.hasMember("ipc_token"));
    stampIpcToken("t0k", msg);
    EXPECT_EQ(msg["ipc_token"].asString().str(), "t0k");
    // The log rendering never shows it.
    EXPECT_EQ(msg.toString().str().find("t0k"), std::string::npos);
}

} // namespace
