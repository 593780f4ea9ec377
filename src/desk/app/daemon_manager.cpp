// The daemon's life as a process: client.conf, the start and its two limits, the link sequence
// on the port report, the status poll with the hung-daemon rule, the restarts and their back-off,
// and the stop sequence.
#include "desk/app/daemon_manager.h"

#include "clientdb/system_db.h"
#include "core/data_folder.h"
#include "core/folder_state.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "desk/app/client_conf.h"
#include "desk/app/control_client.h"
#include "desk/app/daemon_payloads.h"
#include "desk/app/daemon_status_monitor.h"
#include "desk/app/session_env.h"
#include "desk/app/shell_api.h"
#include "desk/app/system_info_manager.h"
#include "desk/app/system_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kTag = "daemon_mgr_debug";

DaemonManager::Options withDefaults(DaemonManager::Options options) {
    if (options.home.empty()) {
        options.home = ustring(QDir::homePath().toUtf8().toStdString());
    }
    if (options.app_dir.empty()) {
        options.app_dir = ustring(QCoreApplication::applicationDirPath().toUtf8().toStdString());
    }
    if (!options.general_sync_mode) {
        options.general_sync_mode = [] { return SystemSettings::getGeneralOption().sync_mode; };
    }
    if (!options.timing.clock || !options.timing.sleeper) {
        options.timing = SystemMonitorTiming();
    }
    return options;
}

QString qs(const ustring& text) { return QString::fromUtf8(text.c_str()); }

int msOf(std::chrono::milliseconds limit) { return static_cast<int>(limit.count()); }

} // namespace

DaemonManager::DaemonManager(DaemonRegistry& registry, Options options)
    : m_registry(registry), m_options(withDefaults(std::move(options))) {
    m_status_monitor = new DaemonStatusMonitor(m_options.poll_interval, m_options.poll_deadline,
                                               m_options.hung_polls);
    connect(m_status_monitor, &DaemonStatusMonitor::sigDeamonStatusChangeResult, this,
            &DaemonManager::handleDaemonStatus, Qt::QueuedConnection);
    connect(m_status_monitor, &DaemonStatusMonitor::sigPollingStatusFail, this,
            &DaemonManager::checkDaemonAlive, Qt::QueuedConnection);
    m_report_timer = new QTimer(this);
    m_report_timer->setSingleShot(true);
    connect(m_report_timer, &QTimer::timeout, this, &DaemonManager::onReportTimeout);
    m_restart_timer = new QTimer(this);
    m_restart_timer->setSingleShot(true);
    connect(m_restart_timer, &QTimer::timeout, this, &DaemonManager::onRestartTimer);
    m_handler_thread = std::make_unique<HandlerThread>();
    moveToThread(m_handler_thread.get());
}

DaemonManager::~DaemonManager() {
    if (m_handler_thread->isRunning()) {
        m_handler_thread->quit();
        m_handler_thread->wait();
    }
    m_status_monitor->stop();
    m_status_monitor->wait();
    delete m_status_monitor;
    if (m_daemon_process != nullptr) {
        // Only reached when quitDaemon never ran: the daemon must not outlive us unnoticed.
        m_daemon_process->kill();
        m_daemon_process->waitForFinished(msOf(m_options.stop_wait));
        delete m_daemon_process;
    }
}

void DaemonManager::startThread() { m_handler_thread->start(); }

void DaemonManager::requestStop() {
    m_stop_requested = true;
    m_options.timing.sleeper->notify();
}

void DaemonManager::joinThread() { m_handler_thread->wait(); }

ustring DaemonManager::sessionFolderOf(uint64_t session_id) const {
    return sessionFolderPath(m_options.home, session_id);
}

bool DaemonManager::isDaemonRunning() const {
    return m_daemon_process != nullptr && m_daemon_process->state() != QProcess::NotRunning;
}

bool DaemonManager::isRestartPending() const { return m_restart_timer->isActive(); }

