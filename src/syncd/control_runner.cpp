/*
 * Feeds queued requests to one worker thread, which sleeps on m_cond until post adds an item or
 * finish sets m_finishing. Whoever takes an item out of m_queue, under m_lock, must close its
 * channel, and does so after releasing the lock.
 */
#include "syncd/control_runner.h"

#include <utility>

ControlRunner::ControlRunner(Handler handler, std::function<void()> on_end)
    : m_handler(std::move(handler)), m_on_end(std::move(on_end)) {
    m_thread = std::thread([this] { loop(); });
}

ControlRunner::~ControlRunner() {
    finish();
}

void ControlRunner::post(std::unique_ptr<Channel> channel, PObject request) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_ended && !m_finishing) {
            m_queue.push_back(Item{std::move(channel), std::move(request)});
            m_cond.notify_one();
            return;
        }
    }
    channel->Close(); // invariant 2: after the end nobody will answer it
}

bool ControlRunner::ended() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ended;
}

void ControlRunner::finish() {
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_finishing = true;
        // Emptying the queue lets loop return at its next check: with three requests waiting and
        // one running, the three are closed here and only the running one is waited for.
        dropped.swap(m_queue);
        m_cond.notify_one();
    }
    for (Item& item : dropped) {
        item.channel->Close();
    }
    // A second call, such as the destructor's after an explicit finish, finds nothing to join.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ControlRunner::loop() {
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_cond.wait(guard, [this] { return m_finishing || !m_queue.empty(); });
            if (m_queue.empty()) {
                return; // finishing, and nothing left
            }
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Invariant 1: one at a time, in order, without the lock.
        const bool go_on = m_handler(*item.channel, item.request);
        item.channel->Close();
        if (!go_on) {
            std::deque<Item> dropped;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // Flag and swap share one lock hold, so a concurrent post either lands in dropped
                // or sees m_ended.
                m_ended = true;
                dropped.swap(m_queue);
            }
            for (Item& rest : dropped) {
                rest.channel->Close();
            }
            if (m_on_end) {
                m_on_end();
            }
            return;
        }
    }
}
