// What the two halves of FileEventDB (file_event_db.cpp, file_event_db_recycle.cpp) share: the
// statement texts both run and the column reader. Constants and a free function; no state.
// Called only under FileEventDB's m_dbMutex, on the connection it guards.
#pragma once

#include "core/sql_db.h"
#include "core/ustring.h"

#include <sqlite3.h>

namespace fileeventdb {

// Removes a path (?1) and its subtree, the byte range (?2, ?3). One constant, so the
// statement cache (keyed by the text's address) prepares it once for both users.
inline constexpr char kRemoveSubtree[] =
    "DELETE FROM event_table WHERE path = ?1 OR (path > ?2 AND path < ?3);";

// A text column as a ustring; NULL reads as empty.
inline ustring columnText(sqlite3_stmt* stmt, int col) {
    return ustring(sqldb::columnText(stmt, col));
}

} // namespace fileeventdb
