// The registry: members, queries, status arbitration, state changes, pause and resume, and the
// monitor controls. Joins happen only after the registry's locks are released (invariant 1).
#include "desk/app/kx_manager.h"

#include "clientdb/system_db.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "desk/app/choose_folder_steps.h"
#include "desk/app/failed_file_text.h"
#include "desk/app/ui_server_requests.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"

#include <chrono>

namespace {

// Passed as the tag of each ORV_LOG call in this code, so the registry's messages can be picked
// out together.
constexpr const char* kTag = "daemon_mgr_debug";
// Compared with a strict "greater than" in handleConnectionStatusChanged: a gap of exactly 30 s
// still counts as connecting, and 31 s counts as lost.
constexpr auto kLostAfter = std::chrono::seconds(30);

// uint64_t is unsigned long on some platforms and unsigned long long on others, and a variadic
// call does not convert between them. The cast makes the argument match %llu everywhere.
unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// Pause-all and resume-all leave the stored status and error of such a server alone. CONN_ERR_IO
// is not among them: it reads as KX_STATUS_CONNECTING, so an unreachable server is paused and
// resumed like a working one.
bool isConnectionLevelStatus(KXManager::KXStatus s) {
    return KXManager::isConnectionError(s) || s == KXManager::KX_STATUS_NO_SESSION;
}

// Stops both monitors and waits for their threads; the relay lookup is killed first.
void stopBoth(ConnectionObj& conn) {
    // Call this with m_conn_lock and m_sess_lock released. A monitor thread may be inside a
    // directly connected slot that wants one of them, and waiting for that thread while holding
    // the lock would deadlock. m_control_lock is held during most of these waits, so a slot run
    // directly on a monitor thread must not call a method that takes it.
    conn.terminateAutoConnMonitor();
    conn.terminateShareMonitor();
}

} // namespace

// The language makes the first call safe from several threads at once. The instance is destroyed
// at program exit, and its destructor then stops whatever monitors still run.
KXManager& KXManager::getInstance() {
    static KXManager instance;
    return instance;
}

// The dependencies are kept because makeConnection hands them to each ConnectionObj it builds
// later.
KXManager::KXManager(ConnectionDeps deps) : m_deps(std::move(deps)) {}

// Done in the destructor body, while the maps, the locks and the signal relays still exist,
// because a monitor thread may go on emitting until it has been joined.
KXManager::~KXManager() {
    clearKXPools();
}

// The custom deleter means that dropping the last ConnPtr can block on two threads. A pointer that
// may be the last owner therefore has to outlive the registry lock guards around it.
KXManager::ConnPtr KXManager::makeConnection(const ConnectionEntry& entry) {
    // Invariant 2: whoever drops the last owner frees the object after its monitors are joined.
    return ConnPtr(new ConnectionObj(entry, m_deps), [](ConnectionObj* conn) {
        // This often runs a second time, after an explicit stopBoth by the method that removed the
        // connection, so the two terminate calls have to accept monitors that are already stopped.
        stopBoth(*conn);
        delete conn;
    });
}

// The caller holds m_conn_lock. The result is a shared copy, or null for an unknown id; it does
// not log, so each caller decides whether a miss is worth a message.
KXManager::ConnPtr KXManager::findConnection(uint64_t conn_id) const {
    auto it = m_connection_map.find(conn_id);
    return it == m_connection_map.end() ? nullptr : it->second;
}

// For callers that will wait for a thread: the lock covers just the lookup, and the returned
// shared pointer keeps the object alive after the lock is gone, even if the connection is unlinked
// meanwhile.
KXManager::ConnPtr KXManager::takeConnection(uint64_t conn_id) const {
    std::lock_guard<std::mutex> lock(m_conn_lock);
    return findConnection(conn_id);
}

// Stops the connections one after another, so the waits add up. Callers collect the pointers under
// the registry locks and call this once those are released.
void KXManager::stopMonitors(const std::vector<ConnPtr>& conns) {
    for (const ConnPtr& conn : conns) {
        stopBoth(*conn);
    }
}

// Without a text before the id the miss stays silent, which is what callers get by passing {}.
// With "session id " and " not found", id 7 is logged as "session id 7 not found". Any level other
// than L_ERR is written as INFO.
void KXManager::Missing::log(uint64_t id) const {
    if (before == nullptr) {
        return;
    }
    if (level == Logger::L_ERR) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] kx-manager(%d): %s%llu%s\n", before, ull(id), after);
    } else {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] kx-manager(%d): %s%llu%s\n", before, ull(id), after);
    }
}

// Runs f under m_conn_lock. The mutex is not recursive, so f must use the Internal helpers and not
// the public methods that lock it again, and it must not wait for a monitor thread. For an unknown
// id f does not run, the result is -1, and whatever f would have filled in keeps its old value.
template <typename F>
int KXManager::onConnection(uint64_t conn_id, const Missing& missing, F&& f) {
    std::lock_guard<std::mutex> lock(m_conn_lock);
    const ConnPtr conn = findConnection(conn_id);
    if (!conn) {
        missing.log(conn_id);
        return -1;
    }
    // The local pointer cannot be the last owner here: the map still holds one and cannot change
    // while the lock is held. Releasing it at the end of the method therefore joins nothing.
    f(*conn);
    return 0;
}

// The session counterpart of onConnection, under m_sess_lock. The map is the sole owner of a
// SessionObj, so the reference given to f is valid just during the call and must not be kept.
template <typename F>
int KXManager::onSession(uint64_t sess_id, const Missing& missing, F&& f) {
    std::lock_guard<std::mutex> lock(m_sess_lock);
    auto it = m_session_map.find(sess_id);
    if (it == m_session_map.end()) {
        missing.log(sess_id);
        return -1;
    }
    f(*it->second);
    return 0;
}

// --- members --------------------------------------------------------------------------------

void KXManager::addConnectionMember(const ConnectionEntry& entry) {
    const uint64_t id = entry.connection_info.conn_id;
    // Built before any lock is taken and declared before the guards. Locals are destroyed in
    // reverse order, so on the duplicate path the object is freed after both locks have been
    // released.
    ConnPtr conn = makeConnection(entry);
    // Held until the monitors are started. Otherwise a pause could run between the insertion and
    // the start: it would stop monitors that do not run yet, and this method would then start them
    // on a paused server.
    std::lock_guard<std::mutex> control(m_control_lock);
    bool paused = false;
    {
        std::lock_guard<std::mutex> lock(m_conn_lock);
        // The test and the insertion share one lock scope, so two adds with the same id cannot
        // both pass. The first entry wins.
        if (m_connection_map.count(id) != 0) {
            // Invariant 4.
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] kx-manager(%d): connection id %llu is already registered; the new "
                    "entry for %s is dropped\n",
                    ull(id), entry.connection_info.server_name.c_str());
            return; // conn was never started: dropping it joins nothing
        }
        m_connection_map[id] = conn;
        // Invariant 8: a server the user paused comes back paused, its monitors left stopped.
        paused = m_paused_by_user.count(id) != 0;
        if (paused) {
            setConnectionStatusInternal(*conn, ConnectionObj::CONN_STAT_PAUSE);
        }
    }
    // Passed on at once, on the emitting thread; the registry's own receivers pick their
    // connection type.
    connect(conn.get(), &ConnectionObj::sigListShareDone, this, &KXManager::sigListShareDone,
            Qt::DirectConnection);
    // All relays are connected before a monitor starts, so no early result is lost. They are
    // connected for a paused server too, because the resume starts the monitors without connecting
    // anything.
    connect(conn.get(), &ConnectionObj::sigReportAutoConnResult, this,
            &KXManager::sigReportAutoConnResult, Qt::DirectConnection);
    connect(conn.get(), &ConnectionObj::sigRemoveSessions, this, &KXManager::sigRemoveSessions,
            Qt::DirectConnection);
    connect(conn.get(), &ConnectionObj::sigPackageVersionCheck, this,
            &KXManager::sigPackageVersionCheck, Qt::DirectConnection);
    connect(conn.get(), &ConnectionObj::sigPermChangeSessions, this,
            &KXManager::sigPermChangeSessions, Qt::DirectConnection);
    connect(conn.get(), &ConnectionObj::sigConnectionHasNewShare, this,
            &KXManager::sigConnectionHasNewShare, Qt::DirectConnection);
    if (paused) {
        return;
    }
    // The automatic connection check runs for a linked entry; the share monitor starts in either
    // case.
    if (entry.connection_info.linked != 0) {
        conn->startAutoConnMonitor();
    }
    conn->startShareMonitor();
}

