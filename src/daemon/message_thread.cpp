#include "daemon/message_thread.h"

#include "core/log_text.h"
#include "core/logger.h"

#include <system_error>
#include <utility>

namespace {

constexpr const char* kTag = "client_debug";
// The reply's "error" when the action threw (the reason goes to the log).
constexpr const char* kActionFailed = "Internal error";

} // namespace

MessageThread::MessageThread(Handler handler, Finisher finisher)
    : m_handler(std::move(handler)), m_finisher(std::move(finisher)) {}

MessageThread::~MessageThread() {
    // The owner normally kills the thread first; an owner that forgot gets an orderly end
    // rather than std::terminate from a joinable std::thread.
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_state == State::RUNNING) {
        lock.unlock();
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] message_thread(%d): destroyed while running; ending the loop\n");
        kill(PObject());
    } else if (m_state == State::ENDED && m_thread.joinable()) {
        lock.unlock();
        m_thread.join();
    }
}

int MessageThread::run() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_state != State::IDLE) {
        return -1;
    }
    try {
        m_thread = std::thread(&MessageThread::threadMain, this);
    } catch (const std::system_error& e) {
        m_state = State::ENDED;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] message_thread(%d): pthread_create: %s (%d)\n",
                e.what(), e.code().value());
        return -1;
    }
    m_state = State::RUNNING;
    return 0;
}

int MessageThread::send_message(const PObject& request, PObject& reply) {
    Waiter waiter;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state != State::RUNNING) {
            return -1; // invariant 4
        }
        m_queue.push_back(Message{request, &reply, &waiter, false});
        m_cond.notify_one();
    }
    // Invariant 3: this frame (and so the Waiter) stays until the thread has set done.
    std::unique_lock<std::mutex> lock(waiter.mutex);
    waiter.cond.wait(lock, [&waiter] { return waiter.done; });
    return waiter.ran ? 0 : -1;
}

void MessageThread::kill(const PObject& final_request) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state == State::IDLE) {
            m_state = State::ENDED; // never started: nothing to join (invariant 5)
            return;
        }
        if (m_state == State::JOINED) {
            return;
        }
        if (m_state == State::RUNNING) {
            m_queue.push_back(Message{final_request, nullptr, nullptr, true});
            m_cond.notify_one();
        }
        // ENDED: the loop is gone; the request would never run, so it is not queued.
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_state = State::JOINED;
}

bool MessageThread::isRunning() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state == State::RUNNING;
}

size_t MessageThread::pendingCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size();
}

void MessageThread::threadMain() {
    // Exceptions of a request are handled in loop(); anything escaping it ends the thread in
    // order: logged, state ENDED, every queued caller released (invariant 4).
    try {
        loop();
    } catch (const std::exception& e) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] message_thread(%d): the loop failed: %s\n", e.what());
    } catch (...) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] message_thread(%d): the loop failed: unknown exception\n");
    }
    endLoop();
}

void MessageThread::loop() {
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] message_thread(%d): main thread starts receiving "
            "messages\n");
    bool keep_running = true;
    while (keep_running) {
        Message message;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            while (m_queue.empty()) {
                ORV_LOG(Logger::L_DEBUG, kTag,
                        "[DEBUG] message_thread(%d): waiting for "
                        "instructions\n");
                m_cond.wait(lock);
            }
            message = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Invariant 1 and 2: the handler runs here alone, with no lock held. An action that
        // throws fails that request only: its caller is answered with "error" and the loop
        // goes on (invariant 6).
        bool failed = true;
        try {
            keep_running = m_handler(message.request, message.reply);
            failed = false;
        } catch (const std::exception& e) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] message_thread(%d): request %s failed: %s\n",
                    EscapeForLog(message.request["action"].asString()).c_str(), e.what());
        } catch (...) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] message_thread(%d): request %s failed: unknown exception\n",
                    EscapeForLog(message.request["action"].asString()).c_str());
        }
        if (failed) {
            keep_running = true;
        }
        if (message.reply != nullptr && message.waiter != nullptr) {
            try {
                if (failed) {
                    (*message.reply)["error"] = kActionFailed;
                }
                m_finisher(*message.reply);
            } catch (const std::exception& e) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] message_thread(%d): the reply cannot be completed: %s\n",
                        e.what());
            } catch (...) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] message_thread(%d): the reply cannot be completed: unknown "
                        "exception\n");
            }
            release(message.waiter, true);
        }
        if (message.is_final) {
            keep_running = false;
        }
    }
}

void MessageThread::endLoop() {
    // Invariant 4: requests queued behind the last one are never run; their callers are let go.
    std::deque<Message> left;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_state = State::ENDED;
        left.swap(m_queue);
    }
    for (Message& message : left) {
        if (message.waiter != nullptr) {
            release(message.waiter, false);
        }
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] message_thread(%d): main thread down\n");
}

void MessageThread::release(Waiter* waiter, bool ran) {
    std::lock_guard<std::mutex> guard(waiter->mutex);
    waiter->ran = ran;
    waiter->done = true;
    // Signalled under the Waiter's mutex (invariant 3): the caller cannot wake, return and
    // destroy the Waiter until this thread has unlocked it.
    waiter->cond.notify_one();
}
