// ScriptedMonitor: a Monitor with no thread and no server: it records what it is asked, keeps an
// interval with the real back-off, and can make join() block until the test releases it.
// ScriptedMonitors: the factory that makes them and keeps a pointer to each by connection id.
// The monitors are owned by their connection objects; the factory's record only observes them
// (a test reads it while the objects live).
// Thread-safe: counters are atomic, the call log and the join gate are under a mutex.
#pragma once

#include "desk/app/kx_connection.h"
#include "desk/app/monitor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class ScriptedMonitor : public Monitor {
    Q_OBJECT
public:
    void wakeUp() override {
        note("wake");
        ++wakeups;
        running = true;
    }
    void stopThread() override {
        note("stop");
        ++stops;
    }
    void join() override {
        note("join");
        ++joins;
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_joining;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return !m_hold_join; });
        --m_joining;
        running = false;
    }
    bool isRunning() const override { return running; }
    void killAutoConn() override {
        note("kill");
        ++kills;
    }
    void setFreq(int seconds) override { freq = seconds; }
    int getFreq() const override { return freq; }
    void increaseFreq() override { freq = NextBackOffFreq(freq); }

    // join() waits until releaseJoin().
    void holdJoin() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold_join = true;
    }
    void releaseJoin() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hold_join = false;
        }
        m_cv.notify_all();
    }
    bool waitUntilJoining(std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_joining > 0; });
    }
    std::string calls() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    void forgetCalls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }

    std::atomic<int> wakeups{0};
    std::atomic<int> stops{0};
    std::atomic<int> joins{0};
    std::atomic<int> kills{0};
    std::atomic<bool> running{false};
    std::atomic<int> freq{300};

private:
    void note(const char* what) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls += m_calls.empty() ? what : std::string(" ") + what;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::string m_calls;
    bool m_hold_join = false;
    int m_joining = 0;
};

class ScriptedMonitors {
public:
    struct Pair {
        ScriptedMonitor* autoconn = nullptr;
        ScriptedMonitor* share = nullptr;
    };

    MonitorFactory factory() {
        return [this](MonitorKind kind, ConnectionObj& conn) -> std::unique_ptr<Monitor> {
            auto m = std::make_unique<ScriptedMonitor>();
            std::lock_guard<std::mutex> lock(m_mutex);
            Pair& p = m_made[&conn];
            (kind == MonitorKind::kShare ? p.share : p.autoconn) = m.get();
            // The entry is in place before the monitors are made.
            m_by_id[conn.getConnectionId()] = p;
            return m;
        };
    }
    ConnectionDeps deps(std::shared_ptr<MonitorClock> clock = nullptr) {
        return ConnectionDeps{std::move(clock), factory()};
    }
    // The monitors made for a connection object.
    Pair of(const ConnectionObj* conn) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_made.find(conn);
        return it == m_made.end() ? Pair() : it->second;
    }
    // The monitors of the (last) object made with this connection id.
    Pair ofId(uint64_t conn_id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_by_id.find(conn_id);
        return it == m_by_id.end() ? Pair() : it->second;
    }

private:
    std::mutex m_mutex;
    std::map<const ConnectionObj*, Pair> m_made; // keys are never dereferenced
    std::map<uint64_t, Pair> m_by_id;
};
