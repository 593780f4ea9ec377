/*
 * Finds the mount note that applies to a path, and keeps in memory which folders each session
 * holds for a missing medium. The notes are read from the event database at each question, while
 * the held folders are process-wide state behind one mutex, so listing them touches no database.
 * Nothing here ties the two together: a caller reports each hold, and its end, itself.
 */
#include "sync/medium_hold.h"

#include "daemon/session_health.h"
#include "detect/file_event_db.h"

#include <map>
#include <mutex>
#include <set>

namespace {

std::mutex g_held_lock;
std::map<uint64_t, std::set<std::string>> g_held; // guarded by g_held_lock

} // namespace

ustring MediumMissingReason(const std::string& folder) {
    return FolderLossReason(FolderLoss::kMediumMissing, ustring(folder));
}

std::string MountNoteOf(FileEventDB* db, const std::string& path, bool& medium_missing) {
    medium_missing = false;
    std::map<std::string, FileEventDB::MountState> notes;
    if (db == nullptr || db->getMountChanges(notes) != 0 || notes.empty()) {
        return {};
    }
    std::string found;
    for (const auto& [folder, state] : notes) {
        // The '/' check keeps a note on "/a/b" from covering "/a/bc"; "/a/b" and "/a/b/c" are
        // covered.
        const bool covers = path == folder || (path.size() > folder.size() &&
                                               path.compare(0, folder.size(), folder) == 0 &&
                                               path[folder.size()] == '/');
        // The longest covering folder wins: with notes on "/a" and "/a/b", "/a/b/c" takes its flag
        // from "/a/b".
        if (covers && folder.size() > found.size()) {
            found = folder;
            medium_missing = state != FileEventDB::MountState::kMounted;
        }
    }
    return found;
}

void NoteMediumHeld(uint64_t sess_id, const std::string& folder, bool held) {
    std::lock_guard<std::mutex> lock(g_held_lock);
    if (held) {
        g_held[sess_id].insert(folder);
    } else if (auto it = g_held.find(sess_id); it != g_held.end()) {
        it->second.erase(folder);
    }
}

std::vector<std::string> HeldMediaOf(uint64_t sess_id) {
    std::lock_guard<std::mutex> lock(g_held_lock);
    const auto it = g_held.find(sess_id);
    return it == g_held.end() ? std::vector<std::string>()
                              : std::vector<std::string>(it->second.begin(), it->second.end());
}
