// How kernel records become events.
//
//   kernel --read--> INotify (watch tree) --INotifyEvent--> Translate --Event--> batch
//   batch --flush (quiet read, or batch full, or overflow)--> EventManager::PushLocalEvent /
//                                                            IssueExpand
//
// Rules that keep a vanished session folder from turning into removals on the server:
//   1. A record about a root itself (deleted, moved, or its file system unmounted) marks the
//      session lost: its batched events are dropped, the event manager drops the session's
//      queued local events, and "Sync Folder is miss" (ERR_SYNCFOLDER_MISS) goes to the tray
//      application; get_status carries it too (SessionHealth), in case that report is lost.
//      A recursive delete reports every file before the root, so the files' removals are
//      dropped here or in the queue.
//   2. Before a batch is handed over, and at each change of the mount table, each session's
//      folder is checked (same device and inode as when it was added); a folder found missing
//      is rule 1. A folder recorded as a disk of its own that lies on its parent's disk now is
//      reported as its medium missing, not as gone.
//   3. A lost session gets no more events and no overflow rescan until it is added again.
//   4. A queue overflow rescans only the folders that are still there.
//
// Writes without a close (IN_MODIFY): a truncate(2) on a path, a file kept open and written.
// Each file written so waits in m_writes (one entry per file) and becomes one EV_MODIFY once
// it has been quiet for the quiet period, or, while it keeps changing, once its first
// unreported write is the longest wait old. A close after writing, a change of attributes, a
// removal or a move of the file ends the wait: those give their own events, which cover the
// writes before them. When due, a file that is no longer a regular file at its path gives no
// event. Writes are not activity: a file written without pause must not keep the batch and
// the waiting halves of moves from their quiet read, so a whole read time-out of nothing but
// writes counts as quiet (the halves of moves only once the kernel's queue is drained, so
// that a half still queued is not taken for a move out).
// Moves: a moved-from half waits in cookie_cache for its moved-to half. While a half waits
// the read time-out is the move window (kMoveWindowMs), so halves that far apart still pair;
// the batch waits with them, which keeps every event in the order its records came.
// Writes through a memory mapping raise no record at all; they are reported by the
// IN_CLOSE_WRITE that comes when the last descriptor and mapping of the file are gone.
//
// Removals are noted when their records are read (RemovalsSeen), not when their events are
// handed over: a batch may wait long for its quiet read (a first sync keeps the folder busy), and
// a kill meanwhile must not leave the merge taking them for removals made while the daemon was
// down. The notes of the records at hand are written before the loop waits for more records and
// before any event is queued; the old name of a move is noted from its moved-from record.
//
// Lock order: `mutex` is a leaf. The event manager is called with no lock of ours held.
#include "detect/detector.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/own_moves.h"
#include "core/rooted_copy.h"
#include "core/rooted_path.h"
#include "core/working_folder.h"
#include "daemon/notifier.h"
#include "daemon/registry.h"
#include "daemon/session_health.h"
#include "detect/event_manager.h"
#include "detect/removals_seen.h"
#include "detect/session_folder_facts.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

namespace {

constexpr const char* kTag = "detector_debug";

#define DT_LOG(level, ...)                                                                         \
    do {                                                                                           \
        if (Logger::IsEnabled((level), kTag)) {                                                    \
            ORV_LOG((level), kTag, __VA_ARGS__);                                                   \
        }                                                                                          \
    } while (0)

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

} // namespace

Detector::Detector(TaskManager* owner, EventManager& events, const Settings& settings)
    : Task(owner, nullptr), m_events(events), m_settings(settings), inotify(0xFFF),
      m_writes(std::chrono::milliseconds(settings.getModifyQuietMs()),
               std::chrono::milliseconds(settings.getModifyLongestWaitMs()), kModifyCapacity) {
    inotify.SetEventMask(kEventMask);
    inotify.SetQuietFolder(kWorkingFolderPath + 1, kWorkingFolderMask);
    // The quiet read that hands a batch over: a closed file waits this long after the last
    // record before its upload can start, so it is kept short. The loop stretches it to the
    // move window whenever a half of a move waits (quietAfter).
    inotify.SetTimeout(timeval{0, static_cast<suseconds_t>(kQuietReadMs * 1000)});
    // Without it a watch request waits for the read in hand to time out.
    m_wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    inotify.SetWakeFd(m_wake_fd);
    m_mount_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    inotify.SetMountFd(m_mount_fd); // none (-1): mounts below a session go unnoticed
}

