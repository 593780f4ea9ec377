/*
 * Speaks the client side of the section-form protocol: connection test, log-in, user check,
 * connect, event pull, node operations and the download request. The Proto functions describe
 * messages as row tables and run them through WriteFields and ReadFields on the caller's channel,
 * while the SFAPI functions open a channel for one exchange and call the Proto functions on it.
 * Replies begin with ProtoReadResponse, and the sections after the result are read only when it is
 * SPROTO_RES_OK. Where sending and reading are separate functions, the caller must send first and
 * read the matching reply from the same channel.
 */
#include "wire/requests/section_requests.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/requests/request_client.h"
#include "wire/requests/section_fields.h"

#include <chrono>

namespace {

// The same tag as in kClientFieldLog, so lines written directly here and lines from failed rows go
// to one log component.
const ustring kTag("proto_client_debug");

// Opens the SFAPI functions' own channel: TCP to ip:port, or the Unix socket when ip is empty.
// The channel lives for one request, so the request deadline covers all of it.
int openOwnChannel(Channel& ch, const AuthInfo& ai) {
    // Both lengths are checked although only one address is used: an overlong domain_socket is
    // refused even when ip is set. A length equal to the limit passes.
    if (ai.ip.size() > AuthInfo::kMaxIp || ai.domain_socket.size() > AuthInfo::kMaxDomainSocket) {
        return ERR_INVAL;
    }
    // A fixed point on the steady clock, taken before Open, so time spent connecting counts
    // against the deadline and changes to the wall clock do not move it.
    ch.SetDeadline(std::chrono::steady_clock::now() + GetRequestLimits().deadline);
    if (!ai.ip.empty()) {
        return ch.Open(ai.ip.c_str(), ai.port);
    }
    return ch.Open(ai.domain_socket.c_str());
}

// The head of a reply that grants or refuses: 0 when granted; the read's error or the refusal's
// code otherwise, logged in what's name.
int readGrantedReply(Channel& ch, uint8_t cmd, const char* what) {
    int rsp = 0;
    int rc = ProtoReadResponse(ch, cmd, rsp);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-client(%d): %s: Failed to get response from server. %s\n", what,
                GetErrorString(rc));
        return rc;
    }
    // On a refusal nothing after the result section is read. Callers stop on a value below zero,
    // so they depend on ProtoResp2ErrorCode giving a negative code here.
    if (rsp != SPROTO_RES_OK) {
        rc = ProtoResp2ErrorCode(rsp);
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-client(%d): %s: Bad response: %s\n", what,
                GetErrorString(rc));
        return rc;
    }
    return ERR_OK;
}

// The basic request (header, session, flush) as one step of a longer request.
FieldStep basicRequest(uint8_t type, const ustring& session) {
    // The type is copied but the session is held by reference, because the step runs later, when
    // the table is walked. The session must therefore outlive the walk; the functions below walk
    // the table before they return, while their own session argument is still valid.
    return [type, &session](Channel& ch) { return ProtoWriteBasicRequest(ch, type, 0, session); };
}

} // namespace

// Reads the packet header and then the result section. Returning 0 means only that the head
// arrived and fits the request; a refusal also returns 0, so the caller must still look at rsp. On
// an error rsp keeps its earlier value.
int ProtoReadResponse(Channel& ch, uint8_t exp_cmd, int& rsp) {
    uint16_t pkt_len = 0;
    uint8_t cmd = 0;
    uint8_t version = 0;
    int rc = ProtoReadHeader(ch, pkt_len, cmd, version);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-client(%d): ReadResponse: Bad header\n");
        return rc;
    }
    // A reply to another command means that the two sides are out of step. The result section is
    // left unread in that case, so the channel is no longer positioned at the start of a message.
    if (cmd != exp_cmd) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-client(%d): ReadResponse: Bad response. Expect command (%d) but got "
                "(%d)\n",
                int{exp_cmd}, int{cmd});
        return ERR_PROTO;
    }
    // The variable's width selects the section's shape, so the result is read as one byte and
    // widened to rsp's int only after it has arrived.
    uint8_t result = 0;
    const FieldIn rows[] = {{SPROTO_ID_RES, result, "ReadResponse: Bad section [%s]"}};
    rc = ReadFields(ch, kClientFieldLog, rows);
    if (rc < 0) {
        return rc;
    }
    rsp = result;
    return ERR_OK;
}

