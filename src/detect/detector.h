// Detector: the task that watches every session folder through one INotify and turns the
// kernel's records into local events for the event manager (moves paired into renames, the
// hidden working folder kept out of the stream and recreated, overflows turned into rescans).
// Owned by the daemon's task array (slot 0); the event manager and settings it is given must
// outlive it. Its destructor stops and joins the thread, then removes every watch.
// Thread-safe: AddWatch and RemoveWatch may be called from any thread; they queue a request
// under m_mutex (a leaf lock) and wait for the detector's thread to carry it out. Everything
// else (the watch tree, the indexes, the move cache, the batch, the files written without a
// close) belongs to that thread alone.
#pragma once

#include "core/ustring.h"
#include "daemon/settings.h"
#include "daemon/task.h"
#include "events/event.h"
#include "detect/inotify.h"
#include "detect/modify_coalescer.h"
#include "detect/removals_seen.h"

#include <sys/inotify.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class EventManager;

class Detector : public Task {
public:
    // The records the detector asks for: IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
    // IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF.
    // IN_MODIFY catches what changes a file without a close after writing (truncate(2) on its
    // path, a file kept open and written); such writes are coalesced (ModifyCoalescer).
    static constexpr uint32_t kEventMask = 0xFCE;
    // The working folder's own records: the moves, removals and new entries in it, which tell
    // when the recycle folder goes and pair a staged file's rename into place with its origin.
    // What is written in it (each staged download, its mode and time) is the daemon's own
    // work and never a change to sync, so those records are not asked for.
    static constexpr uint32_t kWorkingFolderMask =
        IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
    // Events are handed to the event manager at the next quiet read, or once this many wait.
    static constexpr size_t kDefaultBatchLimit = 1024;
    // A read that finds no record for this many milliseconds is quiet: the batch is handed
    // over then, so a closed file's upload starts soon after its last record.
    static constexpr long kQuietReadMs = 100;
    // How far apart in time the two halves of a move may arrive and still pair as a move:
    // while a half waits for its other half, a read is quiet only after this long. A half
    // left alone longer is a removal (or a new item), which costs a whole upload and the
    // server's history of the file, so this stays generous whatever the quiet read is.
    static constexpr long kMoveWindowMs = 500;
    // The most files written without a close that are held back at once; past it every one
    // held is reported at once.
    static constexpr size_t kModifyCapacity = 65536;

    struct root_info_t {
        uint64_t sess_id = 0;
        std::string watch_path; // the session folder exactly as given to AddWatch
        dev_t dev = 0;          // the folder's identity when it was added: a folder put back
        ino_t ino = 0;          //   in its place by someone else is not taken for it
        bool lost = false;      // missing, moved or unmounted: the session gets no more events
        bool unreliable = false; // a sub-folder could not be watched (reported once)
    };

    Detector(TaskManager* owner, EventManager& events, const Settings& settings);
    explicit Detector(TaskManager* owner);
    ~Detector() override;

    // Set-up before Run (small fixtures in tests): the read time-out (kQuietReadMs by default;
    // a read while a move's half waits is quiet only after kMoveWindowMs, or after the read
    // time-out when that is longer), a cap on live watches (0: none), the batch size, a fault
    // for the n-th inotify_add_watch, and a descriptor the records are read from in place of
    // the inotify instance (raw records a test writes; -1: the instance).
    void SetReadTimeout(timeval timeout);
    void SetRecordSourceForTest(int fd) { inotify.SetRecordSourceForTest(fd); }
    void SetMaxWatch(size_t max);
    void SetBatchLimit(size_t limit) { m_batch_limit = limit == 0 ? 1 : limit; }
    // How long a file written without a close is held back (the settings' modify_quiet_ms and
    // modify_longest_wait_ms by default); before Run.
    void SetModifyTiming(std::chrono::milliseconds quiet, std::chrono::milliseconds longest);
    void FailAddWatchAt(unsigned n, int err, bool sticky);

    // Watches path (a folder, not a link) for session sess_id, creating its working and
    // recycle folders. Carried out by the detector's thread, also while it is paused; the
    // caller waits for it. The root descriptor (>= 0), or -1 when the folder is missing, not a
    // folder, or could not be watched completely (a watch limit: then also reported to the
    // tray application), or when the detector's thread is not running.
    [[nodiscard]] int AddWatch(const ustring& path, uint64_t sess_id);
    // AddWatch without the wait, for a folder whose tree may take long to watch: the request
    // is queued behind those before it (a RemoveWatch queued after it is carried out after it)
    // and done(result) is called once with AddWatch's result, on the detector's thread, or with
    // -1 when the detector stops first (also on the caller's thread when it is not running).
    // done must stay callable until then; the detector calls it before its thread ends.
    using WatchDone = std::function<void(int result)>;
    void AddWatchInBackground(const ustring& path, uint64_t sess_id, WatchDone done);
    // Stops watching the session's folder; waits like AddWatch. No result.
    void RemoveWatch(uint64_t sess_id);

    // The task's state changes, each also ending the detector's wait at once: an idle detector
    // sleeps until a record, a request or one of these arrives.
    int Pause() override;
    int Resume() override;
    int Stop() override;

protected:
    void DoTask() override;

private:
    // Ends the loop's wait (the read or the paused wait) after a state change.
    void wakeLoop();
    void signalWakeFd(); // under mutex or not: the eventfd needs no lock
    // Whether anything waits for a quiet read to settle it (a batch, held writes or moves,
    // folders to recreate): if not, the read needs no time-out.
    bool settled() const;
    // How long a read must find no record to be quiet: the read time-out, stretched to the
    // move window while a half of a move waits for its other half.
    std::chrono::milliseconds quietAfter() const;

