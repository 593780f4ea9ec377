// RelaySession: one client of the relay stand-in, from the TLS handshake through the upgrade
// answer to the raw byte pump between the client and its target.
// Each session owns its client socket and runs on its own thread; the options are shared
// read-only. The SSL_CTX is shared and only read after start-up.
#pragma once

#include <openssl/types.h>

#include <string>

// How the relay answers, for the client's failure paths.
enum class RelayAnswer {
    Normal,   // connect to the target and report its status
    NoStatus, // answer without an "X-Target-Status" line
    Silent,   // never answer
    Close,    // close right after the request
    Fixed,    // always report fixed_status, never connect
};

struct RelayOptions {
    RelayAnswer answer = RelayAnswer::Normal;
    int fixed_status = 0;
};

// Serves one accepted client socket to its end, then closes it.
void RunRelaySession(SSL_CTX* ctx, int client_fd, const RelayOptions& options);
