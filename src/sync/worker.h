// Worker: a task thread that carries out queued events against the server (uploads, downloads,
// removals, expansions, rescans): its loop takes an event, loads its session, runs the action the
// event calls for and lets the error policy decide whether the event is done, retried or handed
// back; also the control surface (pause, resume, stop, the interruption protocol with the
// message thread) and the working status for get_status.
// Owned by the application's task array (slots 4 and up); outlives its thread (the destructor
// stops and joins it). A kept barrier belongs to the message thread and is signalled before the
// message thread may let it go. The services it is given must outlive it.
// Thread-safe: m_lock guards the current-event info and the kept barrier (lock order: m_lock,
// then the task's state mutex, then the barrier's mutex); the abort flag is atomic, and it is
// changed under m_lock wherever the state decides its value (Stop, beginJob). Everything else
// (context, cached transfer, counters) belongs to the worker's own thread.
//
// States (the Task state as a worker reads it), from -> to [function]:
//   STOP  -> RUN    [Task::Run]
//   RUN   -> PAUSE  [Pause: takes no new event; the job in hand goes on unless aborted]
//   PAUSE -> RUN    [Resume: last error cleared]
//   RUN   -> STOP   [Stop: abort flag set, the loop ends]
//   PAUSE -> STOP   [Stop]
// Job (the current-event info, m_job.sess_id), from -> to [function]:
//   idle (0) -> busy   [beginJob, when an event is taken: abort flag cleared, but only in RUN:
//                       a Stop that came after the event was taken must still abort it; the
//                       flag is not cleared again before the action, so an interruption that
//                       comes while the context loads is not lost]
//   busy     -> idle   [endJob after every action; AfterTask when the loop ends, also by a throw]
//   any      -> any    [barrierCheckpoint at the top of every loop turn and in AfterTask: a
//                       kept barrier is signalled once and forgotten]
// Expansions and rescans are taken with an idle job: no interruption waits for them.
// A barrier is kept only by a worker whose thread runs in RUN or PAUSE: that thread is sure to
// reach a checkpoint (at the latest in AfterTask). A stopped or threadless worker never
// registers, so it cannot hold an interruption's wait for ever.
//
// Held event (context.current_event), from -> to [function]:
//   none  -> held          [GetEvent: pulled from the event manager]
//   held  -> none          [DoneEvent (finished), RedoEvent (back in its queue)]
//   held  -> held (newer)  [DoneEvent: the event manager hands back a newer event of the path]
//   held  -> held          [retry, or an unexpected result: taken again after a pause]
//   held  -> parked        [RunHeldEvent: a small download's file is staged; the event stays
//                           held in a slot of its own while the next one is taken]
//   parked -> none         [FinishParkedDownloads: placed and finished, or back in its queue]
//   held  -> parked        [RunHeldEvent: a plain upload was replied; its row is not committed]
//   parked -> none         [FinishParkedUploads: committed and finished, or back in its queue]
#pragma once

#include "core/file_op.h"
#include "core/rooted_path.h"
#include "core/temp_file.h"
#include "core/unique_fd.h"
#include "core/ustring.h"
#include "daemon/abort_flag.h"
#include "daemon/session_health.h"
#include "daemon/task.h"
#include "sync/basis_digest.h"
#include "sync/item_stamp.h"
#include "sync/lasting_failure.h"
#include "sync/payload_hasher.h"
#include "sync/worker_barrier.h"
#include "sync/worker_context.h"
#include "wire/pobject.h"
#include "wire/pstream.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class Channel;
class EventManager;
class EventFilters;
class FilterDB;
class FileList;
class FileEventDB;
class BlackList2;
class WhiteListCpp;
class ForceHashCheckListCpp;
class ResumeTransMgr;
class WorkerActions;
struct ConnectionInfo;

class Worker : public Task {
public:
    enum WorkingType { W_TYPE_NONE = 0, W_TYPE_UPLOAD = 1, W_TYPE_DOWNLOAD = 2 };

    // Which busy workers an interruption is for. A set member with id 0 matches every busy
    // worker.
    struct AbortFilter {
        uint64_t sess_id = 0;
        uint64_t conn_id = 0;
        bool sess_id_set = false;
        bool conn_id_set = false;
    };

    using Barrier = WorkerBarrier;

    // What the worker is busy with; sess_id 0 means idle (or busy with an expansion or a rescan,
    // which no interruption waits for).
    struct Job {
        uint64_t sess_id = 0;
        uint64_t conn_id = 0;
        ustring path;
        WorkingType type = W_TYPE_NONE;
    };

    using ProcessEvent_T = Job;
    using EventContext = WorkerEventContext;

    // What a finished event reports to the tray application and the file manager.
    enum NotifyEventType {
        NOTIFY_NONE = 0,
        NOTIFY_FILTERED = 1,
        NOTIFY_SERVER_MODIFY = 2,
        NOTIFY_SERVER_REMOVE = 3,
        NOTIFY_CLIENT_MODIFY = 4,
        NOTIFY_CLIENT_REMOVE = 5,
        NOTIFY_READ_ONLY = 6,
    };

    // Action codes of the error policy.
    // ACTION_SET_ASIDE: the event failed the same lasting way kSetAsideAfter times in a row (or
    // again after it was set aside): it waits out of the queue (EventManager::SetAside).
    enum { ACTION_DONE = 0, ACTION_RETRY = 1, ACTION_RETURN_EVENT = 2, ACTION_SET_ASIDE = 3 };
    // What the user interface is told about a failure.
    enum ErrorType { ERR_NONE = 0, ERR_SESSION = 1, ERR_CONNECTION = 2, ERR_FILE = 3 };

    // The process-wide objects a worker works with; a null member means the process's own.
    // Tests give their own, and shorter pauses.
    struct Services {
        EventManager* events = nullptr;
        Registry* registry = nullptr;
        ConnectionManager* connections = nullptr;
        ResumeTransMgr* resume = nullptr;
        WorkerActions* actions = nullptr;
        FilterDB* filter_db = nullptr;
        // Seconds the loop waits before a retry and after a hand-back. With no event ready it
        // sleeps until news or the next set-aside event is due, and a paused one until it is
        // resumed or stopped; idle_wait 0 keeps it from sleeping when idle (tests that drive
        // the loop).
        unsigned idle_wait = 1;
        unsigned retry_wait = 3;
        unsigned redo_wait = 2;
        // A retry after failures for the connection waits retry_wait, then twice that at each
        // further failure in a row, up to this (the steps of a set-aside event's pause).
        unsigned most_retry_wait = 600;
        // Small files downloaded one after another are made durable together (see
        // FinishParkedDownloads); false finishes each on its own.
        bool batch_downloads = true;
        // Plain uploads replied one after another have their rows committed together (see
        // FinishParkedUploads); false commits each on its own.
        bool batch_uploads = true;
    };