// --- start --------------------------------------------------------------------------------------

void DaemonManager::startup(bool by_wizard, int ui_port) {
    m_by_wizard = by_wizard;
    m_ui_port = ui_port;
    m_crash_signalled = false;
    m_stop_requested = false;
    m_restart_timer->stop();
    m_down = false;
    m_unanswered = false;
    m_missed_request = false;
    m_gave_up = false;
    m_restarts = 0;
    m_failures.clear();
    m_failures_since_healthy = 0;
    m_linked_at.reset();
    m_held.clear();
    startDaemonProcess();
}

void DaemonManager::startDaemonProcess() {
    const QString program = qs(m_options.app_dir) + "/../bin/orvanta-syncd";
    const QStringList arguments = {qs(clientConfPathOf(m_options.home)),
                                   QString::number(m_ui_port)};
    DaemonInfo info = composeDaemonInfo(m_options.home, m_options.app_dir);
    resolveDaemonInfo(info);
    // The folders the daemon writes into but never makes itself (start-up makes them too; a
    // daemon without its log folder ends at once).
    for (const char* sub : {"/config", "/log", "/db"}) {
        const ustring folder = orvantaDataFolderOf(m_options.home) + sub;
        if (ensurePrivateFolder(folder) != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): cannot create the folder '%s'\n",
                    EscapeForLog(folder).c_str());
        }
    }
    // Invariant 1: a fresh token and a whole file, or no daemon.
    const ustring token = makeIpcToken();
    if (token.empty()) {
        failStart("no loopback token could be made");
        return;
    }
    std::string why;
    if (writeClientConf(info, m_ui_port, token, &why) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): %s\n", EscapeForLog(why).c_str());
        failStart("client.conf was not written");
        return;
    }
    // Both ports know the token before the daemon can send or answer anything.
    IPC::initialize(0);
    IPC::setToken(token);
    if (m_options.set_ui_token) {
        m_options.set_ui_token(token);
    }

    if (m_daemon_process == nullptr) {
        m_daemon_process = new QProcess();
        connect(m_daemon_process, &QProcess::finished, this, [this] {
            if (m_ending) {
                return; // we ended it: whoever did goes on from there
            }
            if (m_daemon_port == 0) {
                if (m_report_timer->isActive()) {
                    failStart("the daemon ended before it reported its port");
                }
                return;
            }
            // Seen at once, not at the next poll: not a moment of the last status too long.
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): the daemon has ended\n");
            daemonLost("the daemon ended");
        });
    }
    // Unread pipes fill and block the daemon: its standard output goes nowhere, its errors to
    // ours.
    m_daemon_process->setStandardOutputFile(QProcess::nullDevice());
    m_daemon_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon_process->start(program, arguments, QIODevice::ReadWrite);
    if (!m_daemon_process->waitForStarted(msOf(m_options.start_wait)) ||
        m_daemon_process->state() != QProcess::Running) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): fail to run daemon\n");
        failStart("the daemon did not start");
        return;
    }
    m_daemon_pid = m_daemon_process->processId();
    m_report_timer->start(msOf(m_options.report_wait));
}

void DaemonManager::failStart(const char* why) {
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): the daemon could not be started: %s\n",
            why);
    m_report_timer->stop();
    if (isDaemonRunning()) {
        killDaemon(why);
    }
    daemonLost(why);
}

// --- supervision --------------------------------------------------------------------------------

void DaemonManager::daemonLost(const char* why) {
    stopDaemonStatusPollingThread();
    deinitializeIPC();
    m_down = true;
    m_unanswered = false;
    m_missed_request = false; // the next daemon is given everything by the link sequence
    forgetPidFile();
    SystemInfoManager::getWorkerInfoList().clear();
    scheduleRestart(why);
    updateSystemStatus();
    emit sigDaemonStatusChanged();
}

