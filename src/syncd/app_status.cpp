// The status report and injected events. A list with no element is sent as a null value, not
// as an empty array: the array only comes into being with its first element, and the tray
// application reads both the same way.
#include "syncd/app.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "daemon/connection_manager.h"
#include "daemon/session_health.h"
#include "detect/event_manager.h"
#include "detect/server_event_generator.h"
#include "sync/medium_hold.h"
#include "sync/worker.h"
#include "syncd/session_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kTag = "client_debug";

} // namespace

void OrvantaApp::get_status(const PObject&, PObject& reply) {
    status_report(reply);
}

void OrvantaApp::status_report(PObject& reply) {
    get_session_status(reply["session_list"]);
    get_connection_status(reply["connection_list"]);
    get_worker_status(reply["worker_list"]);
}

// Each session's element as SessionStatusElement (syncd/session_status.h) makes it, with the
// events set aside after it. A folder below it held while its medium is missing is listed with
// the set-aside events (its path, ERR_SYNCFOLDER_MISS and "the medium of folder '<path>' is not
// mounted").
void OrvantaApp::get_session_status(PObject& list) {
    std::vector<Registry::Entry> sessions;
    Registry::getInstance().GetAll(sessions);
    for (const Registry::Entry& entry : sessions) {
        SessionStatusFacts facts;
        facts.entry = entry;
        facts.unfinished = static_cast<uint32_t>(
            EventManager::getInstance().GetAllPendingEventCount(entry.sess_id));
        // The tray says "files": the folders still queued keep the share syncing, uncounted.
        facts.unfinished_files = static_cast<uint32_t>(
            EventManager::getInstance().GetPendingFileEventCount(entry.sess_id));
        // A session whose connection is not linked is never synced: it must not look done.
        Connection connection;
        facts.linked = ConnectionManager::getInstance().get(entry.conn_id, connection) == 0;
        facts.health = SessionHealth::getInstance().Get(entry.sess_id);
        PObject item = SessionStatusElement(facts);
        // Events set aside (no retry can help) are not unfinished work, but the user must see
        // them: the error report of the session, one entry per path.
        // Folders held while their medium is missing come first: they say why the events
        // below them wait. As the rescans judged them (never read from the event database
        // here: a connection holding its lock must not hold up the report).
        for (const std::string& folder : HeldMediaOf(entry.sess_id)) {
            PObject e;
            e["path"] = ustring(folder);
            e["is_dir"] = static_cast<int32_t>(1);
            e["error_type"] = static_cast<int32_t>(ERR_SYNCFOLDER_MISS);
            e["reason"] = MediumMissingReason(folder);
            item["set_aside"].asArray().push_back(e);
        }
        for (const EventManager::SetAsideEvent& aside :
             EventManager::getInstance().GetSetAsideEvents(entry.sess_id)) {
            PObject e;
            // A name that is not valid UTF-8 is listed escaped: the list must be text.
            e["path"] = ustring::is_valid(aside.event.m_path)
                            ? aside.event.m_path
                            : ustring(EscapeStrayBytes(aside.event.m_path.str()));
            e["is_dir"] = static_cast<int32_t>(aside.event.isDir() ? 1 : 0);
            e["error_type"] = static_cast<int32_t>(aside.code);
            e["reason"] = aside.reason;
            item["set_aside"].asArray().push_back(e);
        }
        list.asArray().push_back(item);
    }
}

void OrvantaApp::get_connection_status(PObject& list) {
    std::vector<Connection> connections;
    (void)ConnectionManager::getInstance().get(connections);
    for (const Connection& conn : connections) {
        PObject item;
        item["connection_id"] = conn.getConnectionInfo().conn_id;
        // A channel closed after a failure of our own side (a full disk) is no lost server:
        // the server's last answer stands until a connect or the network fails.
        item["status"] =
            conn.isConnected2() || conn.serverAnswered() ? "connected" : "disconnected";
        list.asArray().push_back(item);
    }
}

void OrvantaApp::get_worker_status(PObject& list) {
    std::lock_guard<std::mutex> guard(m_status_lock);
    for (Worker* worker : m_status_workers) {
        uint64_t session_id = 0;
        ustring path;
        Worker::WorkingType type = Worker::W_TYPE_NONE;
        uint64_t sent = 0;
        uint64_t total = 0;
        worker->GetWorkingStatus(session_id, path, type, sent, total);
        if (type == Worker::W_TYPE_NONE) {
            continue; // idle, or busy with something other than a transfer
        }
        PObject item;
        item["session_id"] = session_id;
        item["path"] = path;
        item["status"] = type == Worker::W_TYPE_UPLOAD ? "uploading" : "downloading";
        item["progress"] = sent;
        item["total_size"] = total;
        list.asArray().push_back(item);
    }
}

namespace {

// A path from a control request is used only when it is a plain session path and, where the
// item exists, reaches it without passing through a symbolic link; a refused path is logged.
bool addEventPathIsSafe(const ustring& local_path, const ustring& path, bool is_dir) {
    if (!IsSafeEventPath(path)) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app_status(%d): refused event path '%s'\n",
                EscapeForLog(path).c_str());
        return false;
    }
    if (path == "/") {
        return true;
    }
    const int fd = RootedOpen(local_path, path, O_RDONLY | O_NONBLOCK | (is_dir ? O_DIRECTORY : 0));
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // A missing item is no danger (a removal names one); a link on the way, or something that
    // is neither file nor folder, is.
    if (fd == -ELOOP || fd == -EXDEV || fd == -EINVAL || fd == -ENXIO) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app_status(%d): refused event path '%s': %s\n",
                EscapeForLog(path).c_str(), std::strerror(-fd));
        return false;
    }
    return true;
}

} // namespace

void OrvantaApp::add_event(const PObject& request, PObject&) {
    const uint64_t sess_id = request["session_id"].asUInt64();
    const ustring type = request["type"].asString();
    const ustring path = request["path"].asString();
    const bool is_dir = request["is_dir"].asBool();
    Registry::Entry entry;
    if (Registry::getInstance().Find(sess_id, entry) != 1) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app_status(%d): invalid session id %llu\n",
                static_cast<unsigned long long>(sess_id));
        return;
    }
    if (type != "upload" && type != "remove") {
        return;
    }
    if (!addEventPathIsSafe(entry.local_path, path, is_dir)) {
        return;
    }
    if (type == "upload") {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_status(%d): add upload event '%s'\n",
                EscapeForLog(path).c_str());
        if (PushUploadEvent(entry, path, is_dir) < 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app_status(%d): upload event not queued\n");
        }
    } else {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] app_status(%d): add remove event '%s'\n",
                EscapeForLog(path).c_str());
        if (PushLocalRemoveEvent(entry, path, is_dir) < 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app_status(%d): remove event not queued\n");
        }
    }
}
