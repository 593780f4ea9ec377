// Rescan: the folder tree on disk compared with what the session's event database records for
// it, and the events that make the server agree with the disk.
//
// Rules that keep a rescan from deriving anything from what it could not see:
//   1. The session folder missing, unreadable, or found empty while records list items (the
//      mount point of an unmounted medium) stops the session as the detector does for a lost
//      folder: the session's queued local events are dropped, "Sync Folder is miss"
//      (ERR_SYNCFOLDER_MISS) goes to the tray application, and nothing is queued. By the facts
//      recorded when it was watched (detect/folder_medium.h): one recorded as a medium of its
//      own and on its parent's device now is held so whatever it holds; one that never was its
//      own medium and is found empty was made again by the person, and gets the share's
//      content (nothing is removed there).
//   2. A folder below that cannot be opened, or whose reading failed midway, keeps its recorded
//      subtree out of the comparison: nothing below it is removed or downloaded; what was read
//      of it may still be uploaded.
//   3. A failed listing of the records queues nothing (everything would look new).
//   4. The working folder at the session root is never listed, on either side.
//   5. A folder a file system was mounted on or unmounted from (noted by the detector) shows
//      what the change revealed, not what the user did: a file there that differs from its
//      record is fetched from the server rather than sent (a differing local copy is kept
//      under a conflict name, unless the share had that content there before the change hid
//      it), and what is missing is brought back. One unmounted from that
//      lacks what its records list is held: its medium is missing (sync/medium_hold.h), and
//      nothing below it is compared until it is mounted again. A session folder that is not
//      the folder its records were written for (noted "/" when the session was added) shows
//      what was put there unseen: judged alike.
//   6. Such a judgement lasts until every fetch it decided is placed, whatever kill cuts it
//      short: the folder is kept judged as a whole (FileEventDB::holdJudgement) before its note
//      goes, and the comparison records each fetch before it is queued, letting the whole
//      judgement go in the same transaction (FileEventDB::recordFetches); an item whose fetch
//      is not placed yet, and a folder holding one, are judged as revealed again.
//
// The comparison walks both lists once, together, in the lists' own order (FileList's reverse
// iterator): component by component, names compared byte-wise, a folder after everything below
// it. Whole paths compared byte-wise do not follow that order ("/a.b" comes before "/a/x" in
// the lists, after it byte-wise), and one step out of order misreads every entry after it.
#include "sync/worker.h"

#include "core/black_list.h"
#include "core/crash_point.h"
#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_listing.h"
#include "core/rooted_path.h"
#include "core/rule_file.h"
#include "core/session_path.h"
#include "core/working_folder.h"
#include "daemon/notifier.h"
#include "daemon/session_health.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "detect/file_list.h"
#include "detect/filter_db.h"
#include "detect/folder_medium.h"
#include "detect/mount_table.h"
#include "detect/session_folder_facts.h"
#include "events/event.h"
#include "sync/dir_walk.h"
#include "sync/medium_hold.h"
#include "sync/merge_guard.h"
#include "sync/worker_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kTag = "worker_debug";

bool isRootPath(const ustring& rel) {
    return rel.empty() || rel.str() == "/";
}

// The lists' order: <0, 0, >0 as a comes before, with, after b when both are read in ascending
// order of the walk that FileList's reverse iterator reverses. "/" sorts below every other
// byte, so a path's components are compared one by one and a folder sorts below its contents.
int compareInListOrder(const std::string& a, const std::string& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = static_cast<unsigned char>(a[i]);
        const unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca == cb) {
            continue;
        }
        if (ca == '/') {
            return -1;
        }
        if (cb == '/') {
            return 1;
        }
        return ca < cb ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Folders (paths relative to the compared folder; "" is the folder itself) whose contents were
// not seen in full.
using UnseenSet = std::set<std::string>;

bool coveredByUnseen(const UnseenSet& unseen, const std::string& path) {
    return HoldsAtOrAbove(unseen, path);
}

// The folders of a comparison that a mount change touched (paths as in UnseenSet), and the
// judgements an earlier comparison left unfinished.
struct MountView {
    UnseenSet held;     // a medium missing: nothing below is compared
    UnseenSet revealed; // what they show is revealed, not the user's
    // Session paths of items whose judged fetch is not placed yet: each, a folder holding one
    // and everything below one is judged as revealed again.
    std::set<std::string> pending;
    // Session paths of the folders judged as a whole that this comparison judges: their
    // entries go once its fetches are recorded.
    std::vector<std::string> judged;
};

// The path of session folder `folder` relative to the compared folder (session path prefix,
// "" for the session folder); false when it lies elsewhere. "/" (the session folder's note, when
// another folder took its place) is the session folder, as "" is.
bool relativeTo(std::string prefix, std::string folder, std::string& rel) {
    if (prefix == "/") {
        prefix.clear();
    }
    if (folder == "/") {
        folder.clear();
    }
    if (!IsAtOrBelow(folder, prefix)) {
        return false;
    }
    rel = folder.substr(prefix.size());
    return true;
}

