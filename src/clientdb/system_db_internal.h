// Helpers shared by the sources of SystemDB: the log tag, the open check, failure lines, the row
// readers and the stored form of session folders.
// Stateless; nothing here outlives a call.
// Called under SystemDB's m_dbMutex (the open check) or without any lock (the folder helpers).
#pragma once

#include "core/sql_db.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>

namespace clientdb {

using sqldb::execSql;
using sqldb::SqlArg;
using sqldb::SqlResult;
using sqldb::SqlStatement;
using sqldb::SqlTransaction;

inline constexpr const char* kSystemDBTag = "system_db_debug";
inline constexpr sqldb::SqlLog kSystemDBLog{kSystemDBTag, "system-db"};
inline constexpr int kBusyTimeoutMs = 300000; // other processes (wdclean, migration) share files

// True when db is open; otherwise logs that op ran on a closed database.
bool systemDBOpen(sqlite3* db, const char* op);

// "<op> fail ret = <code> <message>" at ERROR.
void logSystemDBFailure(const char* op, int rc, const std::string& message);

// "<op>: sqlite3_prepare_v2: <message> (<code>)" at ERROR.
void logSystemDBPrepare(const char* op, const SqlStatement& st);

// "sqlite3_step: [<code>] <message>" at ERROR.
void logSystemDBStep(int rc, const SqlStatement& st);

// Takes mutex, then checks the connection db (read under the lock) and runs fn(db); failure
// when the database is not open.
template <typename Result, typename Fn>
Result withOpenDB(std::mutex& mutex, sqlite3* const& db, const char* op, Result failure, Fn&& fn) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!systemDBOpen(db, op)) {
        return failure;
    }
    return fn(db);
}

// Runs a read and hands its first row to on_row: 1 with a row, 0 without, -1 on failure
// (logged as op).
template <typename OnRow>
int readFirstRow(sqlite3* db, const char* op, const char* sql, std::initializer_list<SqlArg> args,
                 OnRow&& on_row) {
    SqlStatement st(db, sql, args);
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        on_row(st);
        return 1;
    }
    if (rc == SQLITE_DONE) {
        return 0;
    }
    logSystemDBFailure(op, rc, st.message());
    return -1;
}

// Runs a read and hands every row to on_row: 0, or -1 when preparation ("<op>:
// sqlite3_prepare_v2") or a step ("sqlite3_step") fails, logged; the rows before a failed step
// were handed over.
template <typename OnRow>
int readRows(sqlite3* db, const char* op, const char* sql, std::initializer_list<SqlArg> args,
             OnRow&& on_row) {
    SqlStatement st(db, sql, args);
    if (st.prepareResult() != SQLITE_OK) {
        logSystemDBPrepare(op, st);
        return -1;
    }
    const int rc = st.eachRow(on_row);
    if (rc != SQLITE_DONE) {
        logSystemDBStep(rc, st);
        return -1;
    }
    return 0;
}

// In one transaction: runs update_sql, then select_sql, whose first column of the first row
// becomes id, then also (when given; its failure undoes the rest). A selection without rows
// gives SQLITE_NOTFOUND and changes nothing.
SqlResult updateAndReadId(sqlite3* db, const char* update_sql,
                          std::initializer_list<SqlArg> update_args, const char* select_sql,
                          std::initializer_list<SqlArg> select_args, uint64_t& id,
                          const std::function<SqlResult()>& also = nullptr);

// Runs one write (the caller holds the mutex and has checked the connection). 0, or -1 logged
// as "<op> fail ret = ...".
int runWrite(sqlite3* db, const char* op, const char* sql, std::initializer_list<SqlArg> args);

// Runs one write meant to change the row with the given id (the caller holds the mutex and has
// checked the connection). 0, or -1 with a log line when it fails or no row has the id.
int runSingleRowWrite(sqlite3* db, const char* op, uint64_t id, const char* sql,
                      std::initializer_list<SqlArg> args);

// The stored form of a session folder: the folder with one "/" appended.
std::string storedFolder(const std::string& folder);
// A stored folder back to the record's form: one trailing "/" dropped ("//" gives "/", "/"
// gives the empty folder).
std::string folderFromStored(const std::string& stored);
// The prefix a folder (record or stored form) puts in front of every path inside it: trailing
// "/" removed, one "/" appended; the root and the empty folder give "/".
std::string folderPrefix(const std::string& folder);
// Whether the folder (record or stored form) contains path: folderPrefix(folder) is a byte-wise
// prefix of path.
bool folderContains(const std::string& folder, const std::string& path);

} // namespace clientdb
