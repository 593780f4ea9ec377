#include "sync/recycle_cleaner.h"

RecycleCleaner::RecycleCleaner(TaskManager* owner) : AbortableTask(owner, nullptr) {}

RecycleCleaner::~RecycleCleaner() {
    stopAndJoin();
}

void RecycleCleaner::DoTask() {}
