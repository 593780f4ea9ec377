/*
 * Translates the client's records of a linked server and of a sync session into the key-value
 * objects sent to the daemon. Both builders only write into an object the caller owns, so the
 * caller adds keys of its own, such as the action, and does the sending. Nothing is validated or
 * reported back here. The session builder gets its folder from the same path helper that other
 * code can call.
 */
#include "desk/app/daemon_payloads.h"

#include "desk/app/client_conf.h"
#include "desk/app/shell_api.h"
#include "desk/app/ui_server_requests.h"

#include <string>

// Only composes text and neither checks nor creates the folder; id 7 under /home/u gives
// /home/u/.Orvanta/Orvanta-data/session/7.
ustring sessionFolderPath(const ustring& home, uint64_t session_id) {
    return orvantaDataFolderOf(home) + "/session/" + ustring(std::to_string(session_id));
}

// Tunnel and proxy keys are written even when their use flags are off, so a reused obj keeps no
// values of an earlier entry.
void ConnectionEntryToPObject(const ConnectionEntry& entry, PObject& obj) {
    const ConnectionInfo& conn = entry.connection_info;
    const ProxyInfo& proxy = entry.proxy_info;
    const TunnelInfo& tunnel = entry.tunnel_info;
    obj["connection_id"] = static_cast<PObject::integer_type>(conn.conn_id);
    obj["connection_mode"] = conn.c_mode;
    obj["server_ip"] = conn.server_ip;
    obj["server_port"] = conn.server_port;
    obj["username"] = conn.username;
    obj["session"] = conn.session;
    obj["computer_name"] = conn.computer_name;
    obj["use_ssl"] = conn.use_ssl;
    // Carries the build number alone; major and minor travel under their own keys.
    obj["package_version"] = conn.version_info.build_number;
    obj["package_major"] = conn.version_info.major;
    obj["package_minor"] = conn.version_info.minor;
    obj["ssl_allow_untrust"] = conn.ssl_allow_untrust;
    // Derived from the whole connection record, unlike the neighbouring keys, which copy one field
    // each.
    obj["ssl_server_hostname"] = GetSSLHostname(conn);
    obj["ssl_pin"] = conn.ssl_pin;
    obj["use_tunnel"] = tunnel.use_tunnel;
    obj["tunnel_ip"] = ustring(tunnel.tunnel_ip);
    obj["tunnel_port"] = static_cast<PObject::integer_type>(tunnel.tunnel_port);
    obj["use_proxy"] = proxy.use_proxy;
    obj["use_sys_proxy"] = proxy.use_sys_proxy;
    obj["proxy_ip"] = ustring(proxy.proxy_ip);
    obj["proxy_port"] = static_cast<PObject::integer_type>(proxy.proxy_port);
    obj["proxy_username"] = ustring(proxy.user_name);
    obj["proxy_password"] = ustring(proxy.password);
    obj["proxy_domain"] = ustring(proxy.domain);
    obj["proxy_host"] = ustring(proxy.host);
}

void SessionInfoToPObject(const SessionInfo& info, const ustring& home, PObject& obj) {
    ustring config_path = sessionFolderPath(home, info.session_id);
    (void)SHAPIGetRealPath(config_path); // a folder not made yet stays as composed
    obj["session_id"] = static_cast<PObject::integer_type>(info.session_id);
    obj["connection_id"] = static_cast<PObject::integer_type>(info.conn_id);
    obj["share_name"] = info.share_name;
    obj["view_id"] = static_cast<PObject::integer_type>(info.view_id);
    // Sent as stored: only config_path is resolved to its real path.
    obj["sync_folder"] = info.sync_folder;
    obj["config_path"] = config_path;
    obj["read_only"] = info.isReadOnly();
}
