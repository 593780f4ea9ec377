// How the event tree keeps its order of work.
//
// Every pending change of a session sits on the node of its path; folders that lie above a
// pending change but have none of their own are containers (status DONE). A worker is handed
// an event by Pop, finishes it with DoneEvent or gives it back with Redo; a change pushed
// while a worker holds its path turns the node RETRY and is handed back to that worker
// (PopRetry) when it finishes.
//
// Invariants (CheckInvariants tests 1-6 and 8 after every step of the randomized model test):
//   1. A path has at most one folder node and one file node; every node but the root is in
//      m_index under (parent, name, kind), and the child lists hold exactly the indexed nodes.
//   2. A node is DONE exactly when it holds no event (EV_EMPTY). Files are never DONE; a DONE
//      folder other than the root has at least one child (empty containers are removed).
//   3. m_server_event_count and m_local_event_count count the nodes that hold an event
//      (WAITING, PROCESSING or RETRY) by the side of the event they hold now;
//      m_file_event_count the file nodes among them.
//   4. A folder's refServer/refLocal count the handed-out nodes (PROCESSING or RETRY) below
//      it, by the side of the copy the worker holds (heldServer); the root also counts its
//      own event while that is handed out. A RETRY node is still held by its worker, so it
//      keeps its folders blocked until the worker finishes or gives it back.
//   5. A node is handed out only when no folder above it is handed out, and a folder's own
//      event only when nothing below it is handed out (both refs 0). The root's own event is
//      the exception: it goes first, whatever is running below, and while it is handed out
//      nothing else is (so a node below a handed-out folder is never handed out).
//   6. Paths are refused, never cut: no two different queued paths share a node.
//   7. The tree never touches a database or sends a notice: what a folder removal prunes is
//      reported to the caller, who clears the marks outside every lock.
//   8. A path's file node and folder node are never handed out at once, nor the file node
//      while anything below the folder node is (they act on one entry on disk).
//
// Locks: m_mutex guards the whole tree and is a leaf (only the logger is called under it).
// The owner (the event manager) takes it under its own queue lock; see daemon/lock_order.h.
#include "events/event_list_tree.h"

#include "core/log_text.h"
#include "core/logger.h"

#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>

namespace {

const ustring& logComponent() {
    static const ustring component("event_list_debug");
    return component;
}

#define EL_LOG(level, ...)                                                                         \
    do {                                                                                           \
        if (Logger::IsEnabled((level), logComponent())) {                                          \
            ORV_LOG((level), logComponent(), __VA_ARGS__);                                         \
        }                                                                                          \
    } while (0)

const char* statusText(int status) {
    switch (status) {
    case EventList2::WAITING:
        return "WAITING";
    case EventList2::PROCESSING:
        return "PROCESSING";
    case EventList2::DONE:
        return "DONE";
    case EventList2::RETRY:
        return "RETRY";
    }
    return "UNKNOWN";
}

bool isHeld(int status) {
    return status == EventList2::PROCESSING || status == EventList2::RETRY;
}

// The packed form of the three rarely set texts of an event (hash, rename target, mac hash):
// three 32-bit lengths, then the bytes; null when all three are empty.
std::unique_ptr<char[]> packStrings(const ustring& a, const ustring& b, const ustring& c) {
    if (a.empty() && b.empty() && c.empty()) {
        return nullptr;
    }
    const uint32_t la = static_cast<uint32_t>(a.size());
    const uint32_t lb = static_cast<uint32_t>(b.size());
    const uint32_t lc = static_cast<uint32_t>(c.size());
    std::unique_ptr<char[]> out(new char[12 + size_t(la) + lb + lc]);
    std::memcpy(out.get(), &la, 4);
    std::memcpy(out.get() + 4, &lb, 4);
    std::memcpy(out.get() + 8, &lc, 4);
    std::memcpy(out.get() + 12, a.c_str(), la);
    std::memcpy(out.get() + 12 + la, b.c_str(), lb);
    std::memcpy(out.get() + 12 + la + lb, c.c_str(), lc);
    return out;
}

ustring unpackString(const char* packed, int which) {
    if (packed == nullptr) {
        return ustring();
    }
    uint32_t len[3];
    std::memcpy(len, packed, 12);
    size_t offset = 12;
    for (int i = 0; i < which; ++i) {
        offset += len[i];
    }
    return ustring(std::string(packed + offset, len[which]));
}

} // namespace

struct EventList2::Node {
    Node* parent = nullptr;
    Node* prev = nullptr; // siblings in the parent's list of the same kind
    Node* next = nullptr;
    std::string name;
    // The event held (type EV_EMPTY for a container); the path is the node's own.
    uint64_t syncID = 0;
    uint64_t maxSyncID = 0;
    uint64_t sessID = 0;
    uint64_t size = 0;
    uint64_t macSize = 0;
    uint32_t mode = 0;
    uint32_t time = 0;
    uint32_t execBit = 0;
    int8_t type = Event::EV_EMPTY;
    uint8_t status = DONE;
    bool isDir = false;
    bool heldServer = false;         // valid while handed out: the side of the worker's copy
    std::unique_ptr<char[]> strings; // hash, opt, mac hash (packStrings)
    // Folders only.
    Node* firstDir = nullptr;
    Node* lastDir = nullptr;
    Node* firstFile = nullptr;
    Node* lastFile = nullptr;
    int32_t refServerCount = 0;
    int32_t refLocalCount = 0;

    bool hasEvent() const { return type != Event::EV_EMPTY; }
    bool isServer() const { return (mode & F_SERVER) != 0; }
    bool hasChildren() const { return firstDir != nullptr || firstFile != nullptr; }
    void clearEvent() {
        type = Event::EV_EMPTY;
        mode = 0;
        syncID = maxSyncID = sessID = size = macSize = 0;
        time = execBit = 0;
        strings.reset();
    }
};

size_t EventList2::NodeHash::operator()(const NodeKey& k) const {
    size_t h = std::hash<std::string_view>()(k.name);
    h ^= std::hash<const void*>()(k.parent) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h ^ static_cast<size_t>(k.dir);
}

size_t EventList2::NodeHash::operator()(const Node* n) const {
    return (*this)(NodeKey{n->parent, n->name, n->isDir});
}

