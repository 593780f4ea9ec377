/*
 * Moves bytes between a channel and its socket, one receive or send per call, and offers these
 * functions as a table through PlainChannelOps. ReadFd and WriteFd share one shape: look at the
 * abort flag, try the system call without blocking, and only on EAGAIN wait one slice in
 * PollWithTimeout before trying again. Both find the socket through the context, a heap-held int
 * that plain_close frees, so no call with that context may follow it.
 */
#include "wire/channel_plain_ops.h"

#include "core/error_codes.h"
#include "core/logger.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const ustring kTag("channel_debug");

// Converts to the int milliseconds poll takes: 2 s and 500000 us give 2500, while 900 us truncates
// to 0, an immediate check. Summing in long long keeps a large tv_sec from overflowing before the
// clamp.
int sliceMillis(const timeval& slice) {
    long long ms = static_cast<long long>(slice.tv_sec) * 1000 + slice.tv_usec / 1000;
    // poll takes a negative timeout as a wait without end, so a negative slice becomes an
    // immediate check instead.
    if (ms < 0) {
        ms = 0;
    }
    return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

} // namespace

int PollWithTimeout(CH_SOCK_T fd, short events, short* revents, timeval slice, int* flag) {
    *revents = 0;
    for (;;) {
        // Looked at on each pass, so a signal that interrupts poll lets the flag end the wait;
        // without one, poll runs on to an event or the end of the slice.
        if (abortFlagIsSet(flag)) {
            return ERR_INT;
        }
        pollfd p{};
        p.fd = fd;
        p.events = events;
        // A fresh slice each time: an interrupted wait starts over after the flag is looked at.
        int rc = poll(&p, 1, sliceMillis(slice));
        if (rc > 0) {
            *revents = p.revents;
            return ERR_OK;
        }
        if (rc == 0) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] channel_plain_ops(%d): poll: timeout\n");
            return ERR_TIMEOUT;
        }
        if (errno == EINTR) {
            continue;
        }
        int err = errno;
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel_plain_ops(%d): poll: %s (%d)\n",
                strerror(err), err);
        return ERR_SYS;
    }
}

int ReadFd(void* context, char* buf, size_t len, timeval slice, int* flag) {
    // recv with a length of 0 can return 0, which the loop below would take for a closed peer.
    if (len == 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel_plain_ops(%d): ReadFd: request 0\n");
        return ERR_INVAL;
    }
    CH_SOCK_T fd = plain_get_fd(context);
    if (fd < 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel_plain_ops(%d): ReadFd: no socket\n");
        return ERR_IO;
    }
    // The receive is tried first and the wait made only when nothing is queued: a busy stream
    // then costs one system call per receive, not two.
    bool waited = false;
    for (;;) {
        if (abortFlagIsSet(flag)) {
            return ERR_INT;
        }
        ssize_t n = recv(fd, buf, len, MSG_DONTWAIT);
        if (n > 0) {
            return static_cast<int>(n);
        }
        if (n == 0) {
            ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel_plain_ops(%d): read: %s\n",
                    "connection closed by peer");
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] channel_plain_ops(%d): Diagnose: poll says the socket is readable "
                    "but actually we can't read ... connection closed?\n");
            return ERR_IO;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            int err = errno;
            ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel_plain_ops(%d): read: %s\n",
                    strerror(err));
            return ERR_IO;
        }
        if (waited) {
            // Readiness without data (e.g. a segment dropped for a bad checksum): no progress in
            // this slice.
            return ERR_TIMEOUT;
        }
        short rev = 0;
        int rc = PollWithTimeout(fd, POLLIN, &rev, slice, flag);
        if (rc < 0) {
            return rc;
        }
        if (rev & POLLNVAL) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] channel_plain_ops(%d): ReadFd: exception set\n");
            return ERR_IO;
        }
        // POLLHUP and POLLERR go on to recv: pending bytes come first, then EOF or the error.
        if (!(rev & (POLLIN | POLLHUP | POLLERR))) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] channel_plain_ops(%d): ReadFd: poll but fd [%d] not ready\n", fd);
            return ERR_SYS;
        }
        // Allows one PollWithTimeout per call: EAGAIN, a poll reporting POLLIN, then EAGAIN again
        // ends in ERR_TIMEOUT, so the loop can't spin on a socket that keeps looking ready.
        waited = true;
    }
}

