// How the event manager queues work.
//
//   detector, syncers, message thread           workers
//        | PushLocalEvent / PushServerEvent        ^ PullEvent   | DoneEvent / RedoEvent
//        v                                         |             v
//   [m_lock] task table -> session pool (event tree + expansions) -> ready_queue (round robin)
//        |
//        +--> outbox of status changes --> [m_status_write_lock] file status database, icons
//
// Invariants:
//   1. A pool is in ready_queue whenever its size() is not 0 (it may stand there more than
//      once; a pull that finds it empty drops that one entry).
//   2. A task is in the task table from the pull that gave it an event until DoneEvent
//      returns 0 or RedoEvent succeeds; its `processing` event is handed out in its pool's
//      tree (PROCESSING or RETRY) unless it is an expansion, which never enters the tree.
//   3. `waiting` is set for every task whose `processing` has the pushed event's session and
//      path; paths are canonical before they are compared, so a merge in the tree always
//      marks the holder dirty, and DoneEvent hands the newer event back instead of leaving
//      it stranded.
//   4. File-status marks and icon notices are ordered under m_lock (appended to the outbox
//      in the order the queue changed) and carried out after m_lock is released, by
//      whichever thread holds m_status_write_lock, oldest first; SyncedEvent2FStatDB drains
//      the outbox before it clears a mark, so a mark ordered before a finish never lands
//      after it.
//
// No operation yields the processor after it lets go of m_lock: on a busy machine a yield hands
// the processor to another program on every push and pull, and the mutex needs no help to let
// waiting threads in.
//
// Lock order (the part of daemon/lock_order.h this file uses):
//   g_managers_lock -> m_lock; m_lock -> a sleeping task's Task state mutex (leaf);
//   m_lock -> m_pool_index_lock; m_lock -> Registry's mutex; m_lock -> a tree's m_mutex;
//   m_lock -> m_outbox_lock (leaf). m_status_write_lock -> m_outbox_lock, and
//   m_status_write_lock is never taken while m_lock is held: no SQLite write and no socket
//   write happens under the queue lock.
#include "detect/event_manager.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "daemon/registry.h"
#include "daemon/task.h"
#include "detect/file_status_db.h"

#include <utility>

namespace {

const ustring& logComponent() {
    static const ustring component("event_manager_debug");
    return component;
}

#define EM_LOG(level, ...)                                                                         \
    do {                                                                                           \
        if (Logger::IsEnabled((level), logComponent())) {                                          \
            ORV_LOG((level), logComponent(), __VA_ARGS__);                                         \
        }                                                                                          \
    } while (0)

// The full local path of a session path ("/" is the folder itself).
ustring fullPath(const ustring& local_path, const ustring& path) {
    return path.str() == "/" ? local_path : local_path + path;
}

bool isCanonical(const std::string& p) {
    if (p.empty() || p[0] != '/') {
        return false;
    }
    return p == "/" || (p.back() != '/' && p.find("//") == std::string::npos);
}

// A queued path must be valid UTF-8; false (logged) when it is not.
bool validPath(const ustring& path) {
    if (!ustring::is_valid(path)) {
        EM_LOG(Logger::L_WARNING,
               "[WARNING] event-manager(%d): File path is not valid, drop it.\n");
        return false;
    }
    return true;
}

// Puts path in canonical form; false (logged, path unchanged) when the tree refuses it.
bool canonicalize(ustring& path) {
    ustring canonical_path;
    if (EventList2::CanonicalPath(path, canonical_path) != 0) {
        EM_LOG(Logger::L_ERR,
               "[ERROR] event-manager(%d): refused event path of %zu bytes [%s], drop it.\n",
               path.size(), EscapeForLog(std::string_view(path.str()).substr(0, 256)).c_str());
        return false;
    }
    path = canonical_path;
    return true;
}

} // namespace

// ---- pools ---------------------------------------------------------------------------------

int EventManager::event_pool::push(const Event& e, std::vector<ustring>* pruned) {
    if (!e.isValid()) {
        return 1;
    }
    if (!e.isExpand()) {
        return event_tree.Push(e, static_cast<Event*>(nullptr), pruned) == 0 ? 0 : -1;
    }
    if (!e.isDir()) {
        return 1;
    }
    if (e.isRescan() && e.m_path.str() == "/") {
        EM_LOG(Logger::L_INFO, "[INFO] event-manager(%d): Merging expand event.\n");
        expand_events.clear();
    }
    expand_events.push_back(e);
    EM_LOG(Logger::L_DEBUG, "[DEBUG] event-manager(%d): Push expand event [%s].\n",
           e.toString().c_str());
    return 0;
}

