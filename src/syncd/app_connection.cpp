// The connection actions: link_connection, reload_connection and unlink_connection keep the
// connection manager in line with the tray application. A reload or removal holds the workers
// paused from before their interruption until the change is made, so no worker takes a channel
// of the connection while it is replaced or removed.
#include "core/log_text.h"
#include "core/logger.h"
#include "syncd/app.h"
#include "daemon/connection_manager.h"

namespace {

constexpr const char* kTag = "client_debug";

bool hasConnectionKeys(const PObject& request) {
    for (const char* key : {"connection_id", "server_ip", "server_port", "session"}) {
        if (!request.hasMember(key)) {
            return false;
        }
    }
    return true;
}

// Fills the three records from the request; every record starts cleared and absent keys read
// as empty text, 0 or false.
void prepare_connection_info(const PObject& request, ConnectionInfo& info, ProxyInfo& proxy,
                             TunnelInfo& tunnel) {
    info = ConnectionInfo();
    proxy = ProxyInfo();
    tunnel = TunnelInfo();
    info.session = request["session"].asString();
    info.server_ip = request["server_ip"].asString();
    info.server_port = request["server_port"].asInt32();
    info.conn_id = request["connection_id"].asUInt64();
    info.c_mode = request["connection_mode"].asInt32();
    info.username = request["username"].asString();
    info.computer_name = request["computer_name"].asString();
    info.use_ssl = request["use_ssl"].asBool();
    info.version_info.build_number = request["package_version"].asInt32(); // the low 32 bits
    info.version_info.major = request["package_major"].asInt32();
    info.version_info.minor = request["package_minor"].asInt32();
    info.ssl_allow_untrust = request["ssl_allow_untrust"].asBool();
    info.server_name = request["ssl_server_hostname"].asString();
    info.ssl_pin = request["ssl_pin"].asString();
    proxy.use_proxy = request["use_proxy"].asBool();
    proxy.use_sys_proxy = request["use_sys_proxy"].asBool();
    proxy.proxy_ip = request["proxy_ip"].asString().str();
    proxy.proxy_port = request["proxy_port"].asUInt16();
    proxy.user_name = request["proxy_username"].asString().str();
    proxy.password = request["proxy_password"].asString().str();
    proxy.domain = request["proxy_domain"].asString().str();
    proxy.host = request["proxy_host"].asString().str();
    tunnel.use_tunnel = request["use_tunnel"].asBool();
    tunnel.tunnel_ip = request["tunnel_ip"].asString().str();
    tunnel.tunnel_port = request["tunnel_port"].asUInt16();
}

void logRoute(const ConnectionInfo& info, const ProxyInfo* proxy, const TunnelInfo* tunnel) {
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_connection(%d): server = %s:%u\n",
            EscapeForLog(info.server_ip).c_str(), static_cast<unsigned>(info.server_port));
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_connection(%d): ssl = %u:%u\n",
            info.use_ssl ? 1u : 0u, info.ssl_allow_untrust ? 1u : 0u);
    if (!info.ssl_pin.empty()) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_connection(%d): accepted certificate: %s\n",
                EscapeForLog(info.ssl_pin).c_str());
    }
    if (proxy != nullptr) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_connection(%d): proxy: %s:%u\n",
                EscapeForLog(ustring(proxy->proxy_ip)).c_str(),
                static_cast<unsigned>(proxy->proxy_port));
    }
    if (tunnel != nullptr) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_connection(%d): tunnel: %s:%u\n",
                EscapeForLog(ustring(tunnel->tunnel_ip)).c_str(),
                static_cast<unsigned>(tunnel->tunnel_port));
    }
}

bool refuseMissingKeys(const PObject& request, PObject& reply) {
    if (hasConnectionKeys(request)) {
        return false;
    }
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app_connection(%d): invalid parameters.\n");
    reply["error"] = "Invalid parameters";
    return true;
}

} // namespace

void OrvantaApp::add_connection(const PObject& request, PObject& reply) {
    if (refuseMissingKeys(request, reply)) {
        return;
    }
    ConnectionInfo info;
    ProxyInfo proxy;
    TunnelInfo tunnel;
    prepare_connection_info(request, info, proxy, tunnel);
    const ProxyInfo* use_proxy = proxy.isInForce() ? &proxy : nullptr;
    const TunnelInfo* use_tunnel = tunnel.use_tunnel ? &tunnel : nullptr;

    const unsigned long long id = info.conn_id;
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_connection(%d): connection #%llu is added:\n", id);
    logRoute(info, use_proxy, use_tunnel);
    // A new connection has no work in flight: no worker is paused or interrupted.
    if (ConnectionManager::getInstance().add(info, use_proxy, use_tunnel) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] app_connection(%d): connection #%llu (%s:%u) is not added\n", id,
                EscapeForLog(info.server_ip).c_str(), static_cast<unsigned>(info.server_port));
    }
}

void OrvantaApp::reload_connection(const PObject& request, PObject& reply) {
    if (refuseMissingKeys(request, reply)) {
        return;
    }
    ConnectionInfo info;
    ProxyInfo proxy;
    TunnelInfo tunnel;
    prepare_connection_info(request, info, proxy, tunnel);
    // Unlike link_connection, a proxy switched on without an address is passed as it is (the
    // pool then builds direct channels, as it does for a proxy that is not in force).
    const ProxyInfo* use_proxy = proxy.use_proxy ? &proxy : nullptr;
    const TunnelInfo* use_tunnel = tunnel.use_tunnel ? &tunnel : nullptr;

    Worker::AbortFilter filter;
    filter.conn_id = info.conn_id;
    filter.conn_id_set = true;
    pause_worker();
    interrupt_worker(filter);

    const unsigned long long id = info.conn_id;
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_connection(%d): connection #%llu is reloaded:\n", id);
    logRoute(info, use_proxy, use_tunnel);
    if (ConnectionManager::getInstance().reload(info, use_proxy, use_tunnel) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] app_connection(%d): connection #%llu (%s:%u) is not reloaded\n", id,
                EscapeForLog(info.server_ip).c_str(), static_cast<unsigned>(info.server_port));
    }
    resume_worker();
}

void OrvantaApp::remove_connection(const PObject& request, PObject&) {
    const uint64_t id = request["connection_id"].asUInt64();
    Worker::AbortFilter filter;
    filter.conn_id = id;
    filter.conn_id_set = true;
    pause_worker();
    interrupt_worker(filter);
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_connection(%d): connection #%llu is removed\n",
            static_cast<unsigned long long>(id));
    // The sessions of the connection stay registered; their tasks find no connection until it
    // is linked again.
    if (id != 0) {
        ConnectionManager::getInstance().remove(id);
    } else {
        ConnectionManager::getInstance().clear();
    }
    resume_worker();
}
