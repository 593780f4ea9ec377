// The local removal: a server removal applied to the session folder, and the recycle folder.
//
// Nothing a server removal touches is deleted outright. A synced, unchanged item moves into the
// recycle folder (".MarvessaWorkingDirectory/#MarvRecycle") under a fresh name of 8 random
// symbols, and its records move to recycle_bin_table, where a later download of the same content
// can take it back and the recycle-bin cleaner deletes it after a while. An item that changed
// since it was synced, or was never synced, is renamed aside to a conflict name and stays.
//
// What holds here:
//  - A file on another file system than the recycle folder (a disk mounted below the session
//    folder) is copied there and removed only once its copy is synced (RecycleByCopy).
//  - Every path goes through the rooted-path layer: no component below the session folder is
//    followed through a link, and renames into the recycle folder never replace anything (a
//    taken name is drawn again).
//  - A folder goes to the recycle folder whole only when everything below it is recorded and
//    unchanged. Otherwise only its recorded, unchanged files go (one by one), recorded folders
//    that are left empty are removed, and the rest stays in place without records and is queued
//    for upload as new: content the server never had is never recycled, hence never deleted.
//  - A session folder that is missing or unreadable stops the session (CheckSessionRoot) and
//    the event is handed back; no record is dropped as "already removed" on the word of a
//    folder that cannot be seen.
#include "sync/worker.h"

#include "core/black_list.h"
#include "core/crash_point.h"
#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/own_moves.h"
#include "core/rooted_listing.h"
#include "core/rooted_path.h"
#include "core/session_path.h"
#include "core/working_folder.h"
#include "daemon/registry.h"
#include "detect/extension_lists.h"
#include "detect/file_event_db.h"
#include "detect/filter_db.h"
#include "sync/conflict_name.h"
#include "sync/dir_walk.h"
#include "sync/event_filters.h"
#include "sync/recycle_copy.h"
#include "sync/server_path.h"
#include "sync/worker_files.h"
#include "wire/requests/request_envelope.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

const char* const kTag = "worker_debug";

// Draws of a fresh recycle or working-folder name before giving up: a clash of 8 random symbols
// is already rare, several in a row mean something else is wrong.
constexpr int kNameDraws = 8;

std::string workingRel() {
    return kWorkingFolderPath;
}

std::string recycleRel() {
    return kRecycleFolderPath;
}

int moveOrCopyUnderFreshName(const ustring& root, const std::string& rel, const std::string& folder,
                             CopyRecords* records, ustring& name);

// Moves root/rel into the folder root/folder under a fresh "/" + 8 symbols name, never
// replacing anything. A file on another file system (a disk mounted below the session folder)
// goes by a copy (RecycleByCopy); a folder there stays (-EXDEV). 0 with `name` set, or -errno.
int moveUnderFreshName(const ustring& root, const std::string& rel, const std::string& folder,
                       CopyRecords* records, ustring& name) {
    // The daemon's own move: the item going from its place is never the person's removal.
    const bool own = !IsWorkingFolderPath(rel);
    if (own) {
        ownmoves::Expect(root.str(), rel);
    }
    const int rc = moveOrCopyUnderFreshName(root, rel, folder, records, name);
    if (own && rc != 0) {
        ownmoves::Withdraw(root.str(), rel);
    }
    return rc;
}

int moveOrCopyUnderFreshName(const ustring& root, const std::string& rel, const std::string& folder,
                             CopyRecords* records, ustring& name) {
    int rc = -EEXIST;
    for (int i = 0; i < kNameDraws && rc == -EEXIST; ++i) {
        if (FSCreateTempPath(ustring(), name) != 0) {
            return -EINVAL;
        }
        rc = RootedRename(root, ustring(rel), ustring(folder + name.str()), false);
    }
    if (rc != -EXDEV) {
        return rc;
    }
    rc = -EEXIST;
    for (int i = 0; i < kNameDraws && rc == -EEXIST; ++i) {
        if (FSCreateTempPath(ustring(), name) != 0) {
            return -EINVAL;
        }
        rc = RecycleByCopy(root, rel, folder + name.str(), records);
    }
    if (rc == 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): '%s' lies on another file system; it was copied to '%s' and "
                "removed from its place\n",
                EscapeForLog(rel).c_str(), EscapeForLog(folder + name.str()).c_str());
    }
    return rc;
}

