// Route discovery: turns the server name the user typed (an IPv4 address or host name with an
// optional port, or a relay identifier) into a route, tests it, and falls back from the user's
// proxy to a direct connection when only that works.
// Free functions on the caller's records; the relay lookup program runs as a child for the call.
// Thread-safe: calls share nothing; another thread may raise the caller's abort flag, which ends
// the relay lookup (the program is killed) and the connection test's channel operations.
#pragma once

#include "core/ustring.h"
#include "wire/connection_info.h"

#include <QHostAddress>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Where the relay lookup program and its files lie, how long it may take, and how host names
// are resolved.
struct RouteSettings {
    std::string linkscout;  // program folder + "/../bin/linkscout-linux"
    std::string tz_conf;    // program folder + "/../conf/tz.conf"
    std::string ssl_conf;   // program folder + "/../conf/ssl.conf"
    std::string log_folder; // home + "/.Orvanta/Orvanta-data/log"
    std::chrono::milliseconds relay_limit{60000};
    // 0 with the addresses in the order found, -1 when the look-up failed.
    std::function<int(const std::string& name, std::vector<QHostAddress>& out)> resolver;
};

// The installed layout, the system's resolver and a 60 s relay limit.
RouteSettings DefaultRouteSettings();

// Result codes of the relay lookup beyond the shared error codes.
inline constexpr int kRelayErrCtrl = -1001;
inline constexpr int kRelayErrInvalidId = -1002;
inline constexpr int kRelayErrSys = -1003;

// Classifies conn.server_name and stores c_mode (and reachlet_mode "DirectConnect" for an
// address or host name); name and port receive the host and the port (6690 when none was
// given). A port outside 1 to 65535 leaves CM_UNKNOW. The mode.
int ProCommonTransAddr(ConnectionInfo& conn, ustring& name, int& port);
// Resolves name and stores its first IPv4 address in conn.server_ip; false when the look-up
// fails or finds only IPv6 addresses.
bool ProCommonFindAddrFromName(ConnectionInfo& conn, const ustring& name,
                               const RouteSettings& settings);
// Asks the relay lookup program for the route of conn.server_name. 0 with the route stored;
// -1001, -1002, -1003 for its error words; -2 (records untouched) for a missing or failing
// program, no or an unreadable answer, the time limit or the abort flag (the program is
// killed). The proxy password goes to the program on its standard input, never in argv.
[[nodiscard]] int ProRelayDoAutoConn(ConnectionInfo& conn, const ProxyInfo& proxy,
                                     TunnelInfo& tunnel, const RouteSettings& settings,
                                     const int* abort_flag);
// Finds the route and tests it; at protocol 60 and above also reads the package version and
// the server's identity. 0; -1 (unclassifiable name, no address, failed test or package query);
// or the relay lookup's code.
[[nodiscard]] int ProCommonTestConnect(ConnectionInfo& conn, const ProxyInfo& proxy,
                                       TunnelInfo& tunnel, VersionInfo& version, bool use_ssl,
                                       const RouteSettings& settings, int* abort_flag);
// The route test through the caller's proxy, then without it. 0 with the proxy emptied when only
// the direct route works; on a second failure the caller's proxy is put back and its code given.
[[nodiscard]] int ProtoProxyConnectTest(ConnectionInfo& conn, ProxyInfo& proxy, TunnelInfo& tunnel,
                                        VersionInfo& version, const RouteSettings& settings,
                                        int* abort_flag);
