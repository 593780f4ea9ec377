// ControlIntake: a loopback port as its serving thread reads it (the daemon's control port, the
// tray application's UI port): it accepts connections, closes those of other users at once,
// reads requests from several connections at once, each within its own deadline and byte
// budget, and hands out whole requests whose token matched, one at a time.
// Owned by the serve loop of its program, for as long as the listener it reads from; it owns
// every connection it reads and closes them when it goes.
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
// A port whose senders never get an answer (the UI port: Limits::keep) also keeps a
// connection after its object: its sender may send more, one object after another (the
// daemon's reports go over one connection it keeps). Each object is judged on its own, as a
// request on a connection of its own would be; a connection that sent an object with the right
// token is "kept" and counts against Limits::max_kept instead of max_pending. Objects of one
// connection are handed out in the order they were sent.
//
// Invariants (cited by number in the source):
//   1. A connection whose peer socket belongs to another user id is closed right after accept:
//      nothing is read from it and nothing of it is logged but a count.
//   2. Nothing a peer sent reaches the log, nor the stream decoder, before its token matched:
//      pending bytes are only scanned (ControlRequestScanner), and every drop logs our own
//      words, never the peer's bytes.
//   3. At most Limits::max_pending connections are pending that have not been kept; a new one
//      past that drops the oldest of them (none of them has passed the token check yet).
//   4. An object must be whole within Limits::deadline: the first from its connection's accept,
//      a later one on a kept connection from its first byte. One that is not whole by then is
//      dropped with its connection. Data that arrived while the main thread was busy is read
//      before deadlines are judged, so a busy daemon does not drop its own slow start.
//   5. A request is handed out only whole (the scanner found the end of its object) and only
//      within Limits::max_bytes and Limits::max_values, each object of a kept connection within
//      its own budget.
//   6. A kept connection is closed when any object of it fails a check (its token, its form,
//      its size or its deadline: the stream cannot be trusted past it), when it has been quiet
//      between two objects for Limits::idle, and when its peer closes; a close between two
//      objects is no error and logs no warning.
//   7. At most Limits::max_kept connections are kept; when one more passes its first token
//      check, the kept one quiet the longest is closed (its sender connects again).
//   8. A step reads a connection only until its current object is whole (and takes every whole
//      object that came with it): a peer that sends without pause holds nobody else back, and
//      the objects waiting in memory are at most one object's budget and one read per
//      connection.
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
#include <string_view>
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
        // Whether a connection may carry more than one object: false for a port that answers
        // each request on its connection (the daemon's control port: the connection is handed
        // out with its request), true for a one-way port (the UI port: the intake keeps it).
        bool keep = false;
        // Kept connections: the longest quiet time between two objects (invariant 6), and how
        // many are kept at most (invariant 7).
        std::chrono::milliseconds idle{60000};
        size_t max_kept = 8;
    };

    // A request ready to run: its connection (the caller's from now on: close it; -1 when the
    // intake keeps the connection, Limits::keep) and the bytes of its object.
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

    // Connections being read: pending ones and kept ones.
    size_t pendingCount() const { return m_pending.size(); }
    // Of those, the kept ones.
    size_t keptCount() const;

private:
    struct Pending {
        int fd; // -1 once settled: handed out or closed (removed at the end of the step)
        // When the current object must be whole, or (kept, nothing of the next object yet)
        // when the quiet time ends.
        std::chrono::steady_clock::time_point deadline;
        std::string bytes; // received and not yet handed out: from the current object on
        ControlRequestScanner scanner; // over bytes
        bool kept = false; // sent an object with the right token (Limits::keep only)
        std::chrono::steady_clock::time_point last_object; // kept: when its last one was whole
    };

    // Accepts one connection and reads what it already sent. False when none was waiting.
    bool acceptOne();
    // Reads what p has for us, then hands out what is whole. True when p was settled.
    bool readFrom(Pending& p);
    // Hands out every whole object at the front of p's bytes (one, unless kept) or drops p
    // when one fails a check. True when p was settled.
    bool takeWhole(Pending& p);
    // Whether the whole frame scanned by scanner carries the token (invariant 2).
    bool tokenPasses(const ControlRequestScanner& scanner, std::string_view frame);
    // Invariant 7: p was kept just now; closes the kept connection quiet the longest when there
    // are more than Limits::max_kept.
    void keepWithinCap(const Pending& p);
    // p's deadline passed: a quiet kept connection is closed, anything else dropped.
    void expire(Pending& p);
    // Closes p's connection, logging why in our own words; p is settled.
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