    // Results in a row after which the policy stops trying an event on this worker.
    // An event that keeps failing with a code that may last is set aside instead of handed back.
    static constexpr int kSysErrorLimit = 3;        // the fourth ERR_SYS hands it back
    static constexpr size_t kPatchErrorLimit = 2;   // the third failed patch hands it back
    static constexpr int kUnexpectedLimit = 5;      // the fifth unexpected result hands it back
    static constexpr unsigned kSetAsideAfter = 3;   // the third lasting failure sets it aside
    // The server's versions of a path not listed for the connection this many times in a row
    // while nothing else failed for it: the question stays open (OnlyOurUploadsBetween).
    static constexpr unsigned kOpenQuestionAfter = 3;

    Worker(TaskManager* owner, TaskContext* ctx);
    Worker(TaskManager* owner, TaskContext* ctx, const Services& services);
    ~Worker() override;

    // State PAUSE. 0.
    int Pause() override;
    // Last error 0, then state RUN. 0.
    int Resume() override;
    // Abort flag set, then state STOP. 0.
    int Stop() override;
    // Sets the abort flag to abort (the running transfer, channel and file reads give up). 0.
    int SetAbort(bool abort) override;

    // The interruption: when the worker is busy with an event of a session and matches filter,
    // its abort flag is set and, with a barrier, it registers there and keeps the barrier until
    // its next barrierCheckpoint(), provided its thread runs and its state is RUN or PAUSE.
    // Idle and non-matching workers do nothing.
    void SetAbort(const AbortFilter& filter, Barrier* barrier);

    // The working status for get_status: zeros, "" and W_TYPE_NONE while PAUSE or STOP;
    // otherwise the current job's session, path and type, and the bytes of the file data in
    // transfer (0 and 0 unless the transfer stream is inside the member "file.file.data").
    void GetWorkingStatus(uint64_t& session_id, ustring& path, WorkingType& type, uint64_t& sent,
                          uint64_t& total_size);

    // The loop's own steps, public so that the event handling built on this class and the
    // interruption tests drive them the same way.
    // Takes on a job: the abort flag of the last job is cleared while the state is RUN, and left
    // set otherwise (a Stop or Pause that raced with taking the event keeps its effect).
    void beginJob(const Job& job);
    // Back to idle.
    void endJob();
    // Top of every loop turn (also while paused): signals a kept barrier once and forgets it.
    void barrierCheckpoint();

    bool isAborted() const { return m_abort.isSet(); }
    int getLastError() const;

    // ---- Current-event info (any thread; under m_lock) -------------------------------------
    void SetCurrentProcessEventInfo(uint64_t connection_id, uint64_t session_id,
                                    const ustring& path, WorkingType type);
    void GetCurrentProcessEventInfo(ProcessEvent_T& out) const;
    void ClearCurrentProcessEventInfo() { endJob(); }
    // From the held event: cleared for an expansion or a rescan; else its session, path, the
    // session's connection when the context knows it, W_TYPE_NONE. Clears the abort flag as
    // beginJob does.
    void AdjustCurrentProcessEventInfo();
    void NotifyAbortDone() { barrierCheckpoint(); }

    // ---- The loop's steps (the worker's thread; public so tests drive them one by one) -----
    // 0 with an event held, -1 when none is ready (context cleared).
    int GetEvent();
    // 0 when the action may run; -1 when the event was finished or handed back here.
    int UpdateContext();
    // Runs the action the held event calls for; its shared error code.
    int ProcessEvent();
    // One turn of the loop after the pause and stop checks: take, load, act, decide. False
    // when no event was ready. Small file downloads that come one after another are parked
    // once their file is staged and finished together within the turn, and so are plain
    // uploads once replied (their rows committed together): no turn ends with anything parked.
    bool RunOnce();
    // ProcessDownloadFile's (and UploadLocal's) result for an item parked with its batch (never
    // an error code).
    static constexpr int kParkedForBatch = 1000;
    // Files from this size on are placed on their own: their data, not the fsync, takes the
    // time.
    static constexpr uint64_t kParkBelowBytes = 1u << 20;
    // Downloads (or uploads) finished together at most.
    static constexpr size_t kBatchMost = 32;

    // ---- Error policy and completion --------------------------------------------------------
    // The action code for an action's result (ACTION_*, or -1 for an unexpected code).
    int HandleError(int code);
    // Sets retry_pause for a retry of the held event after code (the connection's failures in
    // a row make it grow; the log says how long).
    void ScheduleRetry(int code);
    // 0 when the event is finished; -1 when a newer event of the path is now held.
    int DoneEvent();
    // The held event back to its queue, the context cleared, then the hand-back pause.
    void RedoEvent();
    // The same without the pause.
    void HandBackHeldEvent();
    // The recent-file report for type. 0.
    int NotifyEvent(NotifyEventType type);
    // The tray application's locked_file notice of the held event (code: why). A failure is
    // logged by the sender.
    void ReportLockedItem(int code);
    // Whether the held event's failure (code) is lasting (set in lasting, so that the policy's
    // own report is left to the set-aside one); ACTION_SET_ASIDE when the event is to be set
    // aside now, else -1.
    int JudgeLasting(int code, bool& lasting);
    // The held event failed all its tries with code (the limits above), or failed again with
    // it after it was set aside for that: ACTION_SET_ASIDE when it is to be set aside now (its
    // path and code may last), else -1 and the policy hands it back as before. A failure the
    // worker has no rule for must not hold the session's other changes (a syncer pulls no more
    // while one server change is queued).
    int SetAsideFailingEvent(int code);
    // Marks the current event to be set aside with code and reason; ACTION_SET_ASIDE.
    int MarkSetAside(int code, const ustring& reason);
    // Whether the held event was set aside before for failing every try with code.
    bool FailedEveryTryBefore(int code);
    // Sets the held event aside (one log line per pause step, the tray application told once
    // per path); a newer event of the path is held instead when one came meanwhile.
    void SetAsideHeldEvent();
    // Whether the held event's failure (code) comes from the session folder itself: it cannot
    // be written, or its disk is full. Then the session is held (SessionHealth), the tray
    // application is told when the hold is new, and true is returned: the event goes back to
    // its queue untried. A success (code ERR_OK) ends a hold of the session.
    bool JudgeSessionFault(int code);
    // Whether the session of the held event is held and its pause not over (a folder that
    // cannot be written is looked at again first: a hold whose cause went ends at once).
    bool SessionHeld();
    // Whether the held event lies at or below a folder with a mount note (see
    // sync/medium_hold.h): a server event below a folder whose medium is not mounted is set
    // aside until it is mounted again, a local one below any noted folder finished unsent (its
    // rescan compares the folder). True when so.
    bool HoldForMissingMedium();
    // A folder removed here that holds a folder whose medium is missing: the held folder and
    // the folders above it stay on the server, every other recorded item below the removed
    // folder is removed (queued as removals of its own). True when so (the event is done).
    bool KeepHeldBelowRemoval();
    // Keeps folder judged as revealed as a whole until a comparison recorded its fetches
    // (FileEventDB::holdJudgement), before its mount note goes. False (logged) when it cannot:
    // the note then stays.
    bool HoldJudgement(const std::string& folder);
    // The rescan compares folder as what it shows (its mount note in state is forgotten, what
    // was set aside below it tried again, the tray application told it is synced).
    void SettleMountNote(const std::string& folder, FileEventDB::MountState state);

