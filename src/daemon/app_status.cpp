// The status report and injected events. A list with no element is sent as a null value, not
// as an empty array: the array only comes into being with its first element, and the tray
// application reads both the same way.
#include "daemon/app.h"

#include "core/logger.h"
#include "sync/worker.h"

namespace {

constexpr const char* kTag = "client_debug";

} // namespace

void OrvantaApp::get_status(const PObject&, PObject& reply) {
    get_session_status(reply["session_list"]);
    get_connection_status(reply["connection_list"]);
    get_worker_status(reply["worker_list"]);
}

void OrvantaApp::get_session_status(PObject&) {
    // Sessions come from the session registry; none can be registered yet.
}

void OrvantaApp::get_connection_status(PObject&) {
    // Connections come from the connection manager; none can be registered yet.
}

void OrvantaApp::get_worker_status(PObject& list) {
    for (size_t slot = kFirstWorkerSlot; slot < m_tasks.size(); ++slot) {
        Worker* worker = workerAt(slot);
        if (worker == nullptr) {
            continue;
        }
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

void OrvantaApp::add_event(const PObject& request, PObject&) {
    // Events are queued for registered sessions only; none can be registered yet.
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app_status(%d): invalid session id %llu\n",
            static_cast<unsigned long long>(request["session_id"].asUInt64()));
}
