// IPCSender: the connecting end for objects the daemon sends on its own: one object per
// connection (the port report, post), or many in a row on a connection kept for them (the
// reports to the tray application, sendBytes).
// Owned by the thread that builds it, for one message or for as long as it keeps the
// connection; destroying it closes the connection (post and lingerClose hand it to the
// lingering closer instead).
// Not thread-safe: one thread uses an instance. Nothing here is locked.
#pragma once

#include "loopback/lingering_closer.h"
#include "wire/channel.h"
#include "wire/pobject.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class IPCSender {
public:
    // The peer is a local program that may be slow or gone: connecting and sending one object
    // together get this long, so a tray application that stops accepting cannot hold the
    // thread that reports to it (a worker finishing an event, the message thread).
    static constexpr uint32_t kTimeoutSeconds = 5;
    // Each ring of the sender's channel. The objects sent here are a few hundred bytes, and a
    // longer one goes out in ring-sized pieces: the channel's usual 80 KiB rings cost every
    // message a heap grow and trim (page faults, and a flush of every core's address cache).
    static constexpr size_t kRingBytes = 8192;

    IPCSender();
    virtual ~IPCSender();
    IPCSender(const IPCSender&) = delete;
    IPCSender& operator=(const IPCSender&) = delete;

    // Connects to 127.0.0.1:port (a port outside 0 to 65535 fails); the time limit starts
    // here. 0, or -1 on any failure.
    [[nodiscard]] int connect(int port);
    // Connects to the Unix-domain socket at path. 0 or -1.
    [[nodiscard]] int connect(const std::string& path);
    // Adopts a connected socket (linger and non-blocking mode). 0 or -1.
    [[nodiscard]] int assign(int fd);
    // Encodes msg and flushes; then, with wait_reply, reads one object into reply.
    // 0, or -1 when sending or receiving failed.
    [[nodiscard]] virtual int send(const PObject& msg, bool wait_reply, PObject& reply);
    [[nodiscard]] virtual int send(const PObject& msg);
    // Sends msg, which gets no reply, and hands the connection to closer, which keeps this end
    // open until the receiver has closed its own (see lingering_closer.h: a sender that closed
    // first would read as another user's to a receiver that checks who sent it). Returns at
    // once, unless the closer's window of unread messages is full (it then waits for a
    // receiver to catch up, a few seconds at most); this sender is closed afterwards. 0, or -1
    // when sending failed.
    [[nodiscard]] int post(const PObject& msg,
                           LingeringCloser& closer = LingeringCloser::shared());
    [[nodiscard]] virtual int recv(PObject& reply);
    void close();

    // For a connection kept for many objects. Writes bytes (encoded objects, see
    // encodeControlRequest) within kTimeoutSeconds from this call; sent tells how many bytes left,
    // so that the caller knows which objects are out when it fails. 0, or -1 (the connection is
    // then of no further use: an object may be cut).
    [[nodiscard]] int sendBytes(std::string_view bytes, size_t& sent);
    // True when the receiver closed its end or the connection failed. A receiver of one-way
    // objects never writes, so anything to read (the end of the stream included) says so.
    [[nodiscard]] bool peerGone() const;
    // Hands the connection, all sent, to closer without another object (see post); this sender
    // is closed afterwards. False when it could not be handed over (it is closed then).
    [[nodiscard]] bool lingerClose(LingeringCloser& closer = LingeringCloser::shared());

private:
    Channel c;
};