void DaemonManager::daemonUnanswered() {
    if (m_unanswered) {
        return;
    }
    m_unanswered = true;
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] daemon_mgr(%d): the daemon did not answer a status poll; its servers show "
            "as connecting until it answers again\n");
    SystemInfoManager::getWorkerInfoList().clear();
    updateSystemStatus();
    emit sigDaemonStatusChanged();
}

void DaemonManager::showServersConnecting() {
    // Whatever the daemon last said no longer holds: connecting, never up to date. A server the
    // user paused stays paused.
    std::list<ConnectionEntry> connections;
    if (SystemDB::getConnectionEntryList(connections) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): cannot read the connections\n");
    }
    for (const ConnectionEntry& entry : connections) {
        const uint64_t conn_id = entry.connection_info.conn_id;
        KXManager::KXStatus status = KXManager::KX_STATUS_CONNECTING;
        bool all_error = false;
        if (entry.connection_info.linked == 0 ||
            (m_registry.getKXStatusByConnId(conn_id, status, all_error) == 0 &&
             status == KXManager::KX_STATUS_PAUSE)) {
            continue;
        }
        m_registry.setConnectionStatus(conn_id, ConnectionObj::CONN_STAT_CONNECTING);
    }
}

void DaemonManager::scheduleRestart(const std::string& why) {
    if (m_stop_requested || m_gave_up) {
        return;
    }
    const MonitorClock::time_point now = m_options.timing.clock->now();
    while (!m_failures.empty() && now - m_failures.front() > m_options.give_up_window) {
        m_failures.pop_front();
    }
    m_failures.push_back(now);
    if (static_cast<int>(m_failures.size()) >= m_options.give_up_failures) {
        giveUp(why);
        return;
    }
    // Doubled for each failure still within the window since the last healthy run: one crash
    // a day, or a hang after minutes of healthy work, restarts after the first step; a daemon
    // that keeps failing waits ever longer, up to the limit.
    if (m_linked_at && m_answered_at - *m_linked_at >= m_options.healthy_run) {
        m_failures_since_healthy = 0;
    }
    m_linked_at.reset();
    ++m_failures_since_healthy;
    const size_t doublings =
        std::min(m_failures.size(), static_cast<size_t>(m_failures_since_healthy)) - 1;
    std::chrono::milliseconds delay = m_options.restart_first;
    for (size_t i = 0; i < doublings && delay < m_options.restart_most; ++i) {
        delay *= 2;
    }
    delay = std::min(delay, m_options.restart_most);
    ++m_restarts;
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] daemon_mgr(%d): restart %d of the daemon in %lld ms, because %s\n", m_restarts,
            static_cast<long long>(delay.count()), EscapeForLog(why).c_str());
    // Invariant 6: a timer, not a sleep: requests and the stop are served meanwhile.
    m_restart_at = now + delay;
    m_restart_timer->start(msOf(std::min(delay, m_options.poll_interval)));
    emit sigDaemonRestartPending(static_cast<qint64>(delay.count()));
}

void DaemonManager::onRestartTimer() {
    if (m_stop_requested || m_gave_up || isDaemonRunning()) {
        return;
    }
    const MonitorClock::time_point now = m_options.timing.clock->now();
    if (now < m_restart_at) {
        // The clock may be another than the timer's: look again, never later than it is due.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_restart_at - now);
        m_restart_timer->start(msOf(std::min(left, m_options.poll_interval)));
        return;
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): restarting the daemon (restart %d)\n",
            m_restarts);
    startDaemonProcess();
}

void DaemonManager::giveUp(const std::string& why) {
    m_gave_up = true;
    m_restart_timer->stop();
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] daemon_mgr(%d): the daemon failed %d times within %lld s; no more restarts: "
            "%s\n",
            static_cast<int>(m_failures.size()),
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::seconds>(m_options.give_up_window).count()),
            EscapeForLog(why).c_str());
    updateSystemStatus();
    emit sigDaemonStatusChanged();
    if (!m_crash_signalled) {
        m_crash_signalled = true;
        emit sigDaemonCrash();
    }
}