// Replaces the connection data of a registered server. An unknown id is ignored without a message,
// and nothing is written to SystemDB here.
void KXManager::updateConnectionMember(const ConnectionEntry& entry) {
    const uint64_t id = entry.connection_info.conn_id;
    std::lock_guard<std::mutex> control(m_control_lock);
    ConnPtr conn;
    bool paused = false;
    {
        std::lock_guard<std::mutex> lock(m_conn_lock);
        conn = findConnection(id);
        // The flag is read under m_conn_lock but used after it is released. It stays true to the
        // set because the methods that change the set also need m_control_lock, which is held
        // until the end.
        paused = m_paused_by_user.count(id) != 0;
    }
    if (!conn) {
        return;
    }
    // The monitors are stopped before the three setters run, so no monitor thread works with a mix
    // of old and new connection, proxy and tunnel data.
    stopBoth(*conn);
    conn->setConnectionInfo(entry.connection_info);
    conn->setProxyInfo(entry.proxy_info);
    conn->setTunnelInfo(entry.tunnel_info);
    if (paused) {
        return; // invariant 8: the resume starts them
    }
    conn->startShareMonitor();
    conn->startAutoConnMonitor();
}

// Keeps the first entry when the id is already taken. The connection the session belongs to is not
// looked up, so sessions and connections can be added in either order.
void KXManager::addSessionMember(const SessionInfo& info) {
    std::lock_guard<std::mutex> lock(m_sess_lock);
    if (m_session_map.count(info.session_id) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] kx-manager(%d): session id %llu is already registered; the new entry "
                "for %s is dropped\n",
                ull(info.session_id), EscapeForLog(info.share_name).c_str());
        return;
    }
    m_session_map[info.session_id] = std::make_unique<SessionObj>(info);
}

// An unknown id erases nothing and is no error. The session's stored state in SystemDB is not
// touched here.
void KXManager::deleteSessionMember(uint64_t sess_id) {
    std::lock_guard<std::mutex> lock(m_sess_lock);
    m_session_map.erase(sess_id);
}

void KXManager::handleUnlinkConnection(uint64_t conn_id, std::list<uint64_t>& sess_ids) {
    std::lock_guard<std::mutex> control(m_control_lock);
    ConnPtr conn;
    {
        // Where locks are nested, the order is m_control_lock, then m_conn_lock, then m_sess_lock.
        // Taking them in another order in a new method could deadlock with the ones here.
        std::lock_guard<std::mutex> c(m_conn_lock);
        std::lock_guard<std::mutex> s(m_sess_lock);
        auto it = m_connection_map.find(conn_id);
        if (it != m_connection_map.end()) {
            // Moved out before the erase, so that erasing the map entry cannot free the last owner
            // and with it wait for the monitors under the locks.
            conn = std::move(it->second);
            m_connection_map.erase(it);
        }
        // Forgotten even when the connection was not found. A server added later with the same id
        // then does not come up paused because of its predecessor.
        m_paused_by_user.erase(conn_id);
        // Ids are appended in ascending order and the caller's list is not cleared first. If
        // sessions 3, 4 and 5 belong to connections 1, 2 and 1, unlinking 1 appends 3 and 5 and
        // leaves 4. The iterator returned by erase replaces the one just invalidated.
        for (auto s_it = m_session_map.begin(); s_it != m_session_map.end();) {
            if (s_it->second->getBelongConnId() == conn_id) {
                sess_ids.push_back(s_it->first);
                s_it = m_session_map.erase(s_it);
            } else {
                ++s_it;
            }
        }
    }
    // Invariant 1: joined with no registry lock held; freed when conn goes.
    if (conn) {
        stopBoth(*conn);
    }
}

// Empties the registry. m_paused_by_user is left as it is, so servers loaded again afterwards
// through addConnectionMember still come back paused.
void KXManager::clearKXPools() {
    std::lock_guard<std::mutex> control(m_control_lock);
    std::map<uint64_t, ConnPtr> conns;
    std::map<uint64_t, std::unique_ptr<SessionObj>> sessions;
    {
        std::lock_guard<std::mutex> c(m_conn_lock);
        std::lock_guard<std::mutex> s(m_sess_lock);
        // Swapping moves the contents into locals in constant time, so the locks are held briefly
        // and other callers at once see an empty registry, while the objects live on for the joins
        // below.
        conns.swap(m_connection_map);
        sessions.swap(m_session_map);
    }
    // Monitors still running (no shutdownAll before, or a second port report) are stopped here.
    for (auto& [id, conn] : conns) {
        stopBoth(*conn);
    }
}

// Stops the monitors but leaves the members in the maps; clearKXPools is what removes them. Each
// connection is stored as connected without error and each session as stopped without error, which
// also overwrites earlier errors.
void KXManager::shutdownAll() {
    std::lock_guard<std::mutex> control(m_control_lock);
    std::vector<ConnPtr> to_stop;
    {
        std::lock_guard<std::mutex> c(m_conn_lock);
        std::lock_guard<std::mutex> s(m_sess_lock);
        // The program ends: a pause lasts as long as the program, as the stored states say.
        m_paused_by_user.clear();
        // The pause set has to be empty by now: with an id still in it, shownStatus would turn
        // CONN_STAT_CONNECTED back into CONN_STAT_PAUSE and the pause would be stored.
        for (auto& [id, conn] : m_connection_map) {
            to_stop.push_back(conn);
            setConnectionStatusInternal(*conn, ConnectionObj::CONN_STAT_CONNECTED);
            setConnectionErrorInternal(*conn, ConnectionObj::CONN_ERR_OK);
        }
        for (auto& [id, sess] : m_session_map) {
            setSessionStatusInternal(*sess, SessionObj::SESSION_STAT_STOP);
            setSessionErrorInternal(*sess, SessionObj::SESSION_ERR_OK);
        }
    }
    stopMonitors(to_stop);
}

bool KXManager::isConnectionPoolEmpty() {
    std::lock_guard<std::mutex> lock(m_conn_lock);
    return m_connection_map.empty();
}

// --- queries --------------------------------------------------------------------------------

int KXManager::getConnectionInfoByConnId(uint64_t conn_id, ConnectionEntry& entry) {
    // The entry is a copy taken under the lock, so the caller can use it freely afterwards. On -1
    // it keeps its old content, and the miss is not logged.
    return onConnection(conn_id, {},
                        [&](ConnectionObj& conn) { entry = conn.getConnectionEntryInfo(); });
}

// A linear search in ascending order of connection id: if two connections carried the same kx_id,
// the one with the lower id would be returned. The entry is written on a match and untouched on
// -1.
int KXManager::getConnectionInfoByKXID(const ustring& kx_id, ConnectionEntry& entry) {
    std::lock_guard<std::mutex> lock(m_conn_lock);
    for (const auto& [id, conn] : m_connection_map) {
        ConnectionEntry e = conn->getConnectionEntryInfo();
        if (e.connection_info.kx_id == kx_id) {
            entry = std::move(e);
            return 0;
        }
    }
    return -1;
}

int KXManager::getSessionInfoBySessId(uint64_t sess_id, SessionInfo& info) {
    return onSession(sess_id, {}, [&](SessionObj& sess) { info = sess.getSessionEntryInfo(); });
}

