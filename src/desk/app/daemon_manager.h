// DaemonManager: the tray application's owner of orvanta-syncd: it writes client.conf with a fresh
// loopback token, starts the daemon and waits for its port report, hands it every linked server
// and enabled session, carries out the user's pause, resume, link, relink, unlink and share
// changes, follows the status poll and the daemon's notifications, and stops it at quit.
// Made by the client manager, which connects its slots and deletes it after joinThread(); it
// lives on a HandlerThread of its own and outlives neither its registry nor the stores.
// Threads: every slot and operation runs on the manager's thread, one at a time (reach it with
// queued signals); the status monitor polls on its own thread and reaches the manager through
// two queued signals. The manager holds no lock of its own.
//
// Design notes
// ------------
// States (from -> to [operation]):
//   idle (no process, port 0) -> started [startup: client.conf written, process running]
//   started -> linked [initialize: the port report, link accepted]
//   started -> failed [no process, no port report within Options::report_wait, link refused]
//   linked -> unanswered [checkDaemonAlive: a status poll failed while the process runs]
//   unanswered -> linked [a status poll answered again]
//   linked, unanswered -> down [checkDaemonAlive: the process ended, or Options::hung_polls
//                   failed polls in a row while it runs (it is killed)]
//   started -> down [no process, no port report within Options::report_wait, link not answered
//                    (a time-out or a closed connection: it is killed)]
//   unanswered -> down [a status poll answered again, but a request of the user's went
//                    unanswered or unsent meanwhile: the daemon is out of step and is killed,
//                    so that the next one is given what the user asked for]
//   down -> started [the back-off has passed: restart_first, doubled for every earlier failure
//                    within give_up_window since the last healthy run (one that answered its
//                    polls for Options::healthy_run), at most restart_most]
//   down -> given up [give_up_failures losses, hangs or failed starts within give_up_window]
//   started -> given up [link refused: a restart would be refused the same way]
//   any -> stopped [quitDaemon: the stop sequence, the thread quits]
// given up emits sigDaemonCrash() once per startup. While unanswered or down every linked server
// that is not paused shows as connecting and the overall status is "connecting"; given up, the
// overall status is SYS_ERR_SERVICE_STOPPED; never up to date.
//
// Invariants (cited by number in the source):
//   1. No daemon starts on a client.conf that was not written whole by this start: a value the
//      file cannot carry, or a failed write, is a start failure.
//   2. Every wait of the manager's thread has a limit (Options); only joinThread() does not.
//   3. A session is added to the registry as syncing only after the daemon accepted its
//      add_session; a refused one is never resumed.
//   4. A notification reaches the manager only through the UI port, which drops an object from
//      another user or without the token (MessageHandler).
//   5. A session's sync folder is never made again: a share whose folder is missing or cannot
//      be read or written is held back (stopped with its error) and offered to the daemon again
//      at the first poll that finds the folder usable; one the daemon refused, every
//      refused_retry. One the daemon holds for a reason of its own that we cannot see (the
//      folder was a disk of its own and lies on its parent's disk now, or it is empty where
//      files were synced) is held for that reason and offered again once the folder looks
//      otherwise, or every refused_retry. One whose folder the daemon lost while it looks
//      usable here (made again, put back) is offered again at the next poll, and once lost
//      again looking the same, as a refused one; what it shows is never judged here.
//   6. The back-off never blocks the manager's thread: a timer looks at Options::timing's clock
//      (so tests move it by hand) every poll_interval, and requests made meanwhile are served at
//      once (what needs the daemon is refused with a log line). requestStop() and quitDaemon()
//      cancel a pending restart.
//   7. A daemon known to have ended leaves no pid file naming it.
//   8. No request of the user's holds the manager's thread longer than request_deadline: one
//      that goes unanswered counts as a failed poll (the servers read connecting at once), and
//      later ones are not sent until the daemon answers again. What the user asked for is
//      recorded first (registry, settings database), so the link sequence of the next daemon
//      gives it; a daemon that missed a request is therefore restarted when it answers again.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/ustring.h"
#include "desk/app/daemon_registry.h"
#include "desk/app/monitor_timing.h"
#include "desk/app/pobject_metatype.h"
#include "desk/app/session_env.h"
#include "wire/pobject.h"

#include <QObject>
#include <QThread>
#include <QVector>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <memory>

class DaemonStatusMonitor;
class QProcess;
class QTimer;

// A thread whose body only runs its event loop until quit().
class HandlerThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
};