void DaemonManager::forgetPidFile() {
    if (m_daemon_pid <= 0 || isDaemonRunning()) {
        return;
    }
    const std::string path = composeDaemonInfo(m_options.home, m_options.app_dir).pid_file_path.str();
    std::ifstream in(path);
    std::string line;
    (void)std::getline(in, line);
    in.close();
    const size_t first = line.find_first_not_of(" \t");
    const size_t last = line.find_last_not_of(" \t");
    const std::string named =
        first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    // Another daemon may have written the file since: only a file naming ours is removed.
    if (named == std::to_string(m_daemon_pid) && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_mgr(%d): cannot remove the pid file of the ended daemon: %s\n",
                std::strerror(errno));
    }
    m_daemon_pid = 0;
}

void DaemonManager::onReportTimeout() {
    if (m_daemon_port == 0) {
        failStart("no port report came in time");
    }
}

void DaemonManager::killDaemon(const char* why) {
    if (m_daemon_process == nullptr) {
        return;
    }
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): killing the daemon: %s\n", why);
    const bool ending = m_ending;
    m_ending = true;
    m_daemon_process->kill();
    if (!m_daemon_process->waitForFinished(msOf(m_options.stop_wait))) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): the killed daemon has not ended\n");
    }
    m_ending = ending;
    forgetPidFile();
}

// --- link ---------------------------------------------------------------------------------------

int DaemonManager::linkSyncMode() const {
    if (m_by_wizard) {
        return 0;
    }
    return m_options.general_sync_mode() != 0 ? 1 : 0;
}

void DaemonManager::initialize(int daemon_port) {
    if (daemon_port <= 0 || daemon_port > 65535) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): m_daemon_port %d\n", daemon_port);
        return;
    }
    if (!isDaemonRunning()) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_mgr(%d): a port report (%d) while no daemon of ours runs: ignored\n",
                daemon_port);
        return;
    }
    m_report_timer->stop();
    m_down = false;
    m_unanswered = false;
    m_missed_request = false;
    const QScopedValueRollback<bool> linking(m_own_sequence, true); // the link sequence keeps the long deadline
    // A second report (the daemon restarted its listener) links everything again; the poll of
    // the first must not run beside it.
    stopDaemonStatusPollingThread();
    m_daemon_port = daemon_port;
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): Set daemon port %d to daemon manager\n",
            daemon_port);

    SystemDB::resetSessionPermission();
    std::list<SessionInfo> sessions;
    std::list<ConnectionEntry> connections;
    if (SystemDB::getEnabledSession(sessions) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): cannot read the enabled sessions\n");
    }
    if (SystemDB::getConnectionEntryList(connections) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): cannot read the connections\n");
    }
    initializeIPC();
    m_registry.clearKXPools();

    PObject link;
    link["action"] = "link";
    PObject reply;
    if (send(link, &reply) != 0) {
        // Without its environment (no system filter, say) the daemon syncs nothing: no session
        // may show as added.
        if (!reply.isMap() || !reply.hasMember("error")) {
            // No answer (a time-out, a closed connection): this daemon failed, a new one may not.
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): the daemon did not answer link\n");
            killDaemon("it did not answer link");
            daemonLost("the daemon did not answer link");
            return;
        }
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): the daemon refused link: %s\n",
                EscapeForLog(reply["error"].asString()).c_str());
        killDaemon("link was refused");
        deinitializeIPC();
        m_down = true;
        m_failures.push_back(m_options.timing.clock->now());
        giveUp("link was refused: a new daemon would be refused the same way");
        return;
    }
    for (const ConnectionEntry& entry : connections) {
        const uint64_t conn_id = entry.connection_info.conn_id;
        if (entry.connection_info.linked != 0) {
            PObject request;
            request["action"] = "link_connection";
            ConnectionEntryToPObject(entry, request);
            (void)send(request);
        }
        m_registry.addConnectionMember(entry);
        // A linked server is connecting until the daemon reports it connected: nothing is
        // shown as up to date before it has been seen.
        m_registry.setConnectionStatus(conn_id, entry.connection_info.linked != 0
                                                    ? ConnectionObj::CONN_STAT_CONNECTING
                                                    : ConnectionObj::CONN_STAT_UNLINK);
        m_registry.setConnectionError(conn_id, ConnectionObj::CONN_ERR_OK);
    }
    const int sync_mode = linkSyncMode();
    m_held.clear();
    for (SessionInfo& session : sessions) {
        // Invariant 5: a folder on an unplugged disk stays missing.
        prepareSessionEnv(session, false, false);
        (void)addSessionToDaemon(session, sync_mode, true);
    }
    m_linked_at = m_options.timing.clock->now();
    m_answered_at = *m_linked_at;
    updateSystemStatus();
    startDaemonStatusPollingThread();
}

