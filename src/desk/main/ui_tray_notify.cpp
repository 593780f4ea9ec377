// The notifier's pass: take what the stores queued when the pass began, report finished files
// at most every 15 s, apply the overall status through one table of handlers, and only then
// record the pass's files (history rows in one transaction, recent rows, icon refreshes).
#include "desk/main/ui_tray_notify.h"

#include "clientdb/history_db.h"
#include "clientdb/system_db.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "desk/app/failed_file_text.h"
#include "desk/app/system_settings.h"
#include "desk/main/tray_notify_owner.h"
#include "desk/shell/short_file_name.h"
#include "desk/widgets/str_table.h"

#include <QDir>

#include <chrono>
#include <system_error>

namespace {

constexpr const char* kTag = "tray_updator_debug";
constexpr int kBalloonMs = 1000;
constexpr int kNoTitle = -1;

// Reads up to the first NUL byte and takes the bytes as UTF-8.
QString qs(const ustring& text) {
    return QString::fromUtf8(text.c_str());
}

// A file name may hold a line break or other control characters, so paths pass through
// EscapeForLog before they are logged. The result is a temporary: its constData() may be used only
// within the same log statement.
QByteArray logText(const QString& text) {
    return QByteArray::fromStdString(EscapeForLog(text.toUtf8().toStdString()));
}

// The last path component ("b" of "/a/b"); the whole text when it has no "/".
QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

// A steady clock, so that setting the system time neither holds a report back nor brings it
// forward.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One row of the status table: what the tray shows for an overall status.
struct StatusRow {
    int status;
    const char* handler; // its name in the log
    int mode;            // SysTray::TrayMode
    int icon;            // SysTray::TrayIconType; up to date may turn it into ICON_NEW_SHARE
    int statement;       // StrTable id; syncing builds its own
    int title;           // StrTable id or kNoTitle
    bool balloon;
};

using SI = SystemInfoManager;
using ST = SysTray;

// Searched by status, so the order of the rows does not matter as long as each status stands once.
// A status without a row is logged as an error and shown as SYS_ERR_ABNORMAL, so that row must
// stay. Like syncing, SYS_ERR_ABNORMAL builds its own statement; the one in its row is not read.
constexpr StatusRow kStatusRows[] = {
    // Nothing seen yet (no daemon linked, or one being restarted): connecting, never the tick.
    {SI::SYS_INIT, "HandleInitEvent", ST::TrayModeNormal, ST::ICON_WIZARD, StrTable::msg_linking,
     kNoTitle, false},
    {SI::SYS_PAUSE, "HandlePauseEvent", ST::TrayModePause, ST::ICON_PAUSE,
     StrTable::tray_status_paused, kNoTitle, false},
    {SI::SYS_UPTODATE, "HandleUpToDateEvent", ST::TrayModeNormal, ST::ICON_UPTODATE,
     StrTable::tray_uptodate, kNoTitle, false},
    {SI::SYS_SYNCING, "HandleSyncingEvent", ST::TrayModeNormal, ST::ICON_SYNCING,
     StrTable::tray_syncing_file_cnt, kNoTitle, false},
    {SI::SYS_DISABLE, "HandleDisableEvent", ST::TrayModeDisable, ST::ICON_DISABLE,
     StrTable::title_standby, kNoTitle, false},
    {SI::SYS_ERR_IO, "HandleErrIOEvent", ST::TrayModeNormal, ST::ICON_WIZARD, StrTable::msg_linking,
     kNoTitle, false},
    {SI::SYS_ERR_AUTH, "HandleErrAuthEvent", ST::TrayModeErr, ST::ICON_DISCONN,
     StrTable::err_auth_short, StrTable::tray_status_paused, true},
    {SI::SYS_ERR_VERSION, "HandleErrVersionEvent", ST::TrayModeErr, ST::ICON_DISCONN,
     StrTable::err_proto, StrTable::tray_status_paused, true},
    {SI::SYS_ERR_KXMDISABLE, "HandleErrKXMDisableEvent", ST::TrayModePause, ST::ICON_PAUSE,
     StrTable::err_auth_short, StrTable::tray_status_paused, true},
    {SI::SYS_ERR_QUOTA, "HandleErrQuotaEvent", ST::TrayModePause, ST::ICON_PAUSE,
     StrTable::msg_quotafull, StrTable::tray_status_paused, true},
    {SI::SYS_ERR_DISKFULL, "HandleErrDiskFullEvent", ST::TrayModePause, ST::ICON_PAUSE,
     StrTable::err_full_short, StrTable::tray_status_paused, true},
    {SI::SYS_ERR_ABNORMAL, "HandleErrAbnormalEvent", ST::TrayModeNormal, ST::ICON_ABNORMAL,
     StrTable::notify_abnormal_short, kNoTitle, true},
    {SI::SYS_ERR_VERSION_OLD_SERVER, "HandleErrVersionOldServerEvent", ST::TrayModeErr,
     ST::ICON_DISCONN, StrTable::err_version_server, StrTable::tray_status_paused, true},
    {SI::SYS_ERR_VERSION_OLD_CLIENT, "HandleErrVersionOldClientEvent", ST::TrayModeErr,
     ST::ICON_DISCONN, StrTable::err_version_client, StrTable::tray_status_paused, true},
    {SI::SYS_ERR_KXID_CHANGED, "HandleErrKXIDChanged", ST::TrayModeErr, ST::ICON_DISCONN,
     StrTable::tray_kx_change, StrTable::tray_status_paused, true},
    {SI::SYS_ERR_ABNORMAL_PAUSE, "HandleErrAbnormalPauseEvent", ST::TrayModePause,
     ST::ICON_ABNORMAL, StrTable::notify_abnormal_short, kNoTitle, false},
    {SI::SYS_ERR_LOCAL_DISKFULL, "HandleErrDiskFullEvent", ST::TrayModePause, ST::ICON_PAUSE,
     StrTable::err_full_short, StrTable::tray_status_paused, true},
    {SI::SYS_ERR_UNREACHABLE, "HandleErrUnreachableEvent", ST::TrayModeErr, ST::ICON_DISCONN,
     StrTable::tray_unreachable, kNoTitle, true},
    {SI::SYS_ERR_SERVICE_STOPPED, "HandleErrServiceStoppedEvent", ST::TrayModeNormal,
     ST::ICON_ABNORMAL, StrTable::tray_service_stopped, kNoTitle, true},
};

// Null when the status has no row; handleStatus() turns that into false.
const StatusRow* findRow(int status) {
    for (const StatusRow& row : kStatusRows) {
        if (row.status == status) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

// An empty clock means steadyMs; another one lets a caller drive the report interval itself. The
// owner may be null, in which case no icons are refreshed and no held share is asked for. It is
// not deleted here and must outlive the notifier's thread, which calls it.
UITrayNotify::UITrayNotify(TrayNotifyOwner* owner, MonotonicMs clock)
    : m_owner(owner), m_clock(clock ? std::move(clock) : MonotonicMs(steadyMs)) {
    // The interval counts from construction, so the first pass does not take the time since the
    // clock's zero as an overdue report.
    lastRptFilesTime = m_clock();
}

// The thread uses the members, so it must be joined before they go; destroying a std::thread that
// is still joinable would also end the program.
UITrayNotify::~UITrayNotify() {
    Stop();
}

// Lock order is m_control_mutex, then m_mutex, here and in Stop(). The control mutex keeps a
// Start() from running into a Stop() that is still joining. Returns 0 when the thread runs, also
// when it ran already, and -3 when it cannot be made.
int UITrayNotify::Start() {
    std::lock_guard<std::mutex> control(m_control_mutex);
    std::lock_guard<std::mutex> guard(m_mutex);
    // SYS_ERR_MAX has no row in the table and stands for "nothing shown yet": the next pass sees a
    // change and sets the tray afresh. This happens even when the thread is already running.
    last_stat = SystemInfoManager::SYS_ERR_MAX;
    syncing_cnt_query_timer = 0;
    if (m_status == RUNNING) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] tray-updator(%d): UI thread running\n");
        return 0;
    }
    const status before = m_status;
    m_status = RUNNING;
    try {
        m_thread = std::thread(&UITrayNotify::run, this);
    } catch (const std::system_error& e) {
        // Left as it was, so that a later Start tries again and Stop has nothing to join.
        m_status = before;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] tray-updator(%d): create listen thread failed: %s\n",
                e.what());
        return -3;
    }
    return 0;
}