// Ends with a flush of its own. When it is the first step of a longer request, header and session
// are flushed before the later rows are written, so those rows need a flush of their own.
int ProtoWriteBasicRequest(Channel& ch, uint8_t type, uint16_t pkt_len, const ustring& session) {
    const FieldOut rows[] = {
        {FieldHeader{type, pkt_len}, "WriteBasicRequest: Failed to send header. %s"},
        {SPROTO_ID_SESSION, session, "WriteBasicdRequest: Failed to send session info. %s"},
        {FieldFlush{}, "WriteBasicRequest: Failed to send data. %s"},
    };
    return WriteFields(ch, kClientFieldLog, rows);
}

// ---------------------------------------------------------------------------------------------
// Connection test

int ProtoTestConnection(Channel& ch, int& version, ustring& serial, ustring& servID) {
    int rsp = 0;
    // Reading the reply's head is the last row of the sending table, so its failure is logged like
    // the others. It must stay behind the flush: otherwise the request could still sit in the
    // channel's buffer while this side waits for an answer.
    const FieldOut request[] = {
        {FieldHeader{SCMD_TEST_CONN}, "TestConnection: %s"},
        {FieldFlush{}, "TestConnection: %s"},
        {[&rsp](Channel& c) { return ProtoReadResponse(c, SCMD_TEST_CONN, rsp); },
         "TestConnection: %s"},
    };
    int rc = WriteFields(ch, kClientFieldLog, request);
    if (rc < 0) {
        return rc;
    }
    // The lambda filled rsp during the walk. A refusal is returned without a log line from this
    // function.
    if (rsp != SPROTO_RES_OK) {
        return ProtoResp2ErrorCode(rsp);
    }
    // The version travels as one byte, so it is received here and handed to the caller only after
    // all three sections were read. The serial and the server id go straight into the caller's
    // strings and may already have changed when a later section fails.
    uint8_t proto_version = 0;
    const FieldIn reply[] = {
        {SPROTO_ID_PROTO_VERSION, proto_version, "TestConnection: %s"},
        {SPROTO_ID_SERIAL_NUMBER, serial, "TestConnection: %s"},
        {SPROTO_ID_SERVER_ID, servID, "TestConnection: %s"},
    };
    rc = ReadFields(ch, kClientFieldLog, reply);
    if (rc < 0) {
        return rc;
    }
    version = proto_version;
    return ERR_OK;
}

