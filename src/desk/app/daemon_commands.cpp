// The user's commands while the daemon runs: each becomes its control requests together with the
// registry's, the settings database's and the stores' changes. Only add_session is judged (a
// refused one is never resumed); the other replies change nothing here.
#include "desk/app/daemon_manager.h"

#include "clientdb/system_db.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "desk/app/daemon_payloads.h"
#include "desk/app/session_env.h"
#include "desk/app/shell_api.h"
#include "desk/app/system_info_manager.h"

namespace {

constexpr const char* kTag = "daemon_mgr_debug";

using Int = PObject::integer_type;

// The log formats use %llu, while uint64_t may be another type of the same width; the cast makes
// the argument match the format on each platform.
unsigned long long ull(uint64_t value) { return static_cast<unsigned long long>(value); }

// Takes one session out of both lists, where pause() clears them whole. Called after a request has
// gone out, whatever its reply, so that old transfers and file errors do not outlive the state
// they came from.
void dropSessionEntries(uint64_t session_id) {
    SystemInfoManager::getWorkerInfoList().removeBySession(session_id);
    SystemInfoManager::getErrorFileList().remove(session_id, ustring());
}

} // namespace

// The result does not decide whether the icon is changed, and the callers in this file ignore it:
// addSessionToDaemon looks at the sync folder itself afterwards and holds the session back when it
// cannot be used. The link sequence passes false for create_sync_folder, so the folder of an
// unplugged disk is not made anew.
int DaemonManager::prepareSessionEnv(SessionInfo& info, bool change_icon,
                                     bool create_sync_folder) {
    const int result =
        PrepareSessionEnv(info, SessionEnvPlaces{m_options.home, m_options.app_dir},
                          create_sync_folder);
    if (change_icon) {
        SHAPIChangeFolderIcon(QString::fromUtf8(info.sync_folder.c_str()));
    }
    return result;
}

int DaemonManager::removeSessionEnv(uint64_t session_id) {
    return RemoveSessionEnv(session_id, m_options.home);
}

// Id 0 stands for all servers at once, so one request is enough and both lists are cleared whole.
// The reply is not judged: when the daemon stays silent, send() itself marks it unanswered.
void DaemonManager::pause() {
    PObject request;
    request["action"] = "pause";
    request["connection_id"] = static_cast<Int>(0);
    (void)send(request);
    // Done even when the request failed: the user's choice is kept in the registry, where
    // addSessionToDaemon asks for it before it resumes a share on a restarted daemon.
    m_registry.pauseByConnectionId(0);
    // The outcome is known (answered, refused or unanswered within the request's deadline):
    // the menu offers what follows the choice and is given back now, while a daemon that did
    // not answer is judged and restarted.
    reportUserPause();
    emit sigUnblockUI();
    SystemInfoManager::getWorkerInfoList().clear();
    SystemInfoManager::getErrorFileList().clear();
    updateSystemStatus();
    emit sigDaemonStatusChanged();
    updateIconOverlay();
}

// The counterpart of pause(), again one request with id 0 rather than resumeConnection for each
// server. The worker and error lists are left as they are.
void DaemonManager::resume() {
    PObject request;
    request["action"] = "resume";
    request["connection_id"] = static_cast<Int>(0);
    (void)send(request);
    m_registry.resumeByConnectionId(0);
    reportUserPause(); // as for pause()
    emit sigUnblockUI();
    updateSystemStatus();
    emit sigDaemonStatusChanged();
    updateIconOverlay();
}

