// The filter database's creation script and the steps its openers share (private file, rollback).
// Constant text and stateless helpers; the callers own their connections.
// Thread-safe: no state; each call works on the caller's own connection.
#pragma once

#include "core/ustring.h"

struct sqlite3;

// Creates every table and index of the filter database (IF NOT EXISTS) and its 'version' 2
// row, in one transaction that ends with the script's final "COMMIT;". Whitespace between
// tokens carries no meaning.
extern const char kFilterDBCreateScript[];

// Makes sure the database file exists as a private file (0600) before SQLite opens it, so that
// its -wal and -shm files, which SQLite creates with the database file's mode, are private too.
// An existing file, and its -wal, -shm and -journal files, lose any group and other bits.
// 0, or the errno of the failure (the file cannot be created, e.g. a missing folder).
[[nodiscard]] int PrepareFilterDBFile(const ustring& path);

// sqlite3_exec of a multi-statement script; when it fails inside a transaction the transaction
// is rolled back, so a failure leaves the file as it was. SQLite's result code; *errmsg as
// sqlite3_exec sets it (the caller frees it with sqlite3_free).
[[nodiscard]] int RunFilterDBScript(sqlite3* db, const char* sql, char** errmsg);
