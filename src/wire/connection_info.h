// ProxyInfo, TunnelInfo, VersionInfo, ConnectionInfo, ProtocolVersion, SSLServiceReq, View: the
// plain value records that say how the client reaches one server and what it knows about it.
// Plain values: every holder owns its own copy; none points to anything else.
// Not thread-safe in themselves: a copy belongs to one thread, or to its owner's lock.
#pragma once

#include "core/ustring.h"

#include <cstdint>
#include <string>

// HTTP proxy settings of one connection.
struct ProxyInfo {
    bool use_proxy = false;     // connect through an HTTP proxy
    bool use_sys_proxy = false; // proxy_ip and proxy_port come from the desktop's settings
    std::string proxy_ip;       // proxy host name or address (UTF-8)
    uint16_t proxy_port = 0;
    std::string user_name;
    std::string password;
    std::string domain; // domain for NTLM
    std::string host;   // workstation name for NTLM

    // Back to the defaults: switched off, everything empty.
    void clear() { *this = ProxyInfo(); }
    // A proxy is used only when switched on and given an address.
    bool isInForce() const { return use_proxy && !proxy_ip.empty(); }

    // Every member takes part: a changed password, domain or workstation, or a proxy switched
    // on or off, changes how the route is opened, so it must be seen as a different record.
    friend bool operator==(const ProxyInfo&, const ProxyInfo&) = default;
};

// Relay tunnel settings of one connection.
struct TunnelInfo {
    bool use_tunnel = false;
    std::string tunnel_ip; // relay endpoint (a numeric IPv4 address for the direct route)
    uint16_t tunnel_port = 0;

    void clear() { *this = TunnelInfo(); }

    friend bool operator==(const TunnelInfo&, const TunnelInfo&) = default;
};

// The server's package version.
struct VersionInfo {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build_number = 0;

    friend bool operator==(const VersionInfo&, const VersionInfo&) = default;
};

// How the server was given.
enum ConnectionMode : int32_t {
    CM_UNKNOW = 0,  // not known
    CM_IP = 1,      // an address
    CM_DDNS = 2,    // a dynamic-DNS host name
    CM_HOPGATE = 3, // a relay identifier, resolved by the relay service
};

// One linked server and the log-in on it.
struct ConnectionInfo {
    int32_t c_mode = CM_UNKNOW;
    // As the user entered it, optionally ":port"; unless c_mode is CM_HOPGATE its part before
    // the last colon is the name the server's certificate must match.
    ustring server_name;
    ustring server_ip; // the address actually connected to
    int32_t server_port = 0;
    // "LAN", "WAN", "Reachlet", "Upgrade", "DirectConnect", or empty for a server given directly.
    ustring reachlet_mode;
    ustring username;
    ustring password;
    ustring kx_id;   // the server's own identifier
    ustring session; // log-in session token
    int32_t protocol_version = 0;
    uint64_t conn_id = 0;
    ustring computer_name;
    int32_t linked = 0;
    bool use_ssl = true;
    bool ssl_allow_untrust = false;
    // The SHA-256 of the one certificate the user accepted (64 lower-case hex digits): with
    // ssl_allow_untrust, an unverified certificate is accepted only when its fingerprint is this
    // one. Empty (rows of earlier releases): ssl_allow_untrust accepts any certificate.
    ustring ssl_pin;
    VersionInfo version_info;
    int32_t status = 0;
    int32_t error = 0;
    uint32_t user_uid = 0;
    uint32_t user_gid = 0;
    bool user_is_admin = false;

    // Every member back to its default, except version_info, which keeps its value.
    void clear();

    // Equal when the route is the same: where the client connects (server_ip, server_port),
    // how the server was given and is named (c_mode, server_name, reachlet_mode: these decide
    // the host name the certificate must match and whether it is checked), and how the channel
    // is secured (use_ssl, ssl_allow_untrust, ssl_pin). Identity and state (ids, session, log-in, status,
    // versions) take no part.
    friend bool operator==(const ConnectionInfo& a, const ConnectionInfo& b);
};

// A protocol version sent to the server.
struct ProtocolVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;

    ProtocolVersion() = default;
    ProtocolVersion(uint32_t ma, uint32_t mi, uint32_t b) : major(ma), minor(mi), build(b) {}
};

// The body of the TLS upgrade request.
struct SSLServiceReq {
    ProtocolVersion proto_ver; // 0.0.0
    uint32_t ssl_option = 0;   // set by the caller
};

// One server shared folder offered to the user.
struct View {
    uint64_t view_id = 0;
    bool is_ro = false; // the user may only read it
    ustring name;
};
