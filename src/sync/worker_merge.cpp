// The cheap ways of a download, tried before any byte crosses the network:
//   fake event  - the server describes exactly the recorded state over an untouched local item:
//                 only the row takes the new sync ids;
//   merge       - the local item already has the server's content: its execute bits, its time
//                 and the row are brought in line;
//   local reuse - the content is in the recycle folder (moved back) or elsewhere in the session
//                 folder (copied): it is placed without a transfer.
// Every local item is reached through the rooted-path layer and read once through the
// descriptor that was opened: that one pass gives the hash that decides, the signature that is
// recorded and, for a copy, the copy. A file whose descriptor shows a change during the read is
// never taken, and a file the user touches between the conflict test and the move is never
// replaced: the caller then downloads, and the download's own placement settles it.
#include "sync/worker.h"

#include "core/crash_point.h"
#include "core/error_codes.h"
#include "core/file_op.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_copy.h"
#include "core/rooted_path.h"
#include "core/tmp_name_gen.h"
#include "detect/file_event_db.h"
#include "detect/filter_db.h"
#include "sync/conflict_name.h"
#include "sync/delta/file_reader.h"
#include "sync/event_filters.h"
#include "sync/worker_files.h"
#include "wire/connection_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

const char* const kTag = "worker_debug";

// Only the execute bits follow the server: read and write bits stay the user's. An execute bit
// goes where a read bit is (0600 -> 0700, 0644 -> 0755).
mode_t withExecBit(mode_t mode, bool exec) {
    mode &= 07777;
    return exec ? mode | ((mode & 0444) >> 2) : mode & ~static_cast<mode_t>(0111);
}

// The same item as far as a replace may trust: same inode, size and time.
bool sameItem(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

int setTimes(int fd, uint32_t t) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(t);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return ::futimens(fd, times);
}

// The row of an item that now holds what the server event describes, with the given time on
// disk (no signature, no attribute hash).
DBFileInfo serverRow(const Event& ev, uint32_t mtime) {
    DBFileInfo row;
    row.isExist = 1;
    row.path = ev.m_path;
    row.syncID = ev.m_sync_id;
    row.maxSyncID = ev.m_max_id;
    row.fileType = ev.isDir() ? 1 : 0;
    row.fileSize = ev.m_data_size;
    row.fileCheckSum = ev.m_data_hash;
    row.fileModTime = mtime;
    row.execBit = ev.m_exec_bit;
    return row;
}

// The event's item as now placed: its row stored, and any record of it as filtered out dropped.
// 0 or -1 (logged).
int storeRow(FileEventDB* db, FilterDB& filter_db, const Event& ev, const DBFileInfo& row) {
    if (db == nullptr || db->setEventInfo(row) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): CommitDatabase: Failed to update local event database.\n");
        return -1;
    }
    if (filter_db.rmLocalFilteredEventByPath(ev.m_sess_id, ev.m_path) < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): CommitDatabase: Failed to remvoe filter db record for "
                "session '%llu', path '%s' .\n",
                static_cast<unsigned long long>(ev.m_sess_id), EscapeForLog(ev.m_path).c_str());
        return -1;
    }
    return 0;
}

// The folder that holds rel (below root), made durable after an entry in it changed. A failure
// is only logged: the entry is in place, and only its survival of a crash is less certain.
void syncParent(const ustring& root, const ustring& rel) {
    ScopedFd dir(OpenFolderOf(root, rel.str()));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] worker(%d): cannot sync the folder of '%s'\n",
                EscapeForLog(rel).c_str());
    }
}

} // namespace

bool Worker::IsDownloadRemoteFakeEvent(const Event& server_event, const FILE_INFO& local_info,
                                       const DBFileInfo& db_info) {
    if (db_info.syncID == 0 || server_event.m_sync_id == MAX_SYNC_ID || !local_info.isExist) {
        return false;
    }
    if (LocallyModified(local_info, db_info, ustring())) {
        return false;
    }
    if (server_event.isDir()) {
        if (db_info.fileType != 1) {
            return false;
        }
    } else if (db_info.fileType != 0 || server_event.m_data_size != db_info.fileSize ||
               server_event.m_data_hash != db_info.fileCheckSum) {
        return false;
    }
    return server_event.m_time == db_info.fileModTime && server_event.m_exec_bit == db_info.execBit;
}