size_t EventManager::event_pool::pop(Event& out) {
    if (!event_tree.IsEmpty() && event_tree.Pop(out) == 0) {
        EM_LOG(Logger::L_DEBUG, "[DEBUG] event-manager(%d): event_pool: Pop an event [%s]\n",
               out.toString().c_str());
        return 1;
    }
    if (!expand_events.empty()) {
        out = std::move(expand_events.front());
        expand_events.pop_front();
        EM_LOG(Logger::L_DEBUG, "[DEBUG] event-manager(%d): event_pool: Pop an expand event [%s]\n",
               out.toString().c_str());
        return 1;
    }
    return 0;
}

size_t EventManager::event_pool::size() const {
    return static_cast<size_t>(event_tree.GetServerEventCount()) +
           static_cast<size_t>(event_tree.GetLocalEventCount()) + expand_events.size();
}

void EventManager::event_pool::clear() {
    event_tree.Clear();
    expand_events.clear();
}

// ---- construction --------------------------------------------------------------------------

EventManager& EventManager::getInstance() {
    static EventManager instance;
    return instance;
}

namespace {

// Every event manager alive, so that a task that goes can be forgotten by each of them whatever
// the order of their ends. Taken before a manager's m_lock, never under it.
std::mutex g_managers_lock;
std::set<EventManager*> g_managers; // guarded by g_managers_lock

} // namespace

EventManager::EventManager(Registry& registry) : m_registry(registry) {
    std::lock_guard<std::mutex> lock(g_managers_lock);
    g_managers.insert(this);
}

EventManager::EventManager() : EventManager(Registry::getInstance()) {}

EventManager::~EventManager() {
    {
        std::lock_guard<std::mutex> lock(g_managers_lock);
        g_managers.erase(this);
    }
    Clear();
    flushStatus();
}

void EventManager::ForgetSleeperEverywhere(Task* task) {
    std::lock_guard<std::mutex> lock(g_managers_lock);
    for (EventManager* manager : g_managers) {
        manager->ForgetSleeper(task);
    }
}

void EventManager::SetFileStatusEnabled(bool enabled) {
    m_fstat_enabled = enabled;
}

void EventManager::SetIconNotices(IconNotice syncing, IconNotice uptodate) {
    std::lock_guard<std::mutex> lock(m_status_write_lock);
    m_has_notices = syncing || uptodate;
    m_notice_syncing = std::move(syncing);
    m_notice_uptodate = std::move(uptodate);
}

EventManager::event_pool* EventManager::findPoolLocked(uint64_t sess_id) const {
    auto it = pool_index.find(sess_id);
    return it == pool_index.end() ? nullptr : it->second.get();
}

EventManager::event_pool* EventManager::poolLocked(uint64_t sess_id, const ustring& local_path) {
    if (event_pool* pool = findPoolLocked(sess_id)) {
        return pool;
    }
    auto pool = std::make_unique<event_pool>();
    pool->event_tree.SetWatchPath(local_path);
    event_pool* raw = pool.get();
    pool_index.emplace(sess_id, std::move(pool));
    std::lock_guard<std::mutex> counting(m_pool_index_lock);
    pool_counter_index[sess_id] = raw;
    return raw;
}

// ---- push ----------------------------------------------------------------------------------

void EventManager::PushServerEvent(const Event& e) {
    push(e, true);
}

void EventManager::PushLocalEvent(const Event& e) {
    push(e, false);
}

void EventManager::PushServerEvents(std::vector<Event> events) {
    // Checked and made canonical before the lock, queued under one hold of it.
    std::vector<Event> ready;
    ready.reserve(events.size());
    for (Event& e : events) {
        e.setServerEvent();
        if (validPath(e.m_path) && (isCanonical(e.m_path.str()) || canonicalize(e.m_path))) {
            ready.push_back(std::move(e));
        }
    }
    const bool wants_status = m_fstat_enabled.load() || m_has_notices.load();
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const Event& e : ready) {
            queued = pushLocked(e, true, wants_status) || queued;
        }
        if (queued) {
            wakeSleepersLocked();
        }
    }
    if (queued && wants_status && m_flush_holds.load() == 0) {
        flushStatus();
    }
}

