// The registry on scripted monitors, a manual clock and a real settings database: server status
// and arbitration, the overall status, auto-connect results as daemon commands, texts and icons,
// pause and resume, the 30 s rule, members, and no join under the registry's locks.
#include "desk/app/kx_manager.h"

#include "clientdb/system_db.h"
#include "core/logger.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"
#include "manual_time.h"
#include "scripted_monitor.h"
#include "support/kexhold_lite.h"
#include "support/temp_dir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using CS = ConnectionObj::ConnectionStatus;
using CE = ConnectionObj::ConnectionError;
using SS = SessionObj::SessionStatus;
using SE = SessionObj::SessionError;
using KS = KXManager::KXStatus;

namespace {

// Runs the registry on scripted monitors that record calls instead of working, so a test can check
// which monitor was woken, stopped or joined and in what order. Time moves only when a test
// advances m_time.
class KXManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SystemDB::destroy();
        ASSERT_EQ(SystemDB::initialize(m_dir.file("sys.sqlite")), 0);
        m_kx = std::make_unique<KXManager>(m_monitors.deps(m_time));
    }
    void TearDown() override {
        // The registry is freed while the database is still open, as its objects store their
        // status there.
        m_kx.reset();
        SystemDB::destroy();
    }

    // A server stored in the database and registered; its id.
    uint64_t addServer(int linked = 1, int c_mode = CM_IP, const char* kx_id = "KX-1") {
        // The id comes from the store: setConnectionEntry fills in conn_id, and
        // addConnectionMember registers the entry under it. A caller that needs several servers at
        // once gives each its own kx_id.
        ConnectionEntry e;
        ConnectionInfo& c = e.connection_info;
        c.c_mode = c_mode;
        c.server_name = c_mode == CM_HOPGATE ? "relayid" : "10.0.0.1";
        c.reachlet_mode = "DirectConnect";
        c.kx_id = kx_id;
        c.linked = linked;
        EXPECT_EQ(SystemDB::setConnectionEntry(c, e.proxy_info, e.tunnel_info), 0);
        c.linked = linked; // the database starts a row unlinked
        m_kx->addConnectionMember(e);
        return c.conn_id;
    }
    uint64_t addSession(uint64_t conn_id, SS status = SessionObj::SESSION_STAT_UPTODATE,
                        SE error = SessionObj::SESSION_ERR_OK) {
        SessionInfo s;
        s.conn_id = conn_id;
        // The counter runs over all servers of a test, so share names, view ids and folders do not
        // collide: the first session is share1 with view 1.
        s.share_name = "share" + std::to_string(++m_shares);
        s.view_id = m_shares;
        s.sync_folder = "/home/u/" + s.share_name.str();
        EXPECT_EQ(SystemDB::addNewSessionInfo(s), 0);
        m_kx->addSessionMember(s);
        // Status and error are set through the registry after registration, so they take the same
        // path as in use and reach the database as well as memory.
        m_kx->setSessionStatus(s.session_id, status);
        m_kx->setSessionError(s.session_id, error);
        return s.session_id;
    }
    KS status(uint64_t id, bool* all_error = nullptr) {
        // Starts from a value no lookup here should return, so a call that leaves the result unset
        // shows up in the comparison.
        KS s = KXManager::KX_STAUTS_MAX;
        bool flag = false;
        EXPECT_EQ(m_kx->getKXStatusByConnId(id, s, flag), 0);
        if (all_error != nullptr) {
            *all_error = flag;
        }
        return s;
    }
    // Reads the row in the database instead of the registry's object, to check that a status was
    // written through. The two may differ on purpose, as under a connection error.
    int storedConnStatus(uint64_t id) {
        ConnectionEntry e;
        EXPECT_EQ(SystemDB::getConnectionEntryByConnID(id, e), 0);
        return e.connection_info.status;
    }

    TempDir m_dir;
    std::shared_ptr<ManualTime> m_time = std::make_shared<ManualTime>();
    ScriptedMonitors m_monitors;
    std::unique_ptr<KXManager> m_kx;
    int m_shares = 0;
};

} // namespace

// Crosses five connection statuses with nine errors. A real error decides whatever the status is:
// even a paused server with an I/O error reads as connecting.
TEST_F(KXManagerTest, ServerStatusOverEveryConnectionErrorAndStatus) {
    const uint64_t id = addServer();
    // A syncing share makes it visible when the sessions decide, since neither the connection
    // status nor an error leads to that result.
    addSession(id, SessionObj::SESSION_STAT_SYNCING);
    const std::pair<CE, KS> by_error[] = {
        {ConnectionObj::CONN_ERR_IO, KXManager::KX_STATUS_CONNECTING},
        {ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL, KXManager::KX_STATUS_SSL_VERIFY_FAIL},
        {ConnectionObj::CONN_ERR_AUTH, KXManager::KX_STATUS_AUTH_ERR},
        {ConnectionObj::CONN_ERR_KXID_CHANGE, KXManager::KX_STATUS_KXID_CHANGED_ERR},
        {ConnectionObj::CONN_ERR_VERSION, KXManager::KX_STATUS_VERSION_ERR},
        {ConnectionObj::CONN_ERR_VERSION_OLD_CLIENT, KXManager::KX_STATUS_VERSION_OLD_CLIENT_ERR},
        {ConnectionObj::CONN_ERR_VERSION_OLD_SERVER, KXManager::KX_STATUS_VERSION_OLD_SERVER_ERR},
    };
    // Runs parallel to by_status: entry i of one belongs to entry i of the other, so both have to
    // be changed together.
    const CS statuses[] = {ConnectionObj::CONN_STAT_CONNECTED, ConnectionObj::CONN_STAT_CONNECTING,
                           ConnectionObj::CONN_STAT_PAUSE, ConnectionObj::CONN_STAT_UNLINK,
                           ConnectionObj::CONN_STAT_UNKNOWN};
    // Without error (OK or UNKNOWN) the status decides; a connected or unknown one goes to the
    // sessions (one syncing here).
    const KS by_status[] = {KXManager::KX_STATUS_SYNCING, KXManager::KX_STATUS_CONNECTING,
                            KXManager::KX_STATUS_PAUSE, KXManager::KX_STATUS_NO_SESSION,
                            KXManager::KX_STATUS_SYNCING};
    for (size_t i = 0; i < std::size(statuses); ++i) {
        m_kx->setConnectionStatus(id, statuses[i]);
        for (const auto& [error, want] : by_error) {
            SCOPED_TRACE("status " + std::to_string(statuses[i]) + " error " +
                         std::to_string(error));
            m_kx->setConnectionError(id, error);
            EXPECT_EQ(status(id), want);
        }
        for (const CE quiet : {ConnectionObj::CONN_ERR_OK, ConnectionObj::CONN_ERR_UNKNOWN}) {
            SCOPED_TRACE("status " + std::to_string(statuses[i]) + " error " +
                         std::to_string(quiet));
            // The status set at the top of the loop must have survived the seven errors before
            // this, because clearing the error brings its own result back.
            m_kx->setConnectionError(id, quiet);
            EXPECT_EQ(status(id), by_status[i]);
        }
    }
    KS s = KXManager::KX_STATUS_UPTODATE;
    bool flag = false;
    EXPECT_EQ(m_kx->getKXStatusByConnId(id + 100, s, flag), -1);
}

