#include "wire/requests/request_client.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "wire/packet_header.h"
#include "wire/proxy/proxy_channel.h"
#include "wire/proxy/proxy_tunnel_channel.h"
#include "wire/proxy/tunnel_channel.h"
#include "wire/pstream.h"

#include <mutex>

namespace {

const ustring kTag("proto_client_debug");

std::mutex g_limits_lock;
RequestLimits g_limits; // guarded by g_limits_lock

// Gives the caller's stream its former receive rules back when the exchange ends.
class StreamRulesGuard {
public:
    StreamRulesGuard(PStream& stream, PStream::RecvRules rules)
        : m_stream(stream), m_former(stream.GetRecvRules()) {
        m_stream.SetRecvRules(std::move(rules));
    }
    ~StreamRulesGuard() { m_stream.SetRecvRules(std::move(m_former)); }
    StreamRulesGuard(const StreamRulesGuard&) = delete;
    StreamRulesGuard& operator=(const StreamRulesGuard&) = delete;

private:
    PStream& m_stream;
    PStream::RecvRules m_former;
};

// Indexed by the result code; 0 is not a result and maps like the codes past the table.
constexpr int kResponseCodes[] = {
    ERR_SYS,      // 0
    ERR_OK,       // SPROTO_RES_OK
    ERR_SERVER,   // SPROTO_RES_ERR
    ERR_SERVER,   // SPROTO_RES_INVALID
    ERR_USER,     // SPROTO_RES_USRERR
    ERR_PASSWORD, // SPROTO_RES_PASSERR
    ERR_AUTH,     // SPROTO_RES_CLIENTERR
    ERR_AUTH,     // SPROTO_RES_SESSIONERR
    ERR_PROTO,    // SPROTO_RES_IDERR
    ERR_CONFLICT, // SPROTO_RES_CONFLICT
    ERR_VERSION,  // SPROTO_RES_UPGRADE
    ERR_NOENT,    // SPROTO_RES_NOENT
    ERR_AUTH,     // SPROTO_RES_USERDISABLED
    ERR_AUTH,     // SPROTO_RES_KXMDISABLED
    ERR_QUOTA,    // SPROTO_RES_QUOTA
    ERR_DISKFULL, // SPROTO_RES_DISKFULL
    ERR_SYS,      // SPROTO_RES_UPTODATE
    ERR_SYS,      // SPROTO_RES_WAIT
    ERR_VERSION,  // SPROTO_RES_FILTER_VERSION
    ERR_AUTH,     // SPROTO_RES_INVALID_VIEW
    ERR_AUTH,     // SPROTO_RES_SHARE_DISABLED
    ERR_AUTH,     // SPROTO_RES_SHARE_KXM_DISABLED
    ERR_AUTH,     // SPROTO_RES_SHARE_ACCESS_DENIED
};

// A send or receive the stream failed (its result rc), logged and reported; ERR_IO.
int streamFailed(ExchangeReport::Step step, int rc, ExchangeReport& report) {
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-client(%d): RunProtocol: stream: Error code %d\n",
            rc);
    report.failed = step;
    report.stream_result = rc;
    return ERR_IO;
}

// Writes the header and the request. ERR_OK, or the header's error / ERR_IO with the report
// filled.
int sendRequest(Channel& ch, PStream& stream, uint8_t cmd, const PObject& request,
                ExchangeReport& report) {
    int rc = ProtoWriteHeader(ch, 0, cmd);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-client(%d): RunProtocol: %s\n",
                GetErrorString(rc));
        report.failed = ExchangeReport::Step::kHeader;
        return rc;
    }
    // toString masks the values of secret-bearing keys (passwords, sessions, tokens).
    if (Logger::IsEnabled(Logger::L_DEBUG, kTag)) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] proto-client(%d): <<< %s\n",
                request.toString().c_str());
    }
    rc = stream.Send(ch, request);
    return rc < 0 ? streamFailed(ExchangeReport::Step::kSend, rc, report) : ERR_OK;
}