// May be called repeatedly: only a call that finds RUNNING joins. It must not come from the
// notifier's own thread, for instance from a slot connected directly to one of its signals, since
// that thread holds m_mutex during a pass and cannot join itself.
void UITrayNotify::Stop() {
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] tray-updator(%d): Stoping UITrayThread\n");
    std::lock_guard<std::mutex> control(m_control_mutex);
    bool join = false;
    {
        // Released again before the join: the thread needs m_mutex to finish its pass and to see
        // STOP, so joining with it held would wait for ever.
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_status == RUNNING) {
            m_status = STOP;
            join = true;
        }
    }
    m_wake.notify_all();
    if (join) {
        if (m_thread.joinable()) {
            m_thread.join();
            ORV_LOG(Logger::L_INFO, kTag, "[INFO] tray-updator(%d): join thread OK\n");
        } else {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] tray-updator(%d): join thread failed\n");
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        last_stat = SystemInfoManager::SYS_ERR_MAX;
        cachedRecentFiles.clear();
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] tray-updator(%d): Stoping UITrayThread done\n");
}

// Forgets the files gathered for the next balloon; the history and the queues are not touched.
void UITrayNotify::Cleanup() {
    std::lock_guard<std::mutex> guard(m_mutex);
    cachedRecentFiles.clear();
}

