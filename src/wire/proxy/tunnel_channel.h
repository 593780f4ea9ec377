// TunnelChannel: a channel whose Open reaches the server through the relay tunnel: TCP to the
// relay endpoint, a short TLS connection that checks the relay's certificate, the tunnel
// handshake, then plain bytes of the target on the same socket.
// Owned like any Channel; it copies the tunnel settings it is built from.
// Not thread-safe: one thread at a time, as Channel.
#pragma once

#include "wire/channel.h"
#include "wire/connection_info.h"

#include <sys/time.h>

#include <cstdint>
#include <string>

// Runs the relay part of a route on a connected, non-blocking socket: TLS with the relay (its
// certificate checked against the CA bundle and the relay host name), the handshake for ip:port,
// then the TLS layer dropped without a close notification. 0 when the socket now carries the
// target's bytes; ERR_IO on any failure (the cause is logged). The socket stays open either way.
[[nodiscard]] int OpenRelayTunnel(CH_SOCK_T fd, const char* ip, int port, timeval slice,
                                  uint32_t limit, int* flag);

class TunnelChannel : public Channel {
public:
    explicit TunnelChannel(const TunnelInfo& tunnel);
    ~TunnelChannel() override;

    using Channel::Open;
    // Opens the route to ip:port through the relay at tunnel_address:tunnel_port (numeric).
    // 0; ERR_INVAL for a null or empty address, a port outside 0..65535 or an open channel;
    // ERR_IO when the relay cannot be reached, its certificate fails or it refuses.
    [[nodiscard]] int Open(const char* ip, int port) override;
    void Close() override;

protected:
    std::string tunnel_address;
    uint16_t tunnel_port;
};