// The rescan walk's handler: every file and folder into the disk list, each under the list
// folder of its parent.
struct FileListBuilder {
    FileListBuilder(FileList& list_, size_t root_len_, std::string shown_, int worker_id_)
        : list(list_), root_len(root_len_), shown(std::move(shown_)), worker_id(worker_id_) {}

    FileList& list;
    size_t root_len;   // bytes of the rescanned folder's session path ("/" counts 0)
    std::string shown; // the full path of the rescanned folder, for log lines
    int worker_id;
    std::vector<int> dir_id{0}; // the list folder receiving entries, innermost last
    UnseenSet hidden;           // folders (and files) not seen in full
    bool debug = Logger::IsEnabled(Logger::L_DEBUG, kTag);

    // The path below the rescanned folder; "" for that folder itself.
    std::string relative(const ustring& rel) const {
        const std::string& r = rel.str();
        return r == "/" || r.size() <= root_len ? std::string() : r.substr(root_len);
    }

    bool enter(const ustring& rel, const WalkItem& item) {
        const int id = list.AddDirectory(dir_id.back(), item.name.c_str(), item.mtime, ustring());
        if (id < 0) {
            if (debug) {
                ORV_LOG(Logger::L_DEBUG, kTag,
                        "[DEBUG] worker(%d): Worker (%d): local list: add dir '%s'\n", worker_id,
                        EscapeForLog(relative(rel)).c_str());
            }
            // Not descended into, so nothing of it is known: its records stay out too.
            hidden.insert(relative(rel));
            return false;
        }
        if (debug) {
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] worker(%d): Worker (%d): local list: add directory '%s'\n", worker_id,
                    EscapeForLog(relative(rel)).c_str());
        }
        dir_id.push_back(id);
        return true;
    }
    void leave(const ustring&, const WalkItem&) { dir_id.pop_back(); }
    void file(const ustring& rel, const WalkItem& item) {
        if (list.AddFile(dir_id.back(), item.name.c_str(),
                         FileList::Attribute{item.mtime, item.size, ustring(), item.exec}) != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): Worker (%d): local list: cannot add file '%s'\n",
                    worker_id, EscapeForLog(relative(rel)).c_str());
            hidden.insert(relative(rel));
            return;
        }
        if (debug) {
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] worker(%d): Worker (%d): local list: add file '%s'\n", worker_id,
                    EscapeForLog(relative(rel)).c_str());
        }
    }
    void unseen(const ustring& rel, int err) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): Worker (%d): '%s%s' was not read in full (%s); nothing "
                "below it is removed or downloaded\n",
                worker_id, EscapeForLog(shown).c_str(), EscapeForLog(relative(rel)).c_str(),
                std::strerror(err));
        hidden.insert(relative(rel));
    }
};

// A file listed with its recorded size and time: whether that is enough to skip it. Not for a
// row written in the second of the file's last change (a same-size rewrite in that second
// shows nothing) nor for a name whose size and time are never trusted: the upload that is
// queued for it then reads the content and sends only a change.
bool trustedByWeakCheck(Worker& w, const std::string& path, const FileList::Attribute& attr,
                        const FileList::Attribute& recorded) {
    // The row's read time came with the listing: no look-up and no signature to look at.
    const Worker::WeakCheck weak =
        recorded.recorded_at != 0
            ? (RacyRecord(attr.mtime, attr.size, recorded.recorded_at, w.context.root_entry.isMSDOS)
                   ? Worker::WeakCheck::kRacy
                   : Worker::WeakCheck::kSame)
            : w.WeakCheckOfFile(ustring(path), attr.mtime, attr.size);
    if (weak == Worker::WeakCheck::kRacy) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): CompareFileList: '%s' was recorded in the second of its last "
                "change; its content decides\n",
                EscapeForLog(path).c_str());
    }
    return weak == Worker::WeakCheck::kSame;
}

// Whether something the lists leave out (a link, a device) stands at path or at the nearest
// folder above it that is there: the recorded item may live on where it points.
bool standsInThePlace(const ustring& root, std::string path) {
    while (!path.empty() && path != "/") {
        struct stat st {};
        if (RootedStat(root, ustring(path), st) == 0) {
            return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
        }
        path.erase(path.rfind('/'));
    }
    return false;
}

