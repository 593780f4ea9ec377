/*
 * Turns daemon events into small objects for the tray and queues them on the shared report link.
 * The Report functions fill an object, two private builders supplying the keys that errors and
 * file events have in common, and pass it to SendMessage, which chooses the target and posts.
 * Their result is whatever post returned, so 0 tells of queueing, not of delivery. LastBreath goes
 * one step further and waits for the link to drain.
 */
#include "daemon/notifier.h"

#include "core/error_codes.h"
#include "core/folder_state.h"
#include "daemon/ui_report_link.h"
#include "loopback/ipc_sender.h"

#include <chrono>

namespace {

// The subject's id goes in twice, under id_key and under its fixed key: a session error for
// connection 3 and session 7 carries session_id 7, sess_id 7 and conn_id 3, while a connection
// error has connection_id 3 in place of session_id.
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
    UiReportLink::Target target;
    target.socket_path = settings.getUISocketPath().str();
    // A configured socket path wins; the port is looked up just when there is none, so otherwise
    // target.port keeps its default.
    if (target.socket_path.empty()) {
        target.port = settings.getUIPort();
    }
    return UiReportLink::shared().post(target, msg, settings.getIpcToken());
}

int UI_IPC::ReportConnectionErrorToUI(uint64_t conn_id, uint64_t sess_id, int error,
                                      const Settings& settings) {
    return SendMessage(errorObject(conn_id, sess_id, error, "connection_id", conn_id), settings);
}

int UI_IPC::ReportSessionErrorToUI(uint64_t conn_id, uint64_t sess_id, int error,
                                   const Settings& settings) {
    return SendMessage(errorObject(conn_id, sess_id, error, "session_id", sess_id), settings);
}

int UI_IPC::ReportFolderLostToUI(uint64_t conn_id, uint64_t sess_id, const char* folder_state,
                                 const ustring& reason, const Settings& settings) {
    PObject msg = errorObject(conn_id, sess_id, ERR_SYNCFOLDER_MISS, "session_id", sess_id);
    msg[kFolderStateKey] = folder_state;
    msg["reason"] = reason;
    return SendMessage(msg, settings);
}

int UI_IPC::ReportSetAsideToUI(uint64_t conn_id, uint64_t sess_id, int error, const ustring& path,
                               const ustring& reason, const Settings& settings) {
    PObject msg = errorObject(conn_id, sess_id, error, "session_id", sess_id);
    msg["path"] = path;
    msg["reason"] = reason;
    return SendMessage(msg, settings);
}

// Built by hand because its shape differs from the other file reports: a nested "error" object
// takes the place of "event_type".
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
    // A message refused here must not reach the flush, whose success would say nothing about it.
    if (SendMessage(msg, settings) != 0) {
        return -1;
    }
    return UiReportLink::shared().flush(std::chrono::seconds(IPCSender::kTimeoutSeconds)) ? 0 : -1;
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