// Pauses one server by a request for each of its sessions. With sessions 3 and 5 on connection 7,
// two requests go out, both with connection_id 7. A server without sessions sends nothing, yet the
// registry and the signals still follow.
void DaemonManager::slotPauseByConnId(quint64 conn_id) {
    std::list<SessionInfo> sessions;
    (void)m_registry.getSessionListByConnId(conn_id, sessions);
    PObject request;
    request["action"] = "pause";
    request["connection_id"] = static_cast<Int>(conn_id);
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] daemon_mgr(%d): Pause connection %llu\n", ull(conn_id));
    // The one request object is reused and only session_id is overwritten. A silent daemon costs a
    // single request deadline, not one for each session: after the first time-out send() refuses
    // the rest at once.
    for (const SessionInfo& session : sessions) {
        request["session_id"] = static_cast<Int>(session.session_id);
        (void)send(request);
        dropSessionEntries(session.session_id);
    }
    m_registry.pauseByConnectionId(conn_id);
    reportUserPause();
    updateSystemStatus();
    emit sigDaemonStatusChanged();
    updateIconOverlay();
    // Blocks this thread for ui_pause, if one is set. The status signal is already out by then;
    // only the done signal waits behind it.
    sleepUi();
    emit sigPauseByConnectionDone(conn_id);
}

// Resumes whether or not the user paused the server, so a caller acting without the user's wish
// must go through resumeUnlessPaused. It emits no done signal, because a reload also ends here;
// slotResumeByConnId adds that signal for the user's own resume.
void DaemonManager::resumeConnection(uint64_t conn_id) {
    std::list<SessionInfo> sessions;
    (void)m_registry.getSessionListByConnId(conn_id, sessions);
    PObject request;
    request["action"] = "resume";
    request["connection_id"] = static_cast<Int>(conn_id);
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): Resume connection %llu\n", ull(conn_id));
    for (const SessionInfo& session : sessions) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] daemon_mgr(%d): Resume session %llu\n",
                ull(session.session_id));
        request["session_id"] = static_cast<Int>(session.session_id);
        (void)send(request);
        dropSessionEntries(session.session_id);
    }
    m_registry.resumeByConnectionId(conn_id);
    reportUserPause();
    updateSystemStatus();
    emit sigDaemonStatusChanged();
    updateIconOverlay();
}

void DaemonManager::slotResumeByConnId(quint64 conn_id) {
    resumeConnection(conn_id);
    emit sigResumeByConnectionDone(conn_id);
}

// Sends the entry the registry holds, so any change must be in the registry before this is called.
// The resume follows whatever the reply was; if the daemon has just failed to answer, send() turns
// those requests away without waiting.
void DaemonManager::reloadConnection(uint64_t conn_id) {
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): Reload connection %llu\n", ull(conn_id));
    ConnectionEntry entry;
    if (m_registry.getConnectionInfoByConnId(conn_id, entry) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): reload of unknown connection %llu\n",
                ull(conn_id));
        return;
    }
    // The certificate check stays as the user set it, whatever the route.
    PObject request;
    request["action"] = "reload_connection";
    ConnectionEntryToPObject(entry, request);
    (void)send(request);
    resumeUnlessPaused(conn_id);
}

// Tells the menu whether everything is paused: true only when at least one server is linked and
// each linked one is paused by the user. When the connections cannot be read no signal goes out,
// since a guess could flip the menu.
void DaemonManager::reportUserPause() {
    std::list<ConnectionEntry> connections;
    if (SystemDB::getConnectionEntryList(connections) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_mgr(%d): cannot read the connections; the menu keeps its choice\n");
        return;
    }
    bool any = false;
    bool every = true;
    for (const ConnectionEntry& entry : connections) {
        // An unlinked server syncs nothing; counted, it could keep the answer at false although
        // all the linked ones are paused.
        if (entry.connection_info.linked == 0) {
            continue;
        }
        any = true;
        every = every && m_registry.isPausedByUser(entry.connection_info.conn_id);
    }
    // Two linked servers with one paused give false, both paused give true. With none linked,
    // every is still true from its start, and any is what makes the answer false.
    emit sigUserPauseChanged(any && every);
}

void DaemonManager::resumeUnlessPaused(uint64_t conn_id) {
    if (!m_registry.isPausedByUser(conn_id)) {
        resumeConnection(conn_id);
        return;
    }
    // The server answers again or has a new route, but the user paused it: it stays paused
    // and shows no connection error; only the user's resume runs its shares again.
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] daemon_mgr(%d): connection %llu stays paused until the user resumes it\n",
            ull(conn_id));
    m_registry.setConnectionError(conn_id, ConnectionObj::CONN_ERR_OK);
    updateSystemStatus();
    emit sigDaemonStatusChanged();
}