bool EventList2::NodeEq::operator()(const NodeKey& a, const Node* b) const noexcept {
    return a.parent == b->parent && a.dir == b->isDir && a.name == b->name;
}

bool EventList2::NodeEq::operator()(const Node* a, const NodeKey& b) const noexcept {
    return (*this)(b, a);
}

// ---- attributes --------------------------------------------------------------------------

EventList2::Attribute EventList2::Attribute::fromEvent(const Event& e) {
    Attribute a;
    a.type = e.m_type;
    a.mode = e.m_mode;
    a.syncID = e.m_sync_id;
    a.maxSyncID = e.m_max_id;
    a.sessID = e.m_sess_id;
    a.hash = e.m_data_hash;
    a.path = e.m_path;
    a.opt = e.m_opt;
    a.mac_attr_hash = e.m_mac_attr_hash;
    a.size = e.m_data_size;
    a.mac_attr_size = e.m_mac_attr_size;
    a.time = e.m_time;
    a.exec_bit = e.m_exec_bit;
    return a;
}

Event EventList2::Attribute::toEvent() const {
    Event e;
    e.m_type = type;
    e.m_mode = mode;
    e.m_sync_id = syncID;
    e.m_max_id = maxSyncID;
    e.m_sess_id = sessID;
    e.m_data_hash = hash;
    e.m_path = path;
    e.m_opt = opt;
    e.m_mac_attr_hash = mac_attr_hash;
    e.m_data_size = size;
    e.m_mac_attr_size = mac_attr_size;
    e.m_time = time;
    e.m_exec_bit = exec_bit;
    return e;
}

namespace {

// What a merge keeps: the new event or the queued one, and the flags the result gains.
struct MergeChoice {
    bool takeNew;
    uint32_t addFlags;
};

// The merge table on the three fields it looks at.
MergeChoice decideMerge(int o_type, uint32_t o_mode, uint64_t o_sync, int a_type, uint32_t a_mode,
                        uint64_t a_sync) {
    if (o_type == Event::EV_EMPTY) {
        return {true, 0};
    }
    if (a_type == Event::EV_EMPTY) {
        return {false, 0};
    }
    const bool o_server = (o_mode & Event::F_SERVER) != 0;
    const bool a_server = (a_mode & Event::F_SERVER) != 0;
    // Two server events: the higher sync id wins. A forced download (MAX_SYNC_ID) never holds
    // its place against a later server event, nor takes the place of a queued one: the server's
    // record brings the path to its newest state, while a forced download fetches only the
    // version recorded here, and nothing once that record is gone (a refused removal drops it),
    // so the change the record carries, already pulled, would never come down.
    const bool newer_server =
        o_sync == MAX_SYNC_ID || (a_sync != MAX_SYNC_ID && a_sync > o_sync);
    if ((a_mode & Event::F_DIR) != 0) {
        if (o_server && !a_server && a_type == Event::EV_REMOVE && o_type != Event::EV_REMOVE &&
            o_sync != MAX_SYNC_ID) {
            // A pulled version of a folder the person then removed here holds the node, as the
            // type rule has it for files: the download judges that version against the folder
            // gone here (recorded, our own upload whose reply a kill lost, or newer there) and
            // sends the removal with its ids. Taken over, it would be lost: the removal finds no
            // row for a folder only that version names, and the pull has moved on.
            return {false, 0};
        }
        const bool take_new = (o_server && a_server) ? newer_server : true;
        const int r_type = take_new ? a_type : o_type;
        uint32_t add = 0;
        if (o_type == Event::EV_REMOVE && r_type != Event::EV_REMOVE) {
            // The overtaken removal tells the worker which side's removal to look into.
            add = o_server ? Event::F_SERVER_SUBDIR_RESCAN : Event::F_LOCAL_SUBDIR_RESCAN;
        }
        return {take_new, add};
    }
    if (o_server != a_server) {
        // The type rule: a server change S against a local change L.
        const int s_type = o_server ? o_type : a_type;
        const int l_type = o_server ? a_type : o_type;
        if (l_type == Event::EV_REMOVE) {
            return {a_server, 0}; // S
        }
        if (s_type == Event::EV_REMOVE) {
            // L, remembering the removal: a change that turns out to be none carries it out.
            return {!a_server, Event::F_SERVER_REMOVED};
        }
        return {a_server, Event::F_CONFLICT}; // S, marked as a conflict
    }
    // Same side: the newer one. A later local change of the file keeps what the server's
    // removal left on the earlier one.
    return {o_server ? newer_server : true, o_server ? 0u : (o_mode & Event::F_SERVER_REMOVED)};
}

void logSubDirMark(uint32_t add, const char* path) {
    if ((add & Event::F_SERVER_SUBDIR_RESCAN) != 0) {
        EL_LOG(Logger::L_INFO,
               "[INFO] event-list(%d): Mark node to be ServerSubDirRescan(pre-event dir delete) "
               "[%s].\n",
               path);
    } else if ((add & Event::F_LOCAL_SUBDIR_RESCAN) != 0) {
        EL_LOG(Logger::L_INFO,
               "[INFO] event-list(%d): Mark node to be LocalSubDirRescan(pre-event dir delete) "
               "[%s].\n",
               path);
    }
}

} // namespace

EventList2::Attribute EventList2::HandleConflict(const Attribute& o, const Attribute& a) {
    const MergeChoice c = decideMerge(o.type, o.mode, o.syncID, a.type, a.mode, a.syncID);
    Attribute r = c.takeNew ? a : o;
    r.mode |= c.addFlags;
    logSubDirMark(c.addFlags, r.path.c_str());
    return r;
}

// ---- construction ------------------------------------------------------------------------

EventList2::EventList2() : m_root(std::make_unique<Node>()) {
    m_root->name = "/";
    m_root->isDir = true;
}

EventList2::~EventList2() {
    std::lock_guard<std::mutex> lock(m_mutex);
    freeSubtreeLocked(m_root.get());
}

void EventList2::SetWatchPath(const ustring& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_watch_path = path;
}

ustring EventList2::GetWatchPath() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_watch_path;
}

// ---- paths -------------------------------------------------------------------------------

