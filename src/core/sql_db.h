// SQLite helpers every database wrapper shares: bound values, one-shot statements, the reset of
// cached statements, the transaction guard, the private-file opener and the script runners.
// Callers own the connections and statements; a helper object lives within one call.
// Not thread-safe: callers use them only on their own connection, under their own lock.
#pragma once

#include "core/ustring.h"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace sqldb {

// Where a helper logs what it cannot hand back (a failed ROLLBACK, BEGIN or COMMIT): the
// caller's log component and the module name that begins the line's text.
struct SqlLog {
    const char* tag;
    const char* name;
};

// One value bound to a parameter: an integer (ids, flags, sizes) or a text. Every value
// reaches SQLite as a bound parameter, never spliced into the statement text. A text is
// referred to, not copied: bind it before the text it came from goes (within the call that
// builds the argument list, as every caller does).
class SqlArg {
public:
    template <std::integral T> SqlArg(T value) : m_int(static_cast<int64_t>(value)) {}
    SqlArg(const std::string& text) : m_is_text(true), m_text(text) {}
    SqlArg(const ustring& text) : m_is_text(true), m_text(text.str()) {}
    SqlArg(const char* text) : m_is_text(true), m_text(text != nullptr ? text : "") {}

    // SQLite's result of binding the value to parameter index of st.
    int bindTo(sqlite3_stmt* st, int index) const;

private:
    bool m_is_text = false;
    int64_t m_int = 0;
    std::string_view m_text;
};

// Binds args to parameters 1..N of st (texts as copies, so an empty text is '' and never
// NULL). SQLITE_OK, or the first failure's code.
int bindArgs(sqlite3_stmt* st, std::initializer_list<SqlArg> args);

// A column of the current row as text; NULL reads as empty.
std::string columnText(sqlite3_stmt* st, int col);

// The outcome of a write: SQLite's result code (SQLITE_OK on success), its error text, and the
// number of rows the statement changed.
struct SqlResult {
    int rc = 0;
    std::string message;
    int changes = 0;
    bool ok() const;
};

// A prepared statement with its values bound; finalised on destruction. For statements run
// once; hot paths keep their statements prepared and use SqlResetGuard instead.
class SqlStatement {
public:
    SqlStatement(sqlite3* db, const char* sql, std::initializer_list<SqlArg> args = {});
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // SQLITE_OK when the statement was prepared and every value bound.
    int prepareResult() const { return m_prepare_rc; }
    // The error text of a failed preparation or step.
    const std::string& message() const { return m_message; }
    // SQLITE_ROW, SQLITE_DONE or an error (also when preparation failed).
    int step();
    // Steps to the end, handing every row to on_row(const SqlStatement&). SQLITE_DONE, or the
    // code of the failing step (or preparation); the rows before a failure were handed over.
    template <typename OnRow> int eachRow(OnRow&& on_row) {
        int rc;
        while ((rc = step()) == kRow) {
            on_row(static_cast<const SqlStatement&>(*this));
        }
        return rc;
    }
    sqlite3_stmt* get() const { return m_stmt; }

    // Column readers of the current row; a NULL text reads as empty.
    std::string text(int col) const { return columnText(m_stmt, col); }
    int64_t int64(int col) const;
    int int32(int col) const;
    bool isNull(int col) const;

private:
    static constexpr int kRow = 100; // SQLITE_ROW, without sqlite3.h in this header
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    int m_prepare_rc = 0;
    std::string m_message;
};

// Prepares, binds and runs one statement to its end.
SqlResult execSql(sqlite3* db, const char* sql, std::initializer_list<SqlArg> args = {});

// Resets a cached statement and clears its bindings when the scope ends.
class SqlResetGuard {
public:
    explicit SqlResetGuard(sqlite3_stmt* st) : m_st(st) {}
    ~SqlResetGuard();
    SqlResetGuard(const SqlResetGuard&) = delete;
    SqlResetGuard& operator=(const SqlResetGuard&) = delete;

private:
    sqlite3_stmt* m_st;
};

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless commit() succeeded, so a
// failure anywhere leaves no half-change and no open transaction for the next writer. Failed
// BEGIN, COMMIT and ROLLBACK are logged under log.
class SqlTransaction {
public:
    SqlTransaction(sqlite3* db, const SqlLog& log);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    bool isOpen() const { return m_open; }
    // The result of BEGIN.
    const SqlResult& begun() const { return m_begin; }
    // COMMIT; a COMMIT that fails (busy, disk full) is rolled back. Its result; a transaction
    // that is not open gives SQLITE_MISUSE.
    SqlResult commit();
    // Ends the transaction by the result of its body: commits an ok body (giving the body's
    // result, or COMMIT's failure), rolls back a failed one (giving the body's result).
    SqlResult finish(SqlResult body);

private:
    void rollback();
    sqlite3* m_db;
    SqlLog m_log;
    SqlResult m_begin;
    bool m_open = false;
};

// Rolls back an open transaction (no-op when none is open); a failure is logged under log.
void rollbackIfOpen(sqlite3* db, const SqlLog& log);

// Makes sure the database file exists as a private file (0600) before SQLite opens it, so its
// -journal, -wal and -shm files, which SQLite creates with the database file's mode, are
// private too. An existing file and its leftover companions lose group and other bits.
// 0, or the errno of the failure (the file cannot be created, e.g. a missing folder).
[[nodiscard]] int preparePrivateFile(const std::string& path);

// Opens (creating when missing) a private database file (preparePrivateFile) and sets the busy
// time-out. SQLite's result code (SQLITE_CANTOPEN when the file cannot be created or opened);
// *out is set only on success; message receives the reason on failure.
int openPrivateDatabase(const std::string& path, int busy_timeout_ms, sqlite3** out,
                        std::string& message);

// sqlite3_exec of one or more statements. SQLite's result code; message set on failure.
int execScript(sqlite3* db, const char* sql, std::string& message);

// execScript of a creation or update script; when it fails inside a transaction the
// transaction is rolled back (logged under log if that fails too), so a failure leaves the
// file as it was.
int runCreationScript(sqlite3* db, const char* script, std::string& message, const SqlLog& log);

// The rows strictly below a folder are those whose path p has lo < p < hi (byte-wise, BINARY
// collation): lo is the folder and "/", hi the folder and "0", the byte after "/". No wildcard
// can widen it and the path index serves it. For "/" every path but "/".
struct SubtreeRange {
    explicit SubtreeRange(const ustring& folder);
    std::string lo;
    std::string hi;
};

} // namespace sqldb