// The comparison itself; unseen may be null (every folder was read in full). compare_exec is
// false where the file system has no execute bits of its own (FAT shows the mount's).
int compareLists(Worker& w, const ustring& root, const FileList& fs_list, const FileList& db_list,
                 bool do_merge, const UnseenSet* unseen, bool compare_exec,
                 const MountView* mounts = nullptr, bool at_start = false) {
    const std::string prefix = root == "/" ? std::string() : root.str();
    const uint64_t sess_id = w.currentEvent().m_sess_id;
    const bool debug = Logger::IsEnabled(Logger::L_DEBUG, kTag);
    static const UnseenSet kNone;
    const UnseenSet& hidden = unseen != nullptr ? *unseen : kNone;
    const UnseenSet& held = mounts != nullptr ? mounts->held : kNone;
    const UnseenSet& revealed = mounts != nullptr ? mounts->revealed : kNone;
    static const std::set<std::string> kNoItems;
    const std::set<std::string>& pending = mounts != nullptr ? mounts->pending : kNoItems;
    // Revealed, not the user's: a folder a mount change touched, or a judgement unfinished.
    const auto isRevealed = [&](const std::string& rel) {
        return coveredByUnseen(revealed, rel) || MergeGuard::PendingCovers(pending, prefix + rel);
    };
    // A read-only session never sends a removal: its merge brings back whatever is missing.
    MergeGuard guard(w.context.root_entry.read_only ? nullptr : w.GetEventDatabase(), do_merge,
                     at_start);
    // Fetches are recorded before they are queued (FileEventDB::recordFetches): a kill at any
    // point until each is placed leaves the next start judging the item as this one did.
    std::vector<std::pair<std::string, bool>> fetches;
    std::vector<ustring> as_recorded; // pending items found as their rows describe them
    const auto fetchLater = [&fetches](const std::string& path, bool is_dir) {
        fetches.emplace_back(path, is_dir);
    };
    // judged: the whole judgements this comparison finished; settle_mark: the fetch-back mark
    // goes with them.
    const auto queueFetches = [&](bool finished, bool settle_mark) {
        FileEventDB* db = w.GetEventDatabase();
        static const std::vector<std::string> kNoFolders;
        const std::vector<std::string>& judged =
            finished && mounts != nullptr ? mounts->judged : kNoFolders;
        std::vector<ustring> paths;
        paths.reserve(fetches.size());
        for (const auto& [path, is_dir] : fetches) {
            paths.emplace_back(path);
        }
        if (db == nullptr ||
            db->recordFetches(paths, judged, settle_mark,
                              finished ? as_recorded : std::vector<ustring>()) != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): CompareFileList: %zu fetch(es) not recorded; a kill "
                    "before they are placed leaves the next start judging them afresh\n",
                    fetches.size());
        }
        for (const auto& [path, is_dir] : fetches) {
            (void)w.PushDownloadEvent(ustring(path), is_dir);
        }
        fetches.clear();
    };

    const auto stopped = [&]() {
        if (!w.abortFlag().isSet()) {
            return false;
        }
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): CompareFileList: user stopped\n");
        queueFetches(false, false); // what was judged so far, as before the stop
        return true;
    };
    // Files placed for the server's versions whose rows a kill lost (worker_placing.cpp): each
    // one still holding what was placed is recorded rather than sent as the person's new file
    // or edit.
    std::map<std::string, FileEventDB::Placing> placings;
    if (FileEventDB* db = w.GetEventDatabase(); db != nullptr && db->getPlacings(placings) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): CompareFileList: the placings cannot be read; nothing is "
                "compared\n");
        return -1;
    }
    const auto upload = [&](const FileList::Entry& a) {
        const std::string path = prefix + a.path.str();
        if (IsWorkingFolderPath(path) || coveredByUnseen(held, a.path.str())) {
            return;
        }
        if (const auto placing = placings.find(path); placing != placings.end()) {
            // Placed (or made, for a folder) by a download before a kill lost its row: recorded,
            // or not read (logged; the next rescan looks again).
            if (a.is_dir() && placing->second.isFolder()) {
                (void)w.RecordPlacedFolder(ustring(path), a.attr.mtime, placing->second);
                return;
            }
            if (!a.is_dir() && w.RecordPlacedFile(ustring(path), a.attr, placing->second) != 0) {
                return;
            }
        }
        (void)w.PushUploadEvent(ustring(path), a.is_dir());
    };
    // Recorded but not on disk: removed locally, unless it was not seen.
    const auto missing = [&](const FileList::Entry& b) {
        const std::string path = prefix + b.path.str();
        if (IsWorkingFolderPath(path) || coveredByUnseen(held, b.path.str())) {
            return;
        }
        if (coveredByUnseen(hidden, b.path.str())) {
            if (debug) {
                ORV_LOG(Logger::L_DEBUG, kTag,
                        "[DEBUG] worker(%d): CompareFileList: not seen, kept: %s\n",
                        EscapeForLog(path).c_str());
            }
            return;
        }
        if (w.TestFilteredDeleteEvent(sess_id, ustring(path), b.is_dir()) == 1) {
            return;
        }
        // Hidden by a mount change or absent from a folder put in the session folder's place:
        // not removed by the person, and no report of it comes. Whatever the mode.
        const bool unseen = isRevealed(b.path.str());
        // Something the lists leave out (a link) standing in the item's place at a start: the
        // item may live on where it points, so it is not taken for removed; fetched back, it
        // comes beside what stands there, which is kept under another name.
        const bool occupied =
            at_start && !unseen && standsInThePlace(w.context.root_entry.local_path, path);
        switch (guard.Judge(path, b.is_dir(), unseen || occupied)) {
        case MergeGuard::Verdict::Download:
            fetchLater(path, b.is_dir());
            break;
        case MergeGuard::Verdict::Remove:
            (void)w.PushRemoveEvent(ustring(path), b.is_dir());
            break;
        case MergeGuard::Verdict::Leave:
            break;
        }
        if (Worker::s_afterJudged != nullptr) {
            Worker::s_afterJudged(w, path);
        }
    };

    auto a = fs_list.rbegin();
    const auto a_end = fs_list.rend();
    auto b = db_list.rbegin();
    const auto b_end = db_list.rend();
    // Half of the recorded folders compared alike: the comparison is half-way.
    const size_t half_folders = std::max<size_t>(1, db_list.DirectoryCount() / 2);
    size_t folders_alike = 0;
    while (a != a_end && b != b_end) {
        if (stopped()) {
            return -1;
        }
        const int order = compareInListOrder(a->path.str(), b->path.str());
        if (order > 0) {
            upload(*a); // only on disk
            ++a;
            continue;
        }
        if (order < 0) {
            missing(*b); // only in the records
            ++b;
            continue;
        }
        const std::string path = prefix + a->path.str();
        if (a->is_dir() == b->is_dir()) {
            guard.Present(path); // another kind there: the recorded item did go
        }
        if (a->is_dir() && b->is_dir() && ++folders_alike == half_folders) {
            CrashPoint("rescan-half");
        }
        if (coveredByUnseen(held, a->path.str())) {
            // A medium missing: what the folder underneath holds is not the medium's.
        } else if (a->is_dir() != b->is_dir()) {
            if (!IsWorkingFolderPath(path)) {
                // The recorded item judged as a missing one is. Removed by the person: it goes
                // from the server first (the removal noted, so the upload's own judgement finds
                // it), as the detector's removal would have sent it, then the new item takes its
                // place. Removed under the watch: the detector's report does that. Otherwise the
                // new item is the person's beside the share's: moved aside now, while nothing
                // else of the folder runs, and the recorded item fetched back into its place, so
                // no upload and no fetch of the path meet in the queue.
                switch (guard.Judge(path, b->is_dir(), isRevealed(a->path.str()))) {
                case MergeGuard::Verdict::Remove:
                    (void)w.PushRemoveEvent(ustring(path), b->is_dir());
                    (void)w.PushUploadEvent(ustring(path), a->is_dir());
                    break;
                case MergeGuard::Verdict::Leave:
                    (void)w.PushUploadEvent(ustring(path), a->is_dir());
                    break;
                case MergeGuard::Verdict::Download:
                    // Not moved aside (logged there): the fetch's own conflict test keeps it.
                    (void)w.KeepNewKindAside(ustring(path), a->is_dir());
                    fetchLater(path, b->is_dir());
                    break;
                }
            }
        } else if (a->is_dir() ||
                   (a->attr.mtime == b->attr.mtime && a->attr.size == b->attr.size &&
                    a->attr.acl_hash == b->attr.acl_hash &&
                    (!compare_exec || a->attr.exec_bit == b->attr.exec_bit) &&
                    trustedByWeakCheck(w, path, a->attr, b->attr))) {
            if (debug) {
                ORV_LOG(Logger::L_DEBUG, kTag,
                        "[DEBUG] worker(%d): CompareFileList: skipping: %s\n",
                        EscapeForLog(path).c_str());
            }
            if (pending.count(path) != 0) {
                as_recorded.emplace_back(path); // nothing left to fetch: the judgement is moot
            }
        } else if (isRevealed(a->path.str())) {
            // Revealed by a mount change, not edited: the server's version is fetched, and a
            // local copy that differs from it is kept under a conflict name as it is placed.
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): CompareFileList: '%s' was revealed by a mount change and "
                    "differs from its record; the server's version is fetched\n",
                    EscapeForLog(path).c_str());
            if (!IsWorkingFolderPath(path)) {
                fetchLater(path, false);
            }
        } else if (const auto placing = placings.find(path);
                   placing != placings.end() &&
                   w.RecordPlacedFile(ustring(path), a->attr, placing->second) != 0) {
            // Placed for a newer version before a kill lost its row: recorded, or not read
            // (logged; the next rescan looks again).
        } else {
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] worker(%d): CompareFileList: '%s' is locally modified ...\n",
                    EscapeForLog(path).c_str());
            if (!IsWorkingFolderPath(path)) {
                (void)w.PushUploadEvent(ustring(path), false);
            }
        }
        ++a;
        ++b;
    }
    for (; a != a_end; ++a) {
        if (stopped()) {
            return -1;
        }
        if (debug) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): fs_iter: %s\n",
                    EscapeForLog(a->path).c_str());
        }
        upload(*a);
    }
    for (; b != b_end; ++b) {
        if (stopped()) {
            return -1;
        }
        if (debug) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): db_iter: %s\n",
                    EscapeForLog(b->path).c_str());
        }
        missing(*b);
    }
    queueFetches(true, guard.SettlesFetchBack(hidden.empty()));
    guard.Finish();
    return 0;
}