int EventList2::SplitPath(std::string_view path, std::vector<std::string_view>& comps) {
    comps.clear();
    if (path.empty() || path.size() > kMaxPathBytes || path.find('\0') != std::string_view::npos) {
        return -1;
    }
    if (path == "/") {
        return 0;
    }
    if (path.back() == '/') {
        return -1;
    }
    size_t pos = 0;
    while (pos < path.size()) {
        if (path[pos] == '/') {
            ++pos;
            continue;
        }
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end - pos > kMaxNameBytes) {
            comps.clear();
            return -1;
        }
        comps.push_back(path.substr(pos, end - pos));
        pos = end;
    }
    return 0;
}

int EventList2::CanonicalPath(const ustring& path, ustring& out) {
    std::vector<std::string_view> comps;
    if (SplitPath(path.str(), comps) != 0) {
        return -1;
    }
    std::string s;
    s.reserve(path.size());
    for (std::string_view c : comps) {
        s += '/';
        s.append(c);
    }
    out = s.empty() ? ustring("/") : ustring(s);
    return 0;
}

ustring EventList2::pathOf(const Node* node) const {
    if (node->parent == nullptr) {
        return ustring("/");
    }
    size_t len = 0;
    for (const Node* n = node; n->parent != nullptr; n = n->parent) {
        len += n->name.size() + 1;
    }
    std::string s(len, '/');
    size_t end = len;
    for (const Node* n = node; n->parent != nullptr; n = n->parent) {
        end -= n->name.size();
        s.replace(end, n->name.size(), n->name);
        --end; // the "/" in front
    }
    return ustring(s);
}

Event EventList2::eventOf(const Node* n) const {
    Event e;
    if (!n->hasEvent()) {
        return e; // a container: an empty event, an empty path
    }
    e.m_type = static_cast<Event::Type>(n->type);
    e.m_mode = n->mode;
    e.m_sync_id = n->syncID;
    e.m_max_id = n->maxSyncID;
    e.m_sess_id = n->sessID;
    e.m_data_hash = unpackString(n->strings.get(), 0);
    e.m_opt = unpackString(n->strings.get(), 1);
    e.m_mac_attr_hash = unpackString(n->strings.get(), 2);
    e.m_path = pathOf(n);
    e.m_data_size = n->size;
    e.m_mac_attr_size = n->macSize;
    e.m_time = n->time;
    e.m_exec_bit = n->execBit;
    return e;
}

void EventList2::takeEvent(Node* n, const Event& a) {
    n->type = static_cast<int8_t>(a.m_type);
    n->mode = a.m_mode;
    n->syncID = a.m_sync_id;
    n->maxSyncID = a.m_max_id;
    n->sessID = a.m_sess_id;
    n->size = a.m_data_size;
    n->macSize = a.m_mac_attr_size;
    n->time = a.m_time;
    n->execBit = a.m_exec_bit;
    n->strings = packStrings(a.m_data_hash, a.m_opt, a.m_mac_attr_hash);
}

// ---- node lists --------------------------------------------------------------------------

EventList2::Node* EventList2::findChildLocked(const Node* parent, std::string_view name,
                                              bool dir) const {
    auto it = m_index.find(NodeKey{parent, name, dir});
    return it == m_index.end() ? nullptr : *it;
}

EventList2::Node* EventList2::findLocked(const std::vector<std::string_view>& comps,
                                         bool dir) const {
    if (comps.empty()) {
        return m_root.get();
    }
    const Node* folder = m_root.get();
    for (size_t i = 0; i + 1 < comps.size(); ++i) {
        folder = findChildLocked(folder, comps[i], true);
        if (folder == nullptr) {
            return nullptr;
        }
    }
    return findChildLocked(folder, comps.back(), dir);
}

void EventList2::appendChild(Node* parent, Node* node) {
    Node*& first = node->isDir ? parent->firstDir : parent->firstFile;
    Node*& last = node->isDir ? parent->lastDir : parent->lastFile;
    node->parent = parent;
    node->prev = last;
    node->next = nullptr;
    if (last != nullptr) {
        last->next = node;
    } else {
        first = node;
    }
    last = node;
}

void EventList2::unlinkLocked(Node* node) {
    Node* parent = node->parent;
    Node*& first = node->isDir ? parent->firstDir : parent->firstFile;
    Node*& last = node->isDir ? parent->lastDir : parent->lastFile;
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        first = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        last = node->prev;
    }
    node->prev = node->next = nullptr;
}

void EventList2::moveToEnd(Node* node) {
    if (node->parent == nullptr || node->next == nullptr) {
        return;
    }
    Node* parent = node->parent;
    unlinkLocked(node);
    appendChild(parent, node);
}

EventList2::Node* EventList2::newChildLocked(Node* parent, std::string_view name, bool dir) {
    auto node = std::make_unique<Node>();
    node->name.assign(name);
    node->isDir = dir;
    node->parent = parent;
    Node* raw = node.release();
    m_index.insert(raw);
    appendChild(parent, raw);
    return raw;
}

// Frees node's children and, unless it is the root, the node itself. The node must already
// be unlinked from its parent's list (the root never is in one).
void EventList2::freeSubtreeLocked(Node* node) {
    // Iterative, so a deep tree cannot exhaust the stack.
    std::vector<Node*> stack;
    auto pushChildren = [&stack](Node* n) {
        for (Node* c = n->firstDir; c != nullptr; c = c->next) {
            stack.push_back(c);
        }
        for (Node* c = n->firstFile; c != nullptr; c = c->next) {
            stack.push_back(c);
        }
        n->firstDir = n->lastDir = n->firstFile = n->lastFile = nullptr;
    };
    pushChildren(node);
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        pushChildren(n);
        if (n->isDir) {
            EL_LOG(Logger::L_DEBUG, "[DEBUG] event-list(%d): [Remove Dir] = [%s]\n",
                   n->name.c_str());
        }
        m_index.erase(n);
        delete n;
    }
    if (node != m_root.get()) {
        m_index.erase(node);
        delete node;
    }
}

void EventList2::countAdd(bool server, bool dir, int delta) {
    (server ? m_server_event_count : m_local_event_count).fetch_add(delta);
    if (!dir) {
        m_file_event_count.fetch_add(delta);
    }
}

// Adds delta on one side to `from` and every folder above it.
void EventList2::addRef(Node* from, bool server, int delta) {
    for (Node* n = from; n != nullptr; n = n->parent) {
        (server ? n->refServerCount : n->refLocalCount) += delta;
    }
}

