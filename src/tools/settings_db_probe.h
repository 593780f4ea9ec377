// IsSettingsDatabase: whether a file is a settings database (sys.sqlite) before anything is
// done on its behalf. Opened read-only, so an empty file or one of another kind is never given
// a settings layout.
// A free function without state. Thread-safe.
#pragma once

#include "core/ustring.h"

#include <string>

// True when path is an SQLite database holding the settings tables (connection_table,
// session_table, system_table). Otherwise false with why set ("not a database", "holds no
// session_table", ...). Nothing is created or written, not even a journal.
[[nodiscard]] bool IsSettingsDatabase(const ustring& path, std::string& why);