// Only the id is used; the other fields of entry reach the daemon through the registry, which must
// already hold them.
void DaemonManager::relinkConnection(const ConnectionEntry& entry) {
    reloadConnection(entry.connection_info.conn_id);
}

void DaemonManager::slotHandleRelinkKX(ConnectionEntry conn_entry) {
    // Must come before the relink: reloadConnection reads the entry back by its id and would
    // otherwise send the old route or settings.
    m_registry.updateConnectionMember(conn_entry);
    relinkConnection(conn_entry);
    emit sigHandleRelinkKXDone(conn_entry);
}

// Links a new server with its first shares. The order is that of the link sequence in
// initialize(): link_connection goes out before any add_session that belongs to it. A share the
// daemon refuses does not stop the others, because addSessionToDaemon holds it back by itself.
void DaemonManager::slotHandleLinkKX(ConnectionEntry conn_entry, QVector<SessionInfo> sess_list) {
    const uint64_t conn_id = conn_entry.connection_info.conn_id;
    m_registry.addConnectionMember(conn_entry);
    PObject link;
    link["action"] = "link_connection";
    ConnectionEntryToPObject(conn_entry, link);
    (void)send(link);
    for (SessionInfo& session : sess_list) {
        m_registry.addSessionMember(session);
        // Comes before the hand-over, because addSessionToDaemon checks the sync folder at once
        // and holds the session back when the folder is missing.
        prepareSessionEnv(session, true);
        (void)addSessionToDaemon(session, 0, true);
    }
    // Set without waiting for a status report. If the daemon is down or unanswered,
    // updateSystemStatus below puts the linked servers that are not paused back to connecting.
    m_registry.setConnectionStatus(conn_id, ConnectionObj::CONN_STAT_CONNECTED);
    m_registry.setConnectionError(conn_id, ConnectionObj::CONN_ERR_OK);
    reportUserPause(); // a new server is not paused
    updateSystemStatus();
    emit sigDaemonStatusChanged();
    updateIconOverlay();
    sleepUi();
    emit sigHandleLinkNewKXDone(conn_entry);
}