// ---- push and merge ----------------------------------------------------------------------

int EventList2::Push(const Event& e) {
    EL_LOG(Logger::L_INFO, "[INFO] event-list(%d): [Push Event] = [%s]\n", e.toString().c_str());
    return Push(e, static_cast<Event*>(nullptr), nullptr);
}

int EventList2::Push(const Event& e, Event& old, std::vector<ustring>* pruned) {
    old.clear();
    return Push(e, &old, pruned);
}

int EventList2::Push(const Event& e, Event* old, std::vector<ustring>* pruned) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return pushLocked(e, old, pruned);
}

int EventList2::pushLocked(const Event& a, Event* old, std::vector<ustring>* pruned) {
    std::vector<std::string_view> comps;
    if (SplitPath(a.m_path.str(), comps) != 0) {
        EL_LOG(Logger::L_ERR,
               "[ERROR] event-list(%d): refused event path of %zu bytes (empty, ending in '/', "
               "holding a NUL or over the limits) [%s]\n",
               a.m_path.size(),
               EscapeForLog(std::string_view(a.m_path.str()).substr(0, 256)).c_str());
        return -1;
    }
    if (a.m_type == Event::EV_EMPTY) {
        // Nothing to file; old still tells what the path holds.
        if (const Node* n = findLocked(comps, a.isDir()); n != nullptr && old != nullptr) {
            *old = eventOf(n);
        }
        return 0;
    }
    Node* node;
    bool created = false;
    if (comps.empty()) {
        node = m_root.get();
    } else {
        Node* folder = m_root.get();
        for (size_t i = 0; i + 1 < comps.size(); ++i) {
            Node* next = findChildLocked(folder, comps[i], true);
            if (next == nullptr) {
                next = newChildLocked(folder, comps[i], true);
            }
            folder = next;
        }
        node = findChildLocked(folder, comps.back(), a.isDir());
        if (node == nullptr) {
            node = newChildLocked(folder, comps.back(), a.isDir());
            created = true;
        }
    }

    if (created || !node->hasEvent()) {
        node->status = WAITING;
        takeEvent(node, a);
    } else {
        if (old != nullptr) {
            *old = eventOf(node);
        }
        const MergeChoice c =
            decideMerge(node->type, node->mode, node->syncID, a.m_type, a.m_mode, a.m_sync_id);
        countAdd(node->isServer(), node->isDir, -1);
        if (c.takeNew) {
            takeEvent(node, a);
        }
        node->mode |= c.addFlags;
        if (c.addFlags != 0 && Logger::IsEnabled(Logger::L_INFO, logComponent())) {
            logSubDirMark(c.addFlags, pathOf(node).c_str());
        }
        // A handed-out node keeps its hold on its folders (invariant 4): the worker still
        // works on the older copy until it finishes or gives it back.
        node->status = isHeld(node->status) ? RETRY : WAITING;
    }
    countAdd(node->isServer(), node->isDir, 1);

    if (!created && node->isDir && node != m_root.get() && node->type == Event::EV_REMOVE) {
        pruneLocked(node, node->isServer(), node->syncID, pruned);
    }
    return 0;
}

// Drops the events below `node` that a removal of `node` on one side supersedes; returns the
// number of nodes kept below it.
int EventList2::pruneLocked(Node* node, bool server, uint64_t base, std::vector<ustring>* pruned) {
    auto superseded = [server, base](const Node* n) {
        return n->hasEvent() && n->isServer() == server && (!server || n->syncID < base);
    };
    auto report = [this, pruned](const Node* n) {
        if (pruned != nullptr) {
            pruned->push_back(pathOf(n));
        }
    };
    int kept = 0;
    Node* d = node->firstDir;
    while (d != nullptr) {
        Node* next = d->next;
        const int k = pruneLocked(d, server, base, pruned);
        const bool waitingSuperseded = d->status == WAITING && superseded(d);
        if (k == 0 && (d->status == DONE || waitingSuperseded)) {
            EL_LOG(Logger::L_DEBUG, "[DEBUG] event-list(%d): [Remove Dir Node] = [%s]\n",
                   d->name.c_str());
            if (waitingSuperseded) {
                countAdd(server, true, -1);
                report(d); // a container held no mark of its own: nothing to clear
            }
            unlinkLocked(d);
            freeSubtreeLocked(d);
        } else {
            EL_LOG(Logger::L_DEBUG,
                   "[DEBUG] event-list(%d): [Cannot Remove Dir Node] = [%s],refTemp = [%d],status "
                   "= [%d], event_mode_equal[%d]\n",
                   d->name.c_str(), k, static_cast<int>(node->status),
                   static_cast<int>(d->isServer() == server));
            if (waitingSuperseded) {
                countAdd(server, true, -1);
                report(d);
                d->status = DONE;
                d->clearEvent();
            }
            kept += k + 1;
        }
        d = next;
    }
    Node* f = node->firstFile;
    while (f != nullptr) {
        Node* next = f->next;
        if (!isHeld(f->status) && superseded(f)) {
            EL_LOG(Logger::L_DEBUG, "[DEBUG] event-list(%d): [Remove File Node] = [%s]\n",
                   f->name.c_str());
            if (f->status == WAITING) {
                countAdd(server, false, -1);
            }
            report(f);
            unlinkLocked(f);
            freeSubtreeLocked(f);
        } else {
            EL_LOG(Logger::L_DEBUG, "[DEBUG] event-list(%d): [Cannot Remove File Node] = [%s]\n",
                   f->name.c_str());
            ++kept;
        }
        f = next;
    }
    return kept;
}

// ---- order of work -----------------------------------------------------------------------

void EventList2::handOut(Node* node, Event& e) {
    node->status = PROCESSING;
    node->heldServer = node->isServer();
    addRef(node->parent == nullptr ? node : node->parent, node->heldServer, 1);
    e = eventOf(node);
}

int EventList2::Pop(Event& e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int rc = popLocked(e);
    noteStallLocked(rc);
    return rc;
}

