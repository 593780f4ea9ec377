// The HTTP proxy client: opens a TCP connection through an HTTP proxy to a target with the
// CONNECT method and hands back the socket, ready to carry the target's bytes. The building
// blocks (connect, send, line and answer reading, body skipping) are here; the schemes and the
// automatic choice among them are in proxy_auth.h.
// Free functions without state besides the log callback; a returned socket is the caller's.
// Reentrant: each call works on its own sockets and buffers. All waits use poll in 2-second
// slices, so any descriptor number is safe.
#pragma once

#include "wire/proxy/http_answer.h"
#include "wire/proxy/proxy_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The time budget every caller passes: five 2-second slices per wait, and a sixth miss fails.
constexpr int kProxyTimeoutTotal = 10;
// A body that the client skips (an error page) is never longer than this.
constexpr uint64_t kProxyMaxSkippedBody = 1 << 20;
// Requests never grow past this.
constexpr size_t kProxyMaxRequest = 8192;

// Opens the tunnel to target through server. AuthType PROXY_AUTO_AUTH runs the automatic
// choice; any other type that scheme alone. The connected socket (non-blocking, 1 s linger,
// no-delay), -6 for a missing or empty proxy or target address, or -2 when connecting or
// authenticating failed. chosen (when given) receives the scheme that opened the tunnel.
[[nodiscard]] int MARVProxyTunnelOpen(const PROXY_SERVER_INFO* server,
                                      const PROXY_TARGET_INFO* target, const PROXY_AUTH_INFO* auth,
                                      PROXY_AUTH_TYPE* chosen = nullptr);
// Shuts the socket down both ways and closes it.
void MARVProxyTunnelClose(int sock);

// Connects to the proxy (name resolved, first IPv4 address). The socket, or -1.
[[nodiscard]] int MARVProxyConnect(const char* proxy, uint16_t port);

// One scheme on a fresh connection. The tunnelled socket; -1 (no connection to the proxy), -2
// (the scheme failed), -3 (no such scheme), -6 (missing argument).
[[nodiscard]] int HandleProxyAuthByProto(const PROXY_SERVER_INFO* server,
                                         const PROXY_TARGET_INFO* target,
                                         const MARV_PROXY_AUTH_DATA* credentials,
                                         PROXY_AUTH_TYPE type);

// Sends the whole buffer, waiting for writability in slices of timeout_total / 5 seconds; the
// sixth wait without progress fails. 0 or -1.
[[nodiscard]] int MARVProxyClientPacketSend(int sock, const char* buffer, size_t length,
                                            int timeout_total);
// Takes one line from the socket, through its "\n" and never further, so the bytes after an
// answer stay in the socket. The length with the "\n" (buf is terminated); -1 on a failure,
// time-out or closed connection; -8 when size - 1 bytes came without a "\n".
[[nodiscard]] int MARVProxyClientReadOneLine(int sock, char* buf, int size, int timeout_total);
// Reads the status line and the header lines of one answer into head. 0; -1 when a line cannot
// be read; kHttpMalformed (-5) for a missing status, an overlong line or too many headers.
[[nodiscard]] int MARVProxyClientReadHttpAnswer(int sock, HttpAnswerHead& head);
// Reads the status line alone: the code; -1 when no line could be read; -5 without a code.
[[nodiscard]] int MARVProxyGetHttpResponseCode(int sock);
// Discards exactly length bytes. 0 or -1.
[[nodiscard]] int MARVProxyClientClearHttpContentByLength(int sock, uint64_t length,
                                                          int timeout_total);
// Discards the body of a non-2xx answer: by its Content-Length, in chunks, to the end of a
// connection that the answer closes, or nothing when it announces none. 0, or -1 when the
// body cannot be read whole (or is malformed or longer than kProxyMaxSkippedBody).
[[nodiscard]] int MARVProxyClientSkipHttpBody(int sock, const HttpAnswerHead& head,
                                              int timeout_total);

// Reads the proxy's answer to a CONNECT request. 0 when the tunnel is open (200); -6 for bad
// arguments; -1 when the answer cannot be read or its body cannot be skipped; -3 for 407 to no
// or Basic authentication; for the NTLM types a 407 runs the second phase (-2 on failure); -5
// for any other code. offered (when given) receives the schemes a 407 names.
[[nodiscard]] int MARVProxyClientHandleHttpResponse(int sock, PROXY_AUTH_TYPE type,
                                                    const PROXY_TARGET_INFO* target,
                                                    MARV_PROXY_AUTH_DATA* credentials,
                                                    std::vector<std::string>* offered = nullptr);

// The CONNECT request for target, with the authorization line auth_line (empty: none; it must
// end with "\r\n"). 0; -6 for an empty target or one holding a control character or a blank (it
// would inject lines into the request); -1 when the request would pass kProxyMaxRequest.
[[nodiscard]] int MARVProxyClientConnectRequest(const PROXY_TARGET_INFO* target,
                                                const std::string& auth_line, std::string& out);

// Scheme 0: CONNECT without credentials. 0 when the tunnel is open, -1 otherwise.
[[nodiscard]] int MARVProxyClientHandleNoAuth(int sock, MARV_PROXY_AUTH_DATA* credentials,
                                              const PROXY_TARGET_INFO* target);
