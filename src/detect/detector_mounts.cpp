// Mounts below a session folder. inotify watches an inode: a file system mounted on a watched
// folder hides the folder the watch sits on, so nothing written in the mounted one is reported;
// unmounted, the folder seen there again is not watched at all. The mount table
// (/proc/self/mountinfo, polled for POLLPRI with the inotify instance) tells when either
// happens; each folder concerned is then watched afresh and rescanned, so that what it holds
// now is synced as any folder's content is, and a download set aside below it (a read-only
// mount made writable) is tried again. The mount points and their devices are kept in the
// session's event database, so that a session watched again (the daemon started, the session
// added again) finds what was mounted or unmounted while nobody watched. They are kept by device
// and, where one is found, by the file system's identity (detect/medium_identity.h): the same
// disk attached again at another device number is no mount change, and another disk that came
// up at the same number is one. A session folder that is itself a mount point is checked at each
// change of the table: unmounted, the session is lost, named for its medium where it was
// recorded as one.
#include "detect/detector.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "daemon/registry.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "detect/folder_medium.h"
#include "detect/mount_table.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kTag = "detector_debug";

// The folder as the mount table names it (links in the path given resolved); as given when
// that fails.
std::string tablePath(const std::string& folder) {
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr) {
        return folder;
    }
    std::string out(resolved);
    while (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out == "/" ? std::string() : out;
}

// Records whether the session folder at path is a medium of its own, as the mount table and
// the devices show it now; a medium recorded before and missing now stays recorded, for the
// rescan that follows to hold the folder. A failure is logged.
void keepFolderMedium(const Registry::Entry& entry, const std::string& path,
                      const std::string& table) {
    FolderMedium recorded = FolderMedium::kUnknown;
    if (entry.event_db->getFolderMedium(ustring(path), recorded) != 0) {
        return; // logged there; the next watch records it
    }
    const FolderMedium now = FolderMediumAtWatch(recorded, OwnMedium(table, path));
    if (now == recorded) {
        return;
    }
    if (entry.event_db->setFolderMedium(ustring(path), now) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] detector-linux2(%d): whether the folder of session %llu is a medium "
                "of its own is not recorded; found empty, it is held\n",
                static_cast<unsigned long long>(entry.sess_id));
    }
}

} // namespace

// What the folder shows from now on is not the user's doing: the rescan that follows compares
// it as revealed (mounted), or holds the folder while it lacks what its records list
// (unmounted: its medium is missing). Noted before the rescan is issued, so that no event of
// the folder is carried out in between on what the change revealed.
void Detector::noteMountChange(uint64_t sess_id, const std::string& rel, bool unmounted) {
    Registry::Entry entry;
    if (m_events.sessionRegistry().Find(sess_id, entry) != 1 || !entry.event_db) {
        return;
    }
    // What the folder showed until now (its rows): a copy the change reveals later that holds
    // one of these contents is one the share had, not the user's. A folder whose medium is
    // missing showed what lies underneath, which its rows do not describe: mounted again, what
    // its last mount hid stays.
    std::map<std::string, FileEventDB::MountState> notes;
    const bool was_missing = !unmounted && entry.event_db->getMountChanges(notes) == 0 &&
                             notes.count(rel) != 0 &&
                             notes.at(rel) != FileEventDB::MountState::kMounted;
    if (!was_missing && entry.event_db->keepHiddenContent(ustring(rel), unmounted
                                                            ? FileEventDB::MountState::kUnmounted
                                                            : FileEventDB::MountState::kMounted) !=
        0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] detector-linux2(%d): what the mount change of '%s' of session %llu "
                "hid is not kept; a copy it reveals differing from the share is kept under a "
                "conflict name\n",
                EscapeForLog(rel).c_str(), static_cast<unsigned long long>(sess_id));
    }
    if (entry.event_db->noteMountChange(ustring(rel), unmounted
                                                          ? FileEventDB::MountState::kUnmounted
                                                          : FileEventDB::MountState::kMounted) !=
        0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] detector-linux2(%d): the mount change of '%s' of session %llu is not "
                "noted; its rescan takes what it shows for the user's\n",
                EscapeForLog(rel).c_str(), static_cast<unsigned long long>(sess_id));
    }
}

