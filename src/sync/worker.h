// Worker: a task thread that carries out queued events against the server (uploads, downloads,
// removals, rescans); this is its control surface: pause, resume, stop, abort and the
// interruption protocol with the message thread, plus the working status for get_status.
// Owned by the application's task array (slots 4 and up); outlives its thread (the destructor
// stops and joins it). A kept barrier belongs to the message thread and is signalled before the
// message thread may let it go.
// Thread-safe: m_lock guards the current job and the kept barrier (lock order: m_lock, then the
// task's state mutex, then the barrier's mutex); the abort flag is atomic, and it is changed
// under m_lock wherever the state decides its value (Stop, beginJob).
//
// States (the Task state as a worker reads it), from -> to [function]:
//   STOP  -> RUN    [Task::Run]
//   RUN   -> PAUSE  [Pause: takes no new event; the job in hand goes on unless aborted]
//   PAUSE -> RUN    [Resume: last error cleared]
//   RUN   -> STOP   [Stop: abort flag set, the loop ends]
//   PAUSE -> STOP   [Stop]
// Job (m_job.sess_id), from -> to [function]:
//   idle (0) -> busy   [beginJob: abort flag cleared, but only in RUN: a Stop that came after
//                       the event was taken must still abort it]
//   busy     -> idle   [endJob; AfterTask when the thread's loop ends, also by a throw]
//   any      -> any    [barrierCheckpoint at the top of every loop turn and in AfterTask: a
//                       kept barrier is signalled once and forgotten]
// A barrier is kept only by a worker whose thread runs in RUN or PAUSE: that thread is sure to
// reach a checkpoint (at the latest in AfterTask). A stopped or threadless worker never
// registers, so it cannot hold an interruption's wait for ever.
#pragma once

#include "core/ustring.h"
#include "daemon/abort_flag.h"
#include "daemon/task.h"
#include "sync/worker_barrier.h"
#include "wire/pstream.h"

#include <cstdint>
#include <mutex>

class Worker : public Task {
public:
    enum WorkingType { W_TYPE_NONE = 0, W_TYPE_UPLOAD = 1, W_TYPE_DOWNLOAD = 2 };

    // Which busy workers an interruption is for. A set member with id 0 matches every busy
    // worker.
    struct AbortFilter {
        uint64_t sess_id = 0;
        uint64_t conn_id = 0;
        bool sess_id_set = false;
        bool conn_id_set = false;
    };

    using Barrier = WorkerBarrier;

    // What the worker is busy with; sess_id 0 means idle (or busy with an expansion or a rescan,
    // which no interruption waits for).
    struct Job {
        uint64_t sess_id = 0;
        uint64_t conn_id = 0;
        ustring path;
        WorkingType type = W_TYPE_NONE;
    };

    Worker(TaskManager* owner, TaskContext* ctx);
    ~Worker() override;

    // State PAUSE. 0.
    int Pause() override;
    // Last error 0, then state RUN. 0.
    int Resume() override;
    // Abort flag set, then state STOP. 0.
    int Stop() override;
    // Sets the abort flag to abort (the running transfer, channel and file reads give up). 0.
    int SetAbort(bool abort) override;

    // The interruption: when the worker is busy with an event of a session and matches filter,
    // its abort flag is set and, with a barrier, it registers there and keeps the barrier until
    // its next barrierCheckpoint(), provided its thread runs and its state is RUN or PAUSE.
    // Idle and non-matching workers do nothing.
    void SetAbort(const AbortFilter& filter, Barrier* barrier);

    // The working status for get_status: zeros, "" and W_TYPE_NONE while PAUSE or STOP;
    // otherwise the current job's session, path and type, and the bytes of the file data in
    // transfer (0 and 0 unless the transfer stream is inside the member "file.file.data").
    void GetWorkingStatus(uint64_t& session_id, ustring& path, WorkingType& type, uint64_t& sent,
                          uint64_t& total_size);

    // The loop's own steps, public so that the event handling built on this class and the
    // interruption tests drive them the same way.
    // Takes on a job: the abort flag of the last job is cleared while the state is RUN, and left
    // set otherwise (a Stop or Pause that raced with taking the event keeps its effect).
    void beginJob(const Job& job);
    // Back to idle.
    void endJob();
    // Top of every loop turn (also while paused): signals a kept barrier once and forgets it.
    void barrierCheckpoint();

    bool isAborted() const { return m_abort.isSet(); }
    int getLastError() const;

protected:
    void DoTask() override;
    // The loop has ended (returned or thrown): no job any more, and a kept barrier answered.
    void AfterTask() override;

private:
    // Guarded by m_lock.
    Job m_job;
    Barrier* m_barrier = nullptr; // the barrier this worker registered at, until it signals
    int m_last_error = 0;
    mutable std::mutex m_lock;

    // Atomic, shared with the channel and file readers of the job in hand.
    AbortFlag m_abort;

    // The transfer stream of the job in hand; GetStatus is safe from any thread.
    PStream m_stream;
};
