#include "sync/merge_guard.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "detect/file_event_db.h"

#include <algorithm>

namespace {

const char* const kTag = "worker_debug";

} // namespace

MergeGuard::MergeGuard(FileEventDB* db, bool at_start)
    : m_db(db), m_watched_after(db != nullptr ? db->watchedAfterSyncId() : UINT64_MAX),
      m_at_start(at_start) {
    if (m_db == nullptr) {
        return;
    }
    if (m_db->getRemovalsSeen(m_seen) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): the removals seen cannot be read; the merge brings back "
                "every missing item\n");
        m_seen.clear();
    }
    if (m_at_start) {
        const int pending = m_db->fetchBackPending();
        m_fetch_pending = pending != 0; // unread (logged there): fetched back, as before
        m_marked = pending == 1;
        if (pending == 1) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): merge: the records do not describe the folder as it "
                    "stands (another folder in its place, or a fetch cut short); what is missing "
                    "is fetched back\n");
        }
    }
}

bool MergeGuard::noted(const std::string& path) const {
    if (m_seen.empty()) {
        return false;
    }
    // The item or a folder above it: a folder moved away is reported alone.
    for (size_t end = path.size(); end != std::string::npos && end > 0;
         end = path.rfind('/', end - 1)) {
        if (m_seen.count(path.substr(0, end)) != 0) {
            return true;
        }
    }
    return false;
}

MergeGuard::Verdict MergeGuard::fetch(const std::string&) {
    return Verdict::Download;
}

MergeGuard::Verdict MergeGuard::Judge(const std::string& path, bool is_dir, bool revealed) {
    if (m_db == nullptr) {
        return Verdict::Download;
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
            return Verdict::Leave;
        }
    }
    if (m_at_start && !m_fetch_pending && !revealed) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): merge: '%s' was removed or moved away while the daemon was "
                "down; its removal goes to the server\n",
                EscapeForLog(path).c_str());
        return Verdict::Remove;
    }
    return fetch(path);
}

void MergeGuard::Present(const std::string& path) {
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
    m_stale.clear();
}
