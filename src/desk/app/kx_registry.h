// KXRegistry: the daemon manager's registry interface served by a KXManager (each call forwarded
// as it stands), and the wiring of the registry's signals to the daemon manager's slots.
// Holds a reference only: the KXManager outlives it.
// Thread-safe as KXManager is.
#pragma once

#include "desk/app/daemon_registry.h"

// A forward declaration is enough, as the class appears below only as a reference parameter; the
// source file includes the full definition to name the slots.
class DaemonManager;

// Keeps no state and takes no lock of its own: a call runs on the caller's thread, and any waiting
// happens inside the KXManager.
class KXRegistry final : public DaemonRegistry {
public:
    explicit KXRegistry(KXManager& kx) : m_kx(kx) {}

    // Not interchangeable with shutdownAll: this empties both maps but keeps the user's pause
    // marks, while shutdownAll keeps the objects and drops the marks.
    void clearKXPools() override { m_kx.clearKXPools(); }
    void shutdownAll() override { m_kx.shutdownAll(); }
    void addConnectionMember(const ConnectionEntry& entry) override {
        m_kx.addConnectionMember(entry);
    }
    void updateConnectionMember(const ConnectionEntry& entry) override {
        m_kx.updateConnectionMember(entry);
    }
    void addSessionMember(const SessionInfo& info) override { m_kx.addSessionMember(info); }
    void deleteSessionMember(uint64_t sess_id) override { m_kx.deleteSessionMember(sess_id); }
    // Appends without emptying the list first: sess_ids holding 4, passed for a server with
    // sessions 7 and 9, ends with three ids.
    void handleUnlinkConnection(uint64_t conn_id, std::list<uint64_t>& sess_ids) override {
        m_kx.handleUnlinkConnection(conn_id, sess_ids);
    }
    bool isConnectionPoolEmpty() override { return m_kx.isConnectionPoolEmpty(); }

    // The 0 or -1 is passed back unchanged, so check it before relying on entry; the same goes for
    // the queries below that return int.
    int getConnectionInfoByConnId(uint64_t conn_id, ConnectionEntry& entry) override {
        return m_kx.getConnectionInfoByConnId(conn_id, entry);
    }
    int getSessionInfoBySessId(uint64_t sess_id, SessionInfo& info) override {
        return m_kx.getSessionInfoBySessId(sess_id, info);
    }
    int getSessionListByConnId(uint64_t conn_id, std::list<SessionInfo>& list) override {
        return m_kx.getSessionListByConnId(conn_id, list);
    }
    // Set all_error to false before every call, or a true left from one server can be taken for
    // the next one's answer.
    int getKXStatusByConnId(uint64_t conn_id, KXManager::KXStatus& status,
                            bool& all_error) override {
        return m_kx.getKXStatusByConnId(conn_id, status, all_error);
    }
    SystemInfoManager::SystemStatus getSystemStatus() override { return m_kx.getSystemStatus(); }
    bool isFirstAttemptRunning(uint64_t conn_id) override {
        return m_kx.isFirstAttemptRunning(conn_id);
    }

    // A server the user paused stores paused when given connected or connecting, so a later read
    // may differ from the status set here.
    void setConnectionStatus(uint64_t conn_id, ConnStatus status) override {
        m_kx.setConnectionStatus(conn_id, status);
    }
    void setConnectionError(uint64_t conn_id, ConnError error) override {
        m_kx.setConnectionError(conn_id, error);
    }
    void setConnReportError(uint64_t conn_id, ConnError error) override {
        m_kx.setConnReportError(conn_id, error);
    }
    void setSessionStatus(uint64_t sess_id, SessStatus status) override {
        m_kx.setSessionStatus(sess_id, status);
    }
    void setSessionError(uint64_t sess_id, SessError error) override {
        m_kx.setSessionError(sess_id, error);
    }
    void setSessionFileCnt(uint64_t sess_id, uint32_t count) override {
        m_kx.setSessionFileCnt(sess_id, count);
    }
    int handleSessionStatusChanged(uint64_t sess_id, SessStatus status, bool& changed) override {
        return m_kx.handleSessionStatusChanged(sess_id, status, changed);
    }
    int handleConnectionStatusChanged(uint64_t conn_id, ConnStatus status, bool& changed,
                                      bool& is_io_error) override {
        return m_kx.handleConnectionStatusChanged(conn_id, status, changed, is_io_error);
    }
    // Unlike a plain status write, this is serialised with the starts and stops of monitors, so it
    // can wait while another server's monitor is being joined.
    void handleConnectionError(uint64_t conn_id, ConnError error) override {
        m_kx.handleConnectionError(conn_id, error);
    }
    int handleDaemonRptConnError(uint64_t conn_id, ConnError error) override {
        return m_kx.handleDaemonRptConnError(conn_id, error);
    }
    // The registry only decides: what is to be done to the daemon comes back in cmd, and the
    // caller carries it out.
    int handleAutoConnResult(uint64_t conn_id, int result, KXManager::DaemonCmd& cmd) override {
        return m_kx.handleAutoConnResult(conn_id, result, cmd);
    }
    // Id 0 means every server, so an id left at zero by mistake pauses them all instead of being
    // ignored as unknown.
    void pauseByConnectionId(uint64_t conn_id) override { m_kx.pauseByConnectionId(conn_id); }
    void resumeByConnectionId(uint64_t conn_id) override { m_kx.resumeByConnectionId(conn_id); }
    bool isPausedByUser(uint64_t conn_id) override { return m_kx.isPausedByUser(conn_id); }
    // Use the result to decide whether to announce the hold: re-applying the same one on the next
    // poll returns false.
    bool holdSession(uint64_t sess_id, SessError error) override {
        return m_kx.holdSession(sess_id, error);
    }
    bool markFilesSetAside(uint64_t sess_id, bool any) override {
        return m_kx.markFilesSetAside(sess_id, any);
    }

    // Nothing is returned for an unknown id, so a caller cannot tell from this call that the
    // server has already been unlinked.
    void wakeUpShareMonitor(uint64_t conn_id) override { m_kx.wakeUpShareMonitor(conn_id); }
    void restartShareMonitor(uint64_t conn_id) override { m_kx.restartShareMonitor(conn_id); }
    void cancelShareMonitor(uint64_t conn_id) override { m_kx.cancelShareMonitor(conn_id); }
    void wakeUpAutoConn(uint64_t conn_id) override { m_kx.wakeUpAutoConn(conn_id); }
    void terminateAutoConn(uint64_t conn_id) override { m_kx.terminateAutoConn(conn_id); }
    void wakeUpAllAutoConn() override { m_kx.wakeUpAllAutoConn(); }
    // The caller's thread waits for the server's answer, but no registry lock is held meanwhile,
    // so other threads can go on reading and changing the registry.
    int handleGetServerFolderList(uint64_t conn_id, uint64_t view_id, const ustring& path,
                                  std::list<ustring>& folders) override {
        return m_kx.handleGetServerFolderList(conn_id, view_id, path, folders);
    }

private:
    // Not owned: destroying this object leaves the KXManager and its monitors running. Being a
    // reference, it cannot be pointed at another registry later.
    KXManager& m_kx;
};

// Connects the registry's announcements to the daemon manager's slots (queued onto its thread):
// auto-connect results, removed sessions, permission changes, the end of a share listing and a
// connection's new shares.
void connectRegistryToDaemonManager(KXManager& kx, DaemonManager& mgr);