int DaemonManager::addSessionToDaemon(const SessionInfo& info, int sync_mode, bool resume) {
    PObject request;
    request["action"] = "add_session";
    request["sync_mode"] = sync_mode;
    SessionInfoToPObject(info, m_options.home, request);
    PObject reply;
    SessionInfo known;
    if (m_registry.getSessionInfoBySessId(info.session_id, known) != 0) {
        m_registry.addSessionMember(info);
    }
    // Invariant 5: a folder that is missing or cannot be written is not handed over at all.
    if (const SessionObj::SessionError problem = folderProblem(info);
        problem != SessionObj::SESSION_ERR_OK) {
        holdSession(info, problem);
        return -1;
    }
    if (m_daemon_port == 0) {
        // No daemon now (being started again): the next one's link sequence hands it over.
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] daemon_mgr(%d): session %llu is handed to the daemon once it runs again\n",
                static_cast<unsigned long long>(info.session_id));
        return -1;
    }
    if (send(request, &reply) != 0) {
        // Invariant 3: never resumed, never shown as syncing.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_mgr(%d): the daemon refused add_session of session %llu: %s\n",
                static_cast<unsigned long long>(info.session_id),
                EscapeForLog(reply["error"].asString()).c_str());
        if (reply.isMap() && reply.hasMember(kFolderStateKey)) {
            // The daemon holds the folder for a reason it names (its disk is not mounted):
            // held for that reason, and named so.
            holdLostFolder(info, reply[kFolderStateKey].asString());
            return -1;
        }
        const SessionObj::SessionError problem = folderProblem(info);
        holdSession(info, problem != SessionObj::SESSION_ERR_OK ? problem
                                                                : SessionObj::SESSION_ERR_UNKNOWN);
        return -1;
    }
    m_held.erase(info.session_id);
    // A server the user paused stays paused, whoever adds its share again (a restart, a retry).
    resume = resume && !m_registry.isPausedByUser(info.conn_id);
    if (resume) {
        PObject resume_request;
        resume_request["action"] = "resume";
        resume_request["session_id"] = static_cast<PObject::integer_type>(info.session_id);
        (void)send(resume_request);
    }
    // Syncing until the daemon reports it up to date.
    m_registry.setSessionStatus(info.session_id, resume ? SessionObj::SESSION_STAT_SYNCING
                                                        : SessionObj::SESSION_STAT_PAUSE);
    m_registry.setSessionError(info.session_id, SessionObj::SESSION_ERR_OK);
    return 0;
}

SessionObj::SessionError DaemonManager::folderProblem(const SessionInfo& info) {
    // The folder was resolved when it was chosen: a link at its name now stands in its place
    // and is never followed (its target is not the share's).
    switch (LookAtSyncFolder(info.sync_folder)) {
    case SyncFolderShape::kMissing:
        return SessionObj::SESSION_ERR_SYNCFOLDER_MISS;
    case SyncFolderShape::kReplaced:
        return SessionObj::SESSION_ERR_SYNCFOLDER_REPLACED;
    case SyncFolderShape::kFolder:
        break;
    }
    if (::access(info.sync_folder.c_str(), W_OK | X_OK) != 0) {
        return SessionObj::SESSION_ERR_READ_ONLY;
    }
    // The daemon could not list it: refused as surely, and named as a folder that cannot be
    // used.
    if (::access(info.sync_folder.c_str(), R_OK) != 0) {
        return SessionObj::SESSION_ERR_UNKNOWN;
    }
    return SessionObj::SESSION_ERR_OK;
}