int SFAPITestConnection(const char* ip, int port, int& version, ustring& serial, ustring& servID) {
    Channel ch(Channel::kDefaultCapacity);
    // Whatever error Open gives, the caller sees ERR_IO, so a failed connect can be told from a
    // refusal by the server only as far as the refusal's code differs.
    if (ch.Open(ip, port) < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-client(%d): Failed to connect to the server.\n");
        return ERR_IO;
    }
    const int rc = ProtoTestConnection(ch, version, serial, servID);
    ch.Close();
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Log-in, user check, connect

int ProtoWriteAuthRequest(Channel& ch, const ustring& username, const ustring& password,
                          const ustring& client) {
    // FieldScrambled routes the password to ProtoWriteEncSection; passing the plain string would
    // compile as well and send it through the ordinary string section. The row only refers to the
    // password, and the scrambling happens when the row is sent.
    const FieldOut rows[] = {
        {FieldHeader{SCMD_AUTH}, "WriteAuthRequest: Failed to send header. %s"},
        {SPROTO_ID_USER, username, "WriteAuthRequest: Failed to send username. %s"},
        {SPROTO_ID_PASSWD, FieldScrambled{password},
         "WriteAuthRequest: Failed to send password. %s"},
        {SPROTO_ID_CLIENT, client, "WriteAuthRequest: Failed to send client id. %s"},
        {FieldFlush{}, "WriteAuthRequest: Failed to send data. %s"},
    };
    return WriteFields(ch, kClientFieldLog, rows);
}

// Second half of the log-in, to be called after ProtoWriteAuthRequest on the same channel. The
// session it yields is what the later requests take as their session argument.
int ProtoReadAuthResult(Channel& ch, ustring& session) {
    int rc = readGrantedReply(ch, SCMD_AUTH, "ReadAuthResult");
    if (rc < 0) {
        return rc;
    }
    const FieldIn rows[] = {
        {SPROTO_ID_SESSION, session, "ReadAuthResult: Failed to get session. %s"}};
    rc = ReadFields(ch, kClientFieldLog, rows);
    // ReadFields reports bytes, so success is folded to 0. A session of 8 bytes gives 11, counting
    // the three head bytes, and the caller sees 0.
    return rc < 0 ? rc : ERR_OK;
}

int ProtoWriteCheckUser(Channel& ch, const ustring& username, const ustring& password) {
    const FieldOut rows[] = {
        {FieldHeader{SCMD_USER_CHECK}, "WriteCheckUser: Failed to send header. %s"},
        {SPROTO_ID_USER, username, "WriteCheckUser: Failed to send username. %s"},
        {SPROTO_ID_PASSWD, FieldScrambled{password}, "WriteCheckUser: Failed to send password. %s"},
        {FieldFlush{}, "WriteCheckUser: Failed to send data. %s"},
    };
    return WriteFields(ch, kClientFieldLog, rows);
}

// Reads the answer to ProtoWriteCheckUser. A granted check yields the server's serial number and
// no session, so it does not replace a log-in.
int ProtoReadCheckUserResult(Channel& ch, ustring& serial) {
    int rc = readGrantedReply(ch, SCMD_USER_CHECK, "ReadCheckUser");
    if (rc < 0) {
        return rc;
    }
    const FieldIn rows[] = {
        {SPROTO_ID_SERIAL_NUMBER, serial, "ReadCheckUser: Failed to get marv_sn. %s"}};
    rc = ReadFields(ch, kClientFieldLog, rows);
    return rc < 0 ? rc : ERR_OK;
}

int ProtoWriteConnRequest(Channel& ch, const ustring& session) {
    const FieldOut rows[] = {
        {FieldHeader{SCMD_REQUEST_CONNECT}, "WriteConnRequest: Failed to send header. %s"},
        {SPROTO_ID_SESSION, session, "WriteConnRequest: Failed to send session. %s"},
        {FieldFlush{}, "WriteConnRequest: Failed to send data. %s"},
    };
    return WriteFields(ch, kClientFieldLog, rows);
}

// Reads the answer to ProtoWriteConnRequest. The value of alive is 0 after a refusal but keeps its
// earlier value when the reply's head could not be read, so it means something only together with
// the return code.
int ProtoReadConnResponse(Channel& ch, uint32_t& alive) {
    int rsp = 0;
    int rc = ProtoReadResponse(ch, SCMD_REQUEST_CONNECT, rsp);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-client(%d): ReadConnResponse: Failed to read response. %s\n",
                GetErrorString(rc));
        return rc;
    }
    if (rsp != SPROTO_RES_OK) {
        alive = 0;
        rc = ProtoResp2ErrorCode(rsp);
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTE] proto-client(%d): ReadConnResponse: Server responce: %s\n",
                GetErrorString(rc));
        return rc;
    }
    const FieldIn rows[] = {
        {SPROTO_ID_ALIVE, alive, "ReadConnResponse: Failed to read alive value. %s"}};
    // Success here is the byte count from ReadFields and not 0, so a caller has to test for a
    // value below zero.
    return ReadFields(ch, kClientFieldLog, rows);
}

// ---------------------------------------------------------------------------------------------
// Event pull

int ProtoWritePullEventRequest(Channel& ch, const ustring& session, uint64_t base_id) {
    // The basic request already carries the header and the session, so the rows after it add only
    // what is particular to the pull: the id from which events are wanted.
    const FieldOut rows[] = {
        {basicRequest(SCMD_EVT_PULL, session), "WritePullEventRequest: %s"},
        {SPROTO_ID_SID, base_id, "WritePullEventRequest: %s"},
        {FieldFlush{}, "WritePullEventRequest: %s"},
    };
    return WriteFields(ch, kClientFieldLog, rows);
}

