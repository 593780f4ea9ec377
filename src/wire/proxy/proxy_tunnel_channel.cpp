/*
 * Builds a two-hop route on one socket: the base class connects to the relay through the proxy,
 * then OpenRelayTunnel negotiates on that same descriptor for the final ip and port. Arguments and
 * the closed state are checked before anything connects, and a failure at either hop closes what
 * this call opened.
 */
#include "wire/proxy/proxy_tunnel_channel.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "wire/proxy/tunnel_channel.h"

namespace {

const ustring kTag("channel_debug");

} // namespace

ProxyTunnelChannel::ProxyTunnelChannel(const ProxyInfo& proxy, const TunnelInfo& tunnel)
    : ProxyChannel(proxy), tunnel_address(tunnel.tunnel_ip), tunnel_port(tunnel.tunnel_port) {}

ProxyTunnelChannel::~ProxyTunnelChannel() {
    // Named with its class because a virtual call made during destruction would not reach a
    // further derived class anyway.
    ProxyTunnelChannel::Close();
}

int ProxyTunnelChannel::Open(const char* ip, int port) {
    if (ip == nullptr || ip[0] == '\0' || port < 0 || port > 65535) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proxy_tunnel_channel(%d): Open: invalid target %s:%d\n",
                ip ? ip : "(null)", port);
        return ERR_INVAL;
    }
    if (!IsClosed()) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proxy_tunnel_channel(%d): Open: channel already open\n");
        return ERR_INVAL;
    }
    int result = ERR_OK;
    if (ProxyChannel::Open(tunnel_address.c_str(), tunnel_port) != ERR_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proxy_tunnel_channel(%d): Open proxy failed\n");
        result = ERR_IO;
    } else if (OpenRelayTunnel(getFd(), ip, port, m_timeout, channel_timeout, flag) != ERR_OK) {
        result = ERR_IO;
    }
    if (result != ERR_OK) {
        // OpenRelayTunnel leaves the socket open when it fails, so this is where it gets closed.
        ProxyChannel::Close();
    } else {
        resetRings();
    }
    if (result == ERR_OK) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] proxy_tunnel_channel(%d): ProxyTunnelChannel: ret = %d\n", result);
    } else {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proxy_tunnel_channel(%d): ProxyTunnelChannel: ret = %d\n", result);
    }
    return result;
}

void ProxyTunnelChannel::Close() {
    ProxyChannel::Close();
}