int Worker::CommitServerEvent(const Event& server_event, const FILE_INFO& /*local_info*/,
                              const DBFileInfo& db_info) {
    DBFileInfo row = serverRow(server_event, db_info.fileModTime);
    // signaturePath stays empty: the stored signature is kept by row and the row stays, so
    // the basis's signature remains the row's (naming it would move it onto itself).
    const uint64_t sess_id = server_event.m_sess_id;
    if (UpdateDatabaseInfo(row) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): CommitServerEvent: Failed to update local event database "
                "(#%llu, %s).\n",
                static_cast<unsigned long long>(sess_id), EscapeForLog(row.path).c_str());
        return -1;
    }
    if (filterDb().rmLocalFilteredEventByPath(sess_id, row.path) < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): CommitServerEvent: Failed to remvoe filter db record for "
                "session '%llu', path '%s' .\n",
                static_cast<unsigned long long>(sess_id), EscapeForLog(row.path).c_str());
        return -1;
    }
    return 0;
}

int Worker::TakeOwnUpload(const FILE_INFO& local, const DBFileInfo& basis, uint32_t sent_mtime,
                          const char* what) {
    const Event ev = context.current_event;
    const std::string shown = EscapeForLog(GetFullPath());
    // Judged on the row as it was: its write below takes the item's removal note away, and a
    // row written now would read as written under the watch.
    const bool removed = local.isExist || RemovedByThePerson(basis);
    DBFileInfo sent;
    sent.fileModTime = sent_mtime;
    if (CommitServerEvent(ev, local, sent) != 0) {
        return ERR_SYS;
    }
    context.database_record = serverRow(ev, sent_mtime);
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] worker(%d): DownloadRemote: '%s' on the server is %s: taken as synced\n",
            shown.c_str(), what);
    // What the user did to the item since goes up next, from the row just written.
    if (!removed) {
        FetchBack(ev.m_path, ev.isDir(), false, "went missing where the daemon did not see it go");
    } else if (!local.isExist) {
        // The row's write took the note of its removal away; noted again at once, a kill before
        // the removal is sent leaves the merge sending it (it is queued when this event is done).
        NoteRemoval(ev.m_path, "DownloadRemote");
        pushes_after_done.push_back({ev.m_path, ev.isDir(), true});
        // A recorded folder above it that is gone here was moved away or removed by the
        // person; the server may have kept it for this very item (RemoveByRecords): its
        // removal is asked for again once the item is recorded, which it covers now.
        if (const ustring gone = RecordedFolderGoneAbove(ev.m_path); !gone.empty()) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): DownloadRemote: folder '%s' above it is gone here; its "
                    "removal goes to the server\n",
                    EscapeForLog(gone).c_str());
            NoteRemoval(gone, "DownloadRemote");
            pushes_after_done.push_back({gone, true, true});
        }
    } else if ((local.type == FT_DIR) != ev.isDir()) {
        pushes_after_done.push_back({ev.m_path, local.type == FT_DIR, false});
    } else if (!ev.isDir() && MergeEvent() != 0) {
        // Not the content that was sent: edited since.
        pushes_after_done.push_back({ev.m_path, false, false});
    }
    return ERR_OK;
}

void Worker::WalkRecordedParents(
    const ustring& path,
    const std::function<bool(const ustring& parent, int found, const DBFileInfo& row)>& visit) {
    FileEventDB* db = GetEventDatabase();
    std::string p = path.str();
    for (size_t slash = p.rfind('/'); db != nullptr && slash != std::string::npos && slash > 0;
         slash = p.rfind('/')) {
        p.resize(slash);
        const ustring parent(p);
        DBFileInfo row;
        const int found = db->getEventInfo(parent, row);
        if (!visit(parent, found, row)) {
            return;
        }
    }
}