Detector::Detector(TaskManager* owner)
    : Detector(owner, EventManager::getInstance(), Settings::getInstance()) {}

Detector::~Detector() {
    stopAndJoin();
    failRequests();
    if (m_wake_fd >= 0) {
        ::close(m_wake_fd);
    }
    if (m_mount_fd >= 0) {
        ::close(m_mount_fd);
    }
}

void Detector::SetReadTimeout(timeval timeout) {
    inotify.SetTimeout(timeout);
    m_read_timeout = std::chrono::milliseconds(timeout.tv_sec * 1000 + timeout.tv_usec / 1000);
}
void Detector::SetModifyTiming(std::chrono::milliseconds quiet, std::chrono::milliseconds longest) {
    m_writes = ModifyCoalescer(quiet, longest, kModifyCapacity);
    for (const auto& [key, sess_id] : m_held) {
        m_events.ReleaseWriteHeld(sess_id, key.path);
    }
    m_held.clear();
    m_held_departures = 0;
}
void Detector::SetMaxWatch(size_t max) { inotify.SetMaxWatch(max); }
void Detector::FailAddWatchAt(unsigned n, int err, bool sticky) {
    inotify.FailAddWatchAt(n, err, sticky);
}

// ---- requests from other threads -----------------------------------------------------------

int Detector::submit(const std::shared_ptr<Request>& req) {
    bool refused = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (GetId() == -1 || GetState() == STOP) {
            refused = true;
        } else {
            request_queue.push_back(req);
            m_request_cond.notify_all();
            signalWakeFd();
            if (req->on_done) {
                return 0; // answered through on_done
            }
            // The detector carries requests out within one read time-out; a detector that
            // stops answers what is queued (failRequests), and one already gone is noticed
            // here.
            while (!req->done) {
                m_request_cond.wait_for(lock, std::chrono::milliseconds(200));
                if (!req->done && (GetId() == -1 || GetState() == STOP)) {
                    std::erase(request_queue, req);
                    refused = true;
                    break;
                }
            }
        }
    }
    if (refused) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] detector-linux2(%d): detector is not running, watch request of session "
                "%llu refused\n",
                ull(req->sess_id));
        if (req->on_done) {
            req->on_done(-1);
        }
        return -1;
    }
    return req->result;
}

int Detector::AddWatch(const ustring& path, uint64_t sess_id) {
    auto req = std::make_shared<Request>();
    req->do_add = true;
    req->path = path;
    req->sess_id = sess_id;
    return submit(req);
}

void Detector::AddWatchInBackground(const ustring& path, uint64_t sess_id, WatchDone done) {
    auto req = std::make_shared<Request>();
    req->do_add = true;
    req->path = path;
    req->sess_id = sess_id;
    req->on_done = done ? std::move(done) : [](int) {};
    (void)submit(req);
}

void Detector::RemoveWatch(uint64_t sess_id) {
    auto req = std::make_shared<Request>();
    req->sess_id = sess_id;
    (void)submit(req); // a removal has no failure the caller could act on
}

void Detector::HandleRequest() {
    std::vector<std::shared_ptr<Request>> todo;
    {
        std::lock_guard<std::mutex> lock(mutex);
        todo.swap(request_queue);
    }
    if (todo.empty()) {
        return;
    }
    flush(); // what was seen before the request belongs to the old set of roots
    for (const auto& req : todo) {
        int result = 0;
        if (req->do_add) {
            result = AddWatchInternal(req->path, req->sess_id);
        } else {
            RemoveWatchInternal(req->sess_id);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            req->result = result;
            req->done = true;
        }
        if (req->on_done) {
            req->on_done(result); // outside the lock: it may log and queue work elsewhere
        }
    }
    m_request_cond.notify_all();
}

void Detector::failRequests() {
    std::vector<std::shared_ptr<Request>> failed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& req : request_queue) {
            req->result = -1;
            req->done = true;
        }
        failed.swap(request_queue);
        m_request_cond.notify_all();
    }
    for (const auto& req : failed) {
        if (req->on_done) {
            req->on_done(-1);
        }
    }
}

int Detector::Pause() {
    const int rc = Task::Pause();
    wakeLoop();
    return rc;
}

int Detector::Resume() {
    const int rc = Task::Resume();
    wakeLoop();
    return rc;
}

int Detector::Stop() {
    const int rc = Task::Stop();
    wakeLoop();
    return rc;
}