// Makes the next pass treat the current status as newly entered, so the tray is set again, with
// the balloon if the row has one.
void UITrayNotify::resetLastStat() {
    std::lock_guard<std::mutex> guard(m_mutex);
    last_stat = SystemInfoManager::SYS_ERR_MAX;
}

// Holds off passes while the caller works. Between lock() and unlock() the same thread must not
// call tick(), Cleanup(), resetLastStat(), setTickInterval(), Start() or Stop(): they take the
// same mutex, which is not recursive.
void UITrayNotify::lock() {
    m_mutex.lock();
}

void UITrayNotify::unlock() {
    m_mutex.unlock();
}

// Runs one pass on the caller's thread, whether or not Start() was called; m_mutex keeps it apart
// from a pass of the background thread.
void UITrayNotify::tick() {
    std::lock_guard<std::mutex> guard(m_mutex);
    tickLocked();
}

void UITrayNotify::setTickInterval(std::chrono::milliseconds interval) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Does not wake the thread: a wait already begun runs out with the old interval, and the next
    // one uses the new.
    m_interval = interval;
}

void UITrayNotify::run() {
    std::unique_lock<std::mutex> guard(m_mutex);
    while (m_status != STOP) {
        tickLocked();
        // The wait releases m_mutex; Stop ends it at once.
        m_wake.wait_for(guard, m_interval, [this] { return m_status == STOP; });
    }
}

// Needs m_mutex held. The signals are emitted and the owner is called under it, so a directly
// connected slot or an owner method must not call back into a method that locks it. Recent files
// are taken first, so that a report made in this pass already includes them.
void UITrayNotify::tickLocked() {
    SessionCache sessions;
    // The status goes out before the pass's bookkeeping: a burst of files never holds it back.
    const std::vector<RecentRow> recent = takeRecentFiles(sessions);
    // Strictly later: with a last report at 20000 ms, a pass at exactly 20000 + kReportIntervalMs
    // still waits and one a millisecond later reports.
    if (m_clock() > lastRptFilesTime + kReportIntervalMs) {
        reportFiles();
    }
    applySystemStatus();
    recordRecentFiles(recent);
    monitorProcessFiles();
    monitorStateChanges(SystemInfoManager::getSyncingFileList(), sessions, "uptodate -> syncing");
    monitorStateChanges(SystemInfoManager::getReadOnlyFileList(), sessions, "syncing -> readonly");
}

const SessionInfo* UITrayNotify::readSession(const FileEvent& event, SessionCache& sessions) {
    // The entry is made empty before the lookup and stays empty when that fails, so a session is
    // looked up once per pass and a bad one logged once, however many events name it. The next
    // pass has a new cache and tries again. The returned pointer leads into sessions and must not
    // outlive it.
    auto [it, first] = sessions.try_emplace(event.m_session_id);
    if (first) {
        SessionInfo info;
        // A missing row leaves the record as it was: id 0 tells it apart from a read row.
        if (SystemDB::getSessionInfoBySessionID(event.m_session_id, info) != 0 ||
            info.session_id == 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] tray-updator(%d): Get getSessionInfoBySessionID failed for session "
                    "%llu\n",
                    static_cast<unsigned long long>(event.m_session_id));
        } else {
            it->second = std::move(info);
        }
    }
    return it->second ? &*it->second : nullptr;
}

