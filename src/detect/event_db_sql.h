// The event database's log component and label, shared by its sources.
// Constants; nothing to own.
// Read from any thread under FileEventDB::m_dbMutex or without a lock (they never change).
#pragma once

#include "core/sql_db.h"

namespace eventdb {

inline constexpr const char* kTag = "event_db_debug";
inline constexpr sqldb::SqlLog kLog{kTag, "event-db"};

} // namespace eventdb
