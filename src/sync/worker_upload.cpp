// The upload of a local change. The item is opened below the session folder (no link on the way
// is followed) before its content is prepared, and that descriptor is what the stream sends:
// it is handed over by its /proc/self/fd name, which opens the very file already open, so a
// link or another file put in the item's place after preparation cannot change what is read.
// A delta payload lives in the working folder and is opened the same way.
//
// After the commit the item is looked at again; a change since it was prepared (size, time,
// or a write caught by the descriptor's own status) queues another upload, so bytes written
// during the send always reach the server in a later upload.
//
// A plain upload's delta payload is deleted whatever the ending; a resumable one belongs to
// the cached request, which the error policy keeps for a resume or deletes.
#include "sync/worker.h"

#include "core/black_list.h"
#include "core/crash_point.h"
#include "core/error_codes.h"
#include "core/file_op.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "detect/file_event_db.h"
#include "detect/filter_db.h"
#include "sync/conflict_name.h"
#include "sync/event_filters.h"
#include "sync/resume_trans_mgr.h"
#include "sync/server_path.h"
#include "sync/worker_files.h"
#include "sync/worker_server_codes.h"
#include "wire/requests/request_envelope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr const char* kTag = "worker_debug";

// Files above this many bytes go as a resumable upload.
constexpr uint64_t kResumableAbove = 0x80000;

// Reply codes the upload treats on its own.
constexpr uint32_t kRemovedDuringTransfer = 0x9001;
constexpr uint32_t kChangedOnServer = 0x9002;
constexpr uint32_t kWaitForSync = 0x6001;
constexpr uint32_t kBadResponse = 0x7000;
// FileEventDB::recordUploadInFlight's answers.
constexpr int kNoUploadInFlight = 0;
constexpr int kSameUploadInFlight = 2;

// The list every session's own list adds to; the daemon has no rules of its own beyond them.
const BlackList2& systemBlackList() {
    static const BlackList2 list;
    return list;
}

// The lock test of the item: through its open folder (a link there is tested as itself), else
// (the session folder itself, or an item whose folder is missing) resolved again below the
// root, never through a link on the way.
bool itemLocked(const RootedItem& at, const ustring& root, const ustring& rel) {
    if (at.error() != 0)
        return ItemLocked(root, rel, R_OK);
    const int rc = at.access(R_OK);
    return rc == -EACCES || rc == -EPERM;
}

// Whether the item as it is now is what the request told the server.
bool describesRequest(const FILE_INFO& now, const PObject& request, const DBFileInfo& row) {
    const bool is_dir = request["is_dir"].asBool();
    if (now.type != (is_dir ? FT_DIR : FT_FILE))
        return false;
    if (is_dir)
        return true;
    const PObject& mtime = request["mtime"];
    const uint32_t sent_mtime =
        mtime["refer"].asBool() ? row.fileModTime : mtime["mtime"].asUInt32();
    return now.size == request["file"]["size"].asUInt64() && now.mtime == sent_mtime;
}

// The parts of the row that a commit of the request would write, for the record of the
// upload in flight: kind, and for a file its size, checksum and time as sent.
DBFileInfo uploadFlight(const PObject& request, const DBFileInfo& row, const ustring& rel) {
    DBFileInfo flight;
    flight.path = rel;
    const bool is_dir = request["is_dir"].asBool();
    flight.fileType = is_dir ? 1 : 0;
    if (!is_dir) {
        const bool has_file = request.hasMember("file");
        flight.fileSize = has_file ? request["file"]["size"].asUInt64() : row.fileSize;
        flight.fileCheckSum = has_file ? request["file"]["hash"].asString() : row.fileCheckSum;
    }
    const PObject& mtime = request["mtime"];
    flight.fileModTime = mtime["refer"].asBool() ? row.fileModTime : mtime["mtime"].asUInt32();
    return flight;
}