void Detector::wakeLoop() {
    std::lock_guard<std::mutex> lock(mutex);
    m_state_news = true;
    m_request_cond.notify_all();
    signalWakeFd();
}

void Detector::signalWakeFd() {
    if (m_wake_fd >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_wake_fd, &one, sizeof(one)); // ends the detector's read wait
    }
}

bool Detector::settled() const {
    return m_batch.empty() && m_writes.empty() && cookie_cache.empty() && m_recreate.empty() &&
           !inotify.HoldsMoves();
}

std::chrono::milliseconds Detector::quietAfter() const {
    if (cookie_cache.empty() && !inotify.HoldsMoves()) {
        return m_read_timeout;
    }
    return std::max(m_read_timeout, std::chrono::milliseconds(kMoveWindowMs));
}

// ---- the loop ------------------------------------------------------------------------------

void Detector::DoTask() {
    DT_LOG(Logger::L_DEBUG, "[DEBUG] detector-linux2(%d): Detector start working\n");
    for (;;) {
        {
            // Cleared before the state is read: a change after this sets it again.
            std::lock_guard<std::mutex> lock(mutex);
            m_state_news = false;
        }
        const State state = GetState();
        if (state == STOP) {
            reportWrites(ModifyCoalescer::Clock::now(), true);
            flush();
            failRequests();
            DT_LOG(Logger::L_DEBUG, "[DEBUG] detector-linux2(%d): Detector stop working\n");
            return;
        }
        if (state == PAUSE) {
            // Watch requests are still carried out, so that adding a session never waits for
            // the detector to be resumed; records wait in the kernel's queue.
            {
                std::unique_lock<std::mutex> lock(mutex);
                m_request_cond.wait(lock,
                                    [&] { return !request_queue.empty() || m_state_news; });
            }
            HandleRequest();
            // What waited in the kernel's queue meanwhile is read as fresh activity.
            m_last_activity = ModifyCoalescer::Clock::now();
            m_last_record = m_last_activity;
            continue;
        }
        if (!inotify.Buffered()) {
            noteSeen(); // the records read so far are noted before the next wait
        }
        INotifyEvent ie;
        inotify.SetWaitForRecord(settled());
        // What is left of the quiet read: a wake in between must not start it afresh, or
        // frequent wakes (mounts made elsewhere on the machine) would keep moves and the batch
        // from it for good.
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            ModifyCoalescer::Clock::now() - m_last_record);
        const auto quiet = std::clamp(quietAfter() - waited, std::chrono::milliseconds(0),
                                      quietAfter());
        inotify.SetTimeout(timeval{static_cast<time_t>(quiet.count() / 1000),
                                   static_cast<suseconds_t>((quiet.count() % 1000) * 1000)});
        if (inotify.ReadEvent(ie) == 0) {
            const INotify::NoRecord why = inotify.LastNoRecord();
            // Woken for a watch request or a mount change: not a quiet period, so moves still
            // wait for their other half and the batch for the quiet read.
            if (why == INotify::NoRecord::SKIPPED) {
                m_last_record = ModifyCoalescer::Clock::now(); // a record, if of no use
            } else if (why != INotify::NoRecord::WOKEN) {
                const auto now = ModifyCoalescer::Clock::now();
                m_last_activity = now;
                m_last_record = now;
                reportWrites(now, false);
                ClearCache();
                flush(why == INotify::NoRecord::QUIET);
            }
        } else {
            const auto now = ModifyCoalescer::Clock::now();
            m_last_record = now;
            const bool write = (ie.GetType() & ~static_cast<uint32_t>(IN_ISDIR)) == IN_MODIFY;
            if (!write) {
                m_last_activity = now;
            }
            Event e;
            if (Translate(ie, e) == 0) {
                PushEvent(ie, e);
            }
            reportWatchErrors(-1, 0);
            if (write && now - m_last_activity >= quietAfter()) {
                quietPeriod(now);
            }
            if (m_batch.size() >= m_batch_limit) {
                flush();
            }
        }
        if (inotify.TakeMountNews()) {
            mountsChanged();
        }
        HandleRequest();
    }
}

void Detector::quietPeriod(ModifyCoalescer::Clock::time_point now) {
    m_last_activity = now;
    if (inotify.Drained()) {
        ClearCache();
        inotify.ForgetMoves();
    }
    reportWrites(now, false);
    flush(true);
}

