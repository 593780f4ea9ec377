// The request course shared by every operation: make the channel for the route, hand it the
// abort flag, open, upgrade, set the idle limit, run the wire request, judge "error", and let
// the channel go with the scope whatever happened.
#include "desk/app/ui_server_requests.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include <functional>
#include <memory>

namespace {

// Blocking requests to a server, each on a channel of its own. The ProKX functions wrap their wire
// call and their reading of the reply in two closures and hand both to runRequest, which owns the
// channel and decides whether the second closure runs at all. Lists of views and folders are
// filled by the wire call itself, while the new session and the file versions are taken from the
// parsed reply only once it has passed the error check. ConvertChannelToSSL sits between
// connecting and sending, so credentials go out only after a requested upgrade has succeeded.
constexpr const char* kTag = "proto_ui_debug";
// Applied once the channel is open and upgraded; until then the overall deadline is what bounds
// the wait.
constexpr uint32_t kIdleSeconds = 60;
// The first protocol version whose servers take the version 2 TLS request.
constexpr int kSslRequest2Version = 60;

// Treats the bytes as UTF-8 and stops at the first NUL, since only the C string is passed on.
QString text(const PObject& value) {
    return QString::fromUtf8(value.asString().c_str());
}

// Runs one request. request sends on the open channel and reads the reply (a negative result is
// a transport failure); on a reply without "error", take reads its output.
int runRequest(const char* what, const ConnectionInfo& conn, const ProxyInfo& proxy,
               const TunnelInfo& tunnel, bool use_ssl, int* abort_flag,
               const std::function<int(Channel&, PObject&)>& request,
               const std::function<void(const PObject&)>& take,
               ustring* shown_fingerprint = nullptr) {
    // The route follows from the proxy, the tunnel and use_ssl together. The unique_ptr releases
    // the channel on every return below.
    std::unique_ptr<Channel> ch = CreateChannelByConnectionType(proxy, tunnel, use_ssl);
    if (!ch) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-ui(%d): Channel not determined, abort !!\n");
        return ERR_SYS;
    }
    // Set before Open so that an abort can also end the connect. Requests that cannot be aborted
    // pass null here.
    ch->SetFlag(abort_flag);
    // One overall deadline from the connect to the reply's last byte.
    const RequestDeadline deadline(*ch);
    int rc = ch->Open(conn.server_ip.c_str(), conn.server_port);
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-ui(%d): %s: Fail to open channel %s:%d %s\n",
                what, conn.server_ip.c_str(), conn.server_port, GetErrorString(rc));
        return rc;
    }
    // The caller's use_ssl decides, not conn.use_ssl; the two may differ. The failure is already
    // logged inside the upgrade, so it is only passed on here.
    if (use_ssl && (rc = ConvertChannelToSSL(*ch, conn, shown_fingerprint)) != 0) {
        return rc;
    }
    ch->SetTimeout(kIdleSeconds);
    PObject reply;
    rc = request(*ch, reply);
    // Only a negative result counts as a transport failure. A positive one falls through, and the
    // reply then decides the outcome.
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-ui(%d): %s: request failed %s\n", what,
                GetErrorString(rc));
        return rc;
    }
    // The const view keeps the lookups below, and those made by take, from altering the reply.
    const PObject& answer = reply;
    if (answer.hasMember("error")) {
        int mapped = ProtoErr2ErrorCode(static_cast<int>(answer["error"]["code"].asUInt32()));
        // A reply that reports an error is never a success, whatever its code says.
        if (mapped == ERR_OK) {
            mapped = ERR_SYS;
        }
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-ui(%d): %s: response: %s.\n", what,
                answer["error"].toString().c_str());
        return mapped;
    }
    // Reached only after both the transport and the reply have passed, so whatever take writes
    // stays untouched on every failure path.
    take(answer);
    return 0;
}

} // namespace

// Rounds down to the protocol's ten: 57 becomes 50 and 60 stays 60. Version 3 needs its own case
// because the rounding would turn it into 0.
void ProtoInitUI(int server_protocol_version) {
    const int v =
        server_protocol_version == 3 ? 3 : server_protocol_version - server_protocol_version % 10;
    ProtoInit(static_cast<uint8_t>(v));
}

