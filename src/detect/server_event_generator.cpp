// The server's change list becomes server events here; the server's echo of this client's own
// changes (a removal it already made, a state it already holds) is dropped. Paths from the
// server are data: each is checked before it becomes an event path (design: outside paths are
// confined), so no event ever names "..", "." or an empty component.
#include "detect/server_event_generator.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "core/working_folder.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "detect/filter_db.h"
#include "events/event.h"
#include "wire/pobject.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

const ustring& logComponent() {
    static const ustring component("worker_debug");
    return component;
}

// The keys of a change record's nested members, made once.
const ustring& mtimeKey() {
    static const ustring key("mtime");
    return key;
}
const ustring& execBitKey() {
    static const ustring key("exec_bit");
    return key;
}

EventManager& managerOr(EventManager* manager) {
    return manager != nullptr ? *manager : EventManager::getInstance();
}

// Whether path may not become an event: one that could leave the session folder, or one that
// names the working folder, which belongs to this client alone (an event there would rename,
// replace or recycle the downloads in flight and the recycle folder). Logged when refused.
bool refuse(const ustring& path, const char* what) {
    const char* why = nullptr;
    if (!IsSafeEventPath(path)) {
        why = "unsafe path";
    } else if (IsWorkingFolderPath(path.str())) {
        why = "path in the client's working folder";
    } else {
        return false;
    }
    ORV_LOG(Logger::L_ERR, logComponent(), "[ERROR] event-generator(%d): refused %s with %s [%s]\n",
            what, why, EscapeForLog(std::string_view(path.str()).substr(0, 512)).c_str());
    return true;
}

Event baseEvent(const Registry::Entry& entry, Event::Type type, uint32_t mode,
                const ustring& path) {
    Event e;
    e.m_type = type;
    e.m_mode = mode;
    e.m_path = path;
    e.m_sess_id = entry.sess_id;
    return e;
}

} // namespace

bool IsSafeEventPath(const ustring& path) {
    const std::string& p = path.str();
    if (p.empty() || p[0] != '/' || p.find('\0') != std::string::npos) {
        return false;
    }
    if (p == "/") {
        return true;
    }
    size_t pos = 1;
    for (;;) {
        const size_t end = p.find('/', pos);
        const std::string_view comp(p.data() + pos,
                                    (end == std::string::npos ? p.size() : end) - pos);
        if (comp.empty() || comp == "." || comp == "..") {
            return false;
        }
        if (end == std::string::npos) {
            return true;
        }
        pos = end + 1;
    }
}