// Deletes the payload of a request that is not cached for a resume, whatever the ending.
class PayloadGuard {
public:
    PayloadGuard(Worker& worker, PObject& request) : m_worker(worker), m_request(request) {}
    ~PayloadGuard() {
        if (m_owned)
            m_worker.ClearPObject(m_request);
    }
    PayloadGuard(const PayloadGuard&) = delete;
    PayloadGuard& operator=(const PayloadGuard&) = delete;
    void release() { m_owned = false; }

private:
    Worker& m_worker;
    PObject& m_request;
    bool m_owned = true;
};

} // namespace

int Worker::UploadLocal() {
    const ustring full = GetFullPath();
    const ustring root = context.root_entry.local_path;
    const ustring rel = context.current_event.m_path;
    const uint64_t sess_id = context.root_entry.sess_id;
    const bool msdos = context.root_entry.isMSDOS;
    const std::string shown = EscapeForLog(full);

    TempFile signature(GetSignDirectory());
    resume_token = ResumeTransMgr::GenToken(sess_id, full, "Upload");
    const std::string& rel_text = rel.str();
    const size_t slash = rel_text.find_last_of('/');
    const ustring base_name(slash == std::string::npos ? rel_text : rel_text.substr(slash + 1));

    // The folder that holds the item, opened once below the session folder by the filter: every
    // look at the item goes through it, and the path is resolved again only where what was seen
    // must still be what the path names (before the send and before the reply is committed).
    RootedItem at;
    EventFilters filters(context.current_event, context.root_entry, context.database_record,
                         filterDb(), systemBlackList(), GetId());
    const int passed = filters.TestUploadLocalFilter(at);
    if (passed != 1) {
        if (filters.notifyFiltered())
            notify_event_type = NOTIFY_FILTERED;
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): UploadLocal: File '%s' cannot pass filter testing '%d'.\n",
                shown.c_str(), passed);
        if (passed == ERR_LOCKED_FILE) {
            lasting_hint = LastingHint::kUnreadableItem; // a chmod or chown tries it again
        }
        return passed;
    }
    if (itemLocked(at, root, rel)) {
        lasting_hint = LastingHint::kUnreadableItem;
        return LockedItem();
    }
    SetCurrentProcessEventInfo(context.root_entry.conn_id, sess_id, rel, W_TYPE_UPLOAD);

    FILE_INFO info;
    if (LookAtItem(&at, root, rel, msdos, info) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): UploadLocal: failed to get local file system info of '%s'\n",
                shown.c_str());
        return ERR_SYS;
    }
    DBFileInfo row = context.database_record;
    if (IsUploadLocalFakeEvent(info, row))
        return ERR_OK;
    if (const int rc = TestBaseNameConflict(base_name); rc != 1)
        return rc;
    // A folder where the synced file was, or a file where the synced folder was. Where the
    // person is known to have replaced it (the start's judgement of a recorded item gone), the
    // server takes the new item only in place of the synced one, so that goes first (whatever
    // order the two events were queued in); what the server will not remove, having changed it
    // since, stays recorded and the upload below meets it as a conflict. Anywhere else the new
    // item is the person's beside the share's: kept under a conflict name, the share's fetched
    // back.
    if (row.syncID != 0 && (info.type == FT_DIR) != (row.fileType != 0) &&
        !context.root_entry.read_only) {
        if (!AbsenceIsThePersons(rel, row.fileType != 0)) {
            if (!KeepNewKindAside(rel, info.type == FT_DIR)) {
                return ERR_SYS;
            }
            FetchBack(rel, row.fileType != 0, true,
                      "was replaced where the person is not known to have done it");
            return ERR_OK;
        }
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): UploadLocal: '%s' is now a %s where a %s was synced; that "
                "goes from the server first\n",
                shown.c_str(), info.type == FT_DIR ? "folder" : "file",
                row.fileType != 0 ? "folder" : "file");
        bool forgotten = false;
        if (const int rc = RemoveRecordedItem(forgotten); rc != ERR_OK)
            return rc;
        row = context.database_record;
    }

    // The file as it is before its content is read: what is sent comes from this descriptor.
    ScopedFd item;
    struct stat prepared {};
    if (info.type == FT_FILE) {
        item.reset(at.openFile(O_RDONLY));
        if (item.get() < 0 || ::fstat(item.get(), &prepared) != 0) {
            const int err = item.get() < 0 ? -item.get() : errno;
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): UploadLocal: cannot open '%s' below the session folder: "
                    "%s\n",
                    shown.c_str(), std::strerror(err));
            return ERR_SYS;
        }
        if (static_cast<uint64_t>(prepared.st_size) != info.size ||
            GrainedTime(prepared.st_mtim.tv_sec, msdos) != info.mtime) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): UploadLocal: '%s' changed while it was opened, try it "
                    "again\n",
                    shown.c_str());
            return ERR_INT;
        }
    }

    ResumeTransMgr::CachedJob job;
    if (resumeCache().Take(resume_token, job) == 0) {
        cached_request = job.cached_req;
        cached_response = job.cached_resp;
        upload_sign_file = job.upload_sign_file;
        if (!cached_request.isEmpty()) {
            const PObject& cached_mtime = cached_request["mtime"]["mtime"];
            const bool valid = info.type == FT_FILE && !cached_mtime.isEmpty() &&
                               cached_mtime.asUInt32() == info.mtime &&
                               cached_request["file"]["size"].asUInt64() == info.size;
            if (!valid) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): cached_request is differ from local file system for "
                        "file '%s', just clear cache\n",
                        EscapeForLog(rel).c_str());
                job.Clear();
                cached_request = PObject();
                cached_response = PObject();
                upload_sign_file.clear();
            }
        }
    }

    PObject request;
    PayloadGuard payload_guard(*this, request);
    bool resumable = false;
    // A file's status through its descriptor once it was read; the exec bit comes from it.
    struct stat checked {};
    const struct stat* read_state = nullptr;
    if (cached_request.isEmpty()) {
        request["session"] = GetConnectionInfo().session;
        request["view_id"] = GetViewId();
        request["node_id"] = GetNodeId();
        request["sync_id"] = static_cast<uint64_t>(row.syncID);
        request["max_id"] = static_cast<uint64_t>(row.maxSyncID);
        request["path"] = ServerPath(context.root_entry.remote_path, rel);
        if (info.type == FT_DIR) {
            request["is_dir"] = true;
            if (at.stat(checked) == 0)
                read_state = &checked;
        } else {
            request["is_dir"] = false;
            bool named_after_read = false;
            const int rc = PrepareFileBlock(request, signature, item.get(), &at, &named_after_read);
            if (rc < 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): UploadLocal: failed to prepare file block for '%s'. "
                        "%s\n",
                        shown.c_str(), GetErrorString(rc));
                return rc;
            }
            // What was read must be the file opened above, unchanged since, and still the one
            // the path names (no folder on the way renamed, moved out or replaced by a link):
            // the preparation resolved the path again once it had read the content, but not
            // when it referred the content unread.
            if (::fstat(item.get(), &checked) != 0 || !SameFileState(prepared, checked) ||
                (!named_after_read && !StillNamed(&at, root, rel, checked))) {
                ORV_LOG(Logger::L_INFO, kTag,
                        "[INFO] worker(%d): PrepareFileBlock: File '%s' is modified while "
                        "preparing upload (file system), try it again\n",
                        shown.c_str());
                return ERR_INT;
            }
            resumable = info.size > kResumableAbove;
            read_state = &checked;
        }
        (void)PrepareMtime(info, row, request); // always 0
        if (const int rc = PrepareExecBit(row, request, read_state); rc < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): UploadLocal: Failed to prepare exec bit for '%s'\n",
                    shown.c_str());
            return rc;
        }
        if (resumable) {
            InitRequest(request, "resume_upload");
            cached_request = request;
            signature.convert_permanent();
            upload_sign_file = signature.getPath();
            payload_guard.release(); // the cached request's now
        } else {
            InitRequest(request, "upload");
        }
    } else {
        request = cached_request;
        payload_guard.release();
        resumable = true;
    }

    if (row.syncID != 0 && IsUploadLocalFakeRequest(row, request)) {
        if (!request["is_dir"].asBool() &&
            (context.current_event.m_mode & Event::F_SERVER_REMOVED) != 0) {
            // Nothing changed here, and the server removed the file meanwhile (its removal met
            // this event in the queue and gave way to it): the removal is carried out as the
            // server's own, over the version recorded here.
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): UploadLocal: '%s' is unchanged and was removed on the "
                    "server; it is removed here\n",
                    EscapeForLog(rel).c_str());
            Event& ev = context.current_event;
            ev.m_type = Event::EV_REMOVE;
            ev.m_mode = Event::F_SERVER;
            ev.m_sync_id = row.maxSyncID;
            ev.m_max_id = row.maxSyncID;
            return HandOver("UploadLocal", "RemoveLocal", [this] { return RemoveLocal(); });
        }
        const PObject& mtime = request["mtime"];
        if (!request["is_dir"].asBool() && request.hasMember("mtime") &&
            !mtime["refer"].asBool()) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): UploadLocal: Dir attr of '%s' is not changed, adjust "
                    "mtime back\n",
                    EscapeForLog(rel).c_str());
            // Through the open descriptor: never a file a link leads to.
            struct timespec times[2] = {};
            times[0].tv_sec = static_cast<time_t>(row.fileModTime);
            times[1].tv_sec = static_cast<time_t>(row.fileModTime);
            if (item.get() < 0 || ::futimens(item.get(), times) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): UploadLocal: cannot set the time of '%s' back: %s\n",
                        shown.c_str(), std::strerror(item.get() < 0 ? EBADF : errno));
            }
        }
        return ERR_OK;
    }

    if (context.root_entry.read_only) {
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTE] worker(%d): UploadLocal: File '%s' in registry entry (with session id "
                "%llu) is read-only, ignore event\n",
                shown.c_str(), static_cast<unsigned long long>(sess_id));
        notify_event_type = NOTIFY_READ_ONLY;
        return ERR_OK;
    }

    // The copy that goes out names the payload by a descriptor of ours.
    PObject sent = request;
    ScopedFd payload;
    if (sent.hasMember("file") && sent["file"].hasMember("data")) {
        PObject::binary_type& data = sent["file"]["data"].asBinary();
        int fd = -1;
        if (data.path == full) {
            fd = ::dup(item.get());
        } else {
            const std::string& p = data.path.str();
            const std::string prefix = GetWorkingDirectory().str() + "/";
            const std::string& r = root.str();
            if (p.compare(0, prefix.size(), prefix) == 0 && p.size() > r.size())
                fd = RootedOpen(root, ustring(p.substr(r.size())), O_RDONLY);
            else
                fd = -EINVAL;
        }
        if (fd < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): UploadLocal: cannot open the payload '%s' of '%s': %s\n",
                    EscapeForLog(data.path).c_str(), shown.c_str(),
                    std::strerror(fd == -1 ? errno : -fd));
            return ERR_SYS;
        }
        payload.reset(fd);
        data.path = ustring("/proc/self/fd/" + std::to_string(fd));
    }

    // Recorded before it is sent: a kill after the server took it and before the reply is
    // committed must not make the server's version of it look like another client's.
    // An earlier send of the path whose reply never came may have been taken by the server: a
    // refusal of this one must neither forget it nor judge the path without it.
    FileEventDB* db = GetEventDatabase();
    const DBFileInfo flight = uploadFlight(sent, row, rel);
    const int earlier = db == nullptr ? -1 : db->recordUploadInFlight(flight);
    if (earlier < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): UploadLocal: cannot record the upload of '%s' before it is "
                "sent\n",
                shown.c_str());
        return ERR_SYS;
    }

    // A failure without a reply keeps the record, dated from the end of the send: the server
    // may have taken the upload (a failure to date it is logged there).
    PObject reply;
    if (const int rc = ProtoUpload(resumable, sent, reply); rc < 0) {
        (void)db->addUploadInFlight(flight);
        return rc;
    }

    if (reply.hasMember("error")) {
        const uint32_t code = reply["error"]["code"].asUInt32();
        ClearCache();
        // Refused: the server took nothing of this send (a failure is logged there; a record
        // left over only matches a version with this very content). The same content sent
        // earlier without an answer stays recorded.
        if (earlier != kSameUploadInFlight)
            (void)db->dropUploadInFlight(flight);
        const std::string shown_rel = EscapeForLog(rel);
        if (code == kRemovedDuringTransfer) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): UploadFile: file is removed during transfer, try it "
                    "again.\n");
            (void)RemoveDatabaseInfo(); // a failure is logged there
            return ERR_INT;
        }
        if (code == kChangedOnServer) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): UploadFile: '%s' is changed on the server side, wait \n",
                    shown_rel.c_str());
            return ERR_OK;
        }
        if (code == kWaitForSync) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): UploadFile: wait until '%s' is synced with server ... \n",
                    shown_rel.c_str());
            return ERR_OK;
        }
        if ((code & 0xF000u) == 0x6000u) {
            // An earlier upload of the path whose fate is unknown: what holds the path on the
            // server may be that upload (taken before a kill), whether the item was recorded
            // before it or not (a file's row stays while a folder replaces it). The pull tells,
            // and takes it as ours when it is, so the newer content goes up on it; another
            // client's version meets the local change as any download does. Set aside now,
            // the user's item would end under a conflict name for nothing.
            if (earlier != kNoUploadInFlight) {
                ORV_LOG(Logger::L_INFO, kTag,
                        "[INFO] worker(%d): UploadFile: '%s' is on the server, maybe by an earlier "
                        "upload of ours: wait for the pull\n",
                        shown_rel.c_str());
                return ERR_OK;
            }
            // A folder above that stands where a synced file was: this item conflicts with
            // nothing of its own. The folder's upload settles its place first (the file goes
            // from the server, or the folder is kept aside with this item in it under its own
            // name); this one is handed back meanwhile.
            if (const ustring above = FileRecordedAbove(rel); !above.empty()) {
                ORV_LOG(Logger::L_INFO, kTag,
                        "[INFO] worker(%d): UploadFile: '%s' lies in folder '%s', which stands "
                        "where a synced file was; it goes once that folder's place is settled\n",
                        shown_rel.c_str(), EscapeForLog(above).c_str());
                (void)PushUploadEvent(above, true); // a refused path is logged there
                return ERR_INT;
            }
            ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): UploadFile: Pathname '%s' conflict.\n",
                    shown_rel.c_str());
            const int rc =
                ConflictRename(root, rel, GetConnectionInfo().computer_name, ustring("Conflict"));
            return rc != CONFLICT_RENAME_OK ? ERR_SYS : ERR_INT;
        }
        if (code == kBadResponse) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): UploadFile: Bad response: %s\n",
                    GetErrorString(worker_codes::ProtoResp2ErrorCode(code)));
            (void)RemoveDatabaseInfo();
            return ERR_INT;
        }
        if ((code & 0xF000u) == 0xB000u)
            return ERR_INT;
        int mapped = worker_codes::ProtoResp2ErrorCode(code);
        // An error member is never an upload that happened.
        if (mapped >= 0)
            mapped = ERR_SERVER;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): UploadFile: Bad response: %s\n",
                GetErrorString(mapped));
        return mapped;
    }

    // The path must still lead to the folder opened before the send: if it does not (a folder
    // on the way renamed, moved out or replaced by a link during the send), what the folder
    // holds is no longer the item at this path, and the looks below go by the path itself.
    const bool same_folder = at.error() == 0 && at.stillLeadsHere() == 0;
    if (at.error() == 0 && !same_folder) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): UploadLocal: a folder on the way to '%s' was moved during the "
                "upload\n",
                shown.c_str());
    }
    // A write during the send that kept size and second shows only on the descriptor itself.
    bool written = false;
    if (item.get() >= 0) {
        struct stat now {};
        struct stat named {};
        written = ::fstat(item.get(), &now) != 0 || !SameFileState(prepared, now) || !same_folder ||
                  at.stat(named) != 0 || named.st_dev != now.st_dev || named.st_ino != now.st_ino;
    }
    PObject committed = sent;
    if (written) {
        // The record must not claim the file is what the server holds: with no time of its
        // own, the next upload reads the content instead of trusting size and time.
        committed["mtime"] = PObject();
        committed["mtime"]["refer"] = false;
        committed["mtime"]["mtime"] = uint32_t{0};
    }
    const ustring sign_file = resumable ? upload_sign_file : signature.getPath();
    CrashPoint("upload-replied");
    if (m_parking_upload != nullptr && !resumable) {
        // Its row is committed with the batch's; the record in flight stays until then.
        ParkedUpload& parked = *m_parking_upload;
        parked.record = UploadRecord(committed, reply, row, sign_file);
        parked.row = row;
        parked.written = written;
        parked.sign_file = signature;
        parked.sent = sent;
        ClearPObject(reply);
        return kParkedForBatch;
    }
    if (CommitDatabaseUpload(committed, reply, row, sign_file) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): UploadLocal: Failed to update local event database.\n");
        return ERR_SYS;
    }
    CrashPoint("upload-committed");
    // The database took the signature file into its own folder.
    if (!sign_file.empty()) {
        signature.convert_permanent();
        upload_sign_file.clear();
    }
    AfterUploadCommitted(sent, written, row, same_folder ? &at : nullptr);
    ClearPObject(reply);
    ClearPObject(request);
    // A resumable job's copy named the same payload, gone now: nothing is left to resume.
    if (resumable) {
        cached_request = PObject();
        cached_response = PObject();
    }
    return ERR_OK;
}

