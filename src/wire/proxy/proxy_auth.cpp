/*
 * Opens a tunnel through an HTTP proxy, logging in only when the proxy asks for it.
 * HandleProxyAnyAuth first sends a request without credentials; if the answer asks for them, it
 * picks schemes from the names offered and tries them in turn. The scheme handlers reached through
 * AuthControlList work on a socket that is already connected, return 0 or a negative code, and
 * leave closing it to their caller. NTLM takes two rounds on that one socket: a NEGOTIATE message
 * goes out first, then the CHALLENGE from the answer's headers is turned into an AUTHENTICATE
 * message.
 */
#include "wire/proxy/proxy_auth.h"

#include "core/base64.h"
#include "wire/proxy/ntlm.h"
#include "wire/proxy/proxy_client.h"
#include "wire/proxy/proxy_log.h"

#include <string>
#include <vector>

// Ties each scheme to its log name and its handler. The handlers share one signature, so a new
// scheme needs a row here and a larger array size.
const MARV_PROXY_AUTH_CONTROL AuthControlList[4] = {
    {PROXY_NO_AUTH, "NO Auth", MARVProxyClientHandleNoAuth},
    {PROXY_BASIC_AUTH, "BASIC Auth", MARVProxyClientHandleBASICAuth},
    {PROXY_NTLM_AUTH, "NTLMv1 Auth", MARVProxyClientHandleNTLMv1Auth},
    {PROXY_NTLMv2_AUTH, "NTLMv2 Auth", MARVProxyClientHandleNTLMv2Auth},
};

namespace {

// Searches by type and not by position, so it does not depend on the row order. A type without a
// row still gives a printable name.
const char* schemeName(PROXY_AUTH_TYPE type) {
    for (const MARV_PROXY_AUTH_CONTROL& row : AuthControlList) {
        if (row.type == type) {
            return row.auth_str;
        }
    }
    return "unknown";
}

// Compares whole names without regard to case, so "ntlm" matches "NTLM" but a longer name that
// merely starts with it does not.
bool offers(const std::vector<std::string>& schemes, std::string_view name) {
    for (const std::string& s : schemes) {
        if (EqualsNoCase(s, name)) {
            return true;
        }
    }
    return false;
}

// The NTLM data of a "Proxy-Authenticate" value "NTLM <data>" (scheme in any case), or false.
bool ntlmChallengeText(const std::string& value, std::string& data) {
    // The length test comes first so that value[4] exists. A bare "NTLM", which only names the
    // scheme and carries no challenge, is refused here too.
    if (value.size() < 5 || !EqualsNoCase(std::string_view(value).substr(0, 4), "NTLM") ||
        value[4] != ' ') {
        return false;
    }
    size_t start = value.find_first_not_of(' ', 5);
    if (start == std::string::npos) {
        return false;
    }
    // A non-blank was found above, so this cannot fail and is never before start. In "ntlm  QUJD "
    // start is 6 and end is 9, which gives "QUJD".
    size_t end = value.find_last_not_of(' ');
    data = value.substr(start, end + 1 - start);
    return true;
}

// Shared by both NTLM versions, which differ only in the selectors and in the type passed on. It
// sends the first message and leaves the second round to the response handling. Every failure
// there becomes -2.
int ntlmAuth(int sock, MARV_PROXY_AUTH_DATA* credentials, const PROXY_TARGET_INFO* target,
             bool v2) {
    if (auth_parameter_valid_check(credentials, target) != 0) {
        return -6;
    }
    // The selectors are set on a copy, so the caller's credentials stay as they were for the next
    // attempt. NTLMv1 sets both of its selectors because the message builders refuse one alone.
    // The same copy goes to the response handling so that both messages use the same version.
    MARV_PROXY_AUTH_DATA c = *credentials;
    c.hashntlm2 = v2 ? 1 : 0;
    c.hashnt = v2 ? 0 : 1;
    c.hashlm = v2 ? 0 : 1;
    int rc = send_ntlm_type1_message(sock, &c, target);
    if (rc != 0) {
        // -4 means the request could not be built and becomes -2; a failed send stays -1.
        return rc == -4 ? -2 : -1;
    }
    if (MARVProxyClientHandleHttpResponse(sock, v2 ? PROXY_NTLMv2_AUTH : PROXY_NTLM_AUTH, target,
                                          &c) != 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): Handle http response failed\n");
        return -2;
    }
    return 0;
}

} // namespace

