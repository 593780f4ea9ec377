// The connection object: records under its own lock, the share bookkeeping, the monitor controls,
// the auto-connect result and the package-version check.
#include "desk/app/kx_connection.h"

#include "clientdb/system_db.h"
#include "core/logger.h"

namespace {

constexpr const char* kTag = "proto_ui_debug";
constexpr int kNearFreq = 300; // routes through the relay, or over the WAN
constexpr int kFarFreq = 1800; // every other route

} // namespace

// The clock is settled first because the body reads it. The monitors are made last: the factory
// receives this object and should find its record and time already filled in.
ConnectionObj::ConnectionObj(const ConnectionEntry& entry, ConnectionDeps deps)
    : m_clock(deps.clock ? deps.clock : SystemMonitorClock()) {
    m_connection_entry = entry;
    m_last_connected_time = m_clock->now();
    makeMonitors(std::move(deps));
}

ConnectionObj::ConnectionObj(ConnectionDeps deps)
    : ConnectionObj(ConnectionEntry(), std::move(deps)) {
    clear();
}

ConnectionObj::~ConnectionObj() {
    // A monitor still running would call into this object after it is gone.
    terminateAutoConnMonitor();
    terminateShareMonitor();
}

void ConnectionObj::makeMonitors(ConnectionDeps deps) {
    const MonitorFactory make = deps.make_monitor ? deps.make_monitor : DefaultMonitorFactory();
    // The rest of the class uses both monitors without a null test, so a custom factory must
    // return one for each kind.
    m_share_monitor = make(MonitorKind::kShare, *this);
    m_autoconn_monitor = make(MonitorKind::kAutoConn, *this);
    // Direct: the slot and the relays are thread-safe, and an object that never receives an
    // event can be freed on any thread once its monitors are joined.
    connect(m_share_monitor.get(), &Monitor::sigListViewDone, this,
            &ConnectionObj::emitListShareDoneSignalIfNeed, Qt::DirectConnection);
    connect(m_share_monitor.get(), &Monitor::sigRemoveSessions, this,
            &ConnectionObj::sigRemoveSessions, Qt::DirectConnection);
    connect(m_share_monitor.get(), &Monitor::sigPermChangeSessions, this,
            &ConnectionObj::sigPermChangeSessions, Qt::DirectConnection);
}

// Only the three route records are cleared; status, errors, last connected time and share
// bookkeeping keep their values.
void ConnectionObj::clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_connection_entry.connection_info.clear();
    m_connection_entry.proxy_info.clear();
    m_connection_entry.tunnel_info.clear();
}

ConnectionInfo ConnectionObj::getConnectionInfo() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_connection_entry.connection_info;
}

ProxyInfo ConnectionObj::getProxyInfo() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_connection_entry.proxy_info;
}

TunnelInfo ConnectionObj::getTunnelInfo() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_connection_entry.tunnel_info;
}

// One lock covers the whole copy, so the three records belong together. Calling the single getters
// in turn can mix an old connection with a new proxy if a route change falls between them.
ConnectionEntry ConnectionObj::getConnectionEntryInfo() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_connection_entry;
}

void ConnectionObj::setConnectionInfo(const ConnectionInfo& info) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_connection_entry.connection_info = info;
}

void ConnectionObj::setProxyInfo(const ProxyInfo& proxy) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_connection_entry.proxy_info = proxy;
}

void ConnectionObj::setTunnelInfo(const TunnelInfo& tunnel) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_connection_entry.tunnel_info = tunnel;
}

uint64_t ConnectionObj::getConnectionId() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_connection_entry.connection_info.conn_id;
}

int ConnectionObj::getConnectionMode() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_connection_entry.connection_info.c_mode;
}

ConnectionObj::ConnectionStatus ConnectionObj::getConnectionStatus() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_status;
}

ConnectionObj::ConnectionError ConnectionObj::getConnectionError() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_error;
}

void ConnectionObj::setConnectionStatus(ConnectionStatus status) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_status = status;
}

void ConnectionObj::setConnectionError(ConnectionError error) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_error = error;
}

ConnectionObj::ConnectionError ConnectionObj::getReportError() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_daemon_report_err;
}

