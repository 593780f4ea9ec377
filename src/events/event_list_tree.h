// EventList2: one session's queue of pending changes, held as a tree that mirrors the session's
// folder tree, one node per path; a new event for a queued path is merged with the queued one.
// Owned by the session's pool in the event manager; nodes and paths never outlive the tree.
// Thread-safe: every operation runs under m_mutex (a leaf below the manager's queue lock); the
// two counters are atomics, readable without the tree lock. Nothing here touches a database.
#pragma once

#include "core/ustring.h"
#include "events/event.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class EventList2 {
public:
    enum Status : int32_t {
        WAITING = 0,    // queued, not handed out
        PROCESSING = 1, // handed to a worker
        DONE = 2,       // no event of its own: the node only holds children (a container)
        RETRY = 3,      // changed while a worker held it; the newer event is handed back later
    };

    // The event's mode bits, plus one of the list's own.
    enum : uint32_t {
        F_DIR = Event::F_DIR,
        F_SERVER = Event::F_SERVER,
        F_EXPAND = Event::F_EXPAND,
        F_RESCAN = Event::F_RESCAN,
        F_MERGE = Event::F_MERGE,
        F_EXCEP = Event::F_EXCEP,
        F_LOCAL_SUBDIR_RESCAN = Event::F_LOCAL_SUBDIR_RESCAN,
        F_SERVER_SUBDIR_RESCAN = Event::F_SERVER_SUBDIR_RESCAN,
        F_LOCAL_SUBDIR_RESCAN_STAT = Event::F_LOCAL_SUBDIR_RESCAN_STAT,
        F_SERVER_SUBDIR_RESCAN_STAT = Event::F_SERVER_SUBDIR_RESCAN_STAT,
        F_CONFLICT = Event::F_CONFLICT,
        F_FORCE = 0x800,
    };

    // Limits of a queued path: longer paths and names are refused, never cut short (a cut
    // path would be filed onto another path's node).
    static constexpr size_t kMaxPathBytes = 4095;
    static constexpr size_t kMaxNameBytes = 1023;

    // The tree's copy of one event, field for field (nodeID has no counterpart and stays 0).
    struct Attribute {
        Event::Type type = Event::EV_EMPTY;
        uint32_t mode = 0;
        uint64_t syncID = 0;
        uint64_t maxSyncID = 0;
        uint64_t sessID = 0;
        ustring hash;
        ustring path;
        ustring opt;
        ustring mac_attr_hash;
        uint64_t size = 0;
        uint64_t mac_attr_size = 0;
        uint32_t time = 0;
        uint64_t nodeID = 0;
        uint32_t exec_bit = 0;

        static Attribute fromEvent(const Event& e);
        Event toEvent() const;

        bool IsValid() const { return type != Event::EV_EMPTY; }
        bool IsServerEvent() const { return (mode & F_SERVER) != 0; }
        bool IsLocalEvent() const { return !IsServerEvent(); }
        bool IsDir() const { return (mode & F_DIR) != 0; }
        bool IsFile() const { return !IsDir(); }
        bool IsSubDirRescan() const { return (mode & Event::F_SUBDIR_RESCAN_MASK) != 0; }
        bool IsLocalSubDirRescan() const { return (mode & F_LOCAL_SUBDIR_RESCAN) != 0; }
        bool IsServerSubDirRescan() const { return (mode & F_SERVER_SUBDIR_RESCAN) != 0; }
        bool IsLocalSubDirRescanWithStat() const {
            return (mode & F_LOCAL_SUBDIR_RESCAN_STAT) != 0;
        }
        bool IsServerSubDirRescanWithStat() const {
            return (mode & F_SERVER_SUBDIR_RESCAN_STAT) != 0;
        }
        bool IsConflict() const { return (mode & F_CONFLICT) != 0; }
        void SetLocalSubDirRescan() { mode |= F_LOCAL_SUBDIR_RESCAN; }
        void SetServerSubDirRescan() { mode |= F_SERVER_SUBDIR_RESCAN; }
        void SetLocalSubDirRescanWithStat() { mode |= F_LOCAL_SUBDIR_RESCAN_STAT; }
        void SetServerSubDirRescanWithStat() { mode |= F_SERVER_SUBDIR_RESCAN_STAT; }
        void SetConflict() { mode |= F_CONFLICT; }
    };

    // What a queued event merged with a newer one of the same path becomes (the merge table).
    static Attribute HandleConflict(const Attribute& queued, const Attribute& pushed);

    // One node as the diagnostics and the tests see it.
    struct NodeInfo {
        ustring path; // the node's own path ("/" for the root), also for containers
        bool isDir = false;
        Status status = DONE;
        Event event; // EV_EMPTY for a container
        // Folders only: events below handed out to a worker, by side (see invariant 4).
        int32_t refLocalCount = 0;
        int32_t refServerCount = 0;
        // Handed-out nodes (PROCESSING, RETRY): the side the worker's copy came from.
        bool heldServer = false;
    };

    EventList2();
    ~EventList2();
    EventList2(const EventList2&) = delete;
    EventList2& operator=(const EventList2&) = delete;

    // The session's local folder, used only to tell the owner which full paths were pruned.
    void SetWatchPath(const ustring& path);
    ustring GetWatchPath() const;

    // Files e under its path, merged with what the path holds. 0, or -1 for a path the tree
    // refuses (empty, ending in "/" other than "/" itself, over the limits, holding a NUL):
    // then nothing changes and old is EV_EMPTY. old receives what the node held before.
    // pruned (may be null) receives the session-relative paths of the queued events that a
    // folder removal superseded and dropped: their syncing marks are to be cleared.
    int Push(const Event& e);
    int Push(const Event& e, Event& old, std::vector<ustring>* pruned = nullptr);
    // The same without the old event (null: not wanted), for callers that discard it.
    int Push(const Event& e, Event* old, std::vector<ustring>* pruned);

    // Hands out the next event that may run now: 0 and the event in e, or -1.
    int Pop(Event& e);
    // Hands back the newer event of a node that changed while a worker held it (status RETRY),
    // looking first for a folder, then for a file of that name. -1 when there is none; also -1
    // when a folder above is handed out meanwhile (the session folder's own event): the worker
    // lets go and the node waits (WAITING) for its turn like any other.
    int Pop(const ustring& path, Event& e);
    // The same for the node of held's own kind (folder or file): what the event manager uses,
    // so a worker never takes over a node of the other kind that another worker holds.
    int PopRetry(const Event& held, Event& e);
    // The worker finished e: 0, or -1 with the tree unchanged when e's node is not PROCESSING
    // with an event of e's side (a RETRY node keeps its newer event).
    int DoneEvent(const Event& e);
    // Puts e's node back to WAITING at the end of the order of work: 0, or -1 with the tree
    // unchanged when the node is missing or holds no event.
    int Redo(const Event& e);

    // Drops every node; both counters 0.
    void Clear();
    // Drops every local event that no worker holds (nothing in the daemon calls it).
    void ClearLocalEvent();

    bool IsEmpty() const { return GetServerEventCount() == 0 && GetLocalEventCount() == 0; }
    int GetServerEventCount() const { return m_server_event_count.load(); }
    int GetLocalEventCount() const { return m_local_event_count.load(); }
    // Of those, the events of files (either side): what a count of files shows.
    int GetFileEventCount() const { return m_file_event_count.load(); }

    // Diagnostics: the tree to a stream, and to the log (component event_list_debug).
    void Print(std::ostream& out) const;
    void Print() const;
    void TraverseTree() const;

    // Every node, parents before children, in the order of the child lists.
    std::vector<NodeInfo> Snapshot() const;
    // Checks the numbered invariants of the source; false with the first broken one in *why.
    bool CheckInvariants(std::string* why) const;

    // Splits a queued path into its components ("/" gives none). -1 when the tree refuses it.
    // The canonical form of a path is "/" + the components joined by "/".
    static int SplitPath(std::string_view path, std::vector<std::string_view>& components);
    static int CanonicalPath(const ustring& path, ustring& out);