void Detector::PrintEvent(const INotifyEvent& ie) const {
    // Writes come one per write(2): logged when a file starts waiting and when it is reported.
    if (!Logger::IsEnabled(Logger::L_DEBUG, kTag) ||
        (ie.GetType() & ~static_cast<uint32_t>(IN_ISDIR)) == IN_MODIFY) {
        return;
    }
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] detector-linux2(%d): <%s> wd: %d, name: '%s', path: '%s'\n",
            INotifyEvent::TypeName(ie.mask), ie.wd, EscapeForLog(ie.name).c_str(),
            EscapeForLog(ie.GetEventPath()).c_str());
}

int Detector::Translate(const INotifyEvent& ie, Event& e) {
    PrintEvent(ie);
    const uint32_t mask = ie.GetMask();
    if (mask & IN_Q_OVERFLOW) {
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTE] detector-linux2(%d): Event queue overflow, rescan watch\n");
        cookie_cache.clear();
        flush();
        std::vector<int> roots;
        for (const auto& [root, info] : index) {
            roots.push_back(root);
        }
        for (int root : roots) {
            root_info_t& info = index[root];
            if (info.lost) {
                continue;
            }
            if (!rootPresent(info)) {
                rootLost(root, "found missing after a queue overflow");
                continue;
            }
            m_events.IssueRescan(info.sess_id, "/", false);
        }
        return -1;
    }
    if (ie.GetRoot() < 0) {
        return -1;
    }
    auto it = index.find(ie.GetRoot());
    const std::string path = ie.GetEventPath();
    if (path == "/") {
        ORV_LOG(Logger::L_NOTICE, kTag, "[NOTE] detector-linux2(%d): watch root (%d) is changed\n",
                ie.GetRoot());
        if ((mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT)) && it != index.end()) {
            rootLost(ie.GetRoot(), (mask & IN_MOVE_SELF)     ? "moved away"
                                   : (mask & IN_UNMOUNT) ? "unmounted"
                                                         : "deleted");
        }
        return -1;
    }
    if (it != index.end() && it->second.lost) {
        return -1;
    }

    // The worker's own copies (a download placed into another file system) are never the
    // person's files, whatever happens to them: written, given their mode and times, closed,
    // removed. The rename that places one reports the file in place (its half from the copy's
    // name is not kept, so the other half stands alone as the file's creation). They are known
    // by this process's list of its copies (in flight and the last ones ended), kept in memory:
    // no look-up waits on a database here, and a copy's record is gone once it is placed. A
    // file of the same form that is not one of them is the person's and is reported as any.
    if (!ie.IsDir() && IsOwnCopyName(ie.GetName())) {
        DT_LOG(Logger::L_DEBUG, "[DEBUG] detector-linux2(%d): '%s' is a copy being placed\n",
               EscapeForLog(path).c_str());
        return -1;
    }
    switch (ie.GetType() & ~static_cast<uint32_t>(IN_ISDIR)) {
    case IN_MODIFY:
        // A folder's own writes are its entries, which have records of their own.
        if (!ie.IsDir() && !IsFromWorkingDirectory(path)) {
            noteWrite(ie, path);
        }
        return -1;
    case IN_CLOSE_WRITE:
        m_writes.Forget({ie.GetRoot(), path});
        e.m_type = Event::EV_MODIFY;
        e.m_path = path;
        break;
    case IN_ATTRIB:
        // A file's execute bit travels with it, and a chmod writes nothing: the change is
        // looked into like a write (the worker sends only what differs from the record). A
        // folder's attributes are not synced, but a folder made writable may take what was set
        // aside for refusing writes: those below it are tried again. A folder made readable
        // that had no watch (it could not be read when it came) is watched now and its
        // content expanded: nothing below it was seen before.
        if (ie.IsDir()) {
            if (!IsFromWorkingDirectory(path)) {
                Event folder;
                folder.m_path = path;
                if (TranslateSessionId(ie.GetRoot(), folder) == 0) {
                    if (inotify.Rewatch(ie.GetRoot(), path, true)) {
                        reportWatchErrors(-1, 0);
                        m_batch.push_back(Pending{folder, true, ie.GetRoot()});
                    }
                    m_batch.push_back(Pending{folder, false, ie.GetRoot(), true});
                }
            }
            return -1;
        }
        m_writes.Forget({ie.GetRoot(), path});
        e.m_type = Event::EV_MODIFY;
        e.m_path = path;
        break;
    case IN_MOVED_FROM:
        m_writes.ForgetTree({ie.GetRoot(), path});
        cookie_cache[ie.GetCookie()] = ie;
        noteMovedAway(ie, path);
        return -1;
    case IN_MOVED_TO: {
        // What was written to a file moved over is no longer there; the move reports the rest.
        m_writes.ForgetTree({ie.GetRoot(), path});
        auto c = cookie_cache.find(ie.GetCookie());
        if (c != cookie_cache.end() && c->second.GetRoot() == ie.GetRoot()) {
            e.m_type = Event::EV_RENAME;
            e.m_path = c->second.GetEventPath();
            e.m_opt = path;
            cookie_cache.erase(c);
        } else {
            e.m_type = Event::EV_CREATE; // a cached half under another root stays: a removal
            e.m_path = path;
        }
        break;
    }
    case IN_CREATE:
        if (!ie.IsDir()) {
            return -1; // a file's content is reported when it is closed
        }
        e.m_type = Event::EV_CREATE;
        e.m_path = path;
        break;
    case IN_DELETE:
        m_writes.ForgetTree({ie.GetRoot(), path});
        e.m_type = Event::EV_REMOVE;
        e.m_path = path;
        break;
    default:
        return -1;
    }

    const std::string from = e.m_path.str();
    const std::string to = e.m_opt.str();
    if (IsFromWorkingDirectory(from) || (!to.empty() && IsFromWorkingDirectory(to))) {
        if ((from == kWorkingFolderPath || IsRecycleBin(from)) &&
            (e.m_type == Event::EV_REMOVE || e.m_type == Event::EV_RENAME)) {
            std::string root_path;
            if (TranslateWatchPath(ie.GetRoot(), root_path) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] detector-linux2(%d): Failed to TranslateWatchPath for '%d'\n",
                        ie.GetRoot());
                return -1;
            }
            // Recreated at the next quiet read, if the session folder is still there then: a
            // recursive delete of the whole folder must not find a new working folder in it.
            m_recreate.insert(ie.GetRoot());
        }
        if (e.m_type == Event::EV_RENAME && !IsFromWorkingDirectory(from) &&
            TranslateSessionId(ie.GetRoot(), e) == 0) {
            // The daemon's own move into its working folder (the recycle folder): not the
            // person's removal, so the note its moved-from record made goes.
            m_seen.Add(e.m_sess_id, from, false);
            (void)takeOwnMove(ie.GetRoot(), from);
        }
        DT_LOG(Logger::L_DEBUG,
               "[DEBUG] detector-linux2(%d): Translate: skipping working directory events\n");
        return -1;
    }
    if (ie.IsDir()) {
        e.setDir();
    }
    return TranslateSessionId(ie.GetRoot(), e);
}