int WriteFd(void* context, const char* buf, size_t len, timeval slice, int* flag) {
    if (len == 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel_plain_ops(%d): WriteFd: request 0\n");
        return ERR_INVAL;
    }
    CH_SOCK_T fd = plain_get_fd(context);
    if (fd < 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel_plain_ops(%d): WriteFd: no socket\n");
        return ERR_IO;
    }
    bool waited = false;
    for (;;) {
        if (abortFlagIsSet(flag)) {
            return ERR_INT;
        }
        // MSG_NOSIGNAL: a peer that went away gives EPIPE here instead of killing the process.
        ssize_t n = send(fd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
        // May be less than len when the send buffer is short of room: if 3000 of 8000 bytes go
        // out, the caller must continue from buf + 3000.
        if (n > 0) {
            return static_cast<int>(n);
        }
        if (n == 0) {
            ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel_plain_ops(%d): write: %s\n",
                    "nothing sent");
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] channel_plain_ops(%d): Diagnose: poll says the socket is writeable "
                    "but actually we can't write ... connection closed?\n");
            return ERR_IO;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            int err = errno;
            ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel_plain_ops(%d): write: %s\n",
                    strerror(err));
            return ERR_IO;
        }
        if (waited) {
            return ERR_TIMEOUT;
        }
        short rev = 0;
        int rc = PollWithTimeout(fd, POLLOUT, &rev, slice, flag);
        if (rc < 0) {
            return rc;
        }
        // Stricter than ReadFd: a receive can still collect bytes queued before a hang-up, but a
        // send has nothing to gain, so even POLLOUT together with POLLERR ends in ERR_IO.
        if (rev & (POLLNVAL | POLLERR | POLLHUP)) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] channel_plain_ops(%d): WriteFd: exception occurs\n");
            return ERR_IO;
        }
        if (!(rev & POLLOUT)) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] channel_plain_ops(%d): WriteFd: poll but fd [%d] not ready\n", fd);
            return ERR_SYS;
        }
        waited = true;
    }
}

CH_SOCK_T plain_get_fd(void* context) {
    return context == nullptr ? -1 : *static_cast<int*>(context);
}

void plain_close(void* context) {
    if (context == nullptr) {
        return;
    }
    int* holder = static_cast<int*>(context);
    int fd = *holder;
    // A holder with a negative descriptor skips the socket calls but is still freed below.
    if (fd >= 0) {
        // shutdown acts on the connection itself, so it ends even while a duplicate descriptor is
        // open. A failure, such as ENOTCONN, is only logged and the close still follows.
        if (shutdown(fd, SHUT_RDWR) != 0) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] channel_plain_ops(%d): Channel: shutdown: %s\n",
                    strerror(errno));
        }
        // close() is not retried on EINTR: on Linux the descriptor is released either way.
        if (close(fd) != 0) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] channel_plain_ops(%d): Channel: close: %s\n",
                    strerror(errno));
        }
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] channel_plain_ops(%d): Channel: socket %d closed\n",
                fd);
    }
    // Requires a holder made with new int; the caller's pointer dangles from here on.
    delete holder;
}

bool plain_is_invalid(void* context) {
    return context == nullptr || *static_cast<int*>(context) == -1;
}

// Answers false while unread bytes are queued, even if the end of stream already lies behind them:
// with 5 bytes and then a FIN, the peek returns 1 until those 5 are read, and 0 after.
bool plain_peer_ended(void* context) {
    const CH_SOCK_T fd = plain_get_fd(context);
    if (fd < 0) {
        return true;
    }
    char byte = 0;
    ssize_t n = 0;
    do {
        n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0) {
        return true;
    }
    // Only a failed connection counts: a wait (EAGAIN) or anything unexpected leaves it to the
    // exchange to find out.
    return n < 0 && (errno == ECONNRESET || errno == ECONNABORTED || errno == ETIMEDOUT ||
                     errno == EPIPE || errno == ENOTCONN || errno == EHOSTUNREACH ||
                     errno == ENETUNREACH);
}

CHANNEL_OPS PlainChannelOps() {
    // Filled by position, so the order must follow the members of CHANNEL_OPS. Until a context is
    // set, ReadFd and WriteFd return ERR_IO.
    return CHANNEL_OPS{nullptr,     ReadFd,           WriteFd,         plain_get_fd,
                       plain_close, plain_is_invalid, plain_peer_ended};
}
