// SignalRecord: every emission of one signal of an object, with copies of its arguments, taken
// on whichever thread emits it (a monitor's, often), and a wait for the n-th one.
// Owned by the test; its state is shared with the connection, so an emission after the record
// is gone (until the sender goes) is harmless.
// Thread-safe: emissions and reads are under one mutex.
#pragma once

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <vector>

template <typename Sender, typename... Args> class SignalRecord {
public:
    using Call = std::tuple<std::decay_t<Args>...>;

    SignalRecord(Sender* sender, void (Sender::*signal)(Args...))
        : m_state(std::make_shared<State>()) {
        std::shared_ptr<State> state = m_state;
        QObject::connect(
            sender, signal, sender,
            [state](Args... args) {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->calls.emplace_back(args...);
                state->cv.notify_all();
            },
            Qt::DirectConnection);
    }

    size_t count() const {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->calls.size();
    }
    // Waits (up to limit) until n emissions were seen.
    bool waitFor(size_t n, std::chrono::seconds limit = std::chrono::seconds(60)) const {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        return m_state->cv.wait_for(lock, limit, [&] { return m_state->calls.size() >= n; });
    }
    // The arguments of emission i (from 0).
    Call at(size_t i) const {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->calls.at(i);
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<Call> calls;
    };
    std::shared_ptr<State> m_state;
};
