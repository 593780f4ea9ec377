// MergeGuard: what a merge rescan does with an item that is recorded but missing on disk.
//   - An item whose removal the daemon saw (noted by the detector, FileEventDB::noteRemovalsSeen)
//     was removed by the person: its removal goes to the server.
//   - One whose row this run wrote under the watch is left to the detector's own report.
//   - At a start (the session's first rescan of its whole folder since it was added), one that
//     vanished while the daemon was down was removed or moved away by the person too, whatever
//     ended the run before: its removal goes to the server, and the server keeps only what
//     another client changed meanwhile (a removal naming an older version is refused).
//   - Anything else is fetched back from the server: an item a mount change hides or reveals,
//     every missing item of a merge other than a start's, and every one while the event
//     database says the rows do not describe the folder as it stands (FileEventDB::
//     fetchBackPending: another folder took the session folder's place). Each fetch is
//     recorded before it is queued (FileEventDB::recordFetches, by the comparison), so that a
//     kill before it is placed leaves the next start judging the item as revealed again.
// The rescan never gets here for what it could not see (a folder not read, a medium missing, a
// session folder lost): those stay out of the comparison.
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
        Download, // brought back from the server
        Remove,   // removed on the server (again, after a kill)
        Leave,    // vanished under the watch: the detector's own report removes it
    };

    // db null: nothing is known as seen, every missing item is downloaded. A failed read of the
    // notes is logged and treated alike (the merge as it was). at_start: the start's rescan of
    // the whole session folder.
    MergeGuard(FileEventDB* db, bool at_start);

    // A recorded item (session path) missing on disk; revealed: it lies in a folder a mount
    // change touched.
    Verdict Judge(const std::string& path, bool is_dir, bool revealed);
    // A recorded item found on disk: a note of it is stale (it came back unseen) and goes.
    void Present(const std::string& path);
    // Whether the fetch-back mark goes with the fetches this comparison records: a start's that
    // ran to its end over a folder read in full (complete) has judged every item the mark
    // covers.
    bool SettlesFetchBack(bool complete) const { return m_at_start && complete && m_marked; }
    // Forgets the stale notes; a failure is logged (they are tried again next time).
    void Finish();

private:
    bool noted(const std::string& path) const;
    Verdict fetch(const std::string& path);

    FileEventDB* m_db;
    std::set<std::string> m_seen;
    std::vector<std::string> m_stale;
    uint64_t m_watched_after;
    bool m_at_start;
    bool m_fetch_pending = true; // at a start: the mark was set (or could not be read)
    bool m_marked = false;       // the mark is known to be set
};
