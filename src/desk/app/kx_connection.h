// ConnectionObj: one linked server in the registry: its stored route (ConnectionEntry), its
// status and error, the error the daemon last reported, when it was last connected, the new
// shares found on it, and its two monitors (auto-connect and share), which it makes through the
// factory it is given, starts, wakes and stops. It takes each auto-connect result, stores a
// changed route, reports the result upward and records a new server package version.
// Owned by the registry through shared owners; whoever frees it stops and joins its monitors
// first (the destructor does so too, so a monitor never outlives it).
// Thread-safe: the records, statuses, times and share bookkeeping are under m_lock, a leaf held
// only around copies and stores (never around a signal, a join or a database write); the monitor
// operations may be called from any thread, and handleAutoConnResult runs on the auto-connect
// monitor's thread. Signals go out on the thread that caused them (a monitor's, for results and
// listings): connect queued where the receiver needs its own thread. The object takes no
// queued call itself, so it may be freed on any thread once its monitors are joined.
#pragma once

#include "clientdb/system_db_records.h"
#include "desk/app/monitor.h"
#include "desk/app/monitor_timing.h"
#include "wire/connection_info.h"

#include <QObject>
#include <QVector>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// What a connection object is built with.
struct ConnectionDeps {
    std::shared_ptr<MonitorClock> clock; // null: the system's steady clock
    MonitorFactory make_monitor;         // null: the real monitor threads (DefaultMonitorFactory)
};

class ConnectionObj : public QObject {
    Q_OBJECT
public:
    enum ConnectionStatus {
        CONN_STAT_CONNECTED = 0,
        CONN_STAT_CONNECTING = 1,
        CONN_STAT_PAUSE = 2,
        CONN_STAT_UNLINK = 3,
        CONN_STAT_UNKNOWN = 4,
    };
    enum ConnectionError {
        CONN_ERR_OK = 0,
        CONN_ERR_IO = -1,
        CONN_ERR_VERSION_OLD_SERVER = -2,
        CONN_ERR_VERSION_OLD_CLIENT = -3,
        CONN_ERR_VERSION = -4,
        CONN_ERR_KXID_CHANGE = -5,
        CONN_ERR_AUTH = -6,
        CONN_ERR_SSL_VERIFY_FAIL = -7,
        CONN_ERR_UNKNOWN = -8,
    };

    // Connected, no error, no new share, last connected now; both monitors made, not started.
    ConnectionObj(const ConnectionEntry& entry, ConnectionDeps deps);
    explicit ConnectionObj(ConnectionDeps deps);
    ~ConnectionObj() override;
    ConnectionObj(const ConnectionObj&) = delete;
    ConnectionObj& operator=(const ConnectionObj&) = delete;

    // --- records (copies in and out) ------------------------------------------------------------
    void clear();
    ConnectionInfo getConnectionInfo() const;
    ProxyInfo getProxyInfo() const;
    TunnelInfo getTunnelInfo() const;
    ConnectionEntry getConnectionEntryInfo() const;
    void setConnectionInfo(const ConnectionInfo& info);
    void setProxyInfo(const ProxyInfo& proxy);
    void setTunnelInfo(const TunnelInfo& tunnel);
    uint64_t getConnectionId() const;
    int getConnectionMode() const;

    // --- run-time state -------------------------------------------------------------------------
    ConnectionStatus getConnectionStatus() const;
    ConnectionError getConnectionError() const;
    void setConnectionStatus(ConnectionStatus status);
    void setConnectionError(ConnectionError error);
    ConnectionError getReportError() const;
    void setReportError(ConnectionError error);
    MonitorClock::time_point getLastConnectTime() const;
    // Now, on the object's monotonic clock.
    void setLastConnectedTime();
    MonitorClock::time_point now() const;

    // --- share monitor --------------------------------------------------------------------------
    void startShareMonitor();
    // Asks for a listing that ends with exactly one sigListShareDone.
    void wakeupShareMonitor();
    // Emits sigListShareDone at once; the listing in progress ends without a second one.
    void cancelShareMonitor();
    // Stops the share monitor and waits for its thread, without a limit.
    void terminateShareMonitor();
    // After a listing: adds the new names, drops the gone ones, and announces a change of the
    // set's emptiness with sigConnectionHasNewShare.
    void setShareNotify(const std::set<std::string>& new_names,
                        const std::set<std::string>& gone_names);
    void resetShareNotify();
    bool hasNewShare() const;

    // --- auto-connect monitor -------------------------------------------------------------------
    void startAutoConnMonitor();
    void wakeupAutoConnMonitor();
    // Kills its relay lookup, stops it and waits for its thread, without a limit.
    void terminateAutoConnMonitor();
    // 300 s for reachlet_mode "WAN" or "Reachlet", 1800 s otherwise.
    void resetAutoConnFreq();
    void setAutoConnFreq(int seconds);
    void increaseAutoConnFreq();
    int getAutoConnFreq() const;

    // A check's result with the tested route and the new package version; on the monitor's
    // thread.
    void handleAutoConnResult(int result, const ConnectionInfo& tested, const ProxyInfo& proxy,
                              const TunnelInfo& tunnel, const VersionInfo& version);
    void doVersionCheck(int result, uint64_t conn_id, const VersionInfo& version);

    Monitor& shareMonitor() { return *m_share_monitor; }
    Monitor& autoConnMonitor() { return *m_autoconn_monitor; }

signals:
    void sigListShareDone();
    void sigConnectionHasNewShare(bool has_new_share);
    void sigReportAutoConnResult(quint64 conn_id, int result);
    void sigPackageVersionCheck();
    void sigRemoveSessions(std::list<uint64_t> session_ids);
    void sigPermChangeSessions(QVector<SessionInfo> sessions);

public slots:
    void emitListShareDoneSignalIfNeed();

private:
    void makeMonitors(ConnectionDeps deps);

    std::shared_ptr<MonitorClock> m_clock; // constant after construction

    mutable std::mutex m_lock; // guards everything below up to the monitors; a leaf
    ConnectionEntry m_connection_entry;
    ConnectionStatus m_status = CONN_STAT_CONNECTED;
    ConnectionError m_error = CONN_ERR_OK;
    bool m_flag_share_notified = true; // no listing awaited
    std::set<std::string> m_new_share_set;
    bool m_has_new_share = false;
    ConnectionError m_daemon_report_err = CONN_ERR_OK;
    MonitorClock::time_point m_last_connected_time;

    // Constant after construction (the objects themselves are thread-safe).
    std::unique_ptr<Monitor> m_share_monitor;
    std::unique_ptr<Monitor> m_autoconn_monitor;
};

// The real monitors: an AutoConnMonitorThread and a ShareMonitorThread on the system's timing,
// the installed relay lookup, the user's proxy settings and the user's home folder.
MonitorFactory DefaultMonitorFactory();
