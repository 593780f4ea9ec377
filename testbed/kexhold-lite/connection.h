// ServeConnection: one client connection of the stand-in, request after request.
// Runs on a thread of its own per connection; the socket is its own and closed at the end.
// Shares only ServerState (self-guarded) and the read-only ServerConfig.
//
// Each round reads a packet header, reads the request in the form the command uses, applies
// the injected faults, answers, and turns the channel into TLS when the request asked for it.
#pragma once

#include "server_config.h"
#include "server_state.h"

#include <string>

// Serves the connected socket fd until the client closes it or a request fails.
void ServeConnection(int fd, ServerState& state, const ServerConfig& config, int listen_port);

// Opens (creates, 0600, appends to) the request trace: one line per request,
//   <action> <command> <tls|clear> in=<bytes> out=<bytes> [delay=<ms>] t0=<ms> tread=<ms> t1=<ms>
//   cpu=<ms>
// the action as the request named it ("-" for a section-form request or an unreadable one),
// the channel's mode when the request arrived, and the bytes of the request (its header
// included) and of the reply; under --jitter " delay=<ms>", the time the reply was held back.
// t0, tread and t1 are points of the monotonic clock in milliseconds (three decimals): its
// header arrived, the request was read whole (t0 when it could not be read), the reply was
// sent; so tread - t0 is the time the request took to come in and t1 - tread the stand-in's
// own work and the reply. cpu is the CPU time the connection's thread spent on the request from
// t0 to t1 (helper threads and programs it ran not included): far below t1 - t0, the stand-in
// was waiting for its peer. false with the reason in why.
bool OpenTrace(const std::string& path, std::string& why);

// Prints one line on standard output at once (lines of different threads never mix).
void Announce(const char* format, ...) __attribute__((format(printf, 1, 2)));