int KXManager::getSessionListByConnId(uint64_t conn_id, std::list<SessionInfo>& list) {
    std::lock_guard<std::mutex> c(m_conn_lock);
    std::lock_guard<std::mutex> s(m_sess_lock);
    // Tells an unknown connection (-1) from one that has no sessions (0 with nothing added).
    // Matches are appended to whatever the list already holds.
    if (!findConnection(conn_id)) {
        return -1;
    }
    for (const auto& [id, sess] : m_session_map) {
        if (sess->getBelongConnId() == conn_id) {
            list.push_back(sess->getSessionEntryInfo());
        }
    }
    return 0;
}

// Adds up the queued files of the connection's sessions. The result is 0 for an unknown id as
// well, and also while the work is not known yet, so ask isSyncFileCntKnown before showing it.
uint32_t KXManager::getSyncFileCntByConnection(uint64_t conn_id) {
    std::lock_guard<std::mutex> lock(m_sess_lock);
    uint32_t total = 0;
    for (const auto& [id, sess] : m_session_map) {
        if (sess->getBelongConnId() == conn_id) {
            total += sess->m_sync_count;
        }
    }
    return total;
}

bool KXManager::isSyncFileCntKnown(uint64_t conn_id) {
    std::lock_guard<std::mutex> lock(m_sess_lock);
    bool any = false;
    for (const auto& [id, sess] : m_session_map) {
        if (sess->getBelongConnId() != conn_id) {
            continue;
        }
        any = true;
        // The daemon reads a share syncing with nothing queued only before its first pull and
        // rescan: what there is to do is not known yet.
        if (sess->m_status == SessionObj::SESSION_STAT_SYNCING && sess->m_sync_count == 0) {
            return false;
        }
    }
    // False for a connection without sessions. One session that is syncing with a count of 0 is
    // enough to make the total unknown: with counts 5 and 0, both syncing, the answer is false
    // although the sum is 5.
    return any;
}

// The locking entry point. The Internal variant takes no lock because getSystemStatus, pause and
// resume call it once per connection with both locks already held, and locking again would
// deadlock.
int KXManager::getKXStatusByConnId(uint64_t conn_id, KXStatus& status, bool& all_error) {
    std::lock_guard<std::mutex> c(m_conn_lock);
    std::lock_guard<std::mutex> s(m_sess_lock);
    if (getKXStatusByConnIdInternal(conn_id, status, all_error) != 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] kx-manager(%d): get KX status failed for conn id %llu\n", ull(conn_id));
        return -1;
    }
    return 0;
}

// Decides in three steps: the connection error, then the connection status, then the sessions. The
// error has to come first because handleConnectionError stores CONN_STAT_PAUSE beside each error;
// asked the other way round, a refused log-in would read as a pause. all_error is written just
// when sessions are arbitrated, so callers initialise it.
int KXManager::getKXStatusByConnIdInternal(uint64_t conn_id, KXStatus& status, bool& all_error) {
    const ConnPtr conn = findConnection(conn_id);
    if (!conn) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] kx-manager(%d): connection id %llu is not found\n",
                ull(conn_id));
        return -1;
    }
    switch (conn->getConnectionError()) {
    case ConnectionObj::CONN_ERR_IO:
        // An unreachable server shares this status with one still being reached. Callers that must
        // tell them apart, such as getSystemStatus and KXStatusToDetailString, look at the
        // connection error again.
        status = KX_STATUS_CONNECTING;
        return 0;
    case ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL:
        status = KX_STATUS_SSL_VERIFY_FAIL;
        return 0;
    case ConnectionObj::CONN_ERR_AUTH:
        status = KX_STATUS_AUTH_ERR;
        return 0;
    case ConnectionObj::CONN_ERR_KXID_CHANGE:
        status = KX_STATUS_KXID_CHANGED_ERR;
        return 0;
    case ConnectionObj::CONN_ERR_VERSION:
        status = KX_STATUS_VERSION_ERR;
        return 0;
    case ConnectionObj::CONN_ERR_VERSION_OLD_CLIENT:
        status = KX_STATUS_VERSION_OLD_CLIENT_ERR;
        return 0;
    case ConnectionObj::CONN_ERR_VERSION_OLD_SERVER:
        status = KX_STATUS_VERSION_OLD_SERVER_ERR;
        return 0;
    // CONN_ERR_OK and any error not listed above are left to the connection status.
    default:
        break;
    }
    switch (conn->getConnectionStatus()) {
    case ConnectionObj::CONN_STAT_PAUSE:
        status = KX_STATUS_PAUSE;
        return 0;
    case ConnectionObj::CONN_STAT_CONNECTING: {
        // A share stopped with an error says so while the server is still being reached: the
        // daemon does not reach a server none of whose shares it runs.
        const KXStatus sessions = SessionArbitrationByConnId(conn_id, all_error);
        // With one share over quota and no other error this gives KX_STATUS_QUOTA_ERR; with the
        // shares merely syncing or up to date it stays KX_STATUS_CONNECTING.
        status = isKXStatusError(sessions) ? sessions : KX_STATUS_CONNECTING;
        return 0;
    }
    case ConnectionObj::CONN_STAT_UNLINK:
        status = KX_STATUS_NO_SESSION;
        return 0;
    default:
        status = SessionArbitrationByConnId(conn_id, all_error);
        return 0;
    }
}

// Folds the sessions of one connection into a single status; the caller holds m_sess_lock. Three
// sessions with errors QUOTA, QUOTA and OK give KX_STATUS_QUOTA_ERR with all_error false (3
// sessions, 2 stopped). QUOTA and DISKFULL give KX_STATUS_ABNORMAL_ERR with all_error true (2 and
// 2).
KXManager::KXStatus KXManager::SessionArbitrationByConnId(uint64_t conn_id, bool& all_error) {
    int count = 0;
    int error_count = 0;
    int stopped_count = 0; // of the errors, those that stop the share (not files set aside)
    bool all_uptodate = true;
    bool same_error = true;
    SessionObj::SessionError first_error = SessionObj::SESSION_ERR_OK;
    for (const auto& [id, sess] : m_session_map) {
        if (sess->getBelongConnId() != conn_id) {
            continue;
        }
        ++count;
        if (sess->m_status != SessionObj::SESSION_STAT_UPTODATE) {
            all_uptodate = false;
        }
        if (sess->m_error != SessionObj::SESSION_ERR_OK) {
            // The first error is the yardstick, and the raw session errors are compared, not the
            // statuses they map to. READ_ONLY beside PERMISSION therefore counts as different and
            // reads as abnormal, though each alone maps to KX_STATUS_PERMISSION_ERR.
            if (error_count == 0) {
                first_error = sess->m_error;
            } else if (sess->m_error != first_error) {
                same_error = false;
            }
            ++error_count;
            if (sess->m_error != SessionObj::SESSION_ERR_FILES_SET_ASIDE) {
                ++stopped_count;
            }
        }
    }
    // Returns before all_error is written: with no sessions, 0 == 0 would otherwise claim that all
    // of them are stopped.
    if (count == 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] kx-manager(%d): no session existed in this connection id %llu\n",
                ull(conn_id));
        return KX_STATUS_NO_SESSION;
    }
    // A share that syncs with files set aside still hears of its server.
    all_error = count == stopped_count;
    // Without errors, each session has to be up to date for the server to read so. Any other
    // session status, a pause or a stop included, makes it read as syncing.
    if (error_count == 0) {
        return all_uptodate ? KX_STATUS_UPTODATE : KX_STATUS_SYNCING;
    }
    return same_error ? SessionErrorToKXStatus(first_error) : KX_STATUS_ABNORMAL_ERR;
}

