/*
 * Opens a route to the target through an HTTP proxy and hands the finished socket to the base
 * Channel. Open fills the proxy client's structures from the stored settings, lets
 * MARVProxyTunnelOpen negotiate, and passes the resulting socket to Channel::Open. The scheme in
 * use is recorded after both steps succeed, and Close sets it back to PROXY_AUTO_AUTH. Open
 * refuses a channel that is still open, so Close must come before a second Open.
 */
#include "wire/proxy/proxy_channel.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "wire/proxy/proxy_client.h"

#include <unistd.h>

namespace {

const ustring kTag("channel_debug");

} // namespace

ProxyChannel::ProxyChannel(const ProxyInfo& proxy)
    : Channel(kDefaultCapacity), proxy_address(proxy.proxy_ip), proxy_port(proxy.proxy_port),
      user_name(proxy.user_name), user_password(proxy.password), user_domain(proxy.domain),
      user_host(proxy.host), m_used_auth(PROXY_AUTO_AUTH) {}

ProxyChannel::~ProxyChannel() {
    ProxyChannel::Close();
}

int ProxyChannel::Open(const char* ip, int port) {
    // Port 0 passes this check; 65535 is the largest value that survives the cast to uint16_t
    // below.
    if (ip == nullptr || ip[0] == '\0' || port < 0 || port > 65535) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proxy_channel(%d): Open: invalid target %s:%d\n",
                ip ? ip : "(null)", port);
        return ERR_INVAL;
    }
    if (!IsClosed()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proxy_channel(%d): Open: channel already open\n");
        return ERR_INVAL;
    }
    PROXY_SERVER_INFO server;
    server.szProxyAddress = proxy_address;
    server.ProxyPort = proxy_port;
    PROXY_TARGET_INFO target;
    target.szTargetAddress = ip;
    target.TargetPort = static_cast<uint16_t>(port);
    PROXY_AUTH_INFO auth;
    auth.szUserName = user_name;
    auth.szUserPasswd = user_password;
    auth.szUserDomain = user_domain;
    auth.szUserHost = user_host;
    auth.AuthType = PROXY_AUTO_AUTH;
    PROXY_AUTH_TYPE used = PROXY_AUTO_AUTH;
    int sock = MARVProxyTunnelOpen(&server, &target, &auth, &used);
    // Runs before the result is tested, so a failed attempt goes through it too.
    resetRings();
    if (sock < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proxy_channel(%d): ProxyChannel::Open: fail to connect to proxy server "
                "(%s:%d)\n",
                proxy_address.c_str(), static_cast<int>(proxy_port));
        return ERR_IO;
    }
    ORV_LOG(Logger::L_WARNING, kTag,
            "[WARNING] proxy_channel(%d): ProxyChannel::Open: socket %d has been connect to proxy "
            "(%s:%d)\n",
            sock, proxy_address.c_str(), static_cast<int>(proxy_port));
    // The proxy client already made the socket non-blocking with a 1-second linger.
    int rc = Channel::Open(sock, false);
    if (rc != ERR_OK) {
        // The base did not take the socket, so this function still owns it and must close it.
        MARVProxyTunnelClose(sock);
        return ERR_IO;
    }
    m_used_auth = used;
    return ERR_OK;
}

void ProxyChannel::Close() {
    Channel::Close();
    m_used_auth = PROXY_AUTO_AUTH;
}
