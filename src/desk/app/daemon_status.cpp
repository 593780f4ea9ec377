// The daemon's reports: the status poll's replies, its notifications, and the errors they carry,
// turned into registry states, store entries and control requests through the fixed tables.
#include "desk/app/daemon_manager.h"

#include "clientdb/system_db.h"
#include "core/folder_state.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "desk/app/daemon_payloads.h"
#include "desk/app/daemon_status_mapping.h"
#include "desk/app/system_info_manager.h"

#include <set>

namespace {

constexpr const char* kTag = "daemon_mgr_debug";

using Int = PObject::integer_type;

unsigned long long ull(uint64_t value) { return static_cast<unsigned long long>(value); }

// A failed file, from an error report or a get_status entry that names a path set aside.
FileEvent failedFileOf(uint64_t session_id, const PObject& item) {
    FileEvent event;
    event.m_session_id = session_id;
    event.m_path = item["path"].asString();
    event.m_is_dir = item["is_dir"].asUInt64() != 0;
    event.m_error_reason = item["reason"].asString();
    event.m_error_code = item["error_type"].asInt32();
    event.m_set_aside = true;
    return event;
}

// Into the failed-file list unless it is there (whatever its reason and code).
void listFailedFile(const FileEvent& event) {
    FileEventQ2& errors = SystemInfoManager::getErrorFileList();
    if (!event.m_path.empty() && !errors.contains(event)) {
        errors.push(event);
    }
}

// A file event from the keys of a recent_file, syncing_file or readonly_file report.
FileEvent fileEventOf(const PObject& notify) {
    FileEvent event;
    event.m_session_id = notify["session_id"].asUInt64();
    event.m_path = notify["path"].asString();
    event.m_is_dir = notify["is_dir"].asUInt64() != 0;
    event.m_op = FileEvent::eventTypeToOperation(notify["event_type"].asInt32());
    return event;
}

} // namespace

// --- poll replies ---------------------------------------------------------------------------------

bool DaemonManager::shouldFilterByStatus(uint64_t connection_id) {
    KXManager::KXStatus status = KXManager::KX_STATUS_UPTODATE;
    bool all_error = false;
    if (m_registry.getKXStatusByConnId(connection_id, status, all_error) != 0) {
        return true;
    }
    return KXManager::isConnectionError(status) || status == KXManager::KX_STATUS_PAUSE ||
           status == KXManager::KX_STATUS_NO_SESSION || all_error;
}

int DaemonManager::handleConnectionStringStatusChanged(uint64_t connection_id,
                                                       const ustring& text, bool& changed) {
    ConnectionObj::ConnectionStatus code = ConnectionObj::CONN_STAT_UNKNOWN;
    if (ConnectionStatusStringToCode(text, code) != 0) {
        return -1;
    }
    bool io_error = false;
    if (m_registry.handleConnectionStatusChanged(connection_id, code, changed, io_error) != 0) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): check connection status changed failed\n");
        return -1;
    }
    if (io_error) {
        handleConnectionError(connection_id, ConnectionObj::CONN_ERR_IO);
    }
    return 0;
}

int DaemonManager::handleSessionStringStatusChanged(uint64_t session_id, const ustring& text,
                                                    bool& changed) {
    SessionObj::SessionStatus code = SessionObj::SESSION_STAT_UNKNOWN;
    if (SessionStatusStringToCode(text, code) != 0) {
        return -1;
    }
    if (m_registry.handleSessionStatusChanged(session_id, code, changed) != 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] daemon_mgr(%d): check daemon status changed failed for sess_id %llu\n",
                ull(session_id));
        return -1;
    }
    return 0;
}

bool DaemonManager::applyDaemonSessionHold(uint64_t session_id, const PObject& element) {
    const SessionObj::SessionError why =
        element["status"].asString() == "error" && element.hasMember("error_type")
            ? daemonErrToSessionErr(element["error_type"].asInt32())
            : SessionObj::SESSION_ERR_OK;
    if (why == SessionObj::SESSION_ERR_LOCAL_DISKFULL) {
        // As the daemon's own report of it would: the share pauses with "Out of space" until
        // the user frees space and resumes. Once per hold; a lost report is made up for here.
        m_daemon_held.erase(session_id);
        if (m_daemon_full.insert(session_id).second) {
            handleSessionError(session_id, why);
            return true;
        }
        return false;
    }
    m_daemon_full.erase(session_id);
    if (why == SessionObj::SESSION_ERR_SYNCFOLDER_MISS) {
        // The daemon lost the folder while it ran; its one report of that may have been lost.
        // Handled as that report: the share leaves the daemon and is held until its folder is
        // back (once: a held share is not handled again).
        if (isSessionHeld(session_id)) {
            return false;
        }
        handleSessionError(session_id, why, element[kFolderStateKey].asString());
        return true;
    }
    if (why == SessionObj::SESSION_ERR_READ_ONLY) {
        if (m_daemon_held.insert(session_id).second) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] daemon_mgr(%d): the daemon holds session %llu: its folder cannot be "
                    "written\n",
                    ull(session_id));
        }
        return m_registry.holdSession(session_id, SessionObj::SESSION_ERR_READ_ONLY);
    }
    if (m_daemon_held.erase(session_id) == 0 || isSessionHeld(session_id)) {
        return false; // never held by the daemon, or held by us for a reason of our own
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): session %llu can be written again\n",
            ull(session_id));
    m_registry.setSessionError(session_id, SessionObj::SESSION_ERR_OK);
    return true;
}

