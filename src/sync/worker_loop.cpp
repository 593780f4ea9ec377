// The worker's loop: take an event, load its session, run its action, let the policy decide.
#include "sync/worker.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "core/working_folder.h"
#include "daemon/notifier.h"
#include "daemon/session_health.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "detect/filter_db.h"
#include "detect/session_folder_facts.h"
#include "sync/event_filters.h"
#include "sync/worker_actions.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

namespace {

const char* const kTag = "worker_debug";

// Directory events that only stand for the session folder itself carry none of these bits.
constexpr uint32_t kRootEventBits = Event::F_EXPAND | Event::F_RESCAN | Event::F_SUBDIR_RESCAN_MASK;

} // namespace

void Worker::DoTask() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): Worker (%d) up\n", GetId());
    for (;;) {
        NotifyAbortDone();
        ResetResumeInfo();
        const State state = GetState();
        if (state == STOP) {
            break;
        }
        if (state == PAUSE) {
            // Until resumed or stopped (Wait would return at once while paused and spin).
            WaitWhilePaused();
            continue;
        }
        if (!RunOnce()) {
            ClearCurrentProcessEventInfo();
            // Ended by the next queued or finished event (the event manager wakes the workers
            // it found nothing for) or when the earliest set-aside event comes due: an idle
            // worker does not wake to look for nothing.
            if (m_services.idle_wait != 0) {
                (void)WaitForWakeFor(events().UntilNextDue());
            }
        }
    }
    ClearCache();
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): Worker (%d) down\n", GetId());
}

bool Worker::RunOnce() {
    if (GetEvent() != 0) {
        return false;
    }
    // A parked download is finished with the ones that follow it at once: more are taken while
    // the queue has them ready, up to a batch, and the batch ends at the first event that
    // cannot join it (held, and run once the batch is finished). That event may start a batch
    // of its own (a small download of another session): it is gathered and finished the same
    // way, so that no turn ends with a download parked. A parked event keeps its slot until it
    // is finished, and the next turn pulls into the slot of the event held last.
    bool next_held = true;
    while (next_held) {
        next_held = false;
        RunHeldEvent();
        // Parked uploads gather the same way (never together with downloads).
        while ((!m_parked.empty() || !m_parked_uploads.empty()) &&
               !context.current_event.isValid()) {
            if (m_parked.size() + m_parked_uploads.size() >= kBatchMost || GetState() != RUN ||
                Interrupted()) {
                break;
            }
            m_slot = FreeSlot();
            if (GetEvent() != 0) {
                break;
            }
            const bool joins = m_parked_uploads.empty() ? JoinsBatch(context.current_event)
                                                        : JoinsUploadBatch(context.current_event);
            if (!joins) {
                next_held = true;
                break;
            }
            RunHeldEvent();
        }
        if (!m_parked.empty()) {
            FinishParkedDownloads();
        }
        if (!m_parked_uploads.empty()) {
            FinishParkedUploads();
        }
    }
    return true;
}

void Worker::LeaveParkedEvent() {
    {
        // Busy with the batch's session before the job ends: no interruption for it can find
        // this worker idle while the batch is unfinished.
        std::lock_guard<std::mutex> guard(m_lock);
        m_batch_job.sess_id = context.root_entry.sess_id;
        m_batch_job.conn_id = context.root_entry.conn_id;
    }
    ClearCurrentProcessEventInfo();
    ResetResumeInfo();
    context.clear();
}

