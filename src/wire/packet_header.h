// Packet header: the 8 bytes before every message to the server, the command set, version rating.
// Free functions and constants shared by the programs and the server stand-in; nothing is owned.
// Thread-safe: PROTO_VERSION is atomic; each call uses only the caller's channel (one user).
//
// Wire form, big-endian:
//   offset 0  4 bytes  kProtoMagic
//          4  1 byte   the sender's PROTO_VERSION
//          5  1 byte   command (_SYNC_PROTO_CMD_tag)
//          6  2 bytes  payload length (0 in every header the programs write)
#pragma once

#include <atomic>
#include <cstdint>

class Channel;

// Marks the protocol in every header, both directions; the server stand-in shares this constant.
// The bytes read "ORVP" in ASCII.
inline constexpr uint32_t kProtoMagic = 0x4F525650u;
// The version byte the programs send.
inline constexpr uint8_t kProtoVersion = 70;
// ProtoCheck's fixed bounds: a server version in [kProtoVersion, kProtoVersionNextMajor) is
// supported; kProtoVersion itself is a full match.
inline constexpr int kProtoVersionNextMajor = 80;
// The size of a header on the wire.
inline constexpr int kProtoHeaderSize = 8;
// The channel's idle limit once a header is under way (the first read waits as the caller set).
inline constexpr uint32_t kProtoHeaderReadTimeout = 10;

// The sender's version byte; starts at kProtoVersion, replaced by ProtoInit.
extern std::atomic<uint8_t> PROTO_VERSION;

// The command byte.
typedef enum _SYNC_PROTO_CMD_tag {
    SCMD_REQUEST = 1,
    SCMD_KEEP_ALIVE = 2,
    SCMD_AUTH = 3,
    SCMD_NOTIFY = 4,
    SCMD_LOGOUT = 5,
    SCMD_EVT_PULL = 6,
    SCMD_EVT_RECV = 7,
    SCMD_NEW_EVT_INFO = 8,
    SCMD_EVT_SEND = 9,
    SCMD_USER_CTRL = 10,
    SCMD_TEST_CONN = 11,
    SCMD_RESPONSE = 12,
    SCMD_USER_CHECK = 13,
    SCMD_REQUEST_CONNECT = 14,
    SCMD_EVT_REMOVE = 15,
    SCMD_GET_FILTER = 16,
    SCMD_LIST_VIEW = 17,
    SCMD_AUTH_2 = 18,
    SCMD_EVT_RECV_2 = 19,
    SCMD_REQUEST_SSL = 20,
    SCMD_EVT_RECV_3 = 21,
    SCMD_REQUEST_SSL_2 = 22,
    SCMD_EVT_RECV_4 = 23,
    SCMD_EVT_SEND_2 = 24,
    SCMD_QUERY_SERVER_INFO = 25,
    SCMD_LIST = 26,
    SCMD_RESUME_TRANSFER = 27,
    SCMD_LIST_VERSION = 28,
    SCMD_SHARE_LINK = 29,
} SYNC_PROTO_CMD;

// How a server's protocol version compares with ours (ProtoCheck).
typedef enum {
    PV_MATCH_SUPPORT = 0,
    PV_UNMATCH_SUPPORT = 1,
    PV_UNSUPPORT_OLD_SERVER = 2,
    PV_UNSUPPORT_OLD_CLIENT = 3,
} PV_TEST_CODE;

// Stores version in PROTO_VERSION.
void ProtoInit(uint8_t version);
// Writes magic, PROTO_VERSION, cmd and pkt_len into the channel's write buffer, without
// flushing: the header leaves with the caller's next flush. 0, or the channel's error.
[[nodiscard]] int ProtoWriteHeader(Channel& ch, uint16_t pkt_len, uint8_t cmd);
// Reads all 8 bytes of one header, then checks the magic. After the magic the channel's idle
// limit becomes kProtoHeaderReadTimeout and stays so. 0; the channel's error; ERR_PROTO for a
// wrong magic. The version is handed back unchecked (see ProtoCheck).
[[nodiscard]] int ProtoReadHeader(Channel& ch, uint16_t& pkt_len, uint8_t& cmd, uint8_t& version);
// The enumerator name of a command ("SCMD_LIST"), or "Unknown command".
const char* ProtoCmd2String(uint8_t cmd);
// The text of a protocol result 0..4, or "Unknown protocol error".
const char* ProtoGetErroString(int code);
// Rates a server's protocol version against kProtoVersion (a PV_TEST_CODE).
[[nodiscard]] int ProtoCheck(int proto_version);