void Detector::noteMounts(int root) {
    auto it = index.find(root);
    if (m_mount_fd < 0 || it == index.end()) {
        return;
    }
    const std::string table = ReadMountTable(m_mount_fd);
    const std::string folder = tablePath(it->second.watch_path);
    m_mounts[root] = MountPointsBelow(table, folder);
    const uint64_t sess_id = it->second.sess_id;
    Registry::Entry entry;
    if (table.empty() || m_events.sessionRegistry().Find(sess_id, entry) != 1 || !entry.event_db) {
        return;
    }
    // The mount points as they were when this session was watched last (the daemon stopped, or
    // the session removed, meanwhile): each that differs now was mounted or unmounted while
    // nobody watched, and is judged as the change it is.
    // A disk known by its file system's identity is the same disk at another device number.
    const std::map<std::string, std::string> devices = MountMediaBelow(table, folder);
    std::map<std::string, std::string> kept;
    bool known = false;
    if (entry.event_db->getMountPoints(kept, known) == 0 && known) {
        for (const std::string& rel : ChangedMedia(kept, devices)) {
            const bool unmounted = devices.count(rel) == 0;
            ORV_LOG(Logger::L_NOTICE, kTag,
                    "[NOTE] detector-linux2(%d): a file system was %s '%s' of session %llu while "
                    "it was not watched; the folder is compared as the mount change it is\n",
                    unmounted ? "unmounted from" : "mounted on", EscapeForLog(rel).c_str(),
                    static_cast<unsigned long long>(sess_id));
            noteMountChange(sess_id, rel, unmounted);
        }
    }
    keepMountPoints(sess_id, devices);
    keepFolderMedium(entry, it->second.watch_path, table);
    // A folder held for its missing medium that has a file system mounted on it now (mounted
    // while the daemon was not running): the medium is back, and the start's rescan compares it.
    std::map<std::string, FileEventDB::MountState> notes;
    if (entry.event_db->getMountChanges(notes) != 0) {
        return;
    }
    for (const auto& [held, state] : notes) {
        if (state != FileEventDB::MountState::kMounted && m_mounts[root].count(held) != 0) {
            noteMountChange(sess_id, held, false);
        }
    }
}

void Detector::keepMountPoints(uint64_t sess_id,
                               const std::map<std::string, std::string>& devices) {
    Registry::Entry entry;
    if (m_events.sessionRegistry().Find(sess_id, entry) != 1 || !entry.event_db) {
        return;
    }
    if (entry.event_db->setMountPoints(devices) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] detector-linux2(%d): the mount points of session %llu are not kept; "
                "a mount change made before the next start may be taken for the user's\n",
                static_cast<unsigned long long>(sess_id));
    }
}

void Detector::mountsChanged() {
    const std::string table = ReadMountTable(m_mount_fd);
    if (table.empty()) {
        return; // unreadable this time: the next change reads it again
    }
    // A session folder that is itself a mount point goes with its unmount. A disk's unmount
    // reports on the watch, but a bind mount's does not: the watch sits on the folder bound
    // there, which stays on its own disk (as does a lazy unmount while the disk is busy). What
    // the path shows now is no longer the folder watched.
    std::vector<int> gone;
    for (const auto& [root, info] : index) {
        if (!info.lost && !rootPresent(info)) {
            gone.push_back(root);
        }
    }
    for (int root : gone) {
        rootLost(root, "unmounted (the mount table changed and its path shows another folder)");
    }
    // Most changes of the table are mounts elsewhere on the machine: they leave the batch and
    // the moves waiting for their other half alone.
    std::map<int, std::map<std::string, std::string>> now;
    std::map<int, std::vector<std::string>> changed;
    for (const auto& [root, info] : index) {
        if (info.lost) {
            continue;
        }
        now[root] = MountPointsBelow(table, tablePath(info.watch_path));
        std::vector<std::string> rels = ChangedMountPoints(m_mounts[root], now[root]);
        if (!rels.empty()) {
            changed[root] = std::move(rels);
        }
    }
    if (!changed.empty()) {
        flush(); // what was seen before belongs to the folders as they were
    }
    for (auto& [root, points] : now) {
        m_mounts[root] = std::move(points);
    }
    for (const auto& [root, rels] : changed) {
        const root_info_t& info = index.at(root);
        if (info.lost) {
            continue; // found missing by the flush
        }
        for (const std::string& rel : rels) {
            noteMountChange(info.sess_id, rel, m_mounts[root].count(rel) == 0);
            ORV_LOG(Logger::L_NOTICE, kTag,
                    "[NOTE] detector-linux2(%d): a file system was mounted on or unmounted from "
                    "'%s' of session %llu; the folder is rescanned\n",
                    EscapeForLog(rel).c_str(), static_cast<unsigned long long>(info.sess_id));
            (void)inotify.Rewatch(root, rel); // a folder not watched is found by its parent's
            reportWatchErrors(-1, 0);
            // A merging rescan: a mount hides what the folder held and an unmount hides what
            // the mounted one held, neither of which the person removed, so no removal is
            // derived from it (what is recorded and not seen comes down again).
            m_events.IssueRescan(info.sess_id, ustring(rel), true);
            m_events.WakeSetAsideBelow(info.sess_id, ustring(rel));
        }
        // Noted first: a kill in between finds the change again at the next start.
        keepMountPoints(info.sess_id, MountMediaBelow(table, tablePath(info.watch_path)));
    }
}