// Kept apart from m_error: setting either one leaves the other as it was.
void ConnectionObj::setReportError(ConnectionError error) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_daemon_report_err = error;
}

MonitorClock::time_point ConnectionObj::getLastConnectTime() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_last_connected_time;
}

void ConnectionObj::setLastConnectedTime() {
    // The clock is read before the lock is taken, so that m_lock covers nothing but the store.
    const MonitorClock::time_point now = m_clock->now();
    std::lock_guard<std::mutex> lock(m_lock);
    m_last_connected_time = now;
}

MonitorClock::time_point ConnectionObj::now() const {
    return m_clock->now();
}

// Leaves m_flag_share_notified alone. On a new object it is true, so the listing started here ends
// without sigListShareDone; wakeupShareMonitor is the call for someone who waits for that signal.
void ConnectionObj::startShareMonitor() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] connection(%d): shareMonitor start\n");
    m_share_monitor->wakeUp();
}

void ConnectionObj::wakeupShareMonitor() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] connection(%d): shareMonitor wakeup\n");
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Cleared before the wake. The other way round, a quick listing could end while the flag
        // is still true, and its done signal would be swallowed.
        m_flag_share_notified = false;
    }
    m_share_monitor->wakeUp();
}

void ConnectionObj::cancelShareMonitor() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] connection(%d): shareMonitor cancel\n");
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set before the signal, so that a listing which ends later finds the flag true and stays
        // silent. The signal itself goes out even when no listing was awaited.
        m_flag_share_notified = true;
    }
    emit sigListShareDone();
}

void ConnectionObj::terminateShareMonitor() {
    if (m_share_monitor->isRunning()) {
        m_share_monitor->stopThread();
        // Must not be reached with m_lock held: the monitor's thread may need that lock in
        // emitListShareDoneSignalIfNeed before it can end, and the two would wait for each other.
        m_share_monitor->join();
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] connection(%d): shareMonitor stopped\n");
    }
}

void ConnectionObj::emitListShareDoneSignalIfNeed() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Test and set share one locked section, so two calls at the same time cannot both emit.
        // The signal follows after the lock is released because a directly connected slot may call
        // a getter, and m_lock is not recursive.
        if (m_flag_share_notified) {
            return;
        }
        m_flag_share_notified = true;
    }
    emit sigListShareDone();
}

// From an empty set, new {a} announces true; then new {b} with gone {a} leaves {b}, still not
// empty, so nothing is sent; then gone {b} announces false. A name in both arguments ends up out,
// since erasing follows inserting.
void ConnectionObj::setShareNotify(const std::set<std::string>& new_names,
                                   const std::set<std::string>& gone_names) {
    bool changed = false;
    bool has_new = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_new_share_set.insert(new_names.begin(), new_names.end());
        for (const std::string& name : gone_names) {
            m_new_share_set.erase(name);
        }
        has_new = !m_new_share_set.empty();
        changed = has_new != m_has_new_share;
        m_has_new_share = has_new;
    }
    if (changed) {
        emit sigConnectionHasNewShare(has_new);
    }
}

// Sends no signal, so a caller that shows the mark must refresh it itself. The next new name
// counts as a change again and is announced.
void ConnectionObj::resetShareNotify() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_new_share_set.clear();
    m_has_new_share = false;
}

bool ConnectionObj::hasNewShare() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_has_new_share;
}

void ConnectionObj::startAutoConnMonitor() {
    // The interval is set before the wake, so the monitor begins with the one that suits the
    // current route.
    resetAutoConnFreq();
    m_autoconn_monitor->wakeUp();
}

void ConnectionObj::wakeupAutoConnMonitor() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] connection(%d): m_autoconn_monitor wakeup\n");
    m_autoconn_monitor->wakeUp();
}

void ConnectionObj::terminateAutoConnMonitor() {
    if (m_autoconn_monitor->isRunning()) {
        // The kill comes first so that a relay lookup in progress does not hold up the join, which
        // has no time limit. As with the share monitor, m_lock must be free here, because
        // handleAutoConnResult takes it on the thread being joined.
        m_autoconn_monitor->killAutoConn();
        m_autoconn_monitor->stopThread();
        m_autoconn_monitor->join();
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] connection(%d): m_autoconn_monitor stopped\n");
    }
}