ustring Worker::RecordedFolderGoneAbove(const ustring& path) {
    ustring gone;
    WalkRecordedParents(path, [&](const ustring& parent, int found, const DBFileInfo& row) {
        if (found != 1 || row.fileType == 0 || RecordedItemHere(parent, true) != 0) {
            return false; // not recorded, here, or not to be told
        }
        gone = parent;
        return true;
    });
    return gone;
}

bool Worker::CanMergeExecBit() {
    struct stat st {};
    if (const int rc = RootedStat(context.root_entry.local_path, context.current_event.m_path, st);
        rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): stat(%s): %s (%d)\n",
                EscapeForLog(GetFullPath()).c_str(), std::strerror(-rc), -rc);
        return false;
    }
    const bool local_exec = (st.st_mode & 0111) != 0;
    return local_exec == (context.current_event.m_exec_bit != 0);
}

int Worker::MergeEvent(const RootedItem* at) {
    const Event ev = context.current_event;
    const ustring& root = context.root_entry.local_path;
    const bool msdos = context.root_entry.isMSDOS;
    const std::string shown = EscapeForLog(GetFullPath());

    FILE_INFO local;
    if (LookAtItem(at, root, ev.m_path, msdos, local) != 0) {
        return -1;
    }
    if (!local.isExist) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): MergeEvent: missing local file, merge failed\n");
        return -1;
    }
    if (local.type == FT_DIR && !ev.isDir()) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): MergeEvent: type different 1\n");
        return -1;
    }
    if (local.type != FT_DIR && ev.isDir()) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): MergeEvent: type different 2\n");
        return -1;
    }

    TempFile signature(GetSignDirectory());
    ScopedFd item;
    struct stat before {};
    if (local.type == FT_DIR) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): MergeEvent: both sides are folders and ea not change.\n");
        item.reset(RootedOpen(root, ev.m_path, O_RDONLY | O_DIRECTORY));
        if (item.get() < 0 || ::fstat(item.get(), &before) != 0) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): MergeEvent: cannot open folder '%s'\n", shown.c_str());
            return -1;
        }
    } else {
        if (local.size != ev.m_data_size) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): MergeEvent: local file is different in size, merge "
                    "failed\n");
            return -1;
        }
        // A file still as recorded holds the recorded content: when that is not the incoming
        // content, reading the whole file cannot make a merge possible.
        const DBFileInfo& row = context.database_record;
        if (row.syncID != 0 && row.fileType == 0 && !row.fileCheckSum.empty() &&
            !ev.m_data_hash.empty() && row.fileCheckSum != ev.m_data_hash &&
            !LocallyModified(local, row, ustring())) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): MergeEvent: local file is its recorded version, which "
                    "differs from the server's; merge failed\n");
            return -1;
        }
        if (signature.create() != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): MergeEvent: failed to create temp file'\n");
            return -1;
        }
        // Opened below the session folder (a link is never read in its place) and read through
        // that descriptor, so what is hashed is the file that is then changed.
        item.reset(RootedOpen(root, ev.m_path, O_RDONLY));
        ustring hash;
        int rc = item.get() < 0 || ::fstat(item.get(), &before) != 0 ? -1 : 0;
        if (rc == 0) {
            SimpleFileReader reader;
            SetUpHashAndSignature(reader, abortFlag().channelFlag(), GetFullPath(), item.get(),
                                  hash, signature.getPath());
            rc = reader.readFile();
        }
        struct stat after {};
        if (rc == 0 && (::fstat(item.get(), &after) != 0 || !SameFileState(before, after))) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): MergeEvent: '%s' changed while it was read\n",
                    shown.c_str());
            rc = -1;
        }
        if (rc < 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): MergeEvent: failed to read '%s'\n",
                    shown.c_str());
            return -1;
        }
        if (hash != ev.m_data_hash) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): MergeEvent: local file is different in hash, merge "
                    "failed\n");
            return -1;
        }
        if (!CanMergeExecBit()) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): MergeEvent: local file exec bit is different adjust it "
                    "back '%s'.\n",
                    shown.c_str());
            if (::fchmod(item.get(), withExecBit(before.st_mode, ev.m_exec_bit != 0)) != 0) {
                ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] worker(%d): chmod(%s): %s (%d)\n",
                        shown.c_str(), std::strerror(errno), errno);
            }
        }
    }

    uint32_t t = GrainedTime(ev.m_time == 0 ? local.mtime : ev.m_time, msdos);
    if (t != local.mtime && setTimes(item.get(), t) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): MergeEvent: failed to set modified time\n");
        t = local.mtime; // what the disk still holds is what the row must say
    }

    DBFileInfo row = serverRow(ev, t);
    row.macHash = ev.m_mac_attr_hash;
    if (!ev.isDir()) {
        row.signaturePath = signature.getPath();
    }
    return storeRow(GetEventDatabase(), filterDb(), ev, row);
}

