/*
 * Sends object-form requests for the user interface over a Channel and copies chosen reply fields
 * into the caller's outputs. The simple requests fill a PObject with credentials, name it through
 * InitRequest, empty the response and call RunProtocol; log-in and folder listing share one body
 * for their password and session variants. The transport result is returned as it is, and outputs
 * are filled when it is 0 and the reply has no "error". Download and share link pass on a request
 * the caller built, with ExchangeRules that limit which payloads the reply may carry. The one-shot
 * calls create a channel, open it, upgrade it to TLS if asked, and then run one of these requests
 * on it.
 */
#include "wire/requests/ui_requests.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/pstream.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/section_requests.h"

#include <functional>
#include <string>
#include <vector>

namespace {

const ustring kTag("proto_client_debug");

// Flags travel as the integer 1: the object model has no boolean.
constexpr int32_t kFlagOn = 1;

// Presence alone decides, so the code inside "error" is not read here and stays for the caller to
// look at.
bool hasError(const PObject& response) {
    return response.hasMember("error");
}

// A session is enough by itself; a user name counts only together with a password. Only the
// members' presence is tested, not their values.
bool hasCredentials(const PObject& request) {
    return request.hasMember("session") ||
           (request.hasMember("username") && request.hasMember("password"));
}

// The reply's member key as an array, added empty when the reply has none (callers then see
// the same shape whatever the server sent).
const PObject::array_type& arrayMember(PObject& response, const char* key) {
    // A member of another type, such as a string or a map, is replaced as well, so asArray below
    // has an array to work on. This changes the caller's response, and the returned reference
    // points into it.
    if (!response[key].isArray()) {
        response[key] = PObject::array_type();
    }
    return response[key].asArray();
}

// Appends the views of "view_list"; keep decides from the privilege text whether a view counts.
void collectViews(PObject& response, std::list<View>& list,
                  const std::function<bool(const ustring&)>& keep) {
    // Views are appended in the order the server sent them, with no check for duplicates or for
    // entries already in list.
    for (const PObject& element : arrayMember(response, "view_list")) {
        const ustring privilege = element["privilege"].asString();
        if (!keep(privilege)) {
            continue;
        }
        View view;
        view.view_id = element["view_id"].asUInt64();
        view.name = element["name"].asString();
        // Only the exact text "read-only" sets the flag. A privilege "custom" that keep lets
        // through gives a view with is_ro false, so it is treated as writable.
        view.is_ro = privilege == ustring("read-only");
        list.push_back(std::move(view));
    }
}

// The payloads a download asks for: member.data in the reply for each request member that is a
// map with an "offset" (the file, and attributes a caller asks for the same way), keyed as the
// server reads the member (a leading "_" does not travel). Nothing else may make a file.
std::vector<std::vector<ustring>> requestedPayloads(const PObject& request) {
    // For a request with "_file" holding {"offset": 0}, "view_id" 5 and "path" "/a", the result is
    // the single path {"file", "data"}. A request without such a map gives an empty list, which
    // permits no payload.
    std::vector<std::vector<ustring>> paths;
    for (const auto& [key, value] : request.asMap()) {
        // The type is tested first because plain members such as numbers and strings have no
        // members of their own.
        if (value.isMap() && value.hasMember("offset")) {
            const std::string& k = key.str();
            // rfind with start position 0 can match only at the front, so it works as a prefix
            // test. One underscore is removed: "_file" becomes "file", "__x" becomes "_x".
            paths.push_back({ustring(k.rfind('_', 0) == 0 ? k.substr(1) : k), ustring("data")});
        }
    }
    return paths;
}

void collectNames(PObject& response, std::list<ustring>& list) {
    for (const PObject& element : arrayMember(response, "node_list")) {
        list.push_back(element["name"].asString());
    }
}

// Shared body of the two folder listings. The caller has already put its credentials into request,
// so this relies on InitRequest adding to the object without clearing it.
int subFolderList(Channel& ch, PObject& request, uint64_t view_id, const ustring& path,
                  std::list<ustring>& list, PObject& response) {
    InitRequest(request, "list");
    request["view_id"] = view_id;
    request["path"] = path;
    request["list_dir_only"] = kFlagOn;
    request["merge_local"] = kFlagOn;
    response = PObject();
    int rc = RunProtocol(ch, SCMD_LIST, request, response);
    // Two conditions are needed because rc tells only whether a reply came; a server refusal
    // arrives with rc 0 and an "error" member, and list then stays as it was.
    if (rc == 0 && !hasError(response)) {
        collectNames(response, list);
    }
    return rc;
}

// Shared body of both log-in forms; request comes in with either the password pair or the session
// already set. On a failed exchange or a reply with "error", result keeps its old value.
int authRequest(Channel& ch, PObject& request, const ustring& client, uint64_t view_id,
                ustring& result, PObject& response) {
    InitRequest(request, "auth");
    request["client"] = client;
    request["view_id"] = view_id;
    response = PObject();
    int rc = RunProtocol(ch, SCMD_AUTH_2, request, response);
    if (rc == 0 && !hasError(response)) {
        result = response["session"].asString();
    }
    return rc;
}

// The shared body of the one-shot functions; run performs the request on the open channel.
int runOneShot(const char* what, const char* ip, int port, const ProxyInfo& proxy_info,
               const TunnelInfo& tunnel_info, bool use_ssl, const ServerTlsCheck& tls,
               int* abort_flag, const std::function<int(Channel&)>& run) {
    // The unique_ptr closes the channel's life on every return path below. The deadline object is
    // declared after it, so it is destroyed first, while the channel it was built on still exists.
    std::unique_ptr<Channel> ch = CreateChannelByConnectionType(proxy_info, tunnel_info, use_ssl);
    if (!ch) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-client(%d): Channel not determined, abort !!");
        return ERR_SYS;
    }
    // Set before Open so that an abort raised by another thread can already be seen while
    // connecting.
    ch->SetFlag(abort_flag);
    // One deadline for the whole call: connect, upgrade and the request.
    const RequestDeadline deadline(*ch);
    // A null ip is logged as empty text, because a null argument for %s is undefined.
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] proto-client(%d): %s: ip = '%s:%d', proxy='%s:%d', tunnel = '%s:%d', "
            "use_proxy/tuunel = '%d:%d'\n",
            what, ip ? ip : "", port, proxy_info.proxy_ip.c_str(), int{proxy_info.proxy_port},
            tunnel_info.tunnel_ip.c_str(), int{tunnel_info.tunnel_port},
            proxy_info.use_proxy ? 1 : 0, tunnel_info.use_tunnel ? 1 : 0);
    int rc = ch->Open(ip, port);
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-client(%d): Channel open failed\n");
        return rc;
    }
    // The upgrade request has to go out in plain text before the TLS handshake starts. Until then
    // nothing may be read ahead, since ConvertToSSLChannel refuses a channel that holds unread
    // plain bytes.
    if (use_ssl) {
        // The bare request whatever the server's version: the version is not known yet.
        rc = ProtoWriteSSLServiceRequest(*ch);
        if (rc != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-client(%d): Request SSL channel failed\n");
            return rc;
        }
        // These three settings must be in place before ConvertToSSLChannel, which reads them to
        // decide whether the chain, the host name or the pin is checked.
        ch->SetAllowUntrust(tls.allow_untrust);
        ch->SetSSLHostname(tls.host_name);
        ch->SetSSLPin(tls.pin);
        // false selects the client role. The error is passed on unchanged, so a refused
        // certificate stays distinguishable from a failed connection.
        rc = ch->ConvertToSSLChannel(false);
        if (rc != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] proto-client(%d): Convert to SSL channel failed\n");
            return rc;
        }
    }
    // Reached with an open channel, and with TLS already active if use_ssl was set, so run needs
    // no knowledge of the route.
    return run(*ch);
}

} // namespace