void UITrayNotify::forEachQueued(
    FileEventQ2& list, SessionCache& sessions,
    const std::function<void(const FileEvent&, const SessionInfo&)>& take) {
    // Only what was queued when the pass began; later arrivals wait for the next pass.
    for (size_t left = list.numOfItem(); left > 0; --left) {
        FileEvent event;
        if (list.pop(event) != 0) {
            break;
        }
        // The event is already off the list, so one whose session cannot be read is dropped, not
        // kept for a later pass.
        if (const SessionInfo* session = readSession(event, sessions)) {
            take(event, *session);
        }
    }
}

// Empties the queue into rows and adds to cachedRecentFiles, but stores and emits nothing;
// recordRecentFiles() does that after the status is out. For folder /data/Docs and event path
// /a/b.txt, relative is a/b.txt, the name is "Docs: b.txt" and full_path is /data/Docs/a/b.txt.
std::vector<UITrayNotify::RecentRow> UITrayNotify::takeRecentFiles(SessionCache& sessions) {
    std::vector<RecentRow> rows;
    forEachQueued(SystemInfoManager::getRecentFileList(), sessions,
                  [this, &rows](const FileEvent& event, const SessionInfo& session) {
                      RecentRow row;
                      row.conn_id = session.conn_id;
                      row.session_id = event.m_session_id;
                      // Any operation other than OP_ADD counts as a deletion from here on, in the
                      // history, the recent rows and the balloon.
                      row.added = event.m_op == FileEvent::OP_ADD;
                      row.sync_folder = qs(session.sync_folder);
                      const QString relative = qs(event.m_path).mid(1);
                      const QString file_name = lastComponent(relative);
                      row.name = ustring((folderLabel(row.sync_folder) + QStringLiteral(": ") +
                                          formalizeBaseFileName(file_name))
                                             .toUtf8()
                                             .toStdString());
                      row.full_path =
                          QDir::toNativeSeparators(row.sync_folder + '/' + relative);
                      cachedRecentFiles.append({file_name, row.added});
                      rows.push_back(std::move(row));
                  });
    return rows;
}

// The rows are in queue order, oldest first, so rows.back() is the newest. The early return keeps
// a pass without files from touching the history database and makes rows.back() valid below.
void UITrayNotify::recordRecentFiles(const std::vector<RecentRow>& rows) {
    if (rows.empty()) {
        return;
    }
    std::vector<HistoryDB::HistoryFileEntry> entries;
    entries.reserve(rows.size());
    for (const RecentRow& row : rows) {
        HistoryDB::HistoryFileEntry entry;
        entry.connection_id = row.conn_id;
        entry.session_id = row.session_id;
        entry.action = row.added ? HistoryDB::FA_CREATE : HistoryDB::FA_DELETE;
        entry.name = row.name;
        entry.path = ustring(row.full_path.toUtf8().toStdString());
        entries.push_back(std::move(entry));
    }
    if (HistoryDB::updateFileEntries(entries) != 0) {
        // The recent rows and the icons still follow: only the stored list misses this pass.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] tray-updator(%d): cannot store the history rows of %zu files, the "
                "newest [%s]\n",
                rows.size(), logText(rows.back().full_path).constData());
    }
    for (const RecentRow& row : rows) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] tray-updator(%d): iconOverlay List: push path:[%s]\n",
                logText(row.full_path).constData());
        emit addTrayRecentFileNotify(row.name, row.full_path, row.added);
        if (m_owner != nullptr) {
            m_owner->iconUpdaterPushBack(row.full_path, row.sync_folder);
        }
    }
}

