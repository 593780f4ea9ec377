// MergeGuard: what a rescan does with an item that is recorded but missing on disk. The start's
// rescan follows the person's choice of "sync_mode" (merge is its opposite).
//   - An item whose removal the daemon saw (noted by the detector, FileEventDB::noteRemovalsSeen,
//     kept across a kill) was removed or moved away by the person: its removal goes to the
//     server, in either mode.
//   - One whose row this run wrote under the watch was removed under the watch too: a merge
//     leaves it to the detector's own report, a rescan without merge sends its removal.
//   - Merge ("Locally deleted files will be re-fetched from your NAS", the default): anything
//     else is fetched back from the server, at a start as at any other merge.
//   - Without merge ("Locally deleted files will be removed from your NAS"): at a start, what
//     vanished while the daemon was down goes to the server as a removal (the server keeps what
//     another client changed meanwhile: a removal naming an older version is refused), unless the
//     daemon cannot tell a removal from an absence, and then it is fetched back: an item a mount
//     change hid or revealed (or in another folder put in the session folder's place), and every
//     item while the event database's fetch-back mark is set (FileEventDB::fetchBackPending:
//     another folder or another path, no mount points kept before this start, or a fetch that may
//     have been cut short) or no mount points were ever kept. A rescan without merge other than a
//     start's (after the kernel's queue overflowed, a folder's expansion) removes what is
//     missing, but for what a mount change touched.
// Each fetch is recorded before it is queued (FileEventDB::recordFetches, by the comparison), so
// that a kill before it is placed leaves the next start judging the item as revealed again.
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
        Remove,   // removed on the server
        Leave,    // vanished under the watch: the detector's own report removes it
    };

    // db null: nothing is known (a read-only session): a merge downloads every missing item,
    // a rescan without merge removes all but what a mount change touched. A failed read of the
    // notes is logged and treated as no note. merge: the rescan's merge mode; at_start: the
    // start's rescan of the whole session folder.
    MergeGuard(FileEventDB* db, bool merge, bool at_start);

    // A recorded item (session path) missing on disk; revealed: it lies in a folder a mount
    // change touched, or something it cannot see into stands in its place.
    Verdict Judge(const std::string& path, bool is_dir, bool revealed);
    // A recorded item found on disk: a note of it is stale (it came back unseen) and goes.
    void Present(const std::string& path);
    // Whether the fetch-back mark goes with the fetches this comparison records: a start's that
    // ran to its end over a folder read in full (complete) has judged every item the mark
    // covers.
    bool SettlesFetchBack(bool complete) const { return m_at_start && complete && m_marked; }
    // Forgets the stale notes; a failure is logged (they are tried again next time).
    void Finish();

    // Whether path (a session path) is an item of pending (session paths of unfinished
    // judgements), lies below one or holds one: judged as revealed again.
    static bool PendingCovers(const std::set<std::string>& pending, const std::string& path);

private:
    bool noted(const std::string& path) const;

    FileEventDB* m_db;
    std::set<std::string> m_seen;
    std::vector<std::string> m_stale;
    uint64_t m_watched_after;
    bool m_merge;
    bool m_at_start;
    bool m_fetch_pending = false;  // at a start: the mark is set (or could not be read)
    bool m_points_unknown = false; // at a start without merge: no mount points ever kept
    bool m_marked = false;         // the mark is known to be set
};