// A tree that holds events while none is handed out must hand one out: else they wait for
// ever, the session shows them as unfinished and no worker says why. The order of work never
// allows it (the model test checks it at every step); should it happen, it is logged once per
// episode, with the tree, so that it cannot pass unseen.
void EventList2::noteStallLocked(int rc) {
    const Node* root = m_root.get();
    const int queued = GetServerEventCount() + GetLocalEventCount();
    const bool stalled = rc != 0 && queued > 0 && !isHeld(root->status) &&
                         root->refLocalCount == 0 && root->refServerCount == 0;
    if (!stalled) {
        if (rc == 0 || queued == 0) {
            m_stall_reported = false;
        }
        return;
    }
    if (m_stall_reported) {
        return;
    }
    m_stall_reported = true;
    std::ostringstream tree;
    printNode(tree, root, 0);
    ORV_LOG(Logger::L_ERR, logComponent(),
            "[ERROR] event-list(%d): %d events are queued, none is handed out and none can be: "
            "they would wait for ever. The tree: %s\n",
            queued, EscapeForLog(tree.str()).c_str());
}

int EventList2::popLocked(Event& e) {
    Node* root = m_root.get();
    switch (root->status) {
    case WAITING:
        if (!root->hasEvent()) {
            return -1;
        }
        handOut(root, e);
        EL_LOG(Logger::L_INFO, "[INFO] event-list(%d): [Pop Event] = ['/', %llu, %s]\n",
               static_cast<unsigned long long>(root->syncID),
               root->isServer() ? "server" : "local");
        return 0;
    case DONE:
        return getFirstWaitingLocked(root, e);
    default:
        return -1; // nothing runs while the session folder's own event does
    }
}

// A path may hold a folder node and a file node at once (a folder replaced by a file of the
// same name, or the reverse). Their events act on the same entry on disk, so they never run
// side by side: a node waits while its twin of the other kind is handed out, or holds an event
// that goes first. A removal goes before the other kind's event (it makes room for it); two
// server records go in the server's order; otherwise the file goes first, as files always do
// within a folder.
bool EventList2::twinGoesFirst(const Node* twin, const Node* node) {
    const bool twinRemoves = twin->type == Event::EV_REMOVE;
    const bool nodeRemoves = node->type == Event::EV_REMOVE;
    if (twinRemoves != nodeRemoves) {
        return twinRemoves;
    }
    if (twin->isServer() && node->isServer() && twin->syncID != node->syncID) {
        return twin->syncID < node->syncID;
    }
    return !twin->isDir;
}

bool EventList2::blockedByTwinLocked(const Node* node) const {
    const Node* twin = findChildLocked(node->parent, node->name, !node->isDir);
    if (twin == nullptr) {
        return false;
    }
    if (isHeld(twin->status) || twin->refServerCount != 0 || twin->refLocalCount != 0) {
        return true; // the twin, or something below a twin folder, is in a worker's hands
    }
    return twin->status == WAITING && node->hasEvent() && twinGoesFirst(twin, node);
}

int EventList2::getFirstWaitingLocked(Node* folder, Event& e) {
    for (Node* f = folder->firstFile; f != nullptr; f = f->next) {
        if (f->status == WAITING && !blockedByTwinLocked(f)) {
            handOut(f, e);
            EL_LOG(Logger::L_DEBUG,
                   "[DEBUG] event-list(%d): [Pop File Event] = [%s], server = [%d], type = [%d], "
                   "path = [%s]\n",
                   f->name.c_str(), static_cast<int>(f->isServer()), static_cast<int>(f->type),
                   e.m_path.c_str());
            return 0;
        }
    }
    for (Node* d = folder->firstDir; d != nullptr; d = d->next) {
        if (isHeld(d->status) || blockedByTwinLocked(d)) {
            continue;
        }
        if (d->status == DONE) {
            return getFirstWaitingLocked(d, e);
        }
        // WAITING
        if (d->refServerCount == 0 && d->refLocalCount == 0) {
            if (d->type == Event::EV_REMOVE && d->hasChildren() && !isAllSubNodeAreDeleteEvent(d)) {
                if (d->isServer()) {
                    d->mode |= F_SERVER_SUBDIR_RESCAN_STAT;
                    EL_LOG(Logger::L_INFO,
                           "[INFO] event-list(%d): Mark node to be SetServerSubDirRescanWithStat"
                           "(sub-node not empty) [%s].\n",
                           pathOf(d).c_str());
                } else {
                    d->mode |= F_LOCAL_SUBDIR_RESCAN_STAT;
                    EL_LOG(Logger::L_INFO,
                           "[INFO] event-list(%d): Mark node to be SetLocalSubDirRescanWithStat"
                           "(sub-node not empty) [%s].\n",
                           pathOf(d).c_str());
                }
            }
            handOut(d, e);
            EL_LOG(Logger::L_INFO,
                   "[INFO] event-list(%d): [Pop Dir Event] = [%s], server = [%d], type = [%d], "
                   "path = [%s]\n",
                   d->name.c_str(), static_cast<int>(d->isServer()), static_cast<int>(d->type),
                   e.m_path.c_str());
            return 0;
        }
        if (d->type == Event::EV_REMOVE && !isAllSubProcessingNodeAreDeleteEvent(d)) {
            if (d->isServer() && d->refLocalCount > 0) {
                d->mode |= F_SERVER_SUBDIR_RESCAN_STAT;
                EL_LOG(Logger::L_INFO,
                       "[INFO] event-list(%d): Mark node to be SetServerSubDirRescanWithStat"
                       "(sub-node processing) [%s].\n",
                       pathOf(d).c_str());
            } else if (!d->isServer() && d->refServerCount > 0) {
                d->mode |= F_LOCAL_SUBDIR_RESCAN_STAT;
                EL_LOG(Logger::L_INFO,
                       "[INFO] event-list(%d): Mark node to be SetLocalSubDirRescanWithStat"
                       "(sub-node processing) [%s].\n",
                       pathOf(d).c_str());
            }
        }
    }
    return -1;
}

bool EventList2::isAllSubNodeAreDeleteEvent(const Node* dir) const {
    for (const Node* f = dir->firstFile; f != nullptr; f = f->next) {
        if (f->status != DONE && f->type != Event::EV_REMOVE) {
            return false;
        }
    }
    for (const Node* d = dir->firstDir; d != nullptr; d = d->next) {
        if (d->status != DONE && d->type != Event::EV_REMOVE) {
            return false;
        }
        if (!isAllSubNodeAreDeleteEvent(d)) {
            return false;
        }
    }
    return true;
}