// Shows how the shares of one server merge into one status. One kind of error gives that error's
// status, even beside a share that is fine; two different kinds give the general abnormal status.
// The all_error flag says whether no share is left that still syncs.
TEST_F(KXManagerTest, SessionArbitrationTable) {
    struct Row {
        const char* name;
        std::vector<std::pair<SS, SE>> sessions;
        KS want;
        bool all_error;
    };
    const SS up = SessionObj::SESSION_STAT_UPTODATE;
    const SS sync = SessionObj::SESSION_STAT_SYNCING;
    const SS stop = SessionObj::SESSION_STAT_STOP;
    const SE ok = SessionObj::SESSION_ERR_OK;
    const Row rows[] = {
        {"none", {}, KXManager::KX_STATUS_NO_SESSION, false},
        {"all up to date", {{up, ok}, {up, ok}}, KXManager::KX_STATUS_UPTODATE, false},
        {"one of three syncing",
         {{up, ok}, {sync, ok}, {up, ok}},
         KXManager::KX_STATUS_SYNCING,
         false},
        {"one stopped", {{up, ok}, {stop, ok}}, KXManager::KX_STATUS_SYNCING, false},
        {"two quota, one fine",
         {{up, SessionObj::SESSION_ERR_QUOTA}, {up, SessionObj::SESSION_ERR_QUOTA}, {up, ok}},
         KXManager::KX_STATUS_QUOTA_ERR,
         false},
        {"quota and disk full",
         {{up, SessionObj::SESSION_ERR_QUOTA}, {up, SessionObj::SESSION_ERR_DISKFULL}},
         KXManager::KX_STATUS_ABNORMAL_ERR,
         true},
        {"all local disk full",
         {{sync, SessionObj::SESSION_ERR_LOCAL_DISKFULL}},
         KXManager::KX_STATUS_LOCAL_DISKFULL_ERR,
         true},
        {"view error",
         {{up, SessionObj::SESSION_ERR_VIEW}},
         KXManager::KX_STATUS_VERSION_ERR,
         true},
        {"permission",
         {{up, SessionObj::SESSION_ERR_PERMISSION}, {up, ok}},
         KXManager::KX_STATUS_PERMISSION_ERR,
         false},
        // A share that does not sync never reads as up to date.
        {"folder missing",
         {{stop, SessionObj::SESSION_ERR_SYNCFOLDER_MISS}},
         KXManager::KX_STATUS_ABNORMAL_ERR,
         true},
        {"folder missing beside a share up to date",
         {{up, ok}, {stop, SessionObj::SESSION_ERR_SYNCFOLDER_MISS}},
         KXManager::KX_STATUS_ABNORMAL_ERR,
         false},
        {"folder read-only",
         {{stop, SessionObj::SESSION_ERR_READ_ONLY}, {up, ok}},
         KXManager::KX_STATUS_PERMISSION_ERR,
         false},
        {"refused by the daemon",
         {{stop, SessionObj::SESSION_ERR_UNKNOWN}},
         KXManager::KX_STATUS_ABNORMAL_ERR,
         true},
        // A share with files set aside still syncs: its server is not all in error.
        {"files set aside",
         {{up, SessionObj::SESSION_ERR_FILES_SET_ASIDE}},
         KXManager::KX_STATUS_ABNORMAL_ERR,
         false},
        {"files set aside beside a stopped share",
         {{up, SessionObj::SESSION_ERR_FILES_SET_ASIDE},
          {stop, SessionObj::SESSION_ERR_SYNCFOLDER_MISS}},
         KXManager::KX_STATUS_ABNORMAL_ERR,
         false},
    };
    // The registry is not cleared between rows. Each row registers a new server and asks by its
    // id, so what earlier rows left behind has no part in the result.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const uint64_t id = addServer();
        // Another server's sessions take no part.
        const uint64_t other = addServer(1, CM_IP, "KX-OTHER");
        // Both syncing and over quota, so a mix-up of servers would show: the row without sessions
        // would no longer read as having none.
        addSession(other, sync, SessionObj::SESSION_ERR_QUOTA);
        for (const auto& [st, err] : row.sessions) {
            addSession(id, st, err);
        }
        bool all_error = false;
        EXPECT_EQ(status(id, &all_error), row.want);
        EXPECT_EQ(all_error, row.all_error);
    }
}