    struct Request {
        bool do_add = false;
        ustring path;
        uint64_t sess_id = 0;
        int result = -1;
        bool done = false;
        WatchDone on_done; // set: nobody waits, this is told the result
    };
    struct Pending {
        Event event;
        bool expand = false; // IssueExpand of event.m_path instead of a push
        int root = -1;
        bool wake = false; // WakeSetAsideBelow of event.m_path (a folder's attributes changed)
    };

    int submit(const std::shared_ptr<Request>& req);
    int Translate(const INotifyEvent& ie, Event& e);
    void PushEvent(const INotifyEvent& ie, Event& e);
    // A write without a close: held back until due. The records that report a file otherwise
    // (a close after writing, a change of attributes, a removal, a move) end its wait in
    // Translate.
    void noteWrite(const INotifyEvent& ie, const std::string& path);
    // Puts the writes due at now (all of them with `all`) in the batch as EV_MODIFY, each of
    // a file that is still there.
    void reportWrites(ModifyCoalescer::Clock::time_point now, bool all);
    // Only writes were read for a whole read time-out: as a quiet read, due writes are
    // reported and the batch handed over; half-seen moves become removals once nothing else
    // waits in the kernel's queue.
    void quietPeriod(ModifyCoalescer::Clock::time_point now);
    void ClearCache();
    // The reports read so far, noted in their sessions' event databases (RemovalsSeen): called
    // before every wait for the kernel and before anything is queued.
    void noteSeen();
    // The old name of a move: gone from where it was the moment its record is read, whether
    // the move pairs or not.
    void noteMovedAway(const INotifyEvent& ie, const std::string& path);
    // Whether path under root is the daemon's own move (core/own_moves.h), now read: taken.
    bool takeOwnMove(int root, const std::string& path);
    void HandleRequest();
    void failRequests();
    int AddWatchInternal(const ustring& path, uint64_t sess_id);
    void RemoveWatchInternal(uint64_t sess_id);
    int CreateWorkingDirectory(const std::string& root_path);
    int TranslateSessionId(int root, Event& e) const;
    int TranslateWatchPath(int root, std::string& path) const;
    static bool IsFromWorkingDirectory(const std::string& path);
    static bool IsRecycleBin(const std::string& path);
    void PrintEvent(const INotifyEvent& ie) const;

    // Hands the batch to the event manager, after checking that each session's folder is
    // still there; events of a session whose folder has gone are dropped. After a quiet read
    // (quiet) it also recreates deleted working folders. Then releases the marks of the writes
    // no longer held (releaseWrites).
    void flush(bool quiet = false);
    void handOverBatch(bool quiet);
    // The event manager's mark of each write held (EventManager::NoteWriteHeld) is released once
    // the hold ended and whatever reports it is queued: a worker then never finds a changed file
    // neither marked nor reported.
    void releaseWrites();
    bool rootPresent(const root_info_t& info) const;
    void rootLost(int root, const char* why);
    void reportWatchErrors(int adding_root, uint64_t adding_sess);
    // Mounts (detector_mounts.cpp): the mount points below a root as last seen, noted when it
    // is added; after the mount table changed, each folder whose mount changed is watched
    // afresh (the old watch sits on what is no longer seen there), rescanned, and what was set
    // aside below it tried again.
    void noteMounts(int root);
    // Keeps the session's mount points (MountMediaBelow) in its event database, for the
    // comparison at its next watch; a failure is logged.
    void keepMountPoints(uint64_t sess_id, const std::map<std::string, std::string>& devices);
    void mountsChanged();
    void noteMountChange(uint64_t sess_id, const std::string& rel, bool unmounted);

    EventManager& m_events;
    const Settings& m_settings;

    // The detector thread's own state (no lock).
    INotify inotify;
    std::map<int, root_info_t> index;        // root descriptor -> session
    std::map<uint64_t, int> reverse_index;   // session -> root descriptor
    std::map<uint32_t, INotifyEvent> cookie_cache; // moved-from records awaiting their pair
    std::vector<Pending> m_batch;
    RemovalsSeen m_seen; // reports not yet noted (see noteSeen)
    std::set<int> m_recreate; // roots whose working folder was deleted or moved
    size_t m_batch_limit = kDefaultBatchLimit;
    ModifyCoalescer m_writes; // files written without a close, until due
    // The writes marked held in the event manager, with their sessions, and m_writes'
    // departures when they were last compared with it.
    std::map<ModifyCoalescer::Key, uint64_t> m_held;
    uint64_t m_held_departures = 0;
    // The last record other than a write: a stream of writes to one file must not hold back
    // the rest (the batch, the moves waiting for their other half) for want of a quiet read.
    ModifyCoalescer::Clock::time_point m_last_activity;
    // The last record of any kind, or the last quiet read: the quiet read is timed from it, so
    // that wakes (a watch request, a change of the machine's mount table) do not restart it.
    ModifyCoalescer::Clock::time_point m_last_record;
    std::chrono::milliseconds m_read_timeout{kQuietReadMs};

    // Guarded by mutex (a leaf: nothing is taken under it, the event manager never with it).
    std::vector<std::shared_ptr<Request>> request_queue;
    std::mutex mutex;
    std::condition_variable m_request_cond; // a request was queued or carried out, or news
    int m_mount_fd = -1; // /proc/self/mountinfo, polled for changes of the mount table
    std::map<int, std::map<std::string, std::string>> m_mounts; // root -> MountPointsBelow
    int m_wake_fd = -1; // eventfd written by submit and the state changes to end a wait early
    bool m_state_news = false; // the state changed since the loop last looked at it
};
