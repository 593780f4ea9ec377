// StatusTrail: what the tray and the control centre would show of one server at every status
// change the daemon manager announces: the server's status, the overall status, whether a daemon
// process ran at that moment and the daemon port the manager knew (0: none linked). Taken on the manager's thread as the change is announced,
// so no change is missed however short it lasts.
// Owned by one test; lives no longer than the manager and the registry it watches.
// Thread-safe: steps() may be read from any thread while the manager records.
#pragma once

#include "desk/app/daemon_manager.h"
#include "desk/app/kx_manager.h"
#include "desk/app/system_info_manager.h"

#include <QObject>

#include <cstdint>
#include <mutex>
#include <vector>

class StatusTrail {
public:
    struct Step {
        KXManager::KXStatus server;
        SystemInfoManager::SystemStatus tray;
        bool daemon_running;
        int port;
    };

    StatusTrail(DaemonManager& mgr, KXManager& registry, uint64_t conn_id) {
        // Direct: run on the manager's thread while it emits, before anything else can change.
        m_connection = QObject::connect(
            &mgr, &DaemonManager::sigDaemonStatusChanged, &mgr,
            [this, &mgr, &registry, conn_id] {
                Step step{KXManager::KX_STAUTS_MAX,
                          SystemInfoManager::getInstance().getSysStatus(), mgr.isDaemonRunning(),
                          mgr.daemonPort()};
                bool all_error = false;
                (void)registry.getKXStatusByConnId(conn_id, step.server, all_error);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_steps.push_back(step);
            },
            Qt::DirectConnection);
    }
    ~StatusTrail() { QObject::disconnect(m_connection); }
    StatusTrail(const StatusTrail&) = delete;
    StatusTrail& operator=(const StatusTrail&) = delete;

    std::vector<Step> steps() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_steps;
    }

private:
    QMetaObject::Connection m_connection;
    mutable std::mutex m_mutex;
    std::vector<Step> m_steps;
};