// Merges the servers into the one status of the tray. Each server is put in a state by its kind,
// then the rows pair the states to show which one wins.
TEST_F(KXManagerTest, SystemStatusTable) {
    enum Kind {
        kUpToDate,
        kSyncing,
        kConnecting,
        kUnreachable,
        kPaused,
        kError,
        kDiskFull,
        kNoSession
    };
    struct Row {
        const char* name;
        std::vector<Kind> servers;
        SystemInfoManager::SystemStatus want;
    };
    // Read together, the rows give the order: an error of another kind beats a full local disk and
    // an unreachable server, then come syncing, connecting, up to date and paused. Servers without
    // sessions do not count, so with nothing else the result is disabled.
    const Row rows[] = {
        {"none registered", {}, SystemInfoManager::SYS_DISABLE},
        {"only without sessions", {kNoSession, kNoSession}, SystemInfoManager::SYS_DISABLE},
        {"syncing and connecting", {kSyncing, kConnecting}, SystemInfoManager::SYS_SYNCING},
        {"connecting and up to date", {kConnecting, kUpToDate}, SystemInfoManager::SYS_ERR_IO},
        {"up to date", {kUpToDate, kNoSession}, SystemInfoManager::SYS_UPTODATE},
        {"all paused", {kPaused, kPaused, kNoSession}, SystemInfoManager::SYS_PAUSE},
        {"paused and in error", {kPaused, kError}, SystemInfoManager::SYS_ERR_ABNORMAL},
        {"error and up to date", {kUpToDate, kError}, SystemInfoManager::SYS_ERR_ABNORMAL},
        {"paused and up to date", {kPaused, kUpToDate}, SystemInfoManager::SYS_UPTODATE},
        // A server whose attempt failed shows the connection error, over every other server's
        // progress but under an error of its own kind.
        {"unreachable", {kUnreachable}, SystemInfoManager::SYS_ERR_UNREACHABLE},
        {"syncing and unreachable", {kSyncing, kUnreachable}, SystemInfoManager::SYS_ERR_UNREACHABLE},
        {"paused and unreachable", {kPaused, kUnreachable}, SystemInfoManager::SYS_ERR_UNREACHABLE},
        {"unreachable and in error", {kUnreachable, kError}, SystemInfoManager::SYS_ERR_ABNORMAL},
        // A full local disk has its own row ("Out of space"), unless another error stands beside.
        {"disk full", {kDiskFull, kUpToDate}, SystemInfoManager::SYS_ERR_LOCAL_DISKFULL},
        {"disk full and in error", {kDiskFull, kError}, SystemInfoManager::SYS_ERR_ABNORMAL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The overall status looks at every registered server, so those of the row before must go
        // first.
        m_kx->clearKXPools();
        int n = 0;
        for (const Kind kind : row.servers) {
            // Numbered from KX-1 within a row, so two servers of the same kind are still two
            // servers.
            const uint64_t id = addServer(1, CM_IP, ("KX-" + std::to_string(++n)).c_str());
            if (kind == kDiskFull) {
                // The share is paused as well as out of space; the error must show through that
                // status and not be taken for a pause.
                const uint64_t sess = addSession(id, SessionObj::SESSION_STAT_PAUSE);
                m_kx->setSessionError(sess, SessionObj::SESSION_ERR_LOCAL_DISKFULL);
            } else if (kind != kNoSession) {
                addSession(id, kind == kSyncing ? SessionObj::SESSION_STAT_SYNCING
                                                : SessionObj::SESSION_STAT_UPTODATE);
            }
            if (kind == kConnecting) {
                m_kx->setConnectionStatus(id, ConnectionObj::CONN_STAT_CONNECTING);
            } else if (kind == kUnreachable) {
                // Goes through the handler and not the plain setter, as this is how a failed
                // attempt is recorded. A server merely set to connecting, as above, gives
                // SYS_ERR_IO instead of SYS_ERR_UNREACHABLE.
                m_kx->handleConnectionError(id, ConnectionObj::CONN_ERR_IO);
            } else if (kind == kPaused) {
                m_kx->setConnectionStatus(id, ConnectionObj::CONN_STAT_PAUSE);
            } else if (kind == kError) {
                m_kx->setConnectionError(id, ConnectionObj::CONN_ERR_AUTH);
            }
        }
        EXPECT_EQ(m_kx->getSystemStatus(), row.want);
    }
}

// Checks how the outcome of an auto-connect check, the error the daemon last reported and the
// connection's current error together choose the daemon command and the next check interval.
TEST_F(KXManagerTest, AutoConnResultTable) {
    using KX = KXManager;
    struct Row {
        int result;
        // What the daemon reported, set apart from the error the connection shows. With AC_FAIL it
        // picks the command, while the shown error decides about the back-off.
        CE reported;
        CE error;
        int c_mode;
        KX::ControlCmd cmd;
        CE cmd_error; // for CTRL_CONN_ERR
        int freq;     // the interval afterwards (it starts at 5)
    };
    const CE ok = ConnectionObj::CONN_ERR_OK;
    const CE io = ConnectionObj::CONN_ERR_IO;
    const Row rows[] = {
        // AC_FAIL: the command follows the daemon's reported error; the back-off only for a
        // relay identifier already in an I/O error.
        {AC_FAIL, ok, ok, CM_IP, KX::CTRL_NOOP, ok, 5},
        {AC_FAIL, io, io, CM_IP, KX::CTRL_NOOP, ok, 5},
        {AC_FAIL, ok, io, CM_HOPGATE, KX::CTRL_NOOP, ok, 30},
        {AC_FAIL, ok, ok, CM_HOPGATE, KX::CTRL_NOOP, ok, 5},
        {AC_FAIL, ConnectionObj::CONN_ERR_AUTH, ok, CM_IP, KX::CTRL_CONN_ERR, io, 5},
        {AC_FAIL, ConnectionObj::CONN_ERR_VERSION, ok, CM_IP, KX::CTRL_CONN_ERR, io, 5},
        {AC_FAIL, ConnectionObj::CONN_ERR_VERSION_OLD_CLIENT, io, CM_HOPGATE, KX::CTRL_CONN_ERR, io,
         30},
        {AC_FAIL, ConnectionObj::CONN_ERR_VERSION_OLD_SERVER, ok, CM_IP, KX::CTRL_CONN_ERR, io, 5},
        {AC_FAIL, ConnectionObj::CONN_ERR_KXID_CHANGE, ok, CM_IP, KX::CTRL_CONN_ERR, io, 5},
        {AC_FAIL, ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL, ok, CM_IP, KX::CTRL_NOOP, ok, 5},
        // AC_NOCHANGE resumes a server in an I/O error and resets its interval.
        {AC_NOCHANGE, ok, ok, CM_IP, KX::CTRL_NOOP, ok, 5},
        {AC_NOCHANGE, ok, io, CM_IP, KX::CTRL_RESUME, ok, 1800},
        {AC_NOCHANGE, io, io, CM_HOPGATE, KX::CTRL_RESUME, ok, 1800},
        // A refused certificate clears as a lost server does once the check passes (the pin
        // lets only the accepted one pass); refused again, it stays as it is.
        {AC_NOCHANGE, ok, ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL, CM_IP, KX::CTRL_RESUME, ok,
         1800},
        {AC_SSL_VERIFY_FAIL, ok, ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL, CM_IP, KX::CTRL_NOOP,
         ok, 5},
        {AC_CONNECTION_CHANGE, ok, ok, CM_IP, KX::CTRL_RELOAD, ok, 1800},
        {AC_KX_ID_CHANGE, ok, ok, CM_IP, KX::CTRL_CONN_ERR, ConnectionObj::CONN_ERR_KXID_CHANGE, 5},
        {AC_VERSION_UNSUPPORT_OLD_SERVER, ok, io, CM_IP, KX::CTRL_CONN_ERR,
         ConnectionObj::CONN_ERR_VERSION_OLD_SERVER, 5},
        {AC_VERSION_UNSUPPORT_OLD_CLIENT, ok, ok, CM_IP, KX::CTRL_CONN_ERR,
         ConnectionObj::CONN_ERR_VERSION_OLD_CLIENT, 5},
        {AC_AUTH_ERR, ok, ok, CM_IP, KX::CTRL_CONN_ERR, ConnectionObj::CONN_ERR_AUTH, 5},
        {AC_SSL_VERIFY_FAIL, ok, ok, CM_IP, KX::CTRL_CONN_ERR,
         ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL, 5},
        {AC_INTERRUPT, ok, io, CM_IP, KX::CTRL_NOOP, ok, 5},
        {AC_WORKING, ok, io, CM_IP, KX::CTRL_NOOP, ok, 5},
        {AC_UNKNOWN, ok, io, CM_IP, KX::CTRL_NOOP, ok, 5},
        {42, ok, io, CM_IP, KX::CTRL_NOOP, ok, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("result " + std::to_string(row.result) + " reported " +
                     std::to_string(row.reported) + " error " + std::to_string(row.error) +
                     " mode " + std::to_string(row.c_mode));
        // A new server for each row, so the error and interval of one row cannot leak into the
        // next.
        const uint64_t id = addServer(1, row.c_mode);
        m_kx->setConnReportError(id, row.reported);
        m_kx->setConnectionError(id, row.error);
        // Starting at 5 makes each outcome distinct: 5 means untouched, 30 is the first back-off
        // step and 1800 the interval after a good check.
        ASSERT_EQ(m_kx->setAutoConnFreq(id, 5), 0);
        KXManager::DaemonCmd cmd;
        // Preset to a command that no row expects, so CTRL_NOOP has to be written by the call and
        // cannot be a leftover.
        cmd.cmd = KX::CTRL_SHUTDOWN;
        ASSERT_EQ(m_kx->handleAutoConnResult(id, row.result, cmd), 0);
        EXPECT_EQ(cmd.cmd, row.cmd);
        // The error sits in a union and has meaning only with this command, so it is not read for
        // the others.
        if (row.cmd == KX::CTRL_CONN_ERR) {
            EXPECT_EQ(cmd.u.conn_error, row.cmd_error);
        }
        EXPECT_EQ(m_monitors.ofId(id).autoconn->getFreq(), row.freq);
    }
    KXManager::DaemonCmd cmd;
    cmd.cmd = KX::CTRL_SHUTDOWN;
    // An unknown id fails, but the command is still reset to CTRL_NOOP, so a caller that ignores
    // the return code does not send an old command.
    EXPECT_EQ(m_kx->handleAutoConnResult(999, AC_AUTH_ERR, cmd), -1);
    EXPECT_EQ(cmd.cmd, KX::CTRL_NOOP);
}

// Each failed check of a server with a relay identifier moves its interval up by one step of a
// fixed ladder.
TEST_F(KXManagerTest, RelayServerBacksOffStepByStep) {
    const uint64_t id = addServer(1, CM_HOPGATE);
    // The I/O error is needed first: without it AC_FAIL leaves the interval alone. It also sets
    // the interval to 5, the foot of the ladder.
    m_kx->handleConnectionError(id, ConnectionObj::CONN_ERR_IO);
    ScriptedMonitor* autoconn = m_monitors.ofId(id).autoconn;
    EXPECT_EQ(autoconn->getFreq(), 5);
    std::vector<int> seen;
    // Six failures climb from 5 to 300 by way of 30, 60, 120, 180 and 240; the seventh shows that
    // the interval stays at the top.
    for (int i = 0; i < 7; ++i) {
        KXManager::DaemonCmd cmd;
        ASSERT_EQ(m_kx->handleAutoConnResult(id, AC_FAIL, cmd), 0);
        seen.push_back(autoconn->getFreq());
    }
    EXPECT_EQ(seen, (std::vector<int>{30, 60, 120, 180, 240, 300, 300}));
}

// Walks through the statuses and checks the short text, the detail text and both icons of each.
// The last two rows are values that stand for no status: they give empty texts and the disabled
// icons.
TEST_F(KXManagerTest, TextsAndIconsOfEveryStatus) {
    // The expected texts come from LoadStr too, so the table must be filled before the rows are
    // built.
    StrTable::InitStrTable();
    using namespace StrTable;
    const int err_s = DPIinfo::STATUS_S_ERROR;
    const int err_l = DPIinfo::STATUS_L_ERROR;
    struct Row {
        KS status;
        int short_id; // -1: empty
        const char* suffix;
        // A text id, or -1 for an empty text, or -2 for the syncing text, which depends on the
        // file counts and is checked on its own.
        int long_id;
        int small_icon;
        int large_icon;
    };
    const Row rows[] = {
        {KXManager::KX_STATUS_UPTODATE, tray_uptodate, "", status_desc_uptodate,
         DPIinfo::STATUS_S_DONE, DPIinfo::STATUS_L_DONE},
        {KXManager::KX_STATUS_CONNECTING, msg_linking, "...", status_desc_linking,
         DPIinfo::STATUS_S_CONNECTION, DPIinfo::STATUS_L_CONNECTION},
        {KXManager::KX_STATUS_PAUSE, tray_status_paused, "", status_desc_pause,
         DPIinfo::STATUS_S_PAUSE, DPIinfo::STATUS_L_PAUSE},
        {KXManager::KX_STATUS_SYNCING, try_syncing, "...", -2, DPIinfo::STATUS_S_SYNCING,
         DPIinfo::STATUS_L_SYNCING},
        {KXManager::KX_STATUS_SSL_VERIFY_FAIL, notify_abnormal_short, "",
         status_desc_ssl_check, err_s, err_l},
        // The stored log-in refused: what to do about it, not only what happened.
        {KXManager::KX_STATUS_AUTH_ERR, notify_abnormal_short, "", status_desc_auth_sign_in,
         err_s, err_l},
        {KXManager::KX_STATUS_VERSION_ERR, notify_abnormal_short, "", status_desc_version_short,
         err_s, err_l},
        {KXManager::KX_STATUS_PERMISSION_ERR, notify_abnormal_short, "", status_desc_perm_short,
         err_s, err_l},
        {KXManager::KX_STATUS_QUOTA_ERR, notify_abnormal_short, "", status_desc_quotafull, err_s,
         err_l},
        {KXManager::KX_STATUS_DISKFULL_ERR, notify_abnormal_short, "", status_desc_diskfull, err_s,
         err_l},
        {KXManager::KX_STATUS_ABNORMAL_ERR, notify_abnormal_short, "", status_desc_abnormal_short,
         err_s, err_l},
        {KXManager::KX_STATUS_VERSION_OLD_SERVER_ERR, notify_abnormal_short, "",
         status_desc_errversion_server, err_s, err_l},
        {KXManager::KX_STATUS_VERSION_OLD_CLIENT_ERR, notify_abnormal_short, "",
         status_desc_errversion_client, err_s, err_l},
        {KXManager::KX_STATUS_KXID_CHANGED_ERR, notify_abnormal_short, "", status_desc_kx_changed,
         err_s, err_l},
        {KXManager::KX_STATUS_LOCAL_DISKFULL_ERR, notify_abnormal_short, "",
         status_desc_localdisk_full, err_s, err_l},
        {KXManager::KX_STATUS_NO_SESSION, title_standby, "", desc_inactive,
         DPIinfo::STATUS_S_DISABLE, DPIinfo::STATUS_L_DISABLE},
        {KXManager::KX_STAUTS_MAX, -1, "", -1, DPIinfo::STATUS_S_DISABLE,
         DPIinfo::STATUS_L_DISABLE},
        {static_cast<KS>(31), -1, "", -1, DPIinfo::STATUS_S_DISABLE, DPIinfo::STATUS_L_DISABLE},
    };
    const uint64_t id = addServer();
    const uint64_t a = addSession(id, SessionObj::SESSION_STAT_SYNCING);
    const uint64_t b = addSession(id, SessionObj::SESSION_STAT_SYNCING);
    // The counts of both shares are added up in the syncing text: 4 and 3 put a 7 in place of its
    // %1.
    m_kx->setSessionFileCnt(a, 4);
    m_kx->setSessionFileCnt(b, 3);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        const QString want_short =
            row.short_id < 0 ? QString() : LoadStr(row.short_id) + row.suffix;
        EXPECT_EQ(m_kx->KXStatusToString(row.status), want_short);
        if (row.long_id == -2) {
            EXPECT_EQ(m_kx->KXStatusToDetailString(row.status, id),
                      LoadStr(status_desc_syncing).replace("%1", "7"));
            // Id 0 names no server, so there is nothing to count and the general progress text is
            // given.
            EXPECT_EQ(m_kx->KXStatusToDetailString(row.status, 0), LoadStr(msg_progress));
        } else {
            EXPECT_EQ(m_kx->KXStatusToDetailString(row.status, id),
                      row.long_id < 0 ? QString() : LoadStr(row.long_id));
        }
        const KXManager::ImageType icons = KXManager::getIconTypeByStatus(row.status);
        EXPECT_EQ(icons.getSmallType(), row.small_icon);
        EXPECT_EQ(icons.getLargeType(), row.large_icon);
    }
    // The rows compare the registry with LoadStr, and an empty table would satisfy both sides;
    // this makes sure that there is a text at all.
    EXPECT_FALSE(m_kx->KXStatusToString(KXManager::KX_STATUS_UPTODATE).isEmpty());
}

// The syncing text counts what is left to do over the server's shares, and gives no count while
// a share reads syncing before the daemon has counted its work (its first pull and rescan), never
// "0 files".
TEST_F(KXManagerTest, TheSyncingTextCountsOnlyWhatIsKnown) {
    StrTable::InitStrTable();
    using namespace StrTable;
    struct Share {
        SS status;
        // Files left to do. Zero means done for a share that is up to date, but not yet known for
        // one that is syncing.
        uint32_t count;
    };
    struct Case {
        const char* name;
        std::vector<Share> shares;
        QString want;
    };
    // Holds the %1 placeholder. The cases work on copies, because QString::replace changes the
    // string it is called on.
    const QString counted = LoadStr(status_desc_syncing);
    const Case cases[] = {
        {"counted", {{SessionObj::SESSION_STAT_SYNCING, 5}}, QString(counted).replace("%1", "5")},
        {"not counted yet", {{SessionObj::SESSION_STAT_SYNCING, 0}}, LoadStr(msg_progress)},
        {"one counted beside one done",
         {{SessionObj::SESSION_STAT_SYNCING, 3}, {SessionObj::SESSION_STAT_UPTODATE, 0}},
         QString(counted).replace("%1", "3")},
        {"one counted beside one not counted yet",
         {{SessionObj::SESSION_STAT_SYNCING, 3}, {SessionObj::SESSION_STAT_SYNCING, 0}},
         LoadStr(msg_progress)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_kx->clearKXPools();
        const uint64_t id = addServer();
        for (const Share& share : c.shares) {
            // The count goes in after the session is registered with its status, so a syncing
            // share with count 0 is exactly the state before the first count.
            m_kx->setSessionFileCnt(addSession(id, share.status), share.count);
        }
        // Each case has the same status, so the texts differ through the counts alone. In the last
        // one 3 is known and the other is not, and a total of 3 would be too low, so no number is
        // shown.
        EXPECT_EQ(status(id), KXManager::KX_STATUS_SYNCING);
        EXPECT_EQ(m_kx->KXStatusToDetailString(KXManager::KX_STATUS_SYNCING, id), c.want);
    }
}

// A share stopped because of its local folder names the folder and what to do on the status
// page; a server whose first attempt failed reads as unreachable there and in the overall status.
TEST_F(KXManagerTest, DetailTextsSayWhatIsWrongAndWhatToDo) {
    StrTable::InitStrTable();
    using namespace StrTable;
    struct Row {
        SE error;
        KS want;
        QString detail;
    };
    // A share held because of its folder: what is wrong, then the way to another folder.
    const QString steps = QStringLiteral(" To choose another folder: on the Shared Folders tab, "
                                         "untick the share and Apply, choose the new folder, tick "
                                         "the share and Apply.");
    const Row rows[] = {
        {SessionObj::SESSION_ERR_SYNCFOLDER_MISS, KXManager::KX_STATUS_ABNORMAL_ERR,
         "The local folder /media/u/Docs is missing. Reconnect the disk or choose another "
         "folder." + steps},
        {SessionObj::SESSION_ERR_READ_ONLY, KXManager::KX_STATUS_PERMISSION_ERR,
         LoadStr(status_desc_folder_read_only).arg("/media/u/Docs") + steps},
        {SessionObj::SESSION_ERR_UNKNOWN, KXManager::KX_STATUS_ABNORMAL_ERR,
         LoadStr(status_desc_share_refused).arg("docs", "/media/u/Docs") + steps},
        {SessionObj::SESSION_ERR_SYNCFOLDER_REPLACED, KXManager::KX_STATUS_ABNORMAL_ERR,
         LoadStr(status_desc_folder_replaced).arg("/media/u/Docs") + steps},
        // Errors of the server's side keep their own texts.
        {SessionObj::SESSION_ERR_QUOTA, KXManager::KX_STATUS_QUOTA_ERR,
         LoadStr(status_desc_quotafull)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        m_kx->clearKXPools();
        // Two more servers, registered before and after it, whose shares are full: each server
        // tells its own problem, never another server's folder.
        const uint64_t before = addServer(1, CM_IP, "KX-BEFORE");
        addSession(before, SessionObj::SESSION_STAT_PAUSE, SessionObj::SESSION_ERR_QUOTA);
        const uint64_t id = addServer();
        // Built by hand and not with addSession, because the expected texts name this share and
        // this folder.
        SessionInfo s;
        s.conn_id = id;
        s.share_name = "docs";
        s.view_id = 1;
        s.sync_folder = "/media/u/Docs";
        ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
        m_kx->addSessionMember(s);
        // These errors belong to a share that is held back, so it is stopped. The quota error in
        // the last row gives its own text even for a stopped share.
        m_kx->setSessionStatus(s.session_id, SessionObj::SESSION_STAT_STOP);
        m_kx->setSessionError(s.session_id, row.error);
        const uint64_t after = addServer(1, CM_IP, "KX-AFTER");
        addSession(after, SessionObj::SESSION_STAT_PAUSE, SessionObj::SESSION_ERR_QUOTA);
        EXPECT_EQ(status(id), row.want);
        // The status is read again and passed in along with the id: the status alone cannot tell a
        // missing folder from a refused share, as both are abnormal, so the text has to look at
        // the server's sessions.
        EXPECT_EQ(m_kx->KXStatusToDetailString(status(id), id), row.detail);
        for (const uint64_t other : {before, after}) {
            EXPECT_EQ(status(other), KXManager::KX_STATUS_QUOTA_ERR);
            EXPECT_EQ(m_kx->KXStatusToDetailString(status(other), other),
                      LoadStr(status_desc_quotafull))
                << "server " << other;
        }
        EXPECT_EQ(m_kx->getSystemStatus(), SystemInfoManager::SYS_ERR_ABNORMAL);
    }
}

// Follows one server from its first attempt through the failure to being reached. The point is
// that the first failure shows at once instead of after the 30 s limit.
TEST_F(KXManagerTest, AFailedFirstAttemptIsTheConnectionErrorAtOnce) {
    StrTable::InitStrTable();
    const uint64_t id = addServer();
    // The share is up to date, so any place where the server's own state fails to take precedence
    // would show as up to date.
    addSession(id);
    m_kx->setConnectionStatus(id, ConnectionObj::CONN_STAT_CONNECTING);
    // While the first attempt runs: connecting, never up to date.
    EXPECT_TRUE(m_kx->isFirstAttemptRunning(id));
    EXPECT_EQ(status(id), KXManager::KX_STATUS_CONNECTING);
    EXPECT_EQ(m_kx->getSystemStatus(), SystemInfoManager::SYS_ERR_IO);
    EXPECT_EQ(m_kx->KXStatusToDetailString(KXManager::KX_STATUS_CONNECTING, id),
              StrTable::LoadStr(StrTable::status_desc_linking));
    // The reports of "disconnected" before the 30 s limit change nothing by themselves.
    bool changed = true;
    // Both flags start as true, so the call has to write false into them for the checks to pass.
    bool io_error = true;
    ASSERT_EQ(m_kx->handleConnectionStatusChanged(id, ConnectionObj::CONN_STAT_CONNECTING, changed,
                                                  io_error),
              0);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(io_error);
    // The attempt fails: the command is the connection error, at once.
    KXManager::DaemonCmd cmd;
    // During a first attempt AC_FAIL yields the connection error. For a server that already counts
    // as connected the same result gives CTRL_NOOP, as the table of auto-connect results shows.
    ASSERT_EQ(m_kx->handleAutoConnResult(id, AC_FAIL, cmd), 0);
    EXPECT_EQ(cmd.cmd, KXManager::CTRL_CONN_ERR);
    EXPECT_EQ(cmd.u.conn_error, ConnectionObj::CONN_ERR_IO);
    // handleAutoConnResult only fills in the command; the error takes effect when it is carried
    // out, which the test does here by hand.
    m_kx->handleConnectionError(id, ConnectionObj::CONN_ERR_IO);
    EXPECT_FALSE(m_kx->isFirstAttemptRunning(id));
    EXPECT_EQ(m_kx->getSystemStatus(), SystemInfoManager::SYS_ERR_UNREACHABLE);
    // The status is still CONNECTING, yet the text is no longer the one for linking: the detail
    // text also looks at whether the attempt has failed.
    EXPECT_EQ(m_kx->KXStatusToDetailString(KXManager::KX_STATUS_CONNECTING, id),
              StrTable::LoadStr(StrTable::status_desc_unreachable));
    // Reached at last: up to date.
    m_kx->handleConnectionError(id, ConnectionObj::CONN_ERR_OK);
    EXPECT_EQ(m_kx->getSystemStatus(), SystemInfoManager::SYS_UPTODATE);
    // A server none of whose shares runs is never reached by the daemon: the shares' error shows,
    // not "connecting", and the daemon's reports of that server are set aside.
    const uint64_t held = addServer(1, CM_IP, "KX-HELD");
    addSession(held, SessionObj::SESSION_STAT_STOP, SessionObj::SESSION_ERR_SYNCFOLDER_MISS);
    // The same step as for the first server, but here it does not lead to connecting, because the
    // one share is stopped.
    m_kx->setConnectionStatus(held, ConnectionObj::CONN_STAT_CONNECTING);
    bool all_error = false;
    EXPECT_EQ(status(held, &all_error), KXManager::KX_STATUS_ABNORMAL_ERR);
    EXPECT_TRUE(all_error);
}

// Compares three servers under a pause of everything: a working one, one with a log-in error and
// one without sessions. Only the first gets paused itself, while the shares of the failed one are
// paused too.
TEST_F(KXManagerTest, PauseAllLeavesConnectionErrorsButPausesTheirSessions) {
    const uint64_t fine = addServer(1, CM_IP, "KX-FINE");
    const uint64_t failed = addServer(1, CM_IP, "KX-AUTH");
    const uint64_t empty = addServer(1, CM_IP, "KX-EMPTY");
    const uint64_t s1 = addSession(fine);
    const uint64_t s2 =
        addSession(failed, SessionObj::SESSION_STAT_SYNCING, SessionObj::SESSION_ERR_QUOTA);
    m_kx->setConnectionError(failed, ConnectionObj::CONN_ERR_AUTH);
    // Stored as connected so that the later check can tell whether the pause wrote to this
    // server's row.
    m_kx->setConnectionStatus(failed, ConnectionObj::CONN_STAT_CONNECTED);
    // Drops the wake recorded at registration, so the journals below show nothing but what the
    // pause did. The wakeup counters are kept.
    for (const uint64_t id : {fine, failed, empty}) {
        m_monitors.ofId(id).autoconn->forgetCalls();
    }

    m_kx->pauseByConnectionId(0);
    EXPECT_EQ(status(fine), KXManager::KX_STATUS_PAUSE);
    EXPECT_EQ(storedConnStatus(fine), ConnectionObj::CONN_STAT_PAUSE);
    // The running check is interrupted first, then the thread is told to stop, then joined; a join
    // before the other two could wait for a whole check.
    EXPECT_EQ(m_monitors.ofId(fine).autoconn->calls(), "kill stop join");
    EXPECT_EQ(status(failed), KXManager::KX_STATUS_AUTH_ERR);
    EXPECT_EQ(storedConnStatus(failed), ConnectionObj::CONN_STAT_CONNECTED);
    EXPECT_EQ(m_monitors.ofId(failed).autoconn->calls(), "");
    EXPECT_EQ(m_monitors.ofId(empty).autoconn->calls(), "") << "no sessions: left alone";
    // The quota error of the second share is cleared with the pause, although its server keeps the
    // log-in error.
    for (const uint64_t s : {s1, s2}) {
        int ss = 0, se = 0, cs = 0, ce = 0;
        ASSERT_EQ(SystemDB::getSessionStatusAndErr(s, ss, se, cs, ce), 0);
        EXPECT_EQ(ss, SessionObj::SESSION_STAT_PAUSE);
        EXPECT_EQ(se, SessionObj::SESSION_ERR_OK);
    }

    m_kx->resumeByConnectionId(0);
    EXPECT_EQ(status(fine), KXManager::KX_STATUS_SYNCING) << "up to date once the daemon says so";
    // One wakeup from registration and one from the resume. The failed server below stays at one,
    // as the resume passes it by.
    EXPECT_EQ(m_monitors.ofId(fine).autoconn->wakeups.load(), 2);
    EXPECT_EQ(status(failed), KXManager::KX_STATUS_AUTH_ERR);
    EXPECT_EQ(m_monitors.ofId(failed).autoconn->wakeups.load(), 1);
}

// Pausing one server by its id differs from pausing all: the server's own error is cleared and it
// is paused in spite of it.
TEST_F(KXManagerTest, PauseAndResumeOneServer) {
    const uint64_t id = addServer();
    const uint64_t other = addServer(1, CM_IP, "KX-2");
    const uint64_t s =
        addSession(id, SessionObj::SESSION_STAT_SYNCING, SessionObj::SESSION_ERR_QUOTA);
    const uint64_t t = addSession(other, SessionObj::SESSION_STAT_SYNCING);
    m_kx->setConnectionError(id, ConnectionObj::CONN_ERR_AUTH);
    m_kx->pauseByConnectionId(id);
    EXPECT_EQ(status(id), KXManager::KX_STATUS_PAUSE) << "a single pause clears the error";
    // The wake is from registration, since this journal was not cleared; the pause adds the stop
    // and the join.
    EXPECT_EQ(m_monitors.ofId(id).share->calls(), "wake stop join");
    SessionInfo info;
    // The other server's session must still be registered and, by the next line, still read as
    // syncing.
    ASSERT_EQ(m_kx->getSessionInfoBySessId(t, info), 0);
    EXPECT_EQ(status(other), KXManager::KX_STATUS_SYNCING);

    // Well over the 30 s limit, so the last check of this test can pass only if the resume itself
    // renews the time of the last connection.
    m_time->advance(100s);
    m_kx->resumeByConnectionId(id);
    EXPECT_EQ(status(id), KXManager::KX_STATUS_SYNCING) << "up to date once the daemon says so";
    // A resume sets the long interval, the same 1800 that follows a good auto-connect check.
    EXPECT_EQ(m_monitors.ofId(id).autoconn->getFreq(), 1800);
    int ss = 0, se = 0, cs = 0, ce = 0;
    ASSERT_EQ(SystemDB::getSessionStatusAndErr(s, ss, se, cs, ce), 0);
    EXPECT_EQ(ss, SessionObj::SESSION_STAT_SYNCING);
    EXPECT_EQ(cs, ConnectionObj::CONN_STAT_CONNECTED);
    // The resume counts as connected now: no loss is reported right after it.
    bool changed = true;
    bool lost = true;
    ASSERT_EQ(
        m_kx->handleConnectionStatusChanged(id, ConnectionObj::CONN_STAT_CONNECTING, changed, lost),
        0);
    EXPECT_FALSE(lost);
}

// A share held back from the daemon (folder missing or not writable, or refused) keeps its
// stopped status and error through every pause and resume of the client or of its server: once
// the server runs again its error shows, never "up to date". Its neighbour resumes as syncing.
TEST_F(KXManagerTest, AHeldShareKeepsItsErrorThroughPauseAndResume) {
    struct Step {
        const char* name;
        std::function<void(KXManager&, uint64_t)> run;
    };
    // Each step gets the registry and the server's id; those that act on the whole client pass 0
    // and ignore the id. Four steps and three errors make twelve runs.
    const Step steps[] = {
        {"pause and resume the client",
         [](KXManager& kx, uint64_t) {
             kx.pauseByConnectionId(0);
             kx.resumeByConnectionId(0);
         }},
        {"pause and resume the server",
         [](KXManager& kx, uint64_t id) {
             kx.pauseByConnectionId(id);
             kx.resumeByConnectionId(id);
         }},
        // Resume on the status page, and the resume of an auto-connect result after the server
        // was unreachable, without a pause before.
        {"resume of the server alone",
         [](KXManager& kx, uint64_t id) {
             kx.handleConnectionError(id, ConnectionObj::CONN_ERR_IO);
             kx.resumeByConnectionId(id);
         }},
        {"resume of the client alone", [](KXManager& kx, uint64_t) { kx.resumeByConnectionId(0); }},
    };
    const std::pair<SE, KS> holds[] = {
        {SessionObj::SESSION_ERR_SYNCFOLDER_MISS, KXManager::KX_STATUS_ABNORMAL_ERR},
        {SessionObj::SESSION_ERR_READ_ONLY, KXManager::KX_STATUS_PERMISSION_ERR},
        {SessionObj::SESSION_ERR_UNKNOWN, KXManager::KX_STATUS_ABNORMAL_ERR},
    };
    for (const auto& [error, shown] : holds) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.name) + ", error " + std::to_string(error));
            m_kx->clearKXPools();
            const uint64_t id = addServer();
            // Two shares on one server, one held and one not, so each run shows both that the held
            // one stays and that its neighbour is resumed.
            const uint64_t held = addSession(id);
            const uint64_t fine = addSession(id);
            EXPECT_TRUE(m_kx->holdSession(held, error));
            // The return value says whether something changed, so a caller can skip further work
            // when the same hold is repeated.
            EXPECT_FALSE(m_kx->holdSession(held, error)) << "held already: nothing to write";
            step.run(*m_kx, id);
            int ss = 0, se = 0, cs = 0, ce = 0;
            // Checked in the database, because a hold that survived in memory alone would be lost
            // at the next start.
            ASSERT_EQ(SystemDB::getSessionStatusAndErr(held, ss, se, cs, ce), 0);
            EXPECT_EQ(ss, SessionObj::SESSION_STAT_STOP);
            EXPECT_EQ(se, error);
            ASSERT_EQ(SystemDB::getSessionStatusAndErr(fine, ss, se, cs, ce), 0);
            EXPECT_EQ(ss, SessionObj::SESSION_STAT_SYNCING);
            EXPECT_EQ(se, SessionObj::SESSION_ERR_OK);
            EXPECT_EQ(status(id), shown);
            EXPECT_EQ(m_kx->getSystemStatus(), SystemInfoManager::SYS_ERR_ABNORMAL);
            // Added to the daemon again once its cause is gone: it runs like the others.
            m_kx->setSessionStatus(held, SessionObj::SESSION_STAT_SYNCING);
            m_kx->setSessionError(held, SessionObj::SESSION_ERR_OK);
            m_kx->setSessionStatus(held, SessionObj::SESSION_STAT_UPTODATE);
            // The neighbour is still syncing after the resume and would keep the server at
            // syncing, so it has to finish as well.
            m_kx->setSessionStatus(fine, SessionObj::SESSION_STAT_UPTODATE);
            EXPECT_EQ(status(id), KXManager::KX_STATUS_UPTODATE);
        }
    }
}

