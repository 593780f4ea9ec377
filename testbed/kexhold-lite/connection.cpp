#include "connection.h"

#include "content_follower.h"
#include "handlers.h"
#include "server_channel.h"
#include "tls_upgrade.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/tmp_name_gen.h"
#include "wire/packet_header.h"
#include "wire/pstream.h"
#include "wire/requests/request_envelope.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const ustring kTag("kexhold_debug");

// How long a connection may sit idle between requests.
constexpr uint32_t kIdleSeconds = 600;
// The stream tag of a map: an object-form request starts with it.
constexpr uint8_t kMapTag = 0x42;
// The longest action text a trace line repeats.
constexpr size_t kTraceActionMax = 64;

std::mutex g_trace_lock;
int g_trace_fd = -1;

// A point of the monotonic clock as milliseconds with microseconds ("12345.678").
std::string clockMs(std::chrono::steady_clock::time_point t) {
    const int64_t us =
        std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(us / 1000),
                  static_cast<long long>(us % 1000));
    return text;
}

// The calling thread's CPU time so far, in nanoseconds (0 when the clock cannot be read).
int64_t threadCpuNs() {
    timespec ts{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) {
        return 0;
    }
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Nanoseconds as milliseconds with microseconds ("12.345").
std::string cpuMs(int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ns / 1000000),
                  static_cast<long long>(ns / 1000 % 1000));
    return text;
}

// delay_ms: the reply's hold-back under --jitter, or -1 (no field).
void traceRequest(const std::string& action, uint8_t cmd, bool tls, uint64_t in, uint64_t out,
                  int64_t delay_ms, const RequestTimes& times) {
    if (g_trace_fd < 0) {
        return;
    }
    const std::string line = action + " " + std::to_string(int{cmd}) + (tls ? " tls" : " clear") +
                             " in=" + std::to_string(in) + " out=" + std::to_string(out) +
                             (delay_ms < 0 ? "" : " delay=" + std::to_string(delay_ms)) +
                             " t0=" + clockMs(times.start) + " tread=" + clockMs(times.read) +
                             " t1=" + clockMs(times.end) + " cpu=" + cpuMs(times.cpu) + "\n";
    std::lock_guard<std::mutex> lock(g_trace_lock);
    if (::write(g_trace_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] kexhold(%d): trace line not written: %s\n",
                std::strerror(errno));
    }
}

std::mutex g_stdout_lock;

// Requests whose reply --jitter held back so far, over all connections.
std::atomic<uint64_t> g_jittered{0};

// Under --jitter, holds the current reply back its seeded time; the time, or -1 without it.
int64_t holdBackReply(const ServerConfig& config) {
    if (config.jitter_max_ms == 0) {
        return -1;
    }
    const uint32_t ms =
        JitterDelayMs(config.jitter_seed, g_jittered.fetch_add(1), config.jitter_max_ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return ms;
}

// The fault set for the request's action, else for its command byte, or null.
template <typename Map>
const typename Map::value_type* findFault(const Map& faults, const std::string& action,
                                          const std::string& cmd_key) {
    auto it = action.empty() ? faults.end() : faults.find(action);
    if (it == faults.end()) {
        it = faults.find(cmd_key);
    }
    return it == faults.end() ? nullptr : &*it;
}

// Whether this request of key is the nth one (--die), counted over all connections.
bool countedToDie(const std::string& key, uint32_t nth) {
    static std::mutex lock;
    static std::map<std::string, uint32_t> seen;
    std::lock_guard<std::mutex> hold(lock);
    return ++seen[key] == nth;
}

// Replies to the worker's own requests carry "alive"; the others never did.
bool carriesAlive(uint8_t cmd) {
    return cmd == SCMD_EVT_REMOVE || cmd == SCMD_RESUME_TRANSFER || cmd == SCMD_EVT_RECV_4;
}

// Commands whose requests may carry an upload's content at file.data.
bool carriesUpload(uint8_t cmd) {
    return cmd == SCMD_EVT_RECV_4 || cmd == SCMD_RESUME_TRANSFER;
}

// Deletes the payload files a request left in the incoming folder (a handler that kept one
// moved it away already).
void dropPayloads(std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] kexhold(%d): cannot delete %s: %s\n",
                    path.c_str(), std::strerror(errno));
        }
    }
    paths.clear();
}