namespace {

// The "hash" and "size" members of a record's "file" or "mac_attribute", in one pass; a
// missing one reads as empty.
void readHashAndSize(const PObject& member, ustring& hash, uint64_t& size) {
    hash.clear();
    size = 0;
    for (const auto& [key, value] : member.asMap()) {
        if (key.str() == "hash") {
            hash = value.asString();
        } else if (key.str() == "size") {
            size = value.asUInt64();
        }
    }
}

// A change record as a server event of the entry's session.
Event decodeChange(const Registry::Entry& entry, const PObject& change) {
    Event e;
    e.m_type = Event::EV_CREATE;
    e.m_mode = Event::F_SERVER;
    // One pass over the record's members (a page holds thousands of records): a member that is
    // missing leaves the event's default, which is what reading it as empty would give.
    for (const auto& [key, value] : change.asMap()) {
        const std::string& k = key.str();
        if (k == "is_removed") {
            e.m_type = value.asBool() ? Event::EV_REMOVE : Event::EV_CREATE;
        } else if (k == "is_dir") {
            e.m_mode = value.asBool() ? (Event::F_DIR | Event::F_SERVER) : Event::F_SERVER;
        } else if (k == "path") {
            e.m_path = value.asString();
        } else if (k == "sync_id") {
            e.m_sync_id = value.asUInt64();
        } else if (k == "max_id") {
            e.m_max_id = value.asUInt64();
        } else if (k == "file") {
            readHashAndSize(value, e.m_data_hash, e.m_data_size);
        } else if (k == "mtime") {
            e.m_time = value[mtimeKey()].asUInt32();
        } else if (k == "mac_attribute") {
            readHashAndSize(value, e.m_mac_attr_hash, e.m_mac_attr_size);
        } else if (k == "exec_bit") {
            e.m_exec_bit = value[execBitKey()].asUInt32();
        }
    }
    e.m_sess_id = entry.sess_id;
    return e;
}

// Whether e is the server's echo of this client's own change, given the event database's
// look-up of its path (found: 1 row, with its sync id row_sync_id; 0 none; -1 failed). Logged
// when it is.
bool isEcho(const Registry::Entry& entry, const Event& e, int found, uint64_t row_sync_id,
            EventManager& events) {
    if (found == 0 && e.m_type == Event::EV_REMOVE &&
        events.HoldsSetAsideServerChange(entry.sess_id, e.m_path)) {
        // A server change of the path was set aside before it was placed (no row yet): the
        // removal takes its place, or it would be placed once its cause went.
        ORV_LOG(Logger::L_INFO, logComponent(),
                "[INFO] event-generator(%d): Server delete event [%s] of a change set aside: "
                "queued.\n",
                EscapeForLog(e.m_path).c_str());
        return false;
    }
    if (found == 0 && e.m_type == Event::EV_REMOVE) {
        ORV_LOG(Logger::L_INFO, logComponent(),
                "[INFO] event-generator(%d): Server delete event [%s] and cannot find db record "
                "(server echo).\n",
                EscapeForLog(e.m_path).c_str());
        return true;
    }
    if (found == 1 && row_sync_id >= e.m_sync_id) {
        // Looked at below the session folder, never through a link on the way: a link or a
        // file in place of a folder on the way leaves nothing of the session at the path.
        struct stat st {};
        if (RootedStat(entry.local_path, e.m_path, st) == 0) {
            ORV_LOG(Logger::L_INFO, logComponent(),
                    "[INFO] event-generator(%d): File [%s] is already up-to-date (server echo).\n",
                    EscapeForLog(e.m_path).c_str());
            return true;
        }
        // Recorded, and nothing stands at the path: whether that absence is the person's
        // removal (which goes to the server) or not (a folder made again or another one chosen,
        // a start before its rescan: the item is fetched) is the worker's to judge.
    }
    return false;
}

// Records handed to the event manager together: their look-ups share one read of the event
// database and their queueing one hold of the queue lock.
constexpr size_t kPushRun = 1024;

} // namespace

int PushEvent(Registry::Entry& entry, const PObject& change, EventManager* manager) {
    const Event e = decodeChange(entry, change);
    if (refuse(e.m_path, "server change")) {
        return -1;
    }
    DBFileInfo row;
    const int found = entry.event_db ? entry.event_db->getEventInfo(e.m_path, row) : -1;
    if (isEcho(entry, e, found, row.syncID, managerOr(manager))) {
        return 0;
    }
    managerOr(manager).PushServerEvent(e);
    return 1;
}