// The first switch settles the codes known by name, the second sorts the rest by their class. The
// order matters: a listed code keeps its own mapping even where its class would give another.
int ProtoErr2ErrorCode(int server_code) {
    switch (static_cast<uint32_t>(server_code)) {
    case SPROTO_ERR_OK:
        return ERR_OK;
    case SPROTO_ERR_UPGRADE:
        return ERR_VERSION;
    case SPROTO_ERR_USER:
    case SPROTO_ERR_USER_DISABLE:
        return ERR_USER;
    // These two disabled states are reported as a refused authorisation, unlike the disabled
    // account above, which counts as a user error.
    case SPROTO_ERR_USER_KXM_DISABLE:
    case SPROTO_ERR_USER_HOME_DISABLE:
        return ERR_AUTH;
    case SPROTO_ERR_USER_PASSWD:
        return ERR_PASSWORD;
    case SPROTO_ERR_SESSION:
    case SPROTO_ERR_SESSION_MISS:
        return ERR_AUTH;
    case SPROTO_ERR_VIEW:
    case SPROTO_ERR_INVALID_VIEW_ID:
        return ERR_VIEW;
    case SPROTO_ERR_ACCESS_DENY:
        return ERR_PERMISS;
    case SPROTO_ERR_SYSTEM:
        return ERR_SYS;
    case SPROTO_ERR_QUOTA:
        return ERR_QUOTA;
    case SPROTO_ERR_DISKFULL:
        return ERR_DISKFULL;
    case SPROTO_ERR_VERSION:
    case SPROTO_ERR_VERSION_TOO_LOW:
    case SPROTO_ERR_VERSION_TOO_HIGH:
        return ERR_VERSION;
    // Listed although the result equals the final default, so that none of them can fall into a
    // class below and come out as a user, view or version error.
    case SPROTO_ERR_CONFLICT:
    case SPROTO_ERR_CONFLICT_MAC_ATTR:
    case SPROTO_ERR_INTERNAL:
    case SPROTO_ERR_DOWNLOAD:
    case SPROTO_ERR_DOWNLOAD_NOFILE:
    case SPROTO_ERR_UPLOAD:
    case SPROTO_ERR_UPLOAD_NOBASE:
    case SPROTO_ERR_REMOVE:
    case SPROTO_ERR_REMOVE_NOFILE:
    case SPROTO_ERR_REMOVE_MODIFIED:
        return ERR_SYS;
    default:
        break;
    }
    // Only bits 12 to 15 are compared. An unlisted 0x2ABC gives 0x2000 and so ERR_AUTH, while an
    // unlisted 0x4001 matches no class and gives ERR_SYS.
    switch (static_cast<uint32_t>(server_code) & 0xF000u) {
    case 0x1000:
        return ERR_USER;
    case 0x2000:
        return ERR_AUTH;
    case 0x3000:
        return ERR_VIEW;
    case 0x5000:
        return ERR_VERSION;
    default:
        return ERR_SYS;
    }
}

// Cutting at the last colon drops a port: "nas:5001" gives "nas", and a name without a colon is
// returned whole. The result can be empty, as for ":5001", which ConvertChannelToSSL must handle.
ustring GetSSLHostname(const ConnectionInfo& conn) {
    if (conn.c_mode == CM_HOPGATE) {
        return conn.server_ip;
    }
    const std::string name = conn.server_name.c_str();
    const size_t colon = name.rfind(':');
    return ustring(colon == std::string::npos ? name : name.substr(0, colon));
}