// The recycle folder is the detector's to keep, but a worker must not fail for ever while it is
// gone (between its removal and the detector's next look): made like the detector makes it.
int ensureRecycleFolder(const ustring& root) {
    return RootedMakeFolder(root, ustring(recycleRel()), 0700, true);
}

// Removes root/rel when it is an empty folder: a folder that holds anything stays (ENOTEMPTY).
// The parent is opened below the root without following links. 0 or -errno.
int removeEmptyFolder(const ustring& root, const std::string& rel) {
    const size_t slash = rel.find_last_of('/');
    const std::string parent = slash == 0 ? std::string("/") : rel.substr(0, slash);
    const std::string name = rel.substr(slash + 1);
    const int fd = RootedOpen(root, ustring(parent), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return fd;
    }
    const int rc = ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : -errno;
    ::close(fd);
    return rc;
}

// Whether the folder root/rel holds a link, pipe, socket or device (none of which the server
// ever had, and none of which a walk reports), or cannot be listed. Opened below the root
// without following links.
bool holdsOtherThanFilesAndFolders(const ustring& root, const ustring& rel) {
    bool found = false;
    const int rc = RootedListFolder(root, rel, [&found](int folder_fd, const dirent& e) {
        unsigned char type = e.d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(folder_fd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                found = errno != ENOENT;
                return !found;
            }
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
        }
        found = type != DT_REG && type != DT_DIR;
        return !found;
    });
    // A listing that failed midway hides what was not read.
    return rc != 0 || found;
}

// What the walk of a folder removed on the server found, against the records.
struct RecycleSurvey {
    // One item below the folder, in walk order (a folder before its contents).
    struct Item {
        ustring rel;
        bool is_dir = false;
        bool recorded = false; // a synced row of the same type (and, for a file, unchanged)
    };

    FileEventDB* db = nullptr;
    Worker* worker = nullptr;
    ustring root;
    ForceHashCheckListCpp* force_hash = nullptr;
    // Downloads placed whose rows a kill lost (FileEventDB::getPlacings).
    std::map<std::string, FileEventDB::Placing> placings;
    std::vector<Item> items;
    std::vector<ustring> recorded_folders; // after their contents (deepest first)
    std::vector<bool> open_folders;        // whether each folder being walked is recorded
    bool clean = true;      // everything below is recorded and unchanged, and was seen
    bool db_failed = false; // a record could not be read: nothing may be decided

