// The download action: one server change that is not a removal, brought to the session folder
// the cheapest safe way. In order:
//   filter -> session folder there? -> readable? -> basis -> own upload -> forced download -> echo
//   -> fake event (row only) -> writable? -> merge -> local reuse -> transfer -> place -> commit
// The basis is the path's row; it stands for nothing (cleared) when the local item is missing,
// for a forced download, and for the attempt that follows too many failed patches, which asks
// for the whole file. An interrupted transfer leaves its partial payload in the working folder;
// the error policy keeps it in the resume cache under the token, and the next attempt asks the
// server for the bytes after it, with the same request and token.
#include "sync/worker.h"

#include "core/black_list.h"
#include "core/crash_point.h"
#include "core/error_codes.h"
#include "core/file_op.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "core/session_path.h"
#include "daemon/session_health.h"
#include "detect/file_event_db.h"
#include "sync/event_filters.h"
#include "sync/merge_guard.h"
#include "sync/resume_trans_mgr.h"
#include "sync/server_path.h"
#include "sync/worker_files.h"
#include "sync/worker_server_codes.h"
#include "wire/requests/request_envelope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace {

const char* const kTag = "worker_debug";

// Reply codes the download reads itself.
constexpr uint32_t kReplyNoFile = 0x8001;      // the item is gone on the server
constexpr uint32_t kReplyResumeClass = 0xB000; // the transfer cannot resume (token unknown...)
constexpr int kNameTooLong = -100;             // the rename into place: name too long
// A worker's signature staging folder in the sign folder: never a name the recorded
// signatures use (two hexadecimal digits, or "." and two).
constexpr const char* kStagingPrefix = "staging-w";

// Paths whose last attempts failed to patch too often: the next attempt asks for the whole
// file without a basis. Process-wide, since the event may come back to another worker; keyed
// by the download's resume token (session, kind, local path) and bounded, oldest first out.
class WholeFileNext {
public:
    static WholeFileNext& instance() {
        static WholeFileNext set;
        return set;
    }
    void add(const ustring& token) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_set.insert(token.str()).second)
            return;
        m_order.push_back(token.str());
        if (m_order.size() > kLimit) {
            m_set.erase(m_order.front());
            m_order.pop_front();
        }
    }
    bool contains(const ustring& token) const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_set.count(token.str()) != 0;
    }
    void remove(const ustring& token) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_set.erase(token.str()) != 0) {
            for (auto it = m_order.begin(); it != m_order.end(); ++it) {
                if (*it == token.str()) {
                    m_order.erase(it);
                    break;
                }
            }
        }
    }

private:
    static constexpr size_t kLimit = 1024;
    mutable std::mutex m_lock; // a leaf: nothing else is taken under it
    std::set<std::string> m_set;
    std::deque<std::string> m_order;
};

const PObject& member(const PObject& object, const char* key) {
    return object[ustring(key)];
}

// Whether the item is refused to this process for reading (and writing): the rooted form of
// the locked-file test, so that no link below the session folder is followed to answer it. A
// missing item, a link and a special file are not locked: the steps after judge those. `at`,
// when open, is the item's folder: the test looks through it instead of walking the path.
// The item is only ever opened for reading: a descriptor opened for writing and closed again
// is reported by the kernel as a finished write, which the detector would take for the
// person's edit. Write access is asked of the opened item itself.
bool lockedBelowRoot(const ustring& root, const ustring& rel, bool write,
                     const RootedItem* at = nullptr) {
    const bool through = at != nullptr && at->error() == 0;
    struct stat st {};
    const int looked = through ? at->stat(st) : RootedStat(root, rel, st);
    if (looked != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        return false;
    }
    const bool dir = S_ISDIR(st.st_mode);
    const int flags = O_RDONLY | O_NONBLOCK | (dir ? O_DIRECTORY : 0);
    const int fd = through ? at->openFile(flags) : RootedOpen(root, rel, flags);
    if (fd < 0) {
        return fd == -EACCES || fd == -EPERM;
    }
    bool locked = false;
    if (write) {
        // A folder's descriptor answers for "."; a file's is named by its link in /proc.
        const std::string self = dir ? std::string(".") : "/proc/self/fd/" + std::to_string(fd);
        locked = ::faccessat(dir ? fd : AT_FDCWD, self.c_str(), W_OK, AT_EACCESS) != 0 &&
                 (errno == EACCES || errno == EPERM || errno == EROFS);
    }
    ::close(fd);
    return locked;
}

