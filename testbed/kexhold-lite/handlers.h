// The stand-in's command table: one handler per command byte, object form, section form or both.
// Stateless functions; the state they act on is the shared ServerState.
// Called on a connection's thread; ServerState guards itself.
//
// Uploads (plain, dry run, referred, delta, resumable), downloads (whole, delta, referred,
// resumed by offset), removals and the re-index of a share changed on disk are answered here; each
// answer's reason is stated beside its handler and in ServerState::judgeLocked.
#pragma once

#include "content_follower.h"
#include "server_channel.h"
#include "server_config.h"
#include "server_state.h"

#include "wire/pobject.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The stand-in's own command byte, outside the protocol's: "reindex" and "hold_pulls" (see
// handlers.cpp).
inline constexpr uint8_t kCmdReindex = 240;

// When a request's header arrived, when it was read whole and when its reply was sent, and the
// CPU time its connection's thread spent on it (nanoseconds).
struct RequestTimes {
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point read;
    std::chrono::steady_clock::time_point end;
    int64_t cpu = 0;
};

// What one request may use and what it asks the connection to do after its reply.
struct RequestContext {
    ServerState& state;
    const ServerConfig& config;
    ServerChannel& ch;
    int listen_port = 0;

    bool upgrade_after_reply = false; // turn the channel into TLS (server side) after the reply
    std::string traced_action;        // the request's action for the trace ("-" for none)
    std::vector<int> fds_after_reply; // descriptors the reply's payloads read, closed after it
    // A cut aimed at a resumable upload: keep this many bytes of its payload for the token, then
    // end the connection without a reply, as a link that broke mid-transfer would (-1: none).
    int64_t payload_cut = -1;
    bool drop_reply = false; // end the connection instead of replying
    // An upload's payload as the stream wrote it, hashed while it arrived (nothing when it could
    // not be followed, or for other requests).
    std::optional<KnownContent> received{};
    RequestTimes times{}; // for the trace line
};

// An object-form handler fills reply from request (an "error" member for a refusal).
using ObjectHandler = void (*)(RequestContext& ctx, const PObject& request, PObject& reply);

// A section-form request: what its sections carried.
struct SectionRequest {
    std::string session;
    std::string proto_version_text;
    uint32_t ssl_option = 0;
};
// Reads the sections after the header (0 or a channel error).
using SectionReader = int (*)(RequestContext& ctx, SectionRequest& req);
// Writes the whole reply (header included) and flushes. forced is an injected result code to
// send in place of the handler's own answer, or -1. 0 or a channel error.
using SectionAnswer = int (*)(RequestContext& ctx, const SectionRequest& req, int forced);

struct CommandEntry {
    uint8_t cmd;
    const char* action;   // the object form's action, or null
    ObjectHandler object; // null: no object form
    SectionReader read;   // null: no section form
    SectionAnswer answer;
};

// The first entry of a command byte, or null. Every entry of a command that carries several
// actions has the same forms, so the first tells how to read the request.
const CommandEntry* FindCommand(uint8_t cmd);
// The entry of a command byte and an object-form action, or null.
const CommandEntry* FindAction(uint8_t cmd, const std::string& action);
// The command carries more than one action (the request's "action" then chooses the handler).
bool HasSeveralActions(uint8_t cmd);
// An object-form action some command serves.
bool IsKnownAction(const std::string& action);

// An object-form refusal.
void SetError(PObject& reply, uint32_t code, const char* reason);