int ProtoPkgVerQuery(Channel& ch, int& majVersion, int& minorVersion, long& buildNumber,
                     int& version, ustring& serial, ustring& servID, PObject& response) {
    PObject request;
    InitRequest(request, "query_server_info");
    request["get_all"] = kFlagOn;
    // The old reply is dropped before the exchange, so after a transport failure the caller does
    // not find fields from an earlier call.
    response = PObject();
    int rc = RunProtocol(ch, SCMD_QUERY_SERVER_INFO, request, response);
    if (rc == 0 && !hasError(response)) {
        const PObject& pkg = response["package_version"];
        majVersion = pkg["major"].asInt32();
        minorVersion = pkg["minor"].asInt32();
        // The number is read as 32 bits although the output is a long, so the range is that of an
        // int32.
        buildNumber = pkg["build"].asInt32();
        serial = response["database_serial"].asString();
        servID = response["server_id"].asString();
        version = 0;
    }
    return rc;
}

// Only the credentials are set here; authRequest adds the request name, client and view before
// sending.
int ProtoAuth2(Channel& ch, const ustring& username, const ustring& password, const ustring& client,
               uint64_t view_id, ustring& result, PObject& response) {
    PObject request;
    request["username"] = username;
    request["password"] = password;
    return authRequest(ch, request, client, view_id, result, response);
}

