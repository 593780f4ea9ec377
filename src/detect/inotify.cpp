// How the watch tree follows the folders.
//
// Every watched folder is one Watch that knows only its own name and its parent; a path is
// rebuilt by walking up to the root, so moving a folder re-parents one watch and everything
// below it follows.
//
// Invariants:
//   1. m_watch_index holds every live kernel watch exactly once; m_all_watch is its size.
//   2. A watch's descriptor is in its parent's `child` set, and the parent is in the index.
//   3. A root watch is in m_root_index under its own descriptor.
//
// Kernel quirks handled here and nowhere else:
//   - A queue overflow arrives as a record with descriptor -1; the caller rescans every root.
//   - inotify_add_watch failing with ENOSPC (the per-user watch limit) or ENOMEM leaves part
//     of a session unwatched: each such folder is recorded in m_watch_errors for the caller to
//     report to the user; the walk goes on with the next sibling.
//   - A new folder is watched first and listed second, so that what is created in it before
//     the watch existed is found by the listing.
//   - Entries whose type the file system does not report (DT_UNKNOWN) are checked with lstat,
//     so those file systems get their sub-folders watched too.
//   - Listing goes through the rooted-path layer: no symbolic link below a root is followed.
#include "detect/inotify.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kTag = "detector_debug";

#define IN_LOG(level, ...)                                                                         \
    do {                                                                                           \
        if (Logger::IsEnabled((level), kTag)) {                                                    \
            ORV_LOG((level), kTag, __VA_ARGS__);                                                   \
        }                                                                                          \
    } while (0)

bool isEaDir(const std::string& name) { return strcasecmp(name.c_str(), "@eadir") == 0; }

} // namespace

// ---- INotifyEvent --------------------------------------------------------------------------

std::string INotifyEvent::GetEventPath() const {
    if (name.empty()) {
        return wd_path;
    }
    return wd_path == "/" ? "/" + name : wd_path + "/" + name;
}

const char* INotifyEvent::TypeName(uint32_t mask) {
    static const char* const kNames[16] = {
        "IN_ACCESS", "IN_MODIFY",      "IN_ATTRIB",      "IN_CLOSE_WRITE",
        "IN_CLOSE_NOWRITE", "IN_OPEN", "IN_MOVED_FROM",  "IN_MOVED_TO",
        "IN_CREATE", "IN_DELETE",      "IN_DELETE_SELF", "IN_MOVE_SELF",
        "",          "IN_UNMOUNT",     "IN_Q_OVERFLOW",  "IN_IGNORED"};
    const uint32_t type = mask & 0xFFFF;
    if (type == 0) {
        return "";
    }
    return kNames[31 - __builtin_clz(type)];
}

std::ostream& operator<<(std::ostream& out, const INotifyEvent& e) {
    out << "wd: " << e.wd << ", type: " << INotifyEvent::TypeName(e.mask) << " (" << std::hex
        << e.mask << std::dec << "), cookie: " << e.cookie << ", name: " << e.name
        << ", root: " << e.root << ", wd_path: " << e.wd_path << ", path: " << e.GetEventPath();
    if (e.IsDir()) {
        out << " (dir)";
    }
    return out;
}

// ---- set-up --------------------------------------------------------------------------------

INotify::INotify(uint32_t mask) : m_event_mask(mask), m_buffer(kBufferSize) {
    m_instance = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_instance < 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] inotify(%d): fatal: inotify_init: %s (%d)\n",
                std::strerror(err), err);
    }
}

INotify::~INotify() {
    while (!m_root_index.empty()) {
        Remove(m_root_index.begin()->first);
    }
    if (m_instance >= 0) {
        ::close(m_instance);
    }
}

std::string INotify::RootPath(int root) const {
    auto it = m_root_index.find(root);
    return it == m_root_index.end() ? std::string() : it->second.path;
}

std::vector<INotify::WatchError> INotify::TakeWatchErrors() {
    std::vector<WatchError> out;
    out.swap(m_watch_errors);
    return out;
}

