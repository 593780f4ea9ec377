// The TLS upgrade runs before anything else is sent on a new channel, so the log-in session of
// the "connect" that follows only ever travels inside TLS. The request carries a deadline, so a
// server that never answers the upgrade cannot hold the task.
#include "sync/server_link.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "daemon/connection_manager.h"
#include "wire/channel.h"
#include "wire/connection_info.h"
#include "wire/pobject.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"

#include <string>

namespace {

constexpr const char* kTag = "connection_debug";

} // namespace

ustring CertificateHostName(const ConnectionInfo& info) {
    const std::string& name = info.server_name.str();
    if (info.c_mode == CM_HOPGATE) {
        return info.server_name;
    }
    const size_t colon = name.rfind(':');
    if (colon == std::string::npos || colon + 1 == name.size() ||
        name.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
        return info.server_name;
    }
    return ustring(name.substr(0, colon));
}

void InitConnectRequest(PObject& request, const ustring& session, uint64_t view_id) {
    InitRequest(request, "connect");
    request["session"] = session;
    request["view_id"] = view_id;
}

unsigned long ServerBuildOf(const PObject& reply) {
    constexpr unsigned long kBuildWithoutServerInfo = 2402;
    if (!reply.hasMember("server")) {
        return kBuildWithoutServerInfo;
    }
    return static_cast<unsigned long>(
        reply[ustring("server")][ustring("package_version")][ustring("build")].asUInt32());
}

int UpgradeChannelToTls(Channel& channel, const ConnectionInfo& info, int* abort_flag,
                        TlsUpgradeStep& failed) {
    failed = TlsUpgradeStep::kNone;
    channel.SetFlag(abort_flag);
    int rc = ERR_OK;
    {
        // One deadline for the request and the handshake.
        const RequestDeadline deadline(channel);
        rc = ProtoWriteSSLServiceRequest2(channel, SSLServiceReq());
        if (rc >= 0) {
            channel.SetAllowUntrust(info.ssl_allow_untrust);
            channel.SetSSLHostname(CertificateHostName(info));
            // With untrust allowed, only the certificate the user accepted (when one is named).
            channel.SetSSLPin(info.ssl_pin);
            rc = channel.ConvertToSSLChannel(false);
            failed = rc < 0 ? TlsUpgradeStep::kHandshake : TlsUpgradeStep::kNone;
        } else {
            failed = TlsUpgradeStep::kRequest;
        }
    }
    channel.SetFlag(nullptr);
    return rc;
}

int RunOnPooledChannel(Connection& connection, const PObject& response,
                       const PooledExchange& steps) {
    Connection::ChannelStat stat = connection.pop();
    Channel& channel = stat.getChannel();
    if (!stat.isExpired() && !channel.HasRequestAhead() && channel.PeerEnded()) {
        // The server ended the connection while the channel rested in the pool (it was started
        // again, or let an idle connection go): a request sent on it could only fail and read as
        // a lost server. A fresh connection carries it instead.
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] server_link(%d): the server ended a kept connection while it rested; "
                "connecting again\n");
        stat.setExpired();
    }
    if (stat.isExpired()) {
        const int rc = steps.connect(channel);
        connection.noteOutcome(rc, true);
        if (rc < 0) {
            if (steps.on_connect_failure) {
                steps.on_connect_failure(rc);
            }
            stat.setExpired();
            connection.push(stat);
            return rc;
        }
        stat.setConnected();
        connection.update(stat);
    }
    int rc = steps.exchange(channel);
    connection.noteOutcome(rc, false);
    if (rc < 0) {
        stat.setExpired();
    } else {
        stat.setAliveInterval(response[ustring("alive")].asUInt32());
        if (channel.IsClosed()) {
            // Closed after its reply (a request that could not be sent ahead): the next taker
            // connects again.
            stat.setExpired();
        }
        rc = ERR_OK;
    }
    connection.push(stat);
    return rc;
}