void Detector::PushEvent(const INotifyEvent& ie, Event& e) {
    DT_LOG(Logger::L_DEBUG, "[DEBUG] detector-linux2(%d): PushEvent: %s at %llu\n",
           EscapeForLog(e.m_path).c_str(), ull(e.m_sess_id));
    const int root = ie.GetRoot();
    if ((e.m_type == Event::EV_RENAME || e.m_type == Event::EV_REMOVE) &&
        takeOwnMove(root, e.m_path.str())) {
        // The daemon's own move (a conflict name, the recycle folder): its old name going is
        // neither noted nor sent; what it moved to is reported as any new item.
        if (e.m_type == Event::EV_REMOVE) {
            return;
        }
        e.m_type = Event::EV_CREATE;
        e.m_path = e.m_opt;
        e.m_opt = ustring();
    } else if (e.m_type == Event::EV_RENAME) {
        Event removal = e;
        removal.m_type = Event::EV_REMOVE;
        removal.m_opt = ustring();
        m_seen.Add(removal);
        m_batch.push_back(Pending{removal, false, root});
        e.m_type = Event::EV_CREATE;
        e.m_path = e.m_opt;
        e.m_opt = ustring();
    }
    m_seen.Add(e);
    m_batch.push_back(Pending{e, false, root});
    const uint32_t type = ie.GetType();
    if (e.isDir() && (type & (IN_MOVED_TO | IN_CREATE))) {
        m_batch.push_back(Pending{e, true, root});
    }
}