// Whether the session folder holds any entry but the working folder, of whatever kind: a link
// in place of its only synced folder is an entry, and a folder holding one is not an
// unmounted medium's empty mount point. Unreadable: false (the caller's guard holds).
bool holdsEntries(const ustring& root) {
    bool found = false;
    const int rc = RootedListFolder(root, ustring(), [&found](int, const dirent& e) {
        found = std::strcmp(e.d_name, kWorkingFolderName) != 0;
        return !found;
    });
    return rc == 0 && found;
}

// Whether the session folder is another folder at another path than the one its records were
// written for: a folder the person chose for the share, not the empty mount point of a medium
// unmounted from the recorded folder. An empty one then gets the share's content.
bool chosenElsewhere(FileEventDB* db, const std::map<std::string, FileEventDB::MountState>& notes,
                     const ustring& root) {
    const auto note = notes.find("/");
    if (db == nullptr || note == notes.end() ||
        note->second != FileEventDB::MountState::kMounted) {
        return false;
    }
    ustring recorded;
    return db->getSessionFolderPath(recorded) == 0 && !recorded.empty() &&
           recorded.str() != root.str();
}

// A rescan compared the session folder as it stands on its parent's device: a fact first
// recorded at this watch holds from now on. A failure is logged (the next rescan tries again).
void confirmFolderMedium(FileEventDB& db, const ustring& root, const SessionFolderFacts& facts) {
    const FolderMedium confirmed = FolderMediumConfirmed(facts.recorded, facts.own_now);
    if (confirmed != facts.recorded && db.setFolderMedium(root, confirmed) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): the medium of sync folder '%s' is not confirmed; found "
                "empty, it is held\n",
                EscapeForLog(root).c_str());
    }
}

