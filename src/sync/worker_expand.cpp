// Folder expansion, the subfolder rescans around a folder removal, the folder's own event after
// them, and the queueing helpers the walking actions share.
//
// What never happens here: a removal derived from a folder that could not be read. The
// expansion only uploads, so an unreadable subfolder is skipped with a warning; the local
// subfolder rescan compares a listing with the records and would turn every recorded child of
// an unread folder into a removal, so a listing that failed (or failed midway) queues nothing.
#include "sync/worker.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "detect/file_list.h"
#include "detect/server_event_generator.h"
#include "sync/dir_walk.h"

#include <sys/stat.h>

#include <cstddef>
#include <functional>

namespace {

const char* const kTag = "worker_debug";

// The expansion walk's handler: an upload event for every file and folder below the folder.
// With `recorded` (a folder made here by a download), none for a file it says is as recorded.
struct ExpandHandler {
    Registry::Entry reg; // a copy of the session's entry; the events go to its session
    EventManager* manager = nullptr;
    ustring local_root;
    std::function<bool(const ustring&, const WalkItem&)> recorded;
    size_t left_out = 0;

    void push(const ustring& rel, bool is_dir) {
        if (Logger::IsEnabled(Logger::L_DEBUG, kTag)) {
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] worker(%d): ExpandHandler push local event: %s\n",
                    EscapeForLog(local_root.str() + rel.str()).c_str());
        }
        (void)::PushUploadEvent(reg, rel, is_dir, manager); // a refused path is logged there
    }
    bool enter(const ustring& rel, const WalkItem&) {
        push(rel, true); // before its contents: the folder exists on the server first
        return true;
    }
    void leave(const ustring&, const WalkItem&) {}
    void file(const ustring& rel, const WalkItem& item) {
        if (recorded && recorded(rel, item)) {
            ++left_out;
            return;
        }
        push(rel, false);
    }
    void unseen(const ustring& rel, int) {
        // Only uploads come from an expansion: what could not be read is simply not uploaded
        // now (the next change or rescan of the folder brings it).
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): expansion skips what it cannot read in '%s'\n",
                EscapeForLog(local_root.str() + rel.str()).c_str());
    }
};

// Whether path still has its record; true also when that cannot be read (the folder is then
// brought back from the server rather than taken for removed).
bool recordHeld(FileEventDB* db, const ustring& path) {
    DBFileInfo record;
    return db == nullptr || db->getEventInfo(path, record) != 0;
}

} // namespace

int Worker::Expand() {
    const ustring& full_path = context.full_path;
    const bool made_here = context.current_event.isMadeHere();
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): Worker (%d): expanding directory '%s'%s\n",
            GetId(), EscapeForLog(full_path).c_str(), made_here ? " (made here)" : "");
    ExpandHandler handler{context.root_entry, &events(), context.root_entry.local_path, {}, 0};
    int flags = 0;
    FileEventDB* db = made_here ? GetEventDatabase() : nullptr;
    if (db != nullptr) {
        // What the daemon downloaded into the folder it made is recorded as it put it there; a
        // file changed since differs from its row in size, time or execute bit (and a change
        // after the folder was watched is reported by the detector anyway).
        flags = WALK_STAT | (context.root_entry.isMSDOS ? WALK_FAT_TIME : 0);
        handler.recorded = [this, db](const ustring& rel, const WalkItem& item) {
            DBFileInfo row;
            if (db->getEventInfo(rel, row) != 1 || row.execBit != (item.exec ? 1u : 0u)) {
                return false;
            }
            FILE_INFO now;
            now.path = context.root_entry.local_path + rel;
            now.type = item.type;
            now.mtime = item.mtime;
            now.size = item.size;
            now.isExist = true;
            return WeakCheckOf(now, row, rel) == WeakCheck::kSame;
        };
    }
    const WalkResult rc = Walk(context.root_entry.local_path, context.current_event.m_path, handler,
                               flags, GetEventDatabase(), &m_abort);
    if (handler.left_out != 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): Worker (%d): %zu files below '%s' are as their downloads "
                "recorded them; not queued\n",
                GetId(), handler.left_out, EscapeForLog(full_path).c_str());
    }
    if (rc == WalkResult::Aborted) {
        ORV_LOG(Logger::L_NOTICE, kTag, "[NOTE] worker(%d): interrupted while expanding '%s'\n",
                EscapeForLog(full_path).c_str());
        return -1;
    }
    if (rc == WalkResult::Unreadable) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): Worker (%d): cannot expand '%s': the folder cannot be "
                "read\n",
                GetId(), EscapeForLog(full_path).c_str());
    }
    return 0;
}