// Applies the user's choice of shares for one server. Enabling runs before disabling on purpose:
// with share 1 known, enabling 2 and disabling 1 leaves share 2 in the registry, so the server
// stays linked instead of being unlinked and linked again. sigUnblockUI is emitted on the early
// return too, or the waiting UI would stay blocked.
void DaemonManager::setSessions(QVector<SessionInfo> enable_session_list,
                                QVector<SessionInfo> disable_session_list) {
    if (enable_session_list.isEmpty() && disable_session_list.isEmpty()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): Cannot get conn_id from session\n");
        emit sigUnblockUI();
        return;
    }
    // Both lists must belong to the same server: only the first entry is asked, and the linking
    // and unlinking below act on that id alone.
    const uint64_t conn_id = !enable_session_list.isEmpty() ? enable_session_list.front().conn_id
                                                            : disable_session_list.front().conn_id;
    std::list<SessionInfo> known;
    if (m_registry.getSessionListByConnId(conn_id, known) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_mgr(%d): Fail to get enabled session list by connection id %llu\n",
                ull(conn_id));
    }
    // No known session means the server was unlinked when its last share went, so it has to be
    // linked before the first add_session.
    if (known.empty() && !enable_session_list.isEmpty()) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] daemon_mgr(%d): Link connection: Add session on unlinked connection\n");
        enableConnectionById(conn_id);
    }
    for (SessionInfo& session : enable_session_list) {
        KXManager::KXStatus status = KXManager::KX_STATUS_UPTODATE;
        bool all_error = false;
        if (m_registry.getKXStatusByConnId(session.conn_id, status, all_error) != 0) {
            // The failed lookup may have left anything in status; the share is then treated as not
            // paused.
            status = KXManager::KX_STATUS_UPTODATE;
        }
        const bool paused = status == KXManager::KX_STATUS_PAUSE;
        prepareSessionEnv(session, true);
        session.setEnabled();
        session.setUsed();
        // Stored before the hand-over and whatever the daemon says: the link sequence reads the
        // enabled sessions from the database, so a restarted daemon gets this share even if the
        // request below fails.
        if (SystemDB::updateSessionInfo(session) != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): cannot store session %llu\n",
                    ull(session.session_id));
        }
        (void)addSessionToDaemon(session, 0, !paused);
    }
    for (SessionInfo& session : disable_session_list) {
        SessionInfo stored;
        if (m_registry.getSessionInfoBySessId(session.session_id, stored) != 0) {
            // A session the registry does not know is skipped whole: no request is sent and its
            // stored row stays untouched.
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): setSessions can't finde session %llu\n",
                    ull(session.session_id));
            continue;
        }
        PObject request;
        request["action"] = "remove_session";
        request["session_id"] = static_cast<Int>(session.session_id);
        (void)send(request);
        dropSessionEntries(session.session_id);
        session.setDisabled();
        // The row is kept and only marked disabled, unlike in unlinkConnection. Since the link
        // sequence hands over enabled sessions only, a daemon that missed the request does not get
        // this share back after a restart.
        if (SystemDB::updateSessionInfo(session) != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): cannot store session %llu\n",
                    ull(session.session_id));
        }
        // Status and error are written while the member still exists; after deleteSessionMember
        // the id leads nowhere.
        m_registry.setSessionStatus(session.session_id, SessionObj::SESSION_STAT_STOP);
        m_registry.setSessionError(session.session_id, SessionObj::SESSION_ERR_OK);
        m_registry.deleteSessionMember(session.session_id);
        // Drops the hold and the remembered folder looks, so a share enabled again later under
        // this id does not start with an old refusal.
        forgetSession(session.session_id);
    }
    // Read again rather than computed from the two lists. Shares the daemon refused count as left,
    // because addSessionToDaemon registers a session before it offers it.
    std::list<SessionInfo> left;
    (void)m_registry.getSessionListByConnId(conn_id, left);
    if (left.empty()) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] daemon_mgr(%d): Unlink connection: Remove the last one session\n");
        disableConnectionById(conn_id);
    }
    updateSystemStatus();
    emit sigIssueReloadShareTable();
    emit sigDaemonStatusChanged();
    emit sigUnblockUI();
    updateIconOverlay();
}

// Linking takes three places: the daemon, the database and the registry. A failure in the first
// two is not fatal, and the registry is set in any case.
void DaemonManager::enableConnectionById(uint64_t conn_id) {
    ConnectionEntry entry;
    if (m_registry.getConnectionInfoByConnId(conn_id, entry) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): Invalid connection id %llu\n",
                ull(conn_id));
        return;
    }
    PObject request;
    request["action"] = "link_connection";
    ConnectionEntryToPObject(entry, request);
    (void)send(request);
    // The mark carries the link over a restart: initialize() sends link_connection only for
    // entries whose linked is not 0.
    if (SystemDB::setLinkByConnection(conn_id, 1) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): cannot mark connection %llu linked\n",
                ull(conn_id));
    }
    m_registry.setConnectionStatus(conn_id, ConnectionObj::CONN_STAT_CONNECTED);
    m_registry.setConnectionError(conn_id, ConnectionObj::CONN_ERR_OK);
    m_registry.wakeUpAutoConn(conn_id);
}

// The mark is stored before the requests go out. If one of them times out, send() sets the linked
// servers to connecting at once from the database, and this server is then already left out.
void DaemonManager::disableConnectionById(uint64_t conn_id) {
    if (SystemDB::setLinkByConnection(conn_id, 0) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): cannot mark connection %llu unlinked\n",
                ull(conn_id));
    }
    PObject request;
    request["connection_id"] = static_cast<Int>(conn_id);
    request["action"] = "pause";
    (void)send(request);
    // The same object with only its action replaced: the server is paused first, then unlinked.
    request["action"] = "unlink_connection";
    (void)send(request);
    m_registry.terminateAutoConn(conn_id);
    m_registry.setConnectionError(conn_id, ConnectionObj::CONN_ERR_OK);
    m_registry.setConnectionStatus(conn_id, ConnectionObj::CONN_STAT_UNLINK);
}