// How a reply is received under the limits: its bounds, and the payloads the rules allow (the
// stream's own when the rules name none).
PStream::RecvRules replyRules(const ExchangeRules& rules, const RequestLimits& limits,
                              const PStream& stream) {
    PStream::RecvRules recv;
    recv.bytes = limits.reply_bytes;
    recv.values = limits.reply_values;
    recv.count_payload_bodies = !rules.bulk;
    recv.payload_paths = rules.payloads ? rules.payloads : stream.GetRecvRules().payload_paths;
    return recv;
}

// Reads one reply object into response, past keep-alives (when the rules say so) until
// keep_alive_end. ERR_OK, or ERR_IO with the report filled.
int receiveReply(Channel& ch, PStream& stream, PObject& response, const ExchangeRules& rules,
                 std::chrono::steady_clock::time_point keep_alive_end, ExchangeReport& report) {
    // A keep-alive is decoded into the response like a reply; the caller's content (a payload
    // slice naming where a file goes) is put back before the next object is read.
    std::optional<PObject> caller_response;
    if (rules.skip_keep_alives) {
        caller_response.emplace(response);
    }
    for (;;) {
        const int rc = stream.Recv(ch, response);
        if (rc < 0) {
            return streamFailed(ExchangeReport::Step::kReceive, rc, report);
        }
        const PObject& reply = response;
        if (!rules.skip_keep_alives || reply["type"].asString() != ustring("keep_alive")) {
            return ERR_OK;
        }
        ++report.keep_alives;
        if (rules.on_keep_alive) {
            rules.on_keep_alive();
        }
        if (std::chrono::steady_clock::now() >= keep_alive_end) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] proto-client(%d): RunProtocol: still only keep-alives after %u of "
                    "them at the request's deadline\n",
                    report.keep_alives);
            report.failed = ExchangeReport::Step::kDeadline;
            report.stream_result = PStream::ERR_TIMEOUT;
            return ERR_IO;
        }
        response = *caller_response;
    }
}

// Reads and drops the reply of a request sent ahead that the exchange now running did not ask
// for. It is held to a plain request's bounds: no payload, the request deadline.
int dropReplyAhead(Channel& ch, PStream& stream, const Channel::RequestAhead& ahead,
                   ExchangeReport& report) {
    ExchangeRules rules;
    rules.payloads.emplace(); // none: no payload may come with it
    rules.skip_keep_alives = true;
    const StreamRulesGuard stream_rules(stream, replyRules(rules, GetRequestLimits(), stream));
    const RequestDeadline deadline(ch);
    PObject dropped;
    const int rc = receiveReply(ch, stream, dropped, rules, *ch.GetDeadline(), report);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-client(%d): RunProtocol: no reply to the %s sent ahead\n",
                EscapeForLog(ahead.request["_action"].asString()).c_str());
        return rc;
    }
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] proto-client(%d): the reply to the %s sent ahead was not asked for\n",
            EscapeForLog(ahead.request["_action"].asString()).c_str());
    return ERR_OK;
}

} // namespace

std::unique_ptr<Channel> CreateChannelByConnectionType(const ProxyInfo& proxy_info,
                                                       const TunnelInfo& tunnel_info,
                                                       bool use_ssl) {
    const bool proxy = proxy_info.isInForce();
    const bool tunnel = tunnel_info.use_tunnel;
    if (proxy && !tunnel) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] proto-client(%d): CreateChannelByConnectionType: Using ProxyChannel, use "
                "ssl %d\n",
                use_ssl ? 1 : 0);
        return std::make_unique<ProxyChannel>(proxy_info);
    }
    if (proxy && tunnel) {
        ORV_LOG(
            Logger::L_DEBUG, kTag,
            "[DEBUG] proto-client(%d): CreateChannelByConnectionType: Using ProxyTunnelChannel, "
            "use ssl %d\n",
            use_ssl ? 1 : 0);
        return std::make_unique<ProxyTunnelChannel>(proxy_info, tunnel_info);
    }
    if (tunnel) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] proto-client(%d): CreateChannelByConnectionType: Using TunnelChannel, use "
                "ssl %d\n",
                use_ssl ? 1 : 0);
        return std::make_unique<TunnelChannel>(tunnel_info);
    }
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] proto-client(%d): CreateChannelByConnectionType: Using Channel, use ssl %d\n",
            use_ssl ? 1 : 0);
    return std::make_unique<Channel>(Channel::kDefaultCapacity);
}

