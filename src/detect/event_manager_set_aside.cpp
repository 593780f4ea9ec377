// Set-aside events: what the queue does with an event that cannot be carried out for a reason a
// retry cannot change (a name too long for the local file system, a link or a file on the way,
// a reply whose content lies, a full disk).
//
//   worker: lasting failure -> NoteLastingFailure (strikes in a row) -> SetAside
//   set_aside[path] --due (PullEvent looks) ---------------------> tree (WAITING), tried at once
//                   --a push at its path or above it ------------> tree, then the push merges
//                   --a newer server removal at or above it ------> dropped (the share has it no
//                                                                    more; the removal is queued)
//                   --a folder above it changed attributes -----> tree (WakeSetAsideBelow)
//                   --the very record pushed again by a syncer --> stays (nothing changed)
//                   --its folder left the session ---------------> dropped (PathLeftSession)
//   an event below a folder that left the session is finished when it would be set aside
//   strikes[(session, path)]: kept while the path fails, forgotten when an event of the path is
//   finished (DoneEvent) or its session goes. They keep the sync id of the server record set
//   aside there, so that LowestSetAsideSyncId still holds the syncer's place while the woken
//   record is tried again: a pull that ends during that try stored the place past the record,
//   and a restart before the try ended never brought it again.
//
// Invariants (under m_lock):
//   1. A set-aside event is in no tree node, no ready queue entry and no task's `processing`:
//      the counts a syncer or get_status reads leave it out, so it holds neither.
//   2. Nothing is dropped: a set-aside event leaves set_aside only into its pool's tree, with
//      its pool (RemoveSession, Clear), when its folder left the session (the folder's removal
//      was taken by the server, so nothing of it is on either side), or when it is a server
//      change the share removed after it (the removal is queued in its place).
//   3. m_next_due is at or before the due time of every set-aside event.
#include "detect/event_manager.h"

#include "core/growing_pause.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/session_path.h"

#include <algorithm>

namespace {

const char* const kTag = "event_manager_debug";

// Whether path lies below folder (both canonical).
bool below(const std::string& path, const std::string& folder) {
    return path != folder && IsAtOrBelow(path, folder);
}

// Whether a pushed server event brings the same record as the one set aside (a syncer pulling
// again from a place held back for it): not a change of the path.
bool sameRecord(const Event& a, const Event& b) {
    return a.isServerEvent() && b.isServerEvent() && a.m_type == b.m_type &&
           a.isDir() == b.isDir() && a.m_sync_id == b.m_sync_id && a.m_max_id == b.m_max_id &&
           a.m_data_size == b.m_data_size && a.m_data_hash == b.m_data_hash &&
           a.m_time == b.m_time && a.m_exec_bit == b.m_exec_bit && a.m_opt == b.m_opt;
}

} // namespace

void EventManager::SetSetAsideClock(Clock clock) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_clock = std::move(clock);
}

void EventManager::SetSetAsidePauses(Millis first, Millis most) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_first_pause = std::max(first, Millis(1));
    m_most_pause = std::max(most, m_first_pause);
}

EventManager::Strikes EventManager::NoteLastingFailure(uint64_t sess_id, const ustring& path,
                                                       int code, const ustring& reason) {
    std::lock_guard<std::mutex> lock(m_lock);
    Strikes& s = m_strikes[{sess_id, path.str()}];
    if (s.in_a_row == 0 || s.code != code || s.reason != reason) {
        s.in_a_row = 0;
        s.code = code;
        s.reason = reason;
    }
    ++s.in_a_row;
    return s;
}

void EventManager::NotePassingFailure(uint64_t sess_id, const ustring& path) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_strikes.find({sess_id, path.str()});
    if (it != m_strikes.end()) {
        it->second.in_a_row = 0;
    }
}

EventManager::Strikes EventManager::GetStrikes(uint64_t sess_id, const ustring& path) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_strikes.find({sess_id, path.str()});
    return it == m_strikes.end() ? Strikes() : it->second;
}