// The null tests come before any member is read. An empty password is allowed, an empty user name
// is not. HandleProxyAnyAuth cannot use this check up front because it accepts missing user names
// until the proxy asks.
int auth_parameter_valid_check(const MARV_PROXY_AUTH_DATA* credentials,
                               const PROXY_TARGET_INFO* target) {
    if (target == nullptr || credentials == nullptr || target->szTargetAddress.empty()) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): Invalid parameter\n");
        return -6;
    }
    if (credentials->szUserName.empty()) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): Need specified user name\n");
        return -6;
    }
    return 0;
}

int MARVProxyClientHandleBASICAuth(int sock, MARV_PROXY_AUTH_DATA* credentials,
                                   const PROXY_TARGET_INFO* target) {
    if (auth_parameter_valid_check(credentials, target) != 0) {
        return -6;
    }
    // Basic joins name and password with a colon and the receiver splits at the first one: user
    // "a:b" with password "c" would be read as user "a" with password "b:c". A colon in the
    // password does no harm.
    if (credentials->szUserName.find(':') != std::string::npos) {
        PROXY_PRINT_MSG(PROXY_ERR,
                        "[ERROR] proxy_auth(%d): Invalid parameter (':' in user name)\n");
        return -6;
    }
    std::string plain = credentials->szUserName + ":" + credentials->szUserPasswd;
    // User "bob" with password "pw" is sent as "Ym9iOnB3". The line carries its own CRLF because
    // it is handed over as a complete header line.
    std::string line =
        "Proxy-Authorization: Basic " +
        Base64Encode(reinterpret_cast<const unsigned char*>(plain.data()), plain.size()) + "\r\n";
    std::string request;
    // The send runs only if the request was built; both failures return -1.
    if (MARVProxyClientConnectRequest(target, line, request) != 0 ||
        MARVProxyClientPacketSend(sock, request.data(), request.size(), kProxyTimeoutTotal) != 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): Send basic req failed\n");
        return -1;
    }
    if (MARVProxyClientHandleHttpResponse(sock, PROXY_BASIC_AUTH, target, credentials) != 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): Handle http response failed\n");
        return -2;
    }
    return 0;
}

int MARVProxyClientHandleNTLMv1Auth(int sock, MARV_PROXY_AUTH_DATA* credentials,
                                    const PROXY_TARGET_INFO* target) {
    return ntlmAuth(sock, credentials, target, false);
}

int MARVProxyClientHandleNTLMv2Auth(int sock, MARV_PROXY_AUTH_DATA* credentials,
                                    const PROXY_TARGET_INFO* target) {
    return ntlmAuth(sock, credentials, target, true);
}

// The two failure codes let ntlmAuth tell a request that could not be built (-4) from one that
// could not be sent (-1). In the first case nothing has gone out on the socket.
int send_ntlm_type1_message(int sock, const MARV_PROXY_AUTH_DATA* credentials,
                            const PROXY_TARGET_INFO* target) {
    std::string negotiate;
    if (MARVProxyClientPrepareNTLMRequest(negotiate, credentials) < 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): Create NTLM header failed\n");
        return -4;
    }
    std::string request;
    if (MARVProxyClientConnectRequest(target, "Proxy-Authorization: NTLM " + negotiate + "\r\n",
                                      request) != 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): Create NTLM header failed\n");
        return -4;
    }
    if (MARVProxyClientPacketSend(sock, request.data(), request.size(), kProxyTimeoutTotal) != 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): Send failed\n");
        return -1;
    }
    return 0;
}