int Worker::TestBaseNameConflict(const ustring& base_name) {
    const std::string& name = base_name.str();
    if (name.empty())
        return 1;
    const ustring root = context.root_entry.local_path;
    const ustring& rel = context.current_event.m_path;
    const std::string shown = EscapeForLog(GetFullPath());
    const ustring& computer = GetConnectionInfo().computer_name;
    if (name.back() == ' ') {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): TestBaseNameConflict : WhiteSpaceConflict '%s'.\n",
                shown.c_str());
        return WhiteSpaceConflictRename(root, rel, base_name, computer) == CONFLICT_RENAME_OK
                   ? 0
                   : ERR_SYS;
    }
    if (name.back() == '.') {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): TestBaseNameConflict : TailCharacterConflict '%s'.\n",
                shown.c_str());
        return ConflictRename(root, rel, computer, ustring("TailCharacterConflict")) ==
                       CONFLICT_RENAME_OK
                   ? 0
                   : ERR_SYS;
    }
    return 1;
}

bool Worker::IsUploadLocalFakeEvent(const FILE_INFO& info, const DBFileInfo& row) {
    (void)row; // the item alone decides
    const std::string shown = EscapeForLog(GetFullPath());
    if (!info.isExist) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): UploadLocal: '%s' cannot be uploaded (vanish)\n",
                shown.c_str());
        return true;
    }
    if (info.type != FT_FILE && info.type != FT_DIR) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): UploadLocal: '%s' cannot be uploaded (unsupported file)\n",
                shown.c_str());
        notify_event_type = NOTIFY_FILTERED;
        return true;
    }
    return false;
}

