// ProtocolTask: a reusable slot that runs one ProtocolRunner at a time on a thread of its own,
// reports the runner's progress every 2000 ms and tells its owner when the runner has ended.
// Owned by the version download manager (its QObject parent) and used on the manager's thread;
// the runner runs on m_run_thread (owned) and reports back by queued signal.
//
// States (from -> to [call]):
//   idle (no runner)          -> set       [setRunner]
//   set                       -> running   [start]
//   running                   -> ending    [abort: running false, fail and aborted true]
//   running, ending           -> idle      [slotTaskDone: runner deleted, fail = rc < 0]
// The end report is sigUpdateProgress(task id) with isRunning() false and hasRunner() false;
// a timer report has hasRunner() true.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>

class ProtocolRunner;
class QThread;
class QTimer;

class ProtocolTask : public QObject {
    Q_OBJECT
public:
    explicit ProtocolTask(QObject* parent = nullptr, int progress_ms = 2000);
    // A runner still running is aborted and its thread joined before it is deleted.
    ~ProtocolTask() override;
    ProtocolTask(const ProtocolTask&) = delete;
    ProtocolTask& operator=(const ProtocolTask&) = delete;

    // Takes the runner (owned until its end) and moves it to the run thread.
    void setRunner(ProtocolRunner* runner);
    // Runs the runner; running already or without a runner: only logged.
    void start();
    // Raises the runner's abort flag at once; does not wait for it.
    void abort();
    void setTaskId(int task_id) { m_task_id = task_id; }
    int taskId() const { return m_task_id; }

    bool isAborted() const { return m_aborted; }
    bool isRunning() const { return m_running; }
    bool isFail() const { return m_fail; }
    // Whether a runner is set and has not reported its end.
    bool hasRunner() const { return m_runner != nullptr; }
    uint64_t getTotal() const { return m_total; }
    uint64_t getProgress() const { return m_progress; }

signals:
    void sigStartTask();
    void sigAbortTask();
    void sigUpdateProgress(int task_id);

public slots:
    void slotTaskDone(int rc);
    void slotUpdateProgress(uint64_t progress, uint64_t total);

private:
    bool m_running = false;
    bool m_fail = false;
    bool m_aborted = false;
    int m_task_id = 0;
    uint64_t m_progress = 0;
    uint64_t m_total = 0;
    QTimer* m_timer;                       // child of the task
    std::unique_ptr<QThread> m_run_thread; // no parent
    ProtocolRunner* m_runner = nullptr;    // owned while set
};