void Worker::RunHeldEvent() {
    if (UpdateContext() != 0) {
        return; // finished or handed back while loading
    }
    const Event& ev = context.current_event;
    if (ev.isRescan() || ev.isExpand()) {
        const bool whole_rescan = ev.isRescan() && ev.m_path == "/";
        const uint64_t sess_id = ev.m_sess_id;
        (void)(ev.isRescan() ? actions().Rescan(*this) : actions().Expand(*this));
        // Whatever the walk gave, the event is over: a failed rescan is issued again by its
        // owner, and a failed expansion by the next change of the folder.
        (void)DoneEvent();
        if (whole_rescan) {
            // What the walk queued is counted by the queue from now on.
            SessionHealth::getInstance().NoteRescanDone(sess_id);
        }
        return;
    }
    int action = ACTION_DONE;
    {
        // A path set aside before: its try repeats lines the log holds; the set-aside line
        // after it is the one for this pause step.
        std::optional<Logger::Demotion> quiet;
        if (events().GetStrikes(ev.m_sess_id, ev.m_path).steps > 0) {
            quiet.emplace(Logger::L_INFO);
        }
        lasting_hint = LastingHint::kNone;
        std::unique_ptr<ParkedDownload> parking;
        std::unique_ptr<ParkedUpload> parking_upload;
        if (m_parked_uploads.empty() && JoinsBatch(ev)) {
            parking = std::make_unique<ParkedDownload>();
            m_parking = parking.get();
        } else if (JoinsUploadBatch(ev)) {
            parking_upload = std::make_unique<ParkedUpload>();
            m_parking_upload = parking_upload.get();
        } else {
            // Its try on its own is this one: later changes of the path may join batches again.
            m_on_its_own.erase({ev.m_sess_id, ev.m_path.str()});
        }
        const int rc = ProcessEvent();
        m_parking = nullptr;
        m_parking_upload = nullptr;
        if (rc == kParkedForBatch && parking_upload) {
            parking_upload->slot = m_slot;
            parking_upload->context = context;
            m_parked_uploads.push_back(std::move(parking_upload));
            LeaveParkedEvent();
            return;
        }
        if (rc == kParkedForBatch) {
            parking->slot = m_slot;
            parking->context = context;
            parking->resume_token = resume_token;
            m_parked.push_back(std::move(parking));
            LeaveParkedEvent();
            return;
        }
        ClearCurrentProcessEventInfo();
        action = HandleError(rc);
    }
    switch (action) {
    case ACTION_DONE:
        (void)DoneEvent();
        break;
    case ACTION_RETRY:
        // What HandleError chose: longer while the connection keeps failing.
        if (s_retryWait != nullptr) {
            s_retryWait(*this, retry_pause);
        } else {
            (void)Wait(static_cast<unsigned>(retry_pause.count()));
        }
        break;
    case ACTION_RETURN_EVENT:
        RedoEvent();
        break;
    case ACTION_SET_ASIDE:
        SetAsideHeldEvent();
        break;
    default:
        ORV_LOG(Logger::L_CRIT, kTag, "[CRIT] worker(%d): abort()\n");
        (void)Wait(m_services.retry_wait);
        break;
    }
}

int Worker::GetEvent() {
    if (context.current_event.isValid()) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): current event is valid: %s\n",
                context.current_event.toString().c_str());
        AdjustCurrentProcessEventInfo();
        return 0;
    }
    Event ev;
    // Named first: an event queued after this pull finds nothing ends the idle sleep at once.
    events().WakeOnChange(this);
    if (events().PullEvent(this, ev, m_slot) != 0) {
        ClearCache();
        context.clear();
        return -1;
    }
    context.current_event = ev;
    ClearCache();
    AdjustCurrentProcessEventInfo();
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): Worker (%d): current event: %s\n",
            GetId(), context.current_event.toString().c_str());
    return 0;
}