    // ---- Server requests ----------------------------------------------------------------------
    // One exchange on an open channel; 0 or a negative shared error code.
    int RunProtocol(Channel& channel, uint8_t command, const PObject& request,
                    PObject& response);
    // (Re)connects the channel: TLS first when the connection asks for it, then "connect".
    int RequestChannel(Channel& channel);
    // The runners: a pooled channel, connected when expired, one exchange, back to the pool.
    int ProtoDownload(bool resumable, PObject& request, PObject& response);
    int ProtoRemove(const PObject& request, PObject& response);
    // "list_version": the stored versions of one server path, newest first.
    int ProtoListVersion(const PObject& request, PObject& response);
    // The resumable download exchange: a token first unless the request carries one.
    int ProtoResumeDownloadObject(Channel& channel, PObject& request, PObject& response);
    // The token request of a resumable transfer ("resume_get_token" for the session's view).
    PObject TokenRequest();
    // Sends the next transfer's token request ahead on the channel (see SendAhead); a channel
    // that cannot send it is closed.
    void AskTokenAhead(Channel& channel);
    // The non-resumable upload exchange (command 23): folder or file by "is_dir".
    int ProtoUploadObject(Channel& channel, const PObject& request, PObject& response);
    int ProtoUploadFile(Channel& channel, const PObject& request, PObject& response);
    int ProtoUploadDirectory(Channel& channel, const PObject& request, PObject& response);
    // A PStream result as a shared error code (the abort flag comes first).
    int streamErr2DaemonErr(int stream_result);
    // Deletes the object's payload files that lie in the working folder, then nulls it.
    void ClearPObject(PObject& object);
    // The cached request and reply with their files, and the signature file.
    void ClearCache();
    // Forgets the cached transfer without deleting anything (the resume cache may own it).
    void ResetResumeInfo();

    // ---- Block preparation of an upload and the shared local-item checks --------------------
    // Decides how the file's content travels (referred, delta, whole) and fills "file" of the
    // request; the new block signature goes to `signature`. 0; -3 to retry; -1 when the file
    // changed while it was read. item_fd: the item as the caller opened it below the session
    // folder, not yet read (it is read from there, not opened again); -1 opens it here. at: the
    // item's folder as the caller opened it (the looks at the item go through it); null looks
    // by the path. named_after_read, when given, is set to whether the content was read and the
    // path found to still name the file read (resolved again after the read).
    int PrepareFileBlock(PObject& request, TempFile& signature, int item_fd = -1,
                         const RootedItem* at = nullptr, bool* named_after_read = nullptr);
    int PrepareMtime(const FILE_INFO& info, const DBFileInfo& row, PObject& request);
    // item: the item's status as read through the caller's descriptor of it; null reads it
    // below the session folder.
    int PrepareExecBit(const DBFileInfo& row, PObject& request, const struct stat* item = nullptr);
    // Whether the local item differs from its stored row (an empty hash skips the hash test);
    // the item is the event's, or the one at rel (session-relative) for the force-hash test.
    bool LocallyModified(const FILE_INFO& info, const DBFileInfo& row, const ustring& hash);
    bool LocallyModified(const FILE_INFO& info, const DBFileInfo& row, const ustring& hash,
                         const ustring& rel);
    // The weak check of the file at rel as `now` shows it against its row: kSame when size,
    // time and type say it is the synced content (it need not be read), kRacy when they do but
    // the row was written in the second of the file's last change (its content decides),
    // kChanged otherwise (no synced row included).
    enum class WeakCheck { kChanged, kRacy, kSame };
    WeakCheck WeakCheckOf(const FILE_INFO& now, const DBFileInfo& row, const ustring& rel);
    // The same for the file at rel with the size and time a listing showed, against its row in
    // the event database (kChanged when it has none or it cannot be read).
    WeakCheck WeakCheckOfFile(const ustring& rel, uint32_t mtime, uint64_t size);
    // Whether the item at rel, as `now` shows it, still holds what its row records: the weak
    // check, and for a row written in the second of the file's last change its content.
    bool HoldsRecordedContent(const FILE_INFO& now, const DBFileInfo& row, const ustring& rel);
    // The same for the file at rel with the size and time a listing showed.
    bool HoldsRecordedContent(const ustring& rel, uint32_t mtime, uint64_t size,
                              const DBFileInfo& row);
    // 1 when the base name (of the event's path, or of rel) is on the force-hash-check list, 0
    // when not, -1 for "/".
    int TestForceHash();
    int TestForceHash(const ustring& rel);
    // The whole-file MD4 of path (hex). 0, or -1 (also when aborted).
    int CalculateMD4(const ustring& path, ustring& hash);
    // Test hook, set by tests only: runs in PrepareFileBlock once the content has been read and
    // before the file is checked for changes (a test writes to the file there).
    static inline void (*s_afterBlockRead)(Worker& worker) = nullptr;