bool DaemonManager::applyDaemonSetAside(uint64_t session_id, const PObject& element) {
    const PObject& items = element["set_aside"];
    const bool any = items.isArray() && !items.asArray().empty();
    std::set<ustring> listed;
    if (any) {
        // Listed on every poll: an error report of a path set aside may have been lost, and a
        // pause or a session error empties the list.
        for (const PObject& item : items.asArray()) {
            const FileEvent failed = failedFileOf(session_id, item);
            listed.insert(failed.m_path);
            listFailedFile(failed);
        }
    }
    // The poll lists everything the daemon holds set aside for the share: what it no longer
    // lists is gone (placed, removed on the server, room made), and its notice with it.
    const size_t gone =
        SystemInfoManager::getErrorFileList().removeIf([&](const FileEvent& failed) {
            return failed.m_set_aside && failed.m_session_id == session_id &&
                   listed.count(failed.m_path) == 0;
        });
    if (gone != 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] daemon_mgr(%d): %zu file(s) of session %llu no longer set aside\n", gone,
                ull(session_id));
    }
    // Only what is set aside is left: not up to date, and not syncing either.
    return m_registry.markFilesSetAside(session_id,
                                        any && element["status"].asString() == "uptodate");
}

void DaemonManager::handleDaemonStatus(PObject status_response) {
    if (m_down || m_gave_up) {
        return; // a poll of the lost daemon, handed over before it was lost: it no longer holds
    }
    bool connections_changed = false;
    bool sessions_changed = false;
    const PObject& reply = status_response;
    if (reply.isMap() && reply.hasMember("ack")) {
        m_answered_at = m_options.timing.clock->now(); // a healthy run lasts (invariant 6)
    }
    if (m_unanswered && reply.isMap() && reply.hasMember("ack")) {
        if (m_missed_request) {
            // Invariant 8: it may not have done what the user asked meanwhile; the next daemon
            // is given it by the link sequence.
            killDaemon("it answers again after missing a request");
            daemonLost("the daemon missed a request while it did not answer");
            return;
        }
        // It answers again: what it says now holds, whether or not it differs from the last.
        m_unanswered = false;
        connections_changed = true;
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): the daemon answers again\n");
    }
    if (reply.isMap() && reply.hasMember("connection_list") && reply["connection_list"].isArray()) {
        for (const PObject& element : reply["connection_list"].asArray()) {
            const uint64_t conn_id = element["connection_id"].asUInt64();
            if (shouldFilterByStatus(conn_id)) {
                continue;
            }
            bool changed = false;
            if (handleConnectionStringStatusChanged(conn_id, element["status"].asString(),
                                                    changed) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] daemon_mgr(%d): %s: fail to handle connection changed for %llu\n",
                        "handleDaemonStatus", ull(conn_id));
            } else if (changed) {
                connections_changed = true;
            }
        }
    } else {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] daemon_mgr(%d): no connection list\n");
    }
    if (reply.isMap() && reply.hasMember("session_list") && reply["session_list"].isArray()) {
        uint32_t unfinished = 0;
        for (const PObject& element : reply["session_list"].asArray()) {
            const uint64_t sess_id = element["session_id"].asUInt64();
            bool changed = false;
            if (handleSessionStringStatusChanged(sess_id, element["status"].asString(), changed) !=
                0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] daemon_mgr(%d): handleDaemonStatus can't finde session %llu\n",
                        ull(sess_id));
                continue;
            }
            sessions_changed = applyDaemonSessionHold(sess_id, element) || changed ||
                               sessions_changed;
            sessions_changed = applyDaemonSetAside(sess_id, element) || sessions_changed;
            if (element.hasMember("unfinished_files")) {
                const uint32_t count = element["unfinished_files"].asUInt32();
                unfinished += count;
                m_registry.setSessionFileCnt(sess_id, count);
            }
        }
        SystemInfoManager::getInstance().setUnfinishedFileCount(unfinished);
    } else {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] daemon_mgr(%d): no session list\n");
    }
    if (connections_changed || sessions_changed) {
        updateSystemStatus();
        if (connections_changed) {
            updateIconOverlay();
        }
        emit sigDaemonStatusChanged();
    }
    retryHeldSessions();
    WorkerInfoManager& workers = SystemInfoManager::getWorkerInfoList();
    if (reply.isMap() && reply.hasMember("worker_list") && reply["worker_list"].isArray()) {
        std::set<WorkerInfoManager::process_file_t> transfers;
        for (const PObject& element : reply["worker_list"].asArray()) {
            WorkerInfoManager::process_file_t entry;
            entry.sess_id = element["session_id"].asUInt64();
            entry.file_name = element["path"].asString();
            if (entry.file_name.empty()) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] daemon_mgr(%d): empty path for worker status, ignore this\n");
                continue;
            }
            entry.action = element["status"].asString();
            entry.transfered_total_bytes = element["progress"].asUInt64();
            entry.total_bytes = element["total_size"].asUInt64();
            transfers.insert(entry);
            SystemInfoManager::getErrorFileList().remove(entry.sess_id, entry.file_name);
        }
        workers.merge(std::move(transfers));
    } else {
        workers.clear();
    }
}

