// The auto-connect check: the route test with proxy fallback, the identity and protocol checks,
// the route comparison and the stored-session check.
#include "desk/app/auto_conn_monitor.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "desk/app/kx_connection.h"
#include "desk/app/ui_server_requests.h"
#include "wire/channel.h"
#include "wire/packet_header.h"

namespace {

// Each run works on copies: doTask takes the connection's stored entry, lets check() fill fresh
// route records, then hands the result code and those records back to the connection. The steps in
// check() run in a fixed order and the first finding ends it, so the stored session is tried only
// on a route that matches the stored one.
constexpr const char* kTag = "proto_ui_debug";

} // namespace

// The base class is initialised before m_env, so env.timing is read before env is moved from.
AutoConnMonitorThread::AutoConnMonitorThread(ConnectionObj* connection, MonitorEnv env)
    : MonitorThread(connection, "AutoConnMonitor", 300, env.timing), m_env(std::move(env)) {
    setResult(AC_UNKNOWN);
}

AutoConnMonitorThread::~AutoConnMonitorThread() {
    // The check uses this class's members: end it before they go.
    stopThread();
    join();
}

void AutoConnMonitorThread::preTask() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] autoconn(%d): AutoConnMonitorThread start\n");
    MonitorThread::preTask();
}

void AutoConnMonitorThread::postTask() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] autoconn(%d): AutoConnMonitorThread end\n");
    MonitorThread::postTask();
}

void AutoConnMonitorThread::doTask() {
    setResult(AC_WORKING);
    const ConnectionEntry stored = connection()->getConnectionEntryInfo();
    ConnectionInfo tested = stored.connection_info;
    // The test starts from the user's current proxy setting, not the stored proxy, or from a
    // default ProxyInfo when no getter is set.
    ProxyInfo proxy = m_env.user_proxy ? m_env.user_proxy() : ProxyInfo();
    TunnelInfo tunnel;
    VersionInfo version;
    const int result = check(stored, tested, proxy, tunnel, version);
    setResult(result);
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] autoconn(%d): AutoConnRptResult %d \n", result);
    endCheck();
    // The records go along whatever the result is; after an early return they hold only what the
    // route test left in them.
    connection()->handleAutoConnResult(result, tested, proxy, tunnel, version);
}

int AutoConnMonitorThread::check(const ConnectionEntry& stored, ConnectionInfo& tested,
                                 ProxyInfo& proxy, TunnelInfo& tunnel, VersionInfo& version) {
    if (ProtoProxyConnectTest(tested, proxy, tunnel, version, m_env.route, abortFlag()) != 0) {
        if (abortFlagIsSet(abortFlag())) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] autoconn(%d): abort autoconn monitor\n");
        }
        // A failed test counts as AC_FAIL only while the run flag is set; the abort flag alone
        // changes just the log.
        return runFlag() ? AC_FAIL : AC_INTERRUPT;
    }
    if (!runFlag()) {
        return AC_INTERRUPT;
    }
    // Checked ahead of the session step, so the stored session is not tried on a server with
    // another id.
    if (!(tested.kx_id == stored.connection_info.kx_id)) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] autoconn(%d): AutoConnMonitorThread get AC_KX_ID_CHANGE %s -> %s\n",
                stored.connection_info.kx_id.c_str(), tested.kx_id.c_str());
        return AC_KX_ID_CHANGE;
    }
    const int pv = ProtoCheck(tested.protocol_version);
    if (pv == PV_UNSUPPORT_OLD_SERVER || pv == PV_UNSUPPORT_OLD_CLIENT) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] autoconn(%d): AutoConnMonitorThread: Server protocol version not "
                "support or degradation\n");
        return pv == PV_UNSUPPORT_OLD_SERVER ? AC_VERSION_UNSUPPORT_OLD_SERVER
                                             : AC_VERSION_UNSUPPORT_OLD_CLIENT;
    }
    // One differing record is enough, and the result then says nothing about the session.
    if (!(proxy == stored.proxy_info) || !(tested == stored.connection_info) ||
        !(tunnel == stored.tunnel_info)) {
        return AC_CONNECTION_CHANGE;
    }
    const int rc = ProKXGetSvrAuthBySession(tested, proxy, tunnel, abortFlag());
    if (abortFlagIsSet(abortFlag())) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] autoconn(%d): abort autoconn monitor\n");
    }
    // Looked at before rc, since a request cut short by a stop could otherwise end as AC_NOCHANGE.
    if (!runFlag()) {
        return AC_INTERRUPT;
    }
    if (rc == ERR_AUTH) {
        return AC_AUTH_ERR;
    }
    if (rc == ERR_SSL_VERIFY_FAIL) {
        return AC_SSL_VERIFY_FAIL;
    }
    // Success, and every other failure (a time-out among them): the session was not refused.
    return AC_NOCHANGE;
}