// The user's pause of a server, or of every server, stands until the user resumes: a daemon
// restart empties and refills the registry and marks the server connecting, a re-link replaces
// its route, the daemon reports it connected; it stays paused, its monitors stopped.
TEST_F(KXManagerTest, TheUsersPauseStandsUntilTheUserResumes) {
    struct Case {
        const char* name;
        bool all; // pause every server, else the first alone
    };
    for (const Case c : {Case{"pause of the client", true}, Case{"pause of one server", false}}) {
        SCOPED_TRACE(c.name);
        m_kx->clearKXPools();
        const uint64_t a = addServer(1, CM_IP, "KX-A");
        const uint64_t b = addServer(1, CM_IP, "KX-B");
        const uint64_t sa = addSession(a);
        addSession(b);
        // Fetched before the pools are cleared, so the server can be registered again under the
        // same id, which is what the pause is remembered by.
        ConnectionEntry entry_a;
        ASSERT_EQ(m_kx->getConnectionInfoByConnId(a, entry_a), 0);
        m_kx->pauseByConnectionId(c.all ? 0 : a);
        EXPECT_TRUE(m_kx->isPausedByUser(a));
        EXPECT_EQ(m_kx->isPausedByUser(b), c.all);

        // A daemon restart: the registry is emptied and filled again, every server marked
        // connecting, then connected by the daemon's report.
        m_kx->clearKXPools();
        m_kx->addConnectionMember(entry_a);
        // A linked server is normally woken once on registration. Here the count stays 0, because
        // the registry knows the pause before it starts any monitor. lastOfId picks the newest
        // monitors, as the first pair for this id was freed.
        EXPECT_EQ(m_monitors.lastOfId(a).autoconn->wakeups.load(), 0) << "a paused server's monitor";
        EXPECT_EQ(m_monitors.lastOfId(a).share->wakeups.load(), 0);
        // Accepted without effect: the row read below still says paused.
        m_kx->setConnectionStatus(a, ConnectionObj::CONN_STAT_CONNECTING);
        SessionInfo sess;
        // The session comes back under its old id without a new row. Server b is not registered
        // again, so the overall status further down rests on a alone.
        sess.session_id = sa;
        sess.conn_id = a;
        m_kx->addSessionMember(sess);
        m_kx->setSessionStatus(sa, SessionObj::SESSION_STAT_PAUSE);
        EXPECT_EQ(status(a), KXManager::KX_STATUS_PAUSE);
        EXPECT_EQ(storedConnStatus(a), ConnectionObj::CONN_STAT_PAUSE);
        bool changed = true;
        bool lost = true;
        ASSERT_EQ(m_kx->handleConnectionStatusChanged(a, ConnectionObj::CONN_STAT_CONNECTED,
                                                      changed, lost),
                  0);
        // The daemon reports a connection, but to the user nothing changes, so no change is
        // announced.
        EXPECT_FALSE(changed);
        EXPECT_EQ(status(a), KXManager::KX_STATUS_PAUSE);
        EXPECT_EQ(m_kx->getSystemStatus(), SystemInfoManager::SYS_PAUSE);
        // A re-link, and an error report and its clearing.
        m_kx->updateConnectionMember(entry_a);
        // For a server that is not paused, updateConnectionMember ends by waking both monitors;
        // here it replaces the route and leaves them asleep.
        EXPECT_EQ(m_monitors.lastOfId(a).autoconn->wakeups.load(), 0);
        // Clearing an error normally makes the server connected, which must not lift the pause by
        // a side door.
        m_kx->handleConnectionError(a, ConnectionObj::CONN_ERR_OK);
        EXPECT_EQ(status(a), KXManager::KX_STATUS_PAUSE);

        // The user resumes: the server runs again and its pause is forgotten.
        m_kx->resumeByConnectionId(c.all ? 0 : a);
        EXPECT_FALSE(m_kx->isPausedByUser(a));
        EXPECT_EQ(status(a), KXManager::KX_STATUS_SYNCING);
        // The first wakeup of this monitor at all: registration and re-link both left it alone.
        EXPECT_EQ(m_monitors.lastOfId(a).autoconn->wakeups.load(), 1);
        // The very call that had no effect during the pause is stored again, which shows that the
        // pause is gone and not just hidden.
        m_kx->setConnectionStatus(a, ConnectionObj::CONN_STAT_CONNECTING);
        EXPECT_EQ(storedConnStatus(a), ConnectionObj::CONN_STAT_CONNECTING);
    }
    // Resuming one server of a paused client leaves the others paused; an unlink and the end of
    // the program forget the pause.
    m_kx->clearKXPools();
    const uint64_t a = addServer(1, CM_IP, "KX-A");
    const uint64_t b = addServer(1, CM_IP, "KX-B");
    addSession(a);
    addSession(b);
    m_kx->pauseByConnectionId(0);
    // The pause was made for every server at once but is kept for each, so one can be resumed
    // alone.
    m_kx->resumeByConnectionId(a);
    EXPECT_FALSE(m_kx->isPausedByUser(a));
    EXPECT_TRUE(m_kx->isPausedByUser(b));
    std::list<uint64_t> gone;
    m_kx->handleUnlinkConnection(b, gone);
    EXPECT_FALSE(m_kx->isPausedByUser(b));
    m_kx->pauseByConnectionId(a);
    // Afterwards the row reads connected, so the pause does not come back from the database at the
    // next start.
    m_kx->shutdownAll();
    EXPECT_FALSE(m_kx->isPausedByUser(a));
    EXPECT_EQ(storedConnStatus(a), ConnectionObj::CONN_STAT_CONNECTED);
}

