// LingeringCloser: keeps the sending end of a one-way loopback message open until the receiver
// has closed its own end (or a few seconds have passed), on one background thread, so that the
// sender returns as soon as its bytes are out (unless its receivers fell far behind: 6 below).
// Owns every socket handed to it; stop() (or the destructor) closes them and joins the thread.
// Thread-safe: any thread may hand sockets over at any time, stop() included; m_lock (a leaf)
// guards everything below it.
//
// Why the sending end must stay open
// ----------------------------------
// A receiver on a loopback port finds out who sent a connection by looking up the owner of the
// peer's socket after accepting it (peer_owner.h). A sender that closes right after its last
// byte leaves an orphaned socket, which the kernel soon turns into a time-wait entry, and a
// time-wait entry has no owner: an ordinary user's message then reads as uid 0, another user's,
// and is dropped. Waiting in the sender for the receiver's close keeps the owner known, but
// holds every report up for as long as the receiver takes (all of the time limit when it hangs).
// The closer does that waiting for all senders at once, off their threads.
//
// Invariants (cited by number in the source):
//   1. A held socket is closed only by the closer's thread (or by stop after the thread ended),
//      so no descriptor number is closed while the thread polls it.
//   2. A socket is held at most Limits::hold from its hand-over; the peer's close or reset (or
//      any error on the socket) closes it earlier.
//   3. At most Limits::max_held sockets are held after each pass of the thread; past that the
//      oldest are closed first. A hand-over wakes the thread, so the bound holds within moments.
//   4. Closing never blocks: lingering is turned off first (the data is already with the
//      kernel, which still delivers it).
//   5. After stop() began, held sockets get at most Limits::stop_grace more; once the thread has
//      ended, a socket handed over is closed at once.
//   6. handOver waits while Limits::window sockets are held (the receivers have not caught up),
//      at most Limits::hold; hand never waits. The window keeps a fast sender from filling a
//      receiver's accept queue, where a connection that finds it full waits a whole second
//      before it tries again; a receiver that keeps up never makes a sender wait.
#pragma once

#include "wire/channel.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

class LingeringCloser {
public:
    struct Limits {
        // Sockets held at most (invariant 3): beyond what a busy receiver keeps waiting (its
        // listen backlog of 256, the handshakes behind it and the connections it reads side by
        // side), so a burst loses nothing while the receiver keeps accepting.
        size_t max_held = 512;
        // Messages in flight before handOver waits for a receiver to catch up (invariant 6):
        // half a loopback port's accept queue (IPCListener::kBacklog).
        size_t window = 128;
        // How long one socket is held at most (invariant 2).
        std::chrono::milliseconds hold{5000};
        // How long stop() lets held sockets wait for their receivers (invariant 5).
        std::chrono::milliseconds stop_grace{1000};
    };

    LingeringCloser();
    explicit LingeringCloser(Limits limits);
    // stop().
    ~LingeringCloser();
    LingeringCloser(const LingeringCloser&) = delete;
    LingeringCloser& operator=(const LingeringCloser&) = delete;

    // The one closer of the process, made at first use and stopped at exit.
    static LingeringCloser& shared();

    // Takes over fd, a connected socket whose message is sent, and returns at once. The thread
    // starts at the first hand-over; when it cannot start, or after stop(), fd is closed at once.
    void hand(int fd);
    // Flushes ch, shuts its sending side down (the receiver reads the end of the message) and
    // hands its socket over; ch is closed afterwards. Waits first while the window is full
    // (invariant 6). True when the message is out; false when flushing failed (the socket is
    // then closed, as Channel::Close does).
    [[nodiscard]] bool handOver(Channel& ch);

    // Lets held sockets wait up to Limits::stop_grace for their receivers, closes the rest and
    // joins the thread. Idempotent.
    void stop();

    // Sockets held now.
    size_t held() const;

private:
    struct Held {
        int fd;
        std::chrono::steady_clock::time_point until;
    };

    void run();
    // Under m_lock: closes and forgets m_held[i] (invariants 1, 4).
    void release(size_t i);
    // Reads whatever the peer sent on fd; false when the peer closed or the socket failed.
    static bool drainPeer(int fd);
    void wakeThread();

    // Immutable after construction.
    const Limits m_limits;
    const int m_wake_fd; // eventfd: a hand-over or stop wakes the thread's poll

    mutable std::mutex m_lock; // a leaf
    std::condition_variable m_room; // a socket was released: the window may have room
    std::deque<Held> m_held;   // oldest first, so also soonest due first
    std::thread m_thread;
    bool m_started = false;  // the thread was started (it may have ended since)
    bool m_stopping = false; // stop() began: the grace runs
    bool m_ended = false;    // the thread ended, or could not start: hand closes at once
    std::chrono::steady_clock::time_point m_grace_end;
};
