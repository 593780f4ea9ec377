// Content of ours offered back by the server. A server version at a sync id above the row's is
// normally another client's change, met by the download and conflict rules. Two kinds are this
// daemon's own, whatever their id:
//   - the content of an upload in flight (its record: the server took the upload and the reply
//     was lost to a kill), matched by kind, size, checksum and modification time;
//   - the content the row records (size, checksum and execute bit), which the server holds
//     again under a new id: a server killed before it saved its state indexes its folder anew
//     at start and gives our last upload a new id, as if another client had made it.
// Either is taken as synced (the row moves to the new id) and the item as it is now goes up
// over it: a newer local edit is never put aside as a conflict copy for it, and nothing older
// is placed under the person writing the file. Another client's different content still meets
// the conflict rule.
#include "sync/worker.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "detect/file_event_db.h"

namespace {

const char* const kTag = "worker_debug";

} // namespace

int Worker::OwnContentOnServer(const DBFileInfo& basis, uint32_t& mtime, const char*& what) {
    const Event& ev = context.current_event;
    FileEventDB* db = GetEventDatabase();
    const int own = db == nullptr ? -1
                                  : db->findUploadInFlight(ev.m_path, ev.isDir(), ev.m_data_size,
                                                           ev.m_data_hash, ev.m_time, mtime);
    if (own < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): DownloadRemote: cannot read the uploads in flight of '%s'\n",
                EscapeForLog(GetFullPath()).c_str());
        return -1;
    }
    if (own == 1) {
        what = "an upload of ours whose reply was never recorded";
        return 1;
    }
    if (!ev.isDir() && basis.syncID != 0 && basis.fileType == 0 &&
        basis.fileSize == ev.m_data_size && basis.fileCheckSum == ev.m_data_hash &&
        basis.execBit == ev.m_exec_bit) {
        mtime = basis.fileModTime;
        what = "the content its row records, under a new sync id";
        return 1;
    }
    return 0;
}
