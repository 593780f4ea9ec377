// The worker's server requests: a pooled channel, (re)connected with TLS first and "connect",
// one exchange through the wire layer's RunProtocol on the worker's own stream, and the mapping
// of stream failures to the shared error codes.
//
// One exchange, as the worker runs it (RunProtocol):
//   abort flag on the channel -> header -> request -> [keep-alive]* -> reply -> flag off
// The flag stays on for the whole wait, uploads included: an interrupted worker never sits in
// a reply wait. Keep-alives are read past only until the request's overall deadline, also for
// bulk transfers, so a server that only ever says "still working" cannot hold the worker.
//
// Connecting (RequestChannel), for a connection with use_ssl:
//   open -> "encrypt_channel" -> TLS handshake (certificate checked unless the connection
//   allows an untrusted one) -> "connect" (no "do_ssl")
// so the log-in session is only ever sent inside TLS; a refused upgrade ends the attempt
// before anything else is sent, and the runner closes the channel.
#include "sync/worker.h"

#include "core/crash_point.h"
#include "core/error_codes.h"
#include "core/file_op.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "daemon/connection_manager.h"
#include "sync/resume_trans_mgr.h"
#include "sync/server_link.h"
#include "sync/worker_server_codes.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr const char* kTag = "worker_debug";

// The idle limit while a reply is awaited, and the channel's usual one.
constexpr uint32_t kReplyTimeout = 90;
constexpr uint32_t kChannelTimeout = 60;

// The two places where the worker's objects carry payloads.
const std::vector<std::vector<ustring>>& payloadPaths() {
    static const std::vector<std::vector<ustring>> paths = {{ustring("file"), ustring("data")},
                                                            {ustring("mac_attribute"),
                                                             ustring("data")}};
    return paths;
}

bool carriesPayload(const PObject& request) {
    for (const auto& path : payloadPaths()) {
        const PObject& data = request[path[0]][path[1]];
        if (data.isBinary() && !data.asBinary().empty()) {
            return true;
        }
    }
    return false;
}

// Only a download's reply brings files; any other reply with a payload is refused before a
// byte of it reaches the disk.
bool repliesWithPayload(const ustring& action) {
    return action == ustring("resume_download") || action == ustring("download");
}

// A reply member read without creating it.
const PObject& member(const PObject& object, const char* key) {
    return object[ustring(key)];
}

// The runner shared by the download, the upload, the removal and the version list: the
// pooled-channel runner with the worker's own connect and log line.
int runOnPooledChannel(Worker& worker, const char* what, PObject& response,
                       const std::function<int(Channel&)>& exchange) {
    PooledExchange steps;
    steps.connect = [&worker](Channel& channel) { return worker.RequestChannel(channel); };
    steps.exchange = exchange;
    steps.on_connect_failure = [&worker, what](int rc) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker (%d): %s: Failed to establish communication "
                "channel. %s\n",
                worker.GetId(), what, GetErrorString(rc));
    };
    return RunOnPooledChannel(worker.context.connection, response, steps);
}

} // namespace

int Worker::RunProtocol(Channel& channel, uint8_t command, const PObject& request,
                        PObject& response) {
    m_stream.SetDefaultRecvLocation(context.working_directory);
    channel.SetFlag(m_abort.channelFlag());
    const ustring action = member(request, "_action").asString();
    if (Logger::IsEnabled(Logger::L_DEBUG, kTag)) {
        // toString shows secrets ("session", tokens) as "***".
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): Worker (%d): RunProtocol <<< %s\n",
                GetId(), request.toString().c_str());
    }

    ExchangeReport report;
    ExchangeRules rules;
    rules.bulk = carriesPayload(request) || repliesWithPayload(action);
    rules.payloads = repliesWithPayload(action) ? payloadPaths()
                                                : std::vector<std::vector<ustring>>();
    rules.skip_keep_alives = true;
    rules.on_keep_alive = [this] {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): Worker (%d): get keepalive message\n",
                GetId());
    };
    rules.reply_timeout = kReplyTimeout;
    rules.report = &report;
    if ((action == "upload" || action == "resume_upload") && !member(request, "dry_run").asBool()) {
        rules.on_sent = [] { CrashPoint("upload-sent"); };
    } else if (action == "remove") {
        rules.on_sent = [] { CrashPoint("remove-sent"); };
    }

    int result = ERR_OK;
    const int rc = ::RunProtocol(channel, m_stream, command, request, response, rules);
    if (rc < 0) {
        const std::string what = EscapeForLog(action);
        switch (report.failed) {
        case ExchangeReport::Step::kHeader:
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): Worker (%d): RunProtocol(%s): failed to send header, "
                    "stream error code = %d.\n",
                    GetId(), what.c_str(), rc);
            result = ERR_IO;
            break;
        case ExchangeReport::Step::kSend:
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): Worker (%d): RunProtocol(%s): failed to send request. "
                    "stream error code = %d.\n",
                    GetId(), what.c_str(), report.stream_result);
            result = streamErr2DaemonErr(report.stream_result);
            break;
        default:
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): Worker (%d): RunProtocol(%s): failed to recv response. "
                    "stream error code = %d.\n",
                    GetId(), what.c_str(), report.stream_result);
            result = streamErr2DaemonErr(report.stream_result);
            break;
        }
        // A failed exchange is never a success, whatever the stream said.
        if (result == ERR_OK) {
            result = ERR_IO;
        }
    }
    channel.SetTimeout(kChannelTimeout);
    channel.SetFlag(nullptr);
    if (Logger::IsEnabled(Logger::L_DEBUG, kTag)) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): Worker (%d): RunProtocol >>> %s\n",
                GetId(), response.toString().c_str());
    }
    return result;
}

