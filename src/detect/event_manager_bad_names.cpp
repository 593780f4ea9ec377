// Local items whose names are not valid UTF-8. No request can carry such a name (every path on
// the wire, in the databases and in the tray application is text), so trying one could only
// fail, again at every change and every rescan. Instead the item is set aside for good and the
// person is told its name, escaped, once: in the log, by the tray application's set-aside
// report, and in get_status's set_aside list for as long as it stays.
//
// The item set aside is the one whose own name is the first such component of the path: a
// folder so named holds only paths that cannot be synced either, and stands for all of them.
// It goes from the list when it is removed or moved away (a rename to a valid name is a removal
// here and a creation there), or when a folder above it is; a rescan after a restart finds it
// and sets it aside again.
#include "detect/event_manager.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/session_path.h"
#include "daemon/notifier.h"
#include "daemon/registry.h"

#include <string>
#include <string_view>

namespace {

const char* const kTag = "event_manager_debug";

// The path up to the end of its first component that is not valid UTF-8 ("" when all are).
std::string firstBadComponent(const std::string& path) {
    size_t start = 0;
    while (start < path.size()) {
        if (path[start] == '/') {
            ++start;
            continue;
        }
        size_t end = path.find('/', start);
        end = end == std::string::npos ? path.size() : end;
        if (!ustring::is_valid(ustring(path.substr(start, end - start)))) {
            return path.substr(0, end);
        }
        start = end;
    }
    return std::string();
}

} // namespace

void EventManager::setAsideBadName(const Event& e) {
    const std::string item = firstBadComponent(e.m_path.str());
    if (item.empty()) {
        return; // valid after all: never called so
    }
    const std::string shown = EscapeStrayBytes(item);
    Registry::Entry entry;
    if (m_registry.Find(e.m_sess_id, entry) != 1) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] event-manager(%d): Can not find registry by session %llu.\n",
                static_cast<unsigned long long>(e.m_sess_id));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        event_pool* pool = poolLocked(e.m_sess_id, entry.local_path);
        if (e.m_type == Event::EV_REMOVE) {
            // Gone, or a part of it gone (which says nothing new about it).
            if (item == e.m_path.str() && pool->bad_names.erase(item) != 0) {
                ORV_LOG(Logger::L_INFO, kTag,
                        "[INFO] event-manager(%d): '%s' of session %llu, set aside for its "
                        "name, is gone\n",
                        shown.c_str(), static_cast<unsigned long long>(e.m_sess_id));
            }
            return;
        }
        if (pool->bad_names.count(item) != 0) {
            return; // reported already
        }
        SetAsideEvent aside;
        aside.event.m_type = Event::EV_CREATE;
        aside.event.m_sess_id = e.m_sess_id;
        aside.event.m_path = ustring(item);
        if (item != e.m_path.str() || e.isDir()) {
            aside.event.setDir();
        }
        aside.code = ERR_INVAL;
        aside.reason = ustring(kBadNameReason);
        aside.due = std::chrono::steady_clock::time_point::max();
        pool->bad_names.emplace(item, std::move(aside));
    }
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] event-manager(%d): '%s' of session %llu set aside: %s\n", shown.c_str(),
            static_cast<unsigned long long>(e.m_sess_id), kBadNameReason);
    // A failure to tell the tray application is logged there; get_status still lists it.
    (void)UI_IPC::ReportSetAsideToUI(entry.conn_id, e.m_sess_id, ERR_INVAL, ustring(shown),
                                     ustring(kBadNameReason));
}

void EventManager::forgetBadNamesLocked(event_pool& pool, const std::string& path) {
    if (pool.bad_names.empty()) {
        return;
    }
    for (auto it = pool.bad_names.lower_bound(path); it != pool.bad_names.end();) {
        if (!IsAtOrBelow(it->first, path)) {
            if (it->first.compare(0, path.size(), path) != 0) {
                break; // past every path that starts with it
            }
            ++it;
            continue;
        }
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] event-manager(%d): '%s', set aside for its name, went with '%s'\n",
                EscapeStrayBytes(it->first).c_str(), EscapeForLog(path).c_str());
        it = pool.bad_names.erase(it);
    }
}
