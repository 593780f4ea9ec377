/*
 * Decides whether an item that is missing on disk is removed on the server, fetched back or left
 * alone. The constructor reads the removal notes once, and at start also the fetch-back mark and
 * the mount points; Judge weighs these with the item's own row. Present collects the notes that
 * items still there prove stale, and the database forgets them only when Finish is called.
 */
#include "sync/merge_guard.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "core/session_path.h"
#include "detect/file_event_db.h"

#include <algorithm>
#include <map>

namespace {

const char* const kTag = "worker_debug";

} // namespace

MergeGuard::MergeGuard(FileEventDB* db, bool merge, bool at_start)
    : m_db(db), m_watched_after(db != nullptr ? db->watchedAfterSyncId() : UINT64_MAX),
      m_merge(merge), m_at_start(at_start) {
    if (m_db == nullptr) {
        return;
    }
    if (m_db->getRemovalsSeen(m_seen) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): the removals seen cannot be read; what is missing is "
                "judged without them\n");
        m_seen.clear();
    }
    if (m_at_start) {
        const int pending = m_db->fetchBackPending();
        // Only a clear 0 counts as nothing pending: a failed read leads to a download rather than
        // to a removal on the server, but does not set m_marked.
        m_fetch_pending = pending != 0; // unread (logged there): fetched back
        m_marked = pending == 1;
        if (pending == 1 && !m_merge) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): rescan: the records do not describe the folder as it "
                    "stands (another folder or path, no mount points kept before, or a fetch "
                    "cut short); what is missing is fetched back, not removed\n");
        }
    }
    // A merge can skip the mount points, since Judge then never reaches a removal merely for want
    // of a reason to fetch.
    if (m_at_start && !m_merge) {
        std::map<std::string, std::string> points;
        bool kept = false;
        // Unread (logged there): taken as never kept.
        m_points_unknown = m_db->getMountPoints(points, kept) != 0 || !kept;
        if (m_points_unknown) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): rescan: no mount points are kept for this session; a "
                    "medium missing cannot be told from a removal, so what is missing is "
                    "fetched back\n");
        }
    }
}

bool MergeGuard::noted(const std::string& path) const {
    // The item or a folder above it: a folder moved away is reported alone.
    return HoldsAtOrAbove(m_seen, path);
}

// The first rule that matches decides, so the order matters: a noted removal outranks merge,
// revealed and a pending fetch, then comes a row written under the watch, then the reasons to
// fetch. Remove is what remains.
MergeGuard::Verdict MergeGuard::Judge(const std::string& path, bool is_dir, bool revealed) {
    if (m_db == nullptr) {
        return m_merge || revealed ? Verdict::Download : Verdict::Remove;
    }
    if (noted(path)) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): merge: '%s' was removed while the daemon watched; its "
                "removal goes to the server\n",
                EscapeForLog(path).c_str());
        return Verdict::Remove;
    }
    if (m_watched_after != UINT64_MAX && !revealed) {
        DBFileInfo row;
        // A folder's maxSyncID rises with every row written below it: written under the watch,
        // the folder was there then too.
        if (m_db->getEventInfo(ustring(path), row) == 1 &&
            (is_dir ? std::max(row.syncID, row.maxSyncID) : row.syncID) > m_watched_after) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): merge: '%s' was written and removed while the daemon "
                    "watched; not brought back\n",
                    EscapeForLog(path).c_str());
            // Without merge its removal is sent from here too, as it always was.
            return m_merge ? Verdict::Leave : Verdict::Remove;
        }
    }
    if (m_merge || revealed || m_fetch_pending || m_points_unknown) {
        if (m_at_start && m_merge) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): merge: '%s' went missing while the daemon did not watch; "
                    "it is fetched back from the server\n",
                    EscapeForLog(path).c_str());
        }
        return Verdict::Download;
    }
    if (m_at_start) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): rescan: '%s' was removed or moved away while the daemon was "
                "down; its removal goes to the server\n",
                EscapeForLog(path).c_str());
    }
    return Verdict::Remove;
}

void MergeGuard::Present(const std::string& path) {
    // Matches the exact path, unlike noted: a note on a folder above stays until that folder
    // itself is reported present. m_seen is left as it is, so later verdicts do not change.
    if (!m_seen.empty() && m_seen.count(path) != 0) {
        m_stale.push_back(path);
    }
}

void MergeGuard::Finish() {
    if (m_db == nullptr) {
        return;
    }
    if (m_stale.empty()) {
        return;
    }
    if (m_db->forgetRemovalsSeen(m_stale) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): merge: %zu stale removal note(s) not forgotten\n",
                m_stale.size());
    }
    // Cleared after a failure too, so a second Finish does not try these paths again.
    m_stale.clear();
}

// True when the path, a folder above it or an item below it is pending.
bool MergeGuard::PendingCovers(const std::set<std::string>& pending, const std::string& path) {
    if (path.empty() || path == "/") {
        return !pending.empty(); // the session folder holds every item
    }
    if (HoldsAtOrAbove(pending, path)) {
        return true;
    }
    // What lies below path sorts together, right after path + "/".
    const auto it = pending.lower_bound(path + "/");
    // One look is enough, because the search starts at "/a/" and not at "/a": from "/a" it could
    // meet "/a-b" first, as '-' sorts before '/', and miss "/a/c".
    return it != pending.end() && IsAtOrBelow(*it, path);
}