int Worker::RequestChannel(Channel& channel) {
    const ConnectionInfo& info = GetConnectionInfo();
    channel.Close();
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): Worker (%d): Connect to server (%s:%d).\n",
            GetId(), EscapeForLog(info.server_ip).c_str(), info.server_port);
    int rc = channel.Open(info.server_ip.c_str(), info.server_port);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): Worker (%d): failed to connect to server.\n",
                GetId());
        return rc;
    }

    if (info.use_ssl) {
        // TLS before anything else: "connect" carries the log-in session.
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): Worker (%d): request ssl channel\n",
                GetId());
        TlsUpgradeStep failed = TlsUpgradeStep::kNone;
        rc = UpgradeChannelToTls(channel, info, m_abort.channelFlag(), failed);
        if (failed == TlsUpgradeStep::kRequest) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): Worker (%d): request SSL channel failed: %s\n", GetId(),
                    GetErrorString(rc));
        } else if (failed == TlsUpgradeStep::kHandshake) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): Worker (%d): Convert to SSL channel failed (%d)\n",
                    GetId(), rc);
        }
        if (rc < 0) {
            if (m_abort.isSet()) {
                return streamErr2DaemonErr(PStream::ERR_IO);
            }
            return rc == ERR_SSL_VERIFY_FAIL ? ERR_SSL_VERIFY_FAIL : ERR_IO;
        }
    }

    PObject request;
    InitConnectRequest(request, info.session, GetViewId());
    PObject reply;
    rc = RunProtocol(channel, SCMD_REQUEST_CONNECT, request, reply);
    if (rc < 0) {
        return rc;
    }
    if (reply.hasMember("error")) {
        const PObject& error = member(reply, "error");
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): Worker (%d): request channel: %s\n",
                GetId(), EscapeForLog(error.toString()).c_str());
        const int code = worker_codes::ProtoResp2ErrorCode(member(error, "code").asUInt32());
        // A refusal is never a connected channel, whatever its code maps to.
        return code < 0 ? code : ERR_SERVER;
    }
    const unsigned long build = ServerBuildOf(reply);
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): Connect with Orvanta server build %lu\n",
            build);
    if (member(reply, "alive").asUInt32() == 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): Worker (%d): connection refused by server.\n", GetId());
        return ERR_IO;
    }
    return ERR_OK;
}

int Worker::ProtoDownload(bool resumable, PObject& request, PObject& response) {
    if (!resumable) {
        // Every download of the worker resumes; the flag is kept for the callers' sake.
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): Worker (%d): download runs as a resumable exchange\n",
                GetId());
    }
    return runOnPooledChannel(*this, "Download", response, [&](Channel& channel) {
        return ProtoResumeDownloadObject(channel, request, response);
    });
}

int Worker::ProtoUpload(bool resumable, PObject& request, PObject& reply) {
    return runOnPooledChannel(*this, "Upload", reply, [&](Channel& channel) {
        return resumable ? ProtoResumeUploadObject(channel, request, reply)
                         : ProtoUploadObject(channel, request, reply);
    });
}

int Worker::ProtoRemove(const PObject& request, PObject& response) {
    return runOnPooledChannel(*this, "RemoveRemote", response, [&](Channel& channel) {
        return RunProtocol(channel, SCMD_EVT_REMOVE, request, response);
    });
}

int Worker::ProtoListVersion(const PObject& request, PObject& response) {
    return runOnPooledChannel(*this, "ListVersion", response, [&](Channel& channel) {
        return RunProtocol(channel, SCMD_LIST_VERSION, request, response);
    });
}