bool EventList2::isAllSubProcessingNodeAreDeleteEvent(const Node* dir) const {
    for (const Node* f = dir->firstFile; f != nullptr; f = f->next) {
        if (f->status == PROCESSING && f->type != Event::EV_REMOVE) {
            EL_LOG(Logger::L_INFO,
                   "[INFO] event-list(%d): file '%s' is processing with event type [%d]\n",
                   pathOf(f).c_str(), static_cast<int>(f->type));
            return false;
        }
    }
    for (const Node* d = dir->firstDir; d != nullptr; d = d->next) {
        if (!isAllSubProcessingNodeAreDeleteEvent(d)) {
            EL_LOG(Logger::L_INFO,
                   "[INFO] event-list(%d): AllSubProcessingNode are not Delete Event '%s'.\n",
                   d->name.c_str());
            return false;
        }
        if (d->status == PROCESSING && d->type != Event::EV_REMOVE) {
            EL_LOG(Logger::L_INFO,
                   "[INFO] event-list(%d): Dir '%s' is processing with event type [%d]\n",
                   d->name.c_str(), static_cast<int>(d->type));
            return false;
        }
    }
    return true;
}

int EventList2::Pop(const ustring& path, Event& e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    EL_LOG(Logger::L_DEBUG,
           "[DEBUG] event-list(%d): Event tree current status local_evnet: %d, server_event:%d.\n",
           GetLocalEventCount(), GetServerEventCount());
    std::vector<std::string_view> comps;
    if (SplitPath(path.str(), comps) != 0) {
        return -1;
    }
    Node* node = findLocked(comps, true);
    if (!comps.empty() && (node == nullptr || node->status != RETRY)) {
        node = findLocked(comps, false);
    }
    return node == nullptr ? -1 : popRetryLocked(node, e);
}

int EventList2::PopRetry(const Event& held, Event& e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string_view> comps;
    if (SplitPath(held.m_path.str(), comps) != 0) {
        return -1;
    }
    Node* node = findLocked(comps, held.isDir());
    return node == nullptr ? -1 : popRetryLocked(node, e);
}

int EventList2::popRetryLocked(Node* node, Event& e) {
    if (node->status != RETRY || !node->hasEvent()) {
        return -1;
    }
    // The worker's hold moves from its old copy to the newer event.
    addRef(node->parent == nullptr ? node : node->parent, node->heldServer, -1);
    for (const Node* up = node->parent; up != nullptr; up = up->parent) {
        if (isHeld(up->status)) {
            // A folder above was handed out meanwhile (only the root's own event can be):
            // the newer event waits for it like any other instead of running beside it.
            node->status = WAITING;
            return -1;
        }
    }
    handOut(node, e);
    EL_LOG(Logger::L_INFO, "[INFO] event-list(%d): [Pop Event] = [%s]\n", e.toString().c_str());
    return 0;
}

// ---- done and redo -----------------------------------------------------------------------

int EventList2::DoneEvent(const Event& e) {
    int rc = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string_view> comps;
        const char* what = e.isDir() ? "UpdateDirDoneEvent" : "UpdateFileDoneEvent";
        if (SplitPath(e.m_path.str(), comps) != 0) {
            EL_LOG(Logger::L_DEBUG, "[DEBUG] event-list(%d): Failed to %s(refused path) [%s].\n",
                   what, e.m_path.c_str());
        } else if (comps.empty()) {
            Node* root = m_root.get();
            if (root->hasEvent() && root->isServer() != e.isServerEvent()) {
                EL_LOG(Logger::L_WARNING,
                       "[WARNING] event-list(%d): Failed to UpdateRoot(attr mode is different) "
                       "[%s].\n",
                       e.m_path.c_str());
            } else if (root->status != PROCESSING) {
                EL_LOG(Logger::L_WARNING,
                       "[WARNING] event-list(%d): Failed to UpdateRoot (NOT PROCESSING) [%s] in "
                       "status[%d].\n",
                       root->name.c_str(), static_cast<int>(root->status));
            } else {
                finishLocked(root);
                rc = 0;
            }
        } else {
            Node* parent = m_root.get();
            for (size_t i = 0; parent != nullptr && i + 1 < comps.size(); ++i) {
                parent = findChildLocked(parent, comps[i], true);
            }
            Node* node =
                parent == nullptr ? nullptr : findChildLocked(parent, comps.back(), e.isDir());
            if (parent == nullptr) {
                if (e.isDir()) {
                    EL_LOG(Logger::L_DEBUG,
                           "[DEBUG] event-list(%d): Failed to %s(parent not found) [%s].\n", what,
                           e.m_path.c_str());
                } else {
                    EL_LOG(Logger::L_ERR,
                           "[ERROR] event-list(%d): Failed to %s(parent not found) [%s]\n", what,
                           e.m_path.c_str());
                }
            } else if (node == nullptr) {
                EL_LOG(Logger::L_DEBUG,
                       "[DEBUG] event-list(%d): Failed to %s(%s not found) [%s].\n", what,
                       e.isDir() ? "DirNode" : "FileNode", e.m_path.c_str());
            } else if (node->hasEvent() && node->isServer() != e.isServerEvent()) {
                EL_LOG(Logger::L_DEBUG,
                       "[DEBUG] event-list(%d): Failed to %s(attr mode is diff) [%s].\n", what,
                       e.m_path.c_str());
            } else if (node->status != PROCESSING) {
                EL_LOG(Logger::L_DEBUG,
                       "[DEBUG] event-list(%d): Failed to %s(NOT PROCESSING) [%s] in status[%d].\n",
                       what, node->name.c_str(), static_cast<int>(node->status));
            } else {
                finishLocked(node);
                rc = 0;
            }
        }
    }
    EL_LOG(Logger::L_DEBUG, "[DEBUG] event-list(%d): DoneEvent ret = [%d], %s.\n", rc,
           e.toString().c_str());
    EL_LOG(Logger::L_DEBUG,
           "[DEBUG] event-list(%d): DoneEvent local event = [%d], server event = [%d]\n",
           GetLocalEventCount(), GetServerEventCount());
    return rc;
}