    // ---- Expansion, subfolder rescans and rescans (the walking actions) --------------------
    // An F_EXPAND folder: an upload event for everything below it. 0, or -1 when interrupted.
    // A folder made here by a download (F_MADE_HERE) leaves out the files whose rows the weak
    // check and the execute bit find them to be: the daemon put them there itself.
    int Expand();
    // A subfolder-rescan event: the local and/or server reconciliation of the folder's children.
    int ExpandDeleteEvent();
    int ExpandLocalDeleteEvent(const ustring& path);
    int ExpandServerDeleteEvent(const ustring& path, unsigned long long sess_id,
                                unsigned long long sync_id);
    // After a finished subfolder rescan: the event the folder itself still needs.
    void CreateDirSelfEvent();
    // Hands the held event from the step `from` to the step `to` and runs `step`, its result.
    // Two steps that hand an event to each other (the removal and the folder comparison) would
    // do so without end on an item that looks different to each of them, so one hand-over runs
    // at a time: a second one while it runs is refused, and the event is settled as it is
    // (ERR_OK: nothing sent, nothing forgotten), with the reason in the log; the item's next
    // change or a rescan brings it again.
    int HandOver(const char* from, const char* to, const std::function<int()>& step);
    // Test hook, set by tests only: runs as a hand-over begins, before `to` runs.
    static inline void (*s_onHandOver)(Worker& worker, const char* to) = nullptr;
    // One event of the current session for path (the queueing result).
    int PushUploadEvent(const ustring& path, bool is_dir);
    // A file that changed under its own upload is sent again: queued now, unless the detector
    // holds writes of it still coming (written without a close), whose report then sends it once
    // they pause. why names the step for the log.
    void PushUploadAgain(const ustring& path, bool is_dir, const char* why);
    int PushRemoveEvent(const ustring& path, bool is_dir);
    // Notes the removal of path in the session's event database, so that a merge after a kill
    // sends it instead of bringing the item back; a failure is logged, naming `who`.
    void NoteRemoval(const ustring& path, const char* who);
    int PushDownloadEvent(const ustring& path, bool is_dir);
    // An F_RESCAN folder: the disk compared with the records. 0, or -1 when interrupted or
    // when the comparison could not be made safely (nothing derived from what was not seen).
    int Rescan();
    // Test hook, set by tests only: runs in a rescan's comparison once a recorded item missing
    // on disk is judged (session path), before the comparison takes its next step.
    static inline void (*s_afterJudged)(Worker& worker, const std::string& path) = nullptr;
    int CompareFileList(const ustring& root, const FileList& fs_list, const FileList& db_list,
                        bool do_merge);
    int BuildLocalFileListWithoutResursive(const ustring& path, FileList& list);
    int TestFilteredDeleteEvent(unsigned long long sess_id, const ustring& path, bool is_dir);

    // ---- Upload of local changes and the server-side removal --------------------------------
    // A local change to the server. 0 when finished (uploaded or nothing to do), the filter's
    // 0 for a filtered item, kParkedForBatch when the loop parks the replied upload for its
    // row to be committed with the batch's, or a negative shared error code.
    int UploadLocal();
    // 1 when the name may go to the server, 0 when the item was renamed away, -3 on failure.
    int TestBaseNameConflict(const ustring& base_name);
    bool IsUploadLocalFakeEvent(const FILE_INFO& info, const DBFileInfo& row);
    bool IsUploadLocalFakeRequest(const DBFileInfo& row, const PObject& request);
    int CommitDatabaseUpload(const PObject& request, const PObject& reply, const DBFileInfo& row,
                             const ustring& sign_file);
    // The row a replied upload commits (what CommitDatabaseUpload writes).
    DBFileInfo UploadRecord(const PObject& request, const PObject& reply, const DBFileInfo& row,
                            const ustring& sign_file) const;
    // at: the item's folder, still where its path leads (the look goes through it); null looks
    // by the path.
    int CheckLocalModification(const PObject& request, const PObject& reply,
                               const RootedItem* at = nullptr);
    // After an upload's row is committed: what changed during the send is queued again (sent
    // is what went out, written whether the descriptor saw a write, row the row before it, at
    // as CheckLocalModification takes it).
    void AfterUploadCommitted(const PObject& sent, bool written, const DBFileInfo& row,
                              const RootedItem* at = nullptr);
    // The upload runner (resumable above the size boundary) and its resumable exchange.
    int ProtoUpload(bool resumable, PObject& request, PObject& reply);
    int ProtoResumeUploadObject(Channel& channel, PObject& request, PObject& reply);
    // A local removal to the server. 0 when finished, else a negative shared error code.
    int RemoveRemote();
    // Sends the removal of the recorded item at the current path (its sync and max ids) and
    // forgets its records when the server no longer has it (`forgotten`). 0, or a negative
    // shared error code; a folder newer on the server stays recorded and is rescanned.
    int RemoveRecordedItem(bool& forgotten);
    // The highest recorded folder above path that is gone from the disk, with every folder
    // between; empty when the parent is here (or not recorded, or cannot be looked at).
    ustring RecordedFolderGoneAbove(const ustring& path);
    // The folders above path (session-relative), nearest first, each given to visit with what
    // the records hold of it (found: 1 a row, 0 none, -1 unread, logged there); visit says
    // whether to go on up. The session folder itself is not visited.
    void WalkRecordedParents(
        const ustring& path,
        const std::function<bool(const ustring& parent, int found, const DBFileInfo& row)>& visit);
    // Sends the removal of path (session-relative) with the record's sync and max ids, so the
    // server removes it only while nothing at or below it is newer than the record. 0 with the
    // reply's error code in code (0: removed), or the runner's negative result.
    int SendRemoval(const ustring& path, const DBFileInfo& record, uint32_t& code);
    // The folder at path is gone here and the server refused its removal (something below is
    // newer): an edit made elsewhere wins over the deletion, item by item. Every recorded item
    // at and below path, contents before their folder, is removed on the server by its own
    // record's ids; a file the server refuses loses its record and is downloaded, a folder it
    // refuses keeps its record and is downloaded (made here again). An item found here again
    // stops the work: its own events deal with it. 0, or a negative shared error code (what
    // was settled stays settled; a retry goes on from there).
    int RemoveByRecords(const ustring& path);
    // Whether the item recorded at path (of the recorded kind) is here: 1 it is, 0 it is not
    // (missing, the other kind now, a link or special file in its place or on the way: never
    // followed), or a negative errno when that cannot be told (a folder on the way cannot be
    // read).
    int RecordedItemHere(const ustring& path, bool is_dir) const;

