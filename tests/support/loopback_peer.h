// Loopback peers for transport tests: an owned descriptor, TCP and Unix-domain listeners on
// free addresses, and blocking helpers that read and write raw bytes on a peer's socket.
// Owned by the test that creates them; each closes its descriptor on destruction.
// A listener is used from one thread at a time; the helpers are plain functions.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace testsupport {

// A descriptor closed on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset(std::exchange(o.m_fd, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Gives up ownership (e.g. to a channel that adopts the socket).
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Waits up to timeout for the events on fd; true when one arrived.
inline bool waitFor(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd p{fd, events, 0};
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) {
            return false;
        }
        int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc > 0) {
            return true;
        }
        if (rc == 0) {
            return false;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// A TCP listener on 127.0.0.1 with a port the kernel picked; backlog as listen(2) takes it (0:
// one connection waits unaccepted, later ones find no room).
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 16) {
        m_fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!m_fd.valid()) {
            throw std::runtime_error(std::string("socket: ") + strerror(errno));
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            ::listen(m_fd.get(), backlog) != 0) {
            throw std::runtime_error(std::string("bind/listen: ") + strerror(errno));
        }
        socklen_t l = sizeof(a);
        ::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&a), &l);
        m_port = ntohs(a.sin_port);
    }

    int port() const { return m_port; }
    int fd() const { return m_fd.get(); }
    // Accepts one connection within timeout; an invalid UniqueFd when none came.
    UniqueFd accept(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        if (!waitFor(m_fd.get(), POLLIN, timeout)) {
            return UniqueFd();
        }
        return UniqueFd(::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    UniqueFd m_fd;
    int m_port = 0;
};

// A loopback port that refuses connections: bound but never listening, so no other process
// can take it while the test runs.
class RefusingPort {
public:
    RefusingPort() {
        m_fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (!m_fd.valid() || ::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            throw std::runtime_error(std::string("bind: ") + strerror(errno));
        }
        socklen_t l = sizeof(a);
        ::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&a), &l);
        m_port = ntohs(a.sin_port);
    }
    int port() const { return m_port; }

private:
    UniqueFd m_fd;
    int m_port = 0;
};

// A Unix-domain stream listener at path (which must not exist yet).
class UnixListener {
public:
    explicit UnixListener(const std::string& path) {
        m_fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (!m_fd.valid() || path.size() >= sizeof(a.sun_path)) {
            throw std::runtime_error("unix socket: bad path " + path);
        }
        memcpy(a.sun_path, path.c_str(), path.size());
        if (::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            ::listen(m_fd.get(), 16) != 0) {
            throw std::runtime_error(std::string("bind/listen: ") + strerror(errno));
        }
    }
    UniqueFd accept(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        if (!waitFor(m_fd.get(), POLLIN, timeout)) {
            return UniqueFd();
        }
        return UniqueFd(::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    UniqueFd m_fd;
};

// A connected TCP pair over loopback: first is the connecting side, second the accepted one.
inline std::pair<UniqueFd, UniqueFd> tcpPair() {
    LoopbackListener l;
    UniqueFd c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(l.port()));
    if (::connect(c.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        throw std::runtime_error(std::string("connect: ") + strerror(errno));
    }
    UniqueFd s = l.accept();
    if (!s.valid()) {
        throw std::runtime_error("accept failed");
    }
    return {std::move(c), std::move(s)};
}

// Writes all of data to a blocking socket; false on failure (never raises SIGPIPE).
inline bool writeAll(int fd, const void* data, size_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}
inline bool writeAll(int fd, const std::string& s) {
    return writeAll(fd, s.data(), s.size());
}

// Reads exactly len bytes within timeout; returns what arrived (shorter on EOF or time-out).
inline std::string readExact(int fd, size_t len,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::string out;
    out.reserve(len);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[65536];
    while (out.size() < len) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitFor(fd, POLLIN, left)) {
            break;
        }
        ssize_t n = ::recv(fd, buf, std::min(sizeof(buf), len - out.size()), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Bytes that can be read at once without waiting (0 when none are queued).
inline size_t readableNow(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) {
        return 0;
    }
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_PEEK | MSG_DONTWAIT);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

} // namespace testsupport