int Worker::ProtoResumeDownloadObject(Channel& channel, PObject& request, PObject& response) {
    if (request.hasMember("_resume_token")) {
        // A resumed job: the server knows the transfer by this token already.
        return RunProtocol(channel, SCMD_RESUME_TRANSFER, request, response);
    }
    PObject token_reply;
    int rc = RunProtocol(channel, SCMD_RESUME_TRANSFER, TokenRequest(), token_reply);
    if (rc < 0) {
        return rc;
    }
    if (token_reply.hasMember("error")) {
        // The download path reads the refusal as the download's own.
        response = token_reply;
        return ERR_OK;
    }
    const PObject& token = member(token_reply, "resume_token");
    request["_resume_token"] = token;
    // A resumed attempt reuses the token.
    cached_request["_resume_token"] = token;
    if (DownloadTailWaits()) {
        // The last file's own checks run while the server answers this request; the exchange
        // below then reads that answer.
        rc = SendAhead(channel, m_stream, SCMD_RESUME_TRANSFER, request);
        RunDownloadTail();
        if (rc < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): Worker (%d): RunProtocol(resume_download): failed to "
                    "send request. stream error code = %d.\n",
                    GetId(), rc);
            // Read as a request the exchange could not send (an interruption first).
            channel.Close();
            const int result = streamErr2DaemonErr(rc);
            return result == ERR_OK ? ERR_IO : result;
        }
    }
    rc = RunProtocol(channel, SCMD_RESUME_TRANSFER, request, response);
    if (rc == ERR_OK && m_parking != nullptr && !response.hasMember("error")) {
        AskTokenAhead(channel);
    }
    return rc;
}

PObject Worker::TokenRequest() {
    PObject request;
    InitRequest(request, "resume_get_token");
    request["session"] = GetConnectionInfo().session;
    request["view_id"] = GetViewId();
    return request;
}

void Worker::AskTokenAhead(Channel& channel) {
    // More small transfers are likely to follow: the server answers the next one's token
    // request while this file is finished. A token unused is only one the server forgets.
    const int rc = SendAhead(channel, m_stream, SCMD_RESUME_TRANSFER, TokenRequest());
    if (rc < 0) {
        // The exchange itself went through; the channel is not fit for another one.
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): Worker (%d): cannot ask for the next token ahead (%s); "
                "the channel is closed\n",
                GetId(), GetErrorString(rc));
        channel.Close();
    }
}

int Worker::ProtoUploadObject(Channel& channel, const PObject& request, PObject& response) {
    if (member(request, "is_dir").asBool()) {
        return ProtoUploadDirectory(channel, request, response);
    }
    return ProtoUploadFile(channel, request, response);
}

int Worker::ProtoUploadFile(Channel& channel, const PObject& request, PObject& response) {
    return RunProtocol(channel, SCMD_EVT_RECV_4, request, response);
}

int Worker::ProtoUploadDirectory(Channel& channel, const PObject& request, PObject& response) {
    return RunProtocol(channel, SCMD_EVT_RECV_4, request, response);
}

int Worker::streamErr2DaemonErr(int stream_result) {
    bool aborted = false;
    bool paused = false;
    {
        // The flag and the state are read together (lock order: m_lock, then the state).
        std::lock_guard<std::mutex> guard(m_lock);
        aborted = m_abort.isSet();
        if (aborted) {
            paused = GetState() == PAUSE;
            m_abort.set(false);
            m_stopped_by_abort = true;
        }
    }
    // The flag comes first: whatever the stream saw was caused by it.
    if (aborted) {
        if (paused) {
            // Paused, not cancelled: the transfer stays cached for a resume.
            return ERR_CH_CONNECTION_ABORT;
        }
        ClearCache();
        return ERR_INT;
    }
    switch (stream_result) {
    case PStream::ERR_INPUT:
    case PStream::ERR_STREAM:
    case PStream::ERR_SYS:
        ClearCache();
        return ERR_SYS;
    case PStream::ERR_DISKFULL:
        ClearCache();
        return ERR_LOCAL_DISKFULL;
    case PStream::ERR_TIMEOUT:
    case PStream::ERR_IO:
        // The connection failed: the transfer stays cached for a resume.
        return ERR_IO;
    default:
        return ERR_OK;
    }
}

void Worker::ClearPObject(PObject& object) {
    ResumeTransMgr::CachedJob::ClearPObject(context.working_directory, object);
}

void Worker::ClearCache() {
    ClearPObject(cached_response);
    ClearPObject(cached_request);
    if (!upload_sign_file.empty()) {
        if (FSRemove(upload_sign_file) != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): Worker (%d): cannot delete the signature file '%s'\n",
                    GetId(), EscapeForLog(upload_sign_file).c_str());
        }
        upload_sign_file.clear();
    }
}

void Worker::ResetResumeInfo() {
    cached_request = PObject();
    cached_response = PObject();
    resume_token.clear();
    upload_sign_file.clear();
}
