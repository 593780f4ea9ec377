// KXManager: the registry of the linked servers (one ConnectionObj each) and their sync sessions
// (one SessionObj each) while the tray application runs: their status and error in step with
// the settings database, one display status per server and one overall status with texts and
// icons, pause, resume, reload and unlink, and the start, wake-up and stop of each server's
// monitors.
// getInstance() is the process's registry, made by start-up on the main thread and freed at
// exit; users take a reference, and tests build their own with scripted monitors and a manual
// clock.
// Thread-safe: every public operation takes the locks it needs itself (below). Its signals are
// emitted on the thread that caused them, often a monitor's: connect them queued (the default
// does so for a receiver of another thread).
//
// Design notes
// ------------
// Locks, always taken in this order and released in the reverse one:
//   m_control_lock -> m_conn_lock -> m_sess_lock -> (a ConnectionObj's own lock, a leaf)
// m_conn_lock guards m_connection_map and every status and error written through the registry;
// m_sess_lock guards m_session_map and every SessionObj. m_control_lock serialises the
// operations that start or stop monitors (add, update, unlink, clear, shutdown, pause, resume,
// connection errors, monitor controls) with one another; readers never take it.
//
// Invariants (cited by number in the source):
//   1. No monitor is joined while m_conn_lock or m_sess_lock is held: an operation takes shared
//      owners of the objects it must stop under the locks, releases them, then stops and joins.
//      A hung relay lookup or channel thus never holds up a reader.
//   2. A ConnectionObj leaves the registry only as a shared owner; it is freed, by whoever drops
//      the last owner, after both of its monitors have been stopped and joined.
//   3. The monitors never take the registry's locks: their results reach the registry's users
//      through the signals it passes on (emitted on the monitor's thread, no lock held).
//   4. The object registered first under an id stays; a second registration is dropped with a
//      log line and never started.
//   5. Times are read from the injected monotonic clock, never the time of day.
//   6. Only the daemon says a share is up to date: a share added, re-added or resumed reads
//      syncing until the daemon's report comes.
//   7. A share held back from the daemon (SessionObj::isHoldError) keeps its stopped status
//      and error through every pause and resume; only holdSession and the share's being
//      accepted by the daemon again change them.
//   8. A server the user paused (alone or with every other) stays paused until the user
//      resumes it: through a daemon restart (clearKXPools keeps the mark), a re-link and an
//      auto-connect result. Its status is stored as paused whenever connected or connecting
//      would be, and its monitors are not started.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/logger.h"
#include "core/ustring.h"
#include "desk/app/kx_connection.h"
#include "desk/app/kx_session.h"
#include "desk/app/system_info_manager.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class KXManager : public QObject {
    Q_OBJECT
