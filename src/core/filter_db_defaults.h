// InsertWhiteListDBDefaultValue: creates the filter database and a session's default "*" row.
// A free function; it opens and closes its own connection on every call.
// Thread-safe: no shared state; SQLite's file locking serialises it with the daemon's writes.
#pragma once

#include "core/ustring.h"

#include <cstdint>

// Runs the creation script with the session's row added before its final COMMIT, all in one
// transaction (a failure rolls everything back). Idempotent: a second call for the same session
// changes nothing. The file is private (0600). 0, or -1 (logged).
[[nodiscard]] int InsertWhiteListDBDefaultValue(const ustring& filter_db_path, uint64_t sess_id);