// The second NTLM round: finds the challenge among the headers, answers it on the same socket and
// reads the final status. The socket must be the one that carried the NEGOTIATE message, since
// NTLM authenticates a connection and not a single request.
int MARVProxyClientHandleNTLMResponse(int sock, const PROXY_TARGET_INFO* target,
                                      const HttpHeaderList& headers,
                                      MARV_PROXY_AUTH_DATA* credentials) {
    if (credentials == nullptr) {
        return -2;
    }
    std::string text;
    bool found = false;
    // A proxy may send one header per scheme, so all of them are searched, beginning before the
    // first entry with -1. The first value with NTLM data ends the search; other schemes and a
    // bare "NTLM" are passed over.
    for (int i = headers.next("Proxy-Authenticate", -1); i >= 0 && !found;
         i = headers.next("Proxy-Authenticate", i)) {
        found = ntlmChallengeText(headers.entries()[static_cast<size_t>(i)].szValue, text);
    }
    if (!found) {
        PROXY_PRINT_MSG(
            PROXY_ERR, "[ERROR] proxy_auth(%d): No NTLM Proxy-Authenticate, NTLM not supported?\n");
        return -3;
    }
    // Four Base64 characters give 3 bytes, and the extra 3 cover an incomplete last group: 43
    // characters get 33 bytes of room for 32 bytes of data. length goes in as the capacity and is
    // then used as the decoded size.
    std::vector<char> challenge(text.size() / 4 * 3 + 3);
    unsigned length = static_cast<unsigned>(challenge.size());
    if (!EncBase64Dec(text.data(), static_cast<unsigned>(text.size()), challenge.data(), &length)) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): Decode challenge from base64 failed\n");
        return -4;
    }
    // The parser makes the same test, but its error would reach this point as a plain -1 and be
    // returned as -4. Testing here keeps -5 for a message that is too short.
    if (length < kNtlmMinChallenge) {
        PROXY_PRINT_MSG(PROXY_ERR,
                        "[ERROR] proxy_auth(%d): Proxy server returning invalid challenge!\n");
        return -5;
    }
    std::string authenticate;
    if (MARVProxyClientNTLMResponseType3Cal(
            authenticate, reinterpret_cast<const unsigned char*>(challenge.data()), length,
            *credentials) < 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): create type 3 message failed\n");
        return -4;
    }
    std::string line = "Proxy-Authorization: NTLM " +
                       Base64Encode(reinterpret_cast<const unsigned char*>(authenticate.data()),
                                    authenticate.size()) +
                       "\r\n";
    std::string request;
    if (MARVProxyClientConnectRequest(target, line, request) != 0 ||
        MARVProxyClientPacketSend(sock, request.data(), request.size(), kProxyTimeoutTotal) != 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): send fail\n");
        return -4;
    }
    HttpAnswerHead head;
    if (MARVProxyClientReadHttpAnswer(sock, head) != 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): handle pahse 2 http auth failed\n");
        return -2;
    }
    PROXY_PRINT_MSG(PROXY_INFO, "[INFO] proxy_auth(%d): Response code = %d\n", head.code);
    if (head.code == 200) {
        PROXY_PRINT_MSG(PROXY_INFO, "[INFO] proxy_auth(%d): Connection establish OK\n");
        return 0;
    }
    // A 407 at this stage means the answer to the challenge was not accepted. It only gets its own
    // log line: there is no further round, and it returns -2 like other refusals.
    if (head.code == 407) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): phase 2 transaction failed\n");
    } else {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): Unhandled response code: %d\n",
                        head.code);
    }
    PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): handle pahse 2 http auth failed\n");
    return -2;
}