bool Worker::IsUploadLocalFakeRequest(const DBFileInfo& row, const PObject& request) {
    (void)row; // the request says it all
    if (!request["is_dir"].asBool() && request.hasMember("file") &&
        !request["file"]["refer"].asBool())
        return false;
    for (const char* key : {"mac_attribute", "exec_bit", "unix_perm", "marvessa_acl",
                            "share_priv"}) {
        if (request.hasMember(key) && !request[ustring(key)]["refer"].asBool())
            return false;
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): upload fake request\n");
    return true;
}

void Worker::AfterUploadCommitted(const PObject& sent, bool written, const DBFileInfo& row,
                                  const RootedItem* at) {
    if (CheckLocalModification(sent, PObject(), at) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): UploadLocal: Failed to CheckLocalModification.\n");
    } else if (written) {
        FILE_INFO fresh;
        // CheckLocalModification queued what size, time and type show; this is the rest.
        if (GetFilesystemInfo(fresh) == 0 && fresh.isExist && describesRequest(fresh, sent, row)) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): UploadLocal: '%s' was written during the upload\n",
                    EscapeForLog(GetFullPath()).c_str());
            PushUploadAgain(context.current_event.m_path, false, "UploadLocal");
        }
    }
    notify_event_type = NOTIFY_CLIENT_MODIFY;
}

