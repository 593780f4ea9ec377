// Server request client: channel class per route, object-form exchange, section result codes,
// and the process-wide bounds on what one exchange with a server may cost.
// Free functions; channels, streams and objects are the caller's (a made channel is handed over).
// One thread per exchange; another may only read the stream's progress or set the abort flag.
// The request limits are under their own mutex: any thread may read or set them.
#pragma once

#include "core/ustring.h"
#include "wire/channel.h"
#include "wire/connection_info.h"
#include "wire/pobject.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
// read. Requests and replies are logged at debug level with secrets masked. The reply is
// received under the request limits (bytes, values, deadline). The first form
// uses the caller's stream (its receive folder and progress); the second a stream of its own.
[[nodiscard]] int RunProtocol(Channel& ch, PStream& stream, uint8_t cmd, const PObject& request,
                              PObject& response);
[[nodiscard]] int RunProtocol(Channel& ch, uint8_t cmd, const PObject& request, PObject& response);

// What a server may make one request cost. The tray application sets them from its settings at
// start; tests shrink them. A reply beyond a bound fails its request, never the process.
struct RequestLimits {
    // One reply object: its wire bytes (a download's file bodies aside, which go to a file) and
    // the values it decodes to. Both bound its memory: see PStream::RecvRules.
    uint64_t reply_bytes = uint64_t{64} << 20;
    uint64_t reply_values = uint64_t{1} << 20;
    // The whole of one request, from its first byte out to its reply's last byte in (the idle
    // limit restarts with every byte, so a server dribbling bytes could hold it for ever). Bulk
    // transfers (downloads, block file transfers) keep only the idle limit and the abort flag.
    std::chrono::seconds deadline{300};
    // A section-form event list: the most events one list may hold and the longest path of one.
    uint64_t max_events = 16384;
    uint32_t max_event_path = 4096;
};
void SetRequestLimits(const RequestLimits& limits);
RequestLimits GetRequestLimits();

// Sets the request deadline on a channel for one scope, unless an earlier one is already set,
// and puts the former deadline back when the scope ends.
class RequestDeadline {
public:
    explicit RequestDeadline(Channel& ch);
    ~RequestDeadline();
    RequestDeadline(const RequestDeadline&) = delete;
    RequestDeadline& operator=(const RequestDeadline&) = delete;

private:
    Channel& m_ch;
    bool m_had_deadline;
    std::chrono::steady_clock::time_point m_former;
};

// What became of one object-form exchange, for callers that map failures themselves.
struct ExchangeReport {
    enum class Step {
        kNone,     // a reply arrived
        kHeader,   // the packet header was not written
        kSend,     // the request was not sent
        kReceive,  // no reply object was read
        kDeadline, // keep-alives went on past the overall deadline
    };
    Step failed = Step::kNone;
    // PStream's result of the failed send or receive (PStream::ERR_TIMEOUT for kDeadline);
    // 0 otherwise.
    int stream_result = 0;
    // Keep-alive objects read past.
    unsigned keep_alives = 0;
};

// How one object-form exchange treats its reply beyond the request limits. A bulk exchange has
// no overall deadline and its payload bodies do not count against the byte bound; payloads, when
// given, are the only key paths where the reply may carry a payload (an empty list: none).
struct ExchangeRules {
    bool bulk = false;
    std::optional<std::vector<std::vector<ustring>>> payloads;
    // Reply objects whose "type" is "keep_alive" (the server is still at work) are read past:
    // on_keep_alive (when set) hears of each, the response gets back what the caller put in it
    // and the wait goes on, but never past the request's overall deadline: a keep-alive that
    // arrives after it ends the exchange with ERR_IO, in bulk mode too (a server that only ever
    // sends keep-alives would otherwise hold a bulk transfer for ever). Off: the first object is
    // the reply, whatever it is.
    bool skip_keep_alives = false;
    std::function<void()> on_keep_alive;
    // When set, called once the whole request is out and before the reply is read.
    std::function<void()> on_sent;
    // The idle limit for the wait for the reply, set once the request is out (0: the channel's
    // own is kept). The caller sets the channel's usual limit back afterwards.
    uint32_t reply_timeout = 0;
    // When set, what became of the exchange (see ExchangeReport).
    ExchangeReport* report = nullptr;
};
// RunProtocol with explicit rules; the other forms run with the default rules (not bulk, payloads
// as the stream allows them). The caller's stream gets its former receive rules back afterwards.
[[nodiscard]] int RunProtocol(Channel& ch, PStream& stream, uint8_t cmd, const PObject& request,
                              PObject& response, const ExchangeRules& rules);

// Sends an object-form request without waiting for its reply, so that the server answers it
// while the caller does other work; the next object-form exchange on the channel reads that
// reply. When the next exchange asks exactly this (the same command and an equal request), the
// reply is its own and nothing is sent again; any other exchange first reads the reply and drops
// it (under a plain request's bounds: no payload, the request deadline), then runs as usual.
// Closing the channel forgets the request. At most one request is ahead at a time: ERR_INVAL
// when one is. 0, or the error of a header or request that was not sent (the channel is then
// no good for further exchanges).
[[nodiscard]] int SendAhead(Channel& ch, PStream& stream, uint8_t cmd, const PObject& request);

// The shared error code of a section-form result code (ERR_OK for SPROTO_RES_OK, ERR_SYS for
// anything outside the table).
[[nodiscard]] int ProtoResp2ErrorCode(int rsp);

// Opens the channel to ip:port: 0, or -1 when the open failed.
[[nodiscard]] int ProtoConnect(Channel& ch, const char* ip, int port);
// Closes the channel; always 0.
int ProtoDisconnect(Channel& ch);
