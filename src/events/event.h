// Event: one change to carry out for one path of one session (created, removed, changed or
// renamed, locally or on the server, or a folder expansion or rescan).
// A plain value: copied into and out of every queue; nobody keeps a pointer to another's event.
// Not thread-safe in itself: each copy belongs to the thread that holds it.
#pragma once

#include "core/ustring.h"

#include <cstdint>

// The sync id of a forced download: the largest signed 64-bit value, so that it still reads
// back from the signed columns where sync ids are stored.
constexpr uint64_t MAX_SYNC_ID = 0x7FFFFFFFFFFFFFFFull;

class Event {
public:
    enum Type : int32_t {
        EV_EMPTY = 0,  // no event; pushing one into a queue does nothing
        EV_CREATE = 1, // printed as "EV_ADD"
        EV_REMOVE = 2,
        EV_MODIFY = 3, // also: upload or download it
        EV_RENAME = 4, // m_opt is the new path
    };

    // Mode bits. The event list adds F_FORCE (0x800) for its own use.
    // F_MADE_HERE marks an expansion of a folder the daemon made itself for a download (see
    // detect/folders_made.h); expansions never enter the event list.
    enum : uint32_t {
        F_DIR = 0x1,
        F_SERVER = 0x2,
        F_EXPAND = 0x4,
        F_RESCAN = 0x8,
        F_MERGE = 0x10,
        F_EXCEP = 0x20, // reserved: nothing sets or reads it
        F_LOCAL_SUBDIR_RESCAN = 0x40,
        F_SERVER_SUBDIR_RESCAN = 0x80,
        F_LOCAL_SUBDIR_RESCAN_STAT = 0x100,
        F_SERVER_SUBDIR_RESCAN_STAT = 0x200,
        F_CONFLICT = 0x400,
        F_MADE_HERE = 0x1000,
        // A local change of a file that a server removal of it met in the queue, where the
        // change won: if it turns out to change nothing (the content is still the synced one),
        // the server's removal is carried out instead of being lost.
        F_SERVER_REMOVED = 0x2000,
    };
    // Any of the four sub-folder rescan bits.
    static constexpr uint32_t F_SUBDIR_RESCAN_MASK = 0x3C0;

    Type m_type = EV_EMPTY;
    uint32_t m_mode = 0;
    uint64_t m_sync_id = 0; // server events; 0 for local ones; MAX_SYNC_ID: forced download
    uint64_t m_max_id = 0;
    uint64_t m_data_size = 0;
    uint32_t m_time = 0; // modification time, seconds since 1970
    ustring m_data_hash;
    ustring m_path; // session-relative, begins with "/"; "/" is the session folder
    ustring m_opt;  // EV_RENAME: the new path; empty otherwise
    ustring m_mac_attr_hash;
    uint64_t m_mac_attr_size = 0;
    uint64_t m_sess_id = 0;
    uint32_t m_exec_bit = 0;

    bool isValid() const { return m_type != EV_EMPTY; }
    bool isServerEvent() const { return (m_mode & F_SERVER) != 0; }
    bool isLocalEvent() const { return !isServerEvent(); }
    bool isDir() const { return (m_mode & F_DIR) != 0; }
    bool isFile() const { return !isDir(); }
    bool isExpand() const { return (m_mode & F_EXPAND) != 0; }
    bool isRescan() const { return (m_mode & F_RESCAN) != 0; }
    bool isMerge() const { return (m_mode & F_MERGE) != 0; }
    bool isConflict() const { return (m_mode & F_CONFLICT) != 0; }
    bool isMadeHere() const { return (m_mode & F_MADE_HERE) != 0; }
    bool isSubDirRescan() const { return (m_mode & F_SUBDIR_RESCAN_MASK) != 0; }
    bool isLocalSubDirRescan() const { return (m_mode & F_LOCAL_SUBDIR_RESCAN) != 0; }
    bool isServerSubDirRescan() const { return (m_mode & F_SERVER_SUBDIR_RESCAN) != 0; }
    bool isLocalSubDirRescanWithStat() const { return (m_mode & F_LOCAL_SUBDIR_RESCAN_STAT) != 0; }
    bool isServerSubDirRescanWithStat() const {
        return (m_mode & F_SERVER_SUBDIR_RESCAN_STAT) != 0;
    }

    void setServerEvent() { m_mode |= F_SERVER; }
    void setDir() { m_mode |= F_DIR; }
    void setFile() { m_mode &= ~static_cast<uint32_t>(F_DIR); }
    void setExpand() { m_mode |= F_EXPAND; }
    void setRescan() { m_mode |= F_RESCAN; }
    void setMerge() { m_mode |= F_MERGE; }
    void setConflict() { m_mode |= F_CONFLICT; }
    void setMadeHere() { m_mode |= F_MADE_HERE; }
    void setLocalSubDirRescan() { m_mode |= F_LOCAL_SUBDIR_RESCAN; }
    void setServerSubDirRescan() { m_mode |= F_SERVER_SUBDIR_RESCAN; }
    void setLocalSubDirRescanWithStat() { m_mode |= F_LOCAL_SUBDIR_RESCAN_STAT; }
    void setServerSubDirRescanWithStat() { m_mode |= F_SERVER_SUBDIR_RESCAN_STAT; }

    // The one-line form every log line that shows an event uses, for example
    //   Event<EV_MODIFY>: [0] /docs/a.txt (local,file) size = 12, hash = abc
    //   Event<EV_RENAME>: from '/a', to '/b' size = 0, hash =
    ustring toString() const;
    // The name toString prints for a type ("EV_ADD" for EV_CREATE; "EV_UNKNOWN" out of range).
    static const char* typeName(Type type);

    // Back to the default state: EV_EMPTY, every number 0, every string empty.
    void clear() { *this = Event(); }
    void swap(Event& other) noexcept;
};