int Worker::ExpandDeleteEvent() {
    const Event& ev = context.current_event;
    if ((ev.m_mode & (Event::F_LOCAL_SUBDIR_RESCAN | Event::F_LOCAL_SUBDIR_RESCAN_STAT)) != 0) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): ExpandLocalDeleteEvent event: %s\n",
                ev.toString().c_str());
        if (const int rc = ExpandLocalDeleteEvent(ev.m_path); rc < 0) {
            return rc;
        }
    }
    if ((ev.m_mode & (Event::F_SERVER_SUBDIR_RESCAN | Event::F_SERVER_SUBDIR_RESCAN_STAT)) != 0) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): ExpandServerDeleteEvent event: %s\n",
                ev.toString().c_str());
        return ExpandServerDeleteEvent(ev.m_path, ev.m_sess_id, ev.m_sync_id) < 0 ? -1 : 0;
    }
    return 0;
}

int Worker::ExpandLocalDeleteEvent(const ustring& path) {
    const ustring& root = context.root_entry.local_path;
    const ustring local = path == "/" ? root : root + path;
    FileEventDB* db = GetEventDatabase();
    if (db == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): ExpandLocalDeleteEvent: missing databasehandle (%s)\n",
                EscapeForLog(path).c_str());
        return -1;
    }
    StringBuffer names;
    FileList db_list(names);
    FileList local_list(names);
    // A failed listing of the records would make every local child look new: try again later.
    if (db->getFileListWithoutRecursive(&db_list, path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): ExpandLocalDeleteEvent: cannot list the records of '%s'\n",
                EscapeForLog(path).c_str());
        return -1;
    }
    const int listed = BuildLocalFileListWithoutResursive(local, local_list);
    if (listed == -1) {
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTE] worker(%d): interrupted while expanding local delete event (%s)\n",
                EscapeForLog(path).c_str());
        return -1;
    }
    if (listed != 0) {
        // The user removed the folder (the detector reported its removal, and it is missing
        // here or something else stands in its place, a link included: not unreadable): what
        // it held is known from its records and the server's answer to its removal, never from
        // a listing.
        const Event& ev = context.current_event;
        if (!ev.isServerEvent() && ev.m_type == Event::EV_REMOVE && ev.m_path == path &&
            RecordedItemHere(path, true) == 0) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): ExpandLocalDeleteEvent: '%s' was removed here; its "
                    "removal is settled from its records\n",
                    EscapeForLog(local).c_str());
            return HandOver("ExpandLocalDeleteEvent", "RemoveRemote",
                            [this] { return RemoveRemote(); });
        }
        // Unreadable or read in part: none of its recorded children is known to be gone. The
        // folder's own event follows this one and deals with the folder itself.
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): ExpandLocalDeleteEvent: '%s' cannot be listed; nothing is "
                "derived from it\n",
                EscapeForLog(local).c_str());
        return 0;
    }
    if (CompareFileList(path, local_list, db_list, false) != 0) {
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTE] worker(%d): interrupted while expanding local delete event (%s)\n",
                EscapeForLog(path).c_str());
        return -1;
    }
    return 0;
}

int Worker::ExpandServerDeleteEvent(const ustring& path, unsigned long long /*sess_id*/,
                                    unsigned long long sync_id) {
    FileEventDB* db = GetEventDatabase();
    if (db == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): ExpandServerDeleteEvent: missing databasehandle (%s)\n",
                EscapeForLog(path).c_str());
        return -1;
    }
    StringBuffer names;
    FileList list(names);
    if (db->getFileListWithoutRecursive(&list, path, sync_id) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): ExpandServerDeleteEvent: cannot list the records of '%s'\n",
                EscapeForLog(path).c_str());
        return -1;
    }
    const std::string prefix = path == "/" ? std::string() : path.str();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (m_abort.isSet()) {
            ORV_LOG(Logger::L_NOTICE, kTag,
                    "[NOTE] worker(%d): interrupted while expanding server delete event (%s)\n",
                    EscapeForLog(path).c_str());
            return -1;
        }
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): ExpandServerDeleteEvent: [%s] db_path [%s].\n",
                EscapeForLog(path).c_str(), EscapeForLog(it->path).c_str());
        (void)::PushServerRemoveEvent(context.root_entry, ustring(prefix + it->path.str()),
                                      it->is_dir(), sync_id, sync_id, &events());
    }
    return 0;
}

