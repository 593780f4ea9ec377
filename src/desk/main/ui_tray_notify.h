// The tray status notifier: a thread with a one-second tick that turns the status stores into
// what the tray shows (mode, icon, status line, rows of files in transfer, recent files, history
// rows, balloons) and into the paths whose file-manager icons must be refreshed. It touches no
// widget: every change leaves as a signal, queued to the GUI thread by the receiver's connection.
// Each pass applies the overall status before its bookkeeping (history rows, recent rows, icon
// refreshes), and writes its history rows in one transaction: however many files a pass
// carries, the status shown is at most one pass behind the stores.
//
// Owned by the client manager, which makes all six connections and outlives it; the thread is
// joined by Stop and by the destructor.
// Thread-safe: Start, Stop, Cleanup, resetLastStat, lock and tick may be called from any thread
// but the notifier's own. A pass holds m_mutex from start to end and emits under it, so a
// receiver connected directly must not call back into the notifier. Lock order: m_control_mutex
// before m_mutex; the status stores, the settings cache and the databases lock themselves below.
//
// States (m_status):
//   INIT    -> RUNNING  [Start]
//   RUNNING -> STOP     [Stop; the thread is woken at once and joined]
//   STOP    -> RUNNING  [Start, after an unlink and a new link]
// Start and Stop both set last_stat back to "none yet", so the first pass after a start applies
// the current status even when it did not change; Stop and Cleanup drop unreported files.
#pragma once

#include "core/ustring.h"
#include "desk/app/system_info_manager.h"
#include "desk/shell/sys_tray.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct SessionInfo;
class TrayNotifyOwner;

class UITrayNotify : public QObject {
    Q_OBJECT
public:
    enum status { INIT = 0, RUNNING = 1, STOP = 2 };
    using MonotonicMs = std::function<int64_t()>;

    // Files are reported in one balloon at most this often while they keep changing.
    static constexpr int64_t kReportIntervalMs = 15000;

    // owner receives the icon-overlay paths; clock defaults to a steady clock (tests inject one).
    explicit UITrayNotify(TrayNotifyOwner* owner, MonotonicMs clock = {});
    // Stops and joins the thread when it runs.
    ~UITrayNotify() override;
    UITrayNotify(const UITrayNotify&) = delete;
    UITrayNotify& operator=(const UITrayNotify&) = delete;

    // Starts the thread: 0 (also when it already runs), -3 when it cannot be created.
    int Start();
    // Ends the thread without waiting out its sleep and joins it; nothing to join when it never
    // ran. Drops the unreported files.
    void Stop();
    // Drops the unreported files.
    void Cleanup();
    // The next pass applies the current status whatever was applied before.
    void resetLastStat();
    // Hold off the thread between two passes (never call tick in between).
    void lock();
    void unlock();

    // One pass of the thread's loop, without the sleep (the thread calls it every second).
    void tick();
    // The wait between two passes of the thread (one second unless set; tests set it); takes
    // effect after the current wait.
    void setTickInterval(std::chrono::milliseconds interval);

    // The name as the tray shows it: up to 30 code points whole; a longer one as its first 20
    // code points, " ... " and its last 7. A surrogate pair is never split.
    static QString formalizeBaseFileName(const QString& name);
    // The label of a sync folder in a recent row: its last component whole ("my.docs"), or the
    // whole text when it has none ("/").
    static QString folderLabel(const QString& sync_folder);

signals:
    void ReadyTosetTray(int TrayMode, int icon, QString statement, QString title, bool showMsg);
    void addTrayRecentFileNotify(ustring short_path, QString full_path, bool exist);
    void updateProcessFile(QList<SysTray::process_file_t> list);
    void sigReadyshowMessage(QString title, QString message, int millisecondsTimeoutHint);
    void updateTrayIcon(bool use_bw_style);
    void sigSetNewShareActionVisible(bool visible);

private:
    // A file reported but not yet told in a balloon.
    struct FileEventItem {
        QString path; // the file's last path component
        bool add = false;
    };

    // A recent file of this pass, ready for its history row, its recent row and its icon.
    struct RecentRow {
        uint64_t conn_id = 0;
        uint64_t session_id = 0;
        bool added = false;
        ustring name; // as the recent row shows it: folder label, ": ", short name
        QString full_path;
        QString sync_folder;
    };
    // The sessions one pass has read, by id (none: it cannot be read); each is read once a pass.
    using SessionCache = std::map<uint64_t, std::optional<SessionInfo>>;

    // The thread's loop: a pass, then a one-second wait that Stop ends at once.
    void run();

    // One pass; m_mutex held by the caller.
    void tickLocked();
    // Pops what the list held when called and hands each event whose session can be read to
    // take; an event without a session is dropped (logged once a pass by readSession).
    void forEachQueued(FileEventQ2& list, SessionCache& sessions,
                       const std::function<void(const FileEvent&, const SessionInfo&)>& take);
    // Takes the recent files queued now into the balloon's list and returns their rows.
    std::vector<RecentRow> takeRecentFiles(SessionCache& sessions);
    // Their history rows in one transaction, then their recent rows and icon refreshes.
    void recordRecentFiles(const std::vector<RecentRow>& rows);
    void monitorProcessFiles();
    // The syncing or the read-only list: their files' icons change.
    void monitorStateChanges(FileEventQ2& list, SessionCache& sessions, const char* what);
    void reportFiles();
    void applySystemStatus();
    // Runs the handler of status; false when the status has none.
    bool handleStatus(int status, bool entering, bool new_share);
    QString syncingStatement() const;
    // Something needs attention: a share held because of its local folder says why (as the
    // owner words it), then a folder the daemon cannot write into, has no room or whose medium
    // is missing is named; anything else reads "Status abnormal".
    QString abnormalStatement() const;
    // The first failed file's text (the folder that cannot be written, or the file), its share's
    // folder read from the settings database.
    static QString failedFileStatement(const FileEvent& failed);
    // The session of an event from the pass's cache, read on first use; null (logged once) when
    // it cannot be read or has no row.
    static const SessionInfo* readSession(const FileEvent& event, SessionCache& sessions);

    // Constant after construction.
    TrayNotifyOwner* const m_owner;
    const MonotonicMs m_clock;

    // Serialises Start and Stop, so a thread is never started while another is being joined.
    std::mutex m_control_mutex;
    std::thread m_thread; // guarded by m_control_mutex

    // Held by a whole pass and by Stop, Cleanup, resetLastStat, lock.
    std::mutex m_mutex;
    // With m_mutex: ends the thread's wait when m_status becomes STOP.
    std::condition_variable m_wake;

    // Guarded by m_mutex.
    status m_status = INIT;
    QList<FileEventItem> cachedRecentFiles;
    int64_t lastRptFilesTime = 0;                   // on m_clock
    int last_stat = SystemInfoManager::SYS_ERR_MAX; // SYS_ERR_MAX: none applied yet
    bool new_share_notified = false;
    bool use_balck_white_icon = false;
    int syncing_cnt_query_timer = 0; // 0, 1, 2: the syncing text is rebuilt at 0
    QString abnormal_statement;      // the last applied, while the status stays abnormal
    std::chrono::milliseconds m_interval{1000};
};
