// The upload exchanges, run on a pooled channel (ProtoUpload): either the one "upload"
// exchange or the resumable one:
//   first attempt:  resume_get_token -> upload (dry run, no payload) -> resume_upload
//   resumed:        resume_get_status -> resume_upload of the bytes the server lacks
// The server's offset is outside input: it is accepted only up to the payload's length (equal
// sends an empty slice); a larger one ends the job, which then starts afresh under a new token.
#include "sync/worker.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/requests/request_envelope.h"

namespace {

constexpr const char* kTag = "worker_debug";

const PObject& member(const PObject& object, const char* key) {
    return object[ustring(key)];
}

} // namespace

int Worker::ProtoResumeUploadObject(Channel& channel, PObject& request, PObject& reply) {
    PObject status_request;
    if (request.hasMember("_resume_token")) {
        InitRequest(status_request, "resume_get_status");
        status_request["session"] = GetConnectionInfo().session;
        status_request["view_id"] = GetViewId();
        status_request["_resume_token"] = member(request, "_resume_token");
        PObject status;
        int rc = RunProtocol(channel, SCMD_RESUME_TRANSFER, status_request, status);
        if (rc < 0) {
            return rc;
        }
        if (status.hasMember("error")) {
            reply = status;
            return ERR_OK;
        }
        if (status.hasMember("file") && request.hasMember("file") &&
            request["file"].hasMember("data")) {
            const uint64_t offset = member(member(status, "file"), "offset").asUInt64();
            PObject::binary_type& data = request["file"]["data"].asBinary();
            if (offset > data.length) {
                // A server claiming more than was ever sent: what it holds is not ours to
                // complete. The job ends here (its files too), and the retry uploads afresh.
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): Worker (%d): server holds %llu bytes of an upload of "
                        "%llu; the resumable job of '%s' is dropped and starts again\n",
                        GetId(), static_cast<unsigned long long>(offset),
                        static_cast<unsigned long long>(data.length),
                        EscapeForLog(GetFullPath()).c_str());
                ClearCache();
                return ERR_SYS;
            }
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] worker(%d): Worker (%d): adjust upload file offset to %llu\n",
                    GetId(), static_cast<unsigned long long>(offset));
            data.offset += offset;
            data.length -= offset;
        }
        return RunProtocol(channel, SCMD_RESUME_TRANSFER, request, reply);
    }

    PObject token_reply;
    int rc = RunProtocol(channel, SCMD_RESUME_TRANSFER, TokenRequest(), token_reply);
    if (rc < 0) {
        return rc;
    }
    if (token_reply.hasMember("error")) {
        reply = token_reply;
        return ERR_OK;
    }
    const PObject& token = member(token_reply, "resume_token");
    request["_resume_token"] = token;
    // A retry of this job resumes the same transfer on the server.
    cached_request["_resume_token"] = token;

    PObject dry = request;
    InitRequest(dry, "upload");
    dry["dry_run"] = true;
    if (dry.hasMember("file")) {
        dry["file"].asMap().erase(ustring("data"));
    }
    if (dry.hasMember("mac_attribute")) {
        dry["mac_attribute"].asMap().erase(ustring("data"));
    }
    PObject dry_reply;
    rc = RunProtocol(channel, SCMD_EVT_RECV_4, dry, dry_reply);
    if (rc < 0) {
        return rc;
    }
    if (dry_reply.hasMember("error")) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): Worker (%d): upload file: %s\n",
                GetId(), EscapeForLog(member(dry_reply, "error").toString()).c_str());
        reply = dry_reply;
        return ERR_OK;
    }
    const uint64_t file_id = member(member(dry_reply, "file"), "file_id").asUInt64();
    if (dry_reply.hasMember("file") && file_id != 0 && request.hasMember("file")) {
        PObject& file = request["file"];
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): Server side has same file hash '%s' in file_id '%llu'.\n",
                EscapeForLog(file["hash"].asString()).c_str(),
                static_cast<unsigned long long>(file_id));
        file["refer"] = true;
        file["file_id"] = file_id;
        file.asMap().erase(ustring("data"));
    }
    return RunProtocol(channel, SCMD_RESUME_TRANSFER, request, reply);
}
