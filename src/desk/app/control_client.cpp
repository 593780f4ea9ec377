#include "desk/app/control_client.h"

#include "core/logger.h"
#include "loopback/ipc_token.h"
#include "loopback/lingering_closer.h"
#include "loopback/peer_owner.h"
#include "wire/channel.h"
#include "wire/pstream.h"

#include <algorithm>
#include <mutex>

#include <unistd.h>

namespace {

constexpr const char* kTag = "proto_ui_debug";
constexpr int kMaxPort = 65535;
// The channel's own idle limit stays as every channel has it; the deadline bounds the whole.
constexpr uint32_t kIdleSeconds = 60;

// Guarded by g_lock (a leaf).
std::mutex g_lock;
int g_port = 0;
ustring g_token;
IPC::Limits g_limits;

} // namespace

int IPC::initialize(int port) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_port = port;
    return 0;
}

void IPC::setToken(const ustring& token) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_token = token;
}

void IPC::setLimits(const Limits& limits) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_limits = limits;
}

int IPC::handleCommand(const PObject& cmd, PObject& response) {
    return handleCommand(cmd, response, std::chrono::milliseconds::max());
}

int IPC::handleCommand(const PObject& cmd, PObject& response,
                       std::chrono::milliseconds deadline) {
    int port = 0;
    Limits limits;
    PObject request(cmd);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        port = g_port;
        limits = g_limits;
        stampIpcToken(g_token, request);
    }
    limits.deadline = std::min(limits.deadline, deadline);
    if (port < 1 || port > kMaxPort) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ipc(%d): Open ui ipc channel failed %d\n", port);
        return -1;
    }
    Channel ch(Channel::kDefaultCapacity);
    ch.SetTimeout(kIdleSeconds);
    ch.SetDeadline(std::chrono::steady_clock::now() + limits.deadline);
    if (ch.Open("127.0.0.1", port) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ipc(%d): Open ui ipc channel failed %d\n", port);
        return -1;
    }
    // Any local user can listen on a port the daemon left: the token, a log-in session and a
    // proxy password go only to a listener of our own user.
    if (peerOwnerUid(static_cast<int>(ch.getFd())) != static_cast<long>(::geteuid())) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] ipc(%d): the listener on control port %d is not this user's; nothing "
                "sent\n",
                port);
        return -1;
    }
    PStream stream;
    if (stream.Send(ch, request) != PStream::ERR_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ipc(%d): send ui ipc cmd failed\n");
        return -1;
    }
    // The daemon ends without a reply to "stop". Our end stays open (on the closer's thread)
    // until the daemon has closed its own: closed first, it would read as another user's.
    const PObject& action = cmd["action"];
    if (action.isString() && action.asString() == "stop") {
        if (!LingeringCloser::shared().handOver(ch)) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ipc(%d): send ui ipc cmd failed\n");
            return -1;
        }
        return 0;
    }
    PStream::RecvRules rules;
    rules.bytes = limits.reply_bytes;
    rules.values = limits.reply_values;
    rules.payload_paths.emplace(); // a reply never carries file contents
    stream.SetRecvRules(rules);
    response.clear();
    if (stream.Recv(ch, response) != PStream::ERR_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ipc(%d): recv ipc rsp failed\n");
        return -1;
    }
    if (response.hasMember("error")) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ipc(%d): ipc response error: %s\n",
                response["error"].toString().c_str());
        return -1;
    }
    const PObject& ack = response["ack"];
    return ack.isString() && ack.asString() == "ok" ? 0 : -1;
}
