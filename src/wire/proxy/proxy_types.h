// The records of the HTTP proxy client: the proxy, the target, the credentials of one attempt,
// the scheme table row and the log levels.
// Plain values owned by the caller; the client copies what it keeps.
// Not thread-safe in themselves; each attempt works on its own copy.
#pragma once

#include <cstdint>
#include <string>

enum PROXY_AUTH_TYPE {
    PROXY_NO_AUTH = 0,
    PROXY_BASIC_AUTH = 1,
    PROXY_NTLM_AUTH = 2, // NTLMv1
    PROXY_NTLMv2_AUTH = 3,
    PROXY_AUTO_AUTH = 4, // the automatic choice
};

// Message levels of the client's log callback (the syslog order).
enum Level {
    PROXY_EMERG = 0,
    PROXY_ALERT = 1,
    PROXY_CRIT = 2,
    PROXY_ERR = 3,
    PROXY_WARNING = 4,
    PROXY_NOTICE = 5,
    PROXY_INFO = 6,
    PROXY_DEBUG = 7,
};

struct PROXY_SERVER_INFO {
    std::string szProxyAddress; // host name or address of the proxy
    uint16_t ProxyPort = 0;
};

struct PROXY_TARGET_INFO {
    std::string szTargetAddress; // target host as it goes into the CONNECT request
    uint16_t TargetPort = 0;
};

struct PROXY_AUTH_INFO {
    std::string szUserName;
    std::string szUserPasswd; // never logged
    std::string szUserDomain;
    std::string szUserHost; // workstation name sent in NTLM messages
    PROXY_AUTH_TYPE AuthType = PROXY_AUTO_AUTH;
};

// The credentials handed to one scheme, with the NTLM response selectors.
struct MARV_PROXY_AUTH_DATA {
    std::string szUserName;
    std::string szUserPasswd; // never logged
    std::string szDomainName;
    std::string szHostName;
    int hashntlm2 = 0; // NTLMv2 responses
    int hashnt = 0;    // NTLMv1 NT response
    int hashlm = 0;    // NTLMv1 LM response
    uint32_t flags = 0;
};

// A scheme: connected proxy socket, credentials, target -> 0 or more when the tunnel is open.
typedef int (*PROXY_AUTH_CB)(int sock, MARV_PROXY_AUTH_DATA* credentials,
                             const PROXY_TARGET_INFO* target);

struct MARV_PROXY_AUTH_CONTROL {
    PROXY_AUTH_TYPE type;
    const char* auth_str; // display name
    PROXY_AUTH_CB auth_cb;
};