namespace {

// A file the reuse made in the working folder, removed again unless it was moved into place.
class StagedCopy {
public:
    explicit StagedCopy(const ustring& root) : m_root(root) {}
    ~StagedCopy() {
        m_fd.reset(-1);
        if (m_rel.empty() || m_placed)
            return;
        if (const int rc = RootedRemove(m_root, m_rel); rc != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): PreparFileFromLocal: cannot remove '%s': %s\n",
                    EscapeForLog(m_rel).c_str(), std::strerror(-rc));
        }
    }
    StagedCopy(const StagedCopy&) = delete;
    StagedCopy& operator=(const StagedCopy&) = delete;

    // Created with the mode a new file gets (0666, or 0777 when executable, less the umask).
    // 0 or -errno.
    int create(bool exec) {
        int rc = -EEXIST;
        for (int attempt = 0; attempt < 3 && rc == -EEXIST; ++attempt) {
            const ustring rel =
                ustring(kWorkingFolderPath) + "/" + TmpNameGen::getInstance().getTmpName();
            rc = RootedOpen(m_root, rel, O_RDWR | O_CREAT | O_EXCL, exec ? 0777 : 0666);
            if (rc >= 0) {
                m_fd.reset(rc);
                m_rel = rel;
                rc = 0;
            }
        }
        return rc;
    }
    int fd() const { return m_fd.get(); }
    const ustring& rel() const { return m_rel; }
    void placed() { m_placed = true; }
    // Written: the descriptor that wrote it is closed while the copy lies in the working folder,
    // and one for reading stands in for it. Closed after the move into place, the kernel would
    // report the write at the item's name, where it reads as the person's edit. 0 or -errno.
    int finishWriting() {
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd.get());
        const int reader = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
        if (reader < 0) {
            return -errno;
        }
        m_fd.reset(reader);
        return 0;
    }

private:
    ustring m_root;
    ustring m_rel;
    ScopedFd m_fd;
    bool m_placed = false;
};

} // namespace