DBFileInfo Worker::UploadRecord(const PObject& request, const PObject& reply,
                                const DBFileInfo& row, const ustring& sign_file) const {
    DBFileInfo record = row;
    record.isExist = 1;
    record.syncID = reply["sync_id"].asUInt64();
    record.maxSyncID = reply["max_id"].asUInt64();
    const bool is_dir = reply["is_dir"].asBool();
    record.fileType = is_dir ? 1 : 0;
    if (is_dir) {
        record.fileSize = 0;
        record.fileCheckSum = ustring();
    } else if (request.hasMember("file")) {
        const PObject& reply_file = reply["file"];
        if (!(reply_file["refer"].asBool() && reply_file["file_id"].asUInt64() == 0)) {
            record.fileSize = request["file"]["size"].asUInt64();
            record.fileCheckSum = request["file"]["hash"].asString();
        }
    }
    const PObject& mtime = request["mtime"];
    if (!mtime["refer"].asBool())
        record.fileModTime = mtime["mtime"].asUInt32();
    const PObject& exec = request["exec_bit"];
    if (!exec["refer"].asBool())
        record.execBit = exec["exec_bit"].asUInt32();
    record.inode = 0;
    record.path = context.current_event.m_path;
    record.signaturePath = sign_file.empty() ? row.signaturePath : sign_file;
    return record;
}

