// A sync session's local environment: its folder P under the data folder with the event
// database's folder and the three rule files, the filter database's white-list row, and the
// check that tells a broken event database from one that is only busy.
// Free functions without state; the daemon manager calls them on its own thread.
// Thread-safe: no shared state; SQLite's locks order the check against the daemon's writes.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/ustring.h"

#include <chrono>
#include <cstdint>

// What the event-database check found.
enum class EventDbState {
    kSound,      // "ok"
    kBroken,     // size 0, not a database, malformed, or an integrity answer other than "ok"
    kUnexamined, // busy, locked, unreadable or otherwise not examinable: never removed
};

// Opens the file read-only and runs PRAGMA integrity_check under the busy time-out.
EventDbState DBIntegrityCheck(const ustring& db_path,
                              std::chrono::milliseconds busy_timeout = std::chrono::seconds(5));

struct SessionEnvPlaces {
    ustring home;    // H
    ustring app_dir; // A: the templates are A/../conf/*.filter
};

// Prepares the environment of info.session_id:
//  1. P/db is removed only when its event database is broken (kBroken); one not examinable is
//     kept and logged.
//  2. The sync folder is created (one level) when create_sync_folder, then info.sync_folder
//     becomes its canonical form.
//  3. P, P/conf and P/db exist; each missing rule file is copied from its template (an existing
//     one, the user's, is never replaced).
//  4. The white-list row "*" of the session is in the filter database (once).
// 0; -1 when the sync folder is missing afterwards (logged), the rest prepared all the same.
int PrepareSessionEnv(SessionInfo& info, const SessionEnvPlaces& places, bool create_sync_folder);

// Deletes the session's row and its folder P with everything in it. 0, or -1 (logged).
[[nodiscard]] int RemoveSessionEnv(uint64_t session_id, const ustring& home);
