#include "sync/progress_syncer.h"

ProgressSyncer::ProgressSyncer(TaskManager* owner) : AbortableTask(owner, nullptr) {}

ProgressSyncer::~ProgressSyncer() {
    stopAndJoin();
}

void ProgressSyncer::DoTask() {}
