// Proxy authentication: the schemes of the HTTP proxy client (none, Basic, NTLMv1, NTLMv2) as
// rows of AuthControlList, the NTLM second phase, and the automatic choice among the schemes.
// Free functions without state; each scheme works on the one proxy socket it is handed.
// Reentrant: every call has its own socket, buffers and copy of the credentials.
#pragma once

#include "wire/proxy/http_answer.h"
#include "wire/proxy/proxy_types.h"

// The schemes in table order: none, Basic, NTLMv1, NTLMv2.
extern const MARV_PROXY_AUTH_CONTROL AuthControlList[4];

// 0, or -6 when the target address is missing ("Invalid parameter") or the user name is empty
// ("Need specified user name").
[[nodiscard]] int auth_parameter_valid_check(const MARV_PROXY_AUTH_DATA* credentials,
                                             const PROXY_TARGET_INFO* target);

// Basic: 0; -6 on invalid credentials (also a user name holding ":", which Basic cannot carry);
// -1 when the request cannot be sent; -2 when the answer is not a success.
[[nodiscard]] int MARVProxyClientHandleBASICAuth(int sock, MARV_PROXY_AUTH_DATA* credentials,
                                                 const PROXY_TARGET_INFO* target);
// NTLMv1 and NTLMv2 on one connection (NEGOTIATE, CHALLENGE, AUTHENTICATE): 0; -6 on invalid
// credentials; -1 when the NEGOTIATE request cannot be sent; -2 when the exchange fails.
[[nodiscard]] int MARVProxyClientHandleNTLMv1Auth(int sock, MARV_PROXY_AUTH_DATA* credentials,
                                                  const PROXY_TARGET_INFO* target);
[[nodiscard]] int MARVProxyClientHandleNTLMv2Auth(int sock, MARV_PROXY_AUTH_DATA* credentials,
                                                  const PROXY_TARGET_INFO* target);

// Sends the CONNECT request with the NEGOTIATE message. 0; -4 when the message cannot be made;
// -1 when sending fails.
[[nodiscard]] int send_ntlm_type1_message(int sock, const MARV_PROXY_AUTH_DATA* credentials,
                                          const PROXY_TARGET_INFO* target);
// The second phase after a 407 to the NEGOTIATE request: answers the NTLM challenge of the first
// "Proxy-Authenticate: NTLM <data>" header. 0 when the tunnel is open; -3 without an NTLM
// challenge; -4 when it does not decode or the answer cannot be made or sent; -5 for a
// challenge too short; -2 when the proxy refuses.
[[nodiscard]] int MARVProxyClientHandleNTLMResponse(int sock, const PROXY_TARGET_INFO* target,
                                                    const HttpHeaderList& headers,
                                                    MARV_PROXY_AUTH_DATA* credentials);

// The automatic choice. It first asks for the tunnel without credentials; only when the proxy
// answers 407 does it try, one at a time and each on its own connection, the schemes that the
// answer's "Proxy-Authenticate" headers name, strongest first: NTLMv2, then NTLMv1 when NTLM is
// offered, else Basic when Basic is offered (never Basic to a proxy that offers NTLM). So
// credentials never go to a proxy that did not ask for them. The tunnelled socket, -1 when the
// proxy cannot be reached, -2 when no scheme opened the tunnel, -6 for bad arguments. chosen
// (when given) receives the scheme that opened it.
[[nodiscard]] int HandleProxyAnyAuth(const PROXY_SERVER_INFO* server,
                                     const PROXY_TARGET_INFO* target,
                                     const MARV_PROXY_AUTH_DATA* credentials,
                                     PROXY_AUTH_TYPE* chosen = nullptr);