// The request goes out on the still plain channel, then the checking rules are set, and only then
// does the handshake run. The rules must be in place before ConvertToSSLChannel, because that is
// the step whose result reports a refused certificate.
int ConvertChannelToSSL(Channel& ch, const ConnectionInfo& conn, ustring* shown_fingerprint) {
    int rc;
    if (conn.protocol_version >= kSslRequest2Version) {
        SSLServiceReq req;
        req.proto_ver = ProtocolVersion(7, 0, 0);
        req.ssl_option = 0;
        rc = ProtoWriteSSLServiceRequest2(ch, req);
    } else {
        rc = ProtoWriteSSLServiceRequest(ch);
    }
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-ui(%d): Request SSL channel failed\n");
        return rc;
    }
    // Only the user's own choice for this connection turns the check off; the relay route does
    // not (a relay could otherwise stand in for any server). With a pin the choice covers the
    // one certificate the user saw.
    const bool allow_untrust = conn.ssl_allow_untrust;
    // A pin has no effect unless the user also allowed an untrusted certificate; a stored pin
    // alone leaves the normal check in force.
    const bool pinned = allow_untrust && !conn.ssl_pin.empty();
    ch.SetAllowUntrust(allow_untrust);
    // Passing an empty pin in the strict case keeps a leftover one from reaching the channel.
    ch.SetSSLPin(allow_untrust ? conn.ssl_pin : ustring());
    if (allow_untrust && !pinned) {
        ch.SetSSLHostname(ustring());
    } else {
        // Strict and pinned connections both hand over the host name. With a pin the name may be
        // empty, since the pin already identifies the certificate.
        const ustring host = GetSSLHostname(conn);
        // An empty name is what the unchecked case above passes, so a strict upgrade stops here
        // instead of going on without a name to compare. No certificate has been seen yet, hence
        // shown_fingerprint is left alone.
        if (host.empty() && !pinned) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] proto-ui(%d): Convert to SSL channel failed: no host name to check\n");
            return ERR_SSL_VERIFY_FAIL;
        }
        ch.SetSSLHostname(host);
    }
    rc = ch.ConvertToSSLChannel(false);
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-ui(%d): Convert to SSL channel failed\n");
        // Other failures leave the fingerprint as it was, so a caller should look at it only
        // together with ERR_SSL_VERIFY_FAIL.
        if (rc == ERR_SSL_VERIFY_FAIL && shown_fingerprint != nullptr) {
            *shown_fingerprint = ch.PeerFingerprint();
        }
        return rc;
    }
    return 0;
}

// conn is both input and output: the request reads the account from it, and the session is written
// last, after the reply was accepted. A failed log-in therefore keeps the previous session. The
// value received in got is not used.
int ProKXGetSvrAuth(const SessionInfo& session, ConnectionInfo& conn, const ProxyInfo& proxy,
                    const TunnelInfo& tunnel, bool use_ssl) {
    ustring got;
    return runRequest(
        "ProKXGetSvrAuth", conn, proxy, tunnel, use_ssl, nullptr,
        [&](Channel& ch, PObject& reply) {
            return ProtoAuth2(ch, conn.username, conn.password, conn.computer_name, session.view_id,
                              got, reply);
        },
        [&](const PObject& reply) { conn.session = reply["session"].asString(); });
}

// There is nothing to take from the reply, so the return code is the whole answer. The view passed
// is 0, and conn stays unchanged.
int ProKXGetSvrAuthBySession(const ConnectionInfo& conn, const ProxyInfo& proxy,
                             const TunnelInfo& tunnel, int* abort_flag) {
    ustring got;
    return runRequest(
        "ProKXGetSvrAuthBySession", conn, proxy, tunnel, conn.use_ssl, abort_flag,
        [&](Channel& ch, PObject& reply) {
            return ProtoAuth2BySession(ch, conn.session, conn.computer_name, 0, got, reply);
        },
        [](const PObject&) {});
}

int ProKXGetListView(std::list<View>& views, const ConnectionInfo& conn, const ProxyInfo& proxy,
                     const TunnelInfo& tunnel, bool use_ssl, ustring* shown_fingerprint) {
    // Emptied before connecting, so that a failed connect cannot leave the previous server's
    // folders in the list.
    views.clear();
    if (shown_fingerprint != nullptr) {
        *shown_fingerprint = ustring();
    }
    return runRequest(
        "ProKXGetListView", conn, proxy, tunnel, use_ssl, nullptr,
        [&](Channel& ch, PObject& reply) {
            return ProtoListView(ch, conn.username, conn.password, views, reply);
        },
        [](const PObject&) {}, shown_fingerprint);
}