// Finishes a PROCESSING node: its hold and its count go; a file or a folder without children
// leaves the tree, together with the chain of containers it leaves empty (never the root).
void EventList2::finishLocked(Node* node) {
    addRef(node->parent == nullptr ? node : node->parent, node->heldServer, -1);
    countAdd(node->isServer(), node->isDir, -1);
    node->status = DONE;
    node->clearEvent();
    if (node->parent == nullptr || node->hasChildren()) {
        return; // the root, or a folder that becomes a container
    }
    Node* parent = node->parent;
    unlinkLocked(node);
    freeSubtreeLocked(node);
    while (parent->parent != nullptr && parent->status == DONE && !parent->hasChildren()) {
        Node* up = parent->parent;
        unlinkLocked(parent);
        freeSubtreeLocked(parent);
        parent = up;
    }
}

int EventList2::Redo(const Event& e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string_view> comps;
    if (SplitPath(e.m_path.str(), comps) != 0) {
        return -1;
    }
    // Look the node up before moving anything: a failed redo leaves the order as it was.
    Node* node = findLocked(comps, e.isDir());
    if (node == nullptr || !node->hasEvent()) {
        return -1;
    }
    if (node->parent == nullptr) {
        if (!isHeld(node->status)) {
            return -1;
        }
        addRef(node, node->heldServer, -1);
        node->status = WAITING;
        return 0;
    }
    if (isHeld(node->status)) {
        addRef(node->parent, node->heldServer, -1);
    }
    // The node and every folder above it go behind their siblings, so that everything else
    // waiting comes first.
    std::vector<Node*> chain;
    for (Node* n = node; n->parent != nullptr; n = n->parent) {
        chain.push_back(n);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        moveToEnd(*it);
    }
    node->status = WAITING;
    return 0;
}

// ---- clearing ----------------------------------------------------------------------------

void EventList2::Clear() {
    EL_LOG(Logger::L_INFO, "[INFO] event-list(%d): ========Clear=========\n");
    std::lock_guard<std::mutex> lock(m_mutex);
    freeSubtreeLocked(m_root.get());
    m_index.clear();
    m_root = std::make_unique<Node>();
    m_root->name = "/";
    m_root->isDir = true;
    m_server_event_count = 0;
    m_local_event_count = 0;
    m_file_event_count = 0;
}

void EventList2::ClearLocalEvent() {
    EL_LOG(Logger::L_INFO, "[INFO] event-list(%d): ========RemoveLocalEvent=========\n");
    std::lock_guard<std::mutex> lock(m_mutex);
    // Children first; a local event that a worker holds stays (and stays counted), so the
    // worker's finish still finds it and the references stay right.
    std::function<int(Node*)> clearBelow = [&](Node* folder) -> int {
        int kept = 0;
        for (Node* d = folder->firstDir; d != nullptr;) {
            Node* next = d->next;
            const int k = clearBelow(d);
            const bool dropEvent = d->hasEvent() && !d->isServer() && !isHeld(d->status);
            if (dropEvent) {
                countAdd(false, true, -1);
                d->status = DONE;
                d->clearEvent();
            }
            if (k == 0 && d->status == DONE) {
                unlinkLocked(d);
                freeSubtreeLocked(d);
            } else {
                kept += k + 1;
            }
            d = next;
        }
        for (Node* f = folder->firstFile; f != nullptr;) {
            Node* next = f->next;
            if (!f->isServer() && !isHeld(f->status)) {
                countAdd(false, false, -1);
                unlinkLocked(f);
                freeSubtreeLocked(f);
            } else {
                ++kept;
            }
            f = next;
        }
        return kept;
    };
    clearBelow(m_root.get());
}

// ---- diagnostics -------------------------------------------------------------------------

namespace {
std::string modeText(uint32_t mode) {
    std::string s = (mode & Event::F_SERVER) ? "server" : "local";
    if (mode & Event::F_LOCAL_SUBDIR_RESCAN)
        s += ",local-dir-rescan";
    if (mode & Event::F_SERVER_SUBDIR_RESCAN)
        s += ",server-dir-rescan";
    if (mode & Event::F_LOCAL_SUBDIR_RESCAN_STAT)
        s += ",local-dir-rescan-stat";
    if (mode & Event::F_SERVER_SUBDIR_RESCAN_STAT)
        s += ",server-dir-rescan-stat";
    if (mode & Event::F_CONFLICT)
        s += ",conflict";
    return s;
}
} // namespace

void EventList2::printNode(std::ostream& out, const Node* n, int indent) const {
    const std::string pad(static_cast<size_t>(indent), ' ');
    out << pad << "* " << n->name << ", ref = (" << n->refLocalCount << ", " << n->refServerCount
        << "), mode = " << modeText(n->mode) << ", status = " << statusText(n->status)
        << ", path = " << (n->hasEvent() ? pathOf(n).str() : std::string()) << "\n";
    for (const Node* f = n->firstFile; f != nullptr; f = f->next) {
        out << pad << "  + " << f->name << ", mode = " << modeText(f->mode)
            << ", status = " << statusText(f->status) << ", path = " << pathOf(f).str() << "\n";
    }
    for (const Node* d = n->firstDir; d != nullptr; d = d->next) {
        printNode(out, d, indent + 2);
    }
}

void EventList2::Print(std::ostream& out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    printNode(out, m_root.get(), 0);
}

void EventList2::Print() const {
    Print(std::cout);
}

void EventList2::traverseNode(const Node* n) const {
    auto rescan = [](const Node* x) {
        return (x->mode & Event::F_SUBDIR_RESCAN_MASK) != 0 ? 1 : 0;
    };
    EL_LOG(Logger::L_INFO,
           "[INFO] event-list(%d): [Dir] server=[%d],Conflict=[%d],SubDirRescan=[%d],name=[%s],"
           "status =[%d],type[%d],refSerCount=[%d],refLocCount=[%d],path=[%s]\n",
           n->isServer() ? 1 : 0, (n->mode & F_CONFLICT) ? 1 : 0, rescan(n), n->name.c_str(),
           static_cast<int>(n->status), static_cast<int>(n->type), n->refServerCount,
           n->refLocalCount, n->hasEvent() ? pathOf(n).c_str() : "");
    for (const Node* f = n->firstFile; f != nullptr; f = f->next) {
        EL_LOG(
            Logger::L_INFO,
            "[INFO] event-list(%d): [File] server=[%d],Conflict=[%d],SubDirRescan=[%d],name=[%s],"
            "status=[%d],type=[%d],path=[%s]\n",
            f->isServer() ? 1 : 0, (f->mode & F_CONFLICT) ? 1 : 0, rescan(f), f->name.c_str(),
            static_cast<int>(f->status), static_cast<int>(f->type), pathOf(f).c_str());
    }
    for (const Node* d = n->firstDir; d != nullptr; d = d->next) {
        traverseNode(d);
    }
}

