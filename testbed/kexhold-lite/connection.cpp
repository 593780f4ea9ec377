#include "connection.h"

#include "handlers.h"
#include "server_channel.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "wire/packet_header.h"
#include "wire/pstream.h"

#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

const ustring kTag("kexhold_debug");

// How long a connection may sit idle between requests.
constexpr uint32_t kIdleSeconds = 600;
// The stream tag of a map: an object-form request starts with it.
constexpr uint8_t kMapTag = 0x42;

std::mutex g_stdout_lock;

// Serves one request after its header. false when the connection must end.
bool serveRequest(RequestContext& ctx, uint8_t cmd) {
    const CommandEntry* entry = FindCommand(cmd);
    if (entry == nullptr) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] kexhold(%d): unknown command %d, closing\n",
                int{cmd});
        return false;
    }
    // Commands with both forms are told apart by the next byte; commands without a payload
    // must not wait for one.
    bool object_form = entry->read == nullptr;
    if (entry->object != nullptr && entry->read != nullptr) {
        uint8_t next = 0;
        if (ctx.ch.PeekByte(next) != ERR_OK) {
            return false;
        }
        object_form = next == kMapTag;
    }

    PStream stream;
    PObject request;
    SectionRequest sections;
    if (object_form) {
        // A request larger than this is refused (and the connection closed) before it is read
        // whole: a client cannot make the stand-in hold an endless object.
        stream.SetRecvLimit(static_cast<uint64_t>(ctx.config.max_request_bytes));
        if (stream.Recv(ctx.ch, request) != PStream::ERR_OK) {
            ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] kexhold(%d): bad request object\n");
            return false;
        }
        if (request["action"].asString() != ustring(entry->action)) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] kexhold(%d): command %d carries action '%s'\n", int{cmd},
                    EscapeForLog(request["action"].asString()).c_str());
        }
    } else if (entry->read(ctx, sections) != ERR_OK) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] kexhold(%d): bad sections for command %d\n",
                int{cmd});
        return false;
    }

    // Faults, in the order a client meets them: a stall, then a cut reply or a refusal.
    if (auto stall = ctx.config.stall.find(cmd); stall != ctx.config.stall.end()) {
        Announce("stall %d", int{cmd});
        std::this_thread::sleep_for(std::chrono::seconds(stall->second));
    }
    if (auto cut = ctx.config.cut.find(cmd); cut != ctx.config.cut.end()) {
        ctx.ch.SetCutBudget(cut->second);
    }
    const auto fail = ctx.config.fail.find(cmd);
    const bool failing = fail != ctx.config.fail.end();

    bool ok = true;
    if (object_form) {
        PObject reply;
        if (failing) {
            SetError(reply, fail->second, "injected failure");
        } else {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] kexhold(%d): <<< %s\n",
                    request.toString().c_str());
            entry->object(ctx, request, reply);
        }
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] kexhold(%d): >>> %s\n", reply.toString().c_str());
        ok = stream.Send(ctx.ch, reply) == PStream::ERR_OK;
    } else {
        const int forced = failing ? static_cast<int>(fail->second & 0xFF) : -1;
        ok = entry->answer(ctx, sections, forced) == ERR_OK;
    }
    for (int fd : ctx.fds_after_reply) {
        ::close(fd);
    }
    ctx.fds_after_reply.clear();
    if (!ok || ctx.ch.WasCut()) {
        return false;
    }
    ctx.ch.SetCutBudget(-1);
    if (ctx.upgrade_after_reply) {
        ctx.upgrade_after_reply = false;
        if (ctx.ch.ConvertToSSLChannel(true) != ERR_OK) {
            ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] kexhold(%d): TLS handshake failed\n");
            return false;
        }
    }
    return true;
}

} // namespace

void Announce(const char* format, ...) {
    std::lock_guard<std::mutex> lock(g_stdout_lock);
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void ServeConnection(int fd, ServerState& state, const ServerConfig& config, int listen_port) {
    ServerChannel ch;
    if (ch.Open(fd, true) != ERR_OK) {
        ::close(fd);
        return;
    }
    RequestContext ctx{state, config, ch, listen_port, false, {}};
    for (;;) {
        ch.SetTimeout(kIdleSeconds);
        uint16_t pkt_len = 0;
        uint8_t cmd = 0;
        uint8_t version = 0;
        if (ProtoReadHeader(ch, pkt_len, cmd, version) != ERR_OK) {
            break; // the client went, or sent something else
        }
        if (!serveRequest(ctx, cmd)) {
            break;
        }
    }
    ch.Close();
}
