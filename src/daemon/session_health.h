// SessionHealth: what the daemon knows of each session besides its queue, for the status report
// and the tasks: whether the session has been seen up to date at all (its first pull since it
// was added or resumed, and the first rescan it was asked for), a hold on a session whose
// local folder cannot take files (it cannot be written, or its disk is full), and whether its
// local folder was lost (it went, or could not be read) while it ran.
// One store per process (getInstance, or a test's own); every call copies in or out under one
// short mutex, so the status report never waits on sync work.
// Thread-safe: m_mutex is a leaf (nothing is taken under it, nothing is called out under it).
//
// A session's view, from -> to [function]:
//   unknown        -> not yet seen     [Added: no pull, a rescan may be wanted]
//   pulled false   -> pulled true      [NotePulled: a pull found nothing new]
//   pulled true    -> pulled false     [Resumed: what changed during the pause is not known]
//   rescan wanted  -> rescan done      [NoteRescanDone: a rescan of "/" finished]
//   no hold        -> held (code)      [Hold: a worker met the folder's fault]
//   held           -> held, next step  [Hold again: the pause doubles, up to the most]
//   held           -> no hold          [Release: an event of the session succeeded, the folder
//                                       can be written again, or the user resumed it]
//   folder there   -> folder lost      [NoteFolderLost: the detector or a worker found it gone,
//                                       its medium missing or it empty; the first word stands]
//   folder there   -> made again       [NoteMadeAgain: a rescan found it made again, empty, and
//                                       fetches the share's content into it]
//   made again     -> folder there     [NoteQueueEmpty: nothing queued, pulled and rescanned,
//                                       not held, its folder there: the session is up to date
//                                       and the folder filled]
//   folder lost    -> (entry anew)     [Added: the session is added again once its folder is
//                                       back; nothing else ends it, since the lost folder's
//                                       watch and local events are gone until then]
//
// Invariants (under m_mutex):
//   1. A session's hold names one of the session-wide codes (ERR_PERMISS_READ_ONLY for a folder
//      that cannot be written, ERR_LOCAL_DISKFULL for a full disk) or none (code 0).
//   2. A hold's pause is the first pause doubled once per step, never more than the most.
//   3. Nothing here drops or changes an event: a hold only tells the workers to leave the
//      session's events queued until it ends.
#pragma once

#include "core/ustring.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

// The reason of a session whose folder was lost, as the log and get_status show it.
inline constexpr const char* kFolderLost = "the local folder is missing or cannot be read";
// The same for a folder found empty while its records list items.
inline constexpr const char* kFolderFoundEmpty =
    "the local folder is empty while its records list items";

// Why a session's folder was lost (core/folder_state.h names each to the tray application).
enum class FolderLoss {
    kNone,
    kGone,          // it went, could not be read, or another folder stands in its place
    kMediumMissing, // recorded as its own medium, on its parent's disk now
    kEmpty,         // empty while its records list items, nothing tells why
};

// The state text of a loss (core/folder_state.h; null for kNone).
const char* FolderStateOf(FolderLoss why);
// The reason of a loss of the session folder local_path as the log, get_status and the tray
// read it; a missing medium reads as a folder's below a session does ("the medium of folder
// '<path>' is not mounted").
ustring FolderLossReason(FolderLoss why, const ustring& local_path);

class SessionHealth {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Millis = std::chrono::milliseconds;

    struct View {
        bool known = false;         // the session was added (and not removed since)
        bool pulled = false;        // a pull found it up to date since it was added or resumed
        bool rescan_wanted = false; // a rescan of "/" was asked for and has not finished
        int hold_code = 0;          // 0: not held
        ustring hold_reason;        // the hold's text, as the log and the status show it
        bool hold_due = false;      // the hold's pause is over: its events may be tried again
        bool folder_lost = false;   // its local folder went (or could not be read) while it ran
        FolderLoss folder_loss = FolderLoss::kNone; // why, while folder_lost
        bool made_again = false; // made again empty, being filled, not yet found up to date
        // That rescan brings back what is missing (the start's, with the session's "sync_mode"
        // 0); false when none is wanted.
        bool rescan_merge = false;
    };

    SessionHealth() = default;
    SessionHealth(const SessionHealth&) = delete;
    SessionHealth& operator=(const SessionHealth&) = delete;

    static SessionHealth& getInstance();

    // Set-up: the clock (tests) and the pauses of a hold (first, doubling to most).
    void SetClock(Clock clock);
    void SetPauses(Millis first, Millis most);

    // A session added: nothing seen of it yet. A known session starts over.
    void Added(uint64_t sess_id);
    void Removed(uint64_t sess_id);
    // Every session goes (unlink).
    void Clear();
    // The user resumed it: its next pull is awaited again, and a hold ends (the user asks for a
    // try now).
    void Resumed(uint64_t sess_id);
    void NotePulled(uint64_t sess_id);
    // merge: the rescan brings back what is missing (see View::rescan_merge).
    void NoteRescanWanted(uint64_t sess_id, bool merge);
    void NoteRescanDone(uint64_t sess_id);

    // Holds the session for code with reason, or takes the hold one step further when it is
    // held already; pause gets the hold's pause. True when the hold is new (not held before):
    // the caller tells the tray application.
    bool Hold(uint64_t sess_id, int code, const ustring& reason, Millis& pause);
    // Ends the session's hold; true when there was one.
    bool Release(uint64_t sess_id);
    // The session's hold code (0: none) and whether its pause is over.
    int HoldOf(uint64_t sess_id, bool& due);

    // The session's local folder was lost (the session must be added again once it is back);
    // true when it was not marked lost before. An unknown session is not marked; a session
    // marked lost keeps its first reason.
    bool NoteFolderLost(uint64_t sess_id, FolderLoss why = FolderLoss::kGone);

    // The session's folder was found made again, empty: it is being filled with the share's
    // content until the session is found up to date (NoteQueueEmpty).
    void NoteMadeAgain(uint64_t sess_id);
    // Nothing of the session is queued (as the caller read the queue): where it has also been
    // pulled and rescanned since it was added or resumed, is not held and has not lost its
    // folder, it is up to date, and a folder made again has been filled. Called where the
    // daemon's own work may leave the session up to date (a pull that found nothing new, an
    // event done), never by a status query: a daemon nobody asks ends it too.
    void NoteQueueEmpty(uint64_t sess_id);

    // A copy of what is known; known false for a session never added.
    View Get(uint64_t sess_id);

private:
    struct Entry {
        bool pulled = false;
        bool rescan_wanted = false;
        bool rescan_merge = false;
        int hold_code = 0;
        ustring hold_reason;
        unsigned steps = 0; // times held (or held again) since the last release
        std::chrono::steady_clock::time_point due{};
        bool folder_lost = false;
        FolderLoss folder_loss = FolderLoss::kNone;
        bool made_again = false;
    };

    std::chrono::steady_clock::time_point nowLocked() const;

    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    std::map<uint64_t, Entry> m_index;
    Clock m_clock;
    Millis m_first{3000};
    Millis m_most{60000};
};