// count keep-alive objects, each followed by the configured pause. false once one is not sent.
bool sendKeepAlives(RequestContext& ctx, PStream& stream, uint32_t count) {
    PObject keepalive;
    keepalive["type"] = "keep_alive";
    for (uint32_t i = 0; i < count; ++i) {
        if (stream.Send(ctx.ch, keepalive) != PStream::ERR_OK) {
            return false;
        }
        if (ctx.config.keepalive_gap_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ctx.config.keepalive_gap_ms));
        }
    }
    return true;
}

// Serves one request after its header. false when the connection must end. delay_ms: how long
// --jitter held its reply back (-1: not at all).
bool serveRequest(RequestContext& ctx, ContentFollower& follower, uint8_t cmd, int64_t& delay_ms) {
    delay_ms = -1;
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
    std::string fault_action;          // the action the request named, when its command serves it
    std::vector<std::string> payloads; // files the stream made for this request
    ctx.received.reset();
    if (object_form) {
        // A request larger than this is refused (and the connection closed) before it is read
        // whole: a client cannot make the stand-in hold an endless object.
        PStream::RecvRules rules;
        rules.bytes = static_cast<uint64_t>(ctx.config.max_request_bytes);
        if (carriesUpload(cmd)) {
            // Upload content goes to a file, only at file.data, and its bytes are bounded by
            // the upload bound (the channel ends the connection past it) instead of the
            // request's.
            rules.count_payload_bodies = false;
            rules.payload_paths = std::vector<std::vector<ustring>>{{"file", "data"}};
            stream.SetDefaultRecvLocation(ctx.state.incomingDir());
            stream.SetRecvNameSource([&payloads, &follower](const ustring& folder) {
                const ustring path = TmpNameGen::getInstance().getTmpPath(folder);
                payloads.push_back(path.str());
                // The payload is hashed as it arrives; a name tried again starts afresh.
                follower.start(path.str());
                return path;
            });
            const uint64_t budget =
                static_cast<uint64_t>(ctx.config.max_request_bytes) + ctx.config.max_upload_bytes;
            ctx.ch.SetReadBudget(budget > INT64_MAX ? -1 : static_cast<int64_t>(budget));
        }
        stream.SetRecvRules(std::move(rules));
        // Taken in as few reads as the bytes arrive in, not a read per field.
        ctx.ch.SetReadAhead(true);
        const int recv_rc = stream.Recv(ctx.ch, request);
        ctx.ch.SetReadAhead(false);
        ctx.ch.SetReadBudget(-1);
        if (recv_rc == PStream::ERR_OK) {
            ctx.received = follower.finish(); // the stream closed the file: it is complete
        } else {
            follower.cancel();
        }
        ctx.times.read = std::chrono::steady_clock::now();
        if (recv_rc != PStream::ERR_OK) {
            ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] kexhold(%d): bad request object\n");
            dropPayloads(payloads);
            return false;
        }
        const std::string action = request["action"].asString().str();
        // Outside text on one trace line: escaped, and bounded.
        ctx.traced_action = action.empty() ? "-" : EscapeForLog(action).substr(0, kTraceActionMax);
        if (const CommandEntry* named = FindAction(cmd, action); named != nullptr) {
            entry = named;
            fault_action = action;
        } else if (HasSeveralActions(cmd)) {
            entry = nullptr; // answered with a refusal below: the client learns what it sent
        } else {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] kexhold(%d): command %d carries action '%s'\n", int{cmd},
                    EscapeForLog(request["action"].asString()).c_str());
        }
    } else if (entry->read(ctx, sections) != ERR_OK) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] kexhold(%d): bad sections for command %d\n",
                int{cmd});
        return false;
    } else {
        ctx.times.read = std::chrono::steady_clock::now();
    }

    // Faults, in the order a client meets them: a stall, then a cut reply or a refusal.
    const std::string cmd_key = std::to_string(int{cmd});
    if (const auto* stall = findFault(ctx.config.stall, fault_action, cmd_key); stall != nullptr) {
        Announce("stall %s", stall->first.c_str());
        std::this_thread::sleep_for(std::chrono::seconds(stall->second));
    }
    ctx.payload_cut = -1;
    ctx.drop_reply = false;
    if (const auto* cut = findFault(ctx.config.cut, fault_action, cmd_key); cut != nullptr) {
        if (fault_action == "resume_upload") {
            ctx.payload_cut = cut->second; // counts the upload's bytes, not the reply's
        } else {
            ctx.ch.SetCutBudget(cut->second);
        }
    }
    const auto* fail = findFault(ctx.config.fail, fault_action, cmd_key);
    const bool failing = fail != nullptr;
    const auto* keepalive = findFault(ctx.config.keepalive, fault_action, cmd_key);

    bool ok = true;
    if (object_form) {
        PObject reply;
        if (failing) {
            SetError(reply, fail->second, "injected failure");
        } else if (entry == nullptr) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] kexhold(%d): command %d: unknown action '%s'\n", int{cmd},
                    EscapeForLog(request["action"].asString()).c_str());
            SetError(reply, SPROTO_ERR_ERR, "unknown action");
        } else {
            // Rendered only when it is written: a page of change records is megabytes of text.
            if (Logger::IsEnabled(Logger::L_DEBUG, kTag)) {
                ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] kexhold(%d): <<< %s\n",
                        request.toString().c_str());
            }
            entry->object(ctx, request, reply);
        }
        if (const auto* die = findFault(ctx.config.die, fault_action, cmd_key);
            die != nullptr && !failing && countedToDie(die->first, die->second)) {
            // Carried out, never answered: the client cannot know the request took effect.
            Announce("die after %s", die->first.c_str());
            ::_exit(137);
        }
        if (const auto* die = findFault(ctx.config.die_saved, fault_action, cmd_key);
            die != nullptr && !failing && countedToDie("saved " + die->first, die->second)) {
            (void)ctx.state.saveNow(); // a failure is said there; the end comes all the same
            Announce("die after %s, saved", die->first.c_str());
            ::_exit(137);
        }
        if (ctx.drop_reply) {
            ctx.ch.SetCutBudget(0);
        }
        dropPayloads(payloads); // before the reply: a client that reads it finds them gone
        // The worker's requests learn from every reply how long the channel may live.
        if (carriesAlive(cmd) && !reply.hasMember("alive")) {
            reply["alive"] = ctx.config.alive;
        }
        if (Logger::IsEnabled(Logger::L_DEBUG, kTag)) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] kexhold(%d): >>> %s\n",
                    reply.toString().c_str());
        }
        delay_ms = holdBackReply(ctx.config);
        ok = keepalive == nullptr || sendKeepAlives(ctx, stream, keepalive->second);
        ok = ok && stream.Send(ctx.ch, reply) == PStream::ERR_OK;
    } else {
        const int forced = failing ? static_cast<int>(fail->second & 0xFF) : -1;
        delay_ms = holdBackReply(ctx.config); // a section-form handler acts and answers at once
        ok = entry->answer(ctx, sections, forced) == ERR_OK;
    }
    for (int fd : ctx.fds_after_reply) {
        ::close(fd);
    }
    ctx.fds_after_reply.clear();
    dropPayloads(payloads);
    if (!ok || ctx.ch.WasCut()) {
        return false;
    }
    ctx.ch.SetCutBudget(-1);
    if (ctx.upgrade_after_reply) {
        ctx.upgrade_after_reply = false;
        if (UpgradeServerChannel(ctx.ch, ctx.config) != ERR_OK) {
            ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] kexhold(%d): TLS handshake failed\n");
            return false;
        }
    }
    return true;
}

} // namespace