void UITrayNotify::monitorProcessFiles() {
    QList<SysTray::process_file_t> rows;
    for (const WorkerInfoManager::process_file_t& entry :
         SystemInfoManager::getWorkerInfoList().getProcessFileList()) {
        SysTray::process_file_t row;
        row.path = qs(entry.file_name);
        // A file with no bytes moved and no rate has not begun its transfer yet, whatever action
        // the worker names.
        row.action = (entry.transfered_total_bytes != 0 || entry.rate != 0)
                         ? qs(entry.action)
                         : QStringLiteral("Preparing");
        // Three significant digits: 12.345 is shown as 12.3.
        row.rate = QString::number(entry.rate, 'g', 3);
        row.progress = QString::number(entry.progress, 'g', 3);
        rows.append(row);
    }
    // Also when empty: the tray then hides every in-progress row.
    emit updateProcessFile(rows);
}

// Drains the list and only asks for icon refreshes; no history row or balloon comes of it. Without
// an owner the events are still taken off and logged. The text in what serves the log alone.
void UITrayNotify::monitorStateChanges(FileEventQ2& list, SessionCache& sessions,
                                       const char* what) {
    forEachQueued(list, sessions, [this, what](const FileEvent& event, const SessionInfo& session) {
        const QString sync_folder = qs(session.sync_folder);
        // The event's path begins with "/": no separator between them.
        const QString full_path = QDir::toNativeSeparators(sync_folder + qs(event.m_path));
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] tray-updator(%d): iconOverlay List: push path(%s):[%s]\n", what,
                logText(full_path).constData());
        if (m_owner != nullptr) {
            m_owner->iconUpdaterPushBack(full_path, sync_folder);
        }
    });
}

void UITrayNotify::reportFiles() {
    // Restarted even when there is nothing to tell, so a file that finishes just after an empty
    // report waits for the next interval, unless the status turns to up to date first.
    lastRptFilesTime = m_clock();
    if (cachedRecentFiles.isEmpty()) {
        return;
    }
    QString message;
    // One file is named, several are only counted. The count is of events: a file added and then
    // deleted within the interval counts as two.
    if (cachedRecentFiles.size() == 1) {
        const FileEventItem& item = cachedRecentFiles.front();
        message = StrTable::Labelled(item.add ? StrTable::add : StrTable::del, item.path);
    } else {
        message = StrTable::LoadStr(StrTable::files_update).arg(cachedRecentFiles.size());
    }
    emit sigReadyshowMessage(StrTable::LoadStr(StrTable::app_name), message, kBalloonMs);
    cachedRecentFiles.clear();
}

void UITrayNotify::applySystemStatus() {
    const GeneralOptions options = SystemSettings::getGeneralOption();
    const SystemInfoManager& info = SystemInfoManager::getInstance();
    const int status = info.getSysStatus();
    const bool new_share = info.getNewShareNotify();

    // Acts on the change alone: the balloon comes once when the notice turns on, while the menu
    // action is shown or hidden on both changes.
    if (new_share != new_share_notified) {
        if (new_share) {
            emit sigReadyshowMessage(StrTable::LoadStr(StrTable::app_name),
                                     StrTable::LoadStr(StrTable::notify_new_share), kBalloonMs);
        }
        emit sigSetNewShareActionVisible(new_share);
    }
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] tray-updator(%d): StatusEventMonitor: state %d (%s), last stat %d (%s)\n",
            status, SystemInfoManager::statusName(status), last_stat,
            SystemInfoManager::statusName(last_stat));
    // The three branches exclude each other, so a pass sets the tray for one reason only. A change
    // passes entering as true; the two refreshes below pass false, which updates the text without
    // repeating the balloon.
    if (status != last_stat) {
        if (!handleStatus(status, true, new_share)) {
            // A status nobody mapped is an error to the user, never the tick left standing.
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] tray-updator(%d): Undefined status/err code: %d (%s)\n", status,
                    SystemInfoManager::statusName(status));
            (void)handleStatus(SystemInfoManager::SYS_ERR_ABNORMAL, true, new_share);
        }
    } else if (status == SystemInfoManager::SYS_SYNCING && syncing_cnt_query_timer == 0) {
        handleStatus(status, false, new_share); // the count or the locked file may have changed
    } else if (status == SystemInfoManager::SYS_ERR_ABNORMAL &&
               abnormalStatement() != abnormal_statement) {
        handleStatus(status, false, new_share); // what needs attention changed
    }
    if (options.use_bw_icon != use_balck_white_icon) {
        emit updateTrayIcon(options.use_bw_icon);
        use_balck_white_icon = options.use_bw_icon;
    }
    // The status as read is kept, even one without a row, so an unknown code is logged once when
    // it appears and not on every pass.
    last_stat = status;
    new_share_notified = new_share;
    // Runs 0, 1, 2, 0 on every pass, whatever the status. If syncing is entered on the first pass
    // after Start(), the second and third leave the text alone and the fourth renews it, so the
    // count is not queried each time.
    syncing_cnt_query_timer = (syncing_cnt_query_timer + 1) % 3;
}