void ConnectionObj::resetAutoConnFreq() {
    // getConnectionInfo returns a copy and has released the lock before the monitor is called. The
    // match is exact: "WAN" gives 300, but "wan" gives 1800.
    const std::string mode = getConnectionInfo().reachlet_mode.str();
    m_autoconn_monitor->setFreq(mode == "WAN" || mode == "Reachlet" ? kNearFreq : kFarFreq);
}

void ConnectionObj::setAutoConnFreq(int seconds) {
    m_autoconn_monitor->setFreq(seconds);
}

void ConnectionObj::increaseAutoConnFreq() {
    m_autoconn_monitor->increaseFreq();
}

int ConnectionObj::getAutoConnFreq() const {
    return m_autoconn_monitor->getFreq();
}

void ConnectionObj::handleAutoConnResult(int result, const ConnectionInfo& tested,
                                         const ProxyInfo& proxy, const TunnelInfo& tunnel,
                                         const VersionInfo& version) {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] connection(%d): handleAutoConnResult %d\n", result);
    // Read before the tested route replaces the record, so the signal and the version row carry
    // the id this object had when the result came in.
    const uint64_t conn_id = getConnectionId();
    if (result == AC_CONNECTION_CHANGE) {
        {
            // All three records change under one lock, so getConnectionEntryInfo cannot return
            // half of the old route and half of the new one.
            std::lock_guard<std::mutex> lock(m_lock);
            m_connection_entry.tunnel_info = tunnel;
            m_connection_entry.connection_info = tested;
            m_connection_entry.proxy_info = proxy;
        }
        // The database reads the row's id back into the record: a copy keeps ours.
        ConnectionInfo stored = tested;
        // A failed write is only logged: the object already uses the new route, and the result is
        // still reported below.
        if (SystemDB::updateConnectionEntry(stored, proxy, tunnel) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] connection(%d): cannot store the new route of connection %llu\n",
                    static_cast<unsigned long long>(conn_id));
        }
    }
    // Sent after the route is stored, so a receiver that reads this object finds the new one. It
    // is sent for every result, changed or not.
    emit sigReportAutoConnResult(conn_id, result);
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] connection(%d): version_info.build_number:[%ld] version_info.major:[%d] "
            "version_info.minor:[%d]\n",
            static_cast<long>(version.build_number), version.major, version.minor);
    // Build number 0 counts as no version received. The comparison is with the tested route, not
    // the stored record: tested 100 and received 100 does nothing, received 120 goes on to
    // doVersionCheck.
    if (version.build_number != 0 && version.build_number != tested.version_info.build_number) {
        doVersionCheck(result, conn_id, version);
    }
}

// Only these three results let the version be recorded; after any other the call returns with
// database and record untouched.
void ConnectionObj::doVersionCheck(int result, uint64_t conn_id, const VersionInfo& version) {
    if (result != AC_NOCHANGE && result != AC_CONNECTION_CHANGE &&
        result != AC_VERSION_UNSUPPORT_OLD_CLIENT) {
        return;
    }
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] connection(%d): Set package version:[%ld],major:[%d],minor:[%d] to "
            "connection %llu\n",
            static_cast<long>(version.build_number), version.major, version.minor,
            static_cast<unsigned long long>(conn_id));
    if (SystemDB::setPackageVersion(conn_id, version) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] connection(%d): Failed to setPackageVersion for conn_id '%llu'.\n",
                static_cast<unsigned long long>(conn_id));
        // Leaving here keeps the old version in the record and sends no signal, so memory does not
        // run ahead of the database.
        return;
    }
    {
        // The next check compares with what is stored now, so one build is announced once.
        std::lock_guard<std::mutex> lock(m_lock);
        m_connection_entry.connection_info.version_info = version;
    }
    // Comes after the record is updated and the lock released, so a directly connected slot can
    // read the new version through getConnectionInfo without blocking.
    emit sigPackageVersionCheck();
}