size_t PushEvents(Registry::Entry& entry, const PObject::array_type& changes,
                  EventManager* manager) {
    size_t pushed = 0;
    std::vector<Event> run;
    std::vector<ustring> paths;
    std::vector<int> found;
    std::vector<uint64_t> sync_ids;
    std::vector<Event> queue;
    // Paths this page queued so far. A removal without a row is our own removal's echo only
    // when nothing of the page came before it at its path or below: a page may carry a creation
    // (the echo of an upload whose row a local removal dropped meanwhile, or a record pulled
    // again after a restart) and then the removal of the same path or of a folder above it.
    // Dropped, the removal would leave the creation to bring the item back (or to be set aside
    // for good, where a link now stands in place of the folder); queued, it takes the creation's
    // place in the queue (the higher sync id wins, and a folder's removal drops what it held).
    std::set<std::string> queued;
    const auto queuedAtOrBelow = [&queued](const std::string& path) {
        if (queued.count(path) != 0) {
            return true;
        }
        const std::string inside = path == "/" ? path : path + "/";
        const auto first = queued.lower_bound(inside);
        return first != queued.end() && first->compare(0, inside.size(), inside) == 0;
    };
    for (size_t first = 0; first < changes.size(); first += kPushRun) {
        const size_t end = std::min(changes.size(), first + kPushRun);
        run.clear();
        paths.clear();
        for (size_t i = first; i < end; ++i) {
            Event e = decodeChange(entry, changes[i]);
            if (refuse(e.m_path, "server change")) {
                continue;
            }
            paths.push_back(e.m_path);
            run.push_back(std::move(e));
        }
        if (entry.event_db) {
            entry.event_db->getSyncIds(paths, found, sync_ids);
        } else {
            found.assign(run.size(), -1);
            sync_ids.assign(run.size(), 0);
        }
        queue.clear();
        for (size_t i = 0; i < run.size(); ++i) {
            const bool after_own = found[i] == 0 && run[i].m_type == Event::EV_REMOVE &&
                                   queuedAtOrBelow(run[i].m_path.str());
            if (after_own) {
                ORV_LOG(Logger::L_INFO, logComponent(),
                        "[INFO] event-generator(%d): Server delete event [%s] follows a change of "
                        "the same path in this pull: queued.\n",
                        EscapeForLog(run[i].m_path).c_str());
            }
            if (after_own ||
                !isEcho(entry, run[i], found[i], sync_ids[i], managerOr(manager))) {
                queued.insert(run[i].m_path.str());
                queue.push_back(std::move(run[i]));
            }
        }
        pushed += queue.size();
        managerOr(manager).PushServerEvents(std::move(queue));
    }
    return pushed;
}

int PushServerRemoveEvent(Registry::Entry& entry, const ustring& path, bool is_dir,
                          uint64_t sync_id, uint64_t max_id, EventManager* manager) {
    if (refuse(path, "server removal")) {
        return -1;
    }
    Event e =
        baseEvent(entry, Event::EV_REMOVE, Event::F_SERVER | (is_dir ? Event::F_DIR : 0u), path);
    e.m_sync_id = sync_id;
    e.m_max_id = max_id;
    managerOr(manager).PushServerEvent(e);
    return 1;
}

int PushLocalRemoveEvent(Registry::Entry& entry, const ustring& path, bool is_dir,
                         EventManager* manager) {
    if (refuse(path, "local removal")) {
        return -1;
    }
    managerOr(manager).PushLocalEvent(
        baseEvent(entry, Event::EV_REMOVE, is_dir ? Event::F_DIR : 0u, path));
    return 1;
}

int PushUploadEvent(Registry::Entry& entry, const ustring& path, bool is_dir,
                    EventManager* manager) {
    if (refuse(path, "upload")) {
        return -1;
    }
    managerOr(manager).PushLocalEvent(
        baseEvent(entry, Event::EV_MODIFY, is_dir ? Event::F_DIR : 0u, path));
    return 1;
}

int PushDownloadEvent(Registry::Entry& entry, const ustring& path, bool is_dir,
                      EventManager* manager) {
    if (refuse(path, "download")) {
        return -1;
    }
    Event e =
        baseEvent(entry, Event::EV_MODIFY, Event::F_SERVER | (is_dir ? Event::F_DIR : 0u), path);
    e.m_sync_id = MAX_SYNC_ID;
    e.m_max_id = MAX_SYNC_ID;
    DBFileInfo row;
    if (entry.event_db && entry.event_db->getEventInfo(path, row) == 1) {
        e.m_data_size = row.fileSize;
        e.m_time = row.fileModTime;
        e.m_data_hash = row.fileCheckSum;
        e.m_mac_attr_hash = row.macHash;
        e.m_exec_bit = row.execBit;
    } else {
        ORV_LOG(Logger::L_WARNING, logComponent(),
                "[WARNING] event-generator(%d): force download event (%s) missing required info\n",
                EscapeForLog(path).c_str());
    }
    managerOr(manager).PushServerEvent(e);
    return 1;
}

int PushEvent(Registry::Entry& entry, const FilterLocalEvent& held, EventManager* manager) {
    const bool is_dir = held.file_type != 0;
    return held.is_exist != 0 ? PushUploadEvent(entry, held.path, is_dir, manager)
                              : PushDownloadEvent(entry, held.path, is_dir, manager);
}
