// INotify: one inotify instance and the tree of watches that mirrors the watched folders (one
// root per session folder, every folder below it), turning kernel records into INotifyEvents.
// Owned by the detector for its whole life; the destructor removes every watch and closes the
// instance. Watches are looked up by descriptor and never outlive their tree.
// Not thread-safe and holds no lock: only the detector's thread calls it.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One kernel record, translated: the watched folder's path relative to its root and the name
// of the entry the record is about.
struct INotifyEvent {
    int wd = -1;         // watch the record came from; -1: none (queue overflow)
    uint32_t mask = 0;   // the kernel's event mask
    uint32_t cookie = 0; // pairs a moved-from record with its moved-to record
    std::string name;    // entry inside the watched folder; empty: the folder itself
    int root = -1;       // root watch the folder lies under; -1: the record has no watch
    std::string wd_path; // folder path relative to the root, "/" for the root itself

    void Clear() { *this = INotifyEvent(); }
    const std::string& GetName() const { return name; }
    const std::string& GetPath() const { return wd_path; }
    uint32_t GetMask() const { return mask; }
    uint32_t GetType() const { return mask & 0xFFFF; }
    uint32_t GetCookie() const { return cookie; }
    int GetDescriptor() const { return wd; }
    int GetRoot() const { return root; }
    bool IsDir() const { return (mask & 0x40000000u) != 0; }
    // wd_path joined with name ("/" + name below the root itself).
    std::string GetEventPath() const;
    // The kernel's name of the highest event bit ("IN_CLOSE_WRITE", ...); empty for none.
    static const char* TypeName(uint32_t mask);
};
std::ostream& operator<<(std::ostream& out, const INotifyEvent& e);

class INotify {
public:
    struct Watch {
        int wd = -1;
        std::string name;       // the folder's own name; empty for a root
        Watch* parent = nullptr; // none for a root
        std::set<int> child;    // descriptors of the watched sub-folders
        bool quiet = false;     // watched with the quiet folder's mask (SetQuietFolder)
        bool IsRoot() const { return parent == nullptr; }
    };
    // A folder that could not be watched: the session below `root` is no longer watched
    // completely. err is the errno of inotify_add_watch (ENOSPC: the per-user watch limit,
    // ENOMEM: kernel memory), or ENOSPC when the watch cap of SetMaxWatch was reached.
    struct WatchError {
        int root = -1;
        int err = 0;
        std::string path; // absolute path of the folder left unwatched
    };

    // Read buffer size: one read moves at most this many bytes of records.
    static constexpr size_t kBufferSize = 0x20000;

    explicit INotify(uint32_t mask);
    ~INotify();
    INotify(const INotify&) = delete;
    INotify& operator=(const INotify&) = delete;

    void SetTimeout(timeval timeout) { m_read_timeout = timeout; }
    // Applies to watches added afterwards.
    void SetEventMask(uint32_t mask) { m_event_mask = mask; }
    // A folder named `name` right below a root is watched for `mask` only, in place of the
    // event mask: for a folder whose files the caller ignores but whose own moves, removals and
    // new entries it follows. A quiet folder moved to another place is watched in full again,
    // and a folder moved to the quiet place gets the quiet mask. Applies to watches added
    // afterwards; empty name: none.
    void SetQuietFolder(const std::string& name, uint32_t mask) {
        m_quiet_name = name;
        m_quiet_mask = mask;
    }
    // Upper bound on live watches (0: none). Reaching it counts as a watch failure (ENOSPC).
    void SetMaxWatch(size_t max) { m_max_watch = max; }
    // Tests only: every listed entry is taken as one whose type the file system does not
    // report, so the lstat path is used.
    void SetIgnoreEntryTypes(bool ignore) { m_ignore_entry_types = ignore; }
    // Tests only: the n-th inotify_add_watch from now (1 = the next) fails with err, and so do
    // all after it when `sticky`.
    void FailAddWatchAt(unsigned n, int err, bool sticky) {
        m_fault_countdown = n;
        m_fault_err = err;
        m_fault_sticky = sticky;
    }
    // Tests only: records are read from fd (raw inotify_event records a test writes, such as
    // the two halves of a move some time apart) instead of the instance, which still holds the
    // watches. -1: the instance again. Not owned.
    void SetRecordSourceForTest(int fd) { m_record_fd = fd; }