// A cached payload is continued only in our own working folder.
bool inWorkingFolder(const ustring& path, const ustring& working) {
    const std::string& p = path.str();
    const std::string prefix = working.str() + "/";
    return p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0 &&
           p.find("/..", prefix.size() - 1) == std::string::npos;
}

} // namespace

int Worker::DownloadSignDirectory(ustring& folder) {
    const ustring sign = GetSignDirectory();
    folder = sign + "/" + kStagingPrefix + std::to_string(GetId());
    if (folder == m_download_sign_dir) {
        return ERR_OK;
    }
    // The sign folder is ours (the configuration folder's); the staging folder below it is
    // made without following a link.
    int rc = 0;
    if (FSMKDirP(sign, nullptr, false, 0700) != 0) {
        rc = errno != 0 ? -errno : -EIO;
    } else {
        rc = RootedMakeFolder(sign, folder.str().substr(sign.str().size() + 1), 0700, false);
    }
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): DownloadRemote: cannot make the signature folder '%s': %s\n",
                EscapeForLog(folder).c_str(), std::strerror(-rc));
        return ERR_SYS;
    }
    m_download_sign_dir = folder;
    return ERR_OK;
}

int Worker::DownloadRemote() {
    Event& ev = context.current_event;
    const Registry::Entry& entry = context.root_entry;
    const ustring& root = entry.local_path;
    const ustring full = GetFullPath();
    const std::string shown = EscapeForLog(full);

    // 1. The token that names this transfer for a later resume.
    resume_token = ResumeTransMgr::GenToken(entry.sess_id, full, "Download");

    // 2. Filter.
    if (const int r = PassActionFilter(&EventFilters::TestDownloadRemoteFilter, "DownloadRemote");
        r != 1) {
        return r;
    }

    // Nothing is derived from a folder that cannot be seen: a missing item could be the whole
    // folder gone, and its row must not be dropped for it.
    if (const int rc = CheckSessionRoot("before a download"); rc != 0) {
        return rc;
    }

    // The folder that holds the item, opened once: the looks before the transfer go through it
    // instead of walking the path each time. Placing walks the path again and judges what is
    // there then. Not opened (a folder on the way missing, a link): the looks go by the path.
    auto at_owner = std::make_unique<RootedItem>();
    RootedItem& at = *at_owner;
    (void)at.open(root, ev.m_path);

    // 3. Read lock.
    if (lockedBelowRoot(root, ev.m_path, false, &at)) {
        return LockedItem();
    }

    // 4. Status.
    SetCurrentProcessEventInfo(entry.conn_id, entry.sess_id, ev.m_path, W_TYPE_DOWNLOAD);

    // 5. Basis.
    DBFileInfo basis = context.database_record;

    // 6. A forced download of a path never recorded has no version to fetch.
    if (basis.syncID == 0 && ev.m_sync_id == MAX_SYNC_ID) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): Force download '%s' but cannot find any record in event DB, "
                "skipping....\n",
                shown.c_str());
        return ERR_OK;
    }

    // 7. Local state (a link on the way is a failure, never followed).
    FILE_INFO local;
    if (LookAtItem(&at, root, ev.m_path, entry.isMSDOS, local) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): DownloadRemote: Failed to get local file info (%s)\n",
                shown.c_str());
        return ERR_SYS;
    }

    // 7o. A record of the other kind than the row at its path, older than it (a history pulled
    // again: the file a folder replaced since, or the folder a file did), where nothing stands:
    // it names an item that is gone from the share, and the row's own item is what stands
    // there. That item is judged by its own record: its absence the person's (seen going, or
    // a start's rescan without merge) sends its removal, as the detector's report would;
    // otherwise it is fetched back, with all it held.
    if (!local.isExist && !entry.read_only && basis.syncID != 0 &&
        ev.m_sync_id != MAX_SYNC_ID && ev.m_sync_id < basis.syncID &&
        ev.isDir() != (basis.fileType != 0)) {
        const bool row_dir = basis.fileType != 0;
        if (AbsenceIsThePersons(ev.m_path, row_dir)) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): DownloadRemote: '%s' is an older item than the one "
                    "recorded there, which was removed locally; its removal goes to the server\n",
                    shown.c_str());
            NoteRemoval(ev.m_path, "DownloadRemote");
            pushes_after_done.push_back({ev.m_path, row_dir, true});
        } else {
            FetchBack(ev.m_path, row_dir, true,
                      "is recorded and missing where the daemon did not see it go");
        }
        return ERR_OK;
    }

    // 7a. Recorded at this version and gone from the disk: the user removed the file once it
    // was placed. The detector's removal met this event in the queue, where the server's change
    // wins over a local removal, and it came back as this event: as for a record pulled again,
    // the file is not brought back, and its removal goes to the server. A read-only session
    // never removes anything there and fetches it again. An absence the daemon did not see
    // happen (a start's pull, before its rescan) is judged as that rescan judges it.
    if (!local.isExist && !ev.isDir() && !entry.read_only && basis.syncID != 0 &&
        ev.m_sync_id != MAX_SYNC_ID && ev.m_sync_id <= basis.syncID) {
        if (!RemovedByThePerson(basis)) {
            FetchBack(ev.m_path, ev.isDir(), false,
                      "went missing where the daemon did not see it go");
            return ERR_OK;
        }
        QueueRemovalOfGone("is recorded at this version and was removed locally");
        return ERR_OK;
    }

    // 7a'. A folder recorded with this version at or below it (its row, or a row written below
    // it since, such as our own upload's that made it on the server) and gone from the disk:
    // the person moved it away or removed it after that, and the version pulled now is older
    // than what the daemon saw there. Made again, it would come back beside its new place.
    // Not while the records may not describe what stands here (a revealed folder being judged,
    // or missing items being fetched back), nor for an absence the daemon did not see happen
    // that the start would fetch back: the folder is made again instead, and what it held is
    // judged by the rescan.
    if (!local.isExist && ev.isDir() && !entry.read_only && basis.fileType != 0 &&
        ev.m_sync_id != MAX_SYNC_ID && ev.m_sync_id <= std::max(basis.syncID, basis.maxSyncID) &&
        RemovedByThePerson(basis)) {
        // A row written only as the parent of an item below has no version of its own: the
        // removal names the one pulled now, with the highest id seen below it.
        Event pulled = ev;
        pulled.m_max_id = std::max(ev.m_max_id, basis.maxSyncID);
        if (basis.syncID == 0 && CommitServerEvent(pulled, local, basis) != 0) {
            return ERR_SYS;
        }
        QueueRemovalOfGone("is recorded with a newer version below it and was removed locally");
        return ERR_OK;
    }

    // 7b. The server's version is content of ours: our own upload, taken by the server while
    // its reply was never committed (the daemon was killed in between), or what the row already
    // records, offered again under a new sync id (a server restarted without its saved state
    // indexes our last upload anew). It is what was synced, and whatever the user did to the
    // item since goes up from there, instead of the version coming back over a removal or
    // meeting an edit as a conflict.
    bool disputed = false;
    if (ev.m_sync_id != MAX_SYNC_ID && ev.m_sync_id > basis.syncID) {
        uint32_t mtime = 0;
        const char* what = "";
        const int own = OwnContentOnServer(local, basis, mtime, what);
        if (own < 0) {
            return own; // logged there
        }
        disputed = own == kOwnContentDisputed;
        if (own == 1) {
            return TakeOwnUpload(local, basis, mtime, what);
        }
        // A folder gone here that the server made for an upload of ours below it: as ours.
        if (ev.isDir() && !local.isExist && basis.path.empty()) {
            FileEventDB* db = GetEventDatabase();
            const int below = db == nullptr ? -1 : db->hasUploadInFlightBelow(ev.m_path);
            if (below < 0) {
                return ERR_SYS; // logged there
            }
            if (below == 1) {
                return TakeOwnUpload(local, basis, ev.m_time,
                                     "a folder the server made for an upload of ours below it");
            }
        }
    }

    // 8. Forced download: only a missing or modified item is fetched again, at its recorded
    // version and without a basis (a local edit is kept under a conflict name when placing).
    const bool forced = ev.m_sync_id == MAX_SYNC_ID;
    if (forced) {
        if (local.isExist && !LocallyModified(local, basis, ustring())) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): Force download event but NOT LocallyModified.\n");
            return ERR_OK;
        }
        ev.m_sync_id = basis.syncID;
        ev.m_max_id = basis.maxSyncID;
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): (%d) Convert MAX_SYNC_ID  to target_sync_id [%llu]\n", GetId(),
                static_cast<unsigned long long>(ev.m_sync_id));
        basis.Clear();
    }

    // 9. A recorded file without its signature still downloads (whole, or as the server likes).
    if (basis.syncID != 0 && basis.fileType == 0 && !basis.signaturePath.empty() &&
        !IsFileExist(basis.signaturePath)) {
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTICE] worker(%d): DownloadRemote: missing signature while downloading '%s'.\n",
                shown.c_str());
    }

    // 10. A missing item has no basis; a file's row goes with it, and every row below it (of a
    // former folder at the path, which the file replaces), also when the path has none of its
    // own. With no row at or below the path (the item is new here, the common case of a first
    // sync) the event database has nothing to remove, which one look on its index tells: only
    // the filter database's rows of the path go.
    // A forced download keeps the row in the event database until the new one replaces it: no
    // pull brings the item again, so after a kill before it is placed and committed only the
    // row still asks for it (the next merge finds it missing and fetches it again).
    if (!local.isExist && forced) {
        basis.Clear();
        context.database_record = DBFileInfo();
        if (!ev.isDir()) {
            (void)ForgetFilteredRows(ev.m_path); // its failures are logged there
        }
    } else if (!local.isExist) {
        basis.Clear();
        if (!ev.isDir()) {
            FileEventDB* db = GetEventDatabase();
            const bool rows = !context.database_record.path.empty() ||
                              (db != nullptr && db->hasRowsBelow(ev.m_path) != 0); // or failed
            if (rows) {
                (void)RemoveDatabaseInfo(); // its failures are logged there
            } else {
                (void)ForgetFilteredRows(ev.m_path); // its failures are logged there
            }
        }
    }

    // 11. Echo.
    if (ev.m_sync_id <= basis.syncID) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): DownloadRemote: File '%s' is already up-to-date (server "
                "echo).\n",
                shown.c_str());
        return ERR_OK;
    }

    // 12. Fake event: only the row changes.
    if (IsDownloadRemoteFakeEvent(ev, local, basis)) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): DownloadRemote: fast event merge for '%s'.\n", shown.c_str());
        return CommitServerEvent(ev, local, basis) != 0 ? ERR_SYS : ERR_OK;
    }

    // 13. Write lock.
    if (lockedBelowRoot(root, ev.m_path, true, &at)) {
        return LockedItem();
    }

    // 14. Merge.
    if (MergeEvent(&at) == 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): DownloadRemote: '%s' is merged successfully\n", shown.c_str());
        return ERR_OK;
    }

    // 15. Local reuse (files only).
    const int reused = ev.isDir() ? -1 : PrepareFileFromLocal();
    if (reused == 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): DownloadRemote: PreparFileFromLocal successfully.\n");
        notify_event_type = NOTIFY_SERVER_MODIFY;
        return ERR_OK;
    }
    if (reused == kNoSpaceToPlace) {
        // The content is here already; fetching it again would meet the same full folder.
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): DownloadRemote: no space to place '%s'; not fetched again\n",
                shown.c_str());
        return ERR_SYS;
    }
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] worker(%d): DownloadRemote: Cannot PreparFileFromLocal, download from server "
            "directly.\n");

    // After too many damaged deltas over an intact basis the whole file is asked for.
    const bool whole_file = !ev.isDir() && WholeFileNext::instance().contains(resume_token);
    if (whole_file && basis.syncID != 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): DownloadRemote: '%s' failed to patch too often, asking for "
                "the whole file\n",
                shown.c_str());
        basis.Clear();
    }
    // Content of ours that another client's versions may have passed through: placed whole, so
    // that the conflict rule compares the item with it (the row stays the conflict's basis).
    if (disputed && basis.syncID != 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): DownloadRemote: '%s' holds content of ours that is not "
                "known to follow the recorded version; asking for the whole file\n",
                shown.c_str());
        basis.Clear();
    }

    // 16. Resume cache.
    {
        ResumeTransMgr::CachedJob job;
        if (resumeCache().Take(resume_token, job) == 0) {
            cached_request = job.cached_req;
            cached_response = job.cached_resp;
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): Cached request: '%s'\n",
                    cached_request.toString().c_str());
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): Cached response: '%s'\n",
                    cached_response.toString().c_str());
        }
    }

    // 17. Request: a fresh one, or the interrupted one continued after the bytes received.
    PObject request;
    PObject reply;
    const ustring server_path = ServerPath(entry.remote_path, ev.m_path);
    // Only this event's own interrupted download is continued: another action's request, or a
    // download of another path or version, never writes into this one.
    if (!cached_request.isEmpty() &&
        (member(cached_request, "_action").asString() != ustring("resume_download") ||
         member(cached_request, "path").asString() != server_path ||
         member(cached_request, "target_sync_id").asUInt64() != ev.m_sync_id)) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): DownloadRemote: the cached request is not this download's; "
                "starting afresh\n");
        ClearCache();
    }
    const PObject::binary_type partial = member(member(cached_response, "file"), "data").asBinary();
    if (!partial.empty() && !inWorkingFolder(partial.path, GetWorkingDirectory())) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): DownloadRemote: cached payload '%s' is not in the working "
                "folder; starting afresh\n",
                EscapeForLog(partial.path).c_str());
        ClearCache();
    }
    if (cached_request.isEmpty()) {
        request["session"] = GetConnectionInfo().session;
        request["view_id"] = GetViewId();
        request["node_id"] = GetNodeId();
        request["sync_id"] = basis.syncID;
        request["max_id"] = basis.maxSyncID;
        request["target_sync_id"] = ev.m_sync_id;
        request["path"] = server_path;
        request["file"]["offset"] = uint64_t{0};
        request["mtime"]["offset"] = uint64_t{0};
        request["exec_bit"]["offset"] = uint64_t{0};
        request["force_current_version"] = false;
        InitRequest(request, "resume_download");
        cached_request = request;
    } else {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): Worker (%d): cached_request %s\n",
                GetId(), cached_request.toString().c_str());
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): Worker (%d): cached_response %s\n",
                GetId(), cached_response.toString().c_str());
        request = cached_request;
        const PObject::binary_type slice =
            member(member(cached_response, "file"), "data").asBinary();
        if (!slice.empty()) {
            request["file"]["offset"] = slice.length;
            PObject::binary_type resume = slice;
            resume.offset = slice.length;
            reply["file"]["data"] = resume;
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] worker(%d): Worker (%d): continue download file to %s, offset %llu\n",
                    GetId(), EscapeForLog(slice.path).c_str(),
                    static_cast<unsigned long long>(slice.length));
        }
        // What the request was asked with is what the reply is judged against.
        if (member(request, "sync_id").asUInt64() == 0) {
            basis.Clear();
        }
    }
    const uint64_t asked_sync_id = member(request, "sync_id").asUInt64();

    // 18. Transfer. The payload is hashed and signed as it arrives; whatever was not used by
    // placing is forgotten on every way out.
    ustring sign_dir;
    if (const int rc = DownloadSignDirectory(sign_dir); rc != 0) {
        return rc;
    }
    struct FollowPayload {
        PStream& stream;
        PayloadHasher* hasher; // none once a deferred download took its result along
        FollowPayload(PStream& s, PayloadHasher& h, const ustring& sign_dir)
            : stream(s), hasher(&h) {
            hasher->clear();
            hasher->setSignDirectory(sign_dir);
            stream.SetPayloadSink(hasher);
        }
        ~FollowPayload() {
            stream.SetPayloadSink(nullptr);
            if (hasher != nullptr) {
                hasher->clear();
            }
        }
        FollowPayload(const FollowPayload&) = delete;
        FollowPayload& operator=(const FollowPayload&) = delete;
    } follow(m_stream, *m_payload_hasher, sign_dir);
    int r = ProtoDownload(true, request, reply);

    // 19. Transfer failure: the partial payload stays for a resume.
    if (r < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker (%d): failed to download '%s'. %s.\n", GetId(),
                shown.c_str(), GetErrorString(r));
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): Worker (%d): partial response %s\n",
                GetId(), reply.toString().c_str());
        const PObject::binary_type& got = member(member(reply, "file"), "data").asBinary();
        if (!got.empty()) {
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] worker(%d): Worker (%d): partial file in response is stored (at '%s' "
                    "with size %llu).\n",
                    GetId(), EscapeForLog(got.path).c_str(),
                    static_cast<unsigned long long>(got.length));
            cached_response["file"]["data"] = got;
        }
        return r;
    }

    // 20. Error reply.
    if (reply.hasMember("error")) {
        ClearCache();
        const uint32_t code = member(member(reply, "error"), "code").asUInt32();
        int result = ERR_OK;
        if (code == kReplyNoFile) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): DownloadRemote: Object %s is removed, fake event, abort "
                    "anyway\n",
                    shown.c_str());
            result = RemoveLocal();
        } else if ((code & 0xF000) == kReplyResumeClass) {
            result = ERR_INT;
        } else {
            result = worker_codes::ProtoResp2ErrorCode(code);
            if (result == ERR_OK) {
                result = ERR_SERVER; // an error reply is never a download done
            }
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): DownloadRemote: Bad response: %s\n",
                    GetErrorString(result));
        }
        ClearPObject(reply);
        ClearPObject(request);
        return result;
    }

    // 21. Success reply.
    int result = ERR_OK;
    TempFile sign_file(sign_dir);
    if (entry.isMSDOS) {
        AdjustMtimeForMSDOS(reply);
    }
    const bool is_dir = member(reply, "is_dir").asBool();
    const PObject& file = member(reply, "file");
    if (!reply.hasMember("sync_id")) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): DownloadRemote: malformed reply for '%s': no sync_id\n",
                shown.c_str());
        result = ERR_PROTO;
    } else if (member(reply, "sync_id").asUInt64() == asked_sync_id) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): DownloadRemote: %s is already up to date\n", shown.c_str());
        notify_event_type = NOTIFY_SERVER_MODIFY;
    } else if (!is_dir && basis.syncID == 0 &&
               (!reply.hasMember("file") || member(file, "refer").asBool())) {
        // Unchanged content needs a version to be unchanged from: without a basis the reply
        // describes a file it never sent.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): DownloadRemote: malformed reply for '%s': content referred "
                "without a basis\n",
                shown.c_str());
        result = ERR_PROTO;
    } else if (!is_dir && CanDeferDownloadTail(reply)) {
        // Checked, staged and parked while the server answers the next download; the hasher
        // goes with it, its result kept.
        follow.hasher = nullptr;
        DeferDownloadTail(reply, basis, sign_file, whole_file, std::move(at_owner));
        ClearPObject(request);
        return kParkedForBatch;
    } else {
        r = is_dir ? ProcessDownloadDirectory(reply) : ProcessDownloadFile(reply, sign_file, &at);
        if (r == kParkedForBatch) {
            // Finished later with its batch (FinishParkedDownloads): the reply names the staged
            // payload, so it goes along instead of being cleared here.
            m_parking->reply = std::move(reply);
            m_parking->basis = basis;
            m_parking->sign_file = sign_file;
            m_parking->whole_file = whole_file;
            ClearPObject(request);
            return kParkedForBatch;
        }
        result = FinishDownloadPlacing(r, is_dir, reply, basis, sign_file.getPath(), whole_file);
    }
    ClearPObject(reply);
    ClearPObject(request);
    return result;
}

