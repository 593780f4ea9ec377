#include "sync/worker.h"

#include "core/logger.h"
#include "detect/event_manager.h"
#include "detect/filter_db.h"
#include "sync/resume_trans_mgr.h"
#include "sync/worker_actions.h"

namespace {

// The key path of the file data inside an upload or download object.
constexpr const char* kFileDataKeyPath = "file.file.data";

bool matches(const Worker::AbortFilter& filter, uint64_t sess_id, uint64_t conn_id) {
    if (filter.sess_id_set && (filter.sess_id == 0 || filter.sess_id == sess_id)) {
        return true;
    }
    return filter.conn_id_set && (filter.conn_id == 0 || filter.conn_id == conn_id);
}

} // namespace

Worker::Worker(TaskManager* owner, TaskContext* ctx) : Worker(owner, ctx, Services()) {}

Worker::Worker(TaskManager* owner, TaskContext* ctx, const Services& services)
    : Task(owner, ctx), m_services(services) {
    ClearCache();
}

EventManager& Worker::events() const {
    return m_services.events != nullptr ? *m_services.events : EventManager::getInstance();
}

Registry& Worker::registry() const {
    return m_services.registry != nullptr ? *m_services.registry : Registry::getInstance();
}

ConnectionManager& Worker::connections() const {
    return m_services.connections != nullptr ? *m_services.connections
                                             : ConnectionManager::getInstance();
}

ResumeTransMgr& Worker::resumeCache() const {
    return m_services.resume != nullptr ? *m_services.resume : ResumeTransMgr::GetInstance();
}

WorkerActions& Worker::actions() const {
    return m_services.actions != nullptr ? *m_services.actions : WorkerActions::Default();
}

FilterDB& Worker::filterDb() const {
    return m_services.filter_db != nullptr ? *m_services.filter_db : FilterDB::getInstance();
}

Worker::~Worker() {
    // The thread runs this class's DoTask: it must end before the members go.
    stopAndJoin();
    // A worker that found nothing to do is the event manager's sleeper until the next change.
    EventManager::ForgetSleeperEverywhere(this);
}

int Worker::Pause() {
    return Task::Pause();
}

int Worker::Resume() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_last_error = 0;
    }
    return Task::Resume();
}

int Worker::Stop() {
    // Under m_lock, so that beginJob sees the flag and the state change together.
    std::lock_guard<std::mutex> guard(m_lock);
    m_abort.set(true);
    return Task::Stop();
}

int Worker::SetAbort(bool abort) {
    m_abort.set(abort);
    return 0;
}

void Worker::SetAbort(const AbortFilter& filter, Barrier* barrier) {
    std::lock_guard<std::mutex> guard(m_lock);
    const bool job = m_job.sess_id != 0 && matches(filter, m_job.sess_id, m_job.conn_id);
    const bool batch =
        m_batch_job.sess_id != 0 && matches(filter, m_batch_job.sess_id, m_batch_job.conn_id);
    if (!job && !batch) {
        return;
    }
    m_abort.set(true);
    if (barrier == nullptr) {
        return;
    }
    // The state and the id are read under m_lock (lock order: m_lock, then the state mutex).
    // A worker without a running thread, or one told to stop, may never reach a checkpoint:
    // registering it would hold the waiter for ever.
    const int id = GetId();
    const State state = GetState();
    if (id < 0 || (state != RUN && state != PAUSE)) {
        ORV_LOG(Logger::L_DEBUG, "worker_debug",
                "[DEBUG] worker(%d): worker %d is not running; no barrier kept\n", id);
        return;
    }
    // A barrier still kept from an earlier interruption is answered first, so that no waiter
    // is left counting a worker that moved on.
    if (m_barrier != nullptr && m_barrier != barrier) {
        m_barrier->signal(id);
        m_barrier = nullptr;
    }
    if (m_barrier == nullptr) {
        barrier->increase(id);
        m_barrier = barrier;
    }
}

void Worker::GetWorkingStatus(uint64_t& session_id, ustring& path, WorkingType& type,
                              uint64_t& sent, uint64_t& total_size) {
    session_id = 0;
    path.clear();
    type = W_TYPE_NONE;
    sent = 0;
    total_size = 0;
    const State state = GetState();
    if (state == PAUSE || state == STOP) {
        return;
    }
    ustring key_path;
    uint64_t done = 0;
    uint64_t size = 0;
    m_stream.GetStatus(key_path, done, size);
    if (key_path == kFileDataKeyPath) {
        sent = done;
        total_size = size;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    session_id = m_job.sess_id;
    path = m_job.path;
    type = m_job.type;
}

void Worker::beginJob(const Job& job) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (GetState() == RUN) {
        m_abort.set(false);
    }
    m_stopped_by_abort = false;
    m_job = job;
}

void Worker::endJob() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_job = Job();
}

void Worker::barrierCheckpoint() {
    const int id = GetId();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_barrier != nullptr) {
        // Invariant 2 of the barrier: signalled under m_lock, as it was increased.
        m_barrier->signal(id);
        m_barrier = nullptr;
    }
}

int Worker::getLastError() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_last_error;
}

void Worker::SetCurrentProcessEventInfo(uint64_t connection_id, uint64_t session_id,
                                        const ustring& path, WorkingType type) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_job.conn_id = connection_id;
    m_job.sess_id = session_id;
    m_job.path = path;
    m_job.type = type;
}

void Worker::GetCurrentProcessEventInfo(ProcessEvent_T& out) const {
    std::lock_guard<std::mutex> guard(m_lock);
    out = m_job;
}

void Worker::AdjustCurrentProcessEventInfo() {
    const Event& ev = context.current_event;
    Job job;
    if (!ev.isExpand() && !ev.isRescan()) {
        job.sess_id = ev.m_sess_id;
        job.path = ev.m_path;
        // The session's connection is recorded at once, so that a connection-wide
        // interruption also matches an event whose context is still loading. A retried event
        // still has its entry; a fresh one asks the registry.
        if (context.root_entry.sess_id == ev.m_sess_id) {
            job.conn_id = context.root_entry.conn_id;
        } else {
            Registry::Entry entry;
            if (registry().Find(ev.m_sess_id, entry) == 1) {
                job.conn_id = entry.conn_id;
            }
        }
    }
    beginJob(job);
}

void Worker::AfterTask() {
    DropParkedDownloads();
    DropParkedUploads();
    endJob();
    barrierCheckpoint();
}
