#include "sync/medium_hold.h"

#include "detect/file_event_db.h"

#include <map>

ustring MediumMissingReason(const std::string& folder) {
    return ustring("the medium of folder '" + folder + "' is not mounted");
}

std::string MountNoteOf(FileEventDB* db, const std::string& path, bool& medium_missing) {
    medium_missing = false;
    std::map<std::string, FileEventDB::MountState> notes;
    if (db == nullptr || db->getMountChanges(notes) != 0 || notes.empty()) {
        return {};
    }
    std::string found;
    for (const auto& [folder, state] : notes) {
        const bool covers = path == folder || (path.size() > folder.size() &&
                                               path.compare(0, folder.size(), folder) == 0 &&
                                               path[folder.size()] == '/');
        if (covers && folder.size() > found.size()) {
            found = folder;
            medium_missing = state != FileEventDB::MountState::kMounted;
        }
    }
    return found;
}