INotify::Watch* INotify::FindWatch(int wd) {
    auto it = m_watch_index.find(wd);
    return it == m_watch_index.end() ? nullptr : it->second.get();
}

std::string INotify::pathOf(const Watch* w) const {
    std::vector<const std::string*> names;
    for (const Watch* p = w; p != nullptr && !p->IsRoot(); p = p->parent) {
        names.push_back(&p->name);
    }
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        out += "/";
        out += **it;
    }
    return out;
}

const INotify::Watch* INotify::rootOf(const Watch* w) const {
    while (w != nullptr && !w->IsRoot()) {
        w = w->parent;
    }
    return w;
}

// ---- adding watches ------------------------------------------------------------------------

int INotify::addWatchCall(const std::string& path, uint32_t mask) {
    if (m_fault_countdown > 0) {
        if (--m_fault_countdown == 0) {
            if (m_fault_sticky) {
                m_fault_countdown = 1;
            }
            errno = m_fault_err;
            return -1;
        }
    }
    // IN_DONT_FOLLOW: a folder swapped for a link after it was listed is not followed.
    // A call for a folder watched already replaces that watch's mask.
    return inotify_add_watch(m_instance, path.c_str(), mask | IN_ONLYDIR | IN_DONT_FOLLOW);
}

bool INotify::isQuietPlace(const Watch* parent, const std::string& name) const {
    return parent != nullptr && parent->IsRoot() && !m_quiet_name.empty() && name == m_quiet_name;
}

INotify::Watch* INotify::addSingle(Watch* parent, const std::string& name,
                                   const std::string& full_path, int root_for_errors) {
    if (m_max_watch != 0 && m_all_watch >= m_max_watch) {
        IN_LOG(Logger::L_DEBUG, "[DEBUG] inotify(%d): max watch limit: %zu\n", m_max_watch);
        m_watch_errors.push_back({root_for_errors, ENOSPC, full_path});
        return nullptr;
    }
    const bool quiet = isQuietPlace(parent, name);
    const int wd = addWatchCall(full_path, quiet ? m_quiet_mask : m_event_mask);
    if (wd < 0) {
        const int err = errno;
        // A folder that vanished before its watch is no loss; a limit is, and the caller
        // reports it once for the session rather than once per folder here.
        const bool limit = err == ENOSPC || err == ENOMEM;
        if (limit) {
            m_watch_errors.push_back({root_for_errors, err, full_path});
        }
        if (limit || err == ENOENT || err == ENOTDIR) {
            IN_LOG(Logger::L_DEBUG, "[DEBUG] inotify(%d): fatal: inotify_add_watch: %s (%s)\n",
                   std::strerror(err), EscapeForLog(full_path).c_str());
        } else {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] inotify(%d): fatal: inotify_add_watch: %s (%s)\n",
                    std::strerror(err), EscapeForLog(full_path).c_str());
        }
        return nullptr;
    }
    if (Watch* existing = FindWatch(wd)) {
        IN_LOG(Logger::L_DEBUG, "[DEBUG] inotify(%d): '%s' is already in watch (%d)\n",
               EscapeForLog(full_path).c_str(), wd);
        existing->quiet = quiet; // the call above set its mask
        return existing;
    }
    auto w = std::make_unique<Watch>();
    w->wd = wd;
    w->name = name;
    w->parent = parent;
    w->quiet = quiet;
    Watch* raw = w.get();
    m_watch_index[wd] = std::move(w);
    if (parent != nullptr) {
        parent->child.insert(wd);
    }
    ++m_all_watch;
    IN_LOG(Logger::L_DEBUG, "[DEBUG] inotify(%d): add watch '%s', wd = %d, parent = %d, all_watch = %zu\n",
           EscapeForLog(full_path).c_str(), wd, parent != nullptr ? parent->wd : -1, m_all_watch);
    return raw;
}

