/*
 * Collects reports of paths gone or present again and writes them to each session's event database
 * in one batch. Add folds every report of a path into one record, and Write turns these records
 * into two lists per session, then clears them all, including those of sessions it skipped or
 * could not write.
 */
#include "detect/removals_seen.h"

#include "core/logger.h"
#include "daemon/registry.h"
#include "detect/file_event_db.h"

#include <vector>

void RemovalsSeen::Add(const Event& e) {
    if (e.isServerEvent() || e.isExpand() || e.isRescan() || e.m_path.str() == "/") {
        return;
    }
    Add(e.m_sess_id, e.m_path.str(), e.m_type == Event::EV_REMOVE);
}

void RemovalsSeen::Add(uint64_t sess_id, const std::string& path, bool gone) {
    if (path.empty() || path == "/") {
        return;
    }
    Report& r = m_reports[sess_id][path];
    // This flag stays set while the next line keeps only the latest state, so gone then back puts
    // the path in both of Write's lists, and back then gone only in the first.
    r.was_gone = r.was_gone || gone;
    r.gone = gone;
}

void RemovalsSeen::Write(Registry& registry) {
    for (const auto& [sess_id, reports] : m_reports) {
        Registry::Entry entry;
        if (registry.Find(sess_id, entry) != 1 || !entry.event_db) {
            continue; // a session that went: its reports are dropped by the queue too
        }
        std::vector<ustring> gone;
        std::vector<ustring> back;
        for (const auto& [path, r] : reports) {
            if (r.was_gone) {
                gone.emplace_back(path);
            }
            if (!r.gone) {
                back.emplace_back(path);
            }
        }
        // Noted before forgotten (noteRemovalsSeen's order), so gone-then-back leaves only the
        // notes below the path.
        if (entry.event_db->noteRemovalsSeen(gone, back) != 0) {
            ORV_LOG(Logger::L_WARNING, "detector_debug",
                    "[WARNING] detector-linux2(%d): the removals reported in session %llu are "
                    "not noted; a restart before they are carried out may bring them back\n",
                    static_cast<unsigned long long>(sess_id));
        }
    }
    m_reports.clear();
}
