// MonitorThread: a Monitor that loops on a thread of its own: one check (doTask), then a sleep of
// getFreq() seconds in steps of at most one second, ended at once by wakeUp or stopThread.
// Owned by its ConnectionObj; the destructor stops and joins a thread still running, so a
// monitor is never freed under its own thread.
// Thread-safe: wakeUp, stopThread and setFreq from any thread (the first two under
// m_control_mutex); the thread reads the flags, which are atomic, at each step of its loop and
// of its sleep, without a lock.
//
// Design notes
// ------------
// Loop: preTask; while m_run_thread { clear m_abort_flag; stop if m_run_thread went meanwhile;
// clear m_sleeping; doTask (which calls endCheck before it publishes its results, else the loop
// calls it after); sleep }; postTask.
//
// Invariants (cited by number in the source):
//   1. m_run_thread is set by wakeUp before the thread starts, never by the thread itself: a
//      stopThread right after a wakeUp cannot be undone by a thread that starts late.
//   2. stopThread clears m_run_thread before it raises m_abort_flag, and the loop clears the
//      flag before it looks at m_run_thread: a stop is never lost between two checks.
//   3. wakeUp and stopThread take m_control_mutex, so a wake-up never clears the abort flag of a
//      stop in progress.
//   4. m_thread is joined under m_join_mutex only; a new thread is started only after the old
//      one has been joined.
//   5. A wake-up before endCheck belongs to the check in progress and starts no other; one after
//      it (a caller that saw the check's results and asks for another) is never lost: endCheck
//      sets m_sleeping before the results go out, and only wakeUp clears it.
#pragma once

#include "desk/app/monitor.h"
#include "desk/app/monitor_timing.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class MonitorThread : public Monitor {
    Q_OBJECT
public:
    // A new monitor is not running; m_run_thread is set, m_sleeping clear, the result 0.
    MonitorThread(ConnectionObj* connection, std::string name, int freq, MonitorTiming timing);
    ~MonitorThread() override;

    void wakeUp() override;
    void stopThread() override;
    void join() override;
    bool isRunning() const override;
    // Raises the abort flag of the running check; the next check clears it.
    void killAutoConn() override;
    void setFreq(int seconds) override;
    int getFreq() const override;
    void increaseFreq() override;

    int result() const;
    bool isSleeping() const;
    const std::string& name() const { return m_name; }

protected:
    // Called on the thread: before the loop, one check, after the loop.
    virtual void preTask();
    virtual void postTask();
    virtual void doTask();
    // Marks the check as ended (m_sleeping set): a check calls it right before it publishes its
    // result, so that a wake-up from a caller who saw the result starts the next check.
    void endCheck();
    // The flag handed to the channels of a check (read and written atomically).
    int* abortFlag() { return &m_abort_flag; }
    bool runFlag() const { return m_run_thread.load(); }
    void setResult(int result) { m_result.store(result); }
    ConnectionObj* connection() const { return m_connection_obj; }

private:
    void run();
    void monitorSleep();
    bool sleepEnded() const;

    // Constant after construction.
    ConnectionObj* const m_connection_obj; // watched, not owned
    const std::string m_name;
    const MonitorTiming m_timing;

    // Atomic: written by other threads, read by the loop.
    std::atomic<int> m_freq;
    std::atomic<bool> m_run_thread{true};
    std::atomic<bool> m_sleeping{false};
    std::atomic<bool> m_alive{false}; // from before the thread starts until its body returns
    std::atomic<std::thread::id> m_thread_id{}; // the body's thread while it runs
    std::atomic<int> m_result{0};
    int m_abort_flag = 0; // only through setAbortFlag / abortFlagIsSet

    bool m_check_ended = false; // the loop's thread only

    std::mutex m_control_mutex; // wakeUp, stopThread; taken before m_join_mutex
    std::mutex m_join_mutex;    // guards m_thread
    std::thread m_thread;
};