    void refuse(const ustring& rel, const char* why) {
        clean = false;
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): RemoveLocal: '%s' %s; it is kept in place\n",
                EscapeForLog(rel).c_str(), why);
    }

    // Whether rel has a row of this type; a file's row must also be synced. A folder's row
    // counts whatever its sync id: rows made for the folders above a synced item carry 0, and a
    // folder holds no content of its own.
    bool recordedAs(const ustring& rel, int file_type, DBFileInfo& row) {
        const int found = db->getEventInfo(rel, row);
        if (found < 0) {
            db_failed = true;
        }
        return found == 1 && row.fileType == file_type && (file_type == 1 || row.syncID != 0);
    }

    bool enter(const ustring& rel, const WalkItem& item) {
        DBFileInfo row;
        bool recorded = recordedAs(rel, 1, row);
        if (!recorded && !db_failed) {
            // Made by a download before a kill lost its row: the server's.
            const auto placing = placings.find(rel.str());
            recorded = placing != placings.end() && placing->second.isFolder() &&
                       worker->RecordPlacedFolder(rel, item.mtime, placing->second) == 1;
        }
        if (!recorded) {
            refuse(rel, "is a folder the server never had");
        }
        if (holdsOtherThanFilesAndFolders(root, rel)) {
            refuse(rel, "holds a link or special file, or cannot be listed");
        }
        items.push_back({rel, true, recorded});
        open_folders.push_back(recorded);
        return true;
    }
    void leave(const ustring& rel, const WalkItem&) {
        // The walk leaves every folder it entered, innermost first.
        if (!open_folders.empty()) {
            if (open_folders.back()) {
                recorded_folders.push_back(rel);
            }
            open_folders.pop_back();
        }
    }
    void file(const ustring& rel, const WalkItem& item) {
        DBFileInfo row;
        bool unchanged = false;
        bool recorded = recordedAs(rel, 0, row);
        if (!db_failed && placedHere(rel, item)) {
            recorded = recordedAs(rel, 0, row); // its row is the placed version's now
        }
        if (!recorded) {
            refuse(rel, "is a file the server never had");
        } else if (item.size != row.fileSize || item.mtime != row.fileModTime) {
            refuse(rel, "changed since it was synced");
        } else if (force_hash != nullptr && force_hash->Test(ustring(item.name)) == 1) {
            // Size and time are not trusted for these names: the content decides.
            ustring hash;
            const ustring full = ustring(TrimmedRoot(root)) + rel;
            if (worker->CalculateMD4(full, hash) != 0 || hash != row.fileCheckSum) {
                refuse(rel, "changed since it was synced (content)");
            } else {
                unchanged = true;
            }
        } else {
            unchanged = worker->HoldsRecordedContent(rel, item.mtime, item.size, row);
            if (!unchanged) {
                refuse(rel, "changed since it was synced (content)");
            }
        }
        items.push_back({rel, false, unchanged});
    }
    // A file a download placed before a kill lost its row (none, or the previous version's):
    // while it holds what was placed, its row is written now and it is judged by it, as the
    // server's file. 1 when written.
    bool placedHere(const ustring& rel, const WalkItem& item) {
        const auto placing = placings.find(rel.str());
        return placing != placings.end() &&
               worker->RecordPlacedFile(
                   rel, FileList::Attribute{item.mtime, item.size, ustring(), item.exec},
                   placing->second) == 1;
    }
    void unseen(const ustring& rel, int err) {
        clean = false;
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): RemoveLocal: '%s' cannot be read in full (%s); what is in "
                "it is kept in place\n",
                EscapeForLog(rel).c_str(), std::strerror(err));
    }
};

// Whether the share holds an item at the current event's path now whose newest version came
// after the removal (the path written again since): 1, 0 (none, or not newer), or -1 when the
// server cannot be asked (logged).
int shareWroteAgainAfter(Worker& w) {
    const Event& ev = w.context.current_event;
    PObject request;
    request["session"] = w.GetConnectionInfo().session;
    request["view_id"] = w.GetViewId();
    request["path"] = ServerPath(w.context.root_entry.remote_path, ev.m_path);
    InitRequest(request, "list_version");
    PObject reply;
    if (const int rc = w.ProtoListVersion(request, reply); rc < 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): RemoveLocal: cannot list the share's versions of '%s': "
                "%s\n",
                EscapeForLog(ev.m_path).c_str(), GetErrorString(rc));
        return -1;
    }
    if (reply.hasMember("error") || !reply[ustring("items")].isArray()) {
        return 0; // nothing stands at the path on the share
    }
    for (const PObject& item : reply[ustring("items")].asArray()) {
        if (item[ustring("sync_id")].asUInt64() > ev.m_sync_id) {
            return 1;
        }
    }
    return 0;
}

} // namespace