void DaemonManager::slotUnlinkConnection(quint64 conn_id) {
    unlinkConnection(conn_id);
}

// Removes a server for good. The registry gives it up first and returns the ids of its sessions,
// which are needed here because the registry can no longer list them afterwards. The signal says
// whether that was the last server.
void DaemonManager::unlinkConnection(uint64_t conn_id) {
    std::list<uint64_t> ids;
    m_registry.handleUnlinkConnection(conn_id, ids);
    removeConnectionEnv(conn_id, QVector<uint64_t>(ids.begin(), ids.end()));
    const bool all_unlinked = m_registry.isConnectionPoolEmpty();
    reportUserPause(); // the servers left may all be paused, or none be left
    if (!all_unlinked) {
        updateSystemStatus();
    }
    emit sigUnlinkConnectionDone(all_unlinked);
}

// Works from the inside out: each session, then the connection, then its database row. No reply is
// judged, so the user can unlink while the daemon is down. An empty list still unlinks and deletes
// the connection.
void DaemonManager::removeConnectionEnv(uint64_t conn_id, const QVector<uint64_t>& removed) {
    PObject request;
    request["connection_id"] = static_cast<Int>(conn_id);
    request["action"] = "remove_session";
    // The daemon is told to drop a session before that session's environment is removed, so the
    // files do not go first from under a daemon that still works with them.
    for (uint64_t id : removed) {
        request["session_id"] = static_cast<Int>(id);
        (void)send(request);
        forgetSession(id);
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] daemon_mgr(%d): remove session %llu from session_table\n", ull(id));
        (void)removeSessionEnv(id);
    }
    // A fresh object, so that the session_id of the last loop round is not sent along with the
    // unlink.
    PObject unlink;
    unlink["connection_id"] = static_cast<Int>(conn_id);
    unlink["action"] = "unlink_connection";
    (void)send(unlink);
    if (SystemDB::deleteConnection(conn_id) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): cannot delete connection %llu\n",
                ull(conn_id));
    }
}

void DaemonManager::reloadSession(quint64 session_id) {
    SessionInfo info;
    if (m_registry.getSessionInfoBySessId(session_id, info) != 0) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): reloadSession: session id %llu is invalid\n",
                ull(session_id));
    } else {
        PObject request;
        request["action"] = "reload_session";
        request["session_id"] = static_cast<Int>(session_id);
        // Asks for the filter to be read again, the point of this reload; a permission change
        // sends 0 here instead.
        request["do_reload_filter"] = static_cast<Int>(1);
        (void)send(request);
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] daemon_mgr(%d): reloadSession : [%llu]\n",
                ull(session_id));
        updateIconOverlay();
    }
    // Emitted for an unknown session too, because the UI waits for it either way.
    emit sigUnblockUI();
}

// Only the ids of the list are used: the permission sent is the one in the registry, which must
// have been updated before. An unknown session is skipped and the others still go out.
void DaemonManager::slotHandleSessionPermChanged(QVector<SessionInfo> perm_change_list) {
    PObject request;
    request["action"] = "reload_session";
    request["do_reload_filter"] = static_cast<Int>(0);
    for (const SessionInfo& listed : perm_change_list) {
        SessionInfo info;
        if (m_registry.getSessionInfoBySessId(listed.session_id, info) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] daemon_mgr(%d): permission_change: session id %llu is invalid\n",
                    ull(listed.session_id));
            continue;
        }
        request["session_id"] = static_cast<Int>(info.session_id);
        request["read_only"] = info.isReadOnly();
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): permission_change : [%llu] to [%s]\n",
                ull(info.session_id), info.isReadOnly() ? "read-only" : "read-write");
        (void)send(request);
    }
    emit sigIssueReloadShareTable();
    updateIconOverlay();
}

