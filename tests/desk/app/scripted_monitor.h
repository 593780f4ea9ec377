// ScriptedMonitor: a Monitor with no thread and no server: it records what it is asked, keeps an
// interval with the real back-off, and can make join() block until the test releases it.
// ScriptedMonitors: the factory that makes them and keeps a pointer to each by connection id,
// and a journal of each that outlives it. The monitors are owned by their connection objects;
// the pointers only observe them (a test reads them while the objects live).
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

// Every call a monitor got, and its end ("freed"), kept beyond the monitor's own life.
class MonitorJournal {
public:
    void note(const std::string& what) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text += m_text.empty() ? what : " " + what;
    }
    std::string text() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

class ScriptedMonitor : public Monitor {
    Q_OBJECT
public:
    explicit ScriptedMonitor(std::shared_ptr<MonitorJournal> journal = nullptr)
        : m_journal(std::move(journal)) {}
    ~ScriptedMonitor() override {
        if (m_journal) {
            m_journal->note("freed");
        }
    }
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
        if (m_journal) {
            m_journal->note(what);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls += m_calls.empty() ? what : std::string(" ") + what;
    }

    const std::shared_ptr<MonitorJournal> m_journal;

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
            auto journal = std::make_shared<MonitorJournal>();
            auto m = std::make_unique<ScriptedMonitor>(journal);
            std::lock_guard<std::mutex> lock(m_mutex);
            // The first object made under an id keeps its place (a dropped duplicate does not).
            m_journals.emplace(std::make_pair(conn.getConnectionId(), kind), journal);
            Pair& p = m_made[&conn];
            (kind == MonitorKind::kShare ? p.share : p.autoconn) = m.get();
            // The entry is in place before the monitors are made.
            Pair& by_id = m_by_id[conn.getConnectionId()];
            if (kind == MonitorKind::kShare && by_id.share == nullptr) {
                by_id.share = m.get();
            } else if (kind == MonitorKind::kAutoConn && by_id.autoconn == nullptr) {
                by_id.autoconn = m.get();
            }
            Pair& last = m_last_by_id[conn.getConnectionId()];
            (kind == MonitorKind::kShare ? last.share : last.autoconn) = m.get();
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
    // The monitors of the first object made with this connection id.
    Pair ofId(uint64_t conn_id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_by_id.find(conn_id);
        return it == m_by_id.end() ? Pair() : it->second;
    }

    // The monitors of the newest object made with this connection id (after a registry was
    // emptied and filled again, say); valid while that object lives.
    Pair lastOfId(uint64_t conn_id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_last_by_id.find(conn_id);
        return it == m_last_by_id.end() ? Pair() : it->second;
    }

    // Every call the first monitor of that kind made for the id got, then "freed" once gone.
    std::string journal(uint64_t conn_id, MonitorKind kind) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_journals.find({conn_id, kind});
        return it == m_journals.end() ? std::string() : it->second->text();
    }

private:
    std::mutex m_mutex;
    std::map<std::pair<uint64_t, MonitorKind>, std::shared_ptr<MonitorJournal>> m_journals;
    std::map<const ConnectionObj*, Pair> m_made; // keys are never dereferenced
    std::map<uint64_t, Pair> m_by_id;
    std::map<uint64_t, Pair> m_last_by_id;
};