void DaemonManager::holdLostFolder(const SessionInfo& info, const ustring& folder_state) {
    if (const SessionObj::SessionError problem = folderProblem(info);
        problem != SessionObj::SESSION_ERR_OK) {
        holdSession(info, problem);
        return;
    }
    // It is there and usable as far as we can tell: the daemon found a fault we cannot see.
    const std::optional<SyncFolderLook> look = LookIntoSyncFolder(info.sync_folder);
    const MonitorClock::time_point now = m_options.timing.clock->now();
    const bool medium = folder_state == kFolderMediumMissing;
    if (medium || folder_state == kFolderEmpty) {
        // The daemon's own reason, named as it is: offered again, to be judged again, once the
        // folder changes (the disk mounted again, something put in it), or at a refused
        // share's pace.
        holdSession(info, medium ? SessionObj::SESSION_ERR_MEDIUM_MISSING
                                 : SessionObj::SESSION_ERR_SYNCFOLDER_EMPTY);
        m_held[info.session_id].look = look;
        return;
    }
    // Gone when the daemon looked, standing here now (made again, put back, another folder
    // put in its place): only the daemon can tell what it is (a folder made again is filled,
    // a disk's bare mount folder held), so it is offered again at the next poll; once lost
    // again looking the same, no sooner than a refused share, or once it changes.
    holdSession(info, SessionObj::SESSION_ERR_UNKNOWN);
    HeldSession& held = m_held[info.session_id];
    held.look = look;
    auto [last, first] = m_lost_looks.try_emplace(info.session_id, look);
    if (first || last->second != look) {
        held.retry_at = now;
        last->second = look;
    }
}

void DaemonManager::forgetSession(uint64_t session_id) {
    m_held.erase(session_id);
    m_lost_looks.erase(session_id);
    m_daemon_held.erase(session_id);
    m_daemon_full.erase(session_id);
}

void DaemonManager::holdSession(const SessionInfo& info, SessionObj::SessionError error) {
    const bool known = m_held.count(info.session_id) != 0;
    m_held[info.session_id] =
        HeldSession{error, m_options.timing.clock->now() + m_options.refused_retry, {}};
    if (!known) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_mgr(%d): session %llu is held back (error %d, %s) until its "
                "folder '%s' can be used\n",
                static_cast<unsigned long long>(info.session_id), static_cast<int>(error),
                SessionObj::errorName(error), EscapeForLog(info.sync_folder).c_str());
    }
    (void)m_registry.holdSession(info.session_id, error);
}

