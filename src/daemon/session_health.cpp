/*
 * Keeps a small health record per session: whether it has pulled, wants a rescan, is on hold or
 * has lost its folder. Callers note what happens, and Get or HoldOf reads it back, all under
 * m_mutex. Most notes ignore an id without a record, but Added and Hold create one. A hold runs
 * from Hold to Release or Resumed, its pause depending on how often it was repeated; hold_code 0
 * stands for no hold.
 */
#include "daemon/session_health.h"

#include "core/folder_state.h"
#include "core/growing_pause.h"

#include <algorithm>
#include <utility>

// Null for kNone, so a caller must check before using the result as a string.
const char* FolderStateOf(FolderLoss why) {
    switch (why) {
    case FolderLoss::kGone:
        return kFolderGone;
    case FolderLoss::kMediumMissing:
        return kFolderMediumMissing;
    case FolderLoss::kEmpty:
        return kFolderEmpty;
    case FolderLoss::kNone:
        break;
    }
    return nullptr;
}

// kNone gets the same general text as kGone; local_path appears in the missing-medium text alone.
ustring FolderLossReason(FolderLoss why, const ustring& local_path) {
    switch (why) {
    case FolderLoss::kMediumMissing:
        return ustring("the medium of folder '" + local_path.str() + "' is not mounted");
    case FolderLoss::kEmpty:
        return ustring(kFolderFoundEmpty);
    case FolderLoss::kGone:
    case FolderLoss::kNone:
        break;
    }
    return ustring(kFolderLost);
}

SessionHealth& SessionHealth::getInstance() {
    static SessionHealth instance;
    return instance;
}

// The clock is later called with m_mutex held, so it must not call back into this object. An empty
// one restores the steady clock.
void SessionHealth::SetClock(Clock clock) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = std::move(clock);
}

void SessionHealth::SetPauses(Millis first, Millis most) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keeps 1 <= m_first <= m_most: (0, 0) becomes 1 and 1, and (500, 200) becomes 500 and 500.
    // Due times already set do not move.
    m_first = std::max(first, Millis(1));
    m_most = std::max(most, m_first);
}

// The caller holds m_mutex, which guards m_clock.
std::chrono::steady_clock::time_point SessionHealth::nowLocked() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void SessionHealth::Added(uint64_t sess_id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Assignment, not insertion: adding a known id again wipes its hold, its folder loss and its
    // other notes.
    m_index[sess_id] = Entry();
}

void SessionHealth::Removed(uint64_t sess_id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_index.erase(sess_id);
}

void SessionHealth::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_index.clear();
}

// Forgets the pull and the hold, yet leaves a wanted rescan, a lost folder and made_again as they
// were. The old due time may stay, since it is not read while hold_code is 0.
void SessionHealth::Resumed(uint64_t sess_id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_index.find(sess_id);
    if (it == m_index.end()) {
        return;
    }
    Entry& e = it->second;
    e.pulled = false;
    e.hold_code = 0;
    e.hold_reason.clear();
    e.steps = 0;
}

void SessionHealth::NotePulled(uint64_t sess_id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto it = m_index.find(sess_id); it != m_index.end()) {
        it->second.pulled = true;
    }
}

void SessionHealth::NoteRescanWanted(uint64_t sess_id, bool merge) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto it = m_index.find(sess_id); it != m_index.end()) {
        it->second.rescan_wanted = true;
        // The latest call decides: a request with merge followed by one without leaves merge
        // false.
        it->second.rescan_merge = merge;
    }
}

void SessionHealth::NoteRescanDone(uint64_t sess_id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto it = m_index.find(sess_id); it != m_index.end()) {
        it->second.rescan_wanted = false;
        it->second.rescan_merge = false;
    }
}

// Returns true when no hold was in force, false when this call renews one, even with another code.
// The code must not be 0, which would read as no hold.
bool SessionHealth::Hold(uint64_t sess_id, int code, const ustring& reason, Millis& pause) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& e = m_index[sess_id];
    const bool fresh = e.hold_code == 0;
    e.hold_code = code;
    e.hold_reason = reason;
    // Counted before the pause is worked out, so a first hold passes 1 to GrowingPause and its
    // renewal passes 2.
    ++e.steps;
    pause = GrowingPause(m_first, m_most, e.steps);
    e.due = nowLocked() + pause;
    return fresh;
}

bool SessionHealth::Release(uint64_t sess_id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_index.find(sess_id);
    if (it == m_index.end() || it->second.hold_code == 0) {
        return false;
    }
    it->second.hold_code = 0;
    it->second.hold_reason.clear();
    // The next hold starts again from the first step.
    it->second.steps = 0;
    return true;
}

int SessionHealth::HoldOf(uint64_t sess_id, bool& due) {
    std::lock_guard<std::mutex> lock(m_mutex);
    due = false;
    auto it = m_index.find(sess_id);
    if (it == m_index.end() || it->second.hold_code == 0) {
        return 0;
    }
    // Reaching the due time does not lift the hold: the code is still returned, with due true,
    // until the hold is ended.
    due = nowLocked() >= it->second.due;
    return it->second.hold_code;
}

bool SessionHealth::NoteFolderLost(uint64_t sess_id, FolderLoss why) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_index.find(sess_id);
    // The first loss sticks: a second one, whatever its cause, returns false and keeps the
    // recorded reason.
    if (it == m_index.end() || it->second.folder_lost) {
        return false;
    }
    it->second.folder_lost = true;
    it->second.folder_loss = why;
    return true;
}

void SessionHealth::NoteMadeAgain(uint64_t sess_id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto it = m_index.find(sess_id); it != m_index.end()) {
        it->second.made_again = true;
    }
}

void SessionHealth::NoteQueueEmpty(uint64_t sess_id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_index.find(sess_id);
    if (it == m_index.end()) {
        return;
    }
    Entry& e = it->second;
    // An empty queue settles made_again only once the session has pulled and no rescan, hold or
    // folder loss is open; otherwise the mark stays for a later call.
    if (e.pulled && !e.rescan_wanted && e.hold_code == 0 && !e.folder_lost) {
        e.made_again = false;
    }
}

SessionHealth::View SessionHealth::Get(uint64_t sess_id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    View v;
    auto it = m_index.find(sess_id);
    if (it == m_index.end()) {
        return v;
    }
    const Entry& e = it->second;
    v.known = true;
    v.pulled = e.pulled;
    v.rescan_wanted = e.rescan_wanted;
    // Merge is reported together with a wanted rescan or not at all.
    v.rescan_merge = e.rescan_wanted && e.rescan_merge;
    v.hold_code = e.hold_code;
    v.hold_reason = e.hold_reason;
    v.hold_due = e.hold_code != 0 && nowLocked() >= e.due;
    v.folder_lost = e.folder_lost;
    v.folder_loss = e.folder_loss;
    v.made_again = e.made_again;
    return v;
}
