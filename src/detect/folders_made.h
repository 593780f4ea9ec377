// FoldersMade: the folders the daemon is making itself for a download, from just before its
// mkdir until the detector reports their creation. The expansion that report causes is then
// marked as one of a folder made here (Event::F_MADE_HERE), so that it can leave alone what the
// daemon itself put in the folder and recorded; every other expansion (a folder the user made
// or moved in) stays a full one.
// A folder whose creation is never reported (its parent was not watched yet) is covered by the
// expansion of a folder above it, which forgets it; so are the notes of a session that goes.
// The notes are bounded: past kMost all are forgotten (their expansions then are full ones).
// Thread-safe: m_lock guards the notes and is a leaf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>

class FoldersMade {
public:
    static constexpr size_t kMost = 4096;

    // The session's folder at path (session-relative) is about to be made by a download.
    void Note(uint64_t sess_id, const std::string& path);
    // Its making failed or found something there: not made here.
    void Forget(uint64_t sess_id, const std::string& path);
    // The creation of path was reported: whether it was noted. The note of path and every note
    // below it are forgotten (an expansion of path covers them).
    bool Take(uint64_t sess_id, const std::string& path);
    // Whether the making of path is noted and its creation not reported yet.
    bool Holds(uint64_t sess_id, const std::string& path) const;
    void ForgetSession(uint64_t sess_id);
    void Clear();
    size_t size() const;

private:
    mutable std::mutex m_lock;
    std::set<std::pair<uint64_t, std::string>> m_notes; // (session, path)
};