// Checks the limit on both sides and when a loss is reported. The report of a connection sets the
// starting point that later reports are measured from.
TEST_F(KXManagerTest, LostAfterThirtySecondsOnTheMonotonicClock) {
    const uint64_t id = addServer();
    bool changed = true;
    bool lost = true;
    ASSERT_EQ(
        m_kx->handleConnectionStatusChanged(id, ConnectionObj::CONN_STAT_CONNECTED, changed, lost),
        0);
    // A newly registered server already counts as connected, so the first such report is no
    // change.
    EXPECT_FALSE(changed);
    EXPECT_FALSE(lost);
    struct Step {
        std::chrono::seconds advance;
        CE error;
        bool lost;
        bool changed; // only the first report turns the reached server to connecting
    };
    // The times add up. At exactly 30 s the server is not lost yet, at 31 s it is. With an I/O
    // error the loss is known already and not reported again, while a log-in error does not hold
    // it back.
    const Step steps[] = {
        {30s, ConnectionObj::CONN_ERR_OK, false, true},
        {1s, ConnectionObj::CONN_ERR_OK, true, false},
        {0s, ConnectionObj::CONN_ERR_IO, false, false}, // already known lost
        {3600s, ConnectionObj::CONN_ERR_AUTH, true, false},
    };
    for (const Step& step : steps) {
        m_time->advance(step.advance);
        // The error is set after the clock moves and before the report, since the report weighs
        // both.
        m_kx->setConnectionError(id, step.error);
        // Set to the opposite of what is expected, so the call has to write the flag in either
        // case.
        changed = !step.changed;
        ASSERT_EQ(m_kx->handleConnectionStatusChanged(id, ConnectionObj::CONN_STAT_CONNECTING,
                                                      changed, lost),
                  0);
        EXPECT_EQ(changed, step.changed);
        EXPECT_EQ(lost, step.lost);
    }
    EXPECT_EQ(storedConnStatus(id), ConnectionObj::CONN_STAT_CONNECTING);
    // A status other than connecting is simply taken over and stored. The unknown id further down
    // fails with -1.
    ASSERT_EQ(
        m_kx->handleConnectionStatusChanged(id, ConnectionObj::CONN_STAT_PAUSE, changed, lost), 0);
    EXPECT_TRUE(changed);
    EXPECT_EQ(storedConnStatus(id), ConnectionObj::CONN_STAT_PAUSE);
    EXPECT_EQ(
        m_kx->handleConnectionStatusChanged(999, ConnectionObj::CONN_STAT_PAUSE, changed, lost),
        -1);
}