void EventManager::push(const Event& in, bool server) {
    // Copy only when the event must change (the server bit, a path to put in canonical form).
    Event copy;
    const Event* ep = &in;
    const bool canonical = isCanonical(in.m_path.str());
    if ((server && !in.isServerEvent()) || !canonical) {
        copy = in;
        if (server) {
            copy.setServerEvent();
        }
        ep = &copy;
    }
    if (!server && !ep->isExpand() && !ustring::is_valid(ep->m_path)) {
        setAsideBadName(*ep);
        return;
    }
    if (!validPath(ep->m_path) || (!canonical && !canonicalize(copy.m_path))) {
        return;
    }
    const Event& e = *ep;
    const bool wants_status = m_fstat_enabled.load() || m_has_notices.load();
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        queued = pushLocked(e, server, wants_status);
        if (queued) {
            wakeSleepersLocked();
        }
    }
    if (queued && wants_status && m_flush_holds.load() == 0) {
        flushStatus();
    }
}

bool EventManager::pushLocked(const Event& e, bool server, bool wants_status) {
    for (auto& [key, entry] : registry) {
        Task* const task = key.first;
        if (entry.processing.m_sess_id != e.m_sess_id || entry.processing.m_path != e.m_path) {
            continue;
        }
        if (!e.isExpand()) {
            entry.waiting = e;
        }
        if (server || task == nullptr) {
            continue;
        }
        const Event& p = entry.processing;
        if (p.isLocalEvent() && (p.m_type == Event::EV_CREATE || p.m_type == Event::EV_MODIFY) &&
            e.m_type == Event::EV_REMOVE) {
            EM_LOG(Logger::L_INFO,
                   "[INFO] event-manager(%d): old event is UploadLocal but new event is "
                   "RemoveRemote, abort UploadLocal progress '%s'.\n",
                   EscapeForLog(e.m_path).c_str());
            task->SetAbort(true);
        }
        if (e.isExpand() && e.m_mode == p.m_mode) {
            EM_LOG(Logger::L_INFO, "[INFO] event-manager(%d): interrupt previous expander\n");
            task->SetAbort(true);
        }
    }
    ustring local_path;
    if (m_registry.FindLocalPath(e.m_sess_id, local_path) != 1) {
        EM_LOG(Logger::L_ERR, "[ERROR] event-manager(%d): Can not find registry by session %llu.\n",
               static_cast<unsigned long long>(e.m_sess_id));
        return false;
    }
    event_pool* pool = poolLocked(e.m_sess_id, local_path);
    if (!server && e.m_type == Event::EV_REMOVE) {
        forgetBadNamesLocked(*pool, e.m_path.str());
    }
    // A change at a set-aside path (or above it) is tried at once, merged with what waited;
    // the very record set aside, pulled again, is already there.
    if (wakeSetAsideLocked(*pool, e)) {
        EM_LOG(Logger::L_DEBUG, "[DEBUG] event-manager(%d): [%s] is set aside already.\n",
               e.toString().c_str());
        return true;
    }
    std::vector<ustring> pruned;
    const int rc = pool->push(e, &pruned);
    EM_LOG(Logger::L_DEBUG, "[DEBUG] event-manager(%d): EventManager::%s = [%s].\n",
           server ? "PushServerEvent" : "PushLocalEvent", e.toString().c_str());
    if (pool->size() == 1) {
        ready_queue.push_back(pool);
    }
    if (wants_status) {
        // Only what was queued is marked; a dropped event marks nothing.
        if (rc == 0 && (server || (!e.isExpand() && !e.isRescan()))) {
            queueStatusLocked(
                StatusOp{true, e.isDir(), fullPath(local_path, e.m_path), local_path});
        }
        for (const ustring& p : pruned) {
            queueStatusLocked(StatusOp{false, false, fullPath(local_path, p), local_path});
        }
    }
    return true;
}

// ---- pull, done, redo ----------------------------------------------------------------------