void Worker::CreateDirSelfEvent() {
    const Event& ev = context.current_event;
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): CreateDirSelfEvent event: %s\n",
            ev.toString().c_str());
    if ((ev.m_mode & (Event::F_LOCAL_SUBDIR_RESCAN_STAT | Event::F_SERVER_SUBDIR_RESCAN_STAT)) !=
        0) {
        // A folder missing because the whole session folder is gone is not to be downloaded.
        struct stat root_st;
        FILE_INFO info;
        if (RootedStat(context.root_entry.local_path, ustring(), root_st) != 0 ||
            !S_ISDIR(root_st.st_mode) || GetFilesystemInfo(info) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): CreateDirSelfEvent: failed to get local file system "
                    "info of '%s'\n",
                    EscapeForLog(context.full_path).c_str());
            return;
        }
        // For a local removal a link (never followed nor synced) or a special file in the
        // folder's place is not the folder: it is not here, as the removal took it.
        const bool here =
            info.isExist && (ev.isServerEvent() || info.type == FT_DIR || info.type == FT_FILE);
        if (!here && !ev.isServerEvent() && ev.m_type == Event::EV_REMOVE &&
            !recordHeld(GetEventDatabase(), ev.m_path)) {
            // The user's removal went through on the server: nothing to bring back.
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): CreateDirSelfEvent: '%s' is removed on the server too.\n",
                    EscapeForLog(ev.m_path).c_str());
            return;
        }
        if (!here && context.folder_left_to_pull) {
            // Its removal was refused for what no row records (an upload of ours whose reply
            // a kill lost, or another client's item): made again, it would stand here after
            // the pull took our own item for removed, and the person's removal be undone.
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): CreateDirSelfEvent: '%s' is left to the pull, not made "
                    "again.\n",
                    EscapeForLog(ev.m_path).c_str());
            return;
        }
        if (here) {
            (void)PushUploadEvent(ev.m_path, true);
            ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): CreateDirSelfEvent: upload [%s].\n",
                    EscapeForLog(ev.m_path).c_str());
        } else {
            (void)PushDownloadEvent(ev.m_path, true);
            ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): CreateDirSelfEvent: download [%s].\n",
                    EscapeForLog(ev.m_path).c_str());
        }
        return;
    }
    Event self = ev;
    self.m_mode = Event::F_DIR;
    if (ev.isServerEvent()) {
        events().PushServerEvent(self);
    } else {
        events().PushLocalEvent(self);
    }
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] worker(%d): CreateDirSelfEvent: create self event [%s].\n",
            self.toString().c_str());
}

int Worker::PushUploadEvent(const ustring& path, bool is_dir) {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): PushUploadEvent: %s\n",
            EscapeForLog(path).c_str());
    return ::PushUploadEvent(context.root_entry, path, is_dir, &events());
}

void Worker::PushUploadAgain(const ustring& path, bool is_dir, const char* why) {
    if (events().IsWriteHeld(context.root_entry.sess_id, path)) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): %s: '%s' is still written without a close; it is uploaded "
                "again once its writes pause\n",
                why, EscapeForLog(path).c_str());
        return;
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): %s: '%s' is uploaded again\n", why,
            EscapeForLog(path).c_str());
    (void)PushUploadEvent(path, is_dir); // a refused path is logged there
}

int Worker::PushRemoveEvent(const ustring& path, bool is_dir) {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): PushRemoveEvent: %s\n",
            EscapeForLog(path).c_str());
    // A removal decided here (a rescan, a file gone during its upload) waits in the queue, which
    // a kill empties: noted first, it keeps its row's note until the server has taken it, so the
    // merge after a restart sends it instead of bringing the item back. The removal goes even
    // when the note fails.
    NoteRemoval(path, "PushRemoveEvent");
    return ::PushLocalRemoveEvent(context.root_entry, path, is_dir, &events());
}

void Worker::NoteRemoval(const ustring& path, const char* who) {
    FileEventDB* db = GetEventDatabase();
    if (db == nullptr || db->noteRemovalsSeen({path}, {}) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): %s: the removal of '%s' is not noted; a restart before "
                "it is sent may bring it back\n",
                who, EscapeForLog(path).c_str());
    }
}

int Worker::PushDownloadEvent(const ustring& path, bool is_dir) {
    return ::PushDownloadEvent(context.root_entry, path, is_dir, &events());
}
