// Packet header writer and reader, and the name and text tables for protocol logs.
#include "wire/packet_header.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "wire/channel.h"

namespace {

const ustring kTag("proto_common_debug");

// Indexed by command number; 0 is no command.
constexpr const char* kCommandNames[] = {
    "Unknown command",
    "SCMD_REQUEST",
    "SCMD_KEEP_ALIVE",
    "SCMD_AUTH",
    "SCMD_NOTIFY",
    "SCMD_LOGOUT",
    "SCMD_EVT_PULL",
    "SCMD_EVT_RECV",
    "SCMD_NEW_EVT_INFO",
    "SCMD_EVT_SEND",
    "SCMD_USER_CTRL",
    "SCMD_TEST_CONN",
    "SCMD_RESPONSE",
    "SCMD_USER_CHECK",
    "SCMD_REQUEST_CONNECT",
    "SCMD_EVT_REMOVE",
    "SCMD_GET_FILTER",
    "SCMD_LIST_VIEW",
    "SCMD_AUTH_2",
    "SCMD_EVT_RECV_2",
    "SCMD_REQUEST_SSL",
    "SCMD_EVT_RECV_3",
    "SCMD_REQUEST_SSL_2",
    "SCMD_EVT_RECV_4",
    "SCMD_EVT_SEND_2",
    "SCMD_QUERY_SERVER_INFO",
    "SCMD_LIST",
    "SCMD_RESUME_TRANSFER",
    "SCMD_LIST_VERSION",
    "SCMD_SHARE_LINK",
};
constexpr unsigned kCommandCount = sizeof kCommandNames / sizeof kCommandNames[0];
// Checks the count only (29 + 1 = 30 names), not the order: a new command's name must stand at the
// index equal to its number.
static_assert(kCommandCount == SCMD_SHARE_LINK + 1, "one name per command");

// Indexed by result code, 0 to 4, so the order of the texts is part of their meaning.
constexpr const char* kResultTexts[] = {
    "Protocol finished successfully",           "Protocol aborted due to interrupt",
    "Protocol aborted due to IO error",         "Protocol aborted due to authentication failure",
    "Protocol aborted due to invalid argument",
};

} // namespace

std::atomic<uint8_t> PROTO_VERSION{kProtoVersion};

// Changes the byte that later headers carry; ProtoCheck goes on comparing with the constant
// kProtoVersion.
void ProtoInit(uint8_t version) {
    PROTO_VERSION.store(version);
}

// Writes the fields in wire order: command 26 with version 70 and length 0 becomes 4F 52 56 50 46
// 1A 00 00. A failure part way returns at once and takes back nothing already written, so the
// channel may hold a partial header.
int ProtoWriteHeader(Channel& ch, uint16_t pkt_len, uint8_t cmd) {
    // Loaded once, so the byte sent and the one logged agree even if ProtoInit runs meanwhile.
    const uint8_t version = PROTO_VERSION.load();
    int rc = ch.WriteInt32(kProtoMagic);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): WriteHeader: Failed to write magic\n");
        return rc;
    }
    rc = ch.WriteByte(version);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): WriteHeader: Failed to write version (%d)\n",
                int{version});
        return rc;
    }
    rc = ch.WriteByte(cmd);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): WriteHeader: Failed to write command (%d)\n", int{cmd});
        return rc;
    }
    rc = ch.WriteInt16(pkt_len);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): WriteHeader: Failed to write payload length (%d)\n",
                int{pkt_len});
        return rc;
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] proto-common(%d): WriteHeader: %s, pkt_len = %d\n",
            ProtoCmd2String(cmd), int{pkt_len});
    return 0;
}

// The output arguments are filled as their bytes arrive, before the magic is checked, so their
// values count only when the result is 0.
int ProtoReadHeader(Channel& ch, uint16_t& pkt_len, uint8_t& cmd, uint8_t& version) {
    uint32_t magic = 0;
    // Runs under the caller's own time limit, as the wait for a message to begin may be much
    // longer than the gaps within a header.
    int rc = ch.ReadInt32(&magic);
    if (rc < 0) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] proto-common(%d): ReadHeader: Failed to read magic\n");
        return rc;
    }
    // The rest of a header follows its first bytes closely; a peer that stalls is dropped.
    ch.SetTimeout(kProtoHeaderReadTimeout);
    rc = ch.ReadByte(&version);
    if (rc < 0) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] proto-common(%d): ReadHeader: Failed to read version\n");
        return rc;
    }
    rc = ch.ReadByte(&cmd);
    if (rc < 0) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] proto-common(%d): ReadHeader: Failed to read command\n");
        return rc;
    }
    rc = ch.ReadInt16(&pkt_len);
    if (rc < 0) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] proto-common(%d): ReadHeader: Failed to read payload length\n");
        return rc;
    }
    // Checked only now, so a wrong header is always consumed whole.
    if (magic != kProtoMagic) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-common(%d): Invalid protocol (%x)\n", magic);
        // The 8 header bytes are gone by now, but any payload behind them is still unread.
        return ERR_PROTO;
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] proto-common(%d): ProtoReadHeader: %s, pkt_len = %d\n",
            ProtoCmd2String(cmd), int{pkt_len});
    return 0;
}

const char* ProtoCmd2String(uint8_t cmd) {
    // A byte can hold up to 255 while the names end at 29, so 30 and above fall back to entry 0.
    return cmd < kCommandCount ? kCommandNames[cmd] : kCommandNames[0];
}

const char* ProtoGetErroString(int code) {
    constexpr int count = static_cast<int>(sizeof kResultTexts / sizeof kResultTexts[0]);
    // Negative codes are turned away before the lookup, so a negative channel error gets the
    // unknown text, as does 5.
    return code >= 0 && code < count ? kResultTexts[code] : "Unknown protocol error";
}

// With the bounds 70 and 80: 70 is a full match, 69 is an old server, 75 differs but is supported,
// and 80 means this client is too old. Taking an int lets versions above 255 be rated too.
int ProtoCheck(int proto_version) {
    if (proto_version == kProtoVersion) {
        return PV_MATCH_SUPPORT;
    }
    if (proto_version < kProtoVersion) {
        return PV_UNSUPPORT_OLD_SERVER;
    }
    return proto_version < kProtoVersionNextMajor ? PV_UNMATCH_SUPPORT : PV_UNSUPPORT_OLD_CLIENT;
}