int Worker::RemoveLocal() {
    const Event& ev = context.current_event;
    const ustring& full_path = context.full_path;
    const std::string shown = EscapeForLog(full_path);

    if (const int passed = PassActionFilter(&EventFilters::TestRemoveLocalFilter, "RemoveLocal");
        passed != 1) {
        return passed;
    }
    if (ev.m_path == "/") {
        // The session folder itself is never recycled; its removal is the user's to make.
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): RemoveLocal: a removal of the session folder '%s' is not "
                "applied\n",
                shown.c_str());
        return 0;
    }
    if (const int rc = CheckSessionRoot("is missing or unreadable at a server removal"); rc != 0) {
        return rc;
    }
    if (ItemLocked(context.root_entry.local_path, ev.m_path, W_OK)) {
        lasting_hint = LastingHint::kUnwritableFolder; // lasting when its folder refuses, too
        return LockedItem();
    }
    FILE_INFO local;
    if (GetFilesystemInfo(local) != 0) {
        // Also a link or a non-folder on the way: the path does not lead to an item of ours.
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): RemoveLocal: File '%s' cannot be removed\n", shown.c_str());
        return ERR_SYS;
    }
    // A file a download placed before a kill lost its row is the server's while it holds what
    // was placed, and so is a folder a download made: its row is written first, and it is
    // judged by it.
    if ((local.type == FT_FILE || local.type == FT_DIR) && SettlePlacing(ev.m_path) < 0) {
        return ERR_SYS;
    }
    const DBFileInfo& record = context.database_record;
    // The removal of an item older than the one recorded at the path, or of the other kind than
    // a row that carries no version (the echo of our own removal of an item the person replaced,
    // or a history pulled again whose path holds a newer item since): it says nothing of the
    // recorded item, which keeps its records and is judged by them (its removal or move here
    // goes out as the person's). A removal of the other kind newer than a versioned row still
    // applies: the share's history at the path went past the recorded item (the queue keeps only
    // the newest change of a path, so the recorded item's own removal may be folded into it).
    const bool recorded = !record.path.empty();
    const bool older = record.syncID != 0 && ev.m_sync_id < record.syncID;
    const bool other_kind_unversioned = record.syncID == 0 && ev.isDir() != (record.fileType != 0);
    if (recorded && (older || other_kind_unversioned)) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): RemoveLocal: the removal of '%s' names an older item, or "
                "one of the other kind, than the %s recorded there (sync id %llu, recorded "
                "%llu); it is left alone\n",
                shown.c_str(), record.fileType != 0 ? "folder" : "file",
                static_cast<unsigned long long>(ev.m_sync_id),
                static_cast<unsigned long long>(record.syncID));
        return 0;
    }
    if (!local.isExist) {
        // A folder that went between the check above and the stat must not read as "removed".
        if (const int rc = CheckSessionRoot("went missing at a server removal"); rc != 0) {
            return rc;
        }
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): RemoveLocal: '%s' has already been removed\n", shown.c_str());
        return RemoveDatabaseInfo() == 0 ? 0 : ERR_SYS;
    }
    // The server's removal of the very version this daemon asked it to remove, whose answer a
    // kill lost: what stands at the path now came after that removal (an item of the other
    // kind in place of the removed one, say), so no change of the server's is judged against
    // it. Only the records go, and the item goes up as the new item it is.
    if (record.syncID != 0) {
        FileEventDB* db = GetEventDatabase();
        const int own = db == nullptr ? -1 : db->findRemovalInFlight(ev.m_path, record.syncID);
        if (own < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): RemoveLocal: cannot read the removals in flight of "
                    "'%s'\n",
                    shown.c_str());
            return ERR_SYS;
        }
        if (own == 1) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): RemoveLocal: the server's removal of '%s' is our own, "
                    "whose answer was never recorded; what is there now is kept and goes to the "
                    "server\n",
                    shown.c_str());
            if (RemoveDatabaseInfo() != 0) {
                return ERR_SYS;
            }
            if (local.type == FT_FILE || local.type == FT_DIR) {
                pushes_after_done.push_back({ev.m_path, local.type == FT_DIR, false});
            }
            notify_event_type = NOTIFY_SERVER_REMOVE;
            return 0;
        }
    }
    if (ev.m_max_id < record.maxSyncID) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): RemoveLocal: Based sync id is change, can not remove local "
                "[%s]. db max_id = '%llu', event max_id = '%llu'\n",
                EscapeForLog(ev.m_path).c_str(), static_cast<unsigned long long>(record.maxSyncID),
                static_cast<unsigned long long>(ev.m_max_id));
        if (local.type == FT_DIR &&
            ExpandServerDeleteEvent(ev.m_path, ev.m_sess_id, ev.m_sync_id) < 0) {
            return ERR_INT; // back to the queue: the older children still need their removals
        }
        return 0;
    }
    if (local.type != FT_FILE && local.type != FT_DIR) {
        // A link, pipe, socket or device is nothing the server had: it stays where it is and
        // only the records go (renaming a link aside would have to follow or move it).
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): RemoveLocal: '%s' is not a file or folder (type %d); it is "
                "kept and its records are dropped\n",
                shown.c_str(), static_cast<int>(local.type));
        if (RemoveDatabaseInfo() != 0) {
            return ERR_SYS;
        }
        notify_event_type = NOTIFY_SERVER_REMOVE;
        return 0;
    }
    const DBFileInfo row = record; // LocallyModified and the recycling may clear the context's
    if (row.syncID != 0 && HoldsRecordedContent(local, row, ev.m_path)) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): Removing local '%s'\n", shown.c_str());
        if (ProcessRenameRemoveLocal(local) != 0) {
            // An interruption hands the event back; anything else is retried.
            return isAborted() ? ERR_INT : ERR_SYS;
        }
        notify_event_type = NOTIFY_SERVER_REMOVE;
        return 0;
    }
    // A removal older than what the share holds at the path now (a history pulled again over
    // a folder that holds the share's items, or a path written again since): it no longer
    // describes the share, and what stands here is judged by the newer record, which follows
    // it (the share's content is recorded, other content kept beside the share's). Where the
    // share cannot be asked, the item is kept under a conflict name as before: nothing is lost.
    if (shareWroteAgainAfter(*this) == 1) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): RemoveLocal: '%s' was written again on the share after this "
                "removal; what stands here is left to the newer record\n",
                shown.c_str());
        return 0;
    }
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] worker(%d): RemoveLocal: Detect local modification to '%s', resolve conflict\n",
            shown.c_str());
    if (ConflictRename(context.root_entry.local_path, ev.m_path, GetConnectionInfo().computer_name,
                       "Conflict") < 0) {
        return ERR_SYS;
    }
    if (RemoveDatabaseInfo() != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RemoveLocal: Failed to remove database record for "
                "'%llu:%s'\n",
                static_cast<unsigned long long>(GetViewId()), EscapeForLog(ev.m_path).c_str());
        return ERR_SYS;
    }
    notify_event_type = NOTIFY_SERVER_REMOVE;
    return 0;
}

