// The server's change list becomes server events here; the server's echo of this client's own
// changes (a removal it already made, a state it already holds) is dropped. Paths from the
// server are data: each is checked before it becomes an event path (design: outside paths are
// confined), so no event ever names "..", "." or an empty component.
#include "detect/server_event_generator.h"

#include "core/file_op.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "detect/event.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "detect/filter_db.h"
#include "wire/pobject.h"

#include <string_view>

namespace {

const ustring& logComponent() {
    static const ustring component("worker_debug");
    return component;
}

EventManager& managerOr(EventManager* manager) {
    return manager != nullptr ? *manager : EventManager::getInstance();
}

ustring fullPath(const Registry::Entry& entry, const ustring& path) {
    return path.str() == "/" ? entry.local_path : entry.local_path + path;
}

bool refuse(const ustring& path, const char* what) {
    if (IsSafeEventPath(path)) {
        return false;
    }
    ORV_LOG(Logger::L_ERR, logComponent(),
            "[ERROR] event-generator(%d): refused %s with unsafe path [%s]\n", what,
            EscapeForLog(std::string_view(path.str()).substr(0, 512)).c_str());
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

int PushEvent(Registry::Entry& entry, const PObject& change, EventManager* manager) {
    Event e;
    e.m_type = change["is_removed"].asBool() ? Event::EV_REMOVE : Event::EV_CREATE;
    e.m_mode = change["is_dir"].asBool() ? (Event::F_DIR | Event::F_SERVER) : Event::F_SERVER;
    e.m_path = change["path"].asString();
    e.m_sync_id = change["sync_id"].asUInt64();
    e.m_max_id = change["max_id"].asUInt64();
    if (change.hasMember("file")) {
        e.m_data_hash = change["file"]["hash"].asString();
        e.m_data_size = change["file"]["size"].asUInt64();
    }
    if (change.hasMember("mtime")) {
        e.m_time = change["mtime"]["mtime"].asUInt32();
    }
    if (change.hasMember("mac_attribute")) {
        e.m_mac_attr_hash = change["mac_attribute"]["hash"].asString();
        e.m_mac_attr_size = change["mac_attribute"]["size"].asUInt64();
    }
    if (change.hasMember("exec_bit")) {
        e.m_exec_bit = change["exec_bit"]["exec_bit"].asUInt32();
    }
    e.m_sess_id = entry.sess_id;
    if (refuse(e.m_path, "server change")) {
        return -1;
    }

    DBFileInfo row;
    const int found = entry.event_db ? entry.event_db->getEventInfo(e.m_path, row) : -1;
    if (found == 0 && e.m_type == Event::EV_REMOVE) {
        ORV_LOG(Logger::L_INFO, logComponent(),
                "[INFO] event-generator(%d): Server delete event [%s] and cannot find db record "
                "(server echo).\n",
                EscapeForLog(e.m_path).c_str());
        return 0;
    }
    if (found == 1 && row.syncID >= e.m_sync_id) {
        FILE_INFO info;
        if (FSStat(fullPath(entry, e.m_path), info) == 0 && info.isExist) {
            ORV_LOG(Logger::L_INFO, logComponent(),
                    "[INFO] event-generator(%d): File [%s] is already up-to-date (server echo).\n",
                    EscapeForLog(e.m_path).c_str());
            return 0;
        }
    }
    managerOr(manager).PushServerEvent(e);
    return 1;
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
