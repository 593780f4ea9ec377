// The notes are kept ordered by session and path, so that the notes below a folder ("/a/..."
// after "/a/") are one range.
#include "detect/folders_made.h"

void FoldersMade::Note(uint64_t sess_id, const std::string& path) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_notes.size() >= kMost) {
        m_notes.clear(); // the expansions of what was noted are full ones: nothing is missed
    }
    m_notes.emplace(sess_id, path);
}

void FoldersMade::Forget(uint64_t sess_id, const std::string& path) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_notes.erase({sess_id, path});
}

bool FoldersMade::Take(uint64_t sess_id, const std::string& path) {
    std::lock_guard<std::mutex> lock(m_lock);
    const bool noted = m_notes.erase({sess_id, path}) != 0;
    const std::string below = path == "/" ? path : path + "/";
    auto it = m_notes.lower_bound({sess_id, below});
    while (it != m_notes.end() && it->first == sess_id &&
           it->second.compare(0, below.size(), below) == 0) {
        it = m_notes.erase(it);
    }
    return noted;
}

bool FoldersMade::Holds(uint64_t sess_id, const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_notes.count({sess_id, path}) != 0;
}

void FoldersMade::ForgetSession(uint64_t sess_id) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_notes.lower_bound({sess_id, std::string()});
    while (it != m_notes.end() && it->first == sess_id) {
        it = m_notes.erase(it);
    }
}

void FoldersMade::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_notes.clear();
}

size_t FoldersMade::size() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_notes.size();
}
