// Content of ours offered back by the server. A server version at a sync id above the row's is
// normally another client's change, met by the download and conflict rules. Two kinds are this
// daemon's own:
//   - the content of an upload in flight (its record: the server took the upload and the reply
//     was lost to a kill), matched by kind, size, checksum and modification time;
//   - the content the row records (size, checksum and execute bit), which the server holds
//     again under a new id: a server killed before it saved its state indexes its folder anew
//     at start and gives our last upload a new id, as if another client had made it.
// Either is taken as synced (the row moves to the new id) and the item as it is now goes up
// over it: a newer local edit is never put aside as a conflict copy for it, and nothing older
// is placed under the person writing the file. Another client's different content still meets
// the conflict rule.
// Equal content alone is no proof: another client may change the file and then write back the
// text we sent or synced. So a file version is ours only when it directly follows the row's
// version on the server, through uploads of ours alone (the server's version list tells what
// lies between); otherwise the conflict rule keeps both sides. Then the whole version is asked
// for: measured against the row, content equal to the row's would come as "unchanged" and
// leave the local bytes to go up over it unjudged. A content match needs a checksum: an empty
// one matches nothing.
#include "sync/worker.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "detect/file_event_db.h"
#include "sync/server_path.h"
#include "wire/requests/request_envelope.h"

#include <tuple>

namespace {

const char* const kTag = "worker_debug";

const PObject& member(const PObject& object, const char* key) {
    return object[ustring(key)];
}

} // namespace

int Worker::OwnContentOnServer(const FILE_INFO& local, const DBFileInfo& basis, uint32_t& mtime,
                               const char*& what) {
    const Event& ev = context.current_event;
    if (!ev.isDir() && ev.m_data_hash.empty()) {
        return 0; // a version of unknown content is nobody's in particular
    }
    FileEventDB* db = GetEventDatabase();
    const int own = db == nullptr ? -1
                                  : db->findUploadInFlight(ev.m_path, ev.isDir(), ev.m_data_size,
                                                           ev.m_data_hash, ev.m_time, mtime);
    if (own < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): DownloadRemote: cannot read the uploads in flight of '%s'\n",
                EscapeForLog(GetFullPath()).c_str());
        return ERR_SYS;
    }
    if (own == 1) {
        if (!ev.isDir()) {
            const int only = OnlyOurUploadsBetween(basis, true);
            if (only != 1) {
                return only < 0 ? only : kOwnContentDisputed;
            }
        }
        what = "an upload of ours whose reply was never recorded";
        return 1;
    }
    if (!ev.isDir() && basis.syncID != 0 && basis.fileType == 0 &&
        !basis.fileCheckSum.empty() && basis.fileSize == ev.m_data_size &&
        basis.fileCheckSum == ev.m_data_hash && basis.execBit == ev.m_exec_bit) {
        // An item still as recorded holds the version's content whoever made it: nothing of
        // ours goes up over it, and the server need not be asked.
        if (!local.isExist || LocallyModified(local, basis, ustring())) {
            const int only = OnlyOurUploadsBetween(basis, false);
            if (only != 1) {
                return only < 0 ? only : kOwnContentDisputed;
            }
        }
        mtime = basis.fileModTime;
        what = "the content its row records, under a new sync id";
        return 1;
    }
    return 0;
}

int Worker::OnlyOurUploadsBetween(const DBFileInfo& basis, bool uploads_between) {
    const Event& ev = context.current_event;
    const std::string shown = EscapeForLog(ev.m_path);
    PObject request;
    request["session"] = GetConnectionInfo().session;
    request["view_id"] = GetViewId();
    request["path"] = ServerPath(context.root_entry.remote_path, ev.m_path);
    InitRequest(request, "list_version");
    PObject reply;
    VersionCuts& cuts = m_version_cuts;
    const auto asked = std::make_tuple(ev.m_sess_id, ev.m_path.str(), ev.m_sync_id);
    if (cuts.event != asked) {
        cuts.event = asked;
        cuts.in_a_row = 0;
    }
    if (const int rc = ProtoListVersion(request, reply); rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): DownloadRemote: cannot list the server's versions of '%s': "
                "%s\n",
                shown.c_str(), GetErrorString(rc));
        if (!FailedForTheConnection(rc)) {
            return rc;
        }
        // Tried again after the policy's growing pause, unless the server, reached for every
        // other request of the event, keeps dropping this one: then the question stays open,
        // and what cannot be known for ours is another client's (the conflict rule keeps both).
        if (++cuts.in_a_row < kOpenQuestionAfter) {
            cuts.this_try = true;
            return rc;
        }
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): DownloadRemote: the server dropped the connection at the "
                "list of versions of '%s' %u times in a row; the question stays open, and its "
                "version is not taken for ours\n",
                shown.c_str(), cuts.in_a_row);
        return 0;
    }
    cuts.in_a_row = 0;
    if (reply.hasMember("error")) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): DownloadRemote: the server lists no versions of '%s' (code "
                "0x%x); its version is not taken for ours\n",
                shown.c_str(), member(member(reply, "error"), "code").asUInt32());
        return 0;
    }
    FileEventDB* db = GetEventDatabase();
    bool listed = false;
    for (const PObject& item : member(reply, "items").asArray()) {
        const uint64_t id = member(item, "sync_id").asUInt64();
        const PObject& file = member(item, "file");
        const ustring hash = member(file, "hash").asString();
        if (id == ev.m_sync_id) {
            listed = hash == ev.m_data_hash;
            continue;
        }
        if (id <= basis.syncID || id > ev.m_sync_id) {
            continue;
        }
        // Between the row's version and the event's: ours only as an upload in flight.
        uint32_t sent_mtime = 0;
        const int ours =
            !uploads_between || hash.empty() || db == nullptr
                ? 0
                : db->findUploadInFlight(ev.m_path, false, member(file, "size").asUInt64(), hash,
                                         member(member(item, "mtime"), "mtime").asUInt32(),
                                         sent_mtime);
        if (ours < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): DownloadRemote: cannot read the uploads in flight of "
                    "'%s'\n",
                    shown.c_str());
            return ERR_SYS;
        }
        if (ours == 0) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): DownloadRemote: '%s' has a version of another client "
                    "(%llu) between the recorded one (%llu) and this one (%llu): its content is "
                    "not taken for ours\n",
                    shown.c_str(), static_cast<unsigned long long>(id),
                    static_cast<unsigned long long>(basis.syncID),
                    static_cast<unsigned long long>(ev.m_sync_id));
            return 0;
        }
    }
    if (!listed) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): DownloadRemote: the server does not list version %llu of "
                "'%s' with this content; it is not taken for ours\n",
                static_cast<unsigned long long>(ev.m_sync_id), shown.c_str());
        return 0;
    }
    return 1;
}
