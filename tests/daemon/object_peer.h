// LoopbackListener and exchange(): the test's side of the daemon's local protocol: a listener
// standing where the tray application's UI port is (TCP on a free loopback port, or a Unix
// socket) that decodes one object per connection, a client that sends one control request and
// reads the reply, and raw connections for peers that misbehave.
// Owned by one test; the listener closes (and removes its socket file) on destruction.
// Not thread-safe: one test thread uses an instance.
#pragma once

#include "wire/channel.h"
#include "wire/pobject.h"
#include "wire/pstream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

class LoopbackListener {
public:
    // Listens on 127.0.0.1 at a port the system picks, with room for backlog connections not
    // yet accepted.
    explicit LoopbackListener(int backlog = 16) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::listen(m_fd, backlog) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            closeFd();
            return;
        }
        m_port = ntohs(addr.sin_port);
    }
    // Listens on a Unix-domain socket at path.
    explicit LoopbackListener(const std::string& path) : m_path(path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::listen(m_fd, 16) != 0) {
            closeFd();
        }
    }
    ~LoopbackListener() {
        closeFd();
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool ok() const { return m_fd >= 0; }
    int port() const { return m_port; }

    // Waits up to timeout_ms for one connection and decodes one object from it. True when an
    // object arrived.
    bool receive(PObject& out, int timeout_ms = 60000) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) {
            return false;
        }
        const int sock = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (sock < 0) {
            return false;
        }
        Channel ch(Channel::kDefaultCapacity);
        if (ch.Open(sock, true) != 0) {
            ::close(sock);
            return false;
        }
        PStream stream;
        out.clear();
        return stream.Recv(ch, out) == PStream::ERR_OK;
    }

private:
    void closeFd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
    }

    int m_fd = -1;
    int m_port = 0;
    std::string m_path;
};

// A loopback port with no listener behind it (connections are refused).
inline int closedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

enum class Exchange { REPLIED, CLOSED_WITHOUT_REPLY, NOT_SENT };

// Sends request to 127.0.0.1:port and reads one reply object, waiting at most idle_seconds
// for each step (the channel's idle limit).
inline Exchange exchange(int port, const PObject& request, PObject& reply,
                         uint32_t idle_seconds = 60) {
    Channel ch(Channel::kDefaultCapacity);
    ch.SetTimeout(idle_seconds);
    if (ch.Open("127.0.0.1", port) != 0) {
        return Exchange::NOT_SENT;
    }
    PStream stream;
    if (stream.Send(ch, request) != PStream::ERR_OK) {
        return Exchange::NOT_SENT;
    }
    reply.clear();
    return stream.Recv(ch, reply) == PStream::ERR_OK ? Exchange::REPLIED
                                                     : Exchange::CLOSED_WITHOUT_REPLY;
}

// A plain blocking TCP connection to 127.0.0.1:port; -1 on failure.
inline int rawConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Connections waiting in the accept queue of the loopback listener on port (the receive-queue
// column of a listening socket in /proc/net/tcp); -1 when no such listener is found.
inline int acceptQueueLength(int port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char local[32];
    std::snprintf(local, sizeof(local), "0100007F:%04X", port);
    while (std::getline(in, line)) {
        char address[64] = {};
        char state[8] = {};
        unsigned tx = 0;
        unsigned rx = 0;
        if (std::sscanf(line.c_str(), " %*d: %63s %*s %7s %x:%x", address, state, &tx, &rx) == 4 &&
            local == std::string(address) && std::string(state) == "0A") {
            return static_cast<int>(rx);
        }
    }
    return -1;
}

// Polls condition every 10 ms until it holds or timeout_ms passed; whether it held.
template <typename Condition> bool waitFor(Condition condition, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        ::poll(nullptr, 0, 10);
    }
}

// Waits (bounded) until the listener on port has taken every connection off its accept queue.
inline bool waitUntilAccepted(int port, int timeout_ms = 60000) {
    return waitFor([port] { return acceptQueueLength(port) == 0; }, timeout_ms);
}

// True when the peer closed (or reset) the connection within timeout_ms.
inline bool peerClosed(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) {
        return false;
    }
    char buf[256];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return true;
        }
        if (n < 0) {
            return false; // readable but nothing: not closed
        }
    }
}