    // ---- Download of server changes and the local removal ----------------------------------
    // Results of TestDownloadConflict.
    enum DownloadConflict {
        DL_NO_CONFLICT = 0,     // the local item is the basis (or nothing, and nothing recorded)
        DL_CONFLICT = 1,        // changed since the basis and unlike the incoming version
        DL_SAME_AS_INCOMING = 2, // already the incoming version
        DL_BASIS_VANISHED = 3,  // a row, but nothing at the path
        DL_CHECKSUM_FAILED = -3,
    };
    // A server change to the local folder. 0 when finished, or a negative shared error code.
    int DownloadRemote();
    // `at`, when open, holds the item's folder as the download opened it: the mode of the file
    // the new content replaces is read through it.
    int ProcessDownloadFile(PObject& response, TempFile& sign_file, const RootedItem* at = nullptr);
    // The staged new file (staged_fd, new_rel below the session folder) put in place of the
    // event's item: the conflict test, its folders, the item looked at again, the fsync (unless
    // staged_synced), the rename, then the folder's fsync, or its item path added to
    // folders_to_sync for the caller to sync once. placing_noted: the placing is recorded
    // already (PlacingFor, by the batch), so only a failure touches the record. 0, or an error
    // code with the staged file removed.
    int PlaceStagedFile(PObject& response, int staged_fd, const std::string& new_rel,
                        const ustring& new_file, bool staged_synced,
                        std::vector<std::string>* folders_to_sync, bool placing_noted);
    // Removes a staged file (new_rel below the session folder; new_file names it in the log).
    void DiscardStaged(const std::string& new_rel, const ustring& new_file);
    // After a placing by copy (the item's folder on another file system): its folder synced,
    // then the staged file removed. 0.
    int PlacedByCopy(const std::string& new_rel, const ustring& new_file);
    // A staged file that could not be placed goes to the recycle folder for local reuse, unless
    // the recycle folder holds its content already (then the caller discards it).
    void KeepForReuse(const ustring& new_file, unsigned long long size, const ustring& hash,
                      const ustring& mac_hash);
    // fsync of the folder of each item path below the session folder, once per folder.
    void SyncFoldersOf(const std::vector<std::string>& placed);
    // The download's end once placing gave `placed`: the row committed on success. The
    // action's result.
    int FinishDownloadPlacing(int placed, bool is_dir, const PObject& reply,
                              const DBFileInfo& basis, const ustring& sign_file, bool whole_file);
    // What placing gave, before any row: ERR_OK when the download is to be recorded, else the
    // download's result (logged).
    int PlacedOutcome(int placed, bool is_dir);
    // A download's row is committed: what the worker keeps of it is updated, and an item the
    // user removed once it was placed is queued for removal.
    void DownloadRecorded(bool whole_file);
    // The current event's file, recorded and gone from the disk, was removed by the user: its
    // removal is noted now and queued when the event is done (why: logged).
    void QueueRemovalOfGone(const char* why);
    // Whether an absence at path (a session path) may not be the person's yet: missing items
    // are being fetched back, or a mount note (a revealed or held folder, or another folder in
    // the session folder's place) is open at or above it. A failed look reads as pending
    // (logged).
    bool AbsenceJudgementPending(const ustring& path);
    // The current server event's item is missing here: whether the absence is the person's
    // removal, judged as the start's rescan judges a recorded item missing (MergeGuard) on
    // basis, its row before anything is written: seen going, or missing once the start's rescan
    // has run, it is; one the daemon did not see happen that the person's choice or the facts
    // fetch back (the start with "sync_mode" 0, the fetch-back mark, a mount note, an
    // unfinished judgement) is not. Without a row of its own the topmost recorded folder gone
    // above it is judged; with neither, nothing recorded went, and the absence is taken as the
    // person's.
    bool RemovedByThePerson(const DBFileInfo& basis);
    // The same judgement for the recorded item at path (is_dir: recorded as a folder), whose
    // place something else took: true when its going is the person's act.
    bool AbsenceIsThePersons(const ustring& path, bool is_dir);
    // Something of the other kind (now_dir: a folder) stands where the recorded item at path
    // was, and the person is not known to have replaced it: it is the person's new item beside
    // the share's, kept under a conflict name (the daemon's own rename, a folder with all it
    // holds) and queued for upload under it. The recorded item is the caller's to fetch back.
    // True when it was moved aside (a failure is logged).
    bool KeepNewKindAside(const ustring& path, bool now_dir);
    // The recorded item at path (is_dir: a folder; with_contents: with everything recorded
    // below it) is fetched back, its absence or its replacement not being the person's act (why,
    // for the log): each fetch is recorded now (a kill leaves the next start fetching it again)
    // and queued as a forced download when the event is done.
    void FetchBack(const ustring& path, bool is_dir, bool with_contents, const char* why);
    // The nearest folder above path that is recorded as a synced file and is a folder here now;
    // empty when there is none (or it cannot be looked at).
    ustring FileRecordedAbove(const ustring& path);
    // `opened_new`, when given, receives new_file opened for reading when it is the payload
    // this call opened and checked (a whole file); it stays empty otherwise.
    int PrepareDownloadFile(const PObject& response, ustring& new_file, TempFile& sign_file,
                            UniqueFd* opened_new = nullptr);
    int ProcessDownloadDirectory(PObject& response);
    // `opened`, when 0 or more, is the target already opened (never through a link): the
    // change goes through it instead of a new walk to the target; negative: none. `at`, when
    // open, is the item's folder, through which the replaced file's mode is read.
    int UpdatePermission(const ustring& target, PObject& response, int opened = -1,
                         const RootedItem* at = nullptr);
    int UpdateExecBit(const ustring& target, const PObject& response, int opened = -1,
                      const RootedItem* at = nullptr);
    int UpdateModifyTime(const ustring& full_path, const PObject& response, int opened = -1);
    void AdjustMtimeForMSDOS(PObject& response);
    bool IsDownloadRemoteFakeEvent(const Event& server_event, const FILE_INFO& local_info,
                                   const DBFileInfo& db_info);
    int CommitServerEvent(const Event& server_event, const FILE_INFO& local_info,
                          const DBFileInfo& db_info);
    // `at`, when open, is the item's folder: the first look at the item goes through it.
    int MergeEvent(const RootedItem* at = nullptr);
    // The current server event is an upload of ours the server took without our recording it
    // (sent with modification time sent_mtime): its row is written as synced, then the item as
    // it is now is compared with it and a local removal or change is queued to follow. An item
    // missing here whose absence is not the person's removal (RemovedByThePerson, judged on
    // basis, its row before) is fetched back instead (FetchBack). what says how it was
    // known for ours, for the log.
    int TakeOwnUpload(const FILE_INFO& local, const DBFileInfo& basis, uint32_t sent_mtime,
                      const char* what = "an upload of ours whose reply was never recorded");
    // Whether the current server event (a file at a sync id above the row's) holds content this
    // daemon synced or sent for the path (worker_own_content.cpp): 1 with the modification
    // time to record and how it was known, 0, kOwnContentDisputed (content of ours, but the
    // server shows another client's version between, or cannot tell: the conflict rule judges
    // it over the whole version), or a negative shared error code (logged).
    // local: the item as it is now.
    static constexpr int kOwnContentDisputed = 2;
    int OwnContentOnServer(const FILE_INFO& local, const DBFileInfo& basis, uint32_t& mtime,
                           const char*& what);
    // Whether the server's versions of the current path show nothing between the row's version
    // and the event's but uploads of ours in flight (none at all unless uploads_between): 1, 0
    // (also when the server cannot list them, and when it dropped the connection at this
    // question kOpenQuestionAfter times in a row: an open question), or the request's negative
    // result (logged).
    int OnlyOurUploadsBetween(const DBFileInfo& basis, bool uploads_between);
    bool CanMergeExecBit();
    // 0 when placed from local content; kNoSpaceToPlace when its folder's file system (another
    // one, a mount point) has no room for it: fetching it would not help either.
    int PrepareFileFromLocal();
    static constexpr int kNoSpaceToPlace = -2;
    // known_md4: the local file's MD4 when already known for the status just taken.
    int TestDownloadConflict(const FILE_INFO& local_info, const DBFileInfo& db_info,
                             const PObject& response, const ustring* known_md4 = nullptr);
    int HandleDownloadConflict(const PObject& response);
    int HandleDownloadPatchError(const PObject& response);
    int CommitDatabaseDownload(const PObject& response, const DBFileInfo& dbinfo,
                               const ustring& sign_file);
    // The path's new synced row as CommitDatabaseDownload writes it, into row. 0, or -1
    // (logged) for a reply that cannot be recorded.
    int BuildDownloadRow(const PObject& response, const DBFileInfo& dbinfo,
                         const ustring& sign_file, DBFileInfo& row);
    // The filter database's rows of the path and below it go (it is synced now). 0 or -1
    // (logged).
    int ForgetFilteredRows(const ustring& path);
    // ---- Downloads being placed (worker_placing.cpp) ----
    // The record of placing the reply's file at the current event's path: the reply's
    // content, or the row's where the reply keeps it.
    FileEventDB::Placing PlacingFor(const PObject& response) const;
    // The placings of the parked downloads about to be placed, recorded in one transaction;
    // a path that holds a record already keeps it (the conflict test may need it) and is
    // recorded on its own when placed. Each item recorded is marked placing_noted; a failure
    // (logged) marks none.
    void NoteParkedPlacings();
    // Records that the current event's file is about to be placed with this content and
    // version, before its rename: ERR_OK, or ERR_SYS (logged) and nothing may be placed.
    int NotePlacing(uint64_t size, const ustring& checksum, uint64_t sync_id, uint64_t max_id);
    // The placing recorded did not happen: its record goes (a failure is logged).
    void ForgetPlacing();
    // The folders missing on the way to rel (below the session folder), topmost first: those a
    // placing there makes.
    std::vector<ustring> FoldersMissingAbove(const ustring& rel);
    // The records of the folders a download makes, each at the version of the reply whose
    // placing makes it.
    std::vector<FileEventDB::Placing> FolderPlacings(const std::vector<ustring>& folders,
                                                     const PObject& response);
    // A folder that a folder placing record names, made by a download whose rows a kill lost:
    // its row is written (with the record's version) and it is judged by it. 1, or -1 (logged).
    int RecordPlacedFolder(const ustring& rel, uint32_t mtime, const FileEventDB::Placing& placing);
    // The placing record of rel: 1 found (in placing), 0 none, -1 unread (logged).
    int PlacingAt(const ustring& rel, FileEventDB::Placing& placing);
    // The one answer to "is the file at rel the server's version placed there?": whether the
    // file (below the session folder, size bytes as listed) holds the content placing recorded.
    // With known_md4 (the file's MD4, already read) nothing is read again; otherwise it is read
    // whole without its state changing meanwhile, and signature, when given, receives its
    // signature. 1, 0, or -1 (unreadable, logged).
    int PlacedVersionAt(const ustring& rel, uint64_t size, const FileEventDB::Placing& placing,
                        const ustring& signature = ustring(),
                        const ustring* known_md4 = nullptr);
    // A file that a placing record names (without a row, or with the previous version's), as a
    // listing shows it: its row is written when it still holds the recorded content (1); 0 it
    // is the person's; -1 it could not be read or recorded (logged).
    int RecordPlacedFile(const ustring& rel, const FileList::Attribute& attr,
                         const FileEventDB::Placing& placing);
    // RecordPlacedFile (or RecordPlacedFolder) for the item at rel as it stands, when a placing
    // record names it; a written row also becomes the context's record when rel is the current
    // event's path. 1 written, 0 nothing to write, -1 (logged).
    int SettlePlacing(const ustring& rel);
    // A server removal to the local folder (recycled, or kept under a conflict name).
    int RemoveLocal();
    int ProcessRenameRemoveLocal(const FILE_INFO& local);
    int RenameRemoveDirectory();
    int RenameRemoveFile();
    int moveFileToRecycleBin(const ustring& src, unsigned long long size, const ustring& hash,
                             const ustring& mac_hash);
    int RemoveDirectory(const ustring& path) const;
    // Test hook, set by tests only: runs in ProcessDownloadFile and ProcessDownloadDirectory
    // once the conflict with the local item is settled, before the local item is looked at
    // again (checked false) and once more just before the rename into place (checked true).
    static inline void (*s_beforePlace)(Worker& worker, bool checked) = nullptr;
    // Test hook, set by tests only: takes the place of the loop's wait before a retry and is
    // given the pause the loop would wait.
    static inline void (*s_retryWait)(Worker& worker, std::chrono::seconds pause) = nullptr;
    // Test hook, set by tests only: runs in ProcessDownloadDirectory right after the folder is
    // made, before its mode is set.
    static inline void (*s_afterMade)(Worker& worker) = nullptr;

