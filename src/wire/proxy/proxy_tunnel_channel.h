// ProxyTunnelChannel: a channel whose Open reaches the relay endpoint through an HTTP proxy and
// then the server through the relay tunnel; once open it is an ordinary channel.
// Owned like any Channel; it copies the proxy and tunnel settings it is built from.
// Not thread-safe: one thread at a time, as Channel.
#pragma once

#include "wire/proxy/proxy_channel.h"

#include <cstdint>
#include <string>

class ProxyTunnelChannel : public ProxyChannel {
public:
    ProxyTunnelChannel(const ProxyInfo& proxy, const TunnelInfo& tunnel);
    ~ProxyTunnelChannel() override;

    using Channel::Open;
    // Opens proxy -> relay (tunnel_address:tunnel_port, resolved by the proxy) -> ip:port.
    // 0; ERR_INVAL for a null or empty address, a port outside 0..65535 or an open channel;
    // ERR_IO when any hop fails.
    [[nodiscard]] int Open(const char* ip, int port) override;
    void Close() override;

protected:
    std::string tunnel_address;
    uint16_t tunnel_port;
};
