// IPC: the tray application's control client: one request and its reply per call on the
// daemon's control port (127.0.0.1), the ipc_token stamped on every request.
// Static members only; the port and the token live for the process.
// Thread-safe: the daemon manager's thread and the status monitor's thread call handleCommand
// at once; each call has its own connection, and the port, token and limits are read under
// one mutex (a leaf) at the start of the call.
#pragma once

#include "core/ustring.h"
#include "wire/pobject.h"

#include <chrono>
#include <cstdint>

class IPC {
public:
    IPC() = delete;

    // What one call may take.
    struct Limits {
        // From the connect to the last byte of the reply: a daemon that accepts and then
        // stalls, or dribbles a byte now and then, cannot hold the caller longer.
        std::chrono::milliseconds deadline{60000};
        // Wire bytes and decoded values of a reply (a status report of many sessions and
        // transfers stays far below).
        uint64_t reply_bytes = 4u << 20;
        uint64_t reply_values = 1u << 18;
    };

    // The daemon's control port, as it reported it. Always 0.
    static int initialize(int port);
    // The token stamped on every request from now on (empty: none).
    static void setToken(const ustring& token);
    // Tests shorten the deadline; Limits{} puts the defaults back.
    static void setLimits(const Limits& limits);

    // Sends cmd (with "ipc_token" added) and reads one reply into response. 0 when the daemon
    // accepted the command: the reply has no "error" and its "ack" is the text "ok"; for
    // {"action": "stop"} as soon as the request is sent (no reply comes). -1 otherwise: no
    // port, no connection, sending or receiving failed, the deadline passed, or the reply
    // refused the command (its "error" is logged; callers read it from response).
    [[nodiscard]] static int handleCommand(const PObject& cmd, PObject& response);
    // The same within a deadline of the caller's own when it is shorter than Limits::deadline:
    // the status poll must see a hung daemon within seconds, whatever the other requests may
    // take.
    [[nodiscard]] static int handleCommand(const PObject& cmd, PObject& response,
                                           std::chrono::milliseconds deadline);
};
