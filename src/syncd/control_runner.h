// ControlRunner: runs the control requests of the serve loop on a thread of its own, one after
// another in the order they were handed over, so that the serve loop goes on accepting (and
// answers status polls itself) while an action such as a pause waits for the workers.
// Owned by the serve loop; the handler must outlive it. finish() (or the destructor) ends the
// thread.
// Thread-safe: the serve loop calls post, ended and finish; the thread calls the handler and
// the end callback. m_lock guards the queue and the flags; it is never held while the handler
// runs (a leaf).
//
// States: running -> ended [the handler returned false ("stop", or the message thread is
// gone): on_end runs once, later requests are closed unanswered] -> joined [finish].
//
// Invariants:
//   1. Requests are handled in the order posted, one at a time: the message thread sees them
//      in the order the serve loop accepted them, as before.
//   2. Every posted channel is either handed to the handler or closed unanswered (after the end,
//      or by finish): none is left open.
#pragma once

#include "wire/channel.h"
#include "wire/pobject.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class ControlRunner {
public:
    // Runs one request and answers it on its channel; false when the loop is to end.
    using Handler = std::function<bool(Channel& channel, const PObject& request)>;

    // Starts the thread; on_end runs on it once the handler returned false.
    ControlRunner(Handler handler, std::function<void()> on_end);
    ~ControlRunner();
    ControlRunner(const ControlRunner&) = delete;
    ControlRunner& operator=(const ControlRunner&) = delete;

    // Queues the request with its open channel (closed unanswered once the runner has ended).
    void post(std::unique_ptr<Channel> channel, PObject request);
    // Whether the handler ended the loop.
    bool ended() const;
    // Closes the requests not yet begun unanswered, waits for the one in hand and joins.
    void finish();

private:
    struct Item {
        std::unique_ptr<Channel> channel;
        PObject request;
    };

    void loop();

    // Immutable after construction.
    const Handler m_handler;
    const std::function<void()> m_on_end;

    mutable std::mutex m_lock;
    std::condition_variable m_cond;
    // Guarded by m_lock.
    std::deque<Item> m_queue;
    bool m_ended = false;
    bool m_finishing = false;

    std::thread m_thread; // started by the constructor, joined by finish
};