public:
    enum KXStatus {
        KX_STATUS_UPTODATE = 0,
        KX_STATUS_CONNECTING = 1,
        KX_STATUS_PAUSE = 2,
        KX_STATUS_SYNCING = 3,
        KX_STATUS_SSL_VERIFY_FAIL = 4,
        KX_STATUS_AUTH_ERR = 5,
        KX_STATUS_VERSION_ERR = 6,
        KX_STATUS_PERMISSION_ERR = 7,
        KX_STATUS_QUOTA_ERR = 8,
        KX_STATUS_DISKFULL_ERR = 9,
        KX_STATUS_ABNORMAL_ERR = 10,
        KX_STATUS_VERSION_OLD_SERVER_ERR = 11,
        KX_STATUS_VERSION_OLD_CLIENT_ERR = 12,
        KX_STATUS_KXID_CHANGED_ERR = 13,
        KX_STATUS_LOCAL_DISKFULL_ERR = 14,
        KX_STATUS_NO_SESSION = 15,
        KX_STAUTS_MAX = 16, // end marker, spelled so
    };
    // What the daemon manager must do after an auto-connect result.
    enum ControlCmd {
        CTRL_NOOP = 0,
        CTRL_SHUTDOWN = 1,
        CTRL_PAUSE = 2,
        CTRL_RESUME = 3,
        CTRL_RELOAD = 4,
        CTRL_CONN_ERR = 5,
        CTRL_SESS_ERR = 6,
    };
    struct DaemonCmd {
        ControlCmd cmd = CTRL_NOOP;
        union {
            SessionObj::SessionError sess_error;
            ConnectionObj::ConnectionError conn_error;
        } u{SessionObj::SESSION_ERR_OK};
    };
    // The icon pair of a status: image ids of the display-scaling table.
    class ImageType {
    public:
        ImageType(int small_type, int large_type)
            : m_small_type(small_type), m_large_type(large_type) {}
        int getSmallType() const { return m_small_type; }
        int getLargeType() const { return m_large_type; }

    private:
        int m_small_type;
        int m_large_type;
    };

    // The process's registry, made on first use (call it first on the main thread).
    static KXManager& getInstance();
    // A registry whose connection objects get deps (clock and monitor factory).
    explicit KXManager(ConnectionDeps deps = ConnectionDeps());
    // Stops and joins every monitor, then frees every object.
    ~KXManager() override;
    KXManager(const KXManager&) = delete;
    KXManager& operator=(const KXManager&) = delete;

    // --- members ------------------------------------------------------------------------------
    void addConnectionMember(const ConnectionEntry& entry);
    void updateConnectionMember(const ConnectionEntry& entry);
    void addSessionMember(const SessionInfo& info);
    void deleteSessionMember(uint64_t sess_id);
    // Removes the connection and every session of it (their ids appended to sess_ids); the
    // connection is freed once its monitors are joined.
    void handleUnlinkConnection(uint64_t conn_id, std::list<uint64_t>& sess_ids);
    // Frees every object (stopping any monitor still running) and empties both maps.
    void clearKXPools();
    // Stops every monitor; every server connected without error, every session stopped without
    // error, in memory and in the database.
    void shutdownAll();
    bool isConnectionPoolEmpty();

    // --- queries: 0, or -1 for an unknown id -------------------------------------------------
    [[nodiscard]] int getConnectionInfoByConnId(uint64_t conn_id, ConnectionEntry& entry);
    [[nodiscard]] int getConnectionInfoByKXID(const ustring& kx_id, ConnectionEntry& entry);
    [[nodiscard]] int getSessionInfoBySessId(uint64_t sess_id, SessionInfo& info);
    [[nodiscard]] int getSessionListByConnId(uint64_t conn_id, std::list<SessionInfo>& list);
    uint32_t getSyncFileCntByConnection(uint64_t conn_id);
    // False while a share of the server reads syncing before the daemon counted its work, or
    // when the server has no share.
    bool isSyncFileCntKnown(uint64_t conn_id);
    // all_error (pass false) becomes true when every session of the server is in error.
    [[nodiscard]] int getKXStatusByConnId(uint64_t conn_id, KXStatus& status, bool& all_error);
    SystemInfoManager::SystemStatus getSystemStatus();
    QString KXStatusToString(KXStatus status);
    // The long text; an error of a share stopped because of its local folder names the folder
    // and what to do.
    QString KXStatusToDetailString(KXStatus status, uint64_t conn_id);
    // The text for the first share of conn_id stopped because of its local folder (missing,
    // not writable, refused by the daemon, replaced), followed by the steps that choose another
    // folder, or with files set aside (the first of them named); empty when there is none.
    QString localFolderProblem(uint64_t conn_id);
    // The text for the first share of any server held because of its local folder, without the
    // steps (files set aside left out); empty when no share is held so.
    QString heldShareProblem();
    // True while a linked server has not been reached since the link and no attempt failed.
    bool isFirstAttemptRunning(uint64_t conn_id);
    static ImageType getIconTypeByStatus(KXStatus status);
    static bool isConnectionError(KXStatus status);
    static bool isKXStatusError(KXStatus status);
    static KXStatus SessionErrorToKXStatus(SessionObj::SessionError error);

    // --- state changes ------------------------------------------------------------------------
    void setConnectionStatus(uint64_t conn_id, ConnectionObj::ConnectionStatus status);
    void setConnectionError(uint64_t conn_id, ConnectionObj::ConnectionError error);
    void setConnReportError(uint64_t conn_id, ConnectionObj::ConnectionError error);
    void setSessionStatus(uint64_t sess_id, SessionObj::SessionStatus status);
    void setSessionError(uint64_t sess_id, SessionObj::SessionError error);
    void setSessionByConnId(uint64_t conn_id, SessionObj::SessionStatus status,
                            SessionObj::SessionError error);
    void setSessionFileCnt(uint64_t sess_id, uint32_t count);
    [[nodiscard]] int handleSessionStatusChanged(uint64_t sess_id, SessionObj::SessionStatus status,
                                                 bool& changed);
    [[nodiscard]] int handleConnectionStatusChanged(uint64_t conn_id,
                                                    ConnectionObj::ConnectionStatus status,
                                                    bool& changed, bool& is_io_error);
    // Only CONN_ERR_OK to CONN_ERR_SSL_VERIFY_FAIL; other values are logged and ignored.
    void handleConnectionError(uint64_t conn_id, ConnectionObj::ConnectionError error);
    [[nodiscard]] int handleDaemonRptConnError(uint64_t conn_id,
                                               ConnectionObj::ConnectionError error);
    [[nodiscard]] int handleAutoConnResult(uint64_t conn_id, int result, DaemonCmd& cmd);
    // The user's pause and resume; id 0: every server (invariant 8). A resumed share reads
    // syncing (invariant 6); a held one keeps its error (invariant 7).
    void pauseByConnectionId(uint64_t conn_id);
    void resumeByConnectionId(uint64_t conn_id);
    // True while the user's pause of the server (or of every server) stands (invariant 8).
    bool isPausedByUser(uint64_t conn_id);
    // Marks the share held back with error (stopped); false when it was so already, so a caller
    // that re-applies a hold on every poll writes and announces nothing (invariant 7).
    bool holdSession(uint64_t sess_id, SessionObj::SessionError error);
    // Marks the share as having files set aside by the daemon (any true) or no longer (false);
    // an error of another kind stays as it is. True when the share's error changed.
    bool markFilesSetAside(uint64_t sess_id, bool any);

    // --- monitor control (unknown ids are ignored, or -1) -------------------------------------
    void wakeUpShareMonitor(uint64_t conn_id);
    void restartShareMonitor(uint64_t conn_id);
    void cancelShareMonitor(uint64_t conn_id);
    void terminateShareMonitor(uint64_t conn_id);
    void wakeUpAutoConn(uint64_t conn_id);
    void terminateAutoConn(uint64_t conn_id);
    void wakeUpAllAutoConn();
    [[nodiscard]] int setAutoConnFreq(uint64_t conn_id, int seconds);
    [[nodiscard]] int resetAutoConnFreq(uint64_t conn_id);
    [[nodiscard]] int increaseAutoConnFreq(uint64_t conn_id);

    // The folder names under path on the server (no lock held during the request).
    [[nodiscard]] int handleGetServerFolderList(uint64_t conn_id, uint64_t view_id,
                                                const ustring& path, std::list<ustring>& folders);

