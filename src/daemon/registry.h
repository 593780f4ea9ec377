// Registry: the process-wide table of linked sessions, keyed by session id; Registry::Entry is
// one session as the daemon runs it.
// One registry per process (getInstance, built by first use, or a test's own instance); entries
// are handed out as copies, which share the session's heavy objects and may outlive removal.
// Thread-safe: every operation runs under m_mutex (taken under the event manager's queue lock,
// never the other way round; nothing else is taken under it); Entry copies are per thread.
#pragma once

#include "core/ustring.h"
#include "daemon/shared_pointer.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class BlackList2;
// Change detection's per-session objects; the daemon library only carries them.
class WhiteListCpp;
class FileEventDB;
class ForceHashCheckListCpp;

// How much of a file's permission information a session synchronises.
enum PermissionMode : int32_t {
    PERM_SYNC_EXEC_BIT_ONLY = 0,
    PERM_SYNC_DOMAIN_ONLY = 1,
    PERM_SYNC_ALL = 2,
};

class Registry {
public:
    struct Entry {
        uint64_t conn_id = 0;
        uint64_t sess_id = 0; // the registry's key
        uint64_t view_id = 0;
        uint64_t node_id = 0;
        uint32_t recycle_time = 0; // oldest item put into the recycle bin; 0: none known
        bool recursive = false;    // false: only the top level of the folder syncs
        ustring local_path;
        ustring remote_path;
        ustring config_path; // "/db" and "/conf" lie inside it
        bool isMSDOS = false;
        bool pause = false;
        bool read_only = false;
        PermissionMode perm_mode = PERM_SYNC_ALL;
        // Shared by every copy of the entry.
        shared_pointer<BlackList2> black_list;
        shared_pointer<WhiteListCpp> white_list;
        shared_pointer<FileEventDB> event_db;
        shared_pointer<ForceHashCheckListCpp> force_hash_check_list;

        Entry() = default;
        Entry(const Entry&) = default;
        Entry& operator=(const Entry&) = default;
        // Releases the shares in the order force-hash-check list, event database, white list,
        // black list.
        ~Entry();
        // Back to the state of Entry(): releases this copy's shares (black list, white list,
        // force-hash-check list, event database, in that order); other copies keep theirs.
        void clear();
    };

    Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The process-wide registry, built on first use.
    static Registry& getInstance();

    size_t Size();
    // 1 and a copy in out, or 0 with out untouched.
    int Find(uint64_t sess_id, Entry& out);
    // The same for the local folder alone (the event manager's look-up on every push).
    int FindLocalPath(uint64_t sess_id, ustring& local_path);
    // The session after sess_id in ascending id order, wrapping round to the smallest; an id
    // that is not registered (0 included) restarts at the smallest. 0 only when empty.
    int FindNext(uint64_t sess_id, Entry& out);
    // Empties out, then appends a copy of every entry in ascending id order.
    void GetAll(std::vector<Entry>& out);
    // Inserts, or overwrites every member of the entry with this id.
    void Set(const Entry& entry);
    // Removes the entry of this id when there is one.
    void Clear(uint64_t sess_id);
    void Remove(uint64_t sess_id);
    // Removes every entry.
    void Clear();
    // The oldest recycle time: set when none is known or time is older.
    void InitRecycleTime(const Entry& entry, uint32_t time);
    void UpdateRecycleTime(const Entry& entry, uint32_t time);

private:
    std::mutex m_mutex;
    // Guarded by m_mutex.
    std::map<uint64_t, Entry> m_index;
};