// --- notifications --------------------------------------------------------------------------------

void DaemonManager::handleDaemonNotify(PObject notify) {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] daemon_mgr(%d): notify %s\n",
            EscapeForLog(notify.toString()).c_str());
    if (!notify.isMap() || !notify.hasMember("notify")) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): unknown notify %s\n",
                EscapeForLog(notify.toString()).c_str());
        return;
    }
    const ustring kind = notify["notify"].asString();
    if (kind == "error") {
        handleDaemonError(notify);
    } else if (kind == "recent_file") {
        const FileEvent event = fileEventOf(notify);
        if (event.m_path.empty()) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): recently changed file is empty\n");
            return;
        }
        // The recent-files menu lists files: a synced folder clears its error entry only.
        if (!event.m_is_dir) {
            SystemInfoManager::getRecentFileList().push(event);
        }
        SystemInfoManager::getErrorFileList().remove(event.m_session_id, event.m_path);
    } else if (kind == "syncing_file") {
        const FileEvent event = fileEventOf(notify);
        if (event.m_path.empty()) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): syncing file is empty\n");
            return;
        }
        SystemInfoManager::getSyncingFileList().push(event);
    } else if (kind == "locked_file") {
        FileEvent event;
        event.m_session_id = notify["session_id"].asUInt64();
        event.m_path = notify["path"].asString();
        if (event.m_path.empty()) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): locked filed path is empty\n");
            return;
        }
        if (notify.hasMember("error") && notify["error"].isMap()) {
            const PObject& error = notify["error"];
            if (error.hasMember("reason")) {
                event.m_error_reason = error["reason"].asString();
            }
            if (error.hasMember("code")) {
                event.m_error_code = error["code"].asInt32();
            }
        }
        FileEventQ2& errors = SystemInfoManager::getErrorFileList();
        if (!errors.contains(event)) {
            errors.push(event);
        }
    } else if (kind == "readonly_file") {
        const FileEvent event = fileEventOf(notify);
        if (event.m_path.empty()) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): readonly file is empty\n");
            return;
        }
        SystemInfoManager::getReadOnlyFileList().push(event);
    } else {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): not implement notify %s\n",
                EscapeForLog(kind).c_str());
    }
}

void DaemonManager::handleDaemonError(const PObject& notify) {
    const int code = notify["error_type"].asInt32();
    if (notify.hasMember("connection_id")) {
        const uint64_t conn_id = notify["connection_id"].asUInt64();
        const ConnectionObj::ConnectionError error = daemonErrToConnectionErr(code);
        if (error == ConnectionObj::CONN_ERR_IO && m_registry.isFirstAttemptRunning(conn_id)) {
            // The first attempt since the link failed: the server is unreachable now, not
            // "connecting" until a later limit.
            handleConnectionError(conn_id, ConnectionObj::CONN_ERR_IO);
        }
        if (m_registry.handleDaemonRptConnError(conn_id, error) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] daemon_mgr(%d): an error report for unknown connection %llu\n",
                    ull(conn_id));
        }
    } else if (notify.hasMember("session_id") && notify.hasMember("path")) {
        // One file the daemon set aside (it cannot place it): a failed file, not the session's
        // error. The status poll tells how the share reads.
        listFailedFile(failedFileOf(notify["session_id"].asUInt64(), notify));
    } else if (notify.hasMember("session_id")) {
        handleSessionError(notify["session_id"].asUInt64(), daemonErrToSessionErr(code),
                           notify[kFolderStateKey].asString());
    }
}