signals:
    void sigListShareDone();
    void sigReportAutoConnResult(quint64 conn_id, int result);
    void sigRemoveSessions(std::list<uint64_t> session_ids);
    void sigPackageVersionCheck();
    void sigPermChangeSessions(QVector<SessionInfo> sessions);
    void sigConnectionHasNewShare(bool has_new_share);

private:
    using ConnPtr = std::shared_ptr<ConnectionObj>;

    ConnPtr makeConnection(const ConnectionEntry& entry);
    // The object under the id, or null; m_conn_lock held.
    ConnPtr findConnection(uint64_t conn_id) const;
    // The same, taking m_conn_lock itself: the object is then used with no registry lock held.
    ConnPtr takeConnection(uint64_t conn_id) const;
    // m_conn_lock and m_sess_lock held.
    [[nodiscard]] int getKXStatusByConnIdInternal(uint64_t conn_id, KXStatus& status,
                                                  bool& all_error);
    KXStatus SessionArbitrationByConnId(uint64_t conn_id, bool& all_error);
    // m_conn_lock held: the status a server shows for status, paused instead of connected or
    // connecting while the user's pause stands (invariant 8).
    ConnectionObj::ConnectionStatus shownStatus(const ConnectionObj& conn,
                                                ConnectionObj::ConnectionStatus status) const;
    // m_sess_lock held: what a pause or a resume leaves on one share (invariants 6, 7).
    void pauseSessionInternal(SessionObj& sess);
    void resumeSessionInternal(SessionObj& sess);
    // m_conn_lock held: memory and database.
    void setConnectionStatusInternal(ConnectionObj& conn, ConnectionObj::ConnectionStatus status);
    void setConnectionErrorInternal(ConnectionObj& conn, ConnectionObj::ConnectionError error);
    // m_sess_lock held.
    void setSessionStatusInternal(SessionObj& sess, SessionObj::SessionStatus status);
    void setSessionErrorInternal(SessionObj& sess, SessionObj::SessionError error);
    // No registry lock held (invariant 1).
    static void stopMonitors(const std::vector<ConnPtr>& conns);
    // The text of a share held because of its local folder; empty for any other error.
    static QString heldFolderText(const SessionObj& sess);
    // What an unknown id logs: before + id + after at level; nothing when before is null.
    struct Missing {
        Logger::Level level = Logger::L_INFO;
        const char* before = nullptr;
        const char* after = "";
        void log(uint64_t id) const;
    };
    // f(object) under the object's map lock (taken here); -1, logged as missing says, for an
    // unknown id.
    template <typename F>
    int onConnection(uint64_t conn_id, const Missing& missing, F&& f);
    template <typename F>
    int onSession(uint64_t sess_id, const Missing& missing, F&& f);

    const ConnectionDeps m_deps;

    std::mutex m_control_lock; // serialises monitor starts and stops; before m_conn_lock
    mutable std::mutex m_conn_lock; // m_connection_map and the connections' status and error
    std::mutex m_sess_lock;    // m_session_map and every SessionObj; after m_conn_lock
    std::map<uint64_t, ConnPtr> m_connection_map;
    std::map<uint64_t, std::unique_ptr<SessionObj>> m_session_map;
    // The servers the user paused (invariant 8); guarded by m_conn_lock. Kept by clearKXPools,
    // emptied by the resume of every server and by shutdownAll.
    std::set<uint64_t> m_paused_by_user;
};