int Worker::CommitDatabaseUpload(const PObject& request, const PObject& reply,
                                 const DBFileInfo& row, const ustring& sign_file) {
    const DBFileInfo record = UploadRecord(request, reply, row, sign_file);
    if (const int rc = UpdateDatabaseInfo(record); rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): CommitDatabase: Failed to update local event database. "
                "Error code = %d\n",
                rc);
        return -1;
    }
    const uint64_t sess_id = context.root_entry.sess_id;
    if (filterDb().rmLocalFilteredEventByPath(sess_id, record.path) < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): CommitDatabase: Failed to remvoe filter db record for session "
                "'%llu', path '%s' .\n",
                static_cast<unsigned long long>(sess_id), EscapeForLog(record.path).c_str());
        return -1;
    }
    return 0;
}

int Worker::CheckLocalModification(const PObject& request, const PObject& reply,
                                   const RootedItem* at) {
    (void)reply; // what counts is what was sent
    FILE_INFO info;
    if (LookAtItem(at, context.root_entry.local_path, context.current_event.m_path,
                   context.root_entry.isMSDOS, info) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): Failed to get local file info at '%s'.\n",
                EscapeForLog(GetFullPath()).c_str());
        return -1;
    }
    const ustring& rel = context.current_event.m_path;
    const bool is_dir = request["is_dir"].asBool();
    if (!info.isExist) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): File removed during upload progress, add event remove for "
                "'%s'\n",
                EscapeForLog(rel).c_str());
        (void)PushRemoveEvent(rel, is_dir); // a refused event is logged there
        return 0;
    }
    // The server now has what the request said; anything else is a change still to send.
    if (!describesRequest(info, request, context.database_record)) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): '%s' changed during upload progress\n",
                EscapeForLog(rel).c_str());
        PushUploadAgain(rel, info.type == FT_DIR, "CheckLocalModification");
    }
    return 0;
}
