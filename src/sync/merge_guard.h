// MergeGuard: what a merge rescan does with an item that is recorded but missing on disk. The
// merge is there to bring back what vanished while the daemon was not watching; an item whose
// removal the daemon saw (noted by the detector, FileEventDB::noteRemovalsSeen) or whose row
// this run wrote under the watch was removed by the user, and bringing it back would undo that.
// One per rescan, on the worker's thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class FileEventDB;

class MergeGuard {
public:
    enum class Verdict {
        Download, // vanished unseen: brought back from the server
        Remove,   // its removal was reported: removed on the server (again, after a kill)
        Leave,    // vanished under the watch: the detector's own report removes it
    };

    // db null: nothing is known as seen, every missing item is downloaded. A failed read of the
    // notes is logged and treated alike (the merge as it was).
    explicit MergeGuard(FileEventDB* db);

    // A recorded item (session path) missing on disk.
    Verdict Judge(const std::string& path, bool is_dir);
    // A recorded item found on disk: a note of it is stale (it came back unseen) and goes.
    void Present(const std::string& path);
    // Forgets the stale notes; a failure is logged (they are tried again next time).
    void Finish();

private:
    bool noted(const std::string& path) const;

    FileEventDB* m_db;
    std::set<std::string> m_seen;
    std::vector<std::string> m_stale;
    uint64_t m_watched_after;
};