void DaemonManager::retryHeldSessions() {
    // A daemon that does not answer is offered nothing (invariant 8).
    if (m_held.empty() || m_daemon_port == 0 || m_unanswered) {
        return;
    }
    const MonitorClock::time_point now = m_options.timing.clock->now();
    const std::map<uint64_t, HeldSession> held = m_held;
    bool changed = false;
    for (const auto& [id, why] : held) {
        SessionInfo info;
        if (m_registry.getSessionInfoBySessId(id, info) != 0) {
            forgetSession(id); // removed or unlinked meanwhile
            continue;
        }
        const SessionObj::SessionError problem = folderProblem(info);
        if (problem != SessionObj::SESSION_ERR_OK) {
            if (problem != why.error) {
                holdSession(info, problem); // the folder went from missing to read-only, say
                changed = true;
            } else {
                // Whatever a pause, a resume or a reconnect wrote meanwhile, it shows its error.
                changed = m_registry.holdSession(id, problem) || changed;
            }
            continue;
        }
        // The daemon would find the same fault in a folder that has not changed: offered again
        // once it changes, or at a refused share's pace. A refusal with a usable folder has
        // another cause: offered again, but not every poll.
        const bool unchanged = !why.look || LookIntoSyncFolder(info.sync_folder) == why.look;
        if ((why.look || why.error == SessionObj::SESSION_ERR_UNKNOWN) && unchanged &&
            now < why.retry_at) {
            changed = m_registry.holdSession(id, why.error) || changed;
            continue;
        }
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] daemon_mgr(%d): held session %llu is offered to the daemon again\n",
                static_cast<unsigned long long>(id));
        KXManager::KXStatus status = KXManager::KX_STATUS_UPTODATE;
        bool all_error = false;
        (void)m_registry.getKXStatusByConnId(info.conn_id, status, all_error);
        prepareSessionEnv(info, false, false);
        (void)addSessionToDaemon(info, 0, status != KXManager::KX_STATUS_PAUSE);
        changed = true;
    }
    if (changed) {
        updateSystemStatus();
        emit sigDaemonStatusChanged();
    }
}

void DaemonManager::initializeIPC() { IPC::initialize(m_daemon_port); }

void DaemonManager::deinitializeIPC() {
    m_daemon_port = 0;
    IPC::initialize(0);
}

int DaemonManager::send(const PObject& request, PObject* reply) {
    PObject local;
    PObject& answer = reply != nullptr ? *reply : local;
    if (m_daemon_port == 0) {
        // Down, being restarted or given up: said once here rather than as a failed connection.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_mgr(%d): %s not sent: no daemon runs now (%s)\n",
                EscapeForLog(request["action"].toString()).c_str(),
                m_gave_up ? "it stopped repeatedly and is not started again"
                          : "it is being started again");
        answer.clear();
        return -1;
    }
    if (m_own_sequence) {
        return IPC::handleCommand(request, answer) == 0 ? 0 : -1;
    }
    // Invariant 8: the user's requests never hold up the judging of a hang.
    if (m_unanswered) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_mgr(%d): %s not sent: the daemon does not answer; it is given "
                "what the user asked for once it answers again or is restarted\n",
                EscapeForLog(request["action"].toString()).c_str());
        m_missed_request = true;
        answer.clear();
        return -1;
    }
    if (IPC::handleCommand(request, answer, m_options.request_deadline) == 0) {
        return 0;
    }
    if (!answer.isMap() || (!answer.hasMember("error") && !answer.hasMember("ack"))) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_mgr(%d): the daemon did not answer %s within %lld ms\n",
                EscapeForLog(request["action"].toString()).c_str(),
                static_cast<long long>(m_options.request_deadline.count()));
        m_missed_request = true;
        daemonUnanswered();
    }
    return -1;
}

void DaemonManager::updateSystemStatus() {
    SystemInfoManager& info = SystemInfoManager::getInstance();
    if (m_gave_up || m_down || m_unanswered) {
        // Whatever a request changed meanwhile, no server shows what the daemon last said.
        showServersConnecting();
    }
    if (m_gave_up) {
        info.setSysStatus(SystemInfoManager::SYS_ERR_SERVICE_STOPPED);
    } else if (m_down || m_unanswered) {
        // Nothing the daemon said still holds: connecting, whatever the servers last showed.
        info.setSysStatus(SystemInfoManager::SYS_ERR_IO);
    } else {
        info.setSysStatus(m_registry.getSystemStatus());
    }
}

void DaemonManager::updateIconOverlay() { SHAPIRefreshIconOverlay(); }

void DaemonManager::sleepUi() {
    if (m_options.ui_pause.count() > 0) {
        QThread::msleep(static_cast<unsigned long>(m_options.ui_pause.count()));
    }
}

// --- poll ---------------------------------------------------------------------------------------