    // Makes path a root and watches every folder below it (a new folder is watched before it
    // is listed, so nothing created in between is missed). The root's descriptor; the first
    // root's descriptor when path is a root already; -1 when path cannot be watched or is
    // already watched as a sub-folder of another root.
    int Add(const std::string& path);
    // Stops watching a root and everything below it.
    void Remove(int root);
    // 1 and the next record in out; 0 when none arrived within the read time-out, on a read
    // error (logged) or for a record of a watch no longer in the tree.
    int ReadEvent(INotifyEvent& out);
    // Why the last ReadEvent gave 0: nothing arrived within the time-out (QUIET), the wake
    // descriptor or the mount table was signalled (WOKEN), a record was read but is of a watch
    // already gone, as the IN_IGNORED after a folder's removal is (SKIPPED), or an error
    // (OTHER, logged).
    enum class NoRecord { QUIET, WOKEN, SKIPPED, OTHER };
    NoRecord LastNoRecord() const { return m_no_record; }
    // Whether every record the kernel queued so far has been read (none buffered, none in the
    // kernel's queue). false when that cannot be told.
    bool Drained() const;
    // Whether records read from the kernel wait in the buffer: the next ReadEvent gives one
    // without waiting.
    bool Buffered() const { return m_size != 0; }
    // Forgets the halves of folder moves seen so far, as a quiet read does: for a caller that
    // finds a quiet period otherwise (records it does not count as activity, then Drained).
    void ForgetMoves() { clearCache(); }
    // A descriptor (an eventfd) whose readiness ends a waiting read early; its counter is
    // drained by the read. -1: none. Not owned.
    void SetWakeFd(int fd) { m_wake_fd = fd; }
    // A descriptor of /proc/self/mountinfo whose change (POLLPRI) ends a waiting read early, as
    // the wake descriptor does, and is kept as news for TakeMountNews. -1: none. Not owned.
    void SetMountFd(int fd) { m_mount_fd = fd; }
    // Whether the mount table changed since the last call.
    bool TakeMountNews() { return std::exchange(m_mount_news, false); }
    // Watches the folder at rel below a root afresh, with everything below it: after a file
    // system was mounted on it or unmounted from it, the old watch sits on what is no longer
    // seen there. false when a folder on the way is not watched or it cannot be watched.
    // With only_unwatched a folder already watched is left as it is (false): one that could
    // not be read when it came gets its watches once it can be.
    bool Rewatch(int root, const std::string& rel, bool only_unwatched = false);
    // Whether a read waits without the time-out, until a record arrives or the wake descriptor
    // is signalled: for a caller with nothing pending that a quiet read would settle (it needs
    // a wake descriptor, or nothing but a record would end the wait).
    void SetWaitForRecord(bool wait) { m_wait_for_record = wait; }
    // Whether halves of folder moves are held, waiting for their other half or a quiet read.
    bool HoldsMoves() const { return !m_from_cache.empty(); }
    Watch* FindWatch(int wd);
    // The absolute path a root was added with, or empty.
    std::string RootPath(int root) const;
    bool IsOpen() const { return m_instance >= 0; }
    size_t WatchCount() const { return m_all_watch; }
    // The watch failures since the last call, oldest first.
    std::vector<WatchError> TakeWatchErrors();

private:
    struct Root {
        std::string path;
        Watch* watch = nullptr;
    };
    struct RenameEvent {
        INotifyEvent from_event;
        INotifyEvent to_event;
    };

    Watch* addSingle(Watch* parent, const std::string& name, const std::string& full_path,
                     int root_for_errors);
    void walk(Watch* top, int root);
    void translate(const struct inotify_event* raw, Watch* w, INotifyEvent& out) const;
    void tune(const INotifyEvent& e, Watch* w);
    void newFolder(const INotifyEvent& e, Watch* parent);
    void movedIn(const INotifyEvent& e, Watch* w);
    void movedSelf(const INotifyEvent& e, Watch* w);
    void removeTree(Watch* w);
    void removeRecursive(int wd);
    void clearCache();
    std::string pathOf(const Watch* w) const; // root-relative, "" for a root
    const Watch* rootOf(const Watch* w) const;
    int fillBuffer();
    int readFd() const { return m_record_fd >= 0 ? m_record_fd : m_instance; }
    int addWatchCall(const std::string& path, uint32_t mask);
    bool isQuietPlace(const Watch* parent, const std::string& name) const;
    void placeMoved(Watch* w);

    std::map<int, Root> m_root_index;
    std::map<int, std::unique_ptr<Watch>> m_watch_index;
    int m_instance = -1;
    int m_record_fd = -1; // tests only: read instead of m_instance when set
    uint32_t m_event_mask;
    std::string m_quiet_name;
    uint32_t m_quiet_mask = 0;
    size_t m_max_watch = 0;
    size_t m_all_watch = 0;
    timeval m_read_timeout{1, 0};
    std::vector<char> m_buffer; // kBufferSize bytes, aligned for inotify_event
    size_t m_head = 0;
    size_t m_size = 0;
    NoRecord m_no_record = NoRecord::OTHER;
    int m_wake_fd = -1;
    int m_mount_fd = -1;
    bool m_mount_news = false;
    bool m_wait_for_record = false;
    std::map<uint32_t, INotifyEvent> m_from_cache;
    std::map<std::string, RenameEvent> m_rename_cache;
    std::vector<WatchError> m_watch_errors;
    unsigned m_fault_countdown = 0;
    int m_fault_err = 0;
    bool m_fault_sticky = false;
    bool m_ignore_entry_types = false;
};
