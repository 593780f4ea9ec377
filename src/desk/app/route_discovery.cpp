// Route discovery: the name classifier, the resolver step, the relay lookup through the
// program launcher, the connection test and the proxy fallback.
#include "desk/app/route_discovery.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "desk/app/program_launcher.h"
#include "desk/app/reply_line.h"
#include "desk/app/ui_server_requests.h"
#include "wire/requests/ui_requests.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostInfo>
#include <QRegularExpression>

namespace {

constexpr const char* kTag = "proto_ui_debug";
// Used only when a dotted name has no colon; a colon followed by an unreadable port is refused and
// does not fall back to this value.
constexpr int kDefaultPort = 6690;
// Compared with >=, so a server reporting 60 gets the second query and one reporting 59 does not.
constexpr int kPackageQueryVersion = 60;

bool isIPv4(const std::string& text) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern("(([0-1]?[0-9]?[0-9])|(2[0-4][0-9])|(25[0-5]))\\."
                                            "(([0-1]?[0-9]?[0-9])|(2[0-4][0-9])|(25[0-5]))\\."
                                            "(([0-1]?[0-9]?[0-9])|(2[0-4][0-9])|(25[0-5]))\\."
                                            "(([0-1]?[0-9]?[0-9])|(2[0-4][0-9])|(25[0-5]))"));
    return pattern.match(QString::fromStdString(text)).hasMatch();
}

// Returns 0 on success and -1 on a lookup error, the contract that ProCommonFindAddrFromName
// expects of any resolver in the settings. The lookup blocks the calling thread, and addresses of
// both families are appended for the caller to filter.
int systemResolver(const std::string& name, std::vector<QHostAddress>& out) {
    const QHostInfo info = QHostInfo::fromName(QString::fromStdString(name));
    if (info.error() != QHostInfo::NoError) {
        return -1;
    }
    for (const QHostAddress& a : info.addresses()) {
        out.push_back(a);
    }
    return 0;
}

// Keeps empty parts, so the number of parts is always one more than the number of separators:
// "a::b" gives "a", "" and "b", and an empty text gives one empty part. The route parser depends
// on this when it checks the field count and then tests single fields for emptiness.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        // When no separator is left, at is npos and the length is still huge after the
        // subtraction; substr cuts it to the end of the text.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) {
            return parts;
        }
        start = at + 1;
    }
}

} // namespace

// Needs a live QCoreApplication, which applicationDirPath asks for the program's folder. The tool
// and its two conf files are found relative to that folder, so the working folder does not matter.
// Fields not set here keep the defaults of RouteSettings.
RouteSettings DefaultRouteSettings() {
    const std::string dir = QCoreApplication::applicationDirPath().toStdString();
    RouteSettings s;
    s.linkscout = dir + "/../bin/linkscout-linux";
    s.tz_conf = dir + "/../conf/tz.conf";
    s.ssl_conf = dir + "/../conf/ssl.conf";
    s.log_folder = QDir::homePath().toStdString() + "/.Orvanta/Orvanta-data/log";
    s.resolver = systemResolver;
    return s;
}

int ProCommonTransAddr(ConnectionInfo& conn, ustring& name, int& port) {
    conn.c_mode = CM_UNKNOW;
    const std::string server = conn.server_name.c_str();
    // The dot is tested before the colon, so a name without a dot goes to the relay lookup
    // whatever else it holds.
    if (server.find('.') == std::string::npos) {
        conn.c_mode = CM_HOPGATE;
        conn.server_port = 0;
        return conn.c_mode;
    }
    conn.reachlet_mode = "DirectConnect";
    const size_t colon = server.find(':');
    if (colon == std::string::npos) {
        conn.c_mode = isIPv4(server) ? CM_IP : CM_DDNS;
        name = server;
        port = kDefaultPort;
        return conn.c_mode;
    }
    const std::string host = server.substr(0, colon);
    const std::string port_text = server.substr(colon + 1);
    const std::optional<uint16_t> parsed = ParsePort(port_text);
    name = host;
    // On a bad port the mode stays CM_UNKNOW although name and port are already written:
    // "a.example:7" leaves port 7 and "a.example:99999" leaves port 0. Callers must go by the
    // mode. A second colon ends up in port_text, where ParsePort refuses it as a non-digit.
    port = parsed ? *parsed : 0;
    // Two to five digits, as the name form allows, and a port that exists.
    if (parsed && port_text.size() >= 2) {
        conn.c_mode = isIPv4(host) ? CM_IP : CM_DDNS;
    }
    return conn.c_mode;
}

// Writes conn.server_ip only on success, with the first IPv4 address in the resolver's order; a
// name that has only IPv6 addresses counts as not found.
bool ProCommonFindAddrFromName(ConnectionInfo& conn, const ustring& name,
                               const RouteSettings& settings) {
    std::vector<QHostAddress> found;
    const auto& resolve = settings.resolver ? settings.resolver : systemResolver;
    if (resolve(name.c_str(), found) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] route(%d): ProCommonFindAddrFromName: Cannot find server %s\n",
                name.c_str());
        return false;
    }
    for (const QHostAddress& a : found) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            conn.server_ip = a.toString().toStdString();
            return true;
        }
    }
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] route(%d): ProCommonFindAddrFromName: no IPv4 address for %s\n", name.c_str());
    return false;
}

