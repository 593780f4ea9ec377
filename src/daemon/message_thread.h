// MessageThread: the daemon's one thread for control requests; callers queue a request and
// block until the thread has run it, so requests are handled strictly one after another.
// Owned by the application object; kill() (or the destructor) ends and joins the thread, and
// the handler must outlive it.
// Thread-safe: any thread may call send_message; m_lock guards the queue and the run state.
//
// Design notes
// ------------
// A caller builds a Waiter on its own stack (mutex, condition, "done" flag), queues a Message
// that points at the request, the reply and the Waiter, and waits on its own condition. The
// thread takes messages off the queue one at a time, runs the handler without any lock, then
// marks the Waiter done under the Waiter's mutex and signals it.
//
// Invariants (cited by number in the source):
//   1. Only the message thread calls the handler, never two calls at once, in queue order.
//   2. m_lock guards m_queue and m_state only; it is never held while the handler runs or while
//      a Waiter is signalled, and no other lock is taken under it.
//   3. A queued Waiter stays alive until its `done` is set: the caller cannot leave
//      send_message before that, and the thread touches a Waiter only under the Waiter's own
//      mutex, signalling before it unlocks, so the wake-up cannot be lost.
//   4. Once the loop has ended (m_state ENDED) the queue is empty, every Waiter that was queued
//      has been released with "not run", and send_message refuses at once: no caller ever
//      waits for a thread that will not answer.
//   5. The thread is joined at most once, and never when it was not started.
//   6. An exception from the handler fails its request only: it is logged, the waiting caller
//      gets its reply with "error" set (and the finisher's keys) and the loop goes on. Anything
//      else that escapes the loop ends it as in 4.
//
// States (State), from -> to [function]:
//   IDLE    -> RUNNING [run]
//   RUNNING -> ENDED   [loop, after a handler returned false or a kill() request]
//   IDLE    -> ENDED   [kill, when run never started the thread]
//   ENDED   -> JOINED  [kill]
#pragma once

#include "wire/pobject.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class MessageThread {
public:
    // Runs one request on the message thread. reply is null for a request nobody waits for.
    // Returns false to end the loop after this request (the "stop" action).
    using Handler = std::function<bool(const PObject& request, PObject* reply)>;
    // Runs on the message thread after the handler, for answered requests only (the
    // application adds "ack" here).
    using Finisher = std::function<void(PObject& reply)>;

    MessageThread(Handler handler, Finisher finisher);
    ~MessageThread();
    MessageThread(const MessageThread&) = delete;
    MessageThread& operator=(const MessageThread&) = delete;

    // Starts the thread. 0; -1 when it was started before or could not be created (logged).
    [[nodiscard]] int run();
    // Queues request and waits until the thread has run it and filled reply. 0; -1 when the
    // thread is not running or ended before running this request (reply untouched).
    [[nodiscard]] int send_message(const PObject& request, PObject& reply);
    // Queues final_request unanswered behind what is queued, and joins the thread: the loop
    // runs it and then ends whatever the handler returns. A thread that already ended is only
    // joined; the request is dropped.
    void kill(const PObject& final_request);
    // True while the thread takes requests.
    bool isRunning() const;
    // Requests queued and not yet taken by the thread (diagnostics and tests).
    size_t pendingCount() const;

private:
    enum class State { IDLE, RUNNING, ENDED, JOINED };

    struct Waiter {
        std::mutex mutex;
        std::condition_variable cond;
        bool done = false; // guarded by mutex
        bool ran = false;  // guarded by mutex; false: released unrun (invariant 4)
    };
    struct Message {
        PObject request;          // a copy: the caller's object is not shared with this thread
        PObject* reply = nullptr; // the caller's; null when nobody waits
        Waiter* waiter = nullptr; // the caller's; null when nobody waits
        bool is_final = false;    // queued by kill(): the loop ends after it
    };

    // The thread's entry: loop(), then endLoop(); nothing escapes it.
    void threadMain();
    void loop();
    // State ENDED; every caller still queued is released unrun.
    void endLoop();
    static void release(Waiter* waiter, bool ran);

    // Immutable after construction.
    const Handler m_handler;
    const Finisher m_finisher;

    // Guarded by m_lock.
    std::deque<Message> m_queue;
    State m_state = State::IDLE;
    mutable std::mutex m_lock;
    std::condition_variable m_cond; // signalled when a message is queued

    std::thread m_thread; // written by run, joined by kill; both on the owner's thread
};