int Worker::FinishDownloadPlacing(int placed, bool is_dir, const PObject& reply,
                                  const DBFileInfo& basis, const ustring& sign_file,
                                  bool whole_file) {
    if (const int rc = PlacedOutcome(placed, is_dir); rc != ERR_OK) {
        return rc;
    }
    CrashPoint("download-placed");
    const int c = CommitDatabaseDownload(reply, basis, sign_file);
    if (c != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): DownloadRemote: Failed to commit changes to '%s' into local "
                "database. Error Code = %d\n",
                EscapeForLog(GetFullPath()).c_str(), c);
        return ERR_SYS;
    }
    DownloadRecorded(whole_file);
    return ERR_OK;
}

int Worker::PlacedOutcome(int placed, bool is_dir) {
    if (!is_dir && placed == kNameTooLong) {
        ORV_LOG(Logger::L_CRIT, kTag,
                "[CRIT] worker(%d): ProcessDownloadFile : encounter MAX_PATH_ERR when renaming "
                "'%s'.\n",
                EscapeForLog(GetFullPath()).c_str());
        // Not finished: finishing would let the syncer's place pass the record, and it would
        // never come again. The policy finds the name too long for this file system and sets
        // the event aside (the tray hears of the path then, once).
        return ERR_SYS;
    }
    if (placed < 0) {
        if (!is_dir && placed == ERR_SYS && patch_err_count > kPatchErrorLimit) {
            WholeFileNext::instance().add(resume_token);
        }
        return placed;
    }
    return ERR_OK;
}