// Purely local, no request goes to the daemon. The table is reloaded after the removal so that it
// shows the result.
void DaemonManager::handleRemoveSessionEnv(quint64 session_id) {
    (void)removeSessionEnv(session_id);
    emit sigIssueReloadShareTable();
    emit sigUnblockUI();
}

// One reload for the whole list instead of one per session, and no sigUnblockUI, unlike the single
// removal above.
void DaemonManager::handleRemoveSessionEnvList(std::list<uint64_t> removed_session_list) {
    for (uint64_t id : removed_session_list) {
        (void)removeSessionEnv(id);
    }
    emit sigIssueReloadShareTable();
}

// The session is looked up in the database, not the registry, so a disabled share, which
// setSessions takes out of the registry, can still be browsed. The signal is emitted on failure
// too and repeats id and path, by which the receiver can match the answer to its question.
void DaemonManager::getServerFolderList(quint64 session_id, ustring path) {
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] daemon_mgr(%d): Recieve List Folder request for session '%llu', path '%s'.\n",
            ull(session_id), EscapeForLog(path).c_str());
    SessionInfo info;
    std::list<ustring> folders;
    int result = -1;
    // A read that leaves the id 0 found no row.
    if (SystemDB::getSessionInfoBySessionID(session_id, info) != 0 || info.session_id == 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): getServerFolderList can't find session %llu\n",
                ull(session_id));
    } else {
        const int listed =
            m_registry.handleGetServerFolderList(info.conn_id, info.view_id, path, folders);
        // Any result from 0 up counts as success and becomes 0, while a negative one is passed on:
        // 12 gives 0, -3 stays -3. A session that was not found keeps the -1 from above.
        result = listed >= 0 ? 0 : listed;
    }
    emit sigReturnSvrFolderList(session_id, path, result, folders);
}

void DaemonManager::slotHandleTriggerListView(quint64 conn_id) {
    KXManager::KXStatus status = KXManager::KX_STATUS_UPTODATE;
    bool all_error = false;
    if (m_registry.getKXStatusByConnId(conn_id, status, all_error) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): Invalid connection id %llu\n",
                ull(conn_id));
        return;
    }
    // A server in error, still connecting or paused cannot deliver a fresh list now: the monitor
    // is left asleep and the UI is released at once with what is known.
    if (KXManager::isConnectionError(status) || status == KXManager::KX_STATUS_CONNECTING ||
        status == KXManager::KX_STATUS_PAUSE) {
        emit sigIssueReloadShareTable();
        emit sigUnblockShareLoadUI();
        return;
    }
    m_registry.wakeUpShareMonitor(conn_id);
}

void DaemonManager::slotCancelShareMonitor(quint64 conn_id) {
    m_registry.cancelShareMonitor(conn_id);
}

void DaemonManager::slotWakeupAllAutoConnMonitor() { m_registry.wakeUpAllAutoConn(); }

// Emits both signals on each call, without a condition. Count and flag are reset together: with a
// count left at 2, even a report of an emptied set would leave 1 and raise the flag again.
void DaemonManager::emitListShareDoneSignalIfNeed() {
    m_new_share_connections = 0;
    SystemInfoManager::getInstance().resetNewShareNotify();
    emit sigIssueReloadShareTable();
    emit sigUnblockShareLoadUI();
}

void DaemonManager::handleConnectionHasNewShare(bool has_new_share) {
    // Each connection announces only a change of its own set (empty <-> not empty), without
    // its id: the flag stays up while any connection's set is not empty.
    if (has_new_share) {
        // Two servers with new shares make 2; when one set empties, 1 is left and the flag stays
        // up; when the second empties too, 0 takes it down.
        ++m_new_share_connections;
    } else if (m_new_share_connections > 0) {
        // The guard is needed because emitListShareDoneSignalIfNeed and the quit set the count to
        // 0 while servers counted earlier may still report an emptied set; the count must not fall
        // past zero.
        --m_new_share_connections;
    }
    SystemInfoManager::getInstance().setNewShareNotify(m_new_share_connections > 0);
}