int ProtoAuth2BySession(Channel& ch, const ustring& session, const ustring& client,
                        uint64_t view_id, ustring& result, PObject& response) {
    PObject request;
    request["session"] = session;
    // Marks the session form as a dry run, the one member besides the credentials that sets it
    // apart from ProtoAuth2.
    request["dry_run"] = kFlagOn;
    return authRequest(ch, request, client, view_id, result, response);
}

int ProtoListView(Channel& ch, const ustring& username, const ustring& password,
                  std::list<View>& list, PObject& response) {
    PObject request;
    InitRequest(request, "query_user_info");
    request["username"] = username;
    request["password"] = password;
    request["get_view"] = kFlagOn;
    response = PObject();
    int rc = RunProtocol(ch, SCMD_LIST_VIEW, request, response);
    if (rc == 0 && !hasError(response)) {
        // The level is tested first so that a large reply is not turned into text when debug
        // logging is off.
        if (Logger::IsEnabled(Logger::L_DEBUG, kTag)) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] proto-client(%d): response = '%s'\n",
                    response.toString().c_str());
        }
        // This is a deny list: "read-write", an empty text and an unfamiliar privilege are all
        // kept, and only "denied" is dropped.
        collectViews(response, list,
                     [](const ustring& privilege) { return privilege != ustring("denied"); });
    }
    return rc;
}

int ProtoListViewBySession(Channel& ch, const ustring& session, std::list<View>& list,
                           PObject& response) {
    PObject request;
    InitRequest(request, "query_user_info");
    request["session"] = session;
    request["get_view"] = kFlagOn;
    response = PObject();
    int rc = RunProtocol(ch, SCMD_LIST_VIEW, request, response);
    if (rc == 0 && !hasError(response)) {
        // This is an allow list, stricter than the one in ProtoListView: a privilege "custom" is
        // kept there but dropped here.
        collectViews(response, list, [](const ustring& privilege) {
            return privilege == ustring("read-write") || privilege == ustring("read-only");
        });
    }
    return rc;
}

int ProtoGetSubFolderList(Channel& ch, const ustring& username, const ustring& password,
                          uint64_t view_id, const ustring& path, std::list<ustring>& list,
                          PObject& response) {
    PObject request;
    request["username"] = username;
    request["password"] = password;
    return subFolderList(ch, request, view_id, path, list, response);
}

int ProtoGetSubFolderListBySession(Channel& ch, const ustring& session, uint64_t view_id,
                                   const ustring& path, std::list<ustring>& list,
                                   PObject& response) {
    PObject request;
    request["session"] = session;
    return subFolderList(ch, request, view_id, path, list, response);
}

