#include "sync/medium_hold.h"

#include "detect/file_event_db.h"

#include <map>

ustring MediumMissingReason(const std::string& folder) {
    return ustring("the medium of folder '" + folder + "' is not mounted");
}

std::string HeldMediumOf(FileEventDB* db, const std::string& path) {
    std::map<std::string, FileEventDB::MountState> notes;
    if (db == nullptr || db->getMountChanges(notes) != 0 || notes.empty()) {
        return {};
    }
    for (const auto& [folder, state] : notes) {
        if (state == FileEventDB::MountState::kMounted) {
            continue;
        }
        if (path == folder ||
            (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
             path[folder.size()] == '/')) {
            return folder;
        }
    }
    return {};
}
