// User-interface server requests: the tray application's requests to the storage server.
// Free functions; channels, streams and objects are the caller's; one-shots leave no channel.
// One channel per call on one thread; another thread may only set the caller's abort flag.
//
// Server information, log-in, shared folders (views), sub-folders, file versions, download and
// share link go in object form on a channel the caller opened; the two one-shot functions open,
// secure and close a channel of their own.
// A request returns 0 whenever a reply arrived, also one that holds "error": the caller reads
// "error"."code" itself. response is emptied first (the decoder would otherwise merge the new
// reply into an old one), except by ProtoDownload and ProtoShareLink, where a payload slice the
// caller placed in response names where the payload goes. Outputs other than response are
// written only from a reply without "error"; lists are appended to, never cleared. Names and
// paths from the server (view and node names) are handed on as data. Every request runs under
// the request limits of request_client.h (reply size and values, overall deadline; the one-shots
// take one deadline for connect, upgrade and request together).
#pragma once

#include "core/ustring.h"
#include "wire/connection_info.h"
#include "wire/pobject.h"

#include <cstdint>
#include <list>

class Channel;
class PStream;

// How the one-shot functions check the server's certificate after the TLS upgrade: against the
// CA bundle and host_name, unless the connection's ssl_allow_untrust was set by the user. A
// checked upgrade without a host name is refused (ERR_SSL_VERIFY_FAIL). With allow_untrust and
// a pin (the SHA-256 of the certificate the user accepted), an unverified certificate passes
// only when it is that one.
struct ServerTlsCheck {
    bool allow_untrust = false;
    ustring host_name;
    ustring pin;
};

// "query_server_info" (SCMD_QUERY_SERVER_INFO) with "get_all": the package version, the serial
// ("database_serial") and the server id; version becomes 0.
[[nodiscard]] int ProtoPkgVerQuery(Channel& ch, int& majVersion, int& minorVersion,
                                   long& buildNumber, int& version, ustring& serial,
                                   ustring& servID, PObject& response);
// "auth" (SCMD_AUTH_2) by password, or by session as a dry run: result = "session".
[[nodiscard]] int ProtoAuth2(Channel& ch, const ustring& username, const ustring& password,
                             const ustring& client, uint64_t view_id, ustring& result,
                             PObject& response);
[[nodiscard]] int ProtoAuth2BySession(Channel& ch, const ustring& session, const ustring& client,
                                      uint64_t view_id, ustring& result, PObject& response);
// "query_user_info" (SCMD_LIST_VIEW) with "get_view": the views of "view_list". By password
// every view but a "denied" one counts (no privilege: writable); by session only "read-write"
// and "read-only" ones.
[[nodiscard]] int ProtoListView(Channel& ch, const ustring& username, const ustring& password,
                                std::list<View>& list, PObject& response);
[[nodiscard]] int ProtoListViewBySession(Channel& ch, const ustring& session, std::list<View>& list,
                                         PObject& response);
// "list" (SCMD_LIST) of the folders under path: the "name" of each "node_list" element.
[[nodiscard]] int ProtoGetSubFolderList(Channel& ch, const ustring& username,
                                        const ustring& password, uint64_t view_id,
                                        const ustring& path, std::list<ustring>& list,
                                        PObject& response);
[[nodiscard]] int ProtoGetSubFolderListBySession(Channel& ch, const ustring& session,
                                                 uint64_t view_id, const ustring& path,
                                                 std::list<ustring>& list, PObject& response);
// "list_version" (SCMD_LIST_VERSION): the caller reads the reply.
[[nodiscard]] int ProtoListVersionBySession(Channel& ch, const ustring& session, uint64_t view_id,
                                            const ustring& path, PObject& response);
[[nodiscard]] int ProtoListVersion(Channel& ch, const ustring& username, const ustring& password,
                                   uint64_t view_id, const ustring& path, PObject& response);
// The caller's "download" request (SCMD_EVT_SEND_2) on the caller's stream, whose receive folder
// takes the file. -1 without sending when the request has neither "session" nor "username" and
// "password", or no "target_sync_id"; a missing "view_id" is only logged. A bulk transfer: no
// overall deadline. The reply may carry one payload at member.data for each request member that
// is a map with "offset" ("file" asks for "file"."data"); any other payload fails the request
// (ERR_IO) before it reaches a file.
[[nodiscard]] int ProtoDownload(Channel& ch, PStream& stream, const PObject& request,
                                PObject& response);
// The caller's "get_link" request (SCMD_SHARE_LINK); missing credentials or view id are only
// logged. A reply carrying any payload fails it (ERR_IO).
[[nodiscard]] int ProtoShareLink(Channel& ch, PStream& stream, const PObject& request,
                                 PObject& response);

// One-shot: a channel for the route, the caller's abort flag, open to ip:port, with use_ssl the
// bare TLS upgrade request and a TLS client checked as tls says, then the section-form
// connection test. Its result; ERR_SYS when no channel could be made; the open's, upgrade's or
// TLS conversion's error (ERR_SSL_VERIFY_FAIL for a refused certificate).
[[nodiscard]] int ProtoTestConnectionProxyTunnel(const char* ip, int port,
                                                 const ProxyInfo& proxy_info,
                                                 const TunnelInfo& tunnel_info, bool use_ssl,
                                                 const ServerTlsCheck& tls, int& version,
                                                 ustring& serial, ustring& servID, int* abort_flag);
// One-shot, the same way, with ProtoPkgVerQuery.
[[nodiscard]] int ProtoPkgVerQueryProxyTunnel(const char* ip, int port, const ProxyInfo& proxy_info,
                                              const TunnelInfo& tunnel_info, bool use_ssl,
                                              const ServerTlsCheck& tls, int& majVersion,
                                              int& minorVersion, long& buildNumber, int& version,
                                              ustring& serial, ustring& servID, PObject& response,
                                              int* abort_flag);