int Worker::UpdateContext() {
    notify_event_type = NOTIFY_NONE;
    const Event& ev = context.current_event;
    // The path is checked before anything is built from it: a path that could name something
    // outside the session folder never reaches an action, a walk or the status database.
    if (!EventFilters::IsCleanEventPath(ev.m_path)) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker (%d): refused event path '%s' (session %llu): not a "
                "clean path below the session folder\n",
                GetId(), EscapeForLog(ev.m_path).c_str(),
                static_cast<unsigned long long>(ev.m_sess_id));
        context.full_path.clear(); // nothing on disk is marked for it
        ClearCurrentProcessEventInfo();
        (void)DoneEvent();
        return -1;
    }
    // The working folder holds downloads in flight and the recycle folder: no action, conflict
    // rename or removal may ever reach it through an event, whoever queued the event.
    if (IsWorkingFolderPath(ev.m_path.str())) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker (%d): refused event path '%s' (session %llu): it "
                "names the client's working folder\n",
                GetId(), EscapeForLog(ev.m_path).c_str(),
                static_cast<unsigned long long>(ev.m_sess_id));
        context.full_path.clear();
        ClearCurrentProcessEventInfo();
        (void)DoneEvent();
        return -1;
    }
    Registry::Entry entry;
    if (registry().Find(ev.m_sess_id, entry) != 1) {
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTICE] worker(%d): registry entry (with session %llu) is removed\n",
                static_cast<unsigned long long>(ev.m_sess_id));
        ClearCurrentProcessEventInfo();
        (void)DoneEvent();
        return -1;
    }
    Connection connection;
    if (connections().get(entry.conn_id, connection) != 0) {
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTICE] worker(%d): connection (with connection id %llu) is removed\n",
                static_cast<unsigned long long>(entry.conn_id));
        ClearCurrentProcessEventInfo();
        (void)DoneEvent();
        return -1;
    }
    context.root_entry = entry;
    context.connection = connection;
    context.setPaths();
    // Connection-wide interruptions match on this id from now on.
    if (!ev.isExpand() && !ev.isRescan()) {
        SetCurrentProcessEventInfo(entry.conn_id, ev.m_sess_id, ev.m_path, W_TYPE_NONE);
    }

    if (ev.isDir() && (ev.m_mode & kRootEventBits) == 0 && ev.m_path == "/") {
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTICE] worker(%d): Ignore root folder event: sess_id = '%llu'\n",
                static_cast<unsigned long long>(ev.m_sess_id));
        ClearCurrentProcessEventInfo();
        (void)DoneEvent();
        return -1;
    }
    if (entry.pause && !ev.isExpand() && !ev.isRescan()) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): Worker (%d): session %llu is paused, process this event (%s) "
                "later\n",
                GetId(), static_cast<unsigned long long>(ev.m_sess_id), ev.toString().c_str());
        ClearCurrentProcessEventInfo();
        RedoEvent();
        return -1;
    }
    if (!ev.isExpand() && !ev.isRescan() && SessionHeld()) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): Worker (%d): session %llu is held, process this event (%s) "
                "later\n",
                GetId(), static_cast<unsigned long long>(ev.m_sess_id), ev.toString().c_str());
        ClearCurrentProcessEventInfo();
        RedoEvent();
        return -1;
    }
    if (!ev.isRescan() && HoldForMissingMedium()) {
        return -1;
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): Worker (%d): current event: %s\n", GetId(),
            ev.toString().c_str());
    if (!entry.recursive) {
        const std::string& path = ev.m_path.str();
        const bool deep_dir = ev.isDir() && path != "/";
        const bool deep_file = !ev.isDir() && std::count(path.begin(), path.end(), '/') > 1;
        // An expansion or rescan of the folder itself still runs: it lists the top level.
        if ((deep_dir || deep_file) && !(path == "/" && (ev.isExpand() || ev.isRescan()))) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): filter out recursive events (%s, %s)\n",
                    EscapeForLog(ev.m_path).c_str(), ev.isDir() ? "dir" : "file");
            ClearCurrentProcessEventInfo();
            (void)DoneEvent();
            return -1;
        }
    }
    context.database_record = DBFileInfo();
    if (FileEventDB* db = GetEventDatabase()) {
        DBFileInfo record;
        if (db->getEventInfo(ev.m_path, record) == 1) {
            context.database_record = record;
        }
    }
    return 0;
}

int Worker::ProcessEvent() {
    const Event& ev = context.current_event;
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): Worker (%d): processEvent %s...\n",
            GetId(), EscapeForLog(ev.m_path).c_str());
    if (ev.isSubDirRescan()) {
        return actions().ExpandDeleteEvent(*this);
    }
    if (ev.isServerEvent()) {
        return ev.m_type == Event::EV_REMOVE ? actions().RemoveLocal(*this)
                                             : actions().DownloadRemote(*this);
    }
    return ev.m_type == Event::EV_REMOVE ? actions().RemoveRemote(*this)
                                         : actions().UploadLocal(*this);
}

// ---- The session folder ----------------------------------------------------------------------

int Worker::CheckSessionRoot(const char* why) {
    const ustring& root = context.root_entry.local_path;
    // Listing it is the test: an unmounted medium's mount point or a folder without read
    // permission must not look like an empty folder. The first entries are enough: a buffer
    // with room for a few keeps a large folder's listing from costing every download.
    // Opened as the folder the session was added with: a link or another folder put in its
    // place is never followed.
    bool readable = false;
    int fd = root.empty() ? -EINVAL : RootedOpenRoot(root, O_RDONLY);
    if (fd >= 0) {
        alignas(8) char entries[1024]; // the longest name's entry takes 280 bytes
        readable = ::getdents64(fd, entries, sizeof(entries)) >= 0;
        ::close(fd);
    }
    if (readable) {
        return 0;
    }
    SessionRootLost(fd == -ESTALE ? kRootReplaced : why);
    return ERR_SYNCFOLDER_MISS;
}