// Reads the list that follows a granted pull: the new sync id and a count, then for each event its
// sequence number, sync id, type, status and path. Both outputs are filled along the way, so after
// an error to_id may be new and ev_list may hold the first events. A caller that needs all or
// nothing passes temporaries, as SFAPIPullEvent does.
int ProtoReadEvents(Channel& ch, uint64_t& to_id, std::list<Event>& ev_list) {
    uint64_t count = 0;
    const FieldIn head[] = {
        {SPROTO_ID_SID, to_id, "ReadEvents: Bad sync id. %s"},
        {SPROTO_ID_EVT_COUNT, count, "ReadEvents: Bad event count. %s"},
    };
    int rc = ReadFields(ch, kClientFieldLog, head);
    if (rc < 0) {
        return rc;
    }
    // The count is the peer's word only: nothing is reserved for it, each event is read as it
    // comes and a short list fails on its first missing section. A count or a path above the
    // limits is refused outright, so one reply holds at most max_events * max_event_path bytes.
    const RequestLimits limits = GetRequestLimits();
    // A count equal to max_events is still accepted, and a count of 0 skips the loop and succeeds
    // with no events.
    if (count > limits.max_events) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-client(%d): ReadEvents: %llu events are more than the %llu one "
                "list may hold\n",
                static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(limits.max_events));
        return ERR_PROTO;
    }
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t seq = 0;
        const FieldIn sequence[] = {{SPROTO_ID_SEQID, seq, "ReadEvents: Bad sequence id. %s"}};
        rc = ReadFields(ch, kClientFieldLog, sequence);
        if (rc < 0) {
            return rc;
        }
        // Sequence numbers start at 0 and rise by one. A list of three must bring 0, 1, 2; a
        // repeated or skipped number means the stream is not where the reader thinks it is, so the
        // read ends.
        if (seq != i) {
            ORV_LOG(
                Logger::L_ERR, kTag,
                "[ERROR] proto-client(%d): ReadEvents: Bad sequence id. Expect %u but read %u\n",
                static_cast<unsigned>(i), seq);
            return ERR_PROTO;
        }
        Event ev;
        uint8_t type = 0;
        uint8_t status = 0;
        const FieldIn event[] = {
            {SPROTO_ID_SID, ev.m_sync_id, "ReadEvents: Bad sync id. %s"},
            {SPROTO_ID_FILETYPE, type, "ReadEvents: Bad file type. %s"},
            {SPROTO_ID_FILESTATUS, status, "ReadEvents: Bad file status. %s"},
        };
        rc = ReadFields(ch, kClientFieldLog, event);
        if (rc < 0) {
            return rc;
        }
        // The path has a table of its own so that rc counts this section alone; as a row of the
        // table above, its size would be mixed with the other sections' bytes. A path of 5 bytes
        // gives rc 8, and 8 - 3 = 5 is compared with the limit.
        const FieldIn path[] = {{SPROTO_ID_PATH, ev.m_path, "ReadEvents: Bad event path. %s"}};
        rc = ReadFields(ch, kClientFieldLog, path);
        if (rc < 0) {
            return rc;
        }
        // rc counts the section's bytes: its three head bytes and the path as received.
        if (static_cast<uint64_t>(rc) - 3 > limits.max_event_path) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] proto-client(%d): ReadEvents: an event path of %d bytes is longer "
                    "than %u\n",
                    rc - 3, limits.max_event_path);
            return ERR_PROTO;
        }
        // Only FS_EXIST makes a create event; every other status value is taken as a removal.
        ev.m_type = status == FS_EXIST ? Event::EV_CREATE : Event::EV_REMOVE;
        // F_SERVER is set on every event read here, and F_DIR joins it only for SFT_DIR, so any
        // other type counts as a non-directory.
        ev.m_mode = Event::F_SERVER | (type == SFT_DIR ? Event::F_DIR : 0u);
        ev_list.push_back(std::move(ev));
    }
    return ERR_OK;
}

int SFAPIPullEvent(const AuthInfo& ai, uint64_t base_id, uint64_t& to_id, std::list<Event>& list) {
    Channel ch(Channel::kDefaultCapacity);
    int rc = openOwnChannel(ch, ai);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-client(%d): PullEvent: Cannot establish connection. %s\n",
                GetErrorString(rc));
        // Every failure to open becomes ERR_IO, including the ERR_INVAL for an overlong address.
        // The precise error appears only in the log line.
        return ERR_IO;
    }
    rc = ProtoWritePullEventRequest(ch, ai.session, base_id);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-client(%d): PullEvent: Cannot send request. %s\n",
                GetErrorString(rc));
        return rc;
    }
    int rsp = 0;
    rc = ProtoReadResponse(ch, SCMD_EVT_PULL, rsp);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-client(%d): PullEvent: Bad response code. %s\n",
                GetErrorString(rc));
        return rc;
    }
    if (rsp != SPROTO_RES_OK) {
        rc = ProtoResp2ErrorCode(rsp);
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-client(%d): PullEvent: Bad response: %s.\n",
                GetErrorString(rc));
        return rc;
    }
    // Read into a list of its own: a failed read must neither drop the caller's earlier events
    // nor hand on half a batch (the next pull from base_id brings the whole batch again).
    std::list<Event> pulled;
    uint64_t pulled_to = 0;
    rc = ProtoReadEvents(ch, pulled_to, pulled);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-client(%d): PullEvent: Bad events code. %s\n",
                GetErrorString(rc));
        return rc;
    }
    // splice moves the nodes without copying the events and puts them behind those the caller
    // already had.
    list.splice(list.end(), pulled);
    // Changed only together with the list. After any failure both keep their old values, so the
    // caller can repeat the pull with the same base_id without getting events twice.
    to_id = pulled_to;
    return ERR_OK;
}