// Reduces all servers to the one state of the tray, in this order: error, unreachable, then the
// active servers, then pause. A server in error, an unreachable one and a paused one together show
// the error; a paused one beside a syncing one shows syncing.
SystemInfoManager::SystemStatus KXManager::getSystemStatus() {
    std::lock_guard<std::mutex> c(m_conn_lock);
    std::lock_guard<std::mutex> s(m_sess_lock);
    int errors = 0;
    int disk_full = 0; // of the errors, the local disk's being full
    int paused = 0;
    int active = 0;
    int unreachable = 0;
    // The larger enumerator wins among active servers, so the order of the values in KXStatus
    // decides what shows when one server syncs and another connects. Reordering that enum changes
    // the tray.
    int highest = KX_STATUS_UPTODATE;
    for (const auto& [id, conn] : m_connection_map) {
        KXStatus status = KX_STATUS_UPTODATE;
        bool all_error = false;
        if (getKXStatusByConnIdInternal(id, status, all_error) != 0 ||
            status == KX_STATUS_NO_SESSION) {
            // A server without shares counts neither as active nor as paused. If there are no
            // others, the result is SYS_DISABLE.
            continue;
        }
        // Asked before the status, since this error reads as KX_STATUS_CONNECTING and the server
        // would otherwise be counted as active.
        if (conn->getConnectionError() == ConnectionObj::CONN_ERR_IO) {
            ++unreachable; // an attempt failed: more than "connecting"
        } else if (isKXStatusError(status)) {
            ++errors;
            // Two servers in error, both with a full local disk, give 2 == 2 and the disk message;
            // if one of them has a refused log-in instead, 1 differs from 2 and the general error
            // shows.
            disk_full += status == KX_STATUS_LOCAL_DISKFULL_ERR ? 1 : 0;
        } else if (status == KX_STATUS_PAUSE) {
            ++paused;
        } else {
            ++active;
            highest = std::max<int>(highest, status);
        }
    }
    // An error wins over a pause: a paused server beside one in error must not hide the error.
    if (errors > 0) {
        // A full disk alone has a row of its own that says what to do; beside another error the
        // tray says only that something is wrong, and the control centre tells each apart.
        return disk_full == errors ? SystemInfoManager::SYS_ERR_LOCAL_DISKFULL
                                   : SystemInfoManager::SYS_ERR_ABNORMAL;
    }
    if (unreachable > 0) {
        return SystemInfoManager::SYS_ERR_UNREACHABLE;
    }
    // A pause shows just when no server is active; with neither active nor paused servers there is
    // nothing to report on.
    if (active == 0) {
        return paused > 0 ? SystemInfoManager::SYS_PAUSE : SystemInfoManager::SYS_DISABLE;
    }
    if (highest == KX_STATUS_SYNCING) {
        return SystemInfoManager::SYS_SYNCING;
    }
    // Servers whose attempt has failed were counted above, so this is the state of servers still
    // being reached.
    if (highest == KX_STATUS_CONNECTING) {
        return SystemInfoManager::SYS_ERR_IO;
    }
    return SystemInfoManager::SYS_UPTODATE;
}

// The short text: all errors share one wording, and KXStatusToDetailString tells them apart. A
// value outside the known statuses gives an empty string.
QString KXManager::KXStatusToString(KXStatus status) {
    switch (status) {
    case KX_STATUS_UPTODATE:
        return StrTable::LoadStr(StrTable::tray_uptodate);
    case KX_STATUS_CONNECTING:
        return StrTable::LoadStr(StrTable::msg_linking) + "...";
    case KX_STATUS_PAUSE:
        return StrTable::LoadStr(StrTable::tray_status_paused);
    case KX_STATUS_SYNCING:
        return StrTable::LoadStr(StrTable::try_syncing) + "...";
    case KX_STATUS_NO_SESSION:
        return StrTable::LoadStr(StrTable::title_standby);
    default:
        return isKXStatusError(status) ? StrTable::LoadStr(StrTable::notify_abnormal_short)
                                       : QString();
    }
}

// Call this with no registry lock held: it looks up folder problems, the connection error and the
// file count through methods that each take a lock themselves.
QString KXManager::KXStatusToDetailString(KXStatus status, uint64_t conn_id) {
    // A share stopped because of its local folder says which folder and what to do, whatever
    // status the server's sessions arbitrate to.
    if (isKXStatusError(status) && !isConnectionError(status)) {
        // Skipped for connection errors, where the server's own problem is the one to name. When
        // no local cause is found, the switch below falls back to the text for the status.
        const QString local = localFolderProblem(conn_id);
        if (!local.isEmpty()) {
            return local;
        }
    }
    switch (status) {
    case KX_STATUS_UPTODATE:
        return StrTable::LoadStr(StrTable::status_desc_uptodate);
    case KX_STATUS_CONNECTING: {
        // Stays at CONN_ERR_OK if the connection is no longer registered, which then gives the
        // ordinary linking text.
        ConnectionObj::ConnectionError error = ConnectionObj::CONN_ERR_OK;
        (void)onConnection(conn_id, {},
                           [&](ConnectionObj& conn) { error = conn.getConnectionError(); });
        return StrTable::LoadStr(error == ConnectionObj::CONN_ERR_IO
                                     ? StrTable::status_desc_unreachable
                                     : StrTable::status_desc_linking);
    }
    case KX_STATUS_PAUSE:
        return StrTable::LoadStr(StrTable::status_desc_pause);
    case KX_STATUS_SYNCING: {
        // What is left to do, or no count while it is not known yet (never "0 files").
        if (conn_id == 0 || !isSyncFileCntKnown(conn_id)) {
            return StrTable::LoadStr(StrTable::msg_progress);
        }
        return StrTable::LoadStr(StrTable::status_desc_syncing)
            .replace("%1", QString::number(getSyncFileCntByConnection(conn_id)));
    }
    case KX_STATUS_SSL_VERIFY_FAIL:
        // Edit connection shows the certificate offered (beside the accepted one) and asks.
        return StrTable::LoadStr(StrTable::status_desc_ssl_check);
    case KX_STATUS_AUTH_ERR:
        // The server no longer takes the stored log-in: the only way on is to sign in again.
        return StrTable::LoadStr(StrTable::status_desc_auth_sign_in);
    case KX_STATUS_VERSION_ERR:
        return StrTable::LoadStr(StrTable::status_desc_version_short);
    case KX_STATUS_PERMISSION_ERR:
        return StrTable::LoadStr(StrTable::status_desc_perm_short);
    case KX_STATUS_QUOTA_ERR:
        return StrTable::LoadStr(StrTable::status_desc_quotafull);
    case KX_STATUS_DISKFULL_ERR:
        return StrTable::LoadStr(StrTable::status_desc_diskfull);
    case KX_STATUS_ABNORMAL_ERR:
        return StrTable::LoadStr(StrTable::status_desc_abnormal_short);
    case KX_STATUS_VERSION_OLD_SERVER_ERR:
        return StrTable::LoadStr(StrTable::status_desc_errversion_server);
    case KX_STATUS_VERSION_OLD_CLIENT_ERR:
        return StrTable::LoadStr(StrTable::status_desc_errversion_client);
    case KX_STATUS_KXID_CHANGED_ERR:
        return StrTable::LoadStr(StrTable::status_desc_kx_changed);
    case KX_STATUS_LOCAL_DISKFULL_ERR:
        return StrTable::LoadStr(StrTable::status_desc_localdisk_full);
    case KX_STATUS_NO_SESSION:
        return StrTable::LoadStr(StrTable::desc_inactive);
    default:
        return QString();
    }
}

// Returns the first problem in order of session id, not a list of all. Within one session a held
// folder comes before files set aside, and an empty result tells the caller to use its own text.
QString KXManager::localFolderProblem(uint64_t conn_id) {
    std::lock_guard<std::mutex> lock(m_sess_lock);
    for (const auto& [id, sess] : m_session_map) {
        if (sess->getBelongConnId() != conn_id) {
            continue;
        }
        if (QString text = heldFolderText(*sess); !text.isEmpty()) {
            return WithChooseFolderSteps(text);
        }
        if (sess->m_error == SessionObj::SESSION_ERR_FILES_SET_ASIDE) {
            FileEvent failed;
            // The error can be set while the list has no entry for this session. The search then
            // goes on with the next session.
            if (SystemInfoManager::getErrorFileList().firstOf(id, failed)) {
                return FailedFileText(
                    failed, QString::fromUtf8(sess->m_session_info.sync_folder.c_str()));
            }
        }
    }
    return {};
}

