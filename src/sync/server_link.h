// Server link helpers shared by the tasks that talk to the storage server (the workers and the
// two syncers): the TLS upgrade of a freshly opened channel and the pooled-channel runner.
// Free functions without state; the channel, connection and callbacks are the caller's.
// Called on the calling task's own thread; the pool takes its own lock (see connection_manager.h).
#pragma once

#include "core/ustring.h"

#include <cstdint>
#include <functional>

class Channel;
class Connection;
class PObject;
struct ConnectionInfo;

// The name the server's certificate must match: the server as the user gave it, without a
// ":port" it may carry (a relay identifier is taken as it stands).
ustring CertificateHostName(const ConnectionInfo& info);

// The "connect" request that binds a freshly opened channel to the view for the session.
void InitConnectRequest(PObject& request, const ustring& session, uint64_t view_id);
// The server's build as an accepted "connect" reply names it (2402 for a reply without
// "server": the builds before it sent none).
unsigned long ServerBuildOf(const PObject& reply);

// Which step of the TLS upgrade failed.
enum class TlsUpgradeStep { kNone, kRequest, kHandshake };

// Asks the server to turn the open channel into TLS ("encrypt_channel", command 22) and makes
// the client side of the handshake, the server's certificate checked against the CA bundle and
// CertificateHostName unless the connection allows an untrusted certificate. abort_flag (may be
// null) is on the channel for the exchange and taken off afterwards. 0, or the negative result
// of the step named in `failed` (ERR_SSL_VERIFY_FAIL when the certificate was refused); the
// caller logs, maps and closes the channel.
int UpgradeChannelToTls(Channel& channel, const ConnectionInfo& info, int* abort_flag,
                        TlsUpgradeStep& failed);

// One request on a pooled channel of the connection: a channel is taken (waiting while none is
// ready), connected with `connect` when it has expired or the server ended it while it rested
// (a server started again: no request goes out on a dead connection), used by `exchange`, and
// given back with the lifetime the reply grants ("alive" of response; absent or 0 closes it). A
// failed connect or exchange closes the channel (the next taker reconnects). on_connect_failure
// hears the connect result before the channel goes back. 0, or the negative result of the
// failed step.
struct PooledExchange {
    std::function<int(Channel&)> connect;
    std::function<int(Channel&)> exchange;
    std::function<void(int)> on_connect_failure;
};
int RunOnPooledChannel(Connection& connection, const PObject& response,
                       const PooledExchange& steps);
