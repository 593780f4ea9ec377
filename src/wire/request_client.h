// Server request client: channel class per route, object-form exchange, section result codes.
// Free functions; channels, streams and objects are the caller's (a made channel is handed over).
// One thread per exchange; another may only read the stream's progress or set the abort flag.
#pragma once

#include "wire/channel.h"
#include "wire/connection_info.h"
#include "wire/pobject.h"

#include <cstdint>
#include <memory>

class PStream;

// Result codes of section-form replies (the SPROTO_ID_RES section).
typedef enum _SYNC_PROTO_RESPONSE_tag : uint8_t {
    SPROTO_RES_OK = 1,
    SPROTO_RES_ERR = 2,
    SPROTO_RES_INVALID = 3,
    SPROTO_RES_USRERR = 4,
    SPROTO_RES_PASSERR = 5,
    SPROTO_RES_CLIENTERR = 6,
    SPROTO_RES_SESSIONERR = 7,
    SPROTO_RES_IDERR = 8,
    SPROTO_RES_CONFLICT = 9,
    SPROTO_RES_UPGRADE = 10,
    SPROTO_RES_NOENT = 11,
    SPROTO_RES_USERDISABLED = 12,
    SPROTO_RES_KXMDISABLED = 13,
    SPROTO_RES_QUOTA = 14,
    SPROTO_RES_DISKFULL = 15,
    SPROTO_RES_UPTODATE = 16,
    SPROTO_RES_WAIT = 17,
    SPROTO_RES_FILTER_VERSION = 18,
    SPROTO_RES_INVALID_VIEW = 19,
    SPROTO_RES_SHARE_DISABLED = 20,
    SPROTO_RES_SHARE_KXM_DISABLED = 21,
    SPROTO_RES_SHARE_ACCESS_DENIED = 22,
} SYNC_PROTO_RESPONSE;

// A new, unopened channel for the route: through the proxy and the relay, the proxy alone, the
// relay alone, or directly (a plain channel with kDefaultCapacity rings). A proxy counts only
// when switched on and given an address. use_ssl is only logged: TLS is the caller's business.
// The caller opens it with Open(ip, port).
std::unique_ptr<Channel> CreateChannelByConnectionType(const ProxyInfo& proxy_info,
                                                       const TunnelInfo& tunnel_info, bool use_ssl);

// One object-form exchange: a header with command cmd, the request, one reply object into
// response. 0 whenever a reply object arrived (also one that holds "error"); the channel's
// error when the header was not written; ERR_IO when the request was not sent or no reply was
// read. Requests and replies are logged at debug level with secrets masked. The first form
// uses the caller's stream (its receive folder and progress); the second a stream of its own.
[[nodiscard]] int RunProtocol(Channel& ch, PStream& stream, uint8_t cmd, const PObject& request,
                              PObject& response);
[[nodiscard]] int RunProtocol(Channel& ch, uint8_t cmd, const PObject& request, PObject& response);

// The shared error code of a section-form result code (ERR_OK for SPROTO_RES_OK, ERR_SYS for
// anything outside the table).
[[nodiscard]] int ProtoResp2ErrorCode(int rsp);

// Opens the channel to ip:port: 0, or -1 when the open failed.
[[nodiscard]] int ProtoConnect(Channel& ch, const char* ip, int port);
// Closes the channel; always 0.
int ProtoDisconnect(Channel& ch);