void Detector::noteWrite(const INotifyEvent& ie, const std::string& path) {
    const ModifyCoalescer::Key key{ie.GetRoot(), path};
    const auto now = ModifyCoalescer::Clock::now();
    const size_t before = m_writes.size();
    if (!m_writes.Touch(key, now)) {
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTE] detector-linux2(%d): %zu files are written without a close; each is "
                "reported now\n",
                m_writes.size());
        reportWrites(now, true);
        (void)m_writes.Touch(key, now); // room for one at least: it was just emptied
    }
    if (m_writes.size() > before) {
        DT_LOG(Logger::L_DEBUG,
               "[DEBUG] detector-linux2(%d): '%s' is written without a close, held back\n",
               EscapeForLog(path).c_str());
    }
    auto it = index.find(key.root);
    if (it != index.end() && m_held.emplace(key, it->second.sess_id).second) {
        m_events.NoteWriteHeld(it->second.sess_id, path);
    }
}

void Detector::reportWrites(ModifyCoalescer::Clock::time_point now, bool all) {
    if (m_writes.empty()) {
        return;
    }
    for (const ModifyCoalescer::Key& key : all ? m_writes.TakeAll() : m_writes.TakeDue(now)) {
        auto it = index.find(key.root);
        if (it == index.end() || it->second.lost) {
            continue;
        }
        // Gone or replaced by something else since: its own record reports that.
        struct stat st{};
        if (RootedStat(it->second.watch_path, key.path, st) != 0 || !S_ISREG(st.st_mode)) {
            DT_LOG(Logger::L_DEBUG,
                   "[DEBUG] detector-linux2(%d): '%s' written without a close is no file now, "
                   "nothing to report\n",
                   EscapeForLog(key.path).c_str());
            continue;
        }
        DT_LOG(Logger::L_DEBUG,
               "[DEBUG] detector-linux2(%d): '%s' written without a close is reported\n",
               EscapeForLog(key.path).c_str());
        Event e;
        e.m_type = Event::EV_MODIFY;
        e.m_path = key.path;
        e.m_sess_id = it->second.sess_id;
        m_seen.Add(e);
        m_batch.push_back(Pending{e, false, key.root});
    }
}

void Detector::ClearCache() {
    for (const auto& [cookie, ie] : cookie_cache) {
        auto it = index.find(ie.GetRoot());
        if (it == index.end() || it->second.lost) {
            continue;
        }
        if (takeOwnMove(ie.GetRoot(), ie.GetEventPath())) {
            continue; // the daemon's own move out of the watched tree
        }
        Event e;
        e.m_type = Event::EV_REMOVE;
        e.m_path = ie.GetEventPath();
        e.m_sess_id = it->second.sess_id;
        if (ie.IsDir()) {
            e.setDir();
        }
        m_seen.Add(e); // noted from its moved-from record already, unless that note went
        m_batch.push_back(Pending{e, false, ie.GetRoot()});
    }
    cookie_cache.clear();
}

void Detector::noteMovedAway(const INotifyEvent& ie, const std::string& path) {
    auto it = index.find(ie.GetRoot());
    if (it == index.end() || it->second.lost || IsFromWorkingDirectory(path) ||
        ownmoves::Expected(it->second.watch_path, path)) {
        return; // the daemon's own move is taken when its other half is read
    }
    m_seen.Add(it->second.sess_id, path, true);
}

bool Detector::takeOwnMove(int root, const std::string& path) {
    auto it = index.find(root);
    return it != index.end() && ownmoves::Take(it->second.watch_path, path);
}

void Detector::noteSeen() {
    if (!m_seen.empty()) {
        m_seen.Write(m_events.sessionRegistry());
    }
}

// ---- handing events over -------------------------------------------------------------------

bool Detector::rootPresent(const root_info_t& info) const {
    const int fd = ::open(info.watch_path.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false; // missing, not a folder, a link now, or unreadable
    }
    struct stat st{};
    const bool same = ::fstat(fd, &st) == 0 && st.st_dev == info.dev && st.st_ino == info.ino;
    ::close(fd);
    return same;
}

void Detector::flush(bool quiet) {
    handOverBatch(quiet);
    releaseWrites();
}

void Detector::releaseWrites() {
    if (m_held.empty() || m_writes.departures() == m_held_departures) {
        return;
    }
    m_held_departures = m_writes.departures();
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (m_writes.Holds(it->first)) {
            ++it;
        } else {
            m_events.ReleaseWriteHeld(it->second, it->first.path);
            it = m_held.erase(it);
        }
    }
}

