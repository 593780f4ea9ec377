// ControlIntake: a loopback port as its serving thread reads it (the daemon's control port, the
// tray application's UI port): it accepts connections, closes those of other users at once,
// reads requests from several connections at once, each within its own deadline and byte
// budget, and hands out whole requests whose token matched, one at a time.
// Owned by the serve loop of its program, for as long as the listener it reads from; it owns
// every pending connection and closes them when it goes.
// Not thread-safe: one thread (the daemon's main thread, the UI port's accept thread) uses it;
// nothing here is locked.
//
// Design notes
// ------------
// A connection is pending from accept until its request is whole (or it is dropped). Pending
// connections are read with one poll over all of them, so a silent or slow peer costs the
// others nothing; the message thread still runs requests strictly one after another, because
// the serve loop runs each ready request to its end before it asks for the next.
//
// Invariants (cited by number in the source):
//   1. A connection whose peer socket belongs to another user id is closed right after accept:
//      nothing is read from it and nothing of it is logged but a count.
//   2. Nothing a peer sent reaches the log, nor the stream decoder, before its token matched:
//      pending bytes are only scanned (ControlRequestScanner), and every drop logs our own
//      words, never the peer's bytes.
//   3. At most Limits::max_pending connections are pending; a new one past that drops the
//      oldest pending one (no pending connection has passed the token check yet).
//   4. A pending connection lives at most Limits::deadline from its accept; one that is not
//      whole by then is dropped. Data that arrived while the main thread was busy is read
//      before deadlines are judged, so a busy daemon does not drop its own slow start.
//   5. A request is handed out only whole (the scanner found the end of its object) and only
//      within Limits::max_bytes and Limits::max_values.
#pragma once

#include "core/ustring.h"
#include "loopback/control_request.h"
#include "loopback/ipc_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ControlIntake {
public:
    struct Limits {
        // Pending connections at most (invariant 3).
        size_t max_pending = 16;
        // Wire bytes and decoded values of one request: real ones are a few hundred bytes.
        size_t max_bytes = 1 << 20;
        size_t max_values = 1 << 16;
        // From accept to the whole request (invariant 4).
        std::chrono::milliseconds deadline{5000};
    };

    // A request ready to run: its connection (the caller's from now on: close it) and the
    // bytes of its object.
    struct Ready {
        int fd = -1;
        std::string frame;
    };

    enum class Step {
        READY,   // `ready` holds a request
        NOTHING, // the wait ended without one
        WOKEN,   // the listener's wake descriptor became readable (a signal): stop waiting
    };

    // What an empty token means: the daemon, whose configuration may name none, then serves
    // every request of its user; the tray application's UI port serves nothing until its token
    // is set.
    enum class EmptyToken { ACCEPT_ALL, REFUSE_ALL };

    // Reads from listener (which must stay open while this object is used); token is the
    // ipc_token every request must carry; owner the user id whose connections are served;
    // component the log component of this intake's lines.
    ControlIntake(IPCListener& listener, ustring token, Limits limits, uid_t owner,
                  EmptyToken empty_token = EmptyToken::ACCEPT_ALL,
                  const char* component = "client_debug");
    ~ControlIntake();
    ControlIntake(const ControlIntake&) = delete;
    ControlIntake& operator=(const ControlIntake&) = delete;

    // Waits at most `wait` (less when a pending deadline comes first) and does whatever is due:
    // accepts, reads, drops. READY as soon as one request is whole.
    [[nodiscard]] Step step(std::chrono::milliseconds wait, Ready& ready);
    // Closes every pending connection. A non-null note is logged once when there were any.
    void dropAll(const char* note);
    // The token later requests are judged by (requests already handed out stay handed out).
    void setToken(ustring token) { m_token = std::move(token); }
    // For a token another thread may replace at any time (the tray's UI port): before each
    // judgement the intake compares *version with the version it last saw and, when it moved,
    // takes the token again through fetch. So a request is never judged by a token that was
    // replaced before the request was read, even one read in the same step as others.
    void followToken(const std::atomic<uint64_t>* version, std::function<ustring()> fetch);

    size_t pendingCount() const { return m_pending.size(); }

private:
    struct Pending {
        int fd;
        std::chrono::steady_clock::time_point deadline;
        std::string bytes;
        ControlRequestScanner scanner;
    };

    // Accepts one connection and reads what it already sent. False when none was waiting.
    bool acceptOne();
    // Reads what pending[i] has for us. True when it was settled (handed out or dropped).
    bool readFrom(Pending& p);
    // Closes p's connection, logging why in our own words.
    void drop(Pending& p, const char* why);
    void noteForeign();

    // Immutable after construction.
    IPCListener& m_listener;
    const Limits m_limits;
    const uid_t m_owner;
    const EmptyToken m_empty_token;
    const char* const m_tag;

    ustring m_token; // changed only by setToken or a followed source, on the stepping thread
    const std::atomic<uint64_t>* m_token_version = nullptr;
    std::function<ustring()> m_fetch_token;
    uint64_t m_seen_version = 0;

    std::vector<char> m_scratch;   // what one receive reads into
    std::vector<pollfd> m_fds;     // the poll set of a step, kept for its capacity
    sockaddr_storage m_ours{};     // the listener's address, learnt at the first accept
    bool m_ours_known = false;
    std::deque<Pending> m_pending; // oldest first
    std::deque<Ready> m_ready;     // whole requests not yet handed out, oldest first
    // Connections of other users closed since the last note, and when that note was logged.
    size_t m_foreign_unlogged = 0;
    std::optional<std::chrono::steady_clock::time_point> m_foreign_noted;
};
