// ProxyChannel: a channel whose Open reaches the server through an HTTP proxy (CONNECT, with the
// automatic choice of authentication); once open it is an ordinary channel.
// Owned like any Channel; it copies the proxy settings it is built from.
// Not thread-safe: one thread at a time, as Channel.
#pragma once

#include "wire/channel.h"
#include "wire/connection_info.h"
#include "wire/proxy/proxy_types.h"

#include <cstdint>
#include <string>

class ProxyChannel : public Channel {
public:
    explicit ProxyChannel(const ProxyInfo& proxy);
    ~ProxyChannel() override;

    using Channel::Open;
    // Opens the route to ip:port through the proxy (the proxy resolves ip, which may be a name).
    // 0; ERR_INVAL for a null or empty address, a port outside 0..65535 or an open channel;
    // ERR_IO when the proxy cannot be reached or refuses. After success the channel is in plain
    // mode and its next byte comes from the target.
    [[nodiscard]] int Open(const char* ip, int port) override;
    void Close() override;

    // The scheme that opened the current route (PROXY_AUTO_AUTH while closed).
    PROXY_AUTH_TYPE usedAuthType() const { return m_used_auth; }

protected:
    std::string proxy_address;
    uint16_t proxy_port;
    std::string user_name;
    std::string user_password;
    std::string user_domain;
    std::string user_host;

private:
    PROXY_AUTH_TYPE m_used_auth;
};
