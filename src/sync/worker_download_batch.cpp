// Downloads finished in batches. A small file's own work ends quickly; what it waits for is the
// disk: its fsync, then its folder's fsync, one after the other for every file. When several
// small downloads come one after another, each is parked once its file is staged in the working
// folder (its data already on its way to the disk), and the batch is finished together:
//   1. the staged files synced, back to back (their data was written out meanwhile, so each
//      fsync has little left to wait for);
//   2. their placings recorded in one transaction (a commit per file cost a tenth of a large
//      download's CPU), then each placed as a single download is: the conflict test, its
//      folders, the item looked at again, the rename into place;
//   3. each folder that received a file synced once;
//   4. every row committed in one transaction, then each event finished as the loop finishes
//      any event (their up-to-date marks written together at the end).
// Every file keeps its order: durable before its rename, its rename durable before its row; a
// commit that fails leaves every file of the batch unmarked and back in its queue.
// A parked event stays held (in a slot of its own) until it is finished, so no newer event of
// its path is taken meanwhile. A batch holds one session's downloads only, and the worker
// counts as busy with that session until the batch is finished, so that an interruption of the
// session waits for it.
#include "sync/worker.h"

#include "core/crash_point.h"
#include "core/error_codes.h"
#include "core/file_op_syscalls.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "detect/filter_db.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

const char* const kTag = "worker_debug";

// Paths remembered as "on their own" at most; the set starts again when it is full.
constexpr size_t kOnItsOwnMost = 4096;

} // namespace

bool Worker::JoinsBatch(const Event& ev) const {
    if (!m_services.batch_downloads || !ev.isServerEvent() || ev.m_type == Event::EV_REMOVE ||
        ev.isDir() || ev.isExpand() || ev.isRescan() || ev.isSubDirRescan() ||
        ev.m_data_size >= kParkBelowBytes) {
        return false;
    }
    if (!m_parked.empty() && m_parked.front()->context.current_event.m_sess_id != ev.m_sess_id) {
        return false;
    }
    return m_on_its_own.count({ev.m_sess_id, ev.m_path.str()}) == 0;
}

int Worker::FreeSlot() const {
    int slot = 0;
    const auto uses = [&slot](const auto& item) { return item->slot == slot; };
    while (std::any_of(m_parked.begin(), m_parked.end(), uses) ||
           std::any_of(m_parked_uploads.begin(), m_parked_uploads.end(), uses)) {
        ++slot;
    }
    return slot;
}

bool Worker::Interrupted() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_abort.isSet() || m_barrier != nullptr || m_stopped_by_abort;
}

void Worker::TakeUpParked(ParkedDownload& item) {
    context = item.context;
    m_slot = item.slot;
    resume_token = item.resume_token;
    const Registry::Entry& entry = context.root_entry;
    SetCurrentProcessEventInfo(entry.conn_id, entry.sess_id, context.current_event.m_path,
                               W_TYPE_DOWNLOAD);
}

std::unique_ptr<PayloadHasher> Worker::NewPayloadHasher() {
    return std::make_unique<PayloadHasher>(std::vector<ustring>{ustring("file"), ustring("data")});
}

bool Worker::CanDeferDownloadTail(const PObject& reply) const {
    if (m_parking == nullptr || !reply.hasMember("file")) {
        return false;
    }
    // A whole small file only: its checks read nothing but the payload and the hasher's
    // result, and when they succeed the file is staged and parked as it would be now.
    const PObject& file = reply[ustring("file")];
    return !file[ustring("refer")].asBool() && !file[ustring("is_delta")].asBool() &&
           file[ustring("data")].isBinary() && file[ustring("size")].asUInt64() < kParkBelowBytes;
}

void Worker::DeferDownloadTail(PObject& reply, const DBFileInfo& basis, const TempFile& sign_file,
                               bool whole_file, std::unique_ptr<RootedItem> at) {
    RunDownloadTail(); // one waits at a time
    ParkedDownload& item = *m_parking;
    item.reply = std::move(reply);
    item.basis = basis;
    item.sign_file = sign_file;
    item.whole_file = whole_file;
    item.at = std::move(at);
    item.hasher = std::move(m_payload_hasher);
    m_payload_hasher = m_spare_hasher ? std::move(m_spare_hasher) : NewPayloadHasher();
    item.tail_pending = true;
}

bool Worker::DownloadTailWaits() const {
    return !m_parked.empty() && m_parked.back()->tail_pending;
}

