// The server side of a channel's TLS upgrade, with the certificate the configuration names for
// this handshake: the main one, or from the Nth handshake on the one of --cert-after.
// Thread-safe: connection threads upgrade at once; with --cert-after the handshakes take turns,
// so that no handshake reads the class-wide certificate of one pair and the key of the other.
#pragma once

#include "server_config.h"

class Channel;

// Counts the handshake and upgrades ch as the server; the channel's own code.
[[nodiscard]] int UpgradeServerChannel(Channel& ch, const ServerConfig& config);