void SetRequestLimits(const RequestLimits& limits) {
    std::lock_guard<std::mutex> guard(g_limits_lock);
    g_limits = limits;
}

RequestLimits GetRequestLimits() {
    std::lock_guard<std::mutex> guard(g_limits_lock);
    return g_limits;
}

RequestDeadline::RequestDeadline(Channel& ch)
    : m_ch(ch), m_had_deadline(ch.GetDeadline() != nullptr),
      m_former(m_had_deadline ? *ch.GetDeadline() : std::chrono::steady_clock::time_point()) {
    const auto when = std::chrono::steady_clock::now() + GetRequestLimits().deadline;
    if (!m_had_deadline || when < m_former) {
        m_ch.SetDeadline(when);
    }
}

RequestDeadline::~RequestDeadline() {
    if (m_had_deadline) {
        m_ch.SetDeadline(m_former);
    } else {
        m_ch.ClearDeadline();
    }
}

int RunProtocol(Channel& ch, PStream& stream, uint8_t cmd, const PObject& request,
                PObject& response) {
    return RunProtocol(ch, stream, cmd, request, response, ExchangeRules());
}

int RunProtocol(Channel& ch, PStream& stream, uint8_t cmd, const PObject& request,
                PObject& response, const ExchangeRules& rules) {
    const RequestLimits limits = GetRequestLimits();
    ExchangeReport unused_report;
    ExchangeReport& report = rules.report != nullptr ? *rules.report : unused_report;
    report = ExchangeReport();
    // A request sent ahead is this one (its reply is this exchange's), or its reply is read
    // past first.
    bool sent = false;
    if (std::optional<Channel::RequestAhead> ahead = ch.TakeRequestAhead()) {
        if (ahead->cmd == cmd && ahead->request == request) {
            sent = true;
        } else if (const int rc = dropReplyAhead(ch, stream, *ahead, report); rc < 0) {
            return rc;
        }
    }

    const StreamRulesGuard stream_rules(stream, replyRules(rules, limits, stream));
    std::optional<RequestDeadline> deadline;
    if (!rules.bulk) {
        deadline.emplace(ch);
    }
    // Keep-alives are read past only until this time, in bulk mode too (where the channel
    // itself has no deadline).
    const auto keep_alive_end = ch.GetDeadline() != nullptr
                                    ? *ch.GetDeadline()
                                    : std::chrono::steady_clock::now() + limits.deadline;

    if (!sent) {
        if (const int rc = sendRequest(ch, stream, cmd, request, report); rc < 0) {
            return rc;
        }
    }
    if (rules.on_sent) {
        rules.on_sent();
    }
    if (rules.reply_timeout != 0) {
        ch.SetTimeout(rules.reply_timeout);
    }
    if (const int rc = receiveReply(ch, stream, response, rules, keep_alive_end, report); rc < 0) {
        return rc;
    }
    if (Logger::IsEnabled(Logger::L_DEBUG, kTag)) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] proto-client(%d): >>> %s\n",
                response.toString().c_str());
    }
    return ERR_OK;
}

int SendAhead(Channel& ch, PStream& stream, uint8_t cmd, const PObject& request) {
    if (ch.HasRequestAhead()) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-client(%d): SendAhead: a request is ahead already\n");
        return ERR_INVAL;
    }
    ExchangeReport report;
    const RequestDeadline deadline(ch);
    if (const int rc = sendRequest(ch, stream, cmd, request, report); rc < 0) {
        return rc;
    }
    ch.SetRequestAhead({cmd, request});
    return ERR_OK;
}

int RunProtocol(Channel& ch, uint8_t cmd, const PObject& request, PObject& response) {
    PStream stream;
    return RunProtocol(ch, stream, cmd, request, response);
}

int ProtoResp2ErrorCode(int rsp) {
    constexpr int kCount = static_cast<int>(sizeof(kResponseCodes) / sizeof(kResponseCodes[0]));
    if (rsp < 0 || rsp >= kCount) {
        return ERR_SYS;
    }
    return kResponseCodes[rsp];
}

int ProtoConnect(Channel& ch, const char* ip, int port) {
    return ch.Open(ip, port) >= 0 ? 0 : -1;
}

int ProtoDisconnect(Channel& ch) {
    ch.Close();
    return 0;
}
