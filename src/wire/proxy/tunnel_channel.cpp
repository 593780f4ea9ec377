/*
 * Turns a connected socket into a plain byte route to a target by way of a relay. OpenRelayTunnel
 * puts a temporary TLS session on the socket, runs the handshake inside it and drops the session
 * again, leaving the descriptor to its caller. TunnelChannel::Open supplies that descriptor from a
 * direct TCP connection and closes it when the relay part fails. Once InitSSL has succeeded, each
 * step runs only while result is still ERR_OK, so the first failure decides the outcome and every
 * path still reaches the TLS teardown.
 */
#include "wire/proxy/tunnel_channel.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "wire/proxy/tunnel_handshake.h"

#include <openssl/ssl.h>

namespace {

const ustring kTag("channel_debug");

} // namespace

int OpenRelayTunnel(CH_SOCK_T fd, const char* ip, int port, timeval slice, uint32_t limit,
                    int* flag) {
    SSL* ssl = nullptr;
    SSL_CTX* ctx = nullptr;
    // The relay's certificate is always checked, whatever the server connection allows.
    ustring relay_host(GetRelayHostName());
    if (Channel::InitSSL(ssl, ctx, false, false, relay_host) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] tunnel_channel(%d): Open: init ssl failed\n");
        return ERR_IO;
    }
    int result = ERR_OK;
    // Our socket layer sends with MSG_NOSIGNAL and never blocks, like every TLS channel.
    if (Channel::AttachSSLSocket(ssl, fd) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] tunnel_channel(%d): set fd failed\n");
        result = ERR_IO;
    }
    if (result == ERR_OK && Channel::SSLHandshake(ssl, slice, limit, flag) != ERR_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] tunnel_channel(%d): Open to SSL connect to tunnel failed\n");
        result = ERR_IO;
    }
    // Must come before the handshake: the request carries the token, which a relay with the wrong
    // certificate must not receive.
    if (result == ERR_OK && Channel::CheckPeerVerified(ssl) != ERR_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] tunnel_channel(%d): the relay's certificate is not valid for %s\n",
                relay_host.c_str());
        result = ERR_IO;
    }
    if (result == ERR_OK) {
        // Relay statuses such as 402 and the client's negative codes all become ERR_IO; the number
        // itself survives only in the log.
        int code = MARVTunnelClientHandshake(ssl, ip, port, static_cast<int>(slice.tv_sec),
                                             static_cast<int>(slice.tv_usec), limit);
        if (code != MARVTUNNEL_OK) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] tunnel_channel(%d): MARVTunnelClientHandshake: failed, code: %d\n",
                    code);
            result = ERR_IO;
        }
    }
    // Quiet: no close notification, and the socket stays open for the target's bytes.
    Channel::DeinitSSL(ssl, ctx, true);
    return result;
}

TunnelChannel::TunnelChannel(const TunnelInfo& tunnel)
    : Channel(kDefaultCapacity), tunnel_address(tunnel.tunnel_ip), tunnel_port(tunnel.tunnel_port) {
}

TunnelChannel::~TunnelChannel() {
    TunnelChannel::Close();
}

int TunnelChannel::Open(const char* ip, int port) {
    if (ip == nullptr || ip[0] == '\0' || port < 0 || port > 65535) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] tunnel_channel(%d): Open: invalid target %s:%d\n",
                ip ? ip : "(null)", port);
        return ERR_INVAL;
    }
    if (!IsClosed()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] tunnel_channel(%d): Open: channel already open\n");
        return ERR_INVAL;
    }
    // Connects to the relay, not to ip:port; the target is first used in the tunnel handshake.
    if (Channel::Open(tunnel_address.c_str(), tunnel_port) != ERR_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] tunnel_channel(%d): Connect failed (%s:%d)\n",
                tunnel_address.c_str(), static_cast<int>(tunnel_port));
        return ERR_IO;
    }
    if (OpenRelayTunnel(getFd(), ip, port, m_timeout, channel_timeout, flag) != ERR_OK) {
        Channel::Close();
        return ERR_IO;
    }
    resetRings();
    return ERR_OK;
}

void TunnelChannel::Close() {
    Channel::Close();
}