bool recordsAnything(const FileList& db_list, const std::string& prefix) {
    for (auto it = db_list.rbegin(); it != db_list.rend(); ++it) {
        if (!IsWorkingFolderPath(prefix + it->path.str())) {
            return true;
        }
    }
    return false;
}

// The recorded paths (relative to the compared folder, prefix its session path) that are not
// on disk, in the lists' order.
std::vector<std::string> recordedOnly(const FileList& fs_list, const FileList& db_list,
                                      const std::string& prefix) {
    std::vector<std::string> out;
    auto a = fs_list.rbegin();
    auto b = db_list.rbegin();
    while (b != db_list.rend()) {
        const int order = a == fs_list.rend() ? -1 : compareInListOrder(a->path.str(), b->path.str());
        if (order > 0) {
            ++a;
            continue;
        }
        if (order < 0 && !IsWorkingFolderPath(prefix + b->path.str())) {
            out.push_back(b->path.str());
        }
        if (order == 0) {
            ++a;
        }
        ++b;
    }
    return out;
}

// What the mount notes of the session mean for one comparison.
struct MountJudgement {
    MountView view;
    // Notes this comparison settles (folder, state as read): they go once it is done.
    std::vector<std::pair<std::string, FileEventDB::MountState>> settled;
    std::vector<std::string> newly_held; // unmounted, judged lacking now
    std::vector<std::string> held;       // every folder judged lacking
    std::string held_above;              // the compared folder lies in this held folder
};

// notes: the session's mount notes as read before the walk.
MountJudgement judgeMounts(const std::map<std::string, FileEventDB::MountState>& notes,
                           const std::string& prefix, const FileList& fs_list,
                           const FileList& db_list, const UnseenSet& hidden) {
    using State = FileEventDB::MountState;
    MountJudgement j;
    std::vector<std::string> missing;
    bool listed = false;
    for (const auto& [folder, state] : notes) {
        const bool unmounted = state != State::kMounted;
        std::string rel;
        if (!relativeTo(prefix, folder, rel)) {
            std::string below;
            if (relativeTo(folder, prefix, below)) { // a note above the compared folder
                if (unmounted) {
                    j.held_above = folder;
                } else {
                    j.view.revealed.insert(std::string());
                }
            }
            continue;
        }
        if (!unmounted) {
            j.view.revealed.insert(rel);
            j.settled.emplace_back(folder, state);
            continue;
        }
        if (!listed) {
            missing = recordedOnly(fs_list, db_list, prefix);
            listed = true;
        }
        // A folder not read in full is not judged: it stays held.
        bool lacks = !rel.empty() && coveredByUnseen(hidden, rel);
        for (size_t i = 0; i < missing.size() && !lacks; ++i) {
            const std::string& m = missing[i];
            std::string inside;
            lacks = relativeTo(rel, m, inside) && !coveredByUnseen(hidden, m);
        }
        if (lacks) {
            j.view.held.insert(rel);
            j.held.push_back(folder);
            if (state == State::kUnmounted) {
                j.newly_held.push_back(folder);
            }
        } else {
            j.view.revealed.insert(rel);
            j.settled.emplace_back(folder, state);
        }
    }
    return j;
}

} // namespace