class DaemonManager : public QObject {
    Q_OBJECT
public:
    struct Options {
        ustring home;    // H; empty: the toolkit's home path
        ustring app_dir; // A, the tray program's folder; empty: the toolkit's application folder
        std::chrono::milliseconds start_wait{30000};  // for the process to run
        std::chrono::milliseconds report_wait{30000}; // for its port report after that
        std::chrono::milliseconds stop_wait{60000};   // for it to end after stop
        std::chrono::milliseconds poll_interval{1000};
        // A status poll's own deadline: a hung daemon is seen within a few seconds, whatever
        // the other requests may take.
        std::chrono::milliseconds poll_deadline{3000};
        // A request the user's action sends while the daemon runs: as short as a poll's, so a
        // click on a hung daemon holds up neither the polls nor the judging of the hang. The
        // link and stop sequences keep the control client's own deadline.
        std::chrono::milliseconds request_deadline{3000};
        // Before the unblocking signals of a link (pause and resume unblock once their outcome
        // is known).
        std::chrono::milliseconds ui_pause{1000};
        int hung_polls = 3; // failed polls in a row of a running daemon that mean it hangs
        // Restarts of a daemon that ended, hangs or did not start: the first after
        // restart_first, each later one twice as late, at most restart_most; give_up_failures
        // losses or failed starts within give_up_window end them (invariant 6).
        std::chrono::milliseconds restart_first{1000};
        std::chrono::milliseconds restart_most{60000};
        int give_up_failures = 5;
        std::chrono::milliseconds give_up_window{600000};
        // A daemon that answered its status polls this long after its link ran healthy: the
        // restart after its loss waits restart_first again.
        std::chrono::milliseconds healthy_run{60000};
        // A share the daemon refused is offered again after this long (invariant 5).
        std::chrono::milliseconds refused_retry{30000};
        // The clock and sleeper of the back-off and the retries; default: the system's.
        MonitorTiming timing;
        // Sets the token on the UI port (MessageHandler::setIpcToken); called before the daemon
        // starts, on the manager's thread.
        std::function<void(const ustring&)> set_ui_token;
        // The user's general sync_mode option; default: SystemSettings.
        std::function<int()> general_sync_mode;
    };

    // registry must outlive the manager. Creates the status monitor and the HandlerThread and
    // moves itself onto it (not started).
    DaemonManager(DaemonRegistry& registry, Options options);
    ~DaemonManager() override;
    DaemonManager(const DaemonManager&) = delete;
    DaemonManager& operator=(const DaemonManager&) = delete;

    void startThread();
    // Thread-safe: lets no restart begin any more; quitDaemon follows.
    void requestStop();
    // Waits without limit for the manager's thread (quitDaemon ends it).
    void joinThread();

    // The paths of session id under H (P = H/.Orvanta/Orvanta-data/session/<id>).
    ustring sessionFolderOf(uint64_t session_id) const;
    const Options& options() const { return m_options; }

public slots:
    // --- process and configuration ---
    void startup(bool by_wizard, int ui_port);
    void initialize(int daemon_port);
    void quitDaemon();
    void checkDaemonAlive(int failed_in_a_row);
    void updateIconOverlay();

    // --- commands ---
    void pause();
    void resume();
    void slotPauseByConnId(quint64 conn_id);
    void slotResumeByConnId(quint64 conn_id);
    void slotUnlinkConnection(quint64 conn_id);
    void slotHandleLinkKX(ConnectionEntry conn_entry, QVector<SessionInfo> sess_list);
    void slotHandleRelinkKX(ConnectionEntry conn_entry);
    void setSessions(QVector<SessionInfo> enable_session_list,
                     QVector<SessionInfo> disable_session_list);
    void reloadSession(quint64 session_id);
    void slotHandleSessionPermChanged(QVector<SessionInfo> perm_change_list);
    void handleRemoveSessionEnv(quint64 session_id);
    void handleRemoveSessionEnvList(std::list<uint64_t> removed_session_list);
    void getServerFolderList(quint64 session_id, ustring path);
    void slotHandleTriggerListView(quint64 conn_id);
    void slotCancelShareMonitor(quint64 conn_id);
    void slotWakeupAllAutoConnMonitor();
    void emitListShareDoneSignalIfNeed();
    void handleConnectionHasNewShare(bool has_new_share);

