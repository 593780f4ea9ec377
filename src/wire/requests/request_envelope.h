// Request envelope (action and client description) and the three TLS upgrade requests.
// Free functions; the request object and the channel are the caller's.
// Thread-safe as far as the channel is: one thread uses a channel at a time.
//
// InitRequest puts "_action" and "_agent" into an object-form request. The upgrade requests ask
// the server to turn the plain channel into TLS in place, on the same connection.
// Upgrade: plain -> upgrade requested -> TLS. After a request that returned 0 the caller sets
// the channel's certificate options and calls ConvertToSSLChannel(false); after a failure the
// channel stays plain and the caller closes it.
#pragma once

#include "wire/connection_info.h"
#include "wire/pobject.h"

#include <cstdint>
#include <string>

class Channel;

// Server reply codes carried in "error"."code" of object-form replies.
typedef enum _SYNC_PROTO_ERR_tag : uint32_t {
    SPROTO_ERR_OK = 1,
    SPROTO_ERR_ERR = 2,
    SPROTO_ERR_UPGRADE = 10,
    SPROTO_ERR_USER = 0x1000,
    SPROTO_ERR_USER_DISABLE = 0x1001,
    SPROTO_ERR_USER_KXM_DISABLE = 0x1002,
    SPROTO_ERR_USER_HOME_DISABLE = 0x1003,
    SPROTO_ERR_USER_PASSWD = 0x1004,
    SPROTO_ERR_USER_ADMIN_REQUIRED = 0x1005,
    SPROTO_ERR_SESSION = 0x2000,
    SPROTO_ERR_SESSION_MISS = 0x2001,
    SPROTO_ERR_VIEW = 0x3000,
    SPROTO_ERR_INVALID_VIEW_ID = 0x3001,
    SPROTO_ERR_ACCESS_DENY = 0x3002,
    SPROTO_ERR_VIEW_INVALID_PATH = 0x3003,
    SPROTO_ERR_READ_ONLY = 0x3004,
    SPROTO_ERR_SYSTEM = 0x4000,
    SPROTO_ERR_QUOTA = 0x4001,
    SPROTO_ERR_DISKFULL = 0x4002,
    SPROTO_ERR_VERSION = 0x5000,
    SPROTO_ERR_VERSION_TOO_LOW = 0x5001,
    SPROTO_ERR_VERSION_TOO_HIGH = 0x5002,
    SPROTO_ERR_CONFLICT = 0x6000,
    SPROTO_ERR_CONFLICT_MAC_ATTR = 0x6001,
    SPROTO_ERR_INTERNAL = 0x7000,
    SPROTO_ERR_DOWNLOAD = 0x8000,
    SPROTO_ERR_DOWNLOAD_NOFILE = 0x8001,
    SPROTO_ERR_UPLOAD = 0x9000,
    SPROTO_ERR_UPLOAD_NOBASE = 0x9001,
    SPROTO_ERR_UPLOAD_BASE_CHANGED = 0x9002,
    SPROTO_ERR_REMOVE = 0xA000,
    SPROTO_ERR_REMOVE_NOFILE = 0xA001,
    SPROTO_ERR_REMOVE_MODIFIED = 0xA002,
    SPROTO_ERR_RESUME = 0xB000,
    SPROTO_ERR_RESUME_NOTOKEN = 0xB001,
} SYNC_PROTO_ERR;

// The client description sent as "_agent".
inline constexpr const char* kAgentPlatform = "Linux";
inline constexpr int kAgentMajor = 3;
inline constexpr int kAgentMinor = 0;
inline constexpr int kAgentBuild = 3109;

// The reply of the section-form upgrade request.
struct SSLServiceResponse {
    uint8_t response_code = 0; // a _SYNC_PROTO_RESPONSE_tag value
    uint32_t misc_response = 0;
};

// Sets "_action" to action and "_agent" to the client description, replacing earlier values;
// request becomes a map if it was not one. Other members are left alone.
void InitRequest(PObject& request, const std::string& action);

// The bare upgrade request: flushes what the channel holds, then sends a header with command
// SCMD_REQUEST_SSL and nothing else. No reply is read. 0 or the channel's error.
[[nodiscard]] int ProtoWriteSSLServiceRequest(Channel& ch);
// "encrypt_channel" with command SCMD_REQUEST_SSL_2 and its reply object. 0 when granted;
// ERR_SERVER, ERR_VERSION or ERR_SYS for a refusal (by the low byte of "error"."code");
// the channel's error when the header was not written; ERR_IO when the stream failed.
[[nodiscard]] int ProtoWriteSSLServiceRequest2(Channel& ch, const SSLServiceReq& req);
// The section form of the same request and its section-form reply. 0 when granted; ERR_SERVER,
// ERR_SYS or ERR_VERSION for a refusal; ERR_PROTO for a reply to another command; or the
// channel's error.
[[nodiscard]] int ProtoWriteSSLServiceRequest2OLD(Channel& ch, const SSLServiceReq& req);