int Worker::ProcessRenameRemoveLocal(const FILE_INFO& local) {
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    const int rc = local.type == FT_DIR ? RenameRemoveDirectory() : RenameRemoveFile();
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): ProcessRenameRemoveLocal: Failed to remove '%s'\n",
                EscapeForLog(context.full_path).c_str());
        return ERR_SYS;
    }
    registry().InitRecycleTime(context.root_entry, now);
    return 0;
}

int Worker::RenameRemoveFile() {
    const ustring& root = context.root_entry.local_path;
    const ustring& path = context.current_event.m_path;
    const std::string shown = EscapeForLog(context.full_path);
    // Checked before anything moves: a file recycled without its record would never come back.
    FileEventDB* db = GetEventDatabase();
    if (db == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RenameRemoveFile: missing databasehandle\n");
        return -1;
    }
    ustring name;
    int rc = ensureRecycleFolder(root);
    if (rc == 0) {
        rc = moveUnderFreshName(root, path.str(), recycleRel(), GetEventDatabase(), name);
    }
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RenameRemoveFile: failed remove file from '%s' to '%s': %s\n",
                shown.c_str(), EscapeForLog(GetRecycleBinDir()).c_str(), std::strerror(-rc));
        if (RefusedByFolder(rc)) {
            lasting_hint = LastingHint::kUnwritableFolder; // set aside until it takes writes
        }
        return -1;
    }
    CrashPoint("recycle-renamed");
    if (db->dumpFileToRecycleBin(name, path) < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RenameRemoveFile: failed to dumpFileToRecycleBin '%s'.\n",
                shown.c_str());
        return -1;
    }
    context.database_record.Clear();
    const uint64_t sess_id = context.root_entry.sess_id;
    if (filterDb().rmLocalFilteredEventByPath(sess_id, path) < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RenameRemoveFile : failed to rmLocalFilteredEventByPath for "
                "session '%llu', path '%s' .\n",
                static_cast<unsigned long long>(sess_id), EscapeForLog(path).c_str());
        return -1;
    }
    return 0;
}

