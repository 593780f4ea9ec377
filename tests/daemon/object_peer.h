// LoopbackListener and exchange(): the test's side of the daemon's local protocol: a listener
// standing where the tray application's UI port is (TCP on a free loopback port, or a Unix
// socket) that decodes the objects of each connection in turn (one, or many on a kept one), a
// client that sends one control request and reads the reply, and raw connections for peers that
// misbehave.
// Owned by one test; the listener closes (and removes its socket file) on destruction.
// Not thread-safe: one test thread uses an instance.
#pragma once

#include "loopback/control_request.h"
#include "wire/channel.h"
#include "wire/pobject.h"
#include "wire/pstream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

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

    // Waits up to timeout_ms for the next object, from a connection kept from an earlier call
    // (a sender may send many objects on one connection, as the daemon's reports go) or from a
    // new one. Connections are read in the order they were accepted, each all it has, so the
    // objects of a sender that moved to a new connection come in the order it sent them. True
    // when an object arrived.
    bool receive(PObject& out, int timeout_ms = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            for (Kept& k : m_kept) {
                if (takeObject(k, out)) {
                    return true;
                }
            }
            std::erase_if(m_kept, [](const Kept& k) { return k.fd < 0 && k.bytes.empty(); });
            std::vector<pollfd> fds{{m_fd, POLLIN, 0}};
            for (const Kept& k : m_kept) {
                fds.push_back({k.fd, POLLIN, 0}); // a closed one (-1) is skipped
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (::poll(fds.data(), fds.size(), std::max<int>(0, static_cast<int>(left.count()))) <=
                0) {
                return false;
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents != 0) {
                    readAll(m_kept[i - 1]);
                }
            }
            if ((fds[0].revents & POLLIN) != 0) {
                const int sock = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (sock >= 0) {
                    m_kept.push_back(Kept{sock, {}});
                    readAll(m_kept.back());
                }
            }
        }
    }

    // Connections accepted and not yet closed by their sender.
    size_t openConnections() const {
        return static_cast<size_t>(
            std::count_if(m_kept.begin(), m_kept.end(), [](const Kept& k) { return k.fd >= 0; }));
    }

private:
    // An accepted connection: what it sent and no object has been taken from yet.
    struct Kept {
        int fd; // -1 once its sender closed it
        std::string bytes;
    };

    // Reads everything k has for now; at the end of the stream k is closed.
    static void readAll(Kept& k) {
        char buf[65536];
        while (k.fd >= 0) {
            const ssize_t n = ::recv(k.fd, buf, sizeof(buf), MSG_DONTWAIT);
            if (n > 0) {
                k.bytes.append(buf, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    ::close(k.fd);
                    k.fd = -1;
                }
                return;
            }
        }
    }

    // Takes the first whole object off k's bytes. Bytes that cannot begin an object are thrown
    // away with the connection.
    static bool takeObject(Kept& k, PObject& out) {
        ControlRequestScanner scanner(size_t{1} << 30, size_t{1} << 24);
        switch (scanner.scan(k.bytes)) {
        case ControlRequestScanner::Result::WHOLE: {
            const bool decoded =
                decodeControlRequest(std::string_view(k.bytes).substr(0, scanner.frameLength()), out);
            k.bytes.erase(0, scanner.frameLength());
            return decoded;
        }
        case ControlRequestScanner::Result::NEED_MORE:
            if (k.fd < 0) {
                k.bytes.clear(); // cut short by its sender
            }
            return false;
        default:
            k.bytes.clear();
            if (k.fd >= 0) {
                ::close(k.fd);
                k.fd = -1;
            }
            return false;
        }
    }

    void closeFd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
        for (Kept& k : m_kept) {
            if (k.fd >= 0) {
                ::close(k.fd);
            }
        }
        m_kept.clear();
    }

    int m_fd = -1;
    int m_port = 0;
    std::string m_path;
    std::vector<Kept> m_kept; // in the order they were accepted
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

// Sends request on the open channel and reads one reply object.
inline Exchange exchangeOn(Channel& ch, const PObject& request, PObject& reply) {
    PStream stream;
    if (stream.Send(ch, request) != PStream::ERR_OK) {
        return Exchange::NOT_SENT;
    }
    reply.clear();
    return stream.Recv(ch, reply) == PStream::ERR_OK ? Exchange::REPLIED
                                                     : Exchange::CLOSED_WITHOUT_REPLY;
}

// Sends request to 127.0.0.1:port and reads one reply object, waiting at most idle_seconds
// for each step (the channel's idle limit).
inline Exchange exchange(int port, const PObject& request, PObject& reply,
                         uint32_t idle_seconds = 60) {
    Channel ch(Channel::kDefaultCapacity);
    ch.SetTimeout(idle_seconds);
    if (ch.Open("127.0.0.1", port) != 0) {
        return Exchange::NOT_SENT;
    }
    return exchangeOn(ch, request, reply);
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