int EventManager::PullEvent(Task* task, Event& out, int slot) {
    int rc = -1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        wakeDueLocked();
        if (!ready_queue.empty()) {
            event_pool* pool = ready_queue.front();
            ready_queue.pop_front();
            if (pool->pop(out) == 1) {
                registry_entry_t& entry = registry[HoldKey(task, slot)];
                if (entry.processing.isValid()) {
                    // A worker pulls only after it finished or gave back its event; one that
                    // did not leaves that event in process for good.
                    EM_LOG(Logger::L_WARNING,
                           "[WARNING] event-manager(%d): a task pulled while still holding [%s]\n",
                           entry.processing.toString().c_str());
                }
                entry.processing = out;
                entry.waiting.clear();
                EM_LOG(Logger::L_DEBUG, "[DEBUG] event-manager(%d): EventManager::PullEvent [%s]\n",
                       out.toString().c_str());
                rc = 0;
            }
            if (pool->size() != 0) {
                ready_queue.push_back(pool);
            }
        }
    }
    return rc;
}

void EventManager::WakeOnChange(Task* task) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_sleepers.insert(task);
}

void EventManager::ForgetSleeper(Task* task) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_sleepers.erase(task);
}

void EventManager::wakeSleepersLocked() {
    // Under m_lock, so that ForgetSleeper cannot return while a wake of that task is on its
    // way; Task::Wake takes only the task's own state mutex, a leaf.
    for (Task* task : m_sleepers) {
        task->Wake();
    }
    m_sleepers.clear();
}

int EventManager::DoneEvent(Task* task, Event& out, int slot) {
    int rc = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = registry.find(HoldKey(task, slot));
        if (it != registry.end()) {
            registry_entry_t& entry = it->second;
            event_pool* pool = findPoolLocked(entry.processing.m_sess_id);
            // An expansion never was in the tree: it must not touch the node of its folder,
            // which another task may hold.
            const bool in_tree = pool != nullptr && !entry.processing.isExpand();
            if (entry.is_dirty()) {
                EM_LOG(Logger::L_DEBUG,
                       "[DEBUG] event-manager(%d): EventManager::DoneEvent is dirty, waiting for "
                       "[%s]\n",
                       entry.waiting.toString().c_str());
            } else {
                EM_LOG(Logger::L_DEBUG,
                       "[DEBUG] event-manager(%d): EventManager::DoneEvent unregistry for [%s]\n",
                       EscapeForLog(entry.processing.m_path).c_str());
            }
            Event newer;
            if (in_tree && entry.is_dirty() &&
                pool->event_tree.PopRetry(entry.processing, newer) == 0) {
                rc = -1;
            } else if (in_tree && pool->event_tree.DoneEvent(entry.processing) != 0 &&
                       pool->event_tree.PopRetry(entry.processing, newer) == 0) {
                // Not marked dirty, yet overtaken in the tree: hand it back all the same, so
                // the node is never left without a holder.
                rc = -1;
            }
            if (rc == -1) {
                entry.processing = newer;
                entry.waiting.clear();
                out = newer;
            } else {
                if (!entry.processing.isExpand()) {
                    // Finished: what it went through before is forgotten.
                    m_strikes.erase({entry.processing.m_sess_id, entry.processing.m_path.str()});
                }
                registry.erase(it);
            }
            // A finished event may free the events below its path, or end a session's run
            // of server events that a syncer waits for.
            wakeSleepersLocked();
        }
    }
    return rc;
}

int EventManager::RedoEvent(Task* task, const Event& e, int slot) {
    int rc = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        event_pool* pool = findPoolLocked(e.m_sess_id);
        if (pool == nullptr) {
            EM_LOG(Logger::L_ERR, "[ERROR] event-manager(%d): Can not find event pool\n");
            rc = -1;
        } else if (e.isExpand()) {
            // An expansion goes back to the end of the expansions, never into the tree.
            pool->expand_events.push_back(e);
            if (pool->size() == 1) {
                ready_queue.push_back(pool);
            }
        } else if (pool->event_tree.Redo(e) != 0) {
            EM_LOG(Logger::L_ERR,
                   "[ERROR] event-manager(%d): Failed to Reset event status to watting in event "
                   "tree '%s'.\n",
                   EscapeForLog(e.m_path).c_str());
            rc = -1;
        }
        if (rc == 0) {
            registry.erase(HoldKey(task, slot));
            wakeSleepersLocked();
        }
    }
    EM_LOG(Logger::L_INFO, "[INFO] event-manager(%d): EventManager::RedoEvent = [%s], ret= [%d]\n",
           e.toString().c_str(), rc);
    return rc;
}