private:
    struct Node;
    // The index finds a child by (parent, name, kind) without building a string.
    struct NodeKey {
        const Node* parent;
        std::string_view name;
        bool dir;
    };
    // Not noexcept on purpose: the standard set then keeps each hash beside its entry, so a
    // look-up never re-hashes the names of the other entries in its bucket.
    struct NodeHash {
        using is_transparent = void;
        size_t operator()(const NodeKey& k) const;
        size_t operator()(const Node* n) const;
    };
    struct NodeEq {
        using is_transparent = void;
        bool operator()(const Node* a, const Node* b) const noexcept { return a == b; }
        bool operator()(const NodeKey& a, const Node* b) const noexcept;
        bool operator()(const Node* a, const NodeKey& b) const noexcept;
    };
    using Index = std::unordered_set<Node*, NodeHash, NodeEq>;

    Node* findChildLocked(const Node* parent, std::string_view name, bool dir) const;
    Node* findLocked(const std::vector<std::string_view>& comps, bool dir) const;
    Node* newChildLocked(Node* parent, std::string_view name, bool dir);
    void unlinkLocked(Node* node);
    void freeSubtreeLocked(Node* node);
    void appendChild(Node* parent, Node* node);
    void moveToEnd(Node* node);

    int pushLocked(const Event& a, Event* old, std::vector<ustring>* pruned);
    void takeEvent(Node* node, const Event& a);
    int pruneLocked(Node* node, bool server, uint64_t base, std::vector<ustring>* pruned);
    int popLocked(Event& e);
    void noteStallLocked(int rc);
    int getFirstWaitingLocked(Node* folder, Event& e);
    static bool twinGoesFirst(const Node* twin, const Node* node);
    bool blockedByTwinLocked(const Node* node) const;
    void handOut(Node* node, Event& e);
    void addRef(Node* from, bool server, int delta);
    int popRetryLocked(Node* node, Event& e);
    void finishLocked(Node* node);
    void countAdd(bool server, bool dir, int delta);

    bool isAllSubNodeAreDeleteEvent(const Node* dir) const;
    bool isAllSubProcessingNodeAreDeleteEvent(const Node* dir) const;

    Event eventOf(const Node* node) const;
    ustring pathOf(const Node* node) const;
    void printNode(std::ostream& out, const Node* node, int indent) const;
    void traverseNode(const Node* node) const;
    void snapshotNode(const Node* node, std::vector<NodeInfo>& out) const;
    bool checkNode(const Node* node, int& local, int& server, std::string* why) const;

    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    std::unique_ptr<Node> m_root; // "/", always present
    Index m_index;                // every node but the root, by (parent, name, kind)
    ustring m_watch_path;
    bool m_stall_reported = false; // a stall was logged; cleared once an event is handed out
    // Atomic: nodes holding an event (WAITING, PROCESSING, RETRY), by the side of that event.
    std::atomic<int32_t> m_server_event_count{0};
    std::atomic<int32_t> m_local_event_count{0};
    std::atomic<int32_t> m_file_event_count{0}; // of both, the nodes of files
};