    // --- status and notifications ---
    void handleDaemonStatus(PObject status_response);
    void handleDaemonNotify(PObject notify);
    void handleAutoConnResult(quint64 connection_id, int autoconn_result);

signals:
    void sigDaemonCrash();
    // A restart of the lost daemon is due in delay_ms (on Options::timing's clock).
    void sigDaemonRestartPending(qint64 delay_ms);
    void sigDaemonStatusChanged();
    void sigUnblockUI();
    // Whether every linked server stands paused by the user's choice, once the outcome of a
    // pause or resume is known (also while the daemon does not answer: the choice is recorded).
    void sigUserPauseChanged(bool paused);
    void sigPauseByConnectionDone(quint64 conn_id);
    void sigResumeByConnectionDone(quint64 conn_id);
    void sigUnlinkConnectionDone(bool is_all_unlinked);
    void sigHandleLinkNewKXDone(ConnectionEntry entry);
    void sigHandleRelinkKXDone(ConnectionEntry entry);
    void sigIssueReloadShareTable();
    void sigReturnSvrFolderList(quint64 session_id, ustring path, int result,
                                std::list<ustring> folders);
    void sigUnblockShareLoadUI();

public:
    // --- operations, public for tests; call them on the manager's thread ---
    // Session environment: folders, filter templates, the white-list row, the event-database
    // check. create_sync_folder false never creates the sync folder (a session whose folder is
    // missing must stay missing). 0, or -1 when the sync folder is missing or cannot be made.
    int prepareSessionEnv(SessionInfo& info, bool change_icon, bool create_sync_folder = true);
    [[nodiscard]] int removeSessionEnv(uint64_t session_id);

    void reloadConnection(uint64_t conn_id);
    void relinkConnection(const ConnectionEntry& entry);
    // The user's resume of one server (also clears the user's pause of it).
    void resumeConnection(uint64_t conn_id);
    // The resume an auto-connect result or a reload asks for: none while the user's pause of
    // the server stands (the connection error is cleared).
    void resumeUnlessPaused(uint64_t conn_id);
    void unlinkConnection(uint64_t conn_id);
    void removeConnectionEnv(uint64_t conn_id, const QVector<uint64_t>& removed_sessions);
    void enableConnectionById(uint64_t conn_id);
    void disableConnectionById(uint64_t conn_id);

    void handleDaemonError(const PObject& notify);
    void handleConnectionError(uint64_t connection_id, ConnectionObj::ConnectionError error);
    // folder_state: what the daemon found of a lost folder (core/folder_state.h), with
    // SESSION_ERR_SYNCFOLDER_MISS; empty when it did not say.
    void handleSessionError(uint64_t session_id, SessionObj::SessionError error,
                            const ustring& folder_state = ustring());
    [[nodiscard]] int handleConnectionStringStatusChanged(uint64_t connection_id,
                                                          const ustring& text, bool& changed);
    // The folder error the daemon reports for a session it holds, or its end; a folder lost
    // as its own report of the loss would (that report may never have come).
    bool applyDaemonSessionHold(uint64_t session_id, const PObject& element);
    // The files the daemon set aside for a session: each one in the failed-file list, and a
    // share the daemon calls up to date with some left reads as needing attention.
    bool applyDaemonSetAside(uint64_t session_id, const PObject& element);
    [[nodiscard]] int handleSessionStringStatusChanged(uint64_t session_id, const ustring& text,
                                                       bool& changed);
    bool shouldFilterByStatus(uint64_t connection_id);

