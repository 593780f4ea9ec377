// TLS channel operations: the CHANNEL_OPS set over an OpenSSL connection object, swapped into a
// channel by Channel::ConvertToSSLChannel (whose TLS members are defined beside these).
// Stateless functions; the context (SSL*) owns its SSL_CTX and the socket once installed.
// Called by the one thread that uses the channel; the abort flag may be set by any thread.
#pragma once

#include "core/ustring.h"
#include "wire/channel.h"

#include <openssl/types.h>
#include <sys/time.h>

#include <cstddef>

// One TLS receive of at most len bytes; decrypted bytes already held are returned without a
// wait. Count > 0; ERR_INVAL (len 0); ERR_IO; ERR_INT; ERR_SYS; ERR_TIMEOUT (slice ran out, or
// the library needs more bytes: try again).
[[nodiscard]] int SSLReadFd(void* context, char* buf, size_t len, timeval slice, int* flag);
// One TLS send of at most len bytes (partial writes allowed, never raises SIGPIPE); codes as
// SSLReadFd.
[[nodiscard]] int SSLWriteFd(void* context, const char* buf, size_t len, timeval slice, int* flag);
// The socket under the connection object, -1 for null.
CH_SOCK_T ssl_channel_get_fd(void* context);
// Sends the close notification, frees the object (and its context), shuts down and closes the
// socket. Null: nothing.
void ssl_channel_close(void* context);
// True for a null object.
bool ssl_channel_is_invalid(void* context);
// True when the peer's close notification, an end of stream or a failure waits on the
// connection; decrypted data waiting, or nothing, makes it false. Takes in what the socket holds
// without waiting (a peek: no byte a read would return is lost). Null counts as ended.
bool ssl_channel_peer_ended(void* context);

// The SHA-256 of a certificate's DER as 64 lower-case hex digits; empty for null or when the
// digest cannot be made.
ustring CertificateSha256Hex(const X509* cert);
// Whether a fingerprint equals a pin, ignoring the case of hex digits; an empty one never does.
bool FingerprintMatchesPin(const ustring& fingerprint, const ustring& pin);

// The TLS operation set with a null context.
CHANNEL_OPS SSLChannelOps();