// ---------------------------------------------------------------------------------------------
// Node operations and the download request

int ProtoWriteUploadRequest(Channel& ch, const ustring& session, uint64_t base_sid, uint8_t type,
                            uint8_t op, const ustring& path) {
    // The row order is the order on the wire. The first row is a complete message part with its
    // own header and flush, so no FieldHeader row may be added here.
    const FieldOut rows[] = {
        {basicRequest(SCMD_EVT_RECV, session),
         "WriteUploadRequest: Failed to send basic request. %s"},
        {SPROTO_ID_SID, base_sid,
         "WriteUploadRequest: Failed to send upload request (sync id). %s"},
        {SPROTO_ID_FILETYPE, type,
         "WriteUploadRequest: Failed to send upload request (file type). %s"},
        {SPROTO_ID_FILEOP, op, "WriteUploadRequest: Failed to send upload request (file op). %s"},
        {SPROTO_ID_PATH, path, "WriteUploadRequest: Failed to send upload request (file path). %s"},
        {FieldFlush{}, "WriteUploadRequest: Failed to send data. %s"},
    };
    return WriteFields(ch, kClientFieldLog, rows);
}

int ProtoReadObjectInfo(Channel& ch, ObjectInfo& obj_info) {
    ObjectInfo info;
    // Received into a local object, so a failure part way leaves the caller's obj_info as it was.
    // The type has to arrive in this first group because it decides whether the second group is
    // read at all.
    const FieldIn common[] = {
        {SPROTO_ID_SID, info.sync_id, "ReadEventInfo: Bad file sid. %s"},
        {SPROTO_ID_FILETYPE, info.type, "ReadEventInfo: Bad file type. %s"},
        {SPROTO_ID_FILESTATUS, info.status, "ReadEventInfo: Bad file status. %s"},
        {SPROTO_ID_FILETIME, info.metadata.mtime, "ReadEventInfo: Bad file time. %s"},
        {SPROTO_ID_PATH, info.path, "ReadEventInfo: Bad file path. %s"},
        {SPROTO_ID_FILEUPDATER, info.updator, "ReadEventInfo: Bad file updator. %s"},
    };
    int rc = ReadFields(ch, kClientFieldLog, common);
    if (rc < 0) {
        return rc;
    }
    // A folder has no size or hash.
    if (info.type == SFT_FILE) {
        // Reading these two rows for another type would wait for sections that are not coming, or
        // take the bytes of whatever follows. Without them, size and hash keep the values of a
        // fresh ObjectInfo, which then replace the caller's.
        const FieldIn file[] = {
            {SPROTO_ID_FILESIZE, info.metadata.size, "ReadEventInfo: Bad file size. %s"},
            {SPROTO_ID_FILEHASH, info.metadata.hash, "ReadEventInfo: Bad file hash. %s"},
        };
        rc = ReadFields(ch, kClientFieldLog, file);
        if (rc < 0) {
            return rc;
        }
    }
    obj_info = std::move(info);
    return ERR_OK;
}