// Unlike the account variant it can be aborted, and it reports a refused certificate by its code
// alone, without a fingerprint.
int ProKXGetListViewBySession(std::list<View>& views, const ConnectionInfo& conn,
                              const ProxyInfo& proxy, const TunnelInfo& tunnel, bool use_ssl,
                              int* abort_flag) {
    views.clear();
    return runRequest(
        "ProKXGetListViewBySession", conn, proxy, tunnel, use_ssl, abort_flag,
        [&](Channel& ch, PObject& reply) {
            return ProtoListViewBySession(ch, conn.session, views, reply);
        },
        [](const PObject&) {});
}

int ProKXGetSubFolderList(std::list<ustring>& folders, const ConnectionInfo& conn,
                          const ProxyInfo& proxy, const TunnelInfo& tunnel, bool use_ssl,
                          uint64_t view_id, const ustring& path) {
    folders.clear();
    return runRequest(
        "ProKXGetSubFolderList", conn, proxy, tunnel, use_ssl, nullptr,
        [&](Channel& ch, PObject& reply) {
            return ProtoGetSubFolderList(ch, conn.username, conn.password, view_id, path, folders,
                                         reply);
        },
        [](const PObject&) {});
}

// Works on copies of the entry's three records, so the blocking request does not depend on the
// entry afterwards. The copying takes no lock; the entry must not be changed by another thread
// meanwhile.
int ProKXGetSubFolderListBySession(std::list<ustring>& folders, const ConnectionEntry& entry,
                                   uint64_t view_id, const ustring& path) {
    const ConnectionInfo conn = entry.connection_info;
    const ProxyInfo proxy = entry.proxy_info;
    const TunnelInfo tunnel = entry.tunnel_info;
    folders.clear();
    return runRequest(
        "ProKXGetSubFolderListBySession", conn, proxy, tunnel, conn.use_ssl, nullptr,
        [&](Channel& ch, PObject& reply) {
            return ProtoGetSubFolderListBySession(ch, conn.session, view_id, path, folders, reply);
        },
        [](const PObject&) {});
}

// Does not empty versions first, unlike the folder and view lists; a caller that wants only this
// file's versions clears it. A failed request appends nothing.
int ProKXGetListVersionBySession(std::list<VersionData>& versions, const ConnectionEntry& entry,
                                 const ustring& path, uint64_t view_id) {
    const ConnectionInfo conn = entry.connection_info;
    const ProxyInfo proxy = entry.proxy_info;
    const TunnelInfo tunnel = entry.tunnel_info;
    return runRequest(
        "ProKXGetListVersionBySession", conn, proxy, tunnel, conn.use_ssl, nullptr,
        [&](Channel& ch, PObject& reply) {
            return ProtoListVersionBySession(ch, conn.session, view_id, path, reply);
        },
        [&](const PObject& reply) {
            // Numbering restarts with each call and ignores entries already in the list: three
            // items get 1, 2 and 3 even when appended behind others.
            int idx = 0;
            for (const PObject& item : reply["items"].asArray()) {
                // A fresh record for each item; unix_mode and action are not read from the reply
                // and keep their defaults.
                VersionData v;
                v.version_idx = ++idx;
                v.hash = text(item["file"]["hash"]);
                v.size = item["file"]["size"].asUInt64();
                v.mac_hash = text(item["mac_attribute"]["hash"]);
                v.mac_size = item["mac_attribute"]["size"].asUInt64();
                v.mtime = item["mtime"]["mtime"].asUInt32();
                v.ctime = item["ctime"].asUInt32();
                v.sync_id = item["sync_id"].asUInt64();
                // Taken from the request, not from the item.
                v.view_id = view_id;
                v.unix_uid = item["unix_perm"]["uid"].asUInt32();
                v.unix_gid = item["unix_perm"]["gid"].asUInt32();
                v.is_executable = item["exec_bit"]["exec_bit"].asBool();
                v.is_dir = item["is_dir"].asBool();
                v.is_remove = item["is_remove"].asBool();
                v.path = text(item["path"]);
                v.computer_name = text(item["client_id"]);
                versions.push_back(v);
            }
        });
}
