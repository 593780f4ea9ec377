// The user interface's own server requests: log-in, stored-session check, shared folders,
// sub-folders and the versions of one file, each a blocking call on a channel of its own; plus
// the protocol-version set-up, the server error-code mapping and the TLS upgrade of a channel.
// Free functions; each request makes, uses and deletes its channel within the call and keeps
// nothing. The caller's records are read (the session of a successful log-in is the only write).
// Thread-safe: requests may run at once on several threads; another thread may raise the abort
// flag of the session requests, which ends any blocking step at once.
//
// Every request runs under the request limits of the wire library (reply bytes, an overall
// deadline from connect to the reply's last byte) and a 60 s idle limit. A reply that holds
// "error" gives its mapped code, never 0.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/ustring.h"
#include "wire/connection_info.h"

#include <QString>

#include <cstdint>
#include <list>

class Channel;

// One stored version of a server file, as the version list reports it.
struct VersionData {
    int version_idx = 0; // position in the server's list, from 1
    QString hash;
    uint64_t size = 0;
    QString mac_hash;
    uint64_t mac_size = 0;
    uint32_t mtime = 0;
    uint32_t ctime = 0;
    uint64_t sync_id = 0;
    uint64_t view_id = 0; // the view of the request
    uint64_t unix_uid = 0;
    uint64_t unix_gid = 0;
    uint64_t unix_mode = 0;
    bool is_executable = false;
    bool is_dir = false;
    bool is_remove = false;
    QString path;
    QString action;
    QString computer_name;
};

// Sets the process-wide protocol version byte: 3 stays 3, any other v becomes v - v % 10.
void ProtoInitUI(int server_protocol_version);
// The shared error code of a server error code ("error"."code"): exact codes first, then by the
// code's class (code & 0xF000); ERR_SYS for anything else.
[[nodiscard]] int ProtoErr2ErrorCode(int server_code);
// The host name the server's certificate must match: server_ip for a relay-identifier
// connection, otherwise server_name up to its last ':'.
ustring GetSSLHostname(const ConnectionInfo& conn);
// Upgrades the open channel to TLS: the version 2 request (7.0.0) at protocol 60 and above, the
// bare one below; certificates are checked against the CA bundle and GetSSLHostname unless the
// user set ssl_allow_untrust for this connection. 0, or the failing step's code
// (ERR_SSL_VERIFY_FAIL for a certificate refused, or a checked upgrade without a host name).
// With ssl_allow_untrust and an ssl_pin, an unverified certificate passes only when its SHA-256
// is the pin. When a certificate is refused and shown_fingerprint is not null, it receives the
// SHA-256 (lower-case hex) of the leaf certificate the server showed.
[[nodiscard]] int ConvertChannelToSSL(Channel& ch, const ConnectionInfo& conn,
                                      ustring* shown_fingerprint = nullptr);

// "auth" by account: the reply's session goes into conn.session.
[[nodiscard]] int ProKXGetSvrAuth(const SessionInfo& session, ConnectionInfo& conn,
                                  const ProxyInfo& proxy, const TunnelInfo& tunnel, bool use_ssl);
// "auth" by the stored session as a dry run (TLS from conn.use_ssl): whether it is accepted.
[[nodiscard]] int ProKXGetSvrAuthBySession(const ConnectionInfo& conn, const ProxyInfo& proxy,
                                           const TunnelInfo& tunnel, int* abort_flag);
// The shared folders; the list is emptied first. shown_fingerprint (when not null) is emptied
// first and on ERR_SSL_VERIFY_FAIL receives the SHA-256 of the certificate the server showed
// (see ConvertChannelToSSL).
[[nodiscard]] int ProKXGetListView(std::list<View>& views, const ConnectionInfo& conn,
                                   const ProxyInfo& proxy, const TunnelInfo& tunnel, bool use_ssl,
                                   ustring* shown_fingerprint = nullptr);
[[nodiscard]] int ProKXGetListViewBySession(std::list<View>& views, const ConnectionInfo& conn,
                                            const ProxyInfo& proxy, const TunnelInfo& tunnel,
                                            bool use_ssl, int* abort_flag);
// The folder names under path; the list is emptied first.
[[nodiscard]] int ProKXGetSubFolderList(std::list<ustring>& folders, const ConnectionInfo& conn,
                                        const ProxyInfo& proxy, const TunnelInfo& tunnel,
                                        bool use_ssl, uint64_t view_id, const ustring& path);
[[nodiscard]] int ProKXGetSubFolderListBySession(std::list<ustring>& folders,
                                                 const ConnectionEntry& entry, uint64_t view_id,
                                                 const ustring& path);
// Appends one record per stored version of path, in the server's order.
[[nodiscard]] int ProKXGetListVersionBySession(std::list<VersionData>& versions,
                                               const ConnectionEntry& entry, const ustring& path,
                                               uint64_t view_id);