// False, with nothing emitted, when the status has no row. entering tells a status just reached
// from a refresh of the same one; it gates the balloon and the restart of the report interval.
bool UITrayNotify::handleStatus(int status, bool entering, bool new_share) {
    const StatusRow* row = findRow(status);
    if (row == nullptr) {
        return false;
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] tray-updator(%d): %s begin\n", row->handler);
    int icon = row->icon;
    QString statement;
    if (status == SystemInfoManager::SYS_SYNCING) {
        statement = syncingStatement();
        if (entering) {
            lastRptFilesTime = m_clock(); // a new round of changes: report 15 s from now
        }
    } else if (status == SystemInfoManager::SYS_ERR_ABNORMAL) {
        statement = abnormalStatement();
        // Kept for the comparison in applySystemStatus(), which refreshes the tray only when the
        // wording differs from what was last sent.
        abnormal_statement = statement;
    } else {
        statement = StrTable::LoadStr(row->statement);
        if (status == SystemInfoManager::SYS_UPTODATE && new_share) {
            icon = SysTray::ICON_NEW_SHARE;
        }
    }
    const QString title = row->title == kNoTitle ? QString() : StrTable::LoadStr(row->title);
    emit ReadyTosetTray(row->mode, icon, statement, title, row->balloon && entering);
    if (status == SystemInfoManager::SYS_UPTODATE) {
        reportFiles(); // everything is in place: tell what changed now
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] tray-updator(%d): %s end\n", row->handler);
    return true;
}

// A file on the error list wins over the count. Otherwise 0 unfinished files gives the general
// progress text, and 12 puts 12 into the counted one.
QString UITrayNotify::syncingStatement() const {
    FileEvent locked;
    if (SystemInfoManager::getErrorFileList().peekFirst(locked) == 1) {
        return failedFileStatement(locked);
    }
    // Syncing with nothing counted: the daemon has not learnt yet what there is to do.
    const uint32_t count = SystemInfoManager::getInstance().getUnfinishedFileCount();
    if (count == 0) {
        return StrTable::LoadStr(StrTable::msg_progress);
    }
    return StrTable::LoadStr(StrTable::tray_syncing_file_cnt).arg(count);
}

QString UITrayNotify::abnormalStatement() const {
    // A held share first: nothing of it syncs until the person acts.
    if (m_owner != nullptr) {
        if (QString held = m_owner->heldShareProblem(); !held.isEmpty()) {
            return held;
        }
    }
    FileEvent failed;
    // An entry without a reason of its own falls through to the general text, the same one the
    // table names for this status.
    if (SystemInfoManager::getErrorFileList().peekFirst(failed) == 1 && HasOwnReason(failed)) {
        return failedFileStatement(failed);
    }
    return StrTable::LoadStr(StrTable::notify_abnormal_short);
}

QString UITrayNotify::failedFileStatement(const FileEvent& failed) {
    SessionInfo session;
    // Without its row the folder is named as the daemon names it, inside the share.
    if (SystemDB::getSessionInfoBySessionID(failed.m_session_id, session) != 0 ||
        session.session_id == 0) {
        // Cleared because a failed lookup may have left the record partly filled.
        session.sync_folder = ustring();
    }
    return FailedFileText(failed, qs(session.sync_folder));
}

QString UITrayNotify::formalizeBaseFileName(const QString& name) {
    return shortenFileName(name);
}

// "/data/Docs/" gives "Docs". For "/" the loop leaves nothing, so the folder is returned as it
// came; an empty folder stays empty.
QString UITrayNotify::folderLabel(const QString& sync_folder) {
    QString folder = sync_folder;
    while (folder.endsWith('/')) {
        folder.chop(1);
    }
    const QString label = lastComponent(folder);
    return label.isEmpty() ? sync_folder : label;
}