    // ---- The session folder itself ----------------------------------------------------------
    // 0 when the session folder is there and can be listed. Otherwise the session is stopped the
    // way the detector stops a session whose folder it lost (its queued local changes dropped,
    // "Sync Folder is miss" to the tray application) and ERR_SYNCFOLDER_MISS is the result: no
    // removal or download may be derived from a folder that cannot be seen.
    int CheckSessionRoot(const char* why);
    // The stop alone, for a caller that found the folder gone by other means; loss says why,
    // as the tray application is told.
    void SessionRootLost(const char* why, FolderLoss loss = FolderLoss::kGone);
    // Why, for a session folder that is there but is not the one the session was added with.
    static constexpr const char* kRootReplaced =
        "is no longer the folder the session was added with (a link or another folder stands "
        "in its place)";

    // ---- Accessors for the actions (the context's values, copied) ---------------------------
    EventContext& getContext() { return context; }
    const Event& currentEvent() const { return context.current_event; }
    ustring GetPath() const { return context.current_event.m_path; }
    ustring GetFullPath() const { return context.full_path; }
    ustring GetWorkingDirectory() const { return context.working_directory; }
    ustring GetSignDirectory() const { return context.sign_directory; }
    ustring GetRecycleBinDir() const;
    ustring GetLocalWatch() const { return context.root_entry.local_path; }
    ustring GetRemoteWatch() const { return context.root_entry.remote_path; }
    uint64_t GetViewId() const { return context.root_entry.view_id; }
    uint64_t GetNodeId() const { return context.root_entry.node_id; }
    const ConnectionInfo& GetConnectionInfo() const;
    FileEventDB* GetEventDatabase() const;
    BlackList2* GetBlackList() const;
    WhiteListCpp* GetWhiteList() const;
    ForceHashCheckListCpp* GetForceHashCheckList() const;
    // Status of the event's path below the session root (never through a link). 0 or -1.
    int GetFilesystemInfo(FILE_INFO& info) const;
    // The path's record: store, or forget it with everything below. 0 or -1 (logged).
    int UpdateDatabaseInfo(const DBFileInfo& record);
    int RemoveDatabaseInfo();
    // The same for any path of the session: its records and filtered-item rows, and below.
    int RemoveDatabaseInfo(const ustring& path);