int Worker::Rescan() {
    const Event& ev = context.current_event;
    const ustring& root = context.root_entry.local_path;
    const ustring& full_path = context.full_path;
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): Worker (%d): rescaning directory '%s'\n",
            GetId(), EscapeForLog(full_path).c_str());

    // The session folder itself first: without it there is nothing to compare with.
    // As the folder the session was added with: a link or another folder in its place is
    // never walked.
    const int root_fd = root.empty() ? -EINVAL : RootedOpenRoot(root, O_RDONLY);
    if (root_fd < 0) {
        SessionRootLost(root_fd == -ESTALE ? kRootReplaced : "cannot be opened");
        return -1;
    }
    ::close(root_fd);

    FileEventDB* db = GetEventDatabase();
    const bool at_root = isRootPath(ev.m_path);
    // A session folder recorded as its own medium and on its parent's device now stands for
    // the missing medium, whatever its bare mount folder holds.
    SessionFolderFacts facts;
    if (at_root) {
        facts = ReadSessionFolderFacts(db, root.str());
        if (JudgeSessionFolder(facts) == SessionFolderVerdict::kMediumMissing) {
            SessionRootLost("lies on its parent's disk, not on the medium recorded for it (the "
                            "medium is missing)",
                            FolderLoss::kMediumMissing);
            return -1;
        }
    }

    // The mount notes as they are before the walk. A folder mounted on is compared as what it
    // shows now: its note goes before the walk, so that a change made during the walk is the
    // user's and is sent (what was queued before it was left for this rescan).
    const std::string prefix = at_root ? std::string() : ev.m_path.str();
    std::map<std::string, FileEventDB::MountState> notes;
    if (db != nullptr && db->getMountChanges(notes) != 0) {
        notes.clear(); // logged there; what the folders show is then taken as any content
    }
    // Judged before the session folder's note is settled, which records its path.
    const bool chosen_elsewhere = at_root && chosenElsewhere(db, notes, root);
    // The judgements an earlier comparison left unfinished (a kill before its fetches were
    // recorded or placed): judged the same way again.
    std::set<std::string> whole;
    std::set<std::string> pending;
    if (db != nullptr && db->getFetchesPending(whole, pending) != 0) {
        // Logged there. Not known: every folder is judged as revealed, nothing is removed.
        whole = {"/"};
    }
    for (const auto& [folder, state] : notes) {
        std::string rel;
        if (state == FileEventDB::MountState::kMounted && relativeTo(prefix, folder, rel) &&
            HoldJudgement(folder)) {
            whole.insert(folder);
            SettleMountNote(folder, state);
        }
    }

    StringBuffer names;
    FileList fs_list(names);
    FileList db_list(names);
    FileListBuilder builder{fs_list, at_root ? 0 : ev.m_path.size(), full_path.str(), GetId()};
    const int flags = WALK_STAT | (context.root_entry.isMSDOS ? WALK_FAT_TIME : 0);
    const WalkResult walked = Walk(root, ev.m_path, builder, flags, db, &m_abort);
    if (walked == WalkResult::Aborted) {
        ORV_LOG(Logger::L_NOTICE, kTag, "[NOTE] worker(%d): interrupted while rescaning '%s'\n",
                EscapeForLog(full_path).c_str());
        return -1;
    }
    if (walked == WalkResult::Unreadable) {
        if (at_root) {
            SessionRootLost("cannot be read");
        } else {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): Worker (%d): rescan of '%s': the folder cannot be "
                    "read; nothing is derived from it\n",
                    GetId(), EscapeForLog(full_path).c_str());
        }
        return -1;
    }

    if (db == nullptr || db->getFileList(&db_list, ev.m_path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker (%d): rescan of '%s': the records cannot be listed; "
                "nothing is queued\n",
                GetId(), EscapeForLog(full_path).c_str());
        return -1;
    }
    facts.empty = at_root && fs_list.rbegin() == fs_list.rend() && recordsAnything(db_list, "") &&
                  !holdsEntries(root);
    facts.chosen_elsewhere = chosen_elsewhere;
    const SessionFolderVerdict verdict =
        at_root ? JudgeSessionFolder(facts) : SessionFolderVerdict::kCompare;
    if (verdict == SessionFolderVerdict::kEmptyHeld) {
        SessionRootLost("is empty while its records list items", FolderLoss::kEmpty);
        return -1;
    }

    const Registry::Entry& entry = context.root_entry;
    MountJudgement mounts = judgeMounts(notes, prefix, fs_list, db_list, builder.hidden);
    if (verdict == SessionFolderVerdict::kMadeAgain) {
        // Never a medium of its own: the person made it again, empty. Nothing of it was removed
        // by them item by item; what the records list comes down, in either mode.
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTE] worker(%d): Worker (%d): sync folder '%s' of session %llu was made again "
                "empty; the share's content is fetched into it and nothing is removed on the "
                "share\n",
                GetId(), EscapeForLog(root).c_str(),
                static_cast<unsigned long long>(entry.sess_id));
        mounts.view.revealed.insert(std::string());
        SessionHealth::getInstance().NoteMadeAgain(entry.sess_id); // get_status says so
    }
    if (!mounts.held_above.empty()) {
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTE] worker(%d): Worker (%d): '%s' lies in folder '%s', whose medium is not "
                "mounted; nothing is derived from it\n",
                GetId(), EscapeForLog(full_path).c_str(), EscapeForLog(mounts.held_above).c_str());
        return 0;
    }
    for (const std::string& folder : mounts.held) {
        NoteMediumHeld(entry.sess_id, folder, true);
    }
    for (const std::string& folder : mounts.newly_held) {
        const ustring reason = MediumMissingReason(folder);
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker (%d): folder '%s' of session %llu lacks what its "
                "records list after a file system was unmounted from it: %s; nothing below it "
                "is removed, fetched or sent until it is mounted again\n",
                GetId(), EscapeForLog(folder).c_str(),
                static_cast<unsigned long long>(entry.sess_id), reason.c_str());
        if (db->noteMountChange(ustring(folder), FileEventDB::MountState::kHeld) != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): the hold of folder '%s' is not stored; the next "
                    "rescan judges it again\n",
                    EscapeForLog(folder).c_str());
        }
        (void)UI_IPC::ReportSetAsideToUI(entry.conn_id, entry.sess_id, ERR_SYNCFOLDER_MISS,
                                         ustring(folder), reason); // logged there
    }

    // Judged not to lack anything: compared as what they show.
    for (const auto& [folder, state] : mounts.settled) {
        if (state != FileEventDB::MountState::kMounted && HoldJudgement(folder)) {
            whole.insert(folder);
            SettleMountNote(folder, state);
        }
    }
    for (const std::string& folder : whole) {
        std::string rel;
        if (relativeTo(prefix, folder, rel)) {
            mounts.view.revealed.insert(rel);
            mounts.view.judged.push_back(folder);
        } else if (relativeTo(folder, prefix, rel)) {
            mounts.view.revealed.insert(std::string()); // judged above the compared folder
        }
    }
    mounts.view.pending = std::move(pending);
    // The start's rescan: the session's first of its whole folder since it was added, with or
    // without merge as the session's "sync_mode" asks.
    const bool at_start = at_root && SessionHealth::getInstance().Get(entry.sess_id).rescan_wanted;
    if (compareLists(*this, ev.m_path, fs_list, db_list, ev.isMerge(), &builder.hidden,
                     !entry.isMSDOS, &mounts.view, at_start) != 0) {
        ORV_LOG(Logger::L_NOTICE, kTag, "[NOTE] worker(%d): interrupted while rescaning '%s'\n",
                EscapeForLog(full_path).c_str());
        return -1;
    }
    if (at_root) {
        confirmFolderMedium(*db, root, facts);
    }
    return 0;
}