// Looks through the sessions of all servers and returns the bare sentence, without the steps for
// choosing a folder that localFolderProblem adds.
QString KXManager::heldShareProblem() {
    std::lock_guard<std::mutex> lock(m_sess_lock);
    for (const auto& [id, sess] : m_session_map) {
        if (QString text = heldFolderText(*sess); !text.isEmpty()) {
            return text;
        }
    }
    return {};
}

// Returns a text for errors that concern the local folder or a refused share, and an empty string
// for the rest, which callers take as "not held". The caller holds m_sess_lock, since the session
// is read in place.
QString KXManager::heldFolderText(const SessionObj& sess) {
    const QString folder = QString::fromUtf8(sess.m_session_info.sync_folder.c_str());
    switch (sess.m_error) {
    case SessionObj::SESSION_ERR_SYNCFOLDER_MISS:
        return StrTable::LoadStr(StrTable::status_desc_folder_missing).arg(folder);
    case SessionObj::SESSION_ERR_READ_ONLY:
        return StrTable::LoadStr(StrTable::status_desc_folder_read_only).arg(folder);
    case SessionObj::SESSION_ERR_SYNCFOLDER_REPLACED:
        return StrTable::LoadStr(StrTable::status_desc_folder_replaced).arg(folder);
    case SessionObj::SESSION_ERR_SYNCFOLDER_EMPTY:
        return StrTable::LoadStr(StrTable::status_desc_folder_empty).arg(folder);
    case SessionObj::SESSION_ERR_MEDIUM_MISSING:
        return StrTable::LoadStr(StrTable::status_desc_folder_medium_missing).arg(folder);
    case SessionObj::SESSION_ERR_UNKNOWN:
        // Both values go into one arg call, which fills the placeholders in a single pass. With
        // two chained calls, a share name containing "%2" would itself be replaced by the folder.
        return StrTable::LoadStr(StrTable::status_desc_share_refused)
            .arg(QString::fromUtf8(sess.m_session_info.share_name.c_str()), folder);
    default:
        return {};
    }
}

// Pairs a small and a large icon. A server that cannot be reached gets the connection icon and not
// the error one, because its status is KX_STATUS_CONNECTING; KX_STATUS_NO_SESSION ends in the
// disabled icon.
KXManager::ImageType KXManager::getIconTypeByStatus(KXStatus status) {
    switch (status) {
    case KX_STATUS_UPTODATE:
        return ImageType(DPIinfo::STATUS_S_DONE, DPIinfo::STATUS_L_DONE);
    case KX_STATUS_CONNECTING:
        return ImageType(DPIinfo::STATUS_S_CONNECTION, DPIinfo::STATUS_L_CONNECTION);
    case KX_STATUS_PAUSE:
        return ImageType(DPIinfo::STATUS_S_PAUSE, DPIinfo::STATUS_L_PAUSE);
    case KX_STATUS_SYNCING:
        return ImageType(DPIinfo::STATUS_S_SYNCING, DPIinfo::STATUS_L_SYNCING);
    default:
        if (isKXStatusError(status)) {
            return ImageType(DPIinfo::STATUS_S_ERROR, DPIinfo::STATUS_L_ERROR);
        }
        return ImageType(DPIinfo::STATUS_S_DISABLE, DPIinfo::STATUS_L_DISABLE);
    }
}

// Listed one by one because these values are a subset of the error range. A new connection-level
// error has to be added here too, or pause-all would overwrite it and the detail text would look
// for a folder problem first.
bool KXManager::isConnectionError(KXStatus status) {
    switch (status) {
    case KX_STATUS_SSL_VERIFY_FAIL:
    case KX_STATUS_AUTH_ERR:
    case KX_STATUS_VERSION_ERR:
    case KX_STATUS_VERSION_OLD_SERVER_ERR:
    case KX_STATUS_VERSION_OLD_CLIENT_ERR:
    case KX_STATUS_KXID_CHANGED_ERR:
        return true;
    default:
        return false;
    }
}

// Relies on the order of KXStatus: each error has to lie between these two enumerators and each
// other status outside them. A new error placed after the last one would not be seen as an error.
bool KXManager::isKXStatusError(KXStatus status) {
    return status >= KX_STATUS_SSL_VERIFY_FAIL && status <= KX_STATUS_LOCAL_DISKFULL_ERR;
}

// Several errors share a status, so the cause cannot be recovered from the result: a read-only
// folder reads as a permission error, for example. The detail text gets the exact cause from the
// session through localFolderProblem.
KXManager::KXStatus KXManager::SessionErrorToKXStatus(SessionObj::SessionError error) {
    switch (error) {
    case SessionObj::SESSION_ERR_VIEW:
        return KX_STATUS_VERSION_ERR;
    case SessionObj::SESSION_ERR_PERMISSION:
        return KX_STATUS_PERMISSION_ERR;
    case SessionObj::SESSION_ERR_QUOTA:
        return KX_STATUS_QUOTA_ERR;
    case SessionObj::SESSION_ERR_DISKFULL:
        return KX_STATUS_DISKFULL_ERR;
    case SessionObj::SESSION_ERR_LOCAL_DISKFULL:
        return KX_STATUS_LOCAL_DISKFULL_ERR;
    case SessionObj::SESSION_ERR_READ_ONLY:
        return KX_STATUS_PERMISSION_ERR;
    case SessionObj::SESSION_ERR_OK:
        return KX_STATUS_UPTODATE;
    default:
        // A missing folder, a refused session and any error not named here stop the share: it
        // never reads as up to date.
        return KX_STATUS_ABNORMAL_ERR;
    }
}

// --- state changes --------------------------------------------------------------------------

ConnectionObj::ConnectionStatus KXManager::shownStatus(
    const ConnectionObj& conn, ConnectionObj::ConnectionStatus status) const {
    // Reads m_paused_by_user, so the caller holds m_conn_lock. For a server the user paused,
    // CONNECTED and CONNECTING both become CONN_STAT_PAUSE, while CONN_STAT_UNLINK passes
    // unchanged.
    const bool reached = status == ConnectionObj::CONN_STAT_CONNECTED ||
                         status == ConnectionObj::CONN_STAT_CONNECTING;
    return reached && m_paused_by_user.count(conn.getConnectionId()) != 0
               ? ConnectionObj::CONN_STAT_PAUSE
               : status;
}

// The caller holds m_conn_lock. Memory is changed first and SystemDB second; if storing fails, the
// failure is logged and the new status stays in force for the running program.
void KXManager::setConnectionStatusInternal(ConnectionObj& conn,
                                            ConnectionObj::ConnectionStatus status) {
    status = shownStatus(conn, status); // invariant 8
    conn.setConnectionStatus(status);
    // Tests the status after the pause rule was applied, so a paused server does not have its last
    // contact time renewed here.
    if (status == ConnectionObj::CONN_STAT_CONNECTED) {
        conn.setLastConnectedTime();
    }
    const uint64_t id = conn.getConnectionId();
    if (SystemDB::setConnectionStatus(id, status) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] kx-manager(%d): cannot store status %d of connection %llu\n", status,
                ull(id));
    }
}

// Takes the error as given, without a pause rule of its own. The caller holds m_conn_lock, and a
// failed write leaves the error set in memory.
void KXManager::setConnectionErrorInternal(ConnectionObj& conn,
                                           ConnectionObj::ConnectionError error) {
    conn.setConnectionError(error);
    const uint64_t id = conn.getConnectionId();
    if (SystemDB::setConnectionErr(id, error) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] kx-manager(%d): cannot store error %d of connection %llu\n", error,
                ull(id));
    }
}

// The caller holds m_sess_lock. The write happens even if the value is the same, so callers that
// get frequent reports compare first, as handleSessionStatusChanged does.
void KXManager::setSessionStatusInternal(SessionObj& sess, SessionObj::SessionStatus status) {
    sess.m_status = status;
    if (SystemDB::setSessionStatus(sess.getSessionId(), status) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] kx-manager(%d): cannot store status %d of session %llu\n", status,
                ull(sess.getSessionId()));
    }
}