int Worker::PrepareFileFromLocal() {
    const Event ev = context.current_event;
    const ustring& root = context.root_entry.local_path;
    const bool msdos = context.root_entry.isMSDOS;
    const std::string shown = EscapeForLog(GetFullPath());

    FileEventDB* db = GetEventDatabase();
    if (db == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): PreparFileFromLocal: missing databasehandle\n");
        return -1;
    }
    // An empty hash would match folder rows.
    if (ev.isDir() || ev.m_data_hash.empty()) {
        return -1;
    }

    // The source, named by our own records but checked like any path below the session folder.
    ustring found;
    ustring recycle_name;
    ustring source_rel;
    if (db->getFilePathByHashFromRecycle(ev.m_data_hash, ev.m_mac_attr_hash, found) == 1) {
        if (!EventFilters::IsCleanEventPath(found) || found == "/") {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): PreparFileFromLocal: refused recycle entry '%s'\n",
                    EscapeForLog(found).c_str());
            return -1;
        }
        recycle_name = found;
        source_rel = ustring(kRecycleFolderPath) + found;
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): Copy file from recycle bin '%s'\n",
                EscapeForLog(GetRecycleBinDir() + found).c_str());
    } else if (db->getFilePathByHash(ev.m_data_hash, ev.m_mac_attr_hash, found, ev.m_path) ==
               1) {
        // The item's own row is left out: the merge refused the item, and a forced download
        // keeps the row of its missing item until the new one is committed.
        if (!EventFilters::IsCleanEventPath(found) || found == "/" || found == ev.m_path) {
            return -1;
        }
        source_rel = found;
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): Copy file from syncfolder '%s'.\n",
                EscapeForLog(root + found).c_str());
    } else {
        return -1;
    }
    const bool from_recycle = !recycle_name.empty();

    TempFile signature(GetSignDirectory());
    StagedCopy copy(root);
    if (!from_recycle && copy.create(ev.m_exec_bit != 0) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): PreparFileFromLocal: Failed to create temp file.\n");
        return -1;
    }
    if (signature.create() != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): PreparFileFromLocal: Failed to create temp signature file.\n");
        return -1;
    }

    // One pass over the source: hash, signature and, for a copy, the copy.
    ScopedFd source(RootedOpen(root, source_rel, O_RDONLY));
    struct stat before {};
    int rc = source.get() < 0 ? source.get() : 0;
    if (rc == 0 && ::fstat(source.get(), &before) != 0) {
        rc = -errno;
    }
    ustring hash;
    if (rc == 0) {
        SimpleFileReader reader;
        // A large candidate must not hold a worker that is paused or stopped.
        SetUpHashAndSignature(reader, abortFlag().channelFlag(), root + source_rel, source.get(),
                              hash, signature.getPath());
        if (!from_recycle) {
            // The staged file by its descriptor: nothing can swap the name in between.
            reader.setCopyFile(ustring("/proc/self/fd/" + std::to_string(copy.fd())));
        }
        rc = reader.readFile();
    }
    struct stat after {};
    if (rc == 0 && (::fstat(source.get(), &after) != 0 || !SameFileState(before, after))) {
        rc = FileReader::ERROR_SYSTEM_CALL; // changed while it was read: a torn copy
    }
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): PreparFileFromLocal: Failed to prepare file [%d].\n", rc);
        return -1;
    }
    if (hash != ev.m_data_hash) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): PreparFileFromLocal: File locally modification, can not use "
                "local copy.\n");
        return -1;
    }
    int moved_fd = from_recycle ? source.get() : copy.fd();
    const ustring moved_rel = from_recycle ? source_rel : copy.rel();

    FILE_INFO local;
    if (GetFilesystemInfo(local) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): PreparFileFromLocal: Failed to get local file info at '%s'.\n",
                shown.c_str());
        return -1;
    }
    struct stat tested {};
    if (local.isExist && RootedStat(root, ev.m_path, tested) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): PreparFileFromLocal: Failed to get local file info at '%s'.\n",
                shown.c_str());
        return -1;
    }

    // Mode and time go on before the move, so the item never shows up half done. Only the
    // execute bits follow the server: a file replaced keeps the read and write bits it had.
    struct stat moved {};
    if (::fstat(moved_fd, &moved) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): PreparFileFromLocal: fstat(%s): %s\n",
                EscapeForLog(moved_rel).c_str(), std::strerror(errno));
        return -1;
    }
    const mode_t base = local.isExist && S_ISREG(tested.st_mode) ? tested.st_mode : moved.st_mode;
    if (::fchmod(moved_fd, withExecBit(base, ev.m_exec_bit != 0)) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] worker(%d): chmod(%s): %s (%d)\n",
                EscapeForLog(moved_rel).c_str(), std::strerror(errno), errno);
    }
    // An event without a time keeps the content's own.
    const uint32_t t = GrainedTime(
        ev.m_time != 0 ? ev.m_time : static_cast<uint32_t>(before.st_mtim.tv_sec), msdos);
    if (setTimes(moved_fd, t) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): PreparFileFromLocal: cannot set the time of '%s': %s\n",
                EscapeForLog(moved_rel).c_str(), std::strerror(errno));
    }
    if (!from_recycle && ::fsync(moved_fd) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): PreparFileFromLocal: fsync(%s): %s\n",
                EscapeForLog(moved_rel).c_str(), std::strerror(errno));
        return -1;
    }
    if (!from_recycle) {
        if (const int done = copy.finishWriting(); done != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): PreparFileFromLocal: cannot reopen '%s': %s\n",
                    EscapeForLog(moved_rel).c_str(), std::strerror(-done));
            return -1;
        }
        moved_fd = copy.fd();
    }

    bool replace = false;
    if (local.isExist) {
        PObject incoming;
        incoming["is_dir"] = false;
        incoming["file"]["size"] = ev.m_data_size;
        incoming["file"]["hash"] = ev.m_data_hash;
        const DBFileInfo row = context.database_record;
        const int r = TestDownloadConflict(local, row, incoming);
        if (r < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): '%s': Failed to check download conflict, rc = %d\n",
                    shown.c_str(), r);
            return -1;
        }
        if (r == DL_CONFLICT) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): Worker (%d): HandleDownloadConflict: '%s' conflict occurs, "
                    "resolve conflict first\n",
                    GetId(), shown.c_str());
            if (ConflictRename(root, ev.m_path, GetConnectionInfo().computer_name, "Conflict") !=
                CONFLICT_RENAME_OK) {
                return -1;
            }
        } else {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): Worker (%d): No conflict occured, continue to update file "
                    "'%s'\n",
                    GetId(), shown.c_str());
            // The item judged is replaced only while it is still the item that was judged: an
            // edit made since then is left for the download, whose placement settles it.
            struct stat now {};
            if (RootedStat(root, ev.m_path, now) != 0 || !sameItem(now, tested)) {
                ORV_LOG(Logger::L_INFO, kTag,
                        "[INFO] worker(%d): PreparFileFromLocal: '%s' changed after the conflict "
                        "test\n",
                        shown.c_str());
                return -1;
            }
            replace = true;
        }
    }

    CrashPoint("download-copied");
    if (NotePlacing(ev.m_data_size, ev.m_data_hash, ev.m_sync_id, ev.m_max_id) != ERR_OK) {
        return -1;
    }
    // Into a path found empty (or emptied by the conflict rename) nothing is ever replaced.
    int mv = RootedRename(root, moved_rel, ev.m_path, replace);
    // A folder on another file system (a mount point): the content is copied there instead,
    // and what it came from goes once the copy is durable in place.
    const bool by_copy = mv == -EXDEV;
    if (by_copy) {
        // The copy takes a while: what it replaces must still be the item judged (without
        // replacing, an item made meanwhile refuses the rename by itself).
        mv = RootedPlaceCopy(root, moved_fd, ev.m_path, replace, GetEventDatabase(), [&]() {
            struct stat now {};
            return !replace || (RootedStat(root, ev.m_path, now) == 0 && sameItem(now, tested))
                       ? 0
                       : -EAGAIN;
        });
    }
    if (mv != 0) {
        ForgetPlacing();
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): PreparFileFromLocal: Cannot rename from %s -> %s (%s)\n",
                EscapeForLog(root + moved_rel).c_str(), shown.c_str(), std::strerror(-mv));
        if (by_copy && NoSpaceLeft(mv)) {
            lasting_hint = LastingHint::kNoSpaceInFolder;
            return kNoSpaceToPlace;
        }
        return -1;
    }
    if (!by_copy) {
        copy.placed();
    }
    syncParent(root, ev.m_path);
    if (by_copy && from_recycle) {
        if (const int gone = RootedRemove(root, moved_rel); gone != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): PreparFileFromLocal: cannot remove '%s': %s\n",
                    EscapeForLog(moved_rel).c_str(), std::strerror(-gone));
        }
    }

    if (from_recycle && db->rmRecycleByPath(recycle_name) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): Failed to rmRecycleByPath for '%s'\n",
                EscapeForLog(recycle_name).c_str());
    }

    CrashPoint("download-placed");
    DBFileInfo row = serverRow(ev, t); // a file: folders are never reused
    row.signaturePath = signature.getPath();
    return storeRow(db, filterDb(), ev, row);
}