int ProtoDoNodeOperation(Channel& ch, const ustring& session, uint64_t base_sid, uint8_t type,
                         uint8_t op, const ustring& path, ObjectInfo& obj_info) {
    int rsp = 0;
    // Two of the steps are whole functions that log their own failures. A failed section inside
    // them therefore gives two lines: the inner one names the section, and this table's text names
    // the operation.
    const FieldOut request[] = {
        {[&](Channel& c) { return ProtoWriteUploadRequest(c, session, base_sid, type, op, path); },
         "DoNodeOperation: Failed to send upload request. %s"},
        {FieldFlush{}, "DoNodeOperation: Failed to send data. %s"},
        {[&rsp](Channel& c) { return ProtoReadResponse(c, SCMD_EVT_RECV, rsp); },
         "DoNodeOperation: Bad response code. %s"},
    };
    int rc = WriteFields(ch, kClientFieldLog, request);
    if (rc < 0) {
        return rc;
    }
    if (rsp != SPROTO_RES_OK) {
        rc = ProtoResp2ErrorCode(rsp);
        // A conflict is logged as information with the path, unlike other refusals, but it is
        // still returned as an error and the caller has to handle it.
        if (rc == ERR_CONFLICT) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] proto-client(%d): DoNodeOperation: Conflict on %s.\n", path.c_str());
        } else {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] proto-client(%d): DoNodeOperation: Bad response: %s\n",
                    GetErrorString(rc));
        }
        return rc;
    }
    // After a delete no object info is read and obj_info stays untouched, so its content says
    // nothing about the removed node. Other operations go on to read the node's state from the
    // reply.
    if (op == FOP_DEL) {
        return ERR_OK;
    }
    rc = ProtoReadObjectInfo(ch, obj_info);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-client(%d): DoNodeOperation: Bad events code. %s\n",
                GetErrorString(rc));
        return rc;
    }
    return ERR_OK;
}

namespace {

// One node operation on a channel of its own; what names the function in the log lines.
int nodeOperationOnOwnChannel(const AuthInfo& ai, uint64_t base_sid, uint8_t type, uint8_t op,
                              const ustring& path, ObjectInfo& obj_info, const char* what,
                              const char* failed) {
    Channel ch(Channel::kDefaultCapacity);
    int rc = openOwnChannel(ch, ai);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-client(%d): %s: Cannot establish connection. %s\n", what,
                GetErrorString(rc));
        return ERR_IO;
    }
    rc = ProtoDoNodeOperation(ch, ai.session, base_sid, type, op, path, obj_info);
    if (rc < 0) {
        // Two texts make up the line: what is the function's name and failed is the action, as in
        // "RemoveFile: Failed to remove file 'a.txt'." The error itself is returned unchanged,
        // unlike a failed connect.
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] proto-client(%d): %s: Failed to %s '%s'. %s\n",
                what, failed, path.c_str(), GetErrorString(rc));
    }
    return rc;
}

} // namespace

// On success obj_info describes the new directory as the server reported it, because a create
// reads the object info that follows the result.
int SFAPICreateDirectory(const AuthInfo& ai, uint64_t base_sid, const ustring& path,
                         ObjectInfo& obj_info) {
    return nodeOperationOnOwnChannel(ai, base_sid, SFT_DIR, FOP_CREATE, path, obj_info,
                                     "CreateDirectory", "create directory");
}

// The obj_info parameter is passed along but never written, since FOP_DEL ends the exchange at the
// result.
int SFAPIRemoveDirectory(const AuthInfo& ai, uint64_t base_sid, const ustring& path,
                         ObjectInfo& obj_info) {
    return nodeOperationOnOwnChannel(ai, base_sid, SFT_DIR, FOP_DEL, path, obj_info,
                                     "RemoveDirectory", "remove directory");
}

// Differs from RemoveDirectory only in sending SFT_FILE as the node's type; obj_info is left alone
// here as well.
int SFAPIRemoveFile(const AuthInfo& ai, uint64_t base_sid, const ustring& path,
                    ObjectInfo& obj_info) {
    return nodeOperationOnOwnChannel(ai, base_sid, SFT_FILE, FOP_DEL, path, obj_info, "RemoveFile",
                                     "remove file");
}

// Sends the request only. The reply's head and whatever follows it stay on the channel for the
// caller to read.
int ProtoWriteDownloadRequest(Channel& ch, const ustring& session, uint64_t sync_id,
                              const ustring& path) {
    const FieldOut rows[] = {
        {basicRequest(SCMD_EVT_SEND, session),
         "WriteDownloadRequest: Failed to send basic request. %s"},
        {SPROTO_ID_SID, sync_id,
         "WriteDownloadRequest: Failed to send download request (sync id). %s"},
        {SPROTO_ID_PATH, path, "WriteDownloadRequest: Failed to send download request (path). %s"},
        {FieldFlush{}, "WriteDownloadRequest: Failed to send data. %s"},
    };
    return WriteFields(ch, kClientFieldLog, rows);
}
