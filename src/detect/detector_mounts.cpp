// Mounts below a session folder. inotify watches an inode: a file system mounted on a watched
// folder hides the folder the watch sits on, so nothing written in the mounted one is reported;
// unmounted, the folder seen there again is not watched at all. The mount table
// (/proc/self/mountinfo, polled for POLLPRI with the inotify instance) tells when either
// happens; each folder concerned is then watched afresh and rescanned, so that what it holds
// now is synced as any folder's content is, and a download set aside below it (a read-only
// mount made writable) is tried again.
#include "detect/detector.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "detect/event_manager.h"
#include "detect/mount_table.h"

#include <climits>
#include <cstdlib>
#include <string>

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

} // namespace

void Detector::noteMounts(int root) {
    auto it = index.find(root);
    if (m_mount_fd < 0 || it == index.end()) {
        return;
    }
    m_mounts[root] = MountPointsBelow(ReadMountTable(m_mount_fd), tablePath(it->second.watch_path));
}

void Detector::mountsChanged() {
    const std::string table = ReadMountTable(m_mount_fd);
    if (table.empty()) {
        return; // unreadable this time: the next change reads it again
    }
    flush(); // what was seen before belongs to the folders as they were
    for (auto& [root, info] : index) {
        if (info.lost) {
            continue;
        }
        std::map<std::string, std::string> now =
            MountPointsBelow(table, tablePath(info.watch_path));
        const std::vector<std::string> changed = ChangedMountPoints(m_mounts[root], now);
        m_mounts[root] = std::move(now);
        for (const std::string& rel : changed) {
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
    }
}
