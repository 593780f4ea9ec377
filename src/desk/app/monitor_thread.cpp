// The monitor loop, its sleep and its controls.
#include "desk/app/monitor_thread.h"

#include "core/logger.h"
#include "wire/channel.h"

#include <algorithm>
#include <utility>

namespace {

constexpr const char* kTag = "proto_ui_debug";

} // namespace

MonitorThread::MonitorThread(ConnectionObj* connection, std::string name, int freq,
                             MonitorTiming timing)
    : m_connection_obj(connection), m_name(std::move(name)), m_timing(std::move(timing)),
      m_freq(freq) {}

MonitorThread::~MonitorThread() {
    // A thread left running would use this object after it is gone.
    stopThread();
    join();
}

void MonitorThread::wakeUp() {
    std::lock_guard<std::mutex> control(m_control_mutex);
    m_sleeping.store(false);
    if (m_alive.load()) {
        // Invariant 3: a stop in progress keeps its abort flag.
        if (m_run_thread.load()) {
            setAbortFlag(&m_abort_flag, 0);
        }
        m_timing.sleeper->notify();
        return;
    }
    std::lock_guard<std::mutex> joining(m_join_mutex);
    if (m_thread.joinable()) {
        m_thread.join(); // invariant 4: the old body has returned already
    }
    setAbortFlag(&m_abort_flag, 0);
    m_run_thread.store(true); // invariant 1
    m_alive.store(true);
    m_thread = std::thread([this] { run(); });
}

void MonitorThread::stopThread() {
    std::lock_guard<std::mutex> control(m_control_mutex);
    m_run_thread.store(false); // invariant 2
    setAbortFlag(&m_abort_flag, 1);
    m_timing.sleeper->notify();
}

void MonitorThread::join() {
    if (m_thread_id.load() == std::this_thread::get_id()) {
        // A slot connected directly to a result asked to stop its own monitor: the loop ends
        // after this check, but a thread cannot wait for itself.
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] monitor(%d): %s asked to join itself\n",
                m_name.c_str());
        return;
    }
    std::lock_guard<std::mutex> joining(m_join_mutex);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool MonitorThread::isRunning() const {
    return m_alive.load();
}

void MonitorThread::killAutoConn() {
    setAbortFlag(&m_abort_flag, 1);
    m_timing.sleeper->notify();
}

void MonitorThread::setFreq(int seconds) {
    m_freq.store(seconds);
    m_timing.sleeper->notify();
}

int MonitorThread::getFreq() const {
    return m_freq.load();
}

void MonitorThread::increaseFreq() {
    int current = m_freq.load();
    while (!m_freq.compare_exchange_weak(current, NextBackOffFreq(current))) {
    }
}

int MonitorThread::result() const {
    return m_result.load();
}

bool MonitorThread::isSleeping() const {
    return m_sleeping.load();
}

void MonitorThread::preTask() {
    m_sleeping.store(false);
}

void MonitorThread::postTask() {}

void MonitorThread::doTask() {}

void MonitorThread::run() {
    m_thread_id.store(std::this_thread::get_id());
    preTask();
    while (m_run_thread.load()) {
        setAbortFlag(&m_abort_flag, 0);
        if (!m_run_thread.load()) {
            break; // invariant 2: the stop came before the flag was cleared
        }
        m_sleeping.store(false);
        m_check_ended = false;
        doTask();
        if (!m_check_ended) {
            endCheck();
        }
        monitorSleep();
    }
    postTask();
    m_thread_id.store(std::thread::id());
    m_alive.store(false);
}

void MonitorThread::endCheck() {
    // Invariant 5: from here on a wake-up is kept for the sleep that follows.
    m_check_ended = true;
    m_sleeping.store(true);
}

bool MonitorThread::sleepEnded() const {
    return !m_run_thread.load() || !m_sleeping.load();
}

void MonitorThread::monitorSleep() {
    const MonitorClock::time_point start = m_timing.clock->now();
    for (;;) {
        const auto elapsed = m_timing.clock->now() - start;
        const int slept =
            static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
        const int freq = m_freq.load();
        if (slept >= freq) {
            return;
        }
        if (sleepEnded()) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] monitor(%d): %s wake up!! sleep %d sec\n",
                    m_name.c_str(), slept);
            return;
        }
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] monitor(%d): %s %d sec\n", m_name.c_str(), slept);
        // One step ends at the next whole second of the sleep, so a changed interval is seen
        // within a second.
        const auto next = start + std::chrono::seconds(slept + 1);
        const auto step =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - m_timing.clock->now());
        m_timing.sleeper->sleepFor(std::max(step, std::chrono::milliseconds(0)),
                                   [this] { return sleepEnded(); });
    }
}