int EventManager::SetAside(Task* task, int code, const ustring& reason, Event& out, Millis& pause,
                           bool& first, int slot) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = registry.find(HoldKey(task, slot));
    if (it == registry.end() || !it->second.processing.isValid() ||
        it->second.processing.isExpand()) {
        return -2;
    }
    registry_entry_t& entry = it->second;
    event_pool* pool = findPoolLocked(entry.processing.m_sess_id);
    if (pool == nullptr) {
        return -2;
    }
    Event newer;
    if (entry.is_dirty() && pool->event_tree.PopRetry(entry.processing, newer) == 0) {
        // The path changed while it was tried: the change is tried now, not set aside.
        entry.processing = newer;
        entry.waiting.clear();
        out = newer;
        return -1;
    }
    if (pool->event_tree.DoneEvent(entry.processing) != 0) {
        if (pool->event_tree.PopRetry(entry.processing, newer) == 0) {
            entry.processing = newer;
            entry.waiting.clear();
            out = newer;
            return -1;
        }
        return -2;
    }
    const Event held = entry.processing;
    registry.erase(it);
    if (leftSessionLocked(*pool, held.m_path.str())) {
        m_strikes.erase({held.m_sess_id, held.m_path.str()});
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] event-manager(%d): '%s' left the session with its folder; finished, not "
                "set aside\n",
                EscapeForLog(held.m_path).c_str());
        return 1;
    }

    Strikes& s = m_strikes[{held.m_sess_id, held.m_path.str()}];
    ++s.steps;
    if (held.isServerEvent() && held.m_sync_id != 0) {
        s.held_sync_id = held.m_sync_id;
    }
    first = !s.reported;
    s.reported = true;
    // 3 s, 6 s, 12 s ... up to the most.
    pause = GrowingPause(m_first_pause, m_most_pause, s.steps);

    SetAsideEvent item;
    item.event = held;
    item.code = code;
    item.reason = reason;
    item.pause = pause;
    item.due = now() + pause;
    if (item.due < m_next_due) {
        m_next_due = item.due;
        // Idle tasks sleep until the earliest due time they saw: each looks again and sleeps
        // until this one at the latest (the task that set it aside may be busy by then).
        wakeSleepersLocked();
    }
    pool->set_aside[held.m_path.str()] = std::move(item);
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] event-manager(%d): set aside [%s] for %lld ms\n",
            held.toString().c_str(), static_cast<long long>(pause.count()));
    return 0;
}

void EventManager::PathLeftSession(uint64_t sess_id, const ustring& path) {
    std::lock_guard<std::mutex> lock(m_lock);
    event_pool* pool = findPoolLocked(sess_id);
    if (pool == nullptr) {
        return; // nothing of the session was ever queued
    }
    const std::string& folder = path.str();
    for (auto it = pool->set_aside.begin(); it != pool->set_aside.end();) {
        if (!below(it->first, folder)) {
            ++it;
            continue;
        }
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] event-manager(%d): set-aside event of '%s' dropped: '%s' left the "
                "session\n",
                EscapeForLog(it->first).c_str(), EscapeForLog(folder).c_str());
        it = pool->set_aside.erase(it);
    }
    // Their places: no syncer is held back for records that no longer exist anywhere.
    std::erase_if(m_strikes, [sess_id, &folder](const auto& s) {
        return s.first.first == sess_id && below(s.first.second, folder);
    });
    pool->left.insert(folder);
}

bool EventManager::leftSessionLocked(event_pool& pool, const std::string& path) const {
    for (const std::string& folder : pool.left) {
        if (below(path, folder)) {
            return true;
        }
    }
    return false;
}

std::vector<EventManager::SetAsideEvent> EventManager::GetSetAsideEvents(uint64_t sess_id) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<SetAsideEvent> out;
    if (event_pool* pool = findPoolLocked(sess_id)) {
        for (const auto& [path, item] : pool->set_aside) {
            out.push_back(item);
        }
        for (const auto& [path, item] : pool->bad_names) {
            out.push_back(item);
        }
    }
    return out;
}

uint64_t EventManager::LowestSetAsideSyncId(uint64_t sess_id) {
    std::lock_guard<std::mutex> lock(m_lock);
    uint64_t lowest = 0;
    if (event_pool* pool = findPoolLocked(sess_id)) {
        for (const auto& [path, item] : pool->set_aside) {
            const uint64_t id = item.event.m_sync_id;
            if (item.event.isServerEvent() && id != 0 && (lowest == 0 || id < lowest)) {
                lowest = id;
            }
        }
    }
    // Records woken again: out of set_aside while they are tried, still not done.
    for (const auto& [key, s] : m_strikes) {
        if (key.first == sess_id && s.held_sync_id != 0 &&
            (lowest == 0 || s.held_sync_id < lowest)) {
            lowest = s.held_sync_id;
        }
    }
    return lowest;
}

bool EventManager::requeueLocked(event_pool& pool, const SetAsideEvent& item) {
    if (pool.push(item.event) != 0) {
        // The tree took it once; refusing it now would be a fault of ours. The caller keeps it
        // set aside (never dropped) for one more pause.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-manager(%d): set-aside event [%s] not taken back\n",
                EscapeForLog(item.event.m_path).c_str());
        return false;
    }
    if (pool.size() == 1) {
        ready_queue.push_back(&pool);
    }
    return true;
}

void EventManager::requeueAllLocked(event_pool& pool, std::vector<SetAsideEvent> items,
                                    std::chrono::steady_clock::time_point now) {
    for (SetAsideEvent& item : items) {
        if (!requeueLocked(pool, item)) {
            item.due = now + item.pause;
            m_next_due = std::min(m_next_due, item.due);
            pool.set_aside.emplace(item.event.m_path.str(), std::move(item));
        }
    }
}

