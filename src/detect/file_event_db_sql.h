// What the parts of FileEventDB (file_event_db.cpp, file_event_db_recycle.cpp,
// file_event_db_flight.cpp) share: the statement texts two of them run, the column reader and
// the clock their rows are dated by. Constants and free functions; no state.
// Called only under FileEventDB's m_dbMutex, on the connection it guards.
#pragma once

#include "core/sql_db.h"
#include "core/ustring.h"

#include <sqlite3.h>

#include <cstdint>
#include <ctime>

namespace fileeventdb {

// Removes a path (?1) and its subtree, the byte range (?2, ?3). One constant, so the
// statement cache (keyed by the text's address) prepares it once for both users.
inline constexpr char kRemoveSubtree[] =
    "DELETE FROM event_table WHERE path = ?1 OR (path > ?2 AND path < ?3);";

// A text column as a ustring; NULL reads as empty.
inline ustring columnText(sqlite3_stmt* stmt, int col) {
    return ustring(sqldb::columnText(stmt, col));
}

// Now, in seconds since 1970: the date of recycle entries and upload records.
inline uint64_t nowSeconds() {
    return static_cast<uint64_t>(std::time(nullptr));
}

} // namespace fileeventdb