bool Worker::HoldJudgement(const std::string& folder) {
    FileEventDB* db = GetEventDatabase();
    if (db == nullptr || db->holdJudgement(ustring(folder)) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): the judgement of folder '%s' cannot be kept; its mount "
                "change stays noted and the next rescan judges it again\n",
                EscapeForLog(folder).c_str());
        return false;
    }
    return true;
}

void Worker::SettleMountNote(const std::string& folder, FileEventDB::MountState state) {
    const Registry::Entry& entry = context.root_entry;
    FileEventDB* db = GetEventDatabase();
    // What the folder shows from now on is the user's again, and what was set aside below it
    // for a missing medium is tried now.
    if (db == nullptr || db->forgetMountChange(ustring(folder), state) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): the mount change of '%s' is not forgotten; the next "
                "rescan compares it again\n",
                EscapeForLog(folder).c_str());
    } else if (folder == "/" && db->setSessionFolderPath(entry.local_path) != 0) {
        // The rows describe this folder from now on.
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): the path of session %llu's folder is not recorded; it "
                "is recorded when the session is added again\n",
                static_cast<unsigned long long>(entry.sess_id));
    }
    ORV_LOG(Logger::L_NOTICE, kTag,
            "[NOTE] worker(%d): Worker (%d): folder '%s' of session %llu is compared after "
            "its mount change\n",
            GetId(), EscapeForLog(folder).c_str(),
            static_cast<unsigned long long>(entry.sess_id));
    NoteMediumHeld(entry.sess_id, folder, false);
    events().WakeSetAsideBelow(entry.sess_id, ustring(folder));
    // The tray application may list the folder as held (its medium was missing before
    // this mount): a folder synced clears that.
    Event synced;
    synced.m_type = Event::EV_MODIFY;
    synced.m_mode = Event::F_DIR;
    synced.m_path = ustring(folder);
    synced.m_sess_id = entry.sess_id;
    (void)UI_IPC::ReportFileEventToUI(synced); // a failure is logged there
}