// ---- expansions and rescans ----------------------------------------------------------------

void EventManager::IssueExpand(uint64_t sess_id, const ustring& path) {
    Event e;
    e.m_type = Event::EV_CREATE;
    e.m_mode = Event::F_DIR | Event::F_EXPAND;
    if (m_folders_made.Take(sess_id, path.str())) {
        e.setMadeHere();
    }
    e.m_path = path;
    e.m_sess_id = sess_id;
    PushLocalEvent(e);
    EM_LOG(Logger::L_DEBUG,
           "[DEBUG] event-manager(%d): EventManager::IssueExpand at [%llu], ev=[%s]\n",
           static_cast<unsigned long long>(sess_id), e.toString().c_str());
}

void EventManager::IssueRescan(uint64_t sess_id, const ustring& path, bool merge) {
    if (path.str() == "/") {
        Event root;
        root.m_type = Event::EV_MODIFY;
        root.m_mode = Event::F_DIR;
        root.m_path = path;
        root.m_sess_id = sess_id;
        PushLocalEvent(root);
    }
    Event e;
    e.m_type = Event::EV_CREATE;
    e.m_mode = Event::F_DIR | Event::F_EXPAND | Event::F_RESCAN | (merge ? Event::F_MERGE : 0u);
    e.m_path = path;
    e.m_sess_id = sess_id;
    PushLocalEvent(e);
    EM_LOG(Logger::L_DEBUG,
           "[DEBUG] event-manager(%d): EventManager::IssueRescan at [%llu], ev=[%s]\n",
           static_cast<unsigned long long>(sess_id), e.toString().c_str());
}

void EventManager::NoteFolderMade(uint64_t sess_id, const ustring& path) {
    m_folders_made.Note(sess_id, path.str());
}

bool EventManager::FolderMadeHere(uint64_t sess_id, const ustring& path) const {
    return m_folders_made.Holds(sess_id, path.str());
}

void EventManager::ForgetFolderMade(uint64_t sess_id, const ustring& path) {
    m_folders_made.Forget(sess_id, path.str());
}

void EventManager::NoteWriteHeld(uint64_t sess_id, const std::string& path) {
    std::lock_guard<std::mutex> lock(m_writes_held_lock);
    m_writes_held.emplace(sess_id, path);
}

void EventManager::ReleaseWriteHeld(uint64_t sess_id, const std::string& path) {
    std::lock_guard<std::mutex> lock(m_writes_held_lock);
    m_writes_held.erase({sess_id, path});
}

bool EventManager::IsWriteHeld(uint64_t sess_id, const ustring& path) {
    std::lock_guard<std::mutex> lock(m_writes_held_lock);
    return m_writes_held.count({sess_id, path.str()}) != 0;
}

// ---- counting ------------------------------------------------------------------------------

size_t EventManager::GetPendingServerEvent(uint64_t sess_id) {
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(m_pool_index_lock);
        auto it = pool_counter_index.find(sess_id);
        if (it != pool_counter_index.end()) {
            count = static_cast<size_t>(it->second->get_server_event_count());
        }
    }
    EM_LOG(Logger::L_DEBUG,
           "[DEBUG] event-manager(%d): EventManager: session %llu has %zu server events.\n",
           static_cast<unsigned long long>(sess_id), count);
    return count;
}

size_t EventManager::GetAllPendingEventCount(uint64_t sess_id) {
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(m_pool_index_lock);
        auto it = pool_counter_index.find(sess_id);
        if (it != pool_counter_index.end()) {
            count = static_cast<size_t>(it->second->get_server_event_count()) +
                    static_cast<size_t>(it->second->get_local_event_count());
        }
    }
    EM_LOG(Logger::L_DEBUG,
           "[DEBUG] event-manager(%d): EventManager: session %llu has %zu total events.\n",
           static_cast<unsigned long long>(sess_id), count);
    return count;
}

size_t EventManager::GetPendingFileEventCount(uint64_t sess_id) {
    std::lock_guard<std::mutex> lock(m_pool_index_lock);
    auto it = pool_counter_index.find(sess_id);
    return it == pool_counter_index.end()
               ? 0
               : static_cast<size_t>(it->second->get_file_event_count());
}