// Lists `top` and everything below it, watching each sub-folder before listing it. An explicit
// stack keeps deep trees off the call stack; each folder's descriptor is closed before its
// children are listed, so depth costs no descriptors.
void INotify::walk(Watch* top, int root) {
    const std::string root_path = RootPath(root);
    std::vector<Watch*> stack{top};
    while (!stack.empty()) {
        Watch* w = stack.back();
        stack.pop_back();
        if (isEaDir(w->name)) {
            continue; // the folder itself is watched, nothing below it
        }
        const std::string rel = pathOf(w);
        const int fd = rel.empty() ? ::open(root_path.c_str(),
                                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                   : RootedOpen(root_path, rel, O_RDONLY | O_DIRECTORY);
        if (fd < 0) {
            const int err = rel.empty() ? errno : -fd;
            IN_LOG(Logger::L_DEBUG, "[DEBUG] inotify(%d): fatal: opendir(%s): %s\n",
                   EscapeForLog(root_path + rel).c_str(), std::strerror(err));
            continue;
        }
        DIR* dir = fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            continue;
        }
        std::vector<std::string> subfolders;
        while (dirent* d = readdir(dir)) {
            const char* n = d->d_name;
            if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) {
                continue;
            }
            const unsigned type = m_ignore_entry_types ? static_cast<unsigned>(DT_UNKNOWN) : d->d_type;
            bool is_dir = type == DT_DIR;
            if (type == DT_UNKNOWN) {
                struct stat st{};
                is_dir = fstatat(dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISDIR(st.st_mode);
            }
            if (is_dir) {
                subfolders.emplace_back(n);
            }
        }
        closedir(dir);
        for (const std::string& name : subfolders) {
            const size_t before = m_all_watch;
            Watch* child = addSingle(w, name, root_path + rel + "/" + name, root);
            if (child == nullptr && m_max_watch != 0 && m_all_watch >= m_max_watch) {
                break; // the cap is reached: nothing more fits in this folder
            }
            if (child != nullptr && m_all_watch > before) {
                stack.push_back(child); // only new watches: a folder seen twice is not relisted
            }
        }
    }
}

int INotify::Add(const std::string& path) {
    for (const auto& [wd, r] : m_root_index) {
        if (r.path == path) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] inotify(%d): Given path '%s' has already been added watch.\n",
                    EscapeForLog(path).c_str());
            return wd;
        }
    }
    if (m_instance < 0) {
        return -1;
    }
    const size_t before = m_all_watch;
    Watch* w = addSingle(nullptr, std::string(), path, -1);
    if (w == nullptr) {
        return -1; // a limit error, if that was the cause, is in m_watch_errors with root -1
    }
    if (!w->IsRoot()) {
        IN_LOG(Logger::L_DEBUG, "[DEBUG] inotify(%d): '%s' is already in watch but not a root\n",
               EscapeForLog(path).c_str());
        return -1;
    }
    if (m_all_watch == before) {
        return w->wd; // the same folder by another name: the root it already is
    }
    m_root_index[w->wd] = Root{path, w};
    IN_LOG(Logger::L_DEBUG, "[DEBUG] inotify(%d): '%s' has been set as root (%d)\n",
           EscapeForLog(path).c_str(), w->wd);
    walk(w, w->wd);
    return w->wd;
}

