/*
 * Each override changes the abort flag before handing over to Task, whose result it returns.
 */
#include "sync/abortable_task.h"

int AbortableTask::Pause() {
    m_abort.set(true);
    return Task::Pause();
}

int AbortableTask::Resume() {
    m_abort.set(false);
    return Task::Resume();
}

int AbortableTask::Stop() {
    m_abort.set(true);
    return Task::Stop();
}