    bool isDaemonRunning() const;
    // The exit code of the daemon the last stop ended, or -1 when it did not exit by itself
    // (killed, crashed, or none stopped yet).
    int lastExitCode() const { return m_last_exit_code; }
    int daemonPort() const { return m_daemon_port; }
    // Restarts begun since the last startup.
    int restartCount() const { return m_restarts; }
    // True while a restart waits for its back-off to pass.
    bool isRestartPending() const;
    // True once the restarts ended (too many failures, or link refused).
    bool hasGivenUp() const { return m_gave_up; }
    // True while the session is held back because of its folder or a refusal (invariant 5).
    bool isSessionHeld(uint64_t session_id) const { return m_held.count(session_id) != 0; }

private:
    void startDaemonProcess();
    void stopDaemonProcess();
    void quitInternal();
    void killDaemon(const char* why);
    void onReportTimeout();
    void failStart(const char* why);
    void initializeIPC();
    void deinitializeIPC();
    void updateSystemStatus();
    void startDaemonStatusPollingThread();
    void stopDaemonStatusPollingThread();
    // Sends request; 0 when the daemon accepted it, else -1 with the reply in *reply when given.
    // Outside the link and stop sequences within request_deadline (invariant 8).
    int send(const PObject& request, PObject* reply = nullptr);
    // add_session for info (prepared), then resume unless paused. 0 when the daemon accepted
    // add_session; else the session is stopped with the error it deserves (invariant 3).
    int addSessionToDaemon(const SessionInfo& info, int sync_mode, bool resume);
    void sleepUi();
    // Emits sigUserPauseChanged with what the registry holds now.
    void reportUserPause();
    int linkSyncMode() const;
    // The daemon is gone (why says how): the registry shows every server connecting and a
    // restart follows after the back-off, or the restarts end (invariant 6).
    void daemonLost(const char* why);
    // Counts the failure; gives up, or arms the restart timer for the back-off (invariant 6).
    void scheduleRestart(const std::string& why);
    void onRestartTimer();
    void giveUp(const std::string& why);
    // A status poll failed while the process runs: nothing the daemon said still holds.
    void daemonUnanswered();
    // Every linked server that is not paused shows as connecting.
    void showServersConnecting();
    // Invariant 7: removes the pid file when it still names the daemon we started.
    void forgetPidFile();
    // Invariant 5: the error that keeps info from the daemon now, or SESSION_ERR_OK.
    static SessionObj::SessionError folderProblem(const SessionInfo& info);
    void holdSession(const SessionInfo& info, SessionObj::SessionError error);
    // The daemon holds info's folder for folder_state, or lost it (invariant 5): held for the
    // daemon's reason, or for what stands at the folder's name when it is not usable.
    void holdLostFolder(const SessionInfo& info, const ustring& folder_state);
    // The session is gone from the registry: nothing held or remembered of it stays.
    void forgetSession(uint64_t session_id);
    void retryHeldSessions();

    DaemonRegistry& m_registry;
    const Options m_options;

    DaemonStatusMonitor* m_status_monitor = nullptr; // owned
    QProcess* m_daemon_process = nullptr;            // owned; none until the first start
    QTimer* m_report_timer = nullptr;                // the port-report limit; owned
    QTimer* m_restart_timer = nullptr;               // looks whether the back-off passed; owned
    int m_daemon_port = 0;
    qint64 m_daemon_pid = 0; // of the daemon last started, while it may run
    int m_ui_port = 0;
    int m_last_exit_code = -1;
    bool m_by_wizard = false;
    bool m_crash_signalled = false; // sigDaemonCrash once per startup
    int m_new_share_connections = 0; // connections whose set of new shares is not empty
    // Supervision (invariant 6).
    std::atomic<bool> m_stop_requested{false};
    bool m_down = false;       // lost, a restart pending or running
    bool m_unanswered = false; // the last status poll, or a request of the user's, failed
    bool m_missed_request = false; // a request of the user's went unanswered or unsent
    bool m_own_sequence = false;   // the link or stop sequence is sending
    bool m_ending = false;     // we are stopping or killing the daemon
    bool m_gave_up = false;    // restarts ended
    MonitorClock::time_point m_restart_at; // when the pending restart is due
    int m_restarts = 0;
    std::deque<MonitorClock::time_point> m_failures; // within give_up_window
    // The back-off's doublings: failures since the last healthy run.
    int m_failures_since_healthy = 0;
    // When the running daemon was linked (none: not linked) and last answered a status poll.
    std::optional<MonitorClock::time_point> m_linked_at;
    MonitorClock::time_point m_answered_at;
    // Held sessions (invariant 5): why, the earliest time one is offered again, and for one the
    // daemon holds or lost while its folder looks usable here, how the folder looked then: it
    // is offered again before that time once it looks otherwise.
    struct HeldSession {
        SessionObj::SessionError error = SessionObj::SESSION_ERR_OK;
        MonitorClock::time_point retry_at;
        std::optional<SyncFolderLook> look;
    };
    std::map<uint64_t, HeldSession> m_held;
    // How each session's folder looked when the daemon last lost it while it looked usable;
    // goes with the session (forgetSession).
    std::map<uint64_t, std::optional<SyncFolderLook>> m_lost_looks;
    // Sessions the daemon itself holds because their folder cannot be written: the error shows
    // until a report no longer says so.
    std::set<uint64_t> m_daemon_held;
    // Sessions the daemon reported with a full local disk: paused once per report of it.
    std::set<uint64_t> m_daemon_full;
    std::unique_ptr<HandlerThread> m_handler_thread;
};
