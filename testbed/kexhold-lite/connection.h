// ServeConnection: one client connection of the stand-in, request after request.
// Runs on a thread of its own per connection; the socket is its own and closed at the end.
// Shares only ServerState (self-guarded) and the read-only ServerConfig.
//
// Each round reads a packet header, reads the request in the form the command uses, applies
// the injected faults, answers, and turns the channel into TLS when the request asked for it.
#pragma once

#include "server_config.h"
#include "server_state.h"

// Serves the connected socket fd until the client closes it or a request fails.
void ServeConnection(int fd, ServerState& state, const ServerConfig& config, int listen_port);

// Prints one line on standard output at once (lines of different threads never mix).
void Announce(const char* format, ...) __attribute__((format(printf, 1, 2)));