// Status and error are two separate writes, so a change of both has to call both setters, as the
// pause and resume helpers do.
void KXManager::setSessionErrorInternal(SessionObj& sess, SessionObj::SessionError error) {
    sess.m_error = error;
    if (SystemDB::setSessionErr(sess.getSessionId(), error) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] kx-manager(%d): cannot store error %d (%s) of session %llu\n", error,
                SessionObj::errorName(error), ull(sess.getSessionId()));
    }
}

void KXManager::setConnectionStatus(uint64_t conn_id, ConnectionObj::ConnectionStatus status) {
    (void)onConnection(conn_id, {Logger::L_INFO, "Connection id ", " is not found"},
                       [&](ConnectionObj& conn) { setConnectionStatusInternal(conn, status); });
}

void KXManager::setConnectionError(uint64_t conn_id, ConnectionObj::ConnectionError error) {
    (void)onConnection(conn_id, {Logger::L_INFO, "connection id ", " not found"},
                       [&](ConnectionObj& conn) { setConnectionErrorInternal(conn, error); });
}

// The reported error is kept apart from the connection error: it does not change what the user
// sees, but handleAutoConnResult consults it when a check fails.
void KXManager::setConnReportError(uint64_t conn_id, ConnectionObj::ConnectionError error) {
    (void)onConnection(conn_id, {}, [&](ConnectionObj& conn) { conn.setReportError(error); });
}

void KXManager::setSessionStatus(uint64_t sess_id, SessionObj::SessionStatus status) {
    (void)onSession(sess_id, {Logger::L_INFO, "session id ", " not found"},
                    [&](SessionObj& sess) { setSessionStatusInternal(sess, status); });
}

void KXManager::setSessionError(uint64_t sess_id, SessionObj::SessionError error) {
    (void)onSession(sess_id, {Logger::L_INFO, "session id ", " not found"},
                    [&](SessionObj& sess) { setSessionErrorInternal(sess, error); });
}

// Overwrites each session of the connection, including one held with an error of its own. Pause
// and resume do not use it, because their helpers leave held sessions alone.
void KXManager::setSessionByConnId(uint64_t conn_id, SessionObj::SessionStatus status,
                                   SessionObj::SessionError error) {
    std::lock_guard<std::mutex> lock(m_sess_lock);
    for (auto& [id, sess] : m_session_map) {
        if (sess->getBelongConnId() == conn_id) {
            setSessionStatusInternal(*sess, status);
            setSessionErrorInternal(*sess, error);
        }
    }
}

// Kept in memory and not written to SystemDB. isSyncFileCntKnown reads a 0 on a syncing session as
// "not known yet".
void KXManager::setSessionFileCnt(uint64_t sess_id, uint32_t count) {
    (void)onSession(sess_id, {}, [&](SessionObj& sess) { sess.m_sync_count = count; });
}

int KXManager::handleSessionStatusChanged(uint64_t sess_id, SessionObj::SessionStatus status,
                                          bool& changed) {
    return onSession(sess_id, {Logger::L_INFO, "sess_id = ", " not found"}, [&](SessionObj& sess) {
        // Skips the database write when nothing is new. If the session is unknown the result is -1
        // and changed keeps the caller's value.
        changed = sess.m_status != status;
        if (changed) {
            setSessionStatusInternal(sess, status);
        }
    });
}

int KXManager::handleConnectionStatusChanged(uint64_t conn_id,
                                             ConnectionObj::ConnectionStatus status, bool& changed,
                                             bool& is_io_error) {
    // Set before the lookup, so it is defined even when -1 is returned; changed is written just
    // for a known connection.
    is_io_error = false;
    return onConnection(conn_id, {}, [&](ConnectionObj& conn) {
        // Compared with what would be shown: for a paused server a CONNECTED report becomes PAUSE,
        // equals the stored status, and counts as no change.
        changed = conn.getConnectionStatus() != shownStatus(conn, status);
        // Renewed on each such report, changed or not, because the limit for a lost server is
        // counted from this time. If it moved just on a change, a server steadily connected for an
        // hour would count as lost at the first hiccup.
        if (status == ConnectionObj::CONN_STAT_CONNECTED) {
            conn.setLastConnectedTime();
        }
        if (status == ConnectionObj::CONN_STAT_CONNECTING) {
            // A server shown as reached that the daemon no longer reaches reads connecting at
            // once, not up to date until the limit; a connection that stays connecting past the
            // limit is lost (invariant 5). Any other stored status stays as it is.
            changed = conn.getConnectionStatus() == ConnectionObj::CONN_STAT_CONNECTED &&
                      conn.getConnectionError() == ConnectionObj::CONN_ERR_OK;
            if (changed) {
                // Example: a server stored as connected without error is reported as connecting 10
                // s after its last contact. It now reads connecting and is_io_error stays false; a
                // further report after 31 s changes no status but sets is_io_error.
                setConnectionStatusInternal(conn, status);
            }
            // The second condition keeps a loss that is already recorded from being announced
            // again with each report.
            is_io_error = conn.now() - conn.getLastConnectTime() > kLostAfter &&
                          conn.getConnectionError() != ConnectionObj::CONN_ERR_IO;
            // Leaves the lambda, not the method, which still returns 0.
            return;
        }
        if (changed) {
            setConnectionStatusInternal(conn, status);
        }
    });
}

// Connecting with no error yet is the state handleAutoConnResult checks when an attempt fails, to
// declare the server unreachable. An unknown id gives false.
bool KXManager::isFirstAttemptRunning(uint64_t conn_id) {
    bool first = false;
    (void)onConnection(conn_id, {}, [&](ConnectionObj& conn) {
        first = conn.getConnectionStatus() == ConnectionObj::CONN_STAT_CONNECTING &&
                conn.getConnectionError() == ConnectionObj::CONN_ERR_OK;
    });
    return first;
}

void KXManager::handleConnectionError(uint64_t conn_id, ConnectionObj::ConnectionError error) {
    // The enumerators run downwards: CONN_ERR_OK is the highest accepted value and
    // CONN_ERR_SSL_VERIFY_FAIL the lowest. A new error below the latter would be ignored here
    // until the bound is moved.
    if (error > ConnectionObj::CONN_ERR_OK || error < ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] kx-manager(%d): connection error %d for %llu ignored\n", error,
                ull(conn_id));
        return;
    }
    std::lock_guard<std::mutex> control(m_control_lock);
    ConnPtr conn;
    {
        std::lock_guard<std::mutex> lock(m_conn_lock);
        conn = findConnection(conn_id);
        if (!conn) {
            return;
        }
        // Any error stores the status as paused. This does not read as a pause, since the error is
        // looked at first, and it does not enter m_paused_by_user, which records just the user's
        // own pauses.
        setConnectionStatusInternal(*conn, error == ConnectionObj::CONN_ERR_OK
                                               ? ConnectionObj::CONN_STAT_CONNECTED
                                               : ConnectionObj::CONN_STAT_PAUSE);
        setConnectionErrorInternal(*conn, error);
    }
    // From here on the registry lock is released, because the terminate calls wait for threads.
    // m_control_lock still keeps a pause, a resume or an unlink from interfering.
    if (error == ConnectionObj::CONN_ERR_IO) {
        conn->setAutoConnFreq(5);
        // The automatic check keeps running, is asked to try at once, and then repeats at the
        // interval just set. It is the way back: an AC_NOCHANGE result turns into CTRL_RESUME. The
        // share monitor stops until then.
        conn->wakeupAutoConnMonitor();
        conn->terminateShareMonitor();
    } else if (error == ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL) {
        // Tried again as a lost server is, from the check that found it (no check at once): a
        // server that offers the accepted certificate again clears by itself, while the check
        // honours the pin, so a changed certificate never passes without the user's question.
        conn->setAutoConnFreq(5);
        conn->terminateShareMonitor();
    } else if (error != ConnectionObj::CONN_ERR_OK) {
        // For the remaining errors, such as a refused log-in or a version mismatch, the automatic
        // check stops as well, so it brings no result that would clear them. CONN_ERR_OK reaches
        // none of these branches and starts no monitor.
        stopBoth(*conn);
    }
}

