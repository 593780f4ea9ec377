// RecycleCleaner: the task that empties the sessions' recycle folders of items older than the
// recycle age.
// Owned by the application's task array (slot 1); outlives its thread (the destructor stops
// and joins it).
// Thread-safe: control through AbortableTask (state mutex, atomic abort flag).
#pragma once

#include "sync/abortable_task.h"

class RecycleCleaner : public AbortableTask {
public:
    explicit RecycleCleaner(TaskManager* owner);
    ~RecycleCleaner() override;

protected:
    void DoTask() override;
};
