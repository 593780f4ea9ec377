#include "desk/app/daemon_status_monitor.h"

#include "desk/app/control_client.h"

DaemonStatusMonitor::DaemonStatusMonitor(std::chrono::milliseconds interval,
                                         std::chrono::milliseconds poll_deadline,
                                         int last_failure)
    : m_interval(interval), m_poll_deadline(poll_deadline), m_last_failure(last_failure) {}

DaemonStatusMonitor::~DaemonStatusMonitor() {
    stop();
    wait();
}

DaemonStatusMonitor::State DaemonStatusMonitor::getState() const {
    std::lock_guard<std::mutex> lock(m_state_lock);
    return m_state;
}

void DaemonStatusMonitor::stop() {
    {
        std::lock_guard<std::mutex> lock(m_state_lock);
        m_state = STOP;
    }
    m_state_changed.notify_all();
}

void DaemonStatusMonitor::pause() {
    std::lock_guard<std::mutex> lock(m_state_lock);
    if (m_state != STOP) {
        m_state = PAUSE;
    }
}

void DaemonStatusMonitor::resume() {
    {
        std::lock_guard<std::mutex> lock(m_state_lock);
        m_state = RUNNING;
    }
    m_state_changed.notify_all();
}

bool DaemonStatusMonitor::sleepInterval() {
    std::unique_lock<std::mutex> lock(m_state_lock);
    m_state_changed.wait_for(lock, m_interval, [this] { return m_state == STOP; });
    return m_state != STOP;
}

void DaemonStatusMonitor::run() {
    // The state is set by whoever starts the thread (resume() before start()): setting it here
    // would undo a stop() that came before the thread got going.
    int failed_in_a_row = 0;
    for (;;) {
        const State state = getState();
        if (state == STOP) {
            return;
        }
        if (state == PAUSE) {
            if (!sleepInterval()) {
                return;
            }
            continue;
        }
        PObject request;
        request["action"] = "get_status";
        PObject reply;
        if (IPC::handleCommand(request, reply, m_poll_deadline) < 0) {
            ++failed_in_a_row;
            emit sigPollingStatusFail(failed_in_a_row);
            // A failed poll leaves no lists: the transfers in progress are emptied.
            reply = PObject();
        } else {
            failed_in_a_row = 0;
        }
        emit sigDeamonStatusChangeResult(reply);
        if (m_last_failure > 0 && failed_in_a_row >= m_last_failure) {
            return; // judged hung: the manager ends this daemon, a further poll would only wait
        }
        if (!sleepInterval()) {
            return;
        }
    }
}