// The daemon's report is not taken as the connection error directly. It is noted and the monitor
// is woken to check for itself; handleAutoConnResult then draws the conclusion from both.
int KXManager::handleDaemonRptConnError(uint64_t conn_id, ConnectionObj::ConnectionError error) {
    return onConnection(conn_id, {}, [&](ConnectionObj& conn) {
        conn.setReportError(error);
        conn.wakeupAutoConnMonitor();
    });
}

// Turns the result of an automatic check into a command for the caller. It changes the check
// interval at most; status and error are left for whoever carries out the command.
int KXManager::handleAutoConnResult(uint64_t conn_id, int result, DaemonCmd& cmd) {
    // Set first, so each path, also an unknown connection or an unexpected result, leaves a valid
    // command behind.
    cmd.cmd = CTRL_NOOP;
    std::lock_guard<std::mutex> lock(m_conn_lock);
    const ConnPtr conn = findConnection(conn_id);
    if (!conn) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] kx-manager(%d): handleAutoConnResult can't finde connection %llu\n",
                ull(conn_id));
        return -1;
    }
    const auto connErr = [&](ConnectionObj::ConnectionError e) {
        cmd.cmd = CTRL_CONN_ERR;
        cmd.u.conn_error = e;
    };
    switch (result) {
    case AC_FAIL: {
        // The daemon reported one of these errors, but the check meant to confirm it did not get
        // through. The server is treated as unreachable instead of showing an unconfirmed cause.
        switch (conn->getReportError()) {
        case ConnectionObj::CONN_ERR_AUTH:
        case ConnectionObj::CONN_ERR_VERSION:
        case ConnectionObj::CONN_ERR_VERSION_OLD_CLIENT:
        case ConnectionObj::CONN_ERR_VERSION_OLD_SERVER:
        case ConnectionObj::CONN_ERR_KXID_CHANGE:
            connErr(ConnectionObj::CONN_ERR_IO);
            break;
        default:
            break;
        }
        if (conn->getConnectionStatus() == ConnectionObj::CONN_STAT_CONNECTING &&
            conn->getConnectionError() == ConnectionObj::CONN_ERR_OK) {
            // The first attempt since the link has failed: the server is unreachable now, not
            // "connecting" until some later limit.
            connErr(ConnectionObj::CONN_ERR_IO);
        }
        // Looks at the error already stored, not at the one just put into the command, so the
        // first failure leaves the interval alone and later ones change it. This applies to
        // connections in CM_HOPGATE mode.
        if (conn->getConnectionError() == ConnectionObj::CONN_ERR_IO &&
            conn->getConnectionMode() == CM_HOPGATE) {
            conn->increaseAutoConnFreq();
        }
        break;
    }
    case AC_NOCHANGE:
        // Just the two errors whose check goes on by itself can be cleared here. For a healthy
        // connection the same result leaves CTRL_NOOP.
        if (conn->getConnectionError() == ConnectionObj::CONN_ERR_IO ||
            conn->getConnectionError() == ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL) {
            conn->resetAutoConnFreq();
            cmd.cmd = CTRL_RESUME;
        }
        break;
    case AC_KX_ID_CHANGE:
        connErr(ConnectionObj::CONN_ERR_KXID_CHANGE);
        break;
    case AC_CONNECTION_CHANGE:
        // The server answered at a changed connection, so the interval goes back to normal before
        // the caller reloads.
        conn->resetAutoConnFreq();
        cmd.cmd = CTRL_RELOAD;
        break;
    case AC_VERSION_UNSUPPORT_OLD_SERVER:
        connErr(ConnectionObj::CONN_ERR_VERSION_OLD_SERVER);
        break;
    case AC_VERSION_UNSUPPORT_OLD_CLIENT:
        connErr(ConnectionObj::CONN_ERR_VERSION_OLD_CLIENT);
        break;
    case AC_AUTH_ERR:
        connErr(ConnectionObj::CONN_ERR_AUTH);
        break;
    case AC_INTERRUPT:
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] kx-manager(%d): AutoConn interrupt \n");
        break;
    case AC_SSL_VERIFY_FAIL:
        // Still refused: the error stands and the check goes on at its interval.
        if (conn->getConnectionError() != ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL) {
            connErr(ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL);
        }
        break;
    default:
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] kx-manager(%d): unexpected AutoConn result %d\n",
                result);
        break;
    }
    return 0;
}

// The caller holds m_sess_lock. Clearing the error together with setting the status lets a share
// with an ordinary error start afresh on resume.
void KXManager::pauseSessionInternal(SessionObj& sess) {
    if (SessionObj::isHoldError(sess.m_error)) {
        return; // invariant 7: it shows its error again once the server is resumed
    }
    setSessionStatusInternal(sess, SessionObj::SESSION_STAT_PAUSE);
    setSessionErrorInternal(sess, SessionObj::SESSION_ERR_OK);
}

void KXManager::resumeSessionInternal(SessionObj& sess) {
    if (SessionObj::isHoldError(sess.m_error)) {
        return; // invariant 7
    }
    // Invariant 6: up to date once the daemon says so.
    setSessionStatusInternal(sess, SessionObj::SESSION_STAT_SYNCING);
    setSessionErrorInternal(sess, SessionObj::SESSION_ERR_OK);
}

// Id 0 means all servers. The pause is recorded and shown under the registry locks, and the
// threads are joined afterwards with just m_control_lock held, so a resume has to wait until the
// stops are complete.
void KXManager::pauseByConnectionId(uint64_t conn_id) {
    std::lock_guard<std::mutex> control(m_control_lock);
    std::vector<ConnPtr> to_stop;
    {
        std::lock_guard<std::mutex> c(m_conn_lock);
        std::lock_guard<std::mutex> s(m_sess_lock);
        if (conn_id == 0) {
            for (auto& [id, conn] : m_connection_map) {
                // Invariant 8: every server, also one left alone now (in a connection error or
                // without shares): the daemon pauses all their shares too.
                m_paused_by_user.insert(id);
                KXStatus status = KX_STATUS_UPTODATE;
                bool all_error = false;
                // Worked out before anything is changed, since setting the pause and clearing the
                // error would hide the very state that decides whether this server is left alone.
                if (getKXStatusByConnIdInternal(id, status, all_error) != 0) {
                    ORV_LOG(Logger::L_ERR, kTag,
                            "[ERROR] kx-manager(%d): pauseAll Cannot get session status\n");
                    continue;
                }
                if (isConnectionLevelStatus(status)) {
                    continue;
                }
                to_stop.push_back(conn);
                setConnectionStatusInternal(*conn, ConnectionObj::CONN_STAT_PAUSE);
                setConnectionErrorInternal(*conn, ConnectionObj::CONN_ERR_OK);
            }
            // Covers the sessions of skipped servers too, in keeping with the pause recorded for
            // each server above.
            for (auto& [id, sess] : m_session_map) {
                pauseSessionInternal(*sess);
            }
        } else {
            const ConnPtr conn = findConnection(conn_id);
            if (!conn) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] kx-manager(%d): connection id %llu not found\n", ull(conn_id));
                return;
            }
            // When one server is paused by id there is no check for a connection-level error: its
            // error is cleared and its monitors are stopped whatever its state.
            m_paused_by_user.insert(conn_id);
            to_stop.push_back(conn);
            setConnectionStatusInternal(*conn, ConnectionObj::CONN_STAT_PAUSE);
            setConnectionErrorInternal(*conn, ConnectionObj::CONN_ERR_OK);
            for (auto& [id, sess] : m_session_map) {
                if (sess->getBelongConnId() == conn_id) {
                    pauseSessionInternal(*sess);
                }
            }
        }
    }
    stopMonitors(to_stop); // invariant 1
}

