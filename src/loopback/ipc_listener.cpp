// Waits use poll, never select: select overruns its descriptor set for descriptors at or above
// 1024, which a busy daemon (many inotify watches, channels and databases) reaches.
#include "loopback/ipc_listener.h"

#include "core/logger.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* kTag = "ipc";
constexpr int kBacklog = IPCListener::kBacklog;
constexpr int kMaxPort = 65535;

void logSysError(const char* call) {
    // errno is read before anything else, since the logging call may change it and the text and
    // number logged must belong to the call that failed.
    const int err = errno;
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ipc_listener(%d): %s: %s (%d)\n", call,
            std::strerror(err), err);
}

// The cast keeps only the low 16 bits, so callers check the range first: 65536 would turn into
// port 0, which asks the kernel for any port.
sockaddr_in loopbackAddress(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// The result goes to poll, where a negative wait means forever, so a negative time becomes 0 and a
// huge one the largest int. {1, 500000} gives 1500; less than a millisecond, such as {0, 999},
// gives 0 and poll returns at once.
int timevalToMillis(const timeval& t) {
    const long long ms = static_cast<long long>(t.tv_sec) * 1000 + t.tv_usec / 1000;
    return ms < 0 ? 0 : (ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms));
}

} // namespace

IPCListener::IPCListener() : timeout{3, 0}, fd(-1) {}

IPCListener::~IPCListener() {
    close();
}

int IPCListener::prepare(int port) {
    // Whatever was open (TCP or Unix-domain, with its socket file) goes completely.
    close();
    // Non-blocking, so that a connection which vanishes between isReady and accept gives EAGAIN
    // instead of leaving accept stuck until the next one comes.
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) {
        logSysError("socket");
        fd = -1;
        return -1;
    }
    const int bound = do_bind(fd, port);
    if (bound < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ipc_listener(%d): find available port failed.\n");
        CloseSocket(fd);
        fd = -1;
        return -1;
    }
    if (::listen(fd, kBacklog) != 0) {
        logSysError("listen");
        CloseSocket(fd);
        fd = -1;
        return -1;
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] ipc_listener(%d): listening on port %d\n", bound);
    return bound;
}

int IPCListener::prepare(const std::string& path) {
    if (fd != -1) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] ipc_listener(%d): a listener is open already; '%s' not prepared\n",
                path.c_str());
        return -1;
    }
    const int sock = OpenDomainSocket(path);
    if (sock < 0) {
        return -1;
    }
    fd = sock;
    // Set only once the socket is open: close() takes a non-empty path as the sign that there is a
    // socket file to remove.
    socket_path = path;
    return 0;
}

bool IPCListener::isReady() {
    if (fd == -1) {
        return false;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake_fd, POLLIN, 0}};
    const nfds_t count = m_wake_fd >= 0 ? 2 : 1;
    const int rc = ::poll(fds, count, timevalToMillis(timeout));
    if (rc <= 0) {
        return false; // time-out, or a signal interrupted the wait
    }
    // The wake descriptor is judged first, so it wins even when a connection waits as well; that
    // connection stays queued for a later call. Nothing is read from the descriptor here, so it
    // goes on ending waits until it is drained elsewhere.
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        return false;
    }
    return (fds[0].revents & POLLIN) != 0;
}

int IPCListener::accept() {
    return accept(nullptr);
}

int IPCListener::accept(sockaddr_storage* peer) {
    if (fd == -1) {
        return -1;
    }
    int sock;
    do {
        // accept4 overwrites len with the size of the address, so each retry after a signal starts
        // from the full size again.
        socklen_t len = sizeof(sockaddr_storage);
        sock = ::accept4(fd, reinterpret_cast<sockaddr*>(peer), peer != nullptr ? &len : nullptr,
                         SOCK_CLOEXEC);
    } while (sock < 0 && errno == EINTR);
    // A peer that gave up before we took its connection is no error of ours, and logging it
    // would let anyone write to the log at will; errno stays for the caller.
    if (sock < 0 && errno != ECONNABORTED && errno != EAGAIN && errno != EWOULDBLOCK) {
        // Logging may change errno, and the caller still needs the value accept4 left.
        const int err = errno;
        logSysError("accept");
        errno = err;
    }
    return sock;
}

