/*
 * Runs runners one after another on one reusable thread and mirrors their progress and outcome
 * into fields the owner reads. The order is setRunner, start and, if wanted, abort; the task takes
 * a new runner only after slotTaskDone has joined the thread and deleted the old one. The start
 * signal is queued to the run thread, while abort and the progress timer call the runner directly
 * on the task's thread.
 */
#include "desk/versions/protocol_task.h"

#include "core/logger.h"
#include "desk/versions/protocol_runner.h"

#include <QThread>
#include <QTimer>

namespace {

constexpr const char* kTag = "default_component";

} // namespace

ProtocolTask::ProtocolTask(QObject* parent, int progress_ms)
    : QObject(parent), m_timer(new QTimer(this)), m_run_thread(std::make_unique<QThread>()) {
    m_timer->setInterval(progress_ms);
    m_run_thread->setObjectName(QStringLiteral("version-task"));
}

ProtocolTask::~ProtocolTask() {
    m_timer->stop();
    if (m_runner != nullptr) {
        // Its channel gives up within a wait slice; the thread then takes the quit.
        m_runner->abort();
    }
    m_run_thread->quit();
    // The runner may still be inside its start on the other thread, so the join must come before
    // the delete.
    m_run_thread->wait();
    delete m_runner;
}

void ProtocolTask::setRunner(ProtocolRunner* runner) {
    if (m_runner != nullptr) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-task(%d): runner set on a busy task.\n");
        // Ownership passes even on refusal, so the caller must not use the runner after this call.
        delete runner;
        return;
    }
    m_runner = runner;
    m_runner->moveToThread(m_run_thread.get());
    connect(this, &ProtocolTask::sigStartTask, m_runner, &ProtocolRunner::start);
    // Direct, because the run thread is busy inside start and would take a queued abort only after
    // the job had ended.
    connect(this, &ProtocolTask::sigAbortTask, m_runner, &ProtocolRunner::abort,
            Qt::DirectConnection);
    connect(m_runner, &ProtocolRunner::sigUpdateProgress, this, &ProtocolTask::slotUpdateProgress);
    connect(m_runner, &ProtocolRunner::sigJobDone, this, &ProtocolTask::slotTaskDone);
}

void ProtocolTask::start() {
    if (m_running) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-task(%d): use already running thread?\n");
        return;
    }
    if (m_runner == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-task(%d): use unset object.\n");
        return;
    }
    // Direct for the same reason as the abort. Connected for each run and cut in slotTaskDone, so
    // the timer never calls a deleted runner.
    connect(m_timer, &QTimer::timeout, m_runner, &ProtocolRunner::slotUpdateProgress,
            Qt::DirectConnection);
    m_timer->start();
    m_run_thread->start(QThread::InheritPriority);
    m_running = true;
    m_fail = false;
    m_aborted = false;
    m_progress = 0;
    m_total = 0;
    // Comes after the resets, so the fields already describe this run; the queued call waits until
    // the thread's event loop is up.
    emit sigStartTask();
}

void ProtocolTask::abort() {
    if (m_runner != nullptr) {
        emit sigAbortTask();
    }
    // Nobody asks an aborted job's progress; stopped here, on the task's own thread, the timer
    // is also quiet when the manager goes before the old runner has ended.
    m_timer->stop();
    m_running = false;
    m_fail = true;
    m_aborted = true;
}

void ProtocolTask::slotUpdateProgress(uint64_t progress, uint64_t total) {
    m_progress = progress;
    m_total = total;
    emit sigUpdateProgress(m_task_id);
}

void ProtocolTask::slotTaskDone(int rc) {
    if (m_runner == nullptr) {
        return;
    }
    m_timer->stop();
    disconnect(m_timer, nullptr, m_runner, nullptr);
    // The report is sent at the end of the runner's start, so the thread is about to return to its
    // event loop and the wait is short.
    m_run_thread->quit();
    m_run_thread->wait();
    disconnect(this, nullptr, m_runner, nullptr);
    disconnect(m_runner, nullptr, this, nullptr);
    delete m_runner;
    m_runner = nullptr;
    // An aborted task stays failed whatever its runner's code was.
    m_fail = m_aborted || rc < 0;
    m_running = false;
    // Sent last, with the runner gone and the flags settled, so the owner can set the next runner
    // from its slot.
    emit sigUpdateProgress(m_task_id);
}