int Worker::RenameRemoveDirectory() {
    const ustring& root = context.root_entry.local_path;
    const ustring& path = context.current_event.m_path;
    const uint64_t sess_id = context.root_entry.sess_id;
    const std::string shown = EscapeForLog(context.full_path);
    FileEventDB* db = GetEventDatabase();
    if (db == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RenameRemoveDirectory: missing databasehandle\n");
        return -1;
    }

    // Walked against the records first: only a tree the server had in full may go whole.
    RecycleSurvey survey;
    survey.db = db;
    survey.worker = this;
    survey.root = root;
    survey.force_hash = GetForceHashCheckList();
    if (db->getPlacings(survey.placings) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RenameRemoveDirectory: cannot read the placings below '%s'\n",
                shown.c_str());
        return -1;
    }
    const int flags = WALK_STAT | (context.root_entry.isMSDOS ? WALK_FAT_TIME : 0);
    const WalkResult walked = Walk(root, path, survey, flags, db, &m_abort);
    if (walked == WalkResult::Aborted) {
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTE] worker(%d): RenameRemoveDirectory: interrupted while checking '%s'\n",
                shown.c_str());
        return -1;
    }
    if (survey.db_failed) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RenameRemoveDirectory: cannot read the records below '%s'\n",
                shown.c_str());
        return -1;
    }
    if (walked == WalkResult::Unreadable) {
        survey.unseen(path, EACCES);
    } else if (holdsOtherThanFilesAndFolders(root, path)) {
        survey.refuse(path, "holds a link or special file, or cannot be listed");
    }

    if (const int rc = ensureRecycleFolder(root); rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RenameRemoveDirectory: no recycle folder '%s': %s\n",
                EscapeForLog(GetRecycleBinDir()).c_str(), std::strerror(-rc));
        return -1;
    }

    // A folder that lies on another file system (or holds one) cannot go whole: its files go one
    // by one, each by a copy where it must.
    bool whole = survey.clean;
    if (whole) {
        ustring name;
        const int rc = moveUnderFreshName(root, path.str(), recycleRel(), GetEventDatabase(), name);
        if (rc == -EXDEV || rc == -EBUSY) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): RenameRemoveDirectory: '%s' cannot move whole (%s); its "
                    "files are recycled one by one\n",
                    shown.c_str(), std::strerror(-rc));
            whole = false;
        } else if (rc != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): RenameRemoveDirectory: failed remove directory from '%s' "
                    "to '%s'.\n",
                    shown.c_str(), EscapeForLog(GetRecycleBinDir() + name).c_str());
            if (RefusedByFolder(rc)) {
                lasting_hint = LastingHint::kUnwritableFolder;
            }
            return -1;
        } else {
            CrashPoint("recycle-renamed");
            if (db->dumpDirToRecycleBin(name, path) < 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): RenameRemoveDirectory: failed to dumpDirToRecycleBin "
                        "'%s'.\n",
                        shown.c_str());
                return -1;
            }
            // A folder a download made below it, never reached by the walk's records (empty),
            // keeps no record of its making: nothing stands there now.
            for (const auto& placed : survey.placings) {
                if (IsAtOrBelow(placed.first, path.str())) {
                    (void)db->forgetPlacing(ustring(placed.first)); // a failure is logged there
                }
            }
        }
    }
    if (!whole) {
        // Only what the server had, unchanged, goes; the rest stays without records.
        std::vector<bool> gone(survey.items.size(), false);
        for (size_t i = 0; i < survey.items.size(); ++i) {
            const RecycleSurvey::Item& item = survey.items[i];
            if (item.is_dir || !item.recorded) {
                continue;
            }
            ustring name;
            const int rc = moveUnderFreshName(root, item.rel.str(), recycleRel(), GetEventDatabase(), name);
            if (rc != 0) {
                // Kept in place like the unsynced items (uploaded as new): nothing is lost.
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): RenameRemoveDirectory: failed to recycle '%s': %s; "
                        "it is kept in place\n",
                        EscapeForLog(item.rel).c_str(), std::strerror(-rc));
                continue;
            }
            gone[i] = true;
            if (db->dumpFileToRecycleBin(name, item.rel) < 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): RenameRemoveDirectory: failed to dumpFileToRecycleBin "
                        "'%s'.\n",
                        EscapeForLog(item.rel).c_str());
                return -1;
            }
        }
        // Recorded folders that are left empty go too (deepest first); one that still holds
        // anything stays.
        for (const ustring& folder : survey.recorded_folders) {
            if (removeEmptyFolder(root, folder.str()) == 0) {
                for (size_t i = 0; i < survey.items.size(); ++i) {
                    if (survey.items[i].is_dir && survey.items[i].rel == folder) {
                        gone[i] = true;
                    }
                }
            }
        }
        if (db->rmEventInfo(path) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): RenameRemoveDirectory: failed to remove the records of "
                    "'%s'\n",
                    shown.c_str());
            return -1;
        }
        // A folder whose every item went (one that could not move whole) goes too when it is
        // left empty; a mount point, or one that still holds anything, stays.
        if (survey.clean && removeEmptyFolder(root, path.str()) == 0) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): RenameRemoveDirectory: '%s' recycled file by file\n",
                    shown.c_str());
            std::fill(gone.begin(), gone.end(), true);
        } else {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): RenameRemoveDirectory: what is left of '%s' (what the "
                    "server never had, or what could not move) stays and is uploaded as new\n",
                    shown.c_str());
            (void)PushUploadEvent(path, true); // 1 when queued; a refused path is logged there
        }
        for (size_t i = 0; i < survey.items.size(); ++i) {
            if (!gone[i]) {
                (void)PushUploadEvent(survey.items[i].rel, survey.items[i].is_dir);
            }
        }
    }
    context.database_record.Clear();
    if (filterDb().rmLocalFilteredEventByPath(sess_id, path) < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RenameRemoveDirectory : failed to rmLocalFilteredEventByPath "
                "for session '%llu', path '%s' .\n",
                static_cast<unsigned long long>(sess_id), EscapeForLog(path).c_str());
        return -1;
    }
    return 0;
}

