#include "loopback/ipc_sender.h"

#include "wire/pstream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

IPCSender::IPCSender() : c(kRingBytes) {
    c.SetTimeout(kTimeoutSeconds);
}

namespace {

void startDeadline(Channel& c) {
    c.SetDeadline(std::chrono::steady_clock::now() +
                  std::chrono::seconds(IPCSender::kTimeoutSeconds));
}

} // namespace

IPCSender::~IPCSender() {
    close();
}

int IPCSender::connect(int port) {
    startDeadline(c);
    // Made here rather than by the channel's own connect: non-blocking from the start and
    // without a lingering close, which a sender that hands its socket on has no use for (two
    // calls fewer per message, and the daemon may send thousands a second).
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int one = 1; // an object longer than the ring leaves without waiting for acks
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) != 0 ||
        c.ConnectWithTimeout(fd, "127.0.0.1", port) != 0 || c.Open(fd, false) != 0) {
        ::close(fd);
        return -1;
    }
    return 0;
}

int IPCSender::connect(const std::string& path) {
    startDeadline(c);
    return c.Open(path.c_str()) == 0 ? 0 : -1;
}

int IPCSender::assign(int fd) {
    return c.Open(fd, true) == 0 ? 0 : -1;
}

int IPCSender::send(const PObject& msg, bool wait_reply, PObject& reply) {
    if (send(msg) != 0) {
        return -1;
    }
    return wait_reply ? recv(reply) : 0;
}

int IPCSender::send(const PObject& msg) {
    PStream stream;
    return stream.Send(c, msg) == PStream::ERR_OK ? 0 : -1;
}

int IPCSender::post(const PObject& msg, LingeringCloser& closer) {
    if (send(msg) != 0) {
        return -1;
    }
    return closer.handOver(c) ? 0 : -1;
}

int IPCSender::recv(PObject& reply) {
    PStream stream;
    return stream.Recv(c, reply) == PStream::ERR_OK ? 0 : -1;
}

void IPCSender::close() {
    c.Close();
}

int IPCSender::sendBytes(std::string_view bytes, size_t& sent) {
    sent = 0;
    if (c.IsClosed()) {
        return -1;
    }
    const int fd = static_cast<int>(c.getFd());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    // Straight to the socket rather than through the channel's ring: the bytes are encoded
    // already, and what the socket took is known to the byte.
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return -1; // the receiver stopped reading
            }
            pollfd p{fd, POLLOUT, 0};
            (void)::poll(&p, 1, static_cast<int>(left.count())); // the send says what came of it
            continue;
        }
        return -1;
    }
    return 0;
}

bool IPCSender::peerGone() const {
    if (c.IsClosed()) {
        return true;
    }
    pollfd p{static_cast<int>(c.getFd()), POLLIN | POLLRDHUP, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    return rc != 0; // readable, hung up or failed; or the look itself failed
}

bool IPCSender::lingerClose(LingeringCloser& closer) {
    return closer.handOver(c);
}
