// The filter database's creation script, and its openers' names for the shared private-file and
// script steps of core/sql_db.h. Constant text and stateless helpers; callers own connections.
// Thread-safe: no state; each call works on the caller's own connection.
#pragma once

#include "core/ustring.h"

struct sqlite3;

// Creates every table and index of the filter database (IF NOT EXISTS) and its 'version' 2
// row, in one transaction that ends with the script's final "COMMIT;". Whitespace between
// tokens carries no meaning.
extern const char kFilterDBCreateScript[];

// sqldb::preparePrivateFile: the file exists and is 0600 (with its -wal, -shm and -journal)
// before SQLite opens it. 0, or the errno of the failure.
[[nodiscard]] int PrepareFilterDBFile(const ustring& path);

// sqldb::runCreationScript: a multi-statement script whose failure inside a transaction rolls
// the transaction back, so a failure leaves the file as it was. SQLite's result code; on failure
// *errmsg holds the reason (the caller frees it with sqlite3_free), else null.
[[nodiscard]] int RunFilterDBScript(sqlite3* db, const char* sql, char** errmsg);
