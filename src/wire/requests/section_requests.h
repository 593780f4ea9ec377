// Section-form requests: the connection test, and log-in, connect, event pull, node operations.
// Free functions on the caller's channel (SFAPI ones open and close their own); nothing is kept.
// Thread-safe as far as the channel is: one thread uses a channel at a time.
//
// The section form is the older message form: a header then typed sections, answered by a
// header with the same command, a result section and, on success, the result's sections. The
// connection test is the one still in use; the others are library interface.
// Every writer flushes at its end. A reply whose result is not SPROTO_RES_OK ends the exchange
// normally: nothing more is read and ProtoResp2ErrorCode's code is returned. The SFAPI
// functions' own channels end at the request deadline (request_client.h). Server-supplied
// texts (serial, server id, paths) are handed on as data.
#pragma once

#include "core/ustring.h"
#include "events/event.h"
#include "wire/requests/typed_sections.h"

#include <cstdint>
#include <list>
#include <string>

class Channel;

// Where the SFAPI functions connect: ip:port, or the Unix socket when ip is empty.
struct AuthInfo {
    static constexpr size_t kMaxDomainSocket = 128;
    static constexpr size_t kMaxIp = 512;

    std::string domain_socket; // at most kMaxDomainSocket bytes
    std::string ip;            // at most kMaxIp bytes; empty: use domain_socket
    int port = 0;
    ustring session; // the log-in session the requests carry
};

// One server object as a node operation reports it.
struct ObjectInfo {
    uint64_t sync_id = 0;
    uint8_t type = SFT_FILE; // _SYNC_FILE_TYPE_tag
    uint8_t status = FS_DEL; // FILE_STATUS_tag
    ustring path;            // server path, as sent
    ustring updator;         // the client that last changed it
    ustring macHash;         // never filled from the wire
    ObjectMetadata metadata; // a folder has size 0 and an empty hash
};

// Reads a reply's header and result: 0 with rsp set; the header's error; ERR_PROTO when the
// header carries another command than exp_cmd (the result is then not read).
[[nodiscard]] int ProtoReadResponse(Channel& ch, uint8_t exp_cmd, int& rsp);
// Header (pkt_len, command type), the session section, flush.
[[nodiscard]] int ProtoWriteBasicRequest(Channel& ch, uint8_t type, uint16_t pkt_len,
                                         const ustring& session);

// The connection test (command SCMD_TEST_CONN): 0 with the server's protocol version, serial
// number and server id. serial and servID are set as their sections arrive; version only once
// all three did. Outputs keep their values when the result is not OK.
[[nodiscard]] int ProtoTestConnection(Channel& ch, int& version, ustring& serial, ustring& servID);
// The same on a plain channel of its own to ip:port (ERR_IO when it cannot connect).
[[nodiscard]] int SFAPITestConnection(const char* ip, int port, int& version, ustring& serial,
                                      ustring& servID);

// Log-in by user name and scrambled password (SCMD_AUTH) and its reply (the session).
[[nodiscard]] int ProtoWriteAuthRequest(Channel& ch, const ustring& username,
                                        const ustring& password, const ustring& client);
[[nodiscard]] int ProtoReadAuthResult(Channel& ch, ustring& session);
// User check (SCMD_USER_CHECK) and its reply (the server's serial number).
[[nodiscard]] int ProtoWriteCheckUser(Channel& ch, const ustring& username,
                                      const ustring& password);
[[nodiscard]] int ProtoReadCheckUserResult(Channel& ch, ustring& serial);
// Connect (SCMD_REQUEST_CONNECT) and its reply: a non-negative count with alive set, or the
// mapped code with alive 0.
[[nodiscard]] int ProtoWriteConnRequest(Channel& ch, const ustring& session);
[[nodiscard]] int ProtoReadConnResponse(Channel& ch, uint32_t& alive);

// Event pull (SCMD_EVT_PULL) from base_id, the last sync id the client holds.
[[nodiscard]] int ProtoWritePullEventRequest(Channel& ch, const ustring& session, uint64_t base_id);
// The result sections of an event pull: to_id, then the events (server events: type, folder
// bit, sync id and the server path as sent, still to be checked), appended to ev_list. A failed
// section ends the read with its error; the events appended before it stay. A count above the
// request limits' max_events, or a path longer than max_event_path, is ERR_PROTO.
[[nodiscard]] int ProtoReadEvents(Channel& ch, uint64_t& to_id, std::list<Event>& ev_list);
// A whole pull on a channel of its own. On success the events are appended to list and to_id
// is set; on any failure list and to_id are exactly as they were.
[[nodiscard]] int SFAPIPullEvent(const AuthInfo& ai, uint64_t base_id, uint64_t& to_id,
                                 std::list<Event>& list);

// Create or remove a server file or folder (SCMD_EVT_RECV).
[[nodiscard]] int ProtoWriteUploadRequest(Channel& ch, const ustring& session, uint64_t base_sid,
                                          uint8_t type, uint8_t op, const ustring& path);
// The object description after a node operation; obj_info is written only once all arrived.
[[nodiscard]] int ProtoReadObjectInfo(Channel& ch, ObjectInfo& obj_info);
// Upload request, reply, and for anything but a removal the object description.
[[nodiscard]] int ProtoDoNodeOperation(Channel& ch, const ustring& session, uint64_t base_sid,
                                       uint8_t type, uint8_t op, const ustring& path,
                                       ObjectInfo& obj_info);
[[nodiscard]] int SFAPICreateDirectory(const AuthInfo& ai, uint64_t base_sid, const ustring& path,
                                       ObjectInfo& obj_info);
[[nodiscard]] int SFAPIRemoveDirectory(const AuthInfo& ai, uint64_t base_sid, const ustring& path,
                                       ObjectInfo& obj_info);
[[nodiscard]] int SFAPIRemoveFile(const AuthInfo& ai, uint64_t base_sid, const ustring& path,
                                  ObjectInfo& obj_info);

// Download request (SCMD_EVT_SEND) for one version of a path.
[[nodiscard]] int ProtoWriteDownloadRequest(Channel& ch, const ustring& session, uint64_t sync_id,
                                            const ustring& path);
