/*
 * Carries one request from connection to result and leaves the request, the protocol call and the
 * use of the reply to subclasses. start runs buildConnection, makeRequest and runProtocol in turn,
 * skips the rest when the connection fails, and hands the code to handleJobDone. Two things are
 * shared with the owner's thread: the abort flag, which the channel is given before it opens, and
 * the stream, whose counters slotUpdateProgress reads under m_stream_lock. An object serves one
 * job, since neither the flag nor the stream is reset for a second one.
 */
#include "desk/versions/protocol_runner.h"

#include "core/data_folder.h"
#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/tmp_name_gen.h"
#include "desk/app/ui_server_requests.h"
#include "wire/channel.h"
#include "wire/pstream.h"
#include "wire/requests/request_client.h"

namespace {

constexpr const char* kTag = "default_component";
constexpr uint32_t kIdleSeconds = 60;

} // namespace

ProtocolRunner::ProtocolRunner(const PathInfo& path_info) : m_path_info(path_info) {}

ProtocolRunner::~ProtocolRunner() {
    {
        std::lock_guard<std::mutex> lock(m_stream_lock);
        m_stream.reset();
    }
    // The channel was given a pointer to m_abort, so it has to go while that member still exists.
    m_ch.reset();
    m_request.reset();
}

bool ProtocolRunner::isAbortSet() const { return abortFlagIsSet(&m_abort); }

void ProtocolRunner::start() {
    // The flag is not cleared here: a runner serves one job, and an abort that reached it before
    // this queued start must still end the job.
    m_request = std::make_unique<PObject>();
    PObject response;
    int rc = buildConnection();
    // Only negative codes are failures: a positive code from Open also means connected, and
    // runProtocol's result then replaces it.
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-runner(%d): buildConnection failed.\n");
    } else {
        makeRequest();
        rc = runProtocol(response);
        if (rc < 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-runner(%d): runProtocol failed.\n");
        }
    }
    // After a failed connection response is still the empty object it was created as, so an
    // override has to cope with that.
    handleJobDone(rc, response);
}

int ProtocolRunner::buildConnection() {
    const ConnectionEntry& entry = m_path_info.connection_entry;
    const ConnectionInfo& conn = entry.connection_info;
    m_ch = CreateChannelByConnectionType(entry.proxy_info, entry.tunnel_info, conn.use_ssl);
    if (!m_ch) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-runner(%d): Channel not determined, abort !!\n");
        return -3;
    }
    // Before the open: an abort during the connect or the TLS handshake ends it at once.
    m_ch->SetFlag(&m_abort);
    m_ch->SetTimeout(kIdleSeconds);
    const int rc = m_ch->Open(conn.server_ip.c_str(), conn.server_port);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-runner(%d): open %s:%d failed: %s\n",
                conn.server_ip.c_str(), conn.server_port, GetErrorString(rc));
        return rc;
    }
    // TLS is set up on the channel already opened and before start goes on to the request; a
    // failure ends the job instead of continuing without encryption.
    if (conn.use_ssl) {
        const int ssl_rc = ConvertChannelToSSL(*m_ch, conn);
        if (ssl_rc < 0) {
            return ssl_rc;
        }
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] version-runner(%d): buildConnection done\n");
    return rc;
}

int ProtocolRunner::checkReply(const char* name, int rc, const PObject& response) const {
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-runner(%d): %s: Error code %d\n", name, rc);
        return rc;
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] version-runner(%d): reply %s\n",
            response.toString().c_str());
    // The exchange itself can succeed while the server refuses: rc 0 with an error code of 400
    // returns -1, and the 400 appears only in the log.
    if (response.hasMember("error")) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] version-runner(%d): response with error (%d) reason [%s] \n",
                static_cast<int>(response["error"]["code"].asUInt32()),
                EscapeForLog(response["error"]["reason"].asString().str()).c_str());
        return -1;
    }
    return 0;
}

void ProtocolRunner::abort() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] version-runner(%d): Setting Abort Flag.\n");
    setAbortFlag(&m_abort, 1);
}

void ProtocolRunner::slotUpdateProgress() {
    uint64_t sent = 0;
    uint64_t size = 0;
    {
        std::lock_guard<std::mutex> lock(m_stream_lock);
        if (!m_stream) {
            return;
        }
        ustring key_path;
        m_stream->GetStatus(key_path, sent, size);
    }
    // Emitted after the lock is released, so a directly connected slot neither holds up makeStream
    // nor deadlocks by coming back here.
    emit sigUpdateProgress(sent, size);
}

void ProtocolRunner::handleJobDone(int rc, const PObject&) { emit sigJobDone(rc); }

PStream& ProtocolRunner::makeStream() {
    std::lock_guard<std::mutex> lock(m_stream_lock);
    if (!m_stream) {
        const ustring folder = ustring(dataFolderPath().str() + "/tmp");
        // A failure is only logged; the stream is still made and pointed at this folder.
        if (ensurePrivateFolder(folder) != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-runner(%d): cannot make folder %s\n",
                    folder.c_str());
        }
        m_stream = std::make_unique<PStream>();
        m_stream->SetDefaultRecvLocation(folder);
        // Every file the stream makes is remembered, so the job can remove what it leaves
        // also when the reply broke off before it named the file.
        m_stream->SetRecvNameSource([this](const ustring& in) {
            // The path is recorded before the stream gets it, so no file can exist under a name
            // that receivedFiles does not know.
            const ustring path = TmpNameGen::getInstance().getTmpPath(in);
            std::lock_guard<std::mutex> names(m_names_lock);
            m_received.push_back(path);
            return path;
        });
    }
    // The reference is used without the lock on the run thread; that works because the stream is
    // not replaced before the destructor.
    return *m_stream;
}

std::vector<ustring> ProtocolRunner::receivedFiles() const {
    // Returns a copy made under the lock, so the caller can loop over it without holding the lock.
    std::lock_guard<std::mutex> names(m_names_lock);
    return m_received;
}
