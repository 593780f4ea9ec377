/*
 * Upgrades a channel to TLS as the server, switching the process to a second certificate when the
 * handshake count reaches cert_after.
 */
#include "tls_upgrade.h"

#include "connection.h"
#include "wire/channel.h"

#include <mutex>

int UpgradeServerChannel(Channel& ch, const ServerConfig& config) {
    if (config.cert_after <= 0) {
        return ch.ConvertToSSLChannel(true);
    }
    static std::mutex lock;
    static int handshakes = 0;
    const std::lock_guard<std::mutex> hold(lock);
    // With cert_after 3, the third call switches; later ones keep the new paths.
    if (++handshakes == config.cert_after) {
        Channel::SetCERTPath(config.cert_after_cert);
        Channel::SetPriKeyPath(config.cert_after_key);
        Announce("certificate changed at handshake %d", handshakes);
    }
    return ch.ConvertToSSLChannel(true);
}