// ---- file status ---------------------------------------------------------------------------

void EventManager::queueStatusLocked(StatusOp op) {
    std::lock_guard<std::mutex> lock(m_outbox_lock);
    m_outbox.push_back(std::move(op));
}

void EventManager::flushStatus() {
    std::lock_guard<std::mutex> writer(m_status_write_lock);
    drainStatusLocked();
}

// Carries out every queued status change, oldest first. Runs under m_status_write_lock.
void EventManager::drainStatusLocked() {
    for (;;) {
        std::vector<StatusOp> batch;
        {
            std::lock_guard<std::mutex> lock(m_outbox_lock);
            batch.swap(m_outbox);
        }
        if (batch.empty()) {
            return;
        }
        if (batch.size() > 1 && m_fstat_enabled.load() && writeBatch(batch)) {
            for (const StatusOp& op : batch) {
                noticeStatus(op);
            }
            continue;
        }
        for (const StatusOp& op : batch) {
            applyStatus(op);
        }
    }
}

// The rows of a batch in one transaction. False (nothing written) sends the caller to the
// one-by-one writes, which log each failure.
bool EventManager::writeBatch(std::vector<StatusOp>& batch) {
    // The paths are lent to the marks and given back after the write, not copied.
    std::vector<FileStatusDB::Mark> marks(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) {
        FileStatusDB::Mark& m = marks[i];
        m.remove = !batch[i].syncing;
        m.info.path.swap(batch[i].full_path);
        m.info.fileType = batch[i].is_dir ? SFT_DIR : SFT_FILE;
        m.info.syncStatus = FSTAT_SYNCING;
    }
    const bool written = FileStatusDB::applyMarks(marks) == 0;
    for (size_t i = 0; i < batch.size(); ++i) {
        batch[i].full_path.swap(marks[i].info.path);
    }
    return written;
}

void EventManager::noticeStatus(const StatusOp& op) {
    const IconNotice& notice = op.syncing ? m_notice_syncing : m_notice_uptodate;
    if (notice) {
        notice(op.full_path, op.sync_folder);
    }
}

EventManager::StatusBatch::StatusBatch(EventManager& manager) : m_manager(manager) {
    m_manager.m_flush_holds.fetch_add(1);
}

EventManager::StatusBatch::~StatusBatch() {
    if (m_manager.m_flush_holds.fetch_sub(1) == 1) {
        m_manager.flushStatus();
    }
}

void EventManager::applyStatus(const StatusOp& op) {
    if (op.syncing) {
        if (m_fstat_enabled.load()) {
            (void)writeSyncing(op.full_path, op.is_dir); // a failure is logged there
        }
    } else {
        if (m_fstat_enabled.load() && FileStatusDB::rmFileStatByPath(op.full_path) != 0) {
            EM_LOG(Logger::L_ERR,
                   "[ERROR] event-manager(%d): Failed to rm synced event from FStatDB [%s].\n",
                   EscapeForLog(op.full_path).c_str());
        }
    }
    noticeStatus(op);
}

int EventManager::writeSyncing(const ustring& full_path, bool is_dir) {
    EM_LOG(Logger::L_DEBUG, "[DEBUG] event-manager(%d): Syncing event to fstatdb at path [%s].\n",
           EscapeForLog(full_path).c_str());
    FileStatusInfo info;
    info.fileType = is_dir ? SFT_DIR : SFT_FILE;
    info.syncStatus = FSTAT_SYNCING;
    info.path = full_path;
    if (FileStatusDB::setFileSyncStat(info) != 0) {
        EM_LOG(
            Logger::L_ERR,
            "[ERROR] event-manager(%d): Failed to set syncing event into FStatDB at path [%s].\n",
            EscapeForLog(full_path).c_str());
        return -1;
    }
    return 0;
}

int EventManager::writeSynced(const ustring& full_path) {
    EM_LOG(Logger::L_DEBUG, "[DEBUG] event-manager(%d): Synced event to fstatdb at path [%s].\n",
           EscapeForLog(full_path).c_str());
    if (FileStatusDB::rmFileStatByPath(full_path) != 0) {
        EM_LOG(Logger::L_ERR,
               "[ERROR] event-manager(%d): Failed to rm synced event from FStatDB by path [%s].\n",
               EscapeForLog(full_path).c_str());
        return -1;
    }
    return 0;
}

