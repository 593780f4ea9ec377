// The relay tunnel handshake: over an established TLS connection to a relay endpoint, one
// upgrade request names the target and carries the token; the relay's answer says whether it
// now carries the target's bytes. The relay's host name is a process-wide setting.
// Free functions; each call works on the caller's TLS connection and its own buffers. The
// host-name setting is guarded by its own mutex and meant to be set at start-up. Reentrant.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The statuses the relay sends, and the client's own failures (negative).
enum MARVTUNNEL_RESULT {
    MARVTUNNEL_OK = 0,
    MARVTUNNEL_ERR_UNKNOWN = 400,
    MARVTUNNEL_ERR_BAD_TARGET = 401,   // the relay will not serve the target
    MARVTUNNEL_ERR_CONN_FAILED = 402,  // the relay's connection to the target failed
    MARVTUNNEL_ERR_CONN_TIMEOUT = 403, // the relay's connection to the target timed out
    // The request cannot be made: no connection, a target host holding a control character or
    // a blank, a port outside 0..65535, or a request longer than 1023 bytes.
    MARVTUNNEL_CLIENT_BAD_REQUEST = -400,
    MARVTUNNEL_CLIENT_SEND_FAILED = -402,
    MARVTUNNEL_CLIENT_SEND_TIMEOUT = -403,
    // The answer ended (empty line or closed connection) without an "X-Target-Status" line.
    MARVTUNNEL_CLIENT_NO_STATUS = -404,
    // The answer could not be read: silence past the limit, a read failure, or an answer that
    // is too long.
    MARVTUNNEL_CLIENT_READ_FAILED = -405,
};

// The built-in relay host name, the default of the setting.
extern const char* const kDefaultRelayHostName;
// The name that goes into the request's "Host:" line and that the relay's certificate must
// match.
void SetRelayHostName(const std::string& name);
std::string GetRelayHostName();

// Sends the upgrade request for target_host:target_port and reads the relay's answer up to its
// empty line, never further, so the target's bytes stay in the socket. Waits for the answer in
// slices of slice_sec + slice_usec, giving up after limit seconds of silence (0: after one
// slice). The relay's status (0: the socket now carries the target), or a negative
// MARVTUNNEL_CLIENT_ code. A status of 0 counts only with a complete answer. The TLS
// connection is neither closed nor freed.
[[nodiscard]] int MARVTunnelClientHandshake(SSL* ssl, const char* target_host, int target_port,
                                            int slice_sec, int slice_usec, uint32_t limit);
// Writes the whole buffer through TLS, waiting in slices. 0; MARVTUNNEL_CLIENT_SEND_FAILED;
// MARVTUNNEL_CLIENT_SEND_TIMEOUT (limit seconds without progress; 0: one slice).
[[nodiscard]] int MARVTunnelNonBlockingWrite(SSL* ssl, const char* buffer, size_t length,
                                             int slice_sec, int slice_usec, uint32_t limit);
// The request text for a target (with a fresh token). 0, or MARVTUNNEL_CLIENT_BAD_REQUEST.
[[nodiscard]] int MARVTunnelClientRequest(const char* target_host, int target_port,
                                          std::string& out);
