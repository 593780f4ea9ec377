#include "wire/requests/request_envelope.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/pstream.h"
#include "wire/requests/request_client.h"
#include "wire/requests/typed_sections.h"

namespace {

const ustring kTag("proto_common_debug");

// Reads the section-form upgrade reply (header, result, and the option unless the result asks
// for an upgrade of the client).
int readSSLServiceResponse2(Channel& ch, SSLServiceResponse& rsp) {
    uint16_t pkt_len = 0;
    uint8_t cmd = 0;
    uint8_t version = 0;
    int rc = ProtoReadHeader(ch, pkt_len, cmd, version);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): ProtoReadSSLServiceResponse2: bad header\n");
        return rc;
    }
    if (cmd != SCMD_REQUEST_SSL_2) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): ProtoReadSSLServiceResponse2: Bad response. Expect "
                "command (%d) but got (%d)\n",
                int{SCMD_REQUEST_SSL_2}, int{cmd});
        return ERR_PROTO;
    }
    rc = ProtoReadSection(ch, SPROTO_ID_RES, rsp.response_code);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): ProtoReadSSLServiceResponse2: failed to recv response "
                "code. %s.\n",
                GetErrorString(rc));
        return rc;
    }
    if (rsp.response_code == SPROTO_RES_UPGRADE) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] proto-common(%d): Recv upgrade response\n");
        return ERR_OK;
    }
    rc = ProtoReadSection(ch, SPROTO_ID_SSL_RESPONSE_OPTION, rsp.misc_response);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): ProtoReadSSLServiceResponse2: failed to recv misc "
                "option. %s.\n",
                GetErrorString(rc));
        return rc;
    }
    return ERR_OK;
}

} // namespace

void InitRequest(PObject& request, const std::string& action) {
    PObject agent;
    agent["platform"] = kAgentPlatform;
    agent["version"]["major"] = kAgentMajor;
    agent["version"]["minor"] = kAgentMinor;
    agent["version"]["build"] = kAgentBuild;
    request["_action"] = action.c_str();
    request["_agent"] = std::move(agent);
}

int ProtoWriteSSLServiceRequest(Channel& ch) {
    int rc = ch.FlushWrite(0);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): ProtoWriteSSLServiceRequest: PreFlush Failed to send "
                "data. %s\n",
                GetErrorString(rc));
        return rc;
    }
    rc = ProtoWriteHeader(ch, 0, SCMD_REQUEST_SSL);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): ProtoWriteSSLServiceRequest: Failed to request ssl "
                "channel. %s\n",
                GetErrorString(rc));
        return rc;
    }
    rc = ch.FlushWrite(0);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): ProtoWriteSSLServiceRequest: Failed to send data. %s\n",
                GetErrorString(rc));
        return rc;
    }
    return ERR_OK;
}

int ProtoWriteSSLServiceRequest2(Channel& ch, const SSLServiceReq& req) {
    PObject request;
    InitRequest(request, "encrypt_channel");
    request["proto_ver"]["major"] = req.proto_ver.major;
    request["proto_ver"]["minor"] = req.proto_ver.minor;
    request["proto_ver"]["build"] = req.proto_ver.build;
    request["ssl_option"] = req.ssl_option;

    PObject reply;
    if (int rc = RunProtocol(ch, SCMD_REQUEST_SSL_2, request, reply); rc < 0) {
        return rc;
    }
    if (!reply.hasMember("error")) {
        return ERR_OK;
    }
    switch (reply["error"]["code"].asUInt8()) {
    case SPROTO_ERR_ERR:
        return ERR_SERVER;
    case SPROTO_ERR_UPGRADE:
        return ERR_VERSION;
    default:
        return ERR_SYS;
    }
}

int ProtoWriteSSLServiceRequest2OLD(Channel& ch, const SSLServiceReq& req) {
    int rc = ch.FlushWrite(0);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): ProtoWriteSSLServiceRequest2OLD: PreFlush Failed to "
                "send data. %s\n",
                GetErrorString(rc));
        return rc;
    }
    rc = ProtoWriteHeader(ch, 0, SCMD_REQUEST_SSL_2);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): ProtoWriteSSLServiceRequest2OLD: Failed to request ssl "
                "channel. %s\n",
                GetErrorString(rc));
        return rc;
    }
    rc = ProtoWriteProtocolVersion(ch, req.proto_ver);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): ProtoWriteSSLServiceRequest2OLD: failed to send "
                "protocol version. %s.\n",
                GetErrorString(rc));
        return rc;
    }
    rc = ProtoWriteSection(ch, SPROTO_ID_SSL_OPTION, req.ssl_option);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): ProtoWriteSSLServiceRequest2OLD: fail to send ssl "
                "option. %s.\n",
                GetErrorString(rc));
        return rc;
    }
    rc = ch.FlushWrite(0);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): ProtoWriteSSLServiceRequest2OLD: Failed to send data. "
                "%s\n",
                GetErrorString(rc));
        return rc;
    }
    SSLServiceResponse rsp;
    rc = readSSLServiceResponse2(ch, rsp);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): ProtoWriteSSLServiceRequest2OLD: Failed to recv "
                "response. %s\n",
                GetErrorString(rc));
        return rc;
    }
    if (rsp.response_code == SPROTO_RES_OK) {
        return ERR_OK;
    }
    if (rsp.response_code == SPROTO_RES_ERR) {
        return ERR_SERVER;
    }
    if (rsp.response_code == SPROTO_RES_UPGRADE) {
        return ERR_VERSION;
    }
    return ERR_SYS;
}
