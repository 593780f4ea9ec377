// AbortableTask: the common control of the server-facing background tasks (syncer, progress
// syncer, recycle-bin cleaner): pausing or stopping also aborts the request in hand.
// Owned by the application's task array through its subclass; outlives its thread.
// Thread-safe: the state is the Task's (under its state mutex); the abort flag is atomic.
//
// States, from -> to [function]:
//   RUN   -> PAUSE [Pause: abort flag set first, so a running request gives up]
//   PAUSE -> RUN   [Resume: abort flag cleared first]
//   any   -> STOP  [Stop: abort flag set first]
#pragma once

#include "daemon/abort_flag.h"
#include "daemon/task.h"

class AbortableTask : public Task {
public:
    using Task::Task;

    // Abort flag 1, then PAUSE. 0.
    int Pause() override;
    // Abort flag 0, then RUN. 0.
    int Resume() override;
    // Abort flag 1, then STOP. 0.
    int Stop() override;

    bool isAborted() const { return m_abort.isSet(); }

protected:
    // Handed to the task's channels and readers.
    AbortFlag m_abort;
};
