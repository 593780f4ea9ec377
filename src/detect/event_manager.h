// EventManager: the daemon's one queue of work: every local and server change of every session
// is pushed here, merged per path in its session's pool, and pulled by the workers in turn.
// One per process (getInstance; tests build their own); pools live from a session's first push
// until RemoveSession or Clear; the Task pointers it keeps are only compared, never called
// after their task reported its event finished.
// Thread-safe: m_lock guards the queue, the pools and the task table; m_pool_index_lock guards
// the counting index; file-status writes and icon notices run after m_lock is released, in
// the order the queue changed (see the top of event_manager.cpp and daemon/lock_order.h).
#pragma once

#include "core/ustring.h"
#include "events/event.h"
#include "events/event_list_tree.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class Registry;
class Task;

class EventManager {
public:
    // The event a task works on, and a newer event of the same path pushed meanwhile.
    struct registry_entry_t {
        Event processing;
        Event waiting; // EV_EMPTY when none
        bool is_dirty() const { return waiting.isValid(); }
    };

    // One session's queue: its event tree and its folder expansions (first in, first out).
    class event_pool {
    public:
        EventList2 event_tree;
        std::list<Event> expand_events;

        // Files e; the session-relative paths a folder removal pruned go to pruned. 0, or -1
        // when the tree refused the path. An EV_EMPTY event, or an expansion without F_DIR,
        // is dropped (result 1: nothing was queued).
        int push(const Event& e, std::vector<ustring>* pruned = nullptr);
        // 1 and the next event in out, or 0.
        size_t pop(Event& out);
        // Events queued or in progress, expansions included.
        size_t size() const;
        int get_server_event_count() const { return event_tree.GetServerEventCount(); }
        int get_local_event_count() const { return event_tree.GetLocalEventCount(); }
        bool is_empty() const { return size() == 0; }
        void clear();
    };

    // Sends one file-manager icon notice (path, the session's local folder).
    using IconNotice = std::function<void(const ustring& path, const ustring& sync_folder)>;

    // While one lives, queued paths get their file-status marks when the last one ends, all
    // in one transaction, instead of one write per push (a burst of pushes, such as a page of
    // server changes). Marks keep their order; a worker's own mark change drains them first.
    class StatusBatch {
    public:
        explicit StatusBatch(EventManager& manager);
        ~StatusBatch();
        StatusBatch(const StatusBatch&) = delete;
        StatusBatch& operator=(const StatusBatch&) = delete;

    private:
        EventManager& m_manager;
    };

    static EventManager& getInstance();
    explicit EventManager(Registry& registry);
    EventManager();
    ~EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // Set-up, before the first push: whether queued paths are marked in the file status
    // database (on by default), and the icon notices (none until the daemon installs them).
    void SetFileStatusEnabled(bool enabled);
    void SetIconNotices(IconNotice syncing, IconNotice uptodate);

    // Queue a change from the server (the copy gets F_SERVER) / a local change, an expansion
    // or a rescan. Paths that are not valid UTF-8 or that the tree refuses are dropped with a
    // log line, as are events of sessions the registry does not know.
    void PushServerEvent(const Event& e);
    void PushLocalEvent(const Event& e);
    // PushServerEvent of each, in order, under one hold of the queue lock (a page of server
    // changes: workers wait once for the page's run, not once per event).
    void PushServerEvents(std::vector<Event> events);

    // 0 and the next event for task in out, or -1.
    int PullEvent(Task* task, Event& out);
    // task finished its event: 0, or -1 with a newer event of the same path in out, which the
    // task now holds.
    int DoneEvent(Task* task, Event& out);
    // Gives e back to be tried later: 0, or -1 (no pool, or the tree refused it).
    int RedoEvent(Task* task, const Event& e);

    void IssueExpand(uint64_t sess_id, const ustring& path);
    void IssueRescan(uint64_t sess_id, const ustring& path, bool merge);

    // Read without the queue lock, so a syncer can poll while a long push holds it.
    size_t GetPendingServerEvent(uint64_t sess_id);
    size_t GetAllPendingEventCount(uint64_t sess_id);

    // The file-status marks, applied after every mark the queue has ordered before them.
    // 0, or -1 (logged).
    int SyncingEvent2FStatDB(const ustring& full_path, bool is_dir);
    int SyncedEvent2FStatDB(const ustring& full_path);
    // A finished path: its mark cleared (when marks are enabled) and the installed up-to-date
    // notice sent (sync_folder: the session's local folder), in the order of the queue's marks.
    // 0, or -1 when the row could not be cleared (logged).
    int MarkSynced(const ustring& full_path, const ustring& sync_folder);

    // Drops the session's pool: its queued events leave the queue and their syncing marks
    // are cleared. Tasks that hold one of its events still finish normally.
    void RemoveSession(uint64_t sess_id);
    // The session's folder is gone: every local event of the session that no task holds
    // leaves the queue (folder expansions too) and loses its syncing mark, so that nothing
    // derived from the loss reaches the server. Server events stay.
    void DropLocalEvents(uint64_t sess_id);
    // Drops every pool, the task table and the ready queue.
    void Clear();

private:
    // A file-status change ordered under m_lock and carried out after it.
    struct StatusOp {
        bool syncing = false; // true: mark syncing; false: clear the mark (up to date)
        bool is_dir = false;
        ustring full_path;
        ustring sync_folder;
    };

    void push(const Event& e, bool server);
    // The queueing of one checked, canonical event under m_lock; false when its session is
    // unknown (nothing queued, logged).
    bool pushLocked(const Event& e, bool server, bool wants_status);
    event_pool* poolLocked(uint64_t sess_id, const ustring& local_path);
    event_pool* findPoolLocked(uint64_t sess_id) const;
    void queueStatusLocked(StatusOp op);
    void flushStatus();
    void drainStatusLocked();
    void applyStatus(const StatusOp& op);
    bool writeBatch(std::vector<StatusOp>& batch);
    void noticeStatus(const StatusOp& op);
    int writeSyncing(const ustring& full_path, bool is_dir);
    int writeSynced(const ustring& full_path);

    Registry& m_registry;

    // Guarded by m_lock.
    std::map<Task*, registry_entry_t> registry;
    std::map<uint64_t, std::unique_ptr<event_pool>> pool_index;
    std::deque<event_pool*> ready_queue; // a pool may stand more than once
    std::mutex m_lock;

    // Guarded by m_pool_index_lock (taken under m_lock when both are needed).
    std::map<uint64_t, event_pool*> pool_counter_index;
    std::mutex m_pool_index_lock;

    // Status changes in queue order. m_outbox_lock is a leaf; m_status_write_lock is held
    // while they are carried out and is never taken with m_lock held.
    std::vector<StatusOp> m_outbox; // guarded by m_outbox_lock
    std::mutex m_outbox_lock;
    std::mutex m_status_write_lock;
    std::atomic<int> m_flush_holds{0}; // live StatusBatch objects
    IconNotice m_notice_syncing;  // guarded by m_status_write_lock
    IconNotice m_notice_uptodate; // guarded by m_status_write_lock
    // Atomic: whether status changes are wanted at all (database marks, any notice).
    std::atomic<bool> m_fstat_enabled{true};
    std::atomic<bool> m_has_notices{false};
};