void EventList2::TraverseTree() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    EL_LOG(Logger::L_INFO,
           "[INFO] event-list(%d): ========TraverseTree , server_event_count = [%d], "
           "local_event_count=[%d] =========\n",
           GetServerEventCount(), GetLocalEventCount());
    traverseNode(m_root.get());
}

void EventList2::snapshotNode(const Node* n, std::vector<NodeInfo>& out) const {
    NodeInfo info;
    info.path = pathOf(n);
    info.isDir = n->isDir;
    info.status = static_cast<Status>(n->status);
    info.event = eventOf(n);
    info.refLocalCount = n->refLocalCount;
    info.refServerCount = n->refServerCount;
    info.heldServer = n->heldServer;
    out.push_back(std::move(info));
    for (const Node* f = n->firstFile; f != nullptr; f = f->next) {
        snapshotNode(f, out);
    }
    for (const Node* d = n->firstDir; d != nullptr; d = d->next) {
        snapshotNode(d, out);
    }
}

std::vector<EventList2::NodeInfo> EventList2::Snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<NodeInfo> out;
    snapshotNode(m_root.get(), out);
    return out;
}

// Checks invariants 1-5 below `node`; adds the events found to local/server.
bool EventList2::checkNode(const Node* n, int& local, int& server, std::string* why) const {
    auto fail = [&](const std::string& text) {
        if (why != nullptr) {
            *why = text + " at " + pathOf(n).str();
        }
        return false;
    };
    if ((n->status == DONE) == n->hasEvent()) {
        return fail("invariant 2: DONE exactly when no event");
    }
    if (!n->isDir && n->status == DONE) {
        return fail("invariant 2: file container");
    }
    if (n->isDir && n->parent != nullptr && n->status == DONE && !n->hasChildren()) {
        return fail("invariant 2: empty container");
    }
    if (n->hasEvent()) {
        ++(n->isServer() ? server : local);
    }
    if (!n->isDir && isHeld(n->status)) {
        const Node* twin = findChildLocked(n->parent, n->name, true);
        if (twin != nullptr && (isHeld(twin->status) || twin->refLocalCount != 0 ||
                                twin->refServerCount != 0)) {
            return fail("invariant 8: a path's file and folder handed out at once");
        }
    }
    if (n->isDir) {
        // Held nodes below, by held side (the root's own hold counts on the root).
        int heldLocal = 0;
        int heldServer = 0;
        std::vector<const Node*> stack;
        for (const Node* c = n->firstDir; c != nullptr; c = c->next)
            stack.push_back(c);
        for (const Node* c = n->firstFile; c != nullptr; c = c->next)
            stack.push_back(c);
        while (!stack.empty()) {
            const Node* x = stack.back();
            stack.pop_back();
            if (isHeld(x->status)) {
                ++(x->heldServer ? heldServer : heldLocal);
            }
            for (const Node* c = x->firstDir; c != nullptr; c = c->next)
                stack.push_back(c);
            for (const Node* c = x->firstFile; c != nullptr; c = c->next)
                stack.push_back(c);
        }
        if (n->parent == nullptr && isHeld(n->status)) {
            ++(n->heldServer ? heldServer : heldLocal);
        }
        if (heldLocal != n->refLocalCount || heldServer != n->refServerCount) {
            return fail("invariant 4: refs (" + std::to_string(n->refLocalCount) + "," +
                        std::to_string(n->refServerCount) + ") held (" + std::to_string(heldLocal) +
                        "," + std::to_string(heldServer) + ")");
        }
        if (n->parent != nullptr && isHeld(n->status) && (heldLocal + heldServer) > 0 &&
            n->status == PROCESSING) {
            // A RETRY folder may hold again only once nothing below runs; a PROCESSING one
            // was handed out with nothing below held, and nothing below is handed out since.
            return fail("invariant 5: handed-out folder with handed-out nodes below");
        }
    }
    const Node* prev = nullptr;
    for (const Node* lists : {n->firstDir, n->firstFile}) {
        prev = nullptr;
        for (const Node* c = lists; c != nullptr; c = c->next) {
            if (c->parent != n || c->prev != prev) {
                return fail("invariant 1: broken child list");
            }
            if (findChildLocked(n, c->name, c->isDir) != c) {
                return fail("invariant 1: child missing from the index");
            }
            if (!checkNode(c, local, server, why)) {
                return false;
            }
            prev = c;
        }
    }
    return true;
}

bool EventList2::CheckInvariants(std::string* why) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int local = 0;
    int server = 0;
    if (!checkNode(m_root.get(), local, server, why)) {
        return false;
    }
    size_t nodes = 0;
    int files = 0;
    std::vector<const Node*> stack{m_root.get()};
    while (!stack.empty()) {
        const Node* x = stack.back();
        stack.pop_back();
        ++nodes;
        files += !x->isDir && x->hasEvent() ? 1 : 0;
        for (const Node* c = x->firstDir; c != nullptr; c = c->next)
            stack.push_back(c);
        for (const Node* c = x->firstFile; c != nullptr; c = c->next)
            stack.push_back(c);
    }
    if (nodes != m_index.size() + 1) {
        if (why != nullptr) {
            *why = "invariant 1: index holds " + std::to_string(m_index.size()) + " nodes, tree " +
                   std::to_string(nodes - 1);
        }
        return false;
    }
    if (local != GetLocalEventCount() || server != GetServerEventCount()) {
        if (why != nullptr) {
            *why = "invariant 3: counters (" + std::to_string(GetLocalEventCount()) + "," +
                   std::to_string(GetServerEventCount()) + ") events (" + std::to_string(local) +
                   "," + std::to_string(server) + ")";
        }
        return false;
    }
    if (files != GetFileEventCount()) {
        if (why != nullptr) {
            *why = "invariant 3: file counter " + std::to_string(GetFileEventCount()) +
                   ", file events " + std::to_string(files);
        }
        return false;
    }
    return true;
}
