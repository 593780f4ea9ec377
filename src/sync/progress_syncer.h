// ProgressSyncer: the task that asks the server for the items a changed selective-sync rule
// newly allows, one pending resume condition (ProgressCache) at a time.
// Owned by the application's task array (slot 3); outlives its thread (the destructor stops
// and joins it).
// Thread-safe: control through AbortableTask (state mutex, atomic abort flag).
#pragma once

#include "sync/abortable_task.h"

class ProgressSyncer : public AbortableTask {
public:
    explicit ProgressSyncer(TaskManager* owner);
    ~ProgressSyncer() override;

protected:
    void DoTask() override;
};