bool OpenTrace(const std::string& path, std::string& why) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        why = "cannot open the trace " + path + ": " + std::strerror(errno);
        return false;
    }
    std::lock_guard<std::mutex> lock(g_trace_lock);
    if (g_trace_fd >= 0) {
        ::close(g_trace_fd);
    }
    g_trace_fd = fd;
    return true;
}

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
    RequestContext ctx{state, config, ch, listen_port, false, "-", {}};
    ContentFollower follower; // hashes each upload's payload while it arrives
    for (;;) {
        ch.SetTimeout(kIdleSeconds);
        uint16_t pkt_len = 0;
        uint8_t cmd = 0;
        uint8_t version = 0;
        const uint64_t in_before = ch.BytesIn();
        const uint64_t out_before = ch.BytesOut();
        const bool tls = ch.isSSL();
        if (ProtoReadHeader(ch, pkt_len, cmd, version) != ERR_OK) {
            break; // the client went, or sent something else
        }
        ctx.traced_action.assign(1, '-');
        ctx.times.start = std::chrono::steady_clock::now();
        const int64_t cpu_before = threadCpuNs();
        ctx.times.read = ctx.times.start; // stays so when the request cannot be read
        int64_t delay_ms = -1;
        const bool go_on = serveRequest(ctx, follower, cmd, delay_ms);
        ctx.times.end = std::chrono::steady_clock::now();
        ctx.times.cpu = threadCpuNs() - cpu_before;
        traceRequest(ctx.traced_action, cmd, tls, ch.BytesIn() - in_before,
                     ch.BytesOut() - out_before, delay_ms, ctx.times);
        if (!go_on) {
            break;
        }
    }
    ch.Close();
}