void DaemonManager::startDaemonStatusPollingThread() {
    m_status_monitor->resume();
    m_status_monitor->start();
}

void DaemonManager::stopDaemonStatusPollingThread() {
    m_status_monitor->stop();
    m_status_monitor->wait(); // at most one poll (the control client's deadline) and no sleep
}

void DaemonManager::checkDaemonAlive(int failed_in_a_row) {
    if (m_daemon_port == 0 && !m_status_monitor->isRunning()) {
        return; // a poll result that arrived after the poll was stopped
    }
    if (!isDaemonRunning()) {
        stopDaemonStatusPollingThread();
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): the daemon has ended\n");
        daemonLost("the daemon ended");
    } else if (failed_in_a_row >= m_options.hung_polls) {
        stopDaemonStatusPollingThread();
        killDaemon("it answered no status poll several times in a row");
        daemonLost("the daemon hung: it answered no status poll several times in a row");
    } else {
        daemonUnanswered(); // the next poll follows
    }
}

// --- stop ---------------------------------------------------------------------------------------

void DaemonManager::quitDaemon() {
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): quit daemon\n");
    m_stop_requested = true;
    m_restart_timer->stop();
    quitInternal();
    if (QThread::currentThread() == m_handler_thread.get()) {
        m_handler_thread->quit();
    }
}

void DaemonManager::quitInternal() {
    stopDaemonStatusPollingThread();
    stopDaemonProcess();
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): quit process done..\n");
    m_registry.shutdownAll();
    SystemInfoManager::getWorkerInfoList().clear();
    SystemInfoManager::getErrorFileList().clear();
    m_registry.clearKXPools();
    emit sigUserPauseChanged(false); // a pause lasts as long as the program's services
    SystemInfoManager::getInstance().resetSysStatus();
    SystemInfoManager::getInstance().resetNewShareNotify();
    m_new_share_connections = 0;
    m_held.clear();
    m_down = false;
    m_unanswered = false;
    m_missed_request = false;
    deinitializeIPC();
}

void DaemonManager::stopDaemonProcess() {
    m_report_timer->stop();
    if (m_daemon_process == nullptr) {
        return;
    }
    bool ended_by_us = false;
    const QScopedValueRollback<bool> stopping(m_own_sequence, true);
    if (m_daemon_process->state() != QProcess::NotRunning) {
        ended_by_us = true;
        m_ending = true;
        // A daemon that already failed a poll, or leaves a request of the stop sequence
        // unanswered, does not answer the rest either: it is killed at once rather than
        // waited for request by request (a quit must end within seconds).
        bool answers = !m_unanswered;
        if (m_daemon_port != 0 && answers) {
            PObject request;
            request["connection_id"] = static_cast<PObject::integer_type>(0);
            for (const char* action : {"pause", "remove_session", "unlink_connection", "stop"}) {
                request["action"] = action;
                PObject reply;
                if (send(request, &reply) != 0 &&
                    (!reply.isMap() || (!reply.hasMember("error") && !reply.hasMember("ack")))) {
                    answers = false;
                    break;
                }
            }
        } else if (m_daemon_port == 0) {
            // It never reported a port: nothing can be asked of it, it is told to end.
            m_daemon_process->terminate();
        }
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): stop daemon process\n");
        if (m_daemon_port != 0 && !answers) {
            killDaemon("it does not answer the stop sequence");
        } else if (!m_daemon_process->waitForFinished(msOf(m_options.stop_wait))) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): daemon still running, force kill%d\n",
                    static_cast<int>(m_daemon_process->error()));
            killDaemon("it did not end after stop");
        }
    }
    m_last_exit_code =
        ended_by_us && m_daemon_process->exitStatus() == QProcess::NormalExit
            ? m_daemon_process->exitCode()
            : -1;
    m_ending = false;
    forgetPidFile();
    m_daemon_process->disconnect(this);
    delete m_daemon_process;
    m_daemon_process = nullptr;
}
