// IPCListener: the daemon's listening end for control requests, on 127.0.0.1 (first free port
// from a given one upward) or on a Unix-domain socket path.
// Owned by the daemon's entry point for the whole run; closing it (or destroying it) closes the
// socket and removes the socket file of a Unix-domain listener.
// Not thread-safe: the main thread alone uses it. Nothing here is locked.
#pragma once

#include "core/ustring.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <string>

class IPCListener {
public:
    IPCListener();
    ~IPCListener();
    IPCListener(const IPCListener&) = delete;
    IPCListener& operator=(const IPCListener&) = delete;

    // The wait of isReady (3 s after construction).
    void setTimeout(timeval t) { timeout = t; }
    // A descriptor whose readability ends a wait of isReady at once (the daemon's signal pipe);
    // -1: none.
    void setWakeFd(int wake_fd) { m_wake_fd = wake_fd; }
    int wakeFd() const { return m_wake_fd; }
    // Connections the kernel queues for accept (both kinds of listener). Bursts must not find
    // the queue full while the serving thread is busy (or not scheduled) for a moment: a
    // connection that finds it full waits a whole second before it tries again. The daemon's
    // reconnecting clients, and its bursts of notifications to the tray, which may send
    // thousands a second.
    static constexpr int kBacklog = 256;

    // TCP listener on 127.0.0.1 at the first free port from port upward; any open listener is
    // closed first. The bound port, or -1 (listener closed).
    [[nodiscard]] int prepare(int port);
    // Unix-domain listener at path (a stale file there is removed first). 0, or -1: also when a
    // listener is already open (it stays as it was), for an empty path or one too long for a
    // socket address.
    [[nodiscard]] int prepare(const std::string& path);
    // True when a connection is waiting; false when the wait ends without one, when the wake
    // descriptor became readable, on any error and when the listener is closed (at once).
    [[nodiscard]] bool isReady();
    // The connected socket (close-on-exec, blocking), or -1 (also when the listener is closed,
    // and with EAGAIN when no connection waits: the listener never blocks) with errno set; a
    // connection the peer gave up on first (ECONNABORTED) is not logged. With peer, also the
    // peer's address.
    [[nodiscard]] int accept();
    [[nodiscard]] int accept(sockaddr_storage* peer);
    // Closes the listener; idempotent.
    void close();

    int getFd() const { return fd; }
    const std::string& getSocketPath() const { return socket_path; }

    // Socket helpers. Close*: -1 for a negative socket, else 0 (a domain socket also loses its
    // file). Open*: a listening socket, or -1. do_bind: the first port from port upward that
    // binds on 127.0.0.1, or -1 past 65535.
    static int CloseSocket(int sock);
    static int OpenSocket(int port);
    static int CloseDomainSocket(int sock);
    static int OpenDomainSocket(const std::string& path);
    static int do_bind(int sock, int port);

private:
    timeval timeout;
    int fd;
    std::string socket_path; // empty for a TCP listener
    int m_wake_fd = -1;
};