void Worker::RunDownloadTail() {
    if (!DownloadTailWaits()) {
        return;
    }
    ParkedDownload& item = *m_parked.back();
    item.tail_pending = false;

    // The parked download's own state in, the event in hand's set aside and given back after
    // (on every way out): what its checks find is its own, kept with it when they do not stage
    // the file.
    struct OwnState {
        Worker& w;
        ParkedDownload& item;
        ParkedDownload* parking;
        LastingHint hint;
        NotifyEventType notify;
        int file_status;
        int patch_errors;
        std::vector<PushAfterDone> pushes;
        OwnState(Worker& worker, ParkedDownload& parked)
            : w(worker), item(parked), parking(std::exchange(w.m_parking, &parked)),
              hint(std::exchange(w.lasting_hint, LastingHint::kNone)),
              notify(std::exchange(w.notify_event_type, NOTIFY_NONE)),
              file_status(w.notify_file_status), patch_errors(w.patch_err_count) {
            pushes.swap(w.pushes_after_done);
            swapState();
        }
        ~OwnState() {
            swapState();
            w.pushes_after_done.swap(pushes);
            w.patch_err_count = patch_errors;
            w.notify_file_status = file_status;
            w.notify_event_type = notify;
            w.lasting_hint = hint;
            w.m_parking = parking;
        }
        void swapState() {
            std::swap(w.context, item.context);
            std::swap(w.m_slot, item.slot);
            std::swap(w.resume_token, item.resume_token);
            std::swap(w.m_payload_hasher, item.hasher);
        }
        OwnState(const OwnState&) = delete;
        OwnState& operator=(const OwnState&) = delete;
    };
    {
        const OwnState own(*this, item);
        const int r = ProcessDownloadFile(item.reply, item.sign_file, item.at.get());
        if (r != kParkedForBatch) {
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] worker(%d): Worker (%d): '%s' was not staged (%d); it is finished "
                    "with its batch by that result\n",
                    GetId(), EscapeForLog(context.current_event.m_path).c_str(), r);
            item.own_result = true;
            item.placed = r;
            item.hint = lasting_hint;
            item.notify = notify_event_type;
            item.pushes.swap(pushes_after_done);
        }
    }

    // Its result is used up (or forgotten with the failure): the hasher serves the next file.
    item.hasher->clear();
    if (!m_spare_hasher) {
        m_spare_hasher = std::move(item.hasher);
    }
    item.hasher.reset();
    item.at.reset();
}

void Worker::GiveBackFromBatch(const Event& ev, bool failed) {
    if (failed) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): Worker (%d): '%s' could not be finished with its batch; it "
                "goes back to its queue and is tried on its own\n",
                GetId(), EscapeForLog(ev.m_path).c_str());
        if (m_on_its_own.size() >= kOnItsOwnMost) {
            m_on_its_own.clear();
        }
        m_on_its_own.insert({ev.m_sess_id, ev.m_path.str()});
    } else {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): Worker (%d): '%s' changed while its batch was finished; the "
                "change goes back to its queue\n",
                GetId(), EscapeForLog(ev.m_path).c_str());
    }
    context.current_event = ev;
    HandBackHeldEvent();
}

void Worker::FinishParkedDownloads() {
    // The last file's own checks, when no exchange came after it to run them in.
    RunDownloadTail();
    // An event taken but not run yet (it could not join) waits with everything it has.
    HeldAside held = SetHeldAside();

    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] worker(%d): Worker (%d): finishing %zu downloads together\n", GetId(),
            m_parked.size());
    // 1. The staged files made durable, back to back.
    for (auto& item : m_parked) {
        if (item->own_result) {
            continue; // nothing staged
        }
        item->synced = g_fileOpSyscalls.fsync(item->staged->get()) == 0;
        if (!item->synced) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): ProcessDownloadFile: cannot sync '%s': %s\n",
                    EscapeForLog(item->new_file).c_str(), std::strerror(errno));
        }
    }

    // 2. Each put in place, their placings recorded together first; its folder is synced in 3.
    NoteParkedPlacings();
    std::vector<std::string> placed;
    for (auto& item : m_parked) {
        if (item->own_result) {
            continue; // its checks' result stands, with what they found
        }
        TakeUpParked(*item);
        pushes_after_done.clear();
        lasting_hint = LastingHint::kNone;
        notify_event_type = NOTIFY_NONE;
        if (item->synced) {
            item->placed = PlaceStagedFile(item->reply, item->staged->get(), item->new_rel,
                                           item->new_file, true, &placed, item->placing_noted);
        } else {
            DiscardStaged(item->new_rel, item->new_file);
            item->placed = ERR_SYS;
        }
        item->staged.reset();
        item->pushes.swap(pushes_after_done);
        item->hint = lasting_hint;
        item->notify = notify_event_type;
        ClearCurrentProcessEventInfo();
    }

    CrashPoint("download-batch-renamed");

    // 3. The folders that received files, once each.
    if (!placed.empty()) {
        TakeUpParked(*m_parked.front());
        SyncFoldersOf(placed);
        ClearCurrentProcessEventInfo();
    }

    // 4. Every row in one commit, then each event finished as the loop finishes any event;
    // their up-to-date marks are written together when the last one is finished.
    CommitParkedRows();
    bool gave_back = false;
    {
        const EventManager::StatusBatch marks(events());
        struct MarksLater {
            bool& flag;
            explicit MarksLater(bool& f) : flag(f) { flag = true; }
            ~MarksLater() { flag = false; }
            MarksLater(const MarksLater&) = delete;
            MarksLater& operator=(const MarksLater&) = delete;
        } later(m_marks_later);
        for (auto& item : m_parked) {
            TakeUpParked(*item);
            pushes_after_done.swap(item->pushes);
            lasting_hint = item->hint;
            notify_event_type = item->notify;
            if (item->result == ERR_OK) {
                DownloadRecorded(item->whole_file);
            }
            ForgetPlacedPayload(*item);
            ClearPObject(item->reply);
            ClearCurrentProcessEventInfo();
            gave_back = FinishBatchItem(item->result) || gave_back;
        }
    }
    m_parked.clear();
    EndBatch(held, gave_back);
}