int Worker::moveFileToRecycleBin(const ustring& src, unsigned long long size, const ustring& hash,
                                 const ustring& mac_hash) {
    const ustring& root = context.root_entry.local_path;
    const std::string rel = RelBelowRoot(root, src);
    if (rel.empty()) {
        // Only a file of ours, below the session folder, is moved or deleted here.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): moveFileToRecycleBin: '%s' is not below the session folder\n",
                EscapeForLog(src).c_str());
        return -1;
    }
    auto drop = [&](const std::string& what) {
        if (const int rc = RootedRemove(root, ustring(what)); rc != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): moveFileToRecycleBin: cannot delete '%s': %s\n",
                    EscapeForLog(what).c_str(), std::strerror(-rc));
        }
    };
    FileEventDB* db = GetEventDatabase();
    if (db == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): moveFileToRecycleBin: missing databasehandle\n");
        drop(rel);
        return -1;
    }
    ustring name;
    int rc = ensureRecycleFolder(root);
    if (rc == 0) {
        rc = moveUnderFreshName(root, rel, recycleRel(), GetEventDatabase(), name);
    }
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): moveFileToRecycleBin: failed to move from '%s' to '%s'.\n",
                EscapeForLog(src).c_str(), EscapeForLog(GetRecycleBinDir() + name).c_str());
        drop(rel);
        return -1;
    }
    if (db->addFileToRecycleBin(name, size, hash, mac_hash) < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): moveFileToRecycleBin: failed to addFileToRecycleBin '%s'.\n",
                EscapeForLog(name).c_str());
        // Unrecorded it would never be reused nor cleaned: the server still has the content.
        drop(recycleRel() + name.str());
        return -1;
    }
    return 0;
}

int Worker::RemoveDirectory(const ustring& path) const {
    const ustring& root = context.root_entry.local_path;
    const std::string rel = RelBelowRoot(root, path);
    const std::string working = workingRel();
    if (rel.empty() || rel == working || rel.compare(0, working.size() + 1, working + "/") == 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RemoveDirectory: '%s' is not a folder below the session "
                "folder\n",
                EscapeForLog(path).c_str());
        return -1;
    }
    // Moved out of the way in one step first, so that the folder never shows half deleted.
    ustring name;
    int rc = RootedMakeFolder(root, ustring(working), 0700, false);
    if (rc == 0) {
        rc = moveUnderFreshName(root, rel, working, GetEventDatabase(), name);
    }
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RemoveDirectory: failed to remove directory '%s'. (%s)\n",
                EscapeForLog(path).c_str(), std::strerror(-rc));
        return -1;
    }
    if (const int gone = RootedRemove(root, ustring(working + name.str())); gone != 0) {
        // Out of its place already; the working folder is emptied at the next session set-up.
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): RemoveDirectory: '%s' moved aside but not deleted: %s\n",
                EscapeForLog(path).c_str(), std::strerror(-gone));
    }
    return 0;
}