void IPCListener::close() {
    if (fd == -1) {
        return;
    }
    if (!socket_path.empty()) {
        CloseDomainSocket(fd);
    } else {
        CloseSocket(fd);
    }
    // Both fields are reset, so that a second close() does nothing and a later TCP listener is not
    // closed as a domain socket.
    fd = -1;
    socket_path.clear();
}

// shutdown acts on the socket itself, so the connection or listener ends even where a duplicate of
// the descriptor is still open.
int IPCListener::CloseSocket(int sock) {
    if (sock < 0) {
        return -1;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return 0;
}

int IPCListener::OpenSocket(int port) {
    if (port <= 0 || port > kMaxPort) {
        return -1;
    }
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (sock < 0) {
        logSysError("socket");
        return -1;
    }
    const sockaddr_in addr = loopbackAddress(port);
    if (::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        logSysError("bind");
        CloseSocket(sock);
        return -1;
    }
    if (::listen(sock, kBacklog) != 0) {
        logSysError("listen");
        CloseSocket(sock);
        return -1;
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] ipc_listener(%d): listening on port %d\n", port);
    return sock;
}

int IPCListener::CloseDomainSocket(int sock) {
    if (sock < 0) {
        return -1;
    }
    // A static helper knows only the descriptor, so the path comes from the kernel, which has to
    // be asked before the socket is closed.
    sockaddr_un addr{};
    socklen_t len = sizeof(addr);
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ipc_listener(%d): getsockname: %s (%d).\n",
                std::strerror(err), err);
        ::close(sock);
        return 0;
    }
    ::close(sock);
    // An unbound socket reports an empty path: there is no file to remove.
    if (len > offsetof(sockaddr_un, sun_path) && addr.sun_path[0] != '\0') {
        addr.sun_path[sizeof(addr.sun_path) - 1] = '\0';
        ::unlink(addr.sun_path);
    }
    return 0;
}

int IPCListener::OpenDomainSocket(const std::string& path) {
    sockaddr_un addr{};
    if (path.empty()) {
        return -1;
    }
    // One byte is kept for the terminator: where sun_path holds 108 bytes, as on Linux, a path of
    // 107 fits and one of 108 is refused.
    if (path.size() >= sizeof(addr.sun_path)) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] ipc_listener(%d): socket path too long (%zu bytes, at most %zu): %s\n",
                path.size(), sizeof(addr.sun_path) - 1, path.c_str());
        return -1;
    }
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0) {
        logSysError("socket");
        return -1;
    }
    ::unlink(path.c_str());
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        logSysError("bind");
        // The socket is still unbound here, so no file is removed; after a failed listen below,
        // the same call removes the file that bind made.
        CloseDomainSocket(sock);
        return -1;
    }
    if (::listen(sock, kBacklog) != 0) {
        logSysError("listen");
        CloseDomainSocket(sock);
        return -1;
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] ipc_listener(%d): listening on domain socket '%s'\n",
            path.c_str());
    return sock;
}

int IPCListener::do_bind(int sock, int port) {
    // Port 0 would ask the kernel for any port; the search starts at 1 instead.
    for (int p = port < 1 ? 1 : port;; ++p) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] ipc_listener(%d): Try to bind port: %d\n", p);
        // Checked before the address is built: once 65535 has failed, p is 65536 and the search
        // ends rather than wrapping round to port 0.
        if (p > kMaxPort) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ipc_listener(%d): Port number exceeds 65536\n");
            return -1;
        }
        const sockaddr_in addr = loopbackAddress(p);
        // A failed bind leaves the socket unbound, so the same descriptor can be tried on port
        // after port.
        if (::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
            ORV_LOG(Logger::L_INFO, kTag, "[INFO] ipc_listener(%d): Bind port %d success\n", p);
            return p;
        }
        // A port in use is what the search expects to meet; any other refusal is worth a line.
        if (errno == EADDRINUSE) {
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] ipc_listener(%d): port %d is in use, try next one\n", p);
        } else {
            logSysError("bind");
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] ipc_listener(%d): Bind port %d failed, try next one\n", p);
        }
    }
}