// Mirrors pauseByConnectionId, with 0 for all servers. Here the monitors can be handled with all
// three locks held, because starting them does not wait.
void KXManager::resumeByConnectionId(uint64_t conn_id) {
    std::lock_guard<std::mutex> control(m_control_lock);
    std::lock_guard<std::mutex> c(m_conn_lock);
    std::lock_guard<std::mutex> s(m_sess_lock);
    // Starting a monitor never waits for a thread: the stops before it (under m_control_lock)
    // have been joined already.
    if (conn_id == 0) {
        // Has to come before the status changes: while an id is in the set, shownStatus would turn
        // CONN_STAT_CONNECTED back into a pause.
        m_paused_by_user.clear();
        for (auto& [id, conn] : m_connection_map) {
            KXStatus status = KX_STATUS_UPTODATE;
            bool all_error = false;
            if (getKXStatusByConnIdInternal(id, status, all_error) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] kx-manager(%d): resumeAll Cannot get session status\n");
                continue;
            }
            // A server in a connection-level error, or without shares, keeps its state and its
            // monitors stay as they are, although its pause is forgotten.
            if (isConnectionLevelStatus(status)) {
                continue;
            }
            setConnectionStatusInternal(*conn, ConnectionObj::CONN_STAT_CONNECTED);
            setConnectionErrorInternal(*conn, ConnectionObj::CONN_ERR_OK);
            conn->startAutoConnMonitor();
            conn->startShareMonitor();
        }
        for (auto& [id, sess] : m_session_map) {
            resumeSessionInternal(*sess);
        }
        return;
    }
    const ConnPtr conn = findConnection(conn_id);
    if (!conn) {
        return;
    }
    // Removed before the status is set, for the same reason as in the resume of all servers.
    m_paused_by_user.erase(conn_id);
    conn->startAutoConnMonitor();
    conn->startShareMonitor();
    setConnectionStatusInternal(*conn, ConnectionObj::CONN_STAT_CONNECTED);
    setConnectionErrorInternal(*conn, ConnectionObj::CONN_ERR_OK);
    for (auto& [id, sess] : m_session_map) {
        if (sess->getBelongConnId() == conn_id) {
            resumeSessionInternal(*sess);
        }
    }
}

// Asks for the user's own pause. The stored CONN_STAT_PAUSE cannot answer this, because a
// connection error sets it as well.
bool KXManager::isPausedByUser(uint64_t conn_id) {
    std::lock_guard<std::mutex> lock(m_conn_lock);
    return m_paused_by_user.count(conn_id) != 0;
}

// Stops a share and records why. The result says whether anything was new, so a repeated call with
// the same error writes nothing and returns false, as does an unknown session.
bool KXManager::holdSession(uint64_t sess_id, SessionObj::SessionError error) {
    bool changed = false;
    (void)onSession(sess_id, {Logger::L_INFO, "session id ", " not found"}, [&](SessionObj& sess) {
        if (sess.m_status != SessionObj::SESSION_STAT_STOP) {
            setSessionStatusInternal(sess, SessionObj::SESSION_STAT_STOP);
            changed = true;
        }
        if (sess.m_error != error) {
            setSessionErrorInternal(sess, error);
            changed = true;
        }
    });
    return changed;
}

bool KXManager::markFilesSetAside(uint64_t sess_id, bool any) {
    bool changed = false;
    (void)onSession(sess_id, {}, [&](SessionObj& sess) {
        const SessionObj::SessionError want =
            any ? SessionObj::SESSION_ERR_FILES_SET_ASIDE : SessionObj::SESSION_ERR_OK;
        // Moves just between "no error" and "files set aside". A session over quota, for instance,
        // keeps that error whichever value any has, so a lesser notice cannot hide or clear a more
        // serious one.
        const bool mine = sess.m_error == SessionObj::SESSION_ERR_OK ||
                          sess.m_error == SessionObj::SESSION_ERR_FILES_SET_ASIDE;
        if (mine && sess.m_error != want) {
            setSessionErrorInternal(sess, want);
            changed = true;
        }
    });
    return changed;
}

// --- monitor control ------------------------------------------------------------------------

void KXManager::wakeUpShareMonitor(uint64_t conn_id) {
    (void)onConnection(conn_id, {}, [](ConnectionObj& conn) { conn.wakeupShareMonitor(); });
}

void KXManager::restartShareMonitor(uint64_t conn_id) {
    // Covers both the stop and the start, so another control operation cannot slip in between and
    // have its own stop undone by the start below.
    std::lock_guard<std::mutex> control(m_control_lock);
    const ConnPtr conn = takeConnection(conn_id);
    if (conn) {
        conn->terminateShareMonitor();
        conn->startShareMonitor();
    }
}

void KXManager::cancelShareMonitor(uint64_t conn_id) {
    // No m_control_lock here, so an unlink may run at the same time. The shared pointer keeps the
    // object alive until the call returns.
    const ConnPtr conn = takeConnection(conn_id);
    // The signal goes out with no lock held: a directly connected slot may use the registry.
    if (conn) {
        conn->cancelShareMonitor();
    }
}

void KXManager::terminateShareMonitor(uint64_t conn_id) {
    std::lock_guard<std::mutex> control(m_control_lock);
    // Looked up through takeConnection and not onConnection, because the wait for the thread must
    // not happen under m_conn_lock.
    const ConnPtr conn = takeConnection(conn_id);
    if (conn) {
        conn->terminateShareMonitor();
    }
}

void KXManager::wakeUpAutoConn(uint64_t conn_id) {
    (void)onConnection(conn_id, {}, [](ConnectionObj& conn) { conn.wakeupAutoConnMonitor(); });
}

// Like terminateShareMonitor, this waits for the thread with m_control_lock as the one lock held.
// It does not change the connection's status or error.
void KXManager::terminateAutoConn(uint64_t conn_id) {
    std::lock_guard<std::mutex> control(m_control_lock);
    const ConnPtr conn = takeConnection(conn_id);
    if (conn) {
        conn->terminateAutoConnMonitor();
    }
}

void KXManager::wakeUpAllAutoConn() {
    // Held over the whole loop, which is possible because waking a monitor does not wait for its
    // thread.
    std::lock_guard<std::mutex> lock(m_conn_lock);
    for (auto& [id, conn] : m_connection_map) {
        conn->wakeupAutoConnMonitor();
    }
}

// The interval is in seconds. The three methods for it return -1 for an unknown connection and log
// nothing.
int KXManager::setAutoConnFreq(uint64_t conn_id, int seconds) {
    return onConnection(conn_id, {}, [&](ConnectionObj& conn) { conn.setAutoConnFreq(seconds); });
}

int KXManager::resetAutoConnFreq(uint64_t conn_id) {
    return onConnection(conn_id, {}, [](ConnectionObj& conn) { conn.resetAutoConnFreq(); });
}

int KXManager::increaseAutoConnFreq(uint64_t conn_id) {
    return onConnection(conn_id, {}, [](ConnectionObj& conn) { conn.increaseAutoConnFreq(); });
}

int KXManager::handleGetServerFolderList(uint64_t conn_id, uint64_t view_id, const ustring& path,
                                         std::list<ustring>& folders) {
    // Works on a copy of the connection data, so no registry lock is held while the request to the
    // server runs and a slow server does not block the other methods.
    ConnectionEntry entry;
    if (getConnectionInfoByConnId(conn_id, entry) != 0) {
        return -1;
    }
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] kx-manager(%d): handleGetServerFolderList view_id = [%llu], path = [%s]\n",
            ull(view_id), path.c_str());
    const int rc = ProKXGetSubFolderListBySession(folders, entry, view_id, path);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] kx-manager(%d): Failed to ProKXGetSubFolderListBySession '%d'.\n", rc);
        // A negative result is passed on as it is, so -1 may mean an unknown connection or a
        // failed request; a result of zero or more becomes 0.
        return rc;
    }
    return 0;
}