int Worker::CompareFileList(const ustring& root, const FileList& fs_list, const FileList& db_list,
                            bool do_merge) {
    return compareLists(*this, root, fs_list, db_list, do_merge, nullptr,
                        !context.root_entry.isMSDOS);
}

// 0 with the direct children of path (the session root or a folder below it) in list; -1 when
// interrupted; -2 when the folder is not below the session root, cannot be opened, or reading
// it failed midway (the list then says nothing about what is missing).
int Worker::BuildLocalFileListWithoutResursive(const ustring& path, FileList& list) {
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] worker(%d): BuildLocalFileListWithoutResursive: path '%s'\n",
            EscapeForLog(path).c_str());
    const std::string& root = context.root_entry.local_path.str();
    std::string rel;
    if (!root.empty() && path.str() == root) {
        rel = "/";
    } else if (!root.empty() && path.str().size() > root.size() + 1 &&
               path.str().compare(0, root.size(), root) == 0 && path.str()[root.size()] == '/') {
        rel = path.str().substr(root.size());
    } else {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): BuildLocalFileListWithoutResursive: '%s' is not below the "
                "session folder\n",
                EscapeForLog(path).c_str());
        return -2;
    }
    std::vector<WalkItem> items;
    int err = 0;
    // Times at the same grain as the records' on FAT, or every file there would look changed.
    const int flags = WALK_STAT | (context.root_entry.isMSDOS ? WALK_FAT_TIME : 0);
    const WalkResult rc = ReadFolder(context.root_entry.local_path, ustring(rel), flags,
                                     GetEventDatabase(), items, &m_abort, err);
    if (rc == WalkResult::Aborted) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): BuildLocalFileListWithoutResursive: user stopped\n");
        return -1;
    }
    if (rc == WalkResult::Unreadable) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): BuildLocalFileListWithoutResursive: Failed to open "
                "directory '%s' (%s)\n",
                EscapeForLog(path).c_str(), std::strerror(err));
        return -2;
    }
    const bool debug = Logger::IsEnabled(Logger::L_DEBUG, kTag);
    for (const WalkItem& item : items) {
        int added = 0;
        if (item.type == FT_FILE) {
            if (debug) {
                ORV_LOG(Logger::L_DEBUG, kTag,
                        "[DEBUG] worker(%d): BuildLocalFileList: add file '%s' (%u, %llu, %s)\n",
                        EscapeForLog(item.name).c_str(), item.mtime,
                        static_cast<unsigned long long>(item.size), "");
            }
            added = list.AddFile(0, item.name.c_str(),
                                 FileList::Attribute{item.mtime, item.size, ustring(), item.exec});
        } else {
            if (debug) {
                ORV_LOG(Logger::L_DEBUG, kTag,
                        "[DEBUG] worker(%d): BuildLocalFileList: add dir '%s' (%u, %s)\n",
                        EscapeForLog(item.name).c_str(), item.mtime, "");
            }
            added = list.AddDirectory(0, item.name.c_str(), item.mtime, ustring()) < 0 ? -1 : 0;
        }
        if (added != 0) {
            // A child that is on disk but not in the list would count as removed.
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): BuildLocalFileListWithoutResursive: cannot list '%s' of "
                    "'%s'\n",
                    EscapeForLog(item.name).c_str(), EscapeForLog(path).c_str());
            return -2;
        }
    }
    return 0;
}

int Worker::TestFilteredDeleteEvent(unsigned long long sess_id, const ustring& path, bool is_dir) {
    const BlackList2* black_list = GetBlackList();
    if (black_list == nullptr) {
        return 0;
    }
    const int code = is_dir ? black_list->TestDirectoryPath(path) : black_list->TestFilePath(path);
    if (code != FILTER_PATH_PREFIX_SELECTIVE_SYNC) {
        return 0;
    }
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] worker(%d): TestFilteredDeleteEvent: filter '%s' (blocked: %d)\n",
            EscapeForLog(path).c_str(), code);
    FilterLocalEvent item;
    item.sess_id = sess_id;
    item.path = path;
    item.file_type = is_dir ? 1 : 0;
    item.event_type = Event::EV_REMOVE;
    item.is_exist = 0;
    item.filtered_type = FILTER_PATH_PREFIX_SELECTIVE_SYNC;
    if (!is_dir) {
        const std::string& p = path.str();
        const size_t slash = p.find_last_of('/');
        item.base_name = slash == std::string::npos ? p : p.substr(slash + 1);
    }
    if (filterDb().setLocalFilteredEvent(item) < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Failed to set LocalFilteredEvent for session '%llu', path "
                "'%s' .\n",
                sess_id, EscapeForLog(path).c_str());
    }
    return 1;
}