int EventManager::SyncingEvent2FStatDB(const ustring& full_path, bool is_dir) {
    std::lock_guard<std::mutex> writer(m_status_write_lock);
    drainStatusLocked();
    return writeSyncing(full_path, is_dir);
}

int EventManager::SyncedEvent2FStatDB(const ustring& full_path) {
    std::lock_guard<std::mutex> writer(m_status_write_lock);
    drainStatusLocked();
    return writeSynced(full_path);
}

int EventManager::MarkSynced(const ustring& full_path, const ustring& sync_folder) {
    std::lock_guard<std::mutex> writer(m_status_write_lock);
    drainStatusLocked();
    const int rc = m_fstat_enabled.load() ? writeSynced(full_path) : 0;
    if (m_notice_uptodate) {
        m_notice_uptodate(full_path, sync_folder);
    }
    return rc;
}

void EventManager::QueueSynced(const ustring& full_path, const ustring& sync_folder) {
    if (!m_fstat_enabled.load() && !m_has_notices.load()) {
        return;
    }
    queueStatusLocked(StatusOp{false, false, full_path, sync_folder});
    if (m_flush_holds.load() == 0) {
        flushStatus();
    }
}

// ---- removal -------------------------------------------------------------------------------

void EventManager::RemoveSession(uint64_t sess_id) {
    m_folders_made.ForgetSession(sess_id);
    std::unique_ptr<event_pool> pool;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = pool_index.find(sess_id);
        if (it == pool_index.end()) {
            return;
        }
        pool = std::move(it->second);
        pool_index.erase(it);
        forgetStrikesLocked(sess_id);
        {
            std::lock_guard<std::mutex> counting(m_pool_index_lock);
            pool_counter_index.erase(sess_id);
        }
        std::erase(ready_queue, pool.get());
        // Queued (not handed-out) events lose their syncing marks; a task that holds one
        // clears its own when it finishes.
        const ustring folder = pool->event_tree.GetWatchPath();
        if (m_fstat_enabled.load() || m_has_notices.load()) {
            for (const EventList2::NodeInfo& n : pool->event_tree.Snapshot()) {
                if (n.status == EventList2::WAITING) {
                    queueStatusLocked(StatusOp{false, n.isDir, fullPath(folder, n.path), folder});
                }
            }
        }
    }
    flushStatus();
}

void EventManager::DropLocalEvents(uint64_t sess_id) {
    m_folders_made.ForgetSession(sess_id); // their expansions are dropped too
    {
        std::lock_guard<std::mutex> lock(m_lock);
        event_pool* pool = findPoolLocked(sess_id);
        if (pool == nullptr) {
            return;
        }
        const ustring folder = pool->event_tree.GetWatchPath();
        if (m_fstat_enabled.load() || m_has_notices.load()) {
            for (const EventList2::NodeInfo& n : pool->event_tree.Snapshot()) {
                if (n.status == EventList2::WAITING && n.event.isValid() &&
                    n.event.isLocalEvent()) {
                    queueStatusLocked(StatusOp{false, n.isDir, fullPath(folder, n.path), folder});
                }
            }
        }
        pool->event_tree.ClearLocalEvent();
        pool->expand_events.remove_if([](const Event& e) { return e.isLocalEvent(); });
        // The folder's rescan finds the local changes again once it is back.
        std::erase_if(pool->set_aside,
                      [](const auto& item) { return item.second.event.isLocalEvent(); });
        EM_LOG(Logger::L_NOTICE,
               "[NOTE] event-manager(%d): local events of session %llu dropped\n",
               static_cast<unsigned long long>(sess_id));
    }
    flushStatus();
}

void EventManager::Clear() {
    m_folders_made.Clear();
    {
        std::lock_guard<std::mutex> lock(m_writes_held_lock);
        m_writes_held.clear();
    }
    std::map<uint64_t, std::unique_ptr<event_pool>> pools;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        {
            std::lock_guard<std::mutex> counting(m_pool_index_lock);
            pool_counter_index.clear();
        }
        pools.swap(pool_index);
        m_strikes.clear();
        registry.clear();
        ready_queue.clear();
    }
}
