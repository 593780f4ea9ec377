// Statements are prepared with sqlite3_prepare_v2 and every value is bound as a copy
// (SQLITE_TRANSIENT). Transactions are IMMEDIATE: the write lock is taken at BEGIN, so a busy
// database fails (or waits out the busy time-out) there and never half-way through a change.
#include "core/sql_db.h"

#include "core/logger.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sqldb {

namespace {

constexpr mode_t kPrivateMode = S_IRUSR | S_IWUSR;

// Drops group and other bits of an existing file; a missing one is left missing.
void tighten(const std::string& path, const SqlLog& log) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(path.c_str(), kPrivateMode) != 0) {
        ORV_LOG(Logger::L_WARNING, log.tag, "[WARNING] sql(%d): %s: chmod 0600 '%s': %s\n",
                log.name, path.c_str(), std::strerror(errno));
    }
}

// Copies the text, so the caller still has to release error with sqlite3_free. The generic text
// for rc stands in when sqlite3_exec supplied none.
std::string execError(int rc, char* error) {
    return error != nullptr ? std::string(error) : std::string(sqlite3_errstr(rc));
}

} // namespace

// ---- Values and statements --------------------------------------------------------------------

int SqlArg::bindTo(sqlite3_stmt* st, int index) const {
    return m_is_text ? sqlite3_bind_text(st, index, m_text.data(), static_cast<int>(m_text.size()),
                                         SQLITE_TRANSIENT)
                     : sqlite3_bind_int64(st, index, m_int);
}

int bindArgs(sqlite3_stmt* st, std::initializer_list<SqlArg> args) {
    // SQLite numbers parameters from 1, so the first argument goes to ?1. Binding stops at the
    // first failure and returns its code.
    int index = 1;
    for (const SqlArg& arg : args) {
        if (const int rc = arg.bindTo(st, index); rc != SQLITE_OK) {
            return rc;
        }
        ++index;
    }
    return SQLITE_OK;
}

// A NULL column comes back as an empty string; isNull() tells the two apart. The text is fetched
// before its byte count, because sqlite3_column_text may convert the value and the count must
// describe the converted form. Using the count keeps embedded NUL bytes.
std::string columnText(sqlite3_stmt* st, int col) {
    const unsigned char* text = sqlite3_column_text(st, col);
    if (text == nullptr) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(st, col)));
}

bool SqlResult::ok() const {
    return rc == SQLITE_OK;
}

// Errors are stored rather than thrown: a failed prepare or bind stays in m_prepare_rc, and step()
// returns it without running anything.
SqlStatement::SqlStatement(sqlite3* db, const char* sql, std::initializer_list<SqlArg> args)
    : m_db(db) {
    if (db == nullptr) {
        m_prepare_rc = SQLITE_MISUSE;
        m_message = "the database is not open";
        return;
    }
    m_prepare_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    if (m_prepare_rc == SQLITE_OK) {
        m_prepare_rc = bindArgs(m_stmt, args);
    }
    if (m_prepare_rc != SQLITE_OK) {
        // Copied now, because the connection's message is replaced by later calls on the same
        // handle.
        m_message = sqlite3_errmsg(db);
    }
}

SqlStatement::~SqlStatement() {
    // Also right after a failed prepare, since finalizing a null statement does nothing.
    sqlite3_finalize(m_stmt);
}

int SqlStatement::step() {
    // Ties the class's own row constant to SQLite's value, so callers can compare step() results
    // with kRow.
    static_assert(kRow == SQLITE_ROW);
    if (m_prepare_rc != SQLITE_OK) {
        return m_prepare_rc;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        m_message = sqlite3_errmsg(m_db);
    }
    return rc;
}

int64_t SqlStatement::int64(int col) const {
    return sqlite3_column_int64(m_stmt, col);
}

int SqlStatement::int32(int col) const {
    return sqlite3_column_int(m_stmt, col);
}

bool SqlStatement::isNull(int col) const {
    return sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
}

// Runs one statement to its end and discards any rows it yields. Failures of prepare, bind and
// step all arrive in the same result, with the code and message of the step that failed.
SqlResult execSql(sqlite3* db, const char* sql, std::initializer_list<SqlArg> args) {
    SqlResult result;
    SqlStatement st(db, sql, args);
    if (st.prepareResult() != SQLITE_OK) {
        result.rc = st.prepareResult();
        result.message = st.message();
        return result;
    }
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        result.rc = rc;
        result.message = st.message();
        return result;
    }
    // SQLite keeps this count from the latest INSERT, UPDATE or DELETE, so it is meaningful only
    // when the statement was one of those.
    result.changes = sqlite3_changes(db);
    return result;
}

// Makes a reused statement ready for its next run. The reset ends the current execution but keeps
// the bound values, so these are cleared separately.
SqlResetGuard::~SqlResetGuard() {
    if (m_st != nullptr) {
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
    }
}

// ---- Transactions -----------------------------------------------------------------------------