    AbortFlag& abortFlag() { return m_abort; }
    const BasisDigest& basisDigest() const { return m_basis_digest; }
    PStream& transStream() { return m_stream; }
    EventManager& events() const;
    Registry& registry() const;
    ConnectionManager& connections() const;
    ResumeTransMgr& resumeCache() const;
    WorkerActions& actions() const;
    FilterDB& filterDb() const;
    const Services& services() const { return m_services; }

    // ---- Worker-thread state the actions share with the loop --------------------------------
    EventContext context;
    PObject cached_request;
    PObject cached_response;
    ustring resume_token;
    ustring upload_sign_file;
    int sys_err_count = 0;
    size_t patch_err_count = 0;
    int unexpected_count = 0;
    // The event (session, path) sys_err_count and unexpected_count count for: a batch finishes
    // several events one after another, and one event's failures must not count for the next.
    std::pair<uint64_t, std::string> m_counted_event;
    // Failures for the connection in a row of the counted event (FailedForTheConnection), and
    // the pause the loop waits before the retry HandleError chose: it grows with them.
    unsigned conn_err_count = 0;
    std::chrono::seconds retry_pause{0};
    // Lists of the server's versions that the connection dropped, in a row, for one server
    // event (session, path, sync id). A failure for the connection at any other request of
    // the event starts the count again: then the server is away, not refusing this question.
    struct VersionCuts {
        std::tuple<uint64_t, std::string, uint64_t> event;
        unsigned in_a_row = 0;
        bool this_try = false; // the try's failure was the list's (read by HandleError)
    };
    VersionCuts m_version_cuts;
    // What the action found about a failure (reset before every action), and the lasting
    // failure JudgeLasting found, for SetAsideHeldEvent.
    LastingHint lasting_hint = LastingHint::kNone;
    int set_aside_code = 0;
    ustring set_aside_reason;
    NotifyEventType notify_event_type = NOTIFY_NONE;
    int notify_file_status = -1;
    // Local changes an action found that may be queued only once its own event is done: queued
    // while it is processed, they would merge into that event and be lost in it.
    struct PushAfterDone {
        ustring path;
        bool is_dir = false;
        bool removal = false; // else an upload
        bool fetch = false;   // a forced download (the fetch recorded already)
    };
    std::vector<PushAfterDone> pushes_after_done;

protected:
    void DoTask() override;
    // The loop has ended (returned or thrown): no job any more, and a kept barrier answered.
    void AfterTask() override;

private:
    // The local item as the download's conflict test saw it (present false: nothing is left at
    // the path), so that placing can tell whether it changed since.
    struct LocalSeen {
        bool present = false;
        ItemStamp stamp; // when present
    };
    // HandleDownloadConflict, also saying what it left at the path.
    int SettleDownloadConflict(const PObject& response, LocalSeen& seen);
    // The action's filter test (an EventFilters member) on the event in hand with the shared
    // list; sets notify_event_type. 1 when the event passes, else the test's result (logged
    // under the action's name).
    int PassActionFilter(int (EventFilters::*test)(), const char* action);
    // Logs that the event's item is locked or refused to this process. ERR_LOCKED_FILE.
    int LockedItem();