bool INotify::Rewatch(int root, const std::string& rel, bool only_unwatched) {
    auto it = m_root_index.find(root);
    if (it == m_root_index.end()) {
        return false;
    }
    std::vector<std::string> names;
    for (size_t at = 0; at < rel.size();) {
        const size_t slash = rel.find('/', at);
        const size_t end = slash == std::string::npos ? rel.size() : slash;
        if (end > at) {
            names.push_back(rel.substr(at, end - at));
        }
        at = end + 1;
    }
    if (names.empty()) {
        return false;
    }
    const auto childNamed = [this](Watch* parent, const std::string& name) -> Watch* {
        for (int wd : parent->child) {
            Watch* c = FindWatch(wd);
            if (c != nullptr && c->name == name) {
                return c;
            }
        }
        return nullptr;
    };
    Watch* parent = it->second.watch;
    for (size_t i = 0; i + 1 < names.size() && parent != nullptr; ++i) {
        parent = childNamed(parent, names[i]);
    }
    if (parent == nullptr || isEaDir(parent->name)) {
        return false;
    }
    if (Watch* old = childNamed(parent, names.back())) {
        if (only_unwatched) {
            return false;
        }
        removeTree(old);
    }
    std::string path = it->second.path;
    for (const std::string& name : names) {
        path += "/" + name;
    }
    const size_t before = m_all_watch;
    Watch* w = addSingle(parent, names.back(), path, root);
    if (w != nullptr && m_all_watch > before) {
        walk(w, root);
    }
    IN_LOG(Logger::L_DEBUG, "[DEBUG] inotify(%d): '%s' is watched afresh (%d)\n",
           EscapeForLog(path).c_str(), w != nullptr ? w->wd : -1);
    return w != nullptr;
}

// ---- removing watches ----------------------------------------------------------------------

void INotify::removeRecursive(int wd) {
    Watch* w = FindWatch(wd);
    if (w == nullptr) {
        return;
    }
    // Children first, without recursion on the call stack.
    std::vector<int> order;
    std::vector<int> stack{wd};
    while (!stack.empty()) {
        const int cur = stack.back();
        stack.pop_back();
        order.push_back(cur);
        if (Watch* c = FindWatch(cur)) {
            stack.insert(stack.end(), c->child.begin(), c->child.end());
        }
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        // The kernel may have dropped the watch already (folder deleted): not an error here.
        (void)inotify_rm_watch(m_instance, *it);
        m_watch_index.erase(*it);
        --m_all_watch;
        IN_LOG(Logger::L_DEBUG, "[DEBUG] inotify(%d): wd %d is removed, all_watch = %zu\n", *it,
               m_all_watch);
    }
}

void INotify::removeTree(Watch* w) {
    const int wd = w->wd;
    if (w->parent != nullptr) {
        w->parent->child.erase(wd);
    }
    removeRecursive(wd);
    IN_LOG(Logger::L_DEBUG, "[DEBUG] inotify(%d): all wd under wd(%d) are removed\n", wd);
}

void INotify::Remove(int root) {
    auto it = m_root_index.find(root);
    if (it == m_root_index.end()) {
        IN_LOG(Logger::L_DEBUG, "[DEBUG] inotify(%d): root id %d does not exist\n", root);
        return;
    }
    Watch* w = it->second.watch;
    m_root_index.erase(it);
    removeTree(w);
    IN_LOG(Logger::L_DEBUG, "[DEBUG] inotify(%d): root id %d is removed\n", root);
}

// ---- reading -------------------------------------------------------------------------------

// 1: bytes in the buffer; 0: quiet; -1: error (logged).
int INotify::fillBuffer() {
    // A negative descriptor is skipped by poll.
    pollfd p[3] = {{readFd(), POLLIN, 0}, {m_wake_fd, POLLIN, 0}, {m_mount_fd, POLLPRI, 0}};
    const int ms =
        m_wait_for_record && m_wake_fd >= 0
            ? -1
            : static_cast<int>(m_read_timeout.tv_sec * 1000 + m_read_timeout.tv_usec / 1000);
    const int rc = ::poll(p, 3, ms);
    if (rc == 0) {
        m_no_record = NoRecord::QUIET;
        return 0;
    }
    // mountinfo answers POLLPRI (and POLLERR) once per change of the table.
    if (rc > 0 && (p[2].revents & (POLLPRI | POLLERR)) != 0) {
        m_mount_news = true;
    }
    // Without an instance (inotify_init failed) p[0] is ignored by poll: the read waits like a
    // quiet one instead of returning at once, so the caller's loop does not spin.
    if (rc > 0 && (p[0].revents & POLLIN) == 0 &&
        ((p[1].revents & POLLIN) != 0 || (p[2].revents & (POLLPRI | POLLERR)) != 0)) {
        if ((p[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            (void)!::read(m_wake_fd, &count, sizeof(count)); // only drains the signal
        }
        m_no_record = NoRecord::WOKEN;
        return 0;
    }
    if (rc < 0) {
        const int err = errno;
        if (err == EINTR) {
            return 0;
        }
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] inotify(%d): poll: %s (%d)\n", std::strerror(err),
                err);
        return -1;
    }
    if ((p[0].revents & POLLIN) == 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] inotify(%d): poll: fd is not ready (0x%x)\n",
                static_cast<unsigned>(p[0].revents));
        return -1;
    }
    const ssize_t n = ::read(readFd(), m_buffer.data(), m_buffer.size());
    if (n < 0) {
        const int err = errno;
        if (err == EAGAIN || err == EINTR) {
            return 0;
        }
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] inotify(%d): read: %s (%d)\n", std::strerror(err),
                err);
        return -1;
    }
    m_head = 0;
    m_size = static_cast<size_t>(n);
    return m_size > 0 ? 1 : 0;
}