// Returns a connected socket with the tunnel open, which the caller then owns, or a negative code.
// chosen may be null and is written only on success.
int HandleProxyAnyAuth(const PROXY_SERVER_INFO* server, const PROXY_TARGET_INFO* target,
                       const MARV_PROXY_AUTH_DATA* credentials, PROXY_AUTH_TYPE* chosen) {
    if (server == nullptr || target == nullptr || credentials == nullptr ||
        server->szProxyAddress.empty() || target->szTargetAddress.empty()) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): Bad parameter\n");
        return -6;
    }
    // First without credentials: most proxies need none, and one that needs some names its
    // schemes in the 407 answer.
    PROXY_PRINT_MSG(PROXY_WARNING, "[WARN] proxy_auth(%d): Try %s (%d), type = %d...\n",
                    schemeName(PROXY_NO_AUTH), 0, static_cast<int>(PROXY_NO_AUTH));
    int sock = MARVProxyConnect(server->szProxyAddress.c_str(), server->ProxyPort);
    if (sock < 0) {
        PROXY_PRINT_MSG(PROXY_ERR,
                        "[ERROR] proxy_auth(%d): Connect to proxy server phase1 failed\n");
        return -1;
    }
    std::string request;
    int rc = MARVProxyClientConnectRequest(target, std::string(), request);
    // Only a parameter error keeps its own code; other build failures become -2. The socket is
    // closed by hand on this path because nothing else owns it.
    if (rc != 0) {
        MARVProxyTunnelClose(sock);
        return rc == -6 ? -6 : -2;
    }
    std::vector<std::string> offered;
    if (MARVProxyClientPacketSend(sock, request.data(), request.size(), kProxyTimeoutTotal) != 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_auth(%d): Send proxy connect request failed\n");
        rc = -1;
    } else {
        // No credentials are passed, so this round cannot log in; it can only succeed outright or
        // collect the offered scheme names. A result of -3 is the one that leads on to the
        // attempts below.
        rc = MARVProxyClientHandleHttpResponse(sock, PROXY_NO_AUTH, target, nullptr, &offered);
    }
    if (rc == 0) {
        PROXY_PRINT_MSG(PROXY_WARNING, "[WARN] proxy_auth(%d): Use %s (%d) as first result\n",
                        schemeName(PROXY_NO_AUTH), 0);
        if (chosen != nullptr) {
            *chosen = PROXY_NO_AUTH;
        }
        return sock;
    }
    // The probe's connection is not reused. This also covers a failed send, whose -1 is reported
    // as -2 just below.
    MARVProxyTunnelClose(sock);
    if (rc != -3) {
        // Anything but a request for credentials: they are not sent.
        PROXY_PRINT_MSG(PROXY_WARNING, "[WARN] proxy_auth(%d): Try %s (%d) failed\n",
                        schemeName(PROXY_NO_AUTH), 0);
        return -2;
    }
    // Tested only now, since a proxy that needs no login must work without a user name.
    if (credentials->szUserName.empty()) {
        PROXY_PRINT_MSG(PROXY_ERR,
                        "[ERROR] proxy_auth(%d): the proxy asks for credentials but no user name "
                        "is set\n");
        return -2;
    }
    std::vector<PROXY_AUTH_TYPE> order;
    // NTLM goes before Basic and excludes it: an offer of "Basic" and "NTLM" gives NTLMv2, then
    // NTLMv1, and Basic is not tried even if both fail. Basic, which carries the password merely
    // Base64-encoded, is left for proxies that do not offer NTLM.
    if (offers(offered, "NTLM")) {
        order = {PROXY_NTLMv2_AUTH, PROXY_NTLM_AUTH};
    } else if (offers(offered, "Basic")) {
        order = {PROXY_BASIC_AUTH};
    }
    if (order.empty()) {
        std::string names;
        // Joins the names for the log message alone, for example "Digest, Negotiate"; the comma is
        // put before every name but the first.
        for (const std::string& s : offered) {
            names += names.empty() ? s : ", " + s;
        }
        PROXY_PRINT_MSG(PROXY_ERR,
                        "[ERROR] proxy_auth(%d): the proxy offers no scheme this client speaks "
                        "(%s)\n",
                        names.empty() ? "none named" : names.c_str());
        return -2;
    }
    for (PROXY_AUTH_TYPE type : order) {
        int index = static_cast<int>(type);
        PROXY_PRINT_MSG(PROXY_WARNING, "[WARN] proxy_auth(%d): Try %s (%d), type = %d...\n",
                        schemeName(type), index, index);
        sock = HandleProxyAuthByProto(server, target, credentials, type);
        // Zero is a valid descriptor, so only negative values count as failure. The first success
        // ends the loop, and a failure moves on to the next scheme with the same untouched
        // credentials.
        if (sock >= 0) {
            PROXY_PRINT_MSG(PROXY_WARNING, "[WARN] proxy_auth(%d): Try %s (%d) success\n",
                            schemeName(type), index);
            if (chosen != nullptr) {
                *chosen = type;
            }
            return sock;
        }
        PROXY_PRINT_MSG(PROXY_WARNING, "[WARN] proxy_auth(%d): Try %s (%d) failed\n",
                        schemeName(type), index);
    }
    // Reached when every scheme in the list has failed. The individual codes are not passed on,
    // only the log tells the attempts apart.
    return -2;
}
