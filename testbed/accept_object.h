// The stand-ins' one way of taking a peer's object: accept a connection on a listening socket
// (TCP or Unix) and read one object from it. The channel stays open for a reply.
#pragma once

#include "wire/channel.h"
#include "wire/pobject.h"
#include "wire/pstream.h"

#include <sys/socket.h>
#include <unistd.h>

enum class Accepted {
    kNone,       // no connection (accept or the channel failed): nothing to report
    kUnreadable, // a connection whose bytes are not one whole object
    kObject,     // msg holds the object
};

inline Accepted AcceptObject(int listen_fd, Channel& ch, PObject& msg) {
    const int sock = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (sock < 0) {
        return Accepted::kNone;
    }
    if (ch.Open(sock, true) != 0) {
        ::close(sock);
        return Accepted::kNone;
    }
    PStream stream;
    return stream.Recv(ch, msg) == PStream::ERR_OK ? Accepted::kObject : Accepted::kUnreadable;
}