void Detector::handOverBatch(bool quiet) {
    if (quiet && !m_recreate.empty()) {
        std::set<int> roots;
        roots.swap(m_recreate);
        for (int root : roots) {
            auto it = index.find(root);
            if (it == index.end() || it->second.lost || !rootPresent(it->second)) {
                continue; // a lost folder is found by the checks below or by its own record
            }
            DT_LOG(Logger::L_DEBUG,
                   "[DEBUG] detector-linux2(%d): Translate: recreating working directory\n");
            (void)CreateWorkingDirectory(it->second.watch_path); // failures are logged inside
        }
    }
    if (m_batch.empty()) {
        return;
    }
    // Each session's folder is checked first: a lost one's events leave the batch, and the
    // notes their records made go with them.
    std::set<int> roots;
    for (const Pending& p : m_batch) {
        roots.insert(p.root);
    }
    for (int root : roots) {
        auto it = index.find(root);
        if (it != index.end() && !it->second.lost && !rootPresent(it->second)) {
            rootLost(root, "found missing");
        }
    }
    // Noted before they are queued: a kill after this still knows them as the person's
    // removals. Most were noted when their records were read; noted again now, since an item
    // the daemon just placed may have had no row then (its download not committed yet).
    for (const Pending& p : m_batch) {
        auto it = index.find(p.root);
        if (!p.wake && !p.expand && it != index.end() && !it->second.lost) {
            m_seen.Add(p.event);
        }
    }
    noteSeen();
    std::vector<Pending> batch;
    batch.swap(m_batch);
    for (const Pending& p : batch) {
        auto it = index.find(p.root);
        if (it == index.end() || it->second.lost) {
            continue;
        }
        if (p.wake) {
            m_events.WakeSetAsideBelow(p.event.m_sess_id, p.event.m_path);
        } else if (p.expand) {
            m_events.IssueExpand(p.event.m_sess_id, p.event.m_path);
        } else if (p.event.m_type == Event::EV_CREATE && p.event.isDir() &&
                   m_events.FolderMadeHere(p.event.m_sess_id, p.event.m_path)) {
            // A folder a download made, recorded as the server's version: only its expansion
            // goes on (next in the batch). Queued as a local creation, it would take the place
            // of a server change of the folder pulled since, its removal among them.
            DT_LOG(Logger::L_DEBUG,
                   "[DEBUG] detector-linux2(%d): '%s' was made by a download; its expansion "
                   "follows\n",
                   EscapeForLog(p.event.m_path).c_str());
        } else {
            m_events.PushLocalEvent(p.event);
        }
    }
}

void Detector::rootLost(int root, const char* why) {
    auto it = index.find(root);
    if (it == index.end() || it->second.lost) {
        return;
    }
    root_info_t& info = it->second;
    info.lost = true;
    // What its records noted as removed is never queued now: nothing derived from the loss may
    // reach the server, also by way of a merge after a restart.
    for (const Pending& p : m_batch) {
        if (p.root == root && !p.wake && !p.expand && p.event.m_type == Event::EV_REMOVE) {
            m_seen.Add(p.event.m_sess_id, p.event.m_path.str(), false);
        }
    }
    for (const auto& [cookie, moved] : cookie_cache) {
        if (moved.GetRoot() == root) {
            m_seen.Add(info.sess_id, moved.GetEventPath(), false);
        }
    }
    std::erase_if(m_batch, [root](const Pending& p) { return p.root == root; });
    m_writes.ForgetRoot(root);
    m_recreate.erase(root);
    for (auto c = cookie_cache.begin(); c != cookie_cache.end();) {
        c = c->second.GetRoot() == root ? cookie_cache.erase(c) : std::next(c);
    }
    // The watches of a moved root would go on reporting from its new place.
    inotify.Remove(root);
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] detector-linux2(%d): sync folder '%s' of session %llu is %s; its local "
            "changes are dropped until the session is added again\n",
            EscapeForLog(info.watch_path).c_str(), ull(info.sess_id), why);
    m_events.DropLocalEvents(info.sess_id);
    // A folder recorded as a disk of its own that lies on its parent's disk now was unmounted:
    // named for its medium, as add_session refuses it, not as a folder gone.
    Registry::Entry entry;
    const FolderLoss loss =
        m_events.sessionRegistry().Find(info.sess_id, entry) == 1 && entry.event_db
            ? LostSessionFolder(entry.event_db.get(), info.watch_path)
            : FolderLoss::kGone;
    // get_status says so too: this one report may never reach the tray application.
    (void)SessionHealth::getInstance().NoteFolderLost(info.sess_id, loss);
    (void)UI_IPC::ReportFolderLostToUI(0, info.sess_id, FolderStateOf(loss),
                                       FolderLossReason(loss, ustring(info.watch_path)),
                                       m_settings);
}