void Worker::SessionRootLost(const char* why, FolderLoss loss) {
    const Registry::Entry& entry = context.root_entry;
    // A folder recorded as a disk of its own found on its parent's disk is its medium missing,
    // however it was found (another folder at the path, or one that cannot be read).
    if (loss == FolderLoss::kGone) {
        loss = LostSessionFolder(GetEventDatabase(), entry.local_path.str());
        if (loss == FolderLoss::kMediumMissing) {
            ORV_LOG(Logger::L_NOTICE, kTag,
                    "[NOTE] worker(%d): Worker (%d): sync folder '%s' of session %llu lies on its "
                    "parent's disk, not on the medium recorded for it (the medium is missing)\n",
                    GetId(), EscapeForLog(entry.local_path).c_str(),
                    static_cast<unsigned long long>(entry.sess_id));
        }
    }
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] worker(%d): Worker (%d): sync folder '%s' of session %llu %s: %s; nothing "
            "is derived from it and its local changes are dropped\n",
            GetId(), EscapeForLog(entry.local_path).c_str(),
            static_cast<unsigned long long>(entry.sess_id), why,
            GetErrorString(ERR_SYNCFOLDER_MISS));
    events().DropLocalEvents(entry.sess_id);
    // get_status says so too (the report below may be lost); told once per loss, with what was
    // found, so that the tray names it.
    (void)SessionHealth::getInstance().NoteFolderLost(entry.sess_id, loss);
    (void)UI_IPC::ReportFolderLostToUI(entry.conn_id, entry.sess_id, FolderStateOf(loss),
                                       FolderLossReason(loss, entry.local_path));
}

// ---- Accessors and record operations -------------------------------------------------------

ustring Worker::GetRecycleBinDir() const {
    return context.working_directory + "/" + kRecycleFolderName;
}

const ConnectionInfo& Worker::GetConnectionInfo() const {
    return context.connection.getConnectionInfo();
}

FileEventDB* Worker::GetEventDatabase() const {
    return context.root_entry.event_db.get();
}

BlackList2* Worker::GetBlackList() const {
    return context.root_entry.black_list.get();
}

WhiteListCpp* Worker::GetWhiteList() const {
    return context.root_entry.white_list.get();
}

ForceHashCheckListCpp* Worker::GetForceHashCheckList() const {
    return context.root_entry.force_hash_check_list.get();
}

int Worker::GetFilesystemInfo(FILE_INFO& info) const {
    // Through the rooted layer: a link anywhere below the session folder is never followed.
    if (GetRootedFileInfo(context.root_entry.local_path, context.current_event.m_path, info) !=
        0) {
        return -1;
    }
    if (context.root_entry.isMSDOS) {
        info.mtime &= ~uint32_t{1}; // two-second grain on FAT-like file systems
    }
    return 0;
}

int Worker::UpdateDatabaseInfo(const DBFileInfo& record) {
    FileEventDB* db = GetEventDatabase();
    if (db == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): UpdateDatabaseInfo: missing databasehandle\n");
        return -1;
    }
    const int rc = db->setEventInfo(record);
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): UpdateDatabaseInfo: failed to update database, error code %d\n",
                rc);
        return -1;
    }
    return 0;
}

int Worker::RemoveDatabaseInfo() {
    context.database_record = DBFileInfo();
    return RemoveDatabaseInfo(context.current_event.m_path);
}

int Worker::RemoveDatabaseInfo(const ustring& path) {
    FileEventDB* db = GetEventDatabase();
    if (db == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): RemoveDatabaseInfo: missing databasehandle\n");
        return -1;
    }
    const int rc = db->rmEventInfo(path);
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RemoveDatabaseInfo: failed to update database, error code %d\n",
                rc);
        return -1;
    }
    const uint64_t sess_id = context.current_event.m_sess_id;
    if (filterDb().rmLocalFilteredEventByPath(sess_id, path) < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RemoveDatabaseInfo : failed to rmLocalFilteredEventByPath for "
                "session '%llu', path '%s' .\n",
                static_cast<unsigned long long>(sess_id), EscapeForLog(path).c_str());
        return -1;
    }
    return 0;
}