// Returns 0 with the route stored in conn and tunnel, or an error code with both left as they
// were, because each field is checked before the first one is written. The caller detects failure
// by rc < 0, so a code added here must be negative.
int ProRelayDoAutoConn(ConnectionInfo& conn, const ProxyInfo& proxy, TunnelInfo& tunnel,
                       const RouteSettings& settings, const int* abort_flag) {
    LaunchRequest request;
    request.program = settings.linkscout;
    // The arguments are positional: four fixed ones, then three more only when a proxy is used.
    request.args = {conn.server_name.c_str(), settings.tz_conf, settings.log_folder,
                    settings.ssl_conf};
    if (proxy.use_proxy && !proxy.proxy_ip.empty()) {
        // The proxy credentials go on standard input ("-" says so), never on the command line.
        request.args.push_back(proxy.proxy_ip + ":" + std::to_string(proxy.proxy_port));
        request.args.push_back("-");
        request.args.push_back(proxy.domain + ":" + proxy.host);
        // RunThroughEnv closes the pipe after this text, so end of file marks its end and no line
        // end is added. Without a proxy the input stays empty and the tool reads end of file at
        // once.
        request.input = proxy.user_name + ":" + proxy.password;
    }
    request.limit = settings.relay_limit;
    request.abort_flag = abort_flag;
    // Only the first line is used; output past this limit is still drained, so the tool does not
    // block on a full pipe.
    request.output_limit = 4096;
    const LaunchResult run = RunThroughEnv(request);
    if (run.outcome != LaunchResult::Outcome::kExited) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] route(%d): ProRelayDoAutoConn: Auto Conn fail %s %s\n",
                conn.server_name.c_str(), run.reason.c_str());
        return ERR_IO;
    }
    const std::string line = FirstLine(run.output);
    const size_t colon = line.find(':');
    const std::string mode = colon == std::string::npos ? line : line.substr(0, colon);
    // Without a colon, mode and rest are both the whole line, so a bare "err" ends in the plain
    // ERR_IO below. "err:errctrl" splits into "err" and "errctrl" and gets a code of its own.
    const std::string rest = colon == std::string::npos ? line : line.substr(colon + 1);
    // Tested before the exit status, so that a tool which prints its error word and also exits
    // with a non-zero status still yields the specific code.
    if (mode.empty() || mode == "err") {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] route(%d): ProRelayDoAutoConn: Auto Conn fail %s %s\n",
                conn.server_name.c_str(), rest.c_str());
        if (rest == "errctrl") {
            return kRelayErrCtrl;
        }
        if (rest == "errinvalidid") {
            return kRelayErrInvalidId;
        }
        if (rest == "errsys") {
            return kRelayErrSys;
        }
        return ERR_IO;
    }
    if (run.exit_status != 0 || colon == std::string::npos) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] route(%d): ProRelayDoAutoConn: no route for %s (status %d)\n",
                conn.server_name.c_str(), run.exit_status);
        return ERR_IO;
    }
    const std::vector<std::string> fields = split(rest, ':');
    if (mode == "Reachlet+TUNNEL") {
        const std::optional<uint16_t> port =
            fields.size() == 4 ? ParsePort(fields[1]) : std::nullopt;
        const std::optional<uint16_t> tport =
            fields.size() == 4 ? ParsePort(fields[3]) : std::nullopt;
        if (!port || !tport || fields[0].empty() || fields[2].empty()) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] route(%d): ProRelayDoAutoConn: unreadable tunnel route for %s\n",
                    conn.server_name.c_str());
            return ERR_IO;
        }
        conn.reachlet_mode = "Reachlet";
        conn.server_ip = fields[0];
        conn.server_port = *port;
        tunnel.tunnel_ip = fields[2];
        tunnel.tunnel_port = *tport;
        tunnel.use_tunnel = true;
        return 0;
    }
    const std::optional<uint16_t> port = fields.size() == 2 ? ParsePort(fields[1]) : std::nullopt;
    if (!port || fields[0].empty()) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] route(%d): ProRelayDoAutoConn: unreadable route for %s\n",
                conn.server_name.c_str());
        return ERR_IO;
    }
    // Any other mode word is stored as the tool printed it.
    conn.reachlet_mode = mode;
    conn.server_ip = fields[0];
    conn.server_port = *port;
    // The same TunnelInfo goes on to the connection test, so a tunnel left from an earlier attempt
    // must not survive a route that has none.
    tunnel.clear();
    return 0;
}