void Detector::reportWatchErrors(int adding_root, uint64_t adding_sess) {
    std::set<uint64_t> told;
    for (const INotify::WatchError& err : inotify.TakeWatchErrors()) {
        uint64_t sess = adding_sess;
        root_info_t* info = nullptr;
        const int root = err.root == -1 ? adding_root : err.root;
        auto it = index.find(root);
        if (it != index.end()) {
            info = &it->second;
            sess = info->sess_id;
        } else if (err.root != -1) {
            continue; // a root removed meanwhile
        }
        if ((info != nullptr && info->unreliable) || !told.insert(sess).second) {
            continue; // told once per session
        }
        if (info != nullptr) {
            info->unreliable = true;
        }
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] detector-linux2(%d): session %llu is not watched completely: cannot "
                "watch '%s': %s (the limit is fs.inotify.max_user_watches)\n",
                ull(sess), EscapeForLog(err.path).c_str(), std::strerror(err.err));
        (void)UI_IPC::ReportSessionErrorToUI(0, sess, ERR_SYS, m_settings);
    }
}

// ---- roots ---------------------------------------------------------------------------------

int Detector::AddWatchInternal(const ustring& upath, uint64_t sess_id) {
    const std::string path = upath.str();
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] detector-linux2(%d): lstat(%s): %s (%d)\n",
                EscapeForLog(path).c_str(), std::strerror(err), err);
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] detector-linux2(%d): '%s' is not a directory\n",
                EscapeForLog(path).c_str());
        return -1;
    }
    (void)CreateWorkingDirectory(path); // failures are logged inside; the watch matters more

    // A session added again (its folder back after a loss) starts afresh.
    RemoveWatchInternal(sess_id);

    const int wd = inotify.Add(path);
    if (wd < 0) {
        reportWatchErrors(-1, sess_id);
        return wd;
    }
    root_info_t info;
    info.sess_id = sess_id;
    info.watch_path = path;
    info.dev = st.st_dev;
    info.ino = st.st_ino;
    // A folder watched for two sessions reports to the session added last.
    if (auto old = index.find(wd); old != index.end() && old->second.sess_id != sess_id) {
        reverse_index.erase(old->second.sess_id);
    }
    index[wd] = info;
    reverse_index[sess_id] = wd;
    noteMounts(wd);
    reportWatchErrors(wd, sess_id);
    if (index[wd].unreliable) {
        // Part of the folder cannot be watched: the session would miss changes silently.
        RemoveWatchInternal(sess_id);
        return -1;
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] detector-linux2(%d): '%s' is added to watch\n",
            EscapeForLog(path).c_str());
    return wd;
}

void Detector::RemoveWatchInternal(uint64_t sess_id) {
    auto it = reverse_index.find(sess_id);
    if (it == reverse_index.end()) {
        return;
    }
    const int root = it->second;
    inotify.Remove(root);
    index.erase(root);
    m_mounts.erase(root);
    reverse_index.erase(it);
    std::erase_if(m_batch, [root](const Pending& p) { return p.root == root; });
    m_writes.ForgetRoot(root);
    m_recreate.erase(root);
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] detector-linux2(%d): session id '%llu' is removed from watch\n",
            ull(sess_id));
}

int Detector::CreateWorkingDirectory(const std::string& root_path) {
    // 0700 under the user's file-creation mask: the working folder holds downloads in flight
    // and the recycle bin, which are nobody else's business.
    for (const char* rel : {kWorkingFolderPath, kRecycleFolderPath}) {
        const int rc = RootedMakeFolder(root_path, rel, 0700, false);
        if (rc != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] detector-linux2(%d): mkdir(%s): %s (%d).\n",
                    EscapeForLog(root_path + rel).c_str(), std::strerror(-rc), -rc);
            return -1;
        }
    }
    return 0;
}

int Detector::TranslateSessionId(int root, Event& e) const {
    auto it = index.find(root);
    if (it == index.end()) {
        return -1;
    }
    e.m_sess_id = it->second.sess_id;
    return 0;
}

int Detector::TranslateWatchPath(int root, std::string& path) const {
    auto it = index.find(root);
    if (it == index.end()) {
        return -1;
    }
    path = it->second.watch_path;
    return 0;
}

bool Detector::IsFromWorkingDirectory(const std::string& path) {
    return IsWorkingFolderPath(path);
}

bool Detector::IsRecycleBin(const std::string& path) { return path == kRecycleFolderPath; }
