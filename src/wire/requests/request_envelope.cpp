/*
 * Builds the members common to object-form requests and asks a server for an SSL channel in three
 * ways. The bare form only sends a header, the object form goes through RunProtocol, and the
 * section form writes a field table whose last row reads the reply. The last two reduce the
 * server's answer to a shared error code. No state is kept between calls; the caller supplies the
 * channel, and switching it to TLS is not done here.
 */
#include "wire/requests/request_envelope.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/pstream.h"
#include "wire/requests/request_client.h"
#include "wire/requests/section_fields.h"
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
    // The reply must carry the same command as the request; anything else is refused before a
    // section is read.
    if (cmd != SCMD_REQUEST_SSL_2) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): ProtoReadSSLServiceResponse2: Bad response. Expect "
                "command (%d) but got (%d)\n",
                int{SCMD_REQUEST_SSL_2}, int{cmd});
        return ERR_PROTO;
    }
    const FieldIn result[] = {{SPROTO_ID_RES, rsp.response_code,
                               "ProtoReadSSLServiceResponse2: failed to recv response code. %s."}};
    rc = ReadFields(ch, kCommonFieldLog, result);
    if (rc < 0) {
        return rc;
    }
    // ERR_OK here means only that the reply was read, not that the server agreed: the caller still
    // has to judge response_code. With result 10 no option is read and the caller returns
    // ERR_VERSION; with result 2 the option is still read before the caller returns ERR_SERVER.
    if (rsp.response_code == SPROTO_RES_UPGRADE) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] proto-common(%d): Recv upgrade response\n");
        return ERR_OK;
    }
    const FieldIn option[] = {{SPROTO_ID_SSL_RESPONSE_OPTION, rsp.misc_response,
                               "ProtoReadSSLServiceResponse2: failed to recv misc option. %s."}};
    rc = ReadFields(ch, kCommonFieldLog, option);
    return rc < 0 ? rc : ERR_OK;
}

} // namespace

// Sets only _action and _agent, replacing former values, so a caller may add its own members
// before or after.
void InitRequest(PObject& request, const std::string& action) {
    PObject agent;
    agent["platform"] = kAgentPlatform;
    agent["version"]["major"] = kAgentMajor;
    agent["version"]["minor"] = kAgentMinor;
    agent["version"]["build"] = kAgentBuild;
    request["_action"] = action.c_str();
    request["_agent"] = std::move(agent);
}

// The leading flush pushes out whatever the channel still holds, so the header starts a fresh
// send. No reply is read here; that is left to the caller.
int ProtoWriteSSLServiceRequest(Channel& ch) {
    const FieldOut rows[] = {
        {FieldFlush{}, "ProtoWriteSSLServiceRequest: PreFlush Failed to send data. %s"},
        {FieldHeader{SCMD_REQUEST_SSL},
         "ProtoWriteSSLServiceRequest: Failed to request ssl channel. %s"},
        {FieldFlush{}, "ProtoWriteSSLServiceRequest: Failed to send data. %s"},
    };
    return WriteFields(ch, kCommonFieldLog, rows);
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
    // RunProtocol also returns 0 for a reply that holds an error, so a refusal shows only here.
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
    SSLServiceResponse rsp;
    // Row order is wire order: the request must be flushed before the last row waits for its
    // answer. The lambdas hold req and rsp by reference, which is fine because the table is used
    // only within this call.
    const FieldOut rows[] = {
        {FieldFlush{}, "ProtoWriteSSLServiceRequest2OLD: PreFlush Failed to send data. %s"},
        {FieldHeader{SCMD_REQUEST_SSL_2},
         "ProtoWriteSSLServiceRequest2OLD: Failed to request ssl channel. %s"},
        {[&req](Channel& c) { return ProtoWriteProtocolVersion(c, req.proto_ver); },
         "ProtoWriteSSLServiceRequest2OLD: failed to send protocol version. %s."},
        {SPROTO_ID_SSL_OPTION, req.ssl_option,
         "ProtoWriteSSLServiceRequest2OLD: fail to send ssl option. %s."},
        {FieldFlush{}, "ProtoWriteSSLServiceRequest2OLD: Failed to send data. %s"},
        {[&rsp](Channel& c) { return readSSLServiceResponse2(c, rsp); },
         "ProtoWriteSSLServiceRequest2OLD: Failed to recv response. %s"},
    };
    if (const int rc = WriteFields(ch, kCommonFieldLog, rows); rc < 0) {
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
    // Coarser than ProtoResp2ErrorCode: result 11 gives ERR_SYS here, but ERR_NOENT there.
    return ERR_SYS;
}