void Worker::ForgetPlacedPayload(ParkedDownload& item) {
    // A file renamed into place took the payload's name with it: looking for it in the working
    // folder again finds nothing. A payload that is not the placed file (a patch) stays named.
    if (item.placed != 0 || !item.reply.hasMember("file")) {
        return;
    }
    PObject& file = item.reply["file"];
    if (file.hasMember("data") && file["data"].isBinary() &&
        file["data"].asBinary().path == item.new_file) {
        file["data"] = PObject();
    }
}

void Worker::CommitParkedRows() {
    std::vector<DBFileInfo> rows;
    rows.reserve(m_parked.size());
    for (auto& item : m_parked) {
        TakeUpParked(*item);
        item->result = PlacedOutcome(item->placed, false);
        if (item->result == ERR_OK) {
            CrashPoint("download-placed");
            DBFileInfo row;
            if (BuildDownloadRow(item->reply, item->basis, item->sign_file.getPath(), row) != 0) {
                item->result = ERR_SYS;
            } else {
                rows.push_back(std::move(row));
                item->has_row = true;
            }
        }
        ClearCurrentProcessEventInfo();
    }
    if (rows.empty()) {
        return;
    }
    // One session's downloads: the first one's database is every one's.
    TakeUpParked(*m_parked.front());
    FileEventDB* db = GetEventDatabase();
    const bool committed = db != nullptr && db->setEventInfos(rows) == 0;
    ClearCurrentProcessEventInfo();
    if (!committed) {
        // Nothing of the batch is recorded: each file is in place and durable, and is tried
        // again on its own, where it is found to be the incoming version already.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker (%d): the rows of %zu downloads could not be "
                "committed; each goes back to its queue\n",
                GetId(), rows.size());
        for (auto& item : m_parked) {
            if (item->has_row) {
                item->result = ERR_SYS;
            }
        }
        return;
    }
    CrashPoint("download-batch-committed");
    // The filter database's rows of the paths go, looked for all at once; when that fails, path
    // by path, so that only a path whose rows stay is not finished.
    std::vector<ustring> paths;
    paths.reserve(rows.size());
    for (const DBFileInfo& row : rows) {
        paths.push_back(row.path);
    }
    if (filterDb().rmLocalFilteredEventsByPaths(m_parked.front()->context.root_entry.sess_id,
                                                paths) == 0) {
        return;
    }
    for (auto& item : m_parked) {
        if (!item->has_row) {
            continue;
        }
        TakeUpParked(*item);
        if (ForgetFilteredRows(context.current_event.m_path) != 0) {
            item->result = ERR_SYS;
        }
        ClearCurrentProcessEventInfo();
    }
}

void Worker::DropParkedDownloads() {
    for (auto& item : m_parked) {
        TakeUpParked(*item);
        item->staged.reset();
        if (item->hasher) {
            item->hasher->clear(); // its signature file
            item->hasher.reset();
        }
        item->at.reset();
        ClearPObject(item->reply); // the staged payload
        if (events().RedoEvent(this, context.current_event, m_slot) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): Worker (%d): failed to hand back '%s'\n", GetId(),
                    EscapeForLog(context.current_event.m_path).c_str());
        }
    }
    m_parked.clear();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_batch_job = Job();
    }
    context.clear();
    m_slot = 0;
}