void Worker::DownloadRecorded(bool whole_file) {
    notify_event_type = NOTIFY_SERVER_MODIFY;
    if (whole_file) {
        WholeFileNext::instance().remove(resume_token);
    }
    // The user may remove or move away what was placed before its row is written (a batch
    // writes its rows after placing every file): the detector's report then found no row to
    // note and the removal no row to send, and the row would have the merge after a restart
    // bring the item back. Looked at once the row stands, what is gone is noted now and
    // removed on the server when this event is done; a later removal finds the row.
    // A folder is left to the detector's report: its removal on the server takes what it holds
    // there, which a first sync may not have brought down yet.
    const Event& ev = context.current_event;
    if (context.root_entry.read_only || ev.isDir()) {
        return; // a read-only session never removes anything on the server
    }
    FILE_INFO now;
    if (GetRootedFileInfo(context.root_entry.local_path, ev.m_path, now) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): DownloadRemote: '%s' cannot be looked at once recorded; "
                "a removal since is sent when the detector reports it\n",
                EscapeForLog(ev.m_path).c_str());
        return;
    }
    // A session folder gone or replaced hides everything below it: that is its own loss.
    if (now.isExist || CheckSessionRoot("cannot be listed after a download") != 0) {
        return;
    }
    QueueRemovalOfGone("was removed once placed, before its row was written");
}