bool INotify::Drained() const {
    if (m_size != 0) {
        return false;
    }
    if (readFd() < 0) {
        return true; // nothing can arrive
    }
    int queued = 0;
    return ::ioctl(readFd(), FIONREAD, &queued) == 0 && queued == 0;
}

int INotify::ReadEvent(INotifyEvent& out) {
    out.Clear();
    m_no_record = NoRecord::OTHER;
    if (m_size == 0) {
        const int rc = fillBuffer();
        if (rc < 0) {
            return 0;
        }
        if (rc == 0) {
            if (m_no_record == NoRecord::QUIET) {
                clearCache(); // a wake is not a quiet period: half-seen moves are kept
            }
            return 0;
        }
    }
    const size_t header = sizeof(inotify_event);
    if (m_size < header) {
        m_size = 0; // never happens with a whole read; drop the fragment rather than misparse
        return 0;
    }
    inotify_event raw{};
    std::memcpy(&raw, m_buffer.data() + m_head, header);
    const size_t total = header + raw.len;
    if (total > m_size) {
        m_size = 0;
        return 0;
    }
    const char* name = m_buffer.data() + m_head + header;
    std::string name_str(name, strnlen(name, raw.len));
    m_head += total;
    m_size -= total;

    Watch* w = raw.wd == -1 ? nullptr : FindWatch(raw.wd);
    if (raw.wd != -1 && w == nullptr) {
        IN_LOG(Logger::L_NOTICE, "[NOTE] inotify(%d): watch is NULL\n");
        m_no_record = NoRecord::SKIPPED;
        return 0;
    }
    out.wd = raw.wd;
    out.mask = raw.mask;
    out.cookie = raw.cookie;
    out.name = std::move(name_str);
    if (w != nullptr) {
        out.root = rootOf(w)->wd;
        out.wd_path = pathOf(w);
        if (out.wd_path.empty()) {
            out.wd_path.assign(1, '/'); // (assign: GCC 12 -O3 warns wrongly on = "/")
        }
    } else {
        out.root = -1;
        out.wd_path.assign(1, '/'); // (assign: GCC 12 -O3 warns wrongly on = "/")
    }
    tune(out, w);
    return 1;
}

void INotify::clearCache() {
    m_from_cache.clear();
    m_rename_cache.clear();
}

// ---- keeping the tree in step --------------------------------------------------------------

void INotify::tune(const INotifyEvent& e, Watch* w) {
    const uint32_t m = e.mask;
    if (m & IN_IGNORED) {
        return;
    }
    if (m & IN_Q_OVERFLOW) {
        clearCache();
        return;
    }
    if (w == nullptr) {
        return;
    }
    // A folder deleted, or its file system unmounted: its watches are gone in the kernel.
    if (m & (IN_DELETE_SELF | IN_UNMOUNT)) {
        if (w->IsRoot()) {
            Remove(w->wd);
        } else {
            removeTree(w);
        }
        return;
    }
    if (m & IN_MOVE_SELF) {
        movedSelf(e, w);
        return;
    }
    if (!(m & IN_ISDIR)) {
        return;
    }
    if (m & IN_MOVED_FROM) {
        m_from_cache[e.cookie] = e;
    } else if (m & IN_CREATE) {
        newFolder(e, w);
    } else if (m & IN_MOVED_TO) {
        movedIn(e, w);
    }
}