// The daemon's "disconnected" for a server it had reached shows at once: the server and the
// tray read connecting, not the last "up to date", long before the loss limit; "connected"
// again brings the shares' own status back. A server paused by the user, in an error or not
// reached yet keeps what it shows.
TEST_F(KXManagerTest, ADisconnectedReportOfAReachedServerReadsConnectingAtOnce) {
    StrTable::InitStrTable();
    struct Case {
        const char* name;
        // Puts the reached server in the state of the case, after the daemon has reported it
        // connected and before it reports the disconnection.
        std::function<void(KXManager&, uint64_t)> before;
        KS shown; // the server's status after the report
        SystemInfoManager::SystemStatus tray;
        bool changed;
    };
    const Case cases[] = {
        {"reached", [](KXManager&, uint64_t) {}, KXManager::KX_STATUS_CONNECTING,
         SystemInfoManager::SYS_ERR_IO, true},
        {"paused by the user", [](KXManager& kx, uint64_t id) { kx.pauseByConnectionId(id); },
         KXManager::KX_STATUS_PAUSE, SystemInfoManager::SYS_PAUSE, false},
        {"not reached yet",
         [](KXManager& kx, uint64_t id) {
             kx.setConnectionStatus(id, ConnectionObj::CONN_STAT_CONNECTING);
         },
         KXManager::KX_STATUS_CONNECTING, SystemInfoManager::SYS_ERR_IO, false},
        {"unreachable",
         [](KXManager& kx, uint64_t id) {
             kx.handleConnectionError(id, ConnectionObj::CONN_ERR_IO);
         },
         KXManager::KX_STATUS_CONNECTING, SystemInfoManager::SYS_ERR_UNREACHABLE, false},
        // Reached, with an error of its own: the error stands, not "connecting".
        {"reached with an error",
         [](KXManager& kx, uint64_t id) {
             kx.setConnectionError(id, ConnectionObj::CONN_ERR_KXID_CHANGE);
         },
         KXManager::KX_STATUS_KXID_CHANGED_ERR, SystemInfoManager::SYS_ERR_ABNORMAL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new registry for each case, so that no pause or error is carried over. The database
        // file, the clock and the scripted monitors stay the same; the cases differ in the
        // server's id.
        TearDown();
        SetUp();
        const uint64_t id = addServer();
        addSession(id, SessionObj::SESSION_STAT_UPTODATE);
        bool changed = false;
        bool lost = true;
        ASSERT_EQ(m_kx->handleConnectionStatusChanged(id, ConnectionObj::CONN_STAT_CONNECTED,
                                                      changed, lost),
                  0);
        c.before(*m_kx, id);
        // Far below the 30 s limit, so a change seen here comes from the report itself and not
        // from a loss.
        m_time->advance(2s);
        changed = !c.changed;
        ASSERT_EQ(m_kx->handleConnectionStatusChanged(id, ConnectionObj::CONN_STAT_CONNECTING,
                                                      changed, lost),
                  0);
        EXPECT_EQ(changed, c.changed);
        EXPECT_FALSE(lost);
        // The status and the tray are checked apart, because they can differ: an unreachable
        // server reads as connecting in one and as unreachable in the other.
        EXPECT_EQ(status(id), c.shown);
        EXPECT_EQ(m_kx->getSystemStatus(), c.tray);
        // The way back is tried for the reached server alone; in the other cases the report
        // changed nothing that a new connection could undo.
        if (c.changed) {
            EXPECT_EQ(storedConnStatus(id), ConnectionObj::CONN_STAT_CONNECTING);
            EXPECT_EQ(m_kx->KXStatusToDetailString(KXManager::KX_STATUS_CONNECTING, id),
                      StrTable::LoadStr(StrTable::status_desc_linking));
            ASSERT_EQ(m_kx->handleConnectionStatusChanged(id, ConnectionObj::CONN_STAT_CONNECTED,
                                                          changed, lost),
                      0);
            EXPECT_TRUE(changed);
            // The share's own status was not touched by the disconnection, so it shows again
            // without a new report from the share.
            EXPECT_EQ(status(id), KXManager::KX_STATUS_UPTODATE);
            EXPECT_EQ(m_kx->getSystemStatus(), SystemInfoManager::SYS_UPTODATE);
        }
    }
}

// Follows the monitors through one error after another: an I/O error keeps auto-connect going and
// wakes it, a refused certificate keeps it going without a wake, and a log-in error ends it.
TEST_F(KXManagerTest, ConnectionErrorsFromTheDaemon) {
    const uint64_t id = addServer();
    // Holds both monitors of the server. The journals are cleared next, as registration has
    // already woken them.
    const ScriptedMonitors::Pair m = m_monitors.ofId(id);
    m.autoconn->forgetCalls();
    m.share->forgetCalls();
    m_kx->handleConnectionError(id, ConnectionObj::CONN_ERR_IO);
    EXPECT_EQ(m.autoconn->getFreq(), 5);
    // Woken so that the search for the server starts now instead of at the end of the old
    // interval. The share monitor is stopped, having no server to ask.
    EXPECT_EQ(m.autoconn->calls(), "wake");
    EXPECT_EQ(m.share->calls(), "stop join");
    // The row says paused although the server reads as connecting: the stored status and the shown
    // one are different things under an error.
    EXPECT_EQ(storedConnStatus(id), ConnectionObj::CONN_STAT_PAUSE);

    // A refused certificate is checked again at the same interval, from the check that found
    // it (not at once); the share monitor stops.
    m.autoconn->forgetCalls();
    m.share->forgetCalls();
    // Moves the interval away from 5, so the check below proves that the certificate error sets it
    // back.
    ASSERT_EQ(m_kx->setAutoConnFreq(id, 300), 0);
    m_kx->handleConnectionError(id, ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL);
    EXPECT_EQ(m.autoconn->getFreq(), 5);
    EXPECT_EQ(m.autoconn->calls(), "");
    EXPECT_TRUE(m.autoconn->isRunning());
    EXPECT_EQ(status(id), KXManager::KX_STATUS_SSL_VERIFY_FAIL);
    // Any other error stops both monitors.
    m_kx->handleConnectionError(id, ConnectionObj::CONN_ERR_AUTH);
    EXPECT_EQ(m.autoconn->calls(), "kill stop join");
    // Gives the loop below a known error to compare with; it also differs from the log-in error
    // just before it.
    m_kx->handleConnectionError(id, ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL);

    // Values outside the daemon's range change nothing.
    for (const int bad : {static_cast<int>(ConnectionObj::CONN_ERR_UNKNOWN), -9, 1, 100}) {
        // None of these values may replace the error that is shown, so the status is checked after
        // each one.
        m_kx->handleConnectionError(id, static_cast<CE>(bad));
        EXPECT_EQ(status(id), KXManager::KX_STATUS_SSL_VERIFY_FAIL) << bad;
    }
    m_kx->handleConnectionError(id, ConnectionObj::CONN_ERR_OK);
    EXPECT_EQ(storedConnStatus(id), ConnectionObj::CONN_STAT_CONNECTED);

    EXPECT_EQ(m_kx->handleDaemonRptConnError(id, ConnectionObj::CONN_ERR_AUTH), 0);
    // Registration and the I/O error account for two wakeups. The journal above has none between
    // the clearing and the log-in error, so the third came after that.
    EXPECT_EQ(m.autoconn->wakeups.load(), 3);
    EXPECT_EQ(m_kx->handleDaemonRptConnError(999, ConnectionObj::CONN_ERR_AUTH), -1);
}

TEST_F(KXManagerTest, MembersRegistrationUnlinkAndClear) {
    const uint64_t linked = addServer(1, CM_IP, "KX-L");
    const uint64_t unlinked = addServer(0, CM_IP, "KX-U");
    // Auto-connect is woken for a linked server only, while the share monitor is woken for both.
    EXPECT_EQ(m_monitors.ofId(linked).autoconn->wakeups.load(), 1);
    EXPECT_EQ(m_monitors.ofId(unlinked).autoconn->wakeups.load(), 0);
    EXPECT_EQ(m_monitors.ofId(unlinked).share->wakeups.load(), 1);

    // A second registration of an id keeps the first object.
    ConnectionEntry again;
    // The same id as the first server but another kx_id, so the lookups can tell which of the two
    // entries was kept.
    again.connection_info.conn_id = linked;
    again.connection_info.kx_id = "KX-IMPOSTOR";
    again.connection_info.linked = 1;
    m_kx->addConnectionMember(again);
    ConnectionEntry seen;
    ASSERT_EQ(m_kx->getConnectionInfoByConnId(linked, seen), 0);
    EXPECT_EQ(seen.connection_info.kx_id, ustring("KX-L"));
    // After this lookup seen holds the entry of the unlinked server; the update further down
    // starts from it.
    ASSERT_EQ(m_kx->getConnectionInfoByKXID("KX-U", seen), 0);
    EXPECT_EQ(seen.connection_info.conn_id, unlinked);
    EXPECT_EQ(m_kx->getConnectionInfoByKXID("KX-IMPOSTOR", seen), -1);

    const uint64_t s1 = addSession(linked);
    const uint64_t s2 = addSession(unlinked);
    const uint64_t s3 = addSession(linked);
    SessionInfo dup;
    // A session id that exists, given to the other server. Like a server registered twice it is
    // ignored, so s1 stays in the first server's list.
    dup.session_id = s1;
    dup.conn_id = unlinked;
    m_kx->addSessionMember(dup);
    std::list<SessionInfo> list;
    ASSERT_EQ(m_kx->getSessionListByConnId(linked, list), 0);
    ASSERT_EQ(list.size(), 2u);
    // The list keeps the order of registration; s2 was added in between but belongs to the other
    // server.
    EXPECT_EQ(list.front().session_id, s1);
    EXPECT_EQ(list.back().session_id, s3);
    EXPECT_EQ(m_kx->getSessionListByConnId(999, list), -1);

    // updateConnectionMember: stop what runs, replace the route, start both.
    ConnectionEntry moved = seen;
    moved.connection_info.server_ip = "10.9.9.9";
    const ScriptedMonitors::Pair last = m_monitors.ofId(unlinked);
    last.share->forgetCalls();
    m_kx->updateConnectionMember(moved);
    // The share monitor was running, so it is stopped and joined before the route is replaced and
    // woken after it. Auto-connect was not running on this unlinked server and is simply woken.
    EXPECT_EQ(last.share->calls(), "stop join wake");
    EXPECT_EQ(last.autoconn->calls(), "wake");
    ASSERT_EQ(m_kx->getConnectionInfoByConnId(unlinked, seen), 0);
    EXPECT_EQ(seen.connection_info.server_ip, ustring("10.9.9.9"));

    std::list<uint64_t> gone;
    m_kx->handleUnlinkConnection(linked, gone);
    // The ids of the removed sessions are handed back in their order, so the caller learns what
    // went with the server.
    EXPECT_EQ(gone, (std::list<uint64_t>{s1, s3}));
    // Freed only after its monitors were joined.
    EXPECT_EQ(m_monitors.journal(linked, MonitorKind::kAutoConn), "wake kill stop join freed");
    EXPECT_EQ(m_monitors.journal(linked, MonitorKind::kShare), "wake stop join freed");
    EXPECT_EQ(m_kx->getConnectionInfoByConnId(linked, seen), -1);
    SessionInfo info;
    EXPECT_EQ(m_kx->getSessionInfoBySessId(s1, info), -1);
    // Unlinking one server leaves the sessions of the other registered.
    EXPECT_EQ(m_kx->getSessionInfoBySessId(s2, info), 0);

    // clear stops the monitors still running, then frees everything.
    m_kx->clearKXPools();
    // Here is the full history, as forgetCalls does not shorten this journal: woken at
    // registration, stopped, joined and woken by the update, then stopped, joined and freed by the
    // clearing.
    EXPECT_EQ(m_monitors.journal(unlinked, MonitorKind::kShare),
              "wake stop join wake stop join freed");
    EXPECT_TRUE(m_kx->isConnectionPoolEmpty());
    EXPECT_EQ(m_kx->getSessionInfoBySessId(s2, info), -1);
}

TEST_F(KXManagerTest, SignalsOfEveryObjectArePassedOn) {
    const uint64_t id = addServer();
    // The spies listen to the registry, not to the monitors, so a count shows that a signal was
    // passed on. They have to exist before the first call, as a spy records nothing from before
    // its creation.
    QSignalSpy reports(m_kx.get(), &KXManager::sigReportAutoConnResult);
    QSignalSpy done(m_kx.get(), &KXManager::sigListShareDone);
    QSignalSpy removed(m_kx.get(), &KXManager::sigRemoveSessions);
    QSignalSpy news(m_kx.get(), &KXManager::sigConnectionHasNewShare);
    m_kx->wakeUpShareMonitor(id);
    ScriptedMonitor* share = m_monitors.ofId(id).share;
    // Emitted on the monitor itself, at the lowest level, so it has to travel through the
    // connection's object to the registry.
    emit share->sigListViewDone();
    emit share->sigRemoveSessions({3});
    m_kx->cancelShareMonitor(id);
    // One of the two is the signal emitted by hand; the other comes from the registry calls around
    // it. The two signals that nothing here triggers stay at zero.
    EXPECT_EQ(done.count(), 2);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(reports.count(), 0);
    EXPECT_EQ(news.count(), 0);
}

// One server is given an error and a pause, the other a share with an error, so the test sees that
// a shutdown resets what would be stale at the next start.
TEST_F(KXManagerTest, ShutdownStopsEveryMonitorAndClearsStates) {
    const uint64_t a = addServer(1, CM_IP, "KX-A");
    const uint64_t b = addServer(1, CM_IP, "KX-B");
    const uint64_t s =
        addSession(b, SessionObj::SESSION_STAT_SYNCING, SessionObj::SESSION_ERR_QUOTA);
    m_kx->setConnectionError(a, ConnectionObj::CONN_ERR_AUTH);
    m_kx->setConnectionStatus(a, ConnectionObj::CONN_STAT_PAUSE);
    m_kx->shutdownAll();
    for (const uint64_t id : {a, b}) {
        // Exactly one stop for each monitor looked at: the shutdown must not miss a server, not
        // even the one in error.
        EXPECT_EQ(m_monitors.ofId(id).autoconn->stops.load(), 1);
        EXPECT_EQ(m_monitors.ofId(id).share->joins.load(), 1);
        // Both rows end as connected, including the one that was stored as paused just before.
        EXPECT_EQ(storedConnStatus(id), ConnectionObj::CONN_STAT_CONNECTED);
    }
    int ss = 0, se = 0, cs = 0, ce = 0;
    ASSERT_EQ(SystemDB::getSessionStatusAndErr(s, ss, se, cs, ce), 0);
    // The share is stopped and its quota error cleared, so the row carries neither syncing nor an
    // old error.
    EXPECT_EQ(ss, SessionObj::SESSION_STAT_STOP);
    EXPECT_EQ(se, SessionObj::SESSION_ERR_OK);
}

// A join can last as long as a monitor's check. If the registry held a lock meanwhile, everyone
// who reads a status would hang with it, so one join is made to hang on purpose while other
// threads use the registry.
TEST_F(KXManagerTest, NoJoinUnderTheRegistrysLocks) {
    const uint64_t held = addServer(1, CM_IP, "KX-HELD");
    const uint64_t other = addServer(1, CM_IP, "KX-OTHER");
    addSession(held);
    addSession(other, SessionObj::SESSION_STAT_SYNCING);
    ScriptedMonitor* autoconn = m_monitors.ofId(held).autoconn;
    // From here a join of this monitor blocks until releaseJoin, which stands for a check that
    // takes very long.
    autoconn->holdJoin();

    // On its own thread, since the call cannot return before the join is released.
    auto pause = std::async(std::launch::async, [&] { m_kx->pauseByConnectionId(held); });
    // The readers may start only once the pause is inside the join; earlier they could slip
    // through before any lock was taken and prove nothing.
    ASSERT_TRUE(autoconn->waitUntilJoining()) << "the pause never reached the join";
    // While that join hangs, readers and session writers on other threads go on.
    auto readers = std::async(std::launch::async, [&] {
        // Looks at both servers, so it also has to get past the one whose monitor is being joined.
        // The syncing share of the other server decides the result.
        const SystemInfoManager::SystemStatus sys = m_kx->getSystemStatus();
        KS s = KXManager::KX_STATUS_UPTODATE;
        bool flag = false;
        const int rc = m_kx->getKXStatusByConnId(other, s, flag);
        SessionInfo extra;
        // Registering a session changes the registry, so this needs more than shared read access.
        // The id is made up and has no row.
        extra.session_id = 777;
        extra.conn_id = other;
        m_kx->addSessionMember(extra);
        return rc == 0 && s == KXManager::KX_STATUS_SYNCING &&
               sys == SystemInfoManager::SYS_SYNCING;
    });
    // The outcome is noted before the release, as afterwards even a blocked reader would finish.
    // The release in turn comes before the assertion: a future from std::async waits for its
    // thread when destroyed, so an early return with the join still held would hang the test.
    const bool returned = readers.wait_for(30s) == std::future_status::ready;
    autoconn->releaseJoin();
    ASSERT_TRUE(returned) << "a reader waited on a monitor's join";
    EXPECT_TRUE(readers.get());
    ASSERT_EQ(pause.wait_for(30s), std::future_status::ready);
    // With the join released the pause runs to its end and takes effect.
    EXPECT_EQ(status(held), KXManager::KX_STATUS_PAUSE);
}

// The registry keeps working when the database fails: each write that is lost leaves a line in the
// log, and the value still counts in memory.
TEST_F(KXManagerTest, FailedStatusWritesAreLoggedAndKeptInMemory) {
    const uint64_t id = addServer();
    const uint64_t s = addSession(id);
    // Started after the server and the share were stored, so the log covers little more than the
    // failing writes.
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, m_dir.file("registry.log"), "", 2), 0);
    // The database goes away under the registry.
    SystemDB::destroy();
    m_kx->setConnectionStatus(id, ConnectionObj::CONN_STAT_PAUSE);
    m_kx->setConnectionError(id, ConnectionObj::CONN_ERR_AUTH);
    m_kx->setSessionStatus(s, SessionObj::SESSION_STAT_SYNCING);
    m_kx->setSessionError(s, SessionObj::SESSION_ERR_QUOTA);
    Logger::ResetForTesting();
    const std::string log = testsupport::ReadBytes(m_dir.file("registry.log"));
    // One line for each of the four setters above. The numbers are the enum values just passed in:
    // 2 for the paused connection, -6 for its log-in error, 2 again for the syncing share and -3
    // for its quota error.
    for (const char* line :
         {"cannot store status 2 of connection", "cannot store error -6 of connection",
          "cannot store status 2 of session",
          "cannot store error -3 (SESSION_ERR_QUOTA) of session"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // The log-in error was set after the database was gone, so this answer can come from memory
    // alone.
    EXPECT_EQ(status(id), KXManager::KX_STATUS_AUTH_ERR);
    SessionInfo info;
    EXPECT_EQ(m_kx->getSessionInfoBySessId(s, info), 0);
}