SqlTransaction::SqlTransaction(sqlite3* db, const SqlLog& log) : m_db(db), m_log(log) {
    // SQLite refuses a BEGIN inside an open transaction. In that case m_open stays false, and this
    // object's destructor leaves the outer transaction alone.
    m_begin = execSql(db, "BEGIN IMMEDIATE;");
    if (!m_begin.ok()) {
        ORV_LOG(Logger::L_ERR, m_log.tag, "[ERROR] sql(%d): %s: BEGIN failed: [%d] %s\n",
                m_log.name, m_begin.rc, m_begin.message.c_str());
        return;
    }
    m_open = true;
}

SqlTransaction::~SqlTransaction() {
    if (m_open) {
        rollback();
    }
}

SqlResult SqlTransaction::commit() {
    if (!m_open) {
        // When BEGIN had failed, its message is passed on, so the caller sees the real cause along
        // with the misuse code.
        SqlResult closed;
        closed.rc = SQLITE_MISUSE;
        closed.message = m_begin.ok() ? "the transaction has ended" : m_begin.message;
        return closed;
    }
    SqlResult result = execSql(m_db, "COMMIT;");
    if (!result.ok()) {
        ORV_LOG(Logger::L_ERR, m_log.tag, "[ERROR] sql(%d): %s: COMMIT failed: [%d] %s\n",
                m_log.name, result.rc, result.message.c_str());
        rollback(); // a failed COMMIT leaves the transaction open
        return result;
    }
    m_open = false;
    return result;
}

// Ends the transaction according to the outcome of the work: a failed body is rolled back and its
// own error returned. After a good commit the body's result is returned rather than the COMMIT's,
// which keeps its change count.
SqlResult SqlTransaction::finish(SqlResult body) {
    if (!body.ok()) {
        if (m_open) {
            rollback();
        }
        return body;
    }
    SqlResult committed = commit();
    return committed.ok() ? body : committed;
}

void SqlTransaction::rollback() {
    // Cleared first, so the destructor does not attempt a second rollback, whatever the outcome of
    // this one.
    m_open = false;
    rollbackIfOpen(m_db, m_log);
}

void rollbackIfOpen(sqlite3* db, const SqlLog& log) {
    // SQLite rolls back by itself on some errors, such as a full disk, and a ROLLBACK sent after
    // that would fail. A non-zero autocommit flag means no transaction is open.
    if (db == nullptr || sqlite3_get_autocommit(db) != 0) {
        return; // none open, or SQLite already ended it
    }
    char* error = nullptr;
    const int rc = sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, log.tag, "[ERROR] sql(%d): %s: ROLLBACK failed: [%d] %s\n", log.name,
                rc, execError(rc, error).c_str());
    }
    sqlite3_free(error);
}

// ---- Files and scripts ------------------------------------------------------------------------

int preparePrivateFile(const std::string& path) {
    // The mode applies only when this call creates the file; an existing file keeps its bits until
    // tighten() below. Creating it here gives it private permissions before SQLite opens it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateMode);
    if (fd < 0) {
        return errno != 0 ? errno : EIO;
    }
    ::close(fd);
    const SqlLog log{"sql_db_debug", "private-file"};
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        tighten(path + suffix, log);
    }
    return 0;
}

// On success the caller owns the connection in *out and must close it. On failure *out is not
// written and message holds the reason.
int openPrivateDatabase(const std::string& path, int busy_timeout_ms, sqlite3** out,
                        std::string& message) {
    if (path.empty()) {
        message = "empty path";
        return SQLITE_CANTOPEN;
    }
    if (const int err = preparePrivateFile(path); err != 0) {
        message = std::strerror(err);
        return SQLITE_CANTOPEN;
    }
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. Its message has to be read
        // before the close, and the close is still needed to release it.
        message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return rc;
    }
    // Set before any script: it may meet another process's lock.
    sqlite3_busy_timeout(db, busy_timeout_ms);
    *out = db;
    return SQLITE_OK;
}

int execScript(sqlite3* db, const char* sql, std::string& message) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        message = execError(rc, error);
    }
    // The message buffer was allocated by SQLite and needs its own free function; null is
    // accepted.
    sqlite3_free(error);
    return rc;
}

int runCreationScript(sqlite3* db, const char* script, std::string& message, const SqlLog& log) {
    const int rc = execScript(db, script, message);
    if (rc != SQLITE_OK) {
        // A script with its own BEGIN that fails part-way would leave the transaction open on the
        // connection, and the next BEGIN would be refused.
        rollbackIfOpen(db, log);
    }
    return rc;
}

// ---- Subtree ranges ---------------------------------------------------------------------------

SubtreeRange::SubtreeRange(const ustring& folder) {
    // "/" is the session folder: its subtree is every path that begins with "/".
    lo = folder.str() == "/" ? std::string("/") : folder.str() + "/";
    // In byte order '0' comes directly after '/', so the paths p with lo <= p < hi are exactly
    // those that begin with lo. For "/a" the bounds are "/a/" and "/a0": "/a/b" is inside, while
    // "/a.b" and "/ab" are outside, and so is "/a" itself.
    hi = lo;
    hi.back() = '0';
}

} // namespace sqldb