void Worker::QueueRemovalOfGone(const char* why) {
    const Event& ev = context.current_event;
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] worker(%d): DownloadRemote: '%s' %s; its removal goes to the server\n",
            EscapeForLog(ev.m_path).c_str(), why);
    NoteRemoval(ev.m_path, "DownloadRemote");
    pushes_after_done.push_back({ev.m_path, ev.isDir(), true});
}

bool Worker::AbsenceJudgementPending(const ustring& path) {
    FileEventDB* db = GetEventDatabase();
    const std::string shown = EscapeForLog(path);
    const int fetch_back = db == nullptr ? -1 : db->fetchBackPending();
    if (fetch_back != 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): DownloadRemote: '%s' is missing while %s; it is not taken "
                "for removed\n",
                shown.c_str(),
                fetch_back == 1 ? "missing items are fetched back"
                                : "whether missing items are fetched back cannot be read");
        return true;
    }
    std::map<std::string, FileEventDB::MountState> notes;
    if (db->getMountChanges(notes) != 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): DownloadRemote: '%s' is missing and the mount notes cannot "
                "be read; it is not taken for removed\n",
                shown.c_str());
        return true;
    }
    const std::string& p = path.str();
    for (const auto& note : notes) {
        const std::string& folder = note.first;
        // "/" stands for the session folder itself: another folder in its place.
        if (IsAtOrBelow(p, folder)) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): DownloadRemote: '%s' is missing below folder '%s', whose "
                    "mount change is not judged yet; it is not taken for removed\n",
                    shown.c_str(), EscapeForLog(folder).c_str());
            return true;
        }
    }
    return false;
}

