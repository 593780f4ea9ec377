#include "daemon/notifier.h"

#include "core/logger.h"
#include "loopback/ipc_sender.h"
#include "loopback/ipc_token.h"

namespace {

constexpr const char* kTag = "channel_ui_debug";

void logNotSent(const PObject& msg) {
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-ipc(%d): message (%s) is not sent\n",
            msg.toString().c_str());
}

PObject errorObject(uint64_t conn_id, uint64_t sess_id, int error, const char* id_key,
                    uint64_t id) {
    PObject msg;
    msg["notify"] = "error";
    msg[id_key] = id;
    msg["error_type"] = static_cast<int32_t>(error);
    msg["sess_id"] = sess_id;
    msg["conn_id"] = conn_id;
    return msg;
}

} // namespace

int UI_IPC::SendMessage(const PObject& msg, const Settings& settings) {
    const ustring ui_socket_path = settings.getUISocketPath();
    IPCSender sender;
    if (ui_socket_path.empty()) {
        const int port = settings.getUIPort();
        if (sender.connect(port) != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-ipc(%d): failed to connect to local port %d\n",
                    port);
            logNotSent(msg);
            return -1;
        }
    } else if (sender.connect(ui_socket_path.str()) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-ipc(%d): failed to connect to domain socket %s\n",
                ui_socket_path.c_str());
        logNotSent(msg);
        return -1;
    }

    PObject stamped(msg);
    stampIpcToken(settings.getIpcToken(), stamped);
    // No reply comes: the closer keeps our end open until the tray has read it.
    if (sender.post(stamped) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-ipc(%d): failed to send message to IPC\n");
        logNotSent(msg);
        return -1;
    }
    return 0;
}

int UI_IPC::ReportConnectionErrorToUI(uint64_t conn_id, uint64_t sess_id, int error,
                                      const Settings& settings) {
    return SendMessage(errorObject(conn_id, sess_id, error, "connection_id", conn_id), settings);
}

int UI_IPC::ReportSessionErrorToUI(uint64_t conn_id, uint64_t sess_id, int error,
                                   const Settings& settings) {
    return SendMessage(errorObject(conn_id, sess_id, error, "session_id", sess_id), settings);
}

int UI_IPC::ReportSetAsideToUI(uint64_t conn_id, uint64_t sess_id, int error, const ustring& path,
                               const ustring& reason, const Settings& settings) {
    PObject msg = errorObject(conn_id, sess_id, error, "session_id", sess_id);
    msg["path"] = path;
    msg["reason"] = reason;
    return SendMessage(msg, settings);
}

int UI_IPC::ReportFileLockedEventToUI(const Event& e, int err, const Settings& settings) {
    PObject msg;
    msg["notify"] = "locked_file";
    msg["session_id"] = e.m_sess_id;
    msg["path"] = e.m_path;
    msg["is_dir"] = static_cast<int32_t>(e.isDir() ? 1 : 0);
    msg["error"]["reason"] = "file locked";
    msg["error"]["code"] = static_cast<int32_t>(err);
    return SendMessage(msg, settings);
}

int UI_IPC::ReportFileEventToUI(const Event& e, const Settings& settings) {
    return SendMessage(fileEventObject("recent_file", e), settings);
}

int UI_IPC::ReportFileROToUI(const Event& e, const Settings& settings) {
    return SendMessage(fileEventObject("readonly_file", e), settings);
}

int UI_IPC::ReportFileSyncingEventToUI(const Event& e, const Settings& settings) {
    return SendMessage(fileEventObject("syncing_file", e), settings);
}

int UI_IPC::LastBreath(const Settings& settings) {
    PObject msg;
    msg["action"] = "connection_terminate";
    return SendMessage(msg, settings);
}

PObject UI_IPC::fileEventObject(const char* kind, const Event& e) {
    PObject msg;
    msg["notify"] = kind;
    msg["session_id"] = e.m_sess_id;
    msg["path"] = e.m_path;
    msg["is_dir"] = static_cast<int32_t>(e.isDir() ? 1 : 0);
    msg["event_type"] = static_cast<int32_t>(e.m_type);
    return msg;
}
