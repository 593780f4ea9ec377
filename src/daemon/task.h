// Task: the base of every long-running daemon thread (detector, recycle-bin cleaner, syncers,
// workers): a run state, at most one thread running the subclass's DoTask, an id and a
// cancellable sleep.
// Owned by the application's task array; a task outlives its thread: the destructor stops and
// joins it, and every subclass destructor calls stopAndJoin() first, because the thread runs the
// subclass's DoTask and must not outlive the subclass's members.
// Thread-safe: the controlling thread and the task's own thread share m_state and m_task_id,
// both under m_state_mutex (a leaf lock); no lock is held while DoTask runs or Wait sleeps.
//
// States (Task::State), from -> to [function]:
//   STOP  -> RUN    [Run: a thread is attached]
//   RUN   -> PAUSE  [Pause]
//   PAUSE -> RUN    [Resume]
//   RUN   -> STOP   [Stop; Exec when DoTask returns]
//   PAUSE -> STOP   [Stop; Exec when DoTask returns]
//   any   -> STOP   [destructor]
// The thread itself only ever writes STOP (when DoTask returns). Pause, Resume and Stop never
// touch the thread: the subclass's loop reads the state (directly or through Wait) and reacts.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// The sync engine's owner and per-task context types; Task only stores the pointers for its
// subclasses (the daemon passes null for both).
class TaskManager;
class TaskContext;

class Task {
public:
    enum State { RUN = 0, PAUSE = 1, STOP = 2 };

    Task(TaskManager* owner, TaskContext* ctx);
    // Stops the task and joins its thread (see stopAndJoin).
    virtual ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Never called by the daemon; kept for subclasses that need a set-up step. Returns 0.
    virtual int Init() { return 0; }
    // Set the state and return 0. Overrides call these so that the state changes.
    virtual int Pause();
    virtual int Resume();
    virtual int Stop();
    // Workers override it to abort the job in hand. Returns 0.
    virtual int SetAbort(bool abort);

    // Starts the thread: state RUN, a fresh id. 0; -1 when a thread is attached already (nothing
    // changes) or the thread could not be created (state STOP, id -1).
    [[nodiscard]] int Run();
    // Waits for the attached thread to end, then id -1. 0; -1 when no thread is attached or the
    // caller is the task's own thread. Does not stop the task: callers call Stop first.
    int Join();
    // Stop(), then Join() when a thread is attached. Safe to call more than once.
    void stopAndJoin();

    State GetState() const;
    void SetState(State state);
    // The id of the attached thread, -1 when none.
    int GetId() const;
    // True when DoTask ended by throwing (the reason is in the log).
    bool HasFailed() const { return m_failed.load(); }

    // The cancellable sleep of every task loop: 0 when `seconds` passed with the task running,
    // -1 as soon as the state is not RUN (at once when it is not RUN at the start). Wait(0) is
    // 0 at once without looking at the state. Woken by every state change, not by polling.
    int Wait(unsigned seconds);
    // Wait that Wake also ends (with 0): the sleep of a loop with nothing to do, which work
    // arriving should end at once. A Wake while no such wait runs ends the next one at once;
    // plain Wait never looks at it, so a retry's pause is never cut short by news.
    int WaitForWake(unsigned seconds);
    // WaitForWake with no fixed time: until a Wake or a state change, or `most` when given (the
    // next moment the loop has something to do by the clock).
    int WaitForWakeFor(std::optional<std::chrono::milliseconds> most);
    // The sleep of a paused loop: returns once the state is no longer PAUSE, or at a Wake (the
    // loop looks at what woke it and sleeps again). At once when the task is not paused. Wait
    // and WaitForWake return at once while paused, so a paused loop must sleep here or spin.
    void WaitWhilePaused();
    // Ends the current WaitForWake or WaitWhilePaused early, or the next one at once. Any
    // thread; takes only the state mutex.
    void Wake();

protected:
    // The loop of the subclass; the base does nothing.
    virtual void DoTask() {}
    // Runs on the task's own thread once DoTask has returned or thrown, while the state is
    // still what DoTask left: the subclass lets go of what its loop held (a worker its job and
    // a kept barrier), so nothing waits on a thread that is gone. The base does nothing.
    virtual void AfterTask() {}

    // Lock and unlock the state mutex for subclasses that read the state with other fields of
    // their own; UnlockState yields the processor after unlocking.
    void LockState() const;
    void UnlockState() const;

    TaskManager* m_owner; // stored for subclasses, never read here
    TaskContext* m_ctx;   // stored for subclasses, never read here

private:
    // The thread's entry: DoTask, AfterTask, then state STOP. Exceptions are caught, logged and
    // mark the task failed; none leaves the thread.
    static void Exec(Task* task);
    static int CreateTaskId();
    void setStateLocked(State state);
    int waitUntil(unsigned seconds, bool wakeable);

    // Guarded by m_state_mutex.
    State m_state;
    std::thread m_tid; // joinable while a thread is attached
    int m_task_id;     // -1 when no thread is attached
    mutable std::mutex m_state_mutex;
    std::condition_variable m_state_cond; // signalled on every state change (wakes Wait)
    bool m_woken = false;                 // a Wake not yet taken by a WaitForWake

    std::atomic<bool> m_failed{false};
};
