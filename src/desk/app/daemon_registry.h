// DaemonRegistry: what the daemon manager asks of the linked-server registry: its members, their
// states, the overall status and the monitor controls. KXRegistry (kx_registry.h) serves it from
// the process's KXManager; tests may serve it from a registry of their own.
// Owned by whoever builds the daemon manager, and outlives it.
// Thread-safe as the registry behind it is: the daemon manager calls it from its own thread.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/ustring.h"
#include "desk/app/kx_connection.h"
#include "desk/app/kx_manager.h"
#include "desk/app/kx_session.h"
#include "desk/app/system_info_manager.h"

#include <cstdint>
#include <list>

class DaemonRegistry {
public:
    using ConnStatus = ConnectionObj::ConnectionStatus;
    using ConnError = ConnectionObj::ConnectionError;
    using SessStatus = SessionObj::SessionStatus;
    using SessError = SessionObj::SessionError;

    virtual ~DaemonRegistry() = default;

    // Members.
    virtual void clearKXPools() = 0;
    virtual void shutdownAll() = 0;
    virtual void addConnectionMember(const ConnectionEntry& entry) = 0;
    virtual void updateConnectionMember(const ConnectionEntry& entry) = 0;
    virtual void addSessionMember(const SessionInfo& info) = 0;
    virtual void deleteSessionMember(uint64_t sess_id) = 0;
    virtual void handleUnlinkConnection(uint64_t conn_id, std::list<uint64_t>& sess_ids) = 0;
    virtual bool isConnectionPoolEmpty() = 0;

    // Queries: 0, or -1 for an unknown id.
    [[nodiscard]] virtual int getConnectionInfoByConnId(uint64_t conn_id,
                                                        ConnectionEntry& entry) = 0;
    [[nodiscard]] virtual int getSessionInfoBySessId(uint64_t sess_id, SessionInfo& info) = 0;
    [[nodiscard]] virtual int getSessionListByConnId(uint64_t conn_id,
                                                     std::list<SessionInfo>& list) = 0;
    [[nodiscard]] virtual int getKXStatusByConnId(uint64_t conn_id, KXManager::KXStatus& status,
                                                  bool& all_error) = 0;
    virtual SystemInfoManager::SystemStatus getSystemStatus() = 0;
    // True while a linked server has not been reached since the link and no attempt failed.
    virtual bool isFirstAttemptRunning(uint64_t conn_id) = 0;

    // States.
    virtual void setConnectionStatus(uint64_t conn_id, ConnStatus status) = 0;
    virtual void setConnectionError(uint64_t conn_id, ConnError error) = 0;
    virtual void setConnReportError(uint64_t conn_id, ConnError error) = 0;
    virtual void setSessionStatus(uint64_t sess_id, SessStatus status) = 0;
    virtual void setSessionError(uint64_t sess_id, SessError error) = 0;
    virtual void setSessionFileCnt(uint64_t sess_id, uint32_t count) = 0;
    [[nodiscard]] virtual int handleSessionStatusChanged(uint64_t sess_id, SessStatus status,
                                                         bool& changed) = 0;
    [[nodiscard]] virtual int handleConnectionStatusChanged(uint64_t conn_id, ConnStatus status,
                                                            bool& changed, bool& is_io_error) = 0;
    virtual void handleConnectionError(uint64_t conn_id, ConnError error) = 0;
    [[nodiscard]] virtual int handleDaemonRptConnError(uint64_t conn_id, ConnError error) = 0;
    [[nodiscard]] virtual int handleAutoConnResult(uint64_t conn_id, int result,
                                                   KXManager::DaemonCmd& cmd) = 0;
    virtual void pauseByConnectionId(uint64_t conn_id) = 0;
    virtual void resumeByConnectionId(uint64_t conn_id) = 0;
    // True while the user's pause of the server stands (KXManager, invariant 8).
    virtual bool isPausedByUser(uint64_t conn_id) = 0;
    // Marks a share held back with error; false when it was so already.
    virtual bool holdSession(uint64_t sess_id, SessError error) = 0;
    // Marks a share with files the daemon set aside (any) or none; true when its error changed.
    virtual bool markFilesSetAside(uint64_t sess_id, bool any) = 0;

    // Monitors.
    virtual void wakeUpShareMonitor(uint64_t conn_id) = 0;
    virtual void restartShareMonitor(uint64_t conn_id) = 0;
    virtual void cancelShareMonitor(uint64_t conn_id) = 0;
    virtual void wakeUpAutoConn(uint64_t conn_id) = 0;
    virtual void terminateAutoConn(uint64_t conn_id) = 0;
    virtual void wakeUpAllAutoConn() = 0;
    [[nodiscard]] virtual int handleGetServerFolderList(uint64_t conn_id, uint64_t view_id,
                                                        const ustring& path,
                                                        std::list<ustring>& folders) = 0;
};