void DaemonManager::handleAutoConnResult(quint64 connection_id, int autoconn_result) {
    KXManager::DaemonCmd command;
    if (m_registry.handleAutoConnResult(connection_id, autoconn_result, command) != 0) {
        return;
    }
    switch (command.cmd) {
    case KXManager::CTRL_CONN_ERR:
        handleConnectionError(connection_id, command.u.conn_error);
        break;
    case KXManager::CTRL_RELOAD:
        reloadConnection(connection_id);
        break;
    case KXManager::CTRL_RESUME:
        resumeUnlessPaused(connection_id);
        break;
    default:
        break;
    }
    m_registry.setConnReportError(connection_id, ConnectionObj::CONN_ERR_OK);
}

void DaemonManager::handleConnectionError(uint64_t connection_id,
                                          ConnectionObj::ConnectionError error) {
    if (error == ConnectionObj::CONN_ERR_UNKNOWN) {
        ORV_LOG(Logger::L_CRIT, kTag, "[CRIT] daemon_mgr(%d): Unknown Connection Error occurs\n");
        return;
    }
    std::list<SessionInfo> sessions;
    if (m_registry.getSessionListByConnId(connection_id, sessions) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_mgr(%d): Failed to get session list by connection id %llu\n",
                ull(connection_id));
        return;
    }
    if (std::string(connectionErrorAction(error)) == "pause") {
        PObject request;
        request["action"] = "pause";
        request["connection_id"] = static_cast<Int>(connection_id);
        for (const SessionInfo& session : sessions) {
            request["session_id"] = static_cast<Int>(session.session_id);
            (void)send(request);
            SystemInfoManager::getErrorFileList().remove(session.session_id, ustring());
        }
    }
    m_registry.handleConnectionError(connection_id, error);
    updateSystemStatus();
    emit sigDaemonStatusChanged();
    updateIconOverlay();
}

void DaemonManager::handleSessionError(uint64_t session_id, SessionObj::SessionError error,
                                       const ustring& folder_state) {
    if (error == SessionObj::SESSION_ERR_UNKNOWN) {
        ORV_LOG(Logger::L_CRIT, kTag, "[CRIT] daemon_mgr(%d): Unknown Session Error occurs\n");
        return;
    }
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): session: [%llu] has error %d (%s)\n",
            ull(session_id), static_cast<int>(error), SessionObj::errorName(error));
    SystemInfoManager::getErrorFileList().remove(session_id, ustring());
    const SessionErrorRow row = sessionErrorRow(error);
    PObject request;
    request["session_id"] = static_cast<Int>(session_id);
    request["action"] = row.action;
    if (error == SessionObj::SESSION_ERR_READ_ONLY) {
        request["read_only"] = static_cast<Int>(1);
        request["do_reload_filter"] = static_cast<Int>(0);
        SessionInfo stored;
        // A read that leaves the id 0 found no row.
        if (SystemDB::getSessionInfoBySessionID(session_id, stored) != 0 ||
            stored.session_id == 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): Invliad session: %llu\n",
                    ull(session_id));
            return;
        }
        if (!stored.isReadOnly()) {
            m_registry.restartShareMonitor(stored.conn_id);
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] daemon_mgr(%d): restart share monitor, connection id: [%llu]\n",
                    ull(stored.conn_id));
            if (SystemDB::setReadOnlyBySession(session_id) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] daemon_mgr(%d): cannot mark session %llu read-only\n",
                        ull(session_id));
            }
        }
    }
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): cmd = '%s'\n",
            EscapeForLog(request.toString()).c_str());
    if (*row.action != '\0') {
        (void)send(request);
    }
    if (row.flag) {
        m_registry.setSessionError(session_id, error);
        m_registry.setSessionStatus(session_id, row.status);
    }
    if (error == SessionObj::SESSION_ERR_SYNCFOLDER_MISS) {
        // The folder is never made here (invariant 5): one on an unmounted disk would reappear
        // on the bare mount point. The share is held back, named for the daemon's reason or
        // for what stands at the folder's name, and offered again as that allows.
        SessionInfo info;
        if (m_registry.getSessionInfoBySessId(session_id, info) == 0) {
            holdLostFolder(info, folder_state);
        }
    }
    if (error == SessionObj::SESSION_ERR_VIEW) {
        SessionInfo info;
        if (m_registry.getSessionInfoBySessId(session_id, info) == 0) {
            m_registry.deleteSessionMember(session_id);
            forgetSession(session_id);
            (void)removeSessionEnv(session_id);
            std::list<SessionInfo> left;
            if (m_registry.getSessionListByConnId(info.conn_id, left) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] daemon_mgr(%d): Fail to get enabled session list by connection "
                        "id %llu\n",
                        ull(info.conn_id));
            } else if (left.empty()) {
                ORV_LOG(Logger::L_INFO, kTag,
                        "[INFO] daemon_mgr(%d): Unlink connection: Remove the last one session\n");
                disableConnectionById(info.conn_id);
            }
        }
    }
    updateSystemStatus();
    updateIconOverlay();
    emit sigDaemonStatusChanged();
}