bool EventManager::wakeSetAsideLocked(event_pool& pool, const Event& pushed) {
    const std::string& at = pushed.m_path.str();
    // A change at or below a folder that left the session: it is there again.
    std::erase_if(pool.left, [&at](const std::string& folder) { return IsAtOrBelow(at, folder); });
    if (pool.set_aside.empty()) {
        return false;
    }
    if (const auto same = pool.set_aside.find(at);
        same != pool.set_aside.end() && sameRecord(same->second.event, pushed)) {
        return true;
    }
    if (pushed.isServerEvent() && pushed.m_type == Event::EV_REMOVE) {
        dropRemovedLocked(pool, pushed);
    }
    (void)wakeBelowLocked(pool, at);
    return false;
}

void EventManager::dropRemovedLocked(event_pool& pool, const Event& removal) {
    const std::string& at = removal.m_path.str();
    for (auto it = pool.set_aside.begin(); it != pool.set_aside.end();) {
        const Event& held = it->second.event;
        if (!IsAtOrBelow(it->first, at) || !held.isServerEvent() ||
            held.m_type == Event::EV_REMOVE || held.m_sync_id == MAX_SYNC_ID ||
            held.m_sync_id >= removal.m_sync_id) {
            ++it;
            continue;
        }
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] event-manager(%d): set-aside event of '%s' dropped: the share removed "
                "'%s' after it\n",
                EscapeForLog(it->first).c_str(), EscapeForLog(at).c_str());
        // Its place: no syncer is held back for a record the share replaced.
        m_strikes.erase({held.m_sess_id, it->first});
        it = pool.set_aside.erase(it);
    }
}

bool EventManager::HoldsSetAsideServerChange(uint64_t sess_id, const ustring& path) {
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string& at = path.str();
    if (event_pool* pool = findPoolLocked(sess_id)) {
        for (const auto& [held_path, item] : pool->set_aside) {
            if (item.event.isServerEvent() && IsAtOrBelow(held_path, at)) {
                return true;
            }
        }
    }
    for (const auto& [key, s] : m_strikes) {
        if (key.first == sess_id && s.held_sync_id != 0 && IsAtOrBelow(key.second, at)) {
            return true;
        }
    }
    return false;
}

bool EventManager::wakeBelowLocked(event_pool& pool, const std::string& folder) {
    std::vector<SetAsideEvent> woken;
    for (auto it = pool.set_aside.begin(); it != pool.set_aside.end();) {
        if (!IsAtOrBelow(it->first, folder)) {
            ++it;
            continue;
        }
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] event-manager(%d): set-aside event of '%s' tried again: '%s' changed\n",
                EscapeForLog(it->first).c_str(), EscapeForLog(folder).c_str());
        woken.push_back(std::move(it->second));
        it = pool.set_aside.erase(it);
    }
    const bool any = !woken.empty();
    requeueAllLocked(pool, std::move(woken), now());
    return any;
}

void EventManager::WakeSetAsideBelow(uint64_t sess_id, const ustring& path) {
    std::lock_guard<std::mutex> lock(m_lock);
    event_pool* pool = findPoolLocked(sess_id);
    if (pool == nullptr || pool->set_aside.empty()) {
        return;
    }
    if (wakeBelowLocked(*pool, path.str())) {
        wakeSleepersLocked(); // nothing was pushed: the idle tasks hear of it here
    }
}

void EventManager::wakeDueLocked() {
    const auto at = now();
    if (at < m_next_due) {
        return;
    }
    m_next_due = std::chrono::steady_clock::time_point::max();
    bool requeued = false;
    for (auto& [sess_id, pool] : pool_index) {
        std::vector<SetAsideEvent> due;
        for (auto it = pool->set_aside.begin(); it != pool->set_aside.end();) {
            if (it->second.due > at) {
                m_next_due = std::min(m_next_due, it->second.due);
                ++it;
                continue;
            }
            due.push_back(std::move(it->second));
            it = pool->set_aside.erase(it);
        }
        requeued = requeued || !due.empty();
        requeueAllLocked(*pool, std::move(due), at);
    }
    if (requeued) {
        wakeSleepersLocked(); // the other idle tasks share the events that came due
    }
}

std::optional<EventManager::Millis> EventManager::UntilNextDue() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_next_due == std::chrono::steady_clock::time_point::max()) {
        return std::nullopt;
    }
    const Millis left = std::max(
        Millis(0), std::chrono::ceil<Millis>(m_next_due - now()));
    return m_clock ? std::min(left, Millis(1000)) : left;
}

std::chrono::steady_clock::time_point EventManager::now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void EventManager::forgetStrikesLocked(uint64_t sess_id) {
    std::erase_if(m_strikes, [sess_id](const auto& s) { return s.first.first == sess_id; });
}
