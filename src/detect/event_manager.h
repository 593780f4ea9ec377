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
#include "detect/folders_made.h"
#include "events/event.h"
#include "events/event_list_tree.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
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

    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Millis = std::chrono::milliseconds;

    // Why an item whose name is not valid UTF-8 is set aside (log, tray report, get_status).
    static constexpr const char* kBadNameReason =
        "the name is not valid UTF-8; rename it to have it synced";

    // A held event that failed the same way several times for a reason a retry cannot change
    // waits out of the queue (set aside) until its pause ends, its path changes on either side
    // or a rescan comes; meanwhile it counts as neither queued nor in work.
    struct SetAsideEvent {
        Event event;
        int code = 0;   // the shared error code of its last failure
        ustring reason; // why no retry can help, as the worker found it
        std::chrono::steady_clock::time_point due;
        Millis pause{0};
    };

    // The lasting failures of one path in a row (same code and reason), and how often it was set
    // aside since its last success.
    struct Strikes {
        int code = 0;
        ustring reason;
        unsigned in_a_row = 0;
        unsigned steps = 0;    // times set aside; the pause doubles with each
        bool reported = false; // the tray application was told
        // The sync id of the server record last set aside at the path (0: none): it holds the
        // syncer's place also while the record is tried again, until an event of the path is done.
        uint64_t held_sync_id = 0;
    };

    // One session's queue: its event tree and its folder expansions (first in, first out).
    class event_pool {
    public:
        EventList2 event_tree;
        std::list<Event> expand_events;
        // Set-aside events by path; never in the tree, never counted by size().
        std::map<std::string, SetAsideEvent> set_aside;
        // Local items whose names are not valid UTF-8, by path (SetAsideBadName): never tried,
        // listed with the set-aside events until they go.
        std::map<std::string, SetAsideEvent> bad_names;
        // Folders whose contents left the session (PathLeftSession), until a change at or
        // below one of them is pushed.
        std::set<std::string> left;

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
        int get_file_event_count() const { return event_tree.GetFileEventCount(); }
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

    // The sessions this queue serves.
    Registry& sessionRegistry() { return m_registry; }

    // Set-up, before the first push: whether queued paths are marked in the file status
    // database (on by default), and the icon notices (none until the daemon installs them).
    void SetFileStatusEnabled(bool enabled);
    void SetIconNotices(IconNotice syncing, IconNotice uptodate);

    // Queue a change from the server (the copy gets F_SERVER) / a local change, an expansion
    // or a rescan. Paths that the tree refuses are dropped with a log line, as are events of
    // sessions the registry does not know, and server paths that are not valid UTF-8; a local
    // path that is not valid UTF-8 is set aside (SetAsideBadName).
    void PushServerEvent(const Event& e);
    void PushLocalEvent(const Event& e);
    // PushServerEvent of each, in order, under one hold of the queue lock (a page of server
    // changes: workers wait once for the page's run, not once per event).
    void PushServerEvents(std::vector<Event> events);

    // A task holds one event per slot: slot 0 is every task's own; a worker that finishes a
    // batch of downloads together holds one per download in further slots. The calls below
    // that take a slot act on the event the task holds in it.
    // 0 and the next event for task in out, or -1.
    int PullEvent(Task* task, Event& out, int slot = 0);
    // task finished its event: 0, or -1 with a newer event of the same path in out, which the
    // task now holds.
    int DoneEvent(Task* task, Event& out, int slot = 0);
    // Gives e back to be tried later: 0, or -1 (no pool, or the tree refused it).
    int RedoEvent(Task* task, const Event& e, int slot = 0);

    // Tasks that sleep until the queue changes instead of looking again after a fixed time:
    // a task that WakeOnChange named gets one Task::Wake (ending its WaitForWake) at the next
    // queued event, finished or returned event. Named before it looks (a worker before
    // PullEvent, a syncer before it counts), so a change between its look and its sleep
    // still ends the sleep.
    // A task's destructor calls ForgetSleeperEverywhere (every manager alive forgets it), so no
    // wake reaches a task that is gone, whichever of the two goes first.
    void WakeOnChange(Task* task);
    void ForgetSleeper(Task* task);
    static void ForgetSleeperEverywhere(Task* task);

    // A created folder's expansion (the detector's report of its creation); marked
    // Event::F_MADE_HERE when the folder was noted by NoteFolderMade.
    void IssueExpand(uint64_t sess_id, const ustring& path);
    void IssueRescan(uint64_t sess_id, const ustring& path, bool merge);
    // A download is about to make the session's folder at path; ForgetFolderMade when it did
    // not make it after all (failed, or something was there).
    void NoteFolderMade(uint64_t sess_id, const ustring& path);
    void ForgetFolderMade(uint64_t sess_id, const ustring& path);
    // Whether the folder at path is being made by a download and its creation not reported yet.
    bool FolderMadeHere(uint64_t sess_id, const ustring& path) const;
    // A file written without a close is held by the detector until its writes pause, then
    // reported as changed. The detector marks the file when its hold starts and releases the mark
    // once the report is queued (or the hold ended otherwise: the file closed, moved or gone).
    // A worker that caught such a file changing under its upload leaves the next upload to that
    // report: sending again at once would, while the file is still written, send it back to
    // back as fast as the uploads go.
    void NoteWriteHeld(uint64_t sess_id, const std::string& path);
    void ReleaseWriteHeld(uint64_t sess_id, const std::string& path);
    bool IsWriteHeld(uint64_t sess_id, const ustring& path);

    // Read without the queue lock, so a syncer can poll while a long push holds it.
    size_t GetPendingServerEvent(uint64_t sess_id);
    size_t GetAllPendingEventCount(uint64_t sess_id);
    // Of those, the events of files: what the tray counts as files left to sync.
    size_t GetPendingFileEventCount(uint64_t sess_id);

    // The file-status marks, applied after every mark the queue has ordered before them.
    // 0, or -1 (logged).
    int SyncingEvent2FStatDB(const ustring& full_path, bool is_dir);
    int SyncedEvent2FStatDB(const ustring& full_path);
    // A finished path: its mark cleared (when marks are enabled) and the installed up-to-date
    // notice sent (sync_folder: the session's local folder), in the order of the queue's marks.
    // 0, or -1 when the row could not be cleared (logged).
    int MarkSynced(const ustring& full_path, const ustring& sync_folder);
    // MarkSynced carried out with the queue's marks: while a StatusBatch lives, when the last
    // one ends (with the other marks of the batch, in one transaction); else at once. A failure
    // is logged where the mark is written.
    void QueueSynced(const ustring& full_path, const ustring& sync_folder);

    // ---- Set-aside events ---------------------------------------------------------------------
    // The clock of the pauses and their bounds (first pause, doubling up to most). Set-up, or
    // tests; defaults: the steady clock, 3 s up to 10 minutes.
    void SetSetAsideClock(Clock clock);
    void SetSetAsidePauses(Millis first, Millis most);
    // The held event of path failed for a reason a retry cannot change: its strikes after this
    // one (a different code or reason starts the count again).
    Strikes NoteLastingFailure(uint64_t sess_id, const ustring& path, int code,
                               const ustring& reason);
    // The path failed for a passing reason: the lasting failures in a row start again from 0.
    void NotePassingFailure(uint64_t sess_id, const ustring& path);
    // The strikes of the path (all zero when none).
    Strikes GetStrikes(uint64_t sess_id, const ustring& path);
    // Sets task's held event aside with its pause (returned in pause; first: whether the tray
    // application is still to hear of the path, now marked as told). 0; -1 with a newer event
    // of the path in out (it changed meanwhile: the task holds that one now); -2 when the task
    // holds no event of a known pool (nothing changed). An event due before every other one
    // wakes the sleeping tasks, so that each sleeps until UntilNextDue again. 1 when the event
    // lies below a folder that left the session (PathLeftSession): finished instead, since
    // nothing of it is on either side any more.
    int SetAside(Task* task, int code, const ustring& reason, Event& out, Millis& pause,
                 bool& first, int slot = 0);
    // The synced folder at path went from the session and from the server (its removal was
    // sent and taken): what lies below it left the session. Its events set aside below it are
    // dropped, and one still queued or in a task's hands is finished rather than set aside
    // (SetAside), until a change at or below the folder is pushed (it is there again).
    void PathLeftSession(uint64_t sess_id, const ustring& path);
    // How long a task with nothing to do may sleep before a set-aside event comes due (rounded
    // up), nullopt when none is set aside: then only news ends its sleep. With a clock of its
    // own (tests move it without telling) at most 1 s, so a due event is still found.
    std::optional<Millis> UntilNextDue();
    // The folder at path changed its attributes (its mode, owner or access list): the session's
    // set-aside events at or below it are tried again now, since one refused for that folder may
    // be placed. Nothing else changes; an unknown session wakes nothing.
    void WakeSetAsideBelow(uint64_t sess_id, const ustring& path);
    // The session's set-aside events, by path, then its items whose names are not valid UTF-8.
    std::vector<SetAsideEvent> GetSetAsideEvents(uint64_t sess_id);
    // Whether a server change at path or below it is set aside, or woken from set-aside and not
    // yet done: the server's removal of such a path is news even when no row records the path
    // (the change was never placed), and it drops the change (see wakeSetAsideLocked).
    bool HoldsSetAsideServerChange(uint64_t sess_id, const ustring& path);
    // The lowest sync id among the session's set-aside server events, 0 when there is none: a
    // syncer stores no place past it, so that a restart brings the record again. A record woken
    // from set-aside and being tried again (in the tree or in a task's hands) still counts until
    // an event of its path is done: a pull that ends meanwhile must not store a place past it.
    uint64_t LowestSetAsideSyncId(uint64_t sess_id);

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
    // A local item whose name is not valid UTF-8 (event_manager_bad_names.cpp): no request can
    // carry it, so it is never tried. The item whose own name is the first such component of
    // e's path is set aside with kBadNameReason and reported once (log and tray application,
    // the name escaped); its removal (or its folder's) lets it go. Events below it add nothing.
    void setAsideBadName(const Event& e);
    // A local removal at path: the items with such names at or below it are gone.
    void forgetBadNamesLocked(event_pool& pool, const std::string& path);
    // The queueing of one checked, canonical event under m_lock; false when its session is
    // unknown (nothing queued, logged).
    bool pushLocked(const Event& e, bool server, bool wants_status);
    event_pool* poolLocked(uint64_t sess_id, const ustring& local_path);
    event_pool* findPoolLocked(uint64_t sess_id) const;
    // Set-aside events at path or below it back into the tree (first, so the pushed event
    // merges with them); a server event that brings the very record set aside wakes nothing:
    // true then, and the push is not to be queued. A server removal drops the older server
    // changes set aside at or below its path instead (the share no longer has what they would
    // place). Folders that left the session at or above the path are there again.
    bool wakeSetAsideLocked(event_pool& pool, const Event& pushed);
    // Drops the server changes set aside at or below the path of the server's removal that are
    // older than it, with their strikes.
    void dropRemovedLocked(event_pool& pool, const Event& removal);
    // Whether path lies below a folder that left the session (PathLeftSession).
    bool leftSessionLocked(event_pool& pool, const std::string& path) const;
    // Every set-aside event at folder or below it back into the tree; true when one went.
    bool wakeBelowLocked(event_pool& pool, const std::string& folder);
    // Set-aside events whose pause is over back into the tree.
    void wakeDueLocked();
    // Back into the tree; false (logged) when the tree refused it.
    bool requeueLocked(event_pool& pool, const SetAsideEvent& item);
    // Each back into the tree; one the tree refuses stays set aside for one more pause.
    void requeueAllLocked(event_pool& pool, std::vector<SetAsideEvent> items,
                          std::chrono::steady_clock::time_point now);
    std::chrono::steady_clock::time_point now() const;
    void forgetStrikesLocked(uint64_t sess_id);
    void queueStatusLocked(StatusOp op);
    void flushStatus();
    void drainStatusLocked();
    void applyStatus(const StatusOp& op);
    void wakeSleepersLocked();
    bool writeBatch(std::vector<StatusOp>& batch);
    void noticeStatus(const StatusOp& op);
    int writeSyncing(const ustring& full_path, bool is_dir);
    int writeSynced(const ustring& full_path);

    Registry& m_registry;

    // Guarded by m_lock. Keyed by task and slot.
    using HoldKey = std::pair<Task*, int>;
    std::map<HoldKey, registry_entry_t> registry;
    std::set<Task*> m_sleepers; // woken (and forgotten) at the next change of the queue
    std::map<uint64_t, std::unique_ptr<event_pool>> pool_index;
    std::deque<event_pool*> ready_queue; // a pool may stand more than once
    std::map<std::pair<uint64_t, std::string>, Strikes> m_strikes; // (session, path) -> strikes
    Clock m_clock;
    Millis m_first_pause{3000};
    Millis m_most_pause{600000};
    // The earliest due time of any set-aside event (max when none).
    std::chrono::steady_clock::time_point m_next_due = std::chrono::steady_clock::time_point::max();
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

    FoldersMade m_folders_made; // locks itself (a leaf)
    // (session, path) of the writes the detector holds; m_writes_held_lock is a leaf.
    std::set<std::pair<uint64_t, std::string>> m_writes_held;
    std::mutex m_writes_held_lock;
};
