// UiReportLink: the daemon's connection to the tray application's UI port, kept open for every
// report and written by a thread of its own; a reporting thread only queues its object.
// One per process (shared(), made at first use) for the whole run; stop() ends it (the daemon
// calls it before it exits; the end of the process does otherwise). Tests may make their own.
// Thread-safe: post and flush from any thread; m_lock (a leaf) guards the queue and the counts;
// the connection belongs to the link's thread alone.
//
// Design notes
// ------------
// A fresh connection per report cost each finished file a socket, a connect, a close and the
// lingering closer's watch: several system calls and a few percent of a busy daemon's time. The
// link connects once, writes whatever is queued in one go, and connects again only when the
// tray went away or another target is asked for.
//
// Invariants (cited by number in the source):
//   1. Reports leave in the order their post() took the lock, over one connection at a time; a
//      connection is only ever changed between two objects, never in the middle of one.
//   2. post never waits on the tray: it queues and returns. Only a full queue (the tray stopped
//      reading) makes it wait for room, at most Limits::room_wait; once such a wait ran out,
//      later posts on a full queue drop at once until a write succeeds again.
//   3. A report that cannot be delivered (no tray, a connect or write not done within
//      IPCSender::kTimeoutSeconds, a full queue, the link stopped) is logged with its object (the
//      token left out) and dropped; it is never tried again, which could put it behind a later
//      one.
//   4. Before each write the link looks whether the tray closed its end; a receiver on the UI
//      port never writes, so anything to read means it is gone: the link then connects afresh
//      first. (A tray that goes in the moment between that look and the write loses what was
//      written then, as one that exits while reading always could.)
//   5. A connection without a report for Limits::quiet is closed by the link, well before the
//      tray's own quiet limit (a minute) would close it under a write. A connection that is
//      closed in order (quiet, another target, stop) goes to the lingering closer: closed first
//      by us, it would read as another user's to a tray that has not accepted it yet.
//   6. Each report carries its own target (port or socket path) and token, read from the
//      settings when it was posted.
//   7. A process forked from one that reports (tests run workers as another user so) has no
//      link thread and may end at any moment: its copy of the shared link forgets the parent's
//      queue and connection, and writes each report itself, within post, on a connection of
//      its own.
#pragma once

#include "core/ustring.h"
#include "loopback/ipc_sender.h"
#include "loopback/lingering_closer.h"
#include "wire/pobject.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class UiReportLink {
public:
    struct Limits {
        // Reports waiting at most (invariant 2): a few seconds of a fast daemon's files.
        size_t max_queued = 8192;
        // The longest wait of a reporter for room in a full queue (invariant 2). Connecting and
        // writing have IPCSender's limit.
        std::chrono::milliseconds room_wait{IPCSender::kTimeoutSeconds * 1000};
        // Invariant 5.
        std::chrono::milliseconds quiet{30000};
        // How long stop() lets the queue be written.
        std::chrono::milliseconds stop_grace{IPCSender::kTimeoutSeconds * 1000};
        // Bytes written at most in one go.
        size_t batch_bytes = 256 * 1024;
    };

    // Where a report goes: the Unix-domain socket at socket_path when it is set, else
    // 127.0.0.1:port.
    struct Target {
        int port = 0;
        std::string socket_path;
        bool operator==(const Target&) const = default;
    };

    UiReportLink();
    explicit UiReportLink(Limits limits, LingeringCloser& closer = LingeringCloser::shared());
    // stop().
    ~UiReportLink();
    UiReportLink(const UiReportLink&) = delete;
    UiReportLink& operator=(const UiReportLink&) = delete;

    // The link of the process.
    static UiReportLink& shared();

    // Queues msg for target; token, when not empty, is added as "ipc_token". 0 when queued
    // (delivery failures are logged by the link, invariant 3); -1 when it was dropped at once
    // (the queue stayed full, or the link is stopped), also logged.
    [[nodiscard]] int post(const Target& target, const PObject& msg, const ustring& token);
    // Waits until every report posted before this call was written or dropped, at most limit.
    // True when all of them were.
    bool flush(std::chrono::milliseconds limit);
    // Writes what is queued (within Limits::stop_grace), hands the connection to the closer and
    // joins the thread. Later posts are dropped. Idempotent.
    void stop();

    // Connections made so far (for tests: reports share one).
    uint64_t connectionCount() const;

private:
    struct Item {
        Target target;
        PObject msg; // as posted, with the token added (a failure logs it without)
    };

    void run();
    // Writes batch, target by target, connecting where needed; logs what is not delivered.
    // True when every report was written.
    bool deliver(std::vector<Item>& batch);
    // The connection to target, made afresh when there is none, it is another target's or its
    // peer has gone (invariant 4). False when none can be made (logged).
    bool connectTo(const Target& target);
    // Closes the connection: in order through the closer, or at once when it is broken.
    void closeConnection(bool in_order);
    static void logNotSent(const Item& item);
    // Fork handlers of the shared link (invariant 7), installed at program start.
    static void beforeFork();
    static void afterForkInParent();
    static void afterForkInChild();
    static const int s_fork_handlers;

    // Immutable after construction.
    const Limits m_limits;
    LingeringCloser& m_closer;

    // The link's thread alone.
    std::unique_ptr<IPCSender> m_sender; // null: not connected
    Target m_connected_to;
    std::string m_buffer;       // the encoded reports of one write
    std::vector<size_t> m_ends; // where each of them ends in m_buffer

    // Guarded by m_lock (a leaf: nothing else is taken under it).
    mutable std::mutex m_lock;
    std::condition_variable m_work; // a report was queued, or stop began
    std::condition_variable m_room; // the thread took the queue
    std::condition_variable m_done; // reports were written or dropped
    std::deque<Item> m_queue;
    std::unique_ptr<std::thread> m_thread; // null until started, and in a forked child
    bool m_started = false;
    bool m_direct = false; // a forked child: post writes (invariant 7)
    bool m_stopping = false;
    bool m_stalled = false;  // a wait for room ran out; no write has succeeded since
    uint64_t m_posted = 0;   // reports queued so far
    uint64_t m_finished = 0; // of those, written or dropped
    std::chrono::steady_clock::time_point m_stop_by;

    std::atomic<uint64_t> m_connections{0};
};
