// DaemonStatusMonitor: the status poll: while running it asks the daemon for get_status once per
// interval, each poll within a deadline of its own, and hands each reply (an empty object when
// none came) to the daemon manager, with a count of the polls that failed in a row. After
// last_failure failures in a row it polls no more: the daemon is judged hung, and the manager
// starts the thread again for the next daemon.
// Owned by the daemon manager, which starts the thread after linking and stops and waits for it
// before stopping the daemon or after a crash.
// Thread-safe: the state is under m_state_lock (a leaf); stop() wakes the sleep at once.
#pragma once

#include "desk/app/pobject_metatype.h"
#include "wire/pobject.h"

#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>

class DaemonStatusMonitor : public QThread {
    Q_OBJECT
public:
    enum State { RUNNING = 0, PAUSE = 1, STOP = 2 };

    // RUNNING. A thread started after stop() ends at once: call resume() before start().
    // last_failure 0: polls go on whatever fails.
    explicit DaemonStatusMonitor(std::chrono::milliseconds interval = std::chrono::seconds(1),
                                 std::chrono::milliseconds poll_deadline = std::chrono::seconds(3),
                                 int last_failure = 0);
    ~DaemonStatusMonitor() override;

    State getState() const;
    // Ends the loop at its next look at the state; a sleep in progress ends at once.
    void stop();
    void pause();
    void resume();

signals:
    void sigDeamonStatusChangeResult(PObject status_response);
    // A poll failed; failed_in_a_row counts this one and the failures just before it.
    void sigPollingStatusFail(int failed_in_a_row);

protected:
    void run() override;

private:
    // Sleeps one interval unless the state becomes STOP; false when stopped.
    bool sleepInterval();

    const std::chrono::milliseconds m_interval;
    const std::chrono::milliseconds m_poll_deadline;
    const int m_last_failure;
    mutable std::mutex m_state_lock;
    std::condition_variable m_state_changed;
    State m_state = RUNNING; // guarded by m_state_lock
};