int ProtoListVersionBySession(Channel& ch, const ustring& session, uint64_t view_id,
                              const ustring& path, PObject& response) {
    PObject request;
    InitRequest(request, "list_version");
    request["session"] = session;
    request["view_id"] = view_id;
    request["path"] = path;
    response = PObject();
    // Nothing is copied out of the reply, so there is no check for "error" here; the caller has to
    // make it even when the result is 0.
    return RunProtocol(ch, SCMD_LIST_VERSION, request, response);
}

int ProtoListVersion(Channel& ch, const ustring& username, const ustring& password,
                     uint64_t view_id, const ustring& path, PObject& response) {
    PObject request;
    InitRequest(request, "list_version");
    request["username"] = username;
    request["password"] = password;
    request["view_id"] = view_id;
    request["path"] = path;
    response = PObject();
    return RunProtocol(ch, SCMD_LIST_VERSION, request, response);
}

int ProtoDownload(Channel& ch, PStream& stream, const PObject& request, PObject& response) {
    // The checks run before anything is sent, so a -1 leaves channel, stream and response
    // untouched. The request is const and goes out as the caller built it, without InitRequest.
    if (!hasCredentials(request)) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-client(%d): ProtoDownload: miss auth information.\n");
        return -1;
    }
    if (!request.hasMember("target_sync_id")) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-client(%d): ProtoDonwload: missing target_sync_id.\n");
        return -1;
    }
    // Unlike the two checks above, this one does not return: the request is still sent and the
    // server's answer decides.
    if (!request.hasMember("view_id")) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-client(%d): ProtoDownload: miss view_id.\n");
    }
    // A bulk transfer: no overall deadline, and only the payloads the request asked for.
    ExchangeRules rules;
    rules.bulk = true;
    rules.payloads = requestedPayloads(request);
    return RunProtocol(ch, stream, SCMD_EVT_SEND_2, request, response, rules);
}

int ProtoShareLink(Channel& ch, PStream& stream, const PObject& request, PObject& response) {
    // Both checks here only log, in contrast to ProtoDownload, so an incomplete request still
    // reaches the server.
    if (!hasCredentials(request)) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-client(%d): ProtoShareLink: miss auth information.\n");
    }
    if (!request.hasMember("view_id")) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-client(%d): ProtoShareLink: miss view_id\n");
    }
    // A link is text: the reply has no payload to take, whatever the stream's receive folder.
    ExchangeRules rules;
    // emplace creates a list that is present but empty, which means "no payload allowed"; leaving
    // payloads unset would state no such limit.
    rules.payloads.emplace();
    return RunProtocol(ch, stream, SCMD_SHARE_LINK, request, response, rules);
}

int ProtoTestConnectionProxyTunnel(const char* ip, int port, const ProxyInfo& proxy_info,
                                   const TunnelInfo& tunnel_info, bool use_ssl,
                                   const ServerTlsCheck& tls, int& version, ustring& serial,
                                   ustring& servID, int* abort_flag) {
    // The lambda captures the outputs by reference, which holds because runOneShot calls it before
    // returning. If opening or upgrading fails it is not called and the outputs keep their values.
    return runOneShot(
        "ProtoTestConnectionProxyTunnel", ip, port, proxy_info, tunnel_info, use_ssl, tls,
        abort_flag, [&](Channel& ch) { return ProtoTestConnection(ch, version, serial, servID); });
}

int ProtoPkgVerQueryProxyTunnel(const char* ip, int port, const ProxyInfo& proxy_info,
                                const TunnelInfo& tunnel_info, bool use_ssl,
                                const ServerTlsCheck& tls, int& majVersion, int& minorVersion,
                                long& buildNumber, int& version, ustring& serial, ustring& servID,
                                PObject& response, int* abort_flag) {
    // response is emptied inside ProtoPkgVerQuery, so after a failed open or upgrade it still
    // holds whatever the caller had in it.
    return runOneShot("ProtoPkgVerQueryProxyTunnel", ip, port, proxy_info, tunnel_info, use_ssl,
                      tls, abort_flag, [&](Channel& ch) {
                          return ProtoPkgVerQuery(ch, majVersion, minorVersion, buildNumber,
                                                  version, serial, servID, response);
                      });
}