    // ---- Downloads finished in batches (worker_download_batch.cpp) --------------------------
    // A download whose file is staged, synced by nothing yet, and whose event is still held (in
    // its own slot of the event manager) until FinishParkedDownloads places and records it.
    struct ParkedDownload {
        int slot = 0;
        EventContext context;
        ustring resume_token;
        PObject reply;
        DBFileInfo basis;
        TempFile sign_file;
        bool whole_file = false;
        std::unique_ptr<UniqueFd> staged;
        std::string new_rel;
        ustring new_file;
        // Set while the batch is finished.
        bool synced = false;
        int placed = 0;
        int result = 0;       // the download's result once its row is committed (or not)
        bool has_row = false; // its row is in the batch's commit
        std::vector<PushAfterDone> pushes;
        LastingHint hint = LastingHint::kNone;
        NotifyEventType notify = NOTIFY_NONE;
        // Its file received, its own checks not run yet (RunDownloadTail): the hasher that
        // followed its payload and the folder the item was looked at through go with it.
        bool tail_pending = false;
        std::unique_ptr<PayloadHasher> hasher;
        std::unique_ptr<RootedItem> at;
        // The checks ended without staging the file: placed holds their result, and hint,
        // notify and pushes what they found.
        bool own_result = false;
        // Its placing recorded with the batch's (NoteParkedPlacings).
        bool placing_noted = false;
    };
    // The held event (loaded or not): the action, then what the policy decides.
    void RunHeldEvent();
    // Whether the held event may be parked with the batch in hand.
    bool JoinsBatch(const Event& ev) const;
    // The lowest slot no held or parked event uses.
    int FreeSlot() const;
    // An interruption reached this worker since its job began (abort flag, kept barrier, or a
    // transfer it stopped).
    bool Interrupted() const;
    // The parked downloads' fsyncs back to back, each placed, their folders synced once, then
    // each recorded and finished as the loop finishes an event; one that fails there goes back
    // to its queue and is tried on its own next time. An event held but not yet run is kept.
    void FinishParkedDownloads();
    // Makes the parked download the worker's current event.
    void TakeUpParked(ParkedDownload& item);
    // A small whole file just received is parked before its own checks (hash, mode, time,
    // staging): they run while the server answers the next download (RunDownloadTail from the
    // exchange), or when the batch is finished. At most one waits at a time: the last parked.
    bool CanDeferDownloadTail(const PObject& reply) const;
    void DeferDownloadTail(PObject& reply, const DBFileInfo& basis, const TempFile& sign_file,
                           bool whole_file, std::unique_ptr<RootedItem> at);
    // Runs the checks of the download that waits for them, if any, as its own event (the
    // event in hand keeps its state).
    void RunDownloadTail();
    bool DownloadTailWaits() const;
    // The rows of every parked download placed so far, in one commit; sets each one's result.
    void CommitParkedRows();
    // A placed download's reply no longer names its payload when that is the placed file.
    void ForgetPlacedPayload(ParkedDownload& item);
    // The event in hand back to its queue at once: a failed one to be tried on its own next
    // time, a newer one of a finished path as it is.
    void GiveBackFromBatch(const Event& ev, bool failed);
    // What both batches share (worker_batch_finish.cpp). The event taken but not run yet (it
    // could not join the batch) waits with its transfer state while the batch is finished:
    // SetHeldAside takes it out of the worker, EndBatch puts it back once the batch is done
    // (and pauses once when an item went back to be tried on its own).
    struct HeldAside {
        EventContext context;
        int slot = 0;
        bool holding = false;
        PObject request;
        PObject response;
        ustring token;
        ustring sign_file;
    };
    HeldAside SetHeldAside();
    void EndBatch(HeldAside& held, bool gave_back);
    // Finishes the batch item in hand by its result as the loop finishes any event: done, set
    // aside, or back to its queue. True when it went back to be tried on its own.
    bool FinishBatchItem(int result);
    // The event just parked leaves the worker's hands; the worker stays busy with its session
    // until the batch is finished.
    void LeaveParkedEvent();
    // Parked downloads back to their queues with their staged files gone (the loop ends).
    void DropParkedDownloads();

    // ---- Uploads committed in batches (worker_upload_batch.cpp) ------------------------------
    // A plain upload the server took whose row is not committed yet: its event stays held (in
    // its own slot) and its record in flight stays until FinishParkedUploads commits the rows
    // of the batch together.
    struct ParkedUpload {
        int slot = 0;
        EventContext context;
        DBFileInfo record; // the row to commit
        DBFileInfo row;    // the row before the upload
        PObject sent;
        bool written = false;
        TempFile sign_file; // kept until the row takes it
    };
    // Whether the held event may be parked with the uploads in hand.
    bool JoinsUploadBatch(const Event& ev) const;
    // The rows of the parked uploads committed in one transaction, then each finished as the
    // loop finishes an event; when the commit fails, each goes back to its queue and is tried
    // on its own (its record in flight makes the next pull take the server's version as ours).
    // An event held but not yet run is kept.
    void FinishParkedUploads();
    // Parked uploads' rows committed if they can be, their events back to their queues (the
    // loop ends).
    void DropParkedUploads();

    std::vector<std::unique_ptr<ParkedUpload>> m_parked_uploads;
    ParkedUpload* m_parking_upload = nullptr; // filled by the upload while the loop runs it

    std::vector<std::unique_ptr<ParkedDownload>> m_parked;
    ParkedDownload* m_parking = nullptr; // filled by the download while the loop runs it
    // DoneEvent queues its up-to-date mark with the batch's (see EventManager::QueueSynced)
    // instead of writing it at once.
    bool m_marks_later = false;
    int m_slot = 0;                      // the event manager's slot of the held event
    // Paths given back from a batch (session, path): their next try is not parked.
    std::set<std::pair<uint64_t, std::string>> m_on_its_own;

    Services m_services;

    // Guarded by m_lock.
    Job m_job;
    // The session and connection of the parked downloads while there are any: an interruption
    // for them finds the worker busy even between two events.
    Job m_batch_job;
    Barrier* m_barrier = nullptr; // the barrier this worker registered at, until it signals
    // A transfer of the job in hand ended because of an interruption (which that ending used
    // up): a batch being gathered ends with it.
    bool m_stopped_by_abort = false;
    int m_last_error = 0;
    mutable std::mutex m_lock;

    // Atomic, shared with the channel and file readers of the job in hand.
    AbortFlag m_abort;

    // The transfer stream of the job in hand; GetStatus is safe from any thread.
    PStream m_stream;
    // Hashes a downloaded file's payload as m_stream receives it (see DownloadRemote), so
    // placing it needs no second read.
    // A parked download whose own checks wait for the next exchange takes the hasher with it
    // (see DeferDownloadTail); a spare one is kept so that this costs no allocation per file.
    std::unique_ptr<PayloadHasher> m_payload_hasher = NewPayloadHasher();
    std::unique_ptr<PayloadHasher> m_spare_hasher;
    static std::unique_ptr<PayloadHasher> NewPayloadHasher();
    // The basis of a delta, hashed beside the patch for the conflict test before placing.
    BasisDigest m_basis_digest;

    // ---- Per-file costs of placing downloads -----------------------------------------------
public:
    // A new downloaded file's mode follows the process's umask, read once (the daemon never
    // changes it); a test that changes it calls this so the next file reads it again.
    static void ForgetProcessUmask();

private:
    // The folder where this worker makes the signatures of its downloads before they are
    // recorded: its own inside the sign folder, so that two workers making files at the same
    // time never wait for one folder's lock. Made on first use (ERR_SYS when it cannot be).
    int DownloadSignDirectory(ustring& folder);
    ustring m_download_sign_dir; // the folder DownloadSignDirectory last made

    // The step that handed the held event on, while the step it handed to runs (see
    // HandOver); null otherwise.
    const char* m_handed_over_by = nullptr;
};