bool Worker::RemovedByThePerson(const DBFileInfo& basis) {
    const Event& ev = context.current_event;
    ustring subject = ev.m_path;
    bool is_dir = ev.isDir();
    if (basis.path.empty()) {
        subject = RecordedFolderGoneAbove(ev.m_path);
        if (subject.empty()) {
            return true; // nothing recorded went: the daemon has nothing to bring back
        }
        is_dir = true;
    }
    return AbsenceIsThePersons(subject, is_dir);
}

bool Worker::AbsenceIsThePersons(const ustring& subject, bool is_dir) {
    const Event& ev = context.current_event;
    FileEventDB* db = context.root_entry.read_only ? nullptr : GetEventDatabase();
    // Revealed, as the rescan takes it: a mount note or the fetch-back mark over it, or a
    // judgement whose fetches are not placed yet.
    bool revealed = AbsenceJudgementPending(subject);
    if (!revealed && db != nullptr) {
        std::set<std::string> whole;
        std::set<std::string> items;
        revealed = db->getFetchesPending(whole, items) != 0 || whole.count("/") != 0 ||
                   MergeGuard::PendingCovers(whole, subject.str()) ||
                   MergeGuard::PendingCovers(items, subject.str()); // unread: logged there
    }
    // Until the start's rescan has run, what its pull finds missing is judged as that rescan
    // will judge it; after it, a missing item went under the watch.
    const SessionHealth::View health = SessionHealth::getInstance().Get(ev.m_sess_id);
    MergeGuard guard(db, health.rescan_merge, health.rescan_wanted);
    return guard.Judge(subject.str(), is_dir, revealed) != MergeGuard::Verdict::Download;
}