// Turns the name into an address and port in conn, connects to it, then takes the protocol version
// and identity from the answer. Relay failures keep their own code; the other failures return -1.
// On failure conn may already hold the new route, so its address alone does not show that the
// server was reached.
int ProCommonTestConnect(ConnectionInfo& conn, const ProxyInfo& proxy, TunnelInfo& tunnel,
                         VersionInfo& version, bool use_ssl, const RouteSettings& settings,
                         int* abort_flag) {
    ustring name;
    int port = 0;
    switch (ProCommonTransAddr(conn, name, port)) {
    case CM_HOPGATE:
        if (const int rc = ProRelayDoAutoConn(conn, proxy, tunnel, settings, abort_flag); rc < 0) {
            ORV_LOG(
                Logger::L_ERR, kTag,
                "[ERROR] route(%d): ProCommonTestConnect: Fail to find KX from Hopgate ID: %s\n",
                conn.server_name.c_str());
            return rc;
        }
        break;
    case CM_DDNS:
        // Stored before the address is known, because both ways of filling server_ip below need
        // it.
        conn.server_port = port;
        if (proxy.isInForce()) {
            conn.server_ip = name; // the proxy resolves it
        } else if (!ProCommonFindAddrFromName(conn, name, settings)) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] route(%d): ProCommonTestConnect: Fail to get valid addr from server "
                    "name: %s\n",
                    conn.server_name.c_str());
            return -1;
        }
        break;
    case CM_IP:
        conn.server_ip = name;
        conn.server_port = port;
        break;
    default:
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] route(%d): ProCommonTestConnect: Invalid Hopgate ID: %s\n",
                conn.server_name.c_str());
        return -1;
    }
    // Built after the switch, when conn already holds the mode and route just found; the same
    // checks serve both requests below.
    ServerTlsCheck tls;
    tls.allow_untrust = conn.ssl_allow_untrust;
    tls.host_name = GetSSLHostname(conn);
    tls.pin = conn.ssl_pin;
    int server_version = 0;
    ustring serial;
    ustring server_id;
    int rc =
        ProtoTestConnectionProxyTunnel(conn.server_ip.c_str(), conn.server_port, proxy, tunnel,
                                       use_ssl, tls, server_version, serial, server_id, abort_flag);
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] route(%d): ProCommonTestConnect: Fail to ProtoTestConnectionProxyTunnel "
                "%s:%d %s\n",
                conn.server_ip.c_str(), conn.server_port, GetErrorString(rc));
        return -1;
    }
    conn.protocol_version = server_version;
    conn.kx_id = serial;
    // Older servers stop at the first test: version stays as the caller passed it and kx_id keeps
    // the serial from that test. From version 60 on, both are filled from the second query.
    if (conn.protocol_version >= kPackageQueryVersion) {
        int major = 0;
        int minor = 0;
        long build = 0;
        // The protocol version is already known from the first test, so the one reported here is
        // dropped.
        int ignored_version = 0;
        ustring db_serial;
        PObject reply;
        rc = ProtoPkgVerQueryProxyTunnel(conn.server_ip.c_str(), conn.server_port, proxy, tunnel,
                                         use_ssl, tls, major, minor, build, ignored_version,
                                         db_serial, server_id, reply, abort_flag);
        const PObject& answer = reply;
        // The serial left in kx_id by the test is not the identity these servers report: a
        // failed query must not let it stand for the server.
        if (rc != 0 || answer.hasMember("error")) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] route(%d): ProCommonTestConnect: package version query failed %s:%d "
                    "%s\n",
                    conn.server_ip.c_str(), conn.server_port,
                    rc != 0 ? GetErrorString(rc) : answer["error"].toString().c_str());
            return -1;
        }
        version.major = major;
        version.minor = minor;
        version.build_number = static_cast<int32_t>(build);
        conn.kx_id = db_serial;
    }
    return 0;
}

// Tries the proxy as given, then once more without it. After a success without the proxy, the
// caller's ProxyInfo is left empty, which tells it to connect directly from then on. If both
// attempts fail, the proxy settings are put back and the code returned is that of the second
// attempt.
int ProtoProxyConnectTest(ConnectionInfo& conn, ProxyInfo& proxy, TunnelInfo& tunnel,
                          VersionInfo& version, const RouteSettings& settings, int* abort_flag) {
    const ProxyInfo kept = proxy;
    int rc = ProCommonTestConnect(conn, proxy, tunnel, version, false, settings, abort_flag);
    if (rc == 0) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] route(%d): Proxy test connect phase1 OK\n");
        return 0;
    }
    // Without a proxy the second attempt would only repeat the first.
    if (!proxy.use_proxy) {
        return rc;
    }
    proxy = ProxyInfo();
    // The whole route is worked out again, since it depends on the proxy: a DNS name that was left
    // to the proxy is now resolved here, and the relay tool is run without proxy arguments.
    rc = ProCommonTestConnect(conn, proxy, tunnel, version, false, settings, abort_flag);
    if (rc != 0) {
        proxy = kept;
        return rc;
    }
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] route(%d): Proxy test connect phase2 OK, do not use proxy\n");
    return 0;
}