void INotify::newFolder(const INotifyEvent& e, Watch* parent) {
    if (isEaDir(parent->name)) {
        return;
    }
    const std::string root_path = RootPath(e.root);
    if (root_path.empty()) {
        return;
    }
    const size_t before = m_all_watch;
    Watch* w = addSingle(parent, e.name, root_path + e.GetEventPath(), e.root);
    if (w != nullptr && m_all_watch > before) {
        walk(w, e.root);
    }
}

void INotify::movedIn(const INotifyEvent& e, Watch* w) {
    auto it = m_from_cache.find(e.cookie);
    if (it == m_from_cache.end()) {
        newFolder(e, w);
        return;
    }
    m_rename_cache[it->second.GetEventPath()] = RenameEvent{it->second, e};
    IN_LOG(Logger::L_DEBUG, "[DEBUG] inotify(%d): directory rename from '%s' to '%s'\n",
           EscapeForLog(it->second.wd_path).c_str(), EscapeForLog(e.wd_path).c_str());
}

void INotify::movedSelf(const INotifyEvent& e, Watch* w) {
    if (w->IsRoot()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] inotify(%d): fatal: root is moved\n");
        return;
    }
    auto it = m_rename_cache.find(e.GetEventPath());
    if (it == m_rename_cache.end()) {
        removeTree(w); // moved out of every watched tree
        return;
    }
    const RenameEvent rename = it->second;
    m_rename_cache.erase(it);
    Watch* old_parent = FindWatch(rename.from_event.wd);
    Watch* new_parent = FindWatch(rename.to_event.wd);
    // Both parents must still be watched; otherwise the folder's place is unknown and it is
    // dropped (a later move-in or rescan finds it again).
    if (old_parent == nullptr || new_parent == nullptr || old_parent != w->parent) {
        removeTree(w);
        return;
    }
    old_parent->child.erase(w->wd);
    new_parent->child.insert(w->wd);
    w->parent = new_parent;
    w->name = rename.to_event.name;
    IN_LOG(Logger::L_DEBUG, "[DEBUG] inotify(%d): parent of wd '%d' is changed from %d to %d\n",
           w->wd, old_parent->wd, new_parent->wd);
    placeMoved(w);
}

// A folder moved out of the quiet place must be watched in full again, or what is written in
// it would go unseen; one moved into it may be watched quietly.
void INotify::placeMoved(Watch* w) {
    const bool quiet = isQuietPlace(w->parent, w->name);
    if (quiet == w->quiet) {
        return;
    }
    const std::string path = RootPath(rootOf(w)->wd) + pathOf(w);
    const int wd = addWatchCall(path, quiet ? m_quiet_mask : m_event_mask);
    if (wd == w->wd) {
        w->quiet = quiet;
        return;
    }
    // The path names another folder by now (moved again), or cannot be watched: the folder's
    // watches go, as for a folder whose place is unknown; a later move-in or rescan finds it.
    const int err = errno;
    if (Watch* there = wd >= 0 ? FindWatch(wd) : nullptr) {
        there->quiet = quiet; // the call above set its mask
    } else if (wd >= 0) {
        (void)inotify_rm_watch(m_instance, wd);
    }
    ORV_LOG(Logger::L_NOTICE, kTag,
            "[NOTE] inotify(%d): '%s' cannot be watched again after its move (%s); its watches "
            "are dropped\n",
            EscapeForLog(path).c_str(), wd < 0 ? std::strerror(err) : "another folder is there");
    removeTree(w);
}
