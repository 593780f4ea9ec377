// A sync session's local environment: its folder P under the data folder with the event
// database's folder and the three rule files, the filter database's white-list row, and the
// check that tells a broken event database from one that is only busy.
// Free functions without state; the daemon manager calls them on its own thread.
// Thread-safe: no shared state; SQLite's locks order the check against the daemon's writes.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/ustring.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

// What the event-database check found.
enum class EventDbState {
    kSound,      // "ok"
    kBroken,     // size 0, not a database, malformed, or an integrity answer other than "ok"
    kUnexamined, // busy, locked, unreadable or otherwise not examinable: never removed
};

// Opens the file read-only and runs PRAGMA integrity_check under the busy time-out.
EventDbState DBIntegrityCheck(const ustring& db_path,
                              std::chrono::milliseconds busy_timeout = std::chrono::seconds(5));

// What stands at a sync folder's own name. A link there is never followed, whatever it points
// to (even the moved folder itself): the folder the session was added with has gone. Links in
// the folders above it are followed.
enum class SyncFolderShape {
    kFolder,   // a folder, not a link
    kMissing,  // nothing (or the path cannot be looked at)
    kReplaced, // a link, a file or anything else that is not a folder
};
SyncFolderShape LookAtSyncFolder(const ustring& sync_folder);

// How a sync folder looks from outside, to tell whether it changed since: its device and inode
// (another folder in its place, a disk mounted on it), its modification and change times
// (something put in or taken out), and whether it holds anything besides the client's working
// folder.
struct SyncFolderLook {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;
    bool empty = false;
    bool operator==(const SyncFolderLook&) const = default;
};
// The look of the folder standing at the name (a link there is not followed); none when no
// folder stands there or it cannot be listed.
std::optional<SyncFolderLook> LookIntoSyncFolder(const ustring& sync_folder);

struct SessionEnvPlaces {
    ustring home;    // H
    ustring app_dir; // A: the templates are A/../conf/*.filter
};

// Prepares the environment of info.session_id:
//  1. P/db is removed only when its event database is broken (kBroken); one not examinable is
//     kept and logged.
//  2. The sync folder is created (one level) when create_sync_folder; when a folder (not a link)
//     stands at its name, info.sync_folder becomes its canonical form (links above it resolved).
//  3. P, P/conf and P/db exist; each missing rule file is copied from its template (an existing
//     one, the user's, is never replaced).
//  4. The white-list row "*" of the session is in the filter database (once).
// 0; -1 when the sync folder is missing or replaced afterwards (logged), the rest prepared all
// the same.
int PrepareSessionEnv(SessionInfo& info, const SessionEnvPlaces& places, bool create_sync_folder);

// Deletes the session's row and its folder P with everything in it. 0, or -1 (logged).
[[nodiscard]] int RemoveSessionEnv(uint64_t session_id, const ustring& home);
