// FileStatusDB: every read and bulk call opens the remembered file, sets WAL and the busy
// time-out, runs one statement with bound parameters and closes; the row writes share one
// connection kept open, with its prepared statements, until the path is forgotten or a write
// fails. Paths are matched exactly and case-sensitively; "below a folder" is the byte range
// (P + "/", P + "0"), so "_", "%" and "*" in a path are plain characters. A statement that
// fails is an error result, never 0.
#include "detect/file_status_db.h"

#include "core/logger.h"
#include "core/sql_db.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

std::mutex FileStatusDB::s_pathMutex;
ustring FileStatusDB::m_fstatDBPath;

using sqldb::SqlArg;
using sqldb::SqlStatement;

namespace {

const ustring kTag("fstat_db_debug");

const char kCreateTable[] =
    "PRAGMA journal_mode = WAL;PRAGMA synchronous = OFF; CREATE TABLE IF NOT EXISTS fstatinfo ("
    "id   INTEGER PRIMARY KEY AUTOINCREMENT, "
    "path text unique NOT NULL, "
    "fileType integer NOT NULL, "
    "syncStatus integer NOT NULL);";
const char kCreateIndex[] = "CREATE INDEX IF NOT EXISTS fstatinfo_path_idx on fstatinfo(path);";
const char kPragmas[] = "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF;";

// One connection for one call; closed on every path out.
class Connection {
public:
    // pragmas: run kPragmas after opening (the write and read operations do).
    Connection(const ustring& path, bool pragmas) {
        if (path.empty()) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] fstat-db(%d): fstat-db path is not set.\n");
            m_rc = SQLITE_MISUSE;
            return;
        }
        // Never create the file here: only initialize does, with the table in it.
        m_rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        if (m_rc != SQLITE_OK) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] fstat-db(%d): open db failed. db-path:[%s] errCode:[%d] "
                    "errmsg:[%s]\n",
                    path.c_str(), m_rc,
                    m_db != nullptr ? sqlite3_errmsg(m_db) : sqlite3_errstr(m_rc));
            return;
        }
        // Before the pragmas: another connection may hold the lock already.
        sqlite3_busy_timeout(m_db, FileStatusDB::kBusyTimeoutMs);
        if (pragmas) {
            std::string message;
            m_rc = sqldb::execScript(m_db, kPragmas, message);
            if (m_rc != SQLITE_OK) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] fstat-db(%d): sqlite3_exec error. errCode:(%d) error:[%s]\n", m_rc,
                        message.c_str());
            }
        }
    }
    ~Connection() {
        for (const auto& [sql, st] : m_statements) {
            sqlite3_finalize(st);
        }
        if (m_db != nullptr) {
            sqlite3_close(m_db);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return m_rc == SQLITE_OK; }
    sqlite3* db() const { return m_db; }

    // The statement of sql (one of this file's constants), prepared on first use and kept
    // with the connection: preparing costs more than the row write itself. Null when
    // preparation fails (the reason is in sqlite3_errmsg).
    sqlite3_stmt* statement(const char* sql) {
        for (const auto& [text, st] : m_statements) {
            if (text == sql) {
                return st;
            }
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return nullptr;
        }
        m_statements.emplace_back(sql, st);
        return st;
    }

private:
    sqlite3* m_db = nullptr;
    int m_rc = SQLITE_OK;
    std::vector<std::pair<const char*, sqlite3_stmt*>> m_statements;
};

// The writers' connection, kept open between writes: opening one (with its pragmas and the
// schema read) costs far more than the write itself, and every queued or finished event writes
// a row. Reopened when the remembered path changes, and after any failure, so a file replaced
// under us is picked up as a fresh open would.
struct WriterCache {
    std::mutex lock;
    ustring path;                      // guarded by lock
    std::unique_ptr<Connection> conn;  // guarded by lock
};

WriterCache& writerCache() {
    static WriterCache cache;
    return cache;
}

// Runs one write on conn with its kept statement, its values bound by bind(st) (SQLITE_OK or
// the failing bind's code). SQLITE_DONE or the failing preparation's, binding's or step's code
// (logged).
template <typename Bind> int stepBound(Connection& conn, const char* sql, Bind bind) {
    sqlite3_stmt* st = conn.statement(sql);
    int rc = SQLITE_ERROR;
    if (st != nullptr) {
        const sqldb::SqlResetGuard reset(st);
        rc = bind(st);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st);
        }
    } else {
        rc = sqlite3_errcode(conn.db());
    }
    if (rc != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] fstat-db(%d): sqlite3_exec error. errCode:(%d) error:[%s]\n", rc,
                sqlite3_errmsg(conn.db()));
    }
    return rc;
}

int stepWrite(Connection& conn, const char* sql, std::initializer_list<SqlArg> args) {
    return stepBound(conn, sql, [&](sqlite3_stmt* st) { return sqldb::bindArgs(st, args); });
}

// Runs step (true: done) on the kept connection, opened with the pragmas for db_path; a failure
// drops the connection and step is tried once more on a fresh one. 0 or -1.
template <typename Step>
int onWriter(const ustring& db_path, Step step) {
    WriterCache& cache = writerCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!cache.conn || cache.path != db_path) {
            cache.conn.reset();
            auto conn = std::make_unique<Connection>(db_path, true);
            if (!conn->ok()) {
                return -1;
            }
            cache.conn = std::move(conn);
            cache.path = db_path;
        }
        if (step(*cache.conn)) {
            return 0;
        }
        cache.conn.reset();
    }
    return -1;
}

// A write: bind, step to the end. 0 or -1.
int runWrite(const ustring& db_path, const char* sql, std::initializer_list<SqlArg> args) {
    return onWriter(db_path,
                    [&](Connection& conn) { return stepWrite(conn, sql, args) == SQLITE_DONE; });
}

const char kSetMarkSql[] =
    "insert or replace into fstatinfo (id, path, fileType, syncStatus) values(NULL, ?1, ?2, ?3);";
const char kRemoveMarkSql[] = "delete from fstatinfo where path = ?;";

// Set marks go kSetRowsPerStatement rows to a statement: the statement's own cost (its start,
// the sequence row of the id, its end) is then paid once for all of them. The rows of one
// statement are inserted in their order, each replacing a row of its path as a statement of
// its own would, so the table ends the same, ids included.
constexpr size_t kSetRowsPerStatement = 50;

const char* setRowsSql() {
    static const std::string sql = [] {
        std::string text =
            "insert or replace into fstatinfo (id, path, fileType, syncStatus) values";
        for (size_t i = 0; i < kSetRowsPerStatement; ++i) {
            text += i == 0 ? " (NULL, ?, ?, ?)" : ", (NULL, ?, ?, ?)";
        }
        return text + ";";
    }();
    return sql.c_str();
}

// Binds the path, file type and status of marks[0, count) to parameters 1..3*count.
int bindSetMarks(sqlite3_stmt* st, const FileStatusDB::Mark* marks, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const FileStatusInfo& info = marks[i].info;
        const int first = static_cast<int>(3 * i) + 1;
        int rc = SqlArg(info.path).bindTo(st, first);
        if (rc == SQLITE_OK) {
            rc = SqlArg(info.fileType).bindTo(st, first + 1);
        }
        if (rc == SQLITE_OK) {
            rc = SqlArg(info.syncStatus).bindTo(st, first + 2);
        }
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    return SQLITE_OK;
}

// The marks in order: each run of set marks in whole statements of kSetRowsPerStatement rows,
// its rest and every removal one by one. SQLITE_DONE or the failing step's code (logged).
int stepMarkRows(Connection& conn, const std::vector<FileStatusDB::Mark>& marks) {
    size_t i = 0;
    while (i < marks.size()) {
        if (marks[i].remove) {
            if (const int rc = stepWrite(conn, kRemoveMarkSql, {marks[i].info.path});
                rc != SQLITE_DONE) {
                return rc;
            }
            ++i;
            continue;
        }
        size_t run = i;
        while (run < marks.size() && !marks[run].remove) {
            ++run;
        }
        for (; run - i >= kSetRowsPerStatement; i += kSetRowsPerStatement) {
            const int rc = stepBound(conn, setRowsSql(), [&](sqlite3_stmt* st) {
                return bindSetMarks(st, &marks[i], kSetRowsPerStatement);
            });
            if (rc != SQLITE_DONE) {
                return rc;
            }
        }
        for (; i < run; ++i) {
            const int rc = stepBound(conn, kSetMarkSql, [&](sqlite3_stmt* st) {
                return bindSetMarks(st, &marks[i], 1);
            });
            if (rc != SQLITE_DONE) {
                return rc;
            }
        }
    }
    return SQLITE_DONE;
}

// The marks in one transaction on the kept connection. SQLITE_OK, or the failing step's code
// with the transaction rolled back.
int stepMarks(Connection& conn, const std::vector<FileStatusDB::Mark>& marks) {
    std::string message;
    if (const int rc = sqldb::execScript(conn.db(), "BEGIN IMMEDIATE;", message); rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] fstat-db(%d): cannot begin: %s (%d)\n",
                message.c_str(), rc);
        return rc;
    }
    if (const int rc = stepMarkRows(conn, marks); rc != SQLITE_DONE) {
        (void)sqldb::execScript(conn.db(), "ROLLBACK;", message);
        return rc;
    }
    const int rc = sqldb::execScript(conn.db(), "COMMIT;", message);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] fstat-db(%d): cannot commit: %s (%d)\n",
                message.c_str(), rc);
        (void)sqldb::execScript(conn.db(), "ROLLBACK;", message);
    }
    return rc;
}

// Many writes in one transaction. 0 or -1.
int runMarks(const ustring& db_path, const std::vector<FileStatusDB::Mark>& marks) {
    return onWriter(db_path,
                    [&](Connection& conn) { return stepMarks(conn, marks) == SQLITE_OK; });
}

// Closes the writers' connection (the path is forgotten or replaced).
void dropWriter() {
    WriterCache& cache = writerCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.conn.reset();
    cache.path.clear();
}

// Opens db_path (with the pragmas when asked) and runs statements without rows. 0 or -1.
int execOn(const ustring& db_path, bool pragmas, const char* sql) {
    Connection conn(db_path, pragmas);
    if (!conn.ok()) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] fstat-db(%d): FileStatusDB: failed to open database (%s)\n",
                db_path.c_str());
        return -1;
    }
    std::string message;
    const int rc = sqldb::execScript(conn.db(), sql, message);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] fstat-db(%d): FileStatusDB: sqlite3_exec: %s  (%d)\n",
                message.c_str(), rc);
    }
    return rc == SQLITE_OK ? 0 : -1;
}

void fillInfo(sqlite3_stmt* st, FileStatusInfo& info) {
    const unsigned char* path = sqlite3_column_text(st, 1);
    info.path = path != nullptr ? reinterpret_cast<const char*>(path) : "";
    info.fileType = sqlite3_column_int(st, 2);
    info.syncStatus = sqlite3_column_int(st, 3);
}

// Whether a row with syncStatus 2 exists (below prefix when one is given); false on failure.
bool anySyncing(const ustring& db_path, const std::string* prefix) {
    Connection conn(db_path, false);
    if (!conn.ok()) {
        return false;
    }
    std::string hi = prefix != nullptr ? *prefix : std::string();
    if (!hi.empty()) {
        hi.back() = '0';
    }
    SqlStatement st =
        prefix == nullptr
            ? SqlStatement(conn.db(), "select 1 from fstatinfo where syncStatus = 2 limit 1;")
            : SqlStatement(conn.db(),
                           "select 1 from fstatinfo where path >= ?1 and path < ?2 "
                           "and syncStatus = 2 limit 1;",
                           {*prefix, hi});
    const int rc = st.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] fstat-db(%d): get_table error. sql:[%s] errCode:[%d] errmsg:[%s]\n",
                sqlite3_sql(st.get()) != nullptr ? sqlite3_sql(st.get()) : "", rc,
                st.message().c_str());
        return false;
    }
    return rc == SQLITE_ROW;
}

} // namespace

ustring FileStatusDB::currentPath() {
    std::lock_guard<std::mutex> lock(s_pathMutex);
    return m_fstatDBPath;
}

FileStatusDB::FileStatusDB(const ustring& path) {
    if (initialize(path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] fstat-db(%d): FileStatusDB(%s) failed\n",
                path.c_str());
    }
}

int FileStatusDB::initialize(const ustring& path) {
    if (path.empty()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] fstat-db(%d): fstat-db path is empty.\n");
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(s_pathMutex);
        m_fstatDBPath = path;
    }
    dropWriter();
    sqlite3* db = nullptr;
    std::string message;
    if (sqldb::openPrivateDatabase(path.str(), kBusyTimeoutMs, &db, message) != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] fstat-db(%d): open db failed. db-path:[%s] errmsg:[%s]\n", path.c_str(),
                message.c_str());
        return -1;
    }
    for (const char* sql : {kCreateTable, kCreateIndex}) {
        if (sqldb::execScript(db, sql, message) != SQLITE_OK) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] fstat-db(%d): sqlite3_exec error. cmd:(%s)  error:(%s)\n", sql,
                    message.c_str());
            sqlite3_close(db);
            return -1;
        }
    }
    sqlite3_close(db);
    return 0;
}

void FileStatusDB::destroy() {
    {
        std::lock_guard<std::mutex> lock(s_pathMutex);
        m_fstatDBPath.clear();
    }
    dropWriter();
}

int FileStatusDB::removeAllEntry() {
    return execOn(currentPath(), false, "DELETE FROM fstatinfo;ANALYZE;VACUUM;");
}

int FileStatusDB::updateAllSyncingEntry() {
    return execOn(currentPath(), true, "UPDATE fstatinfo SET syncStatus = 1 WHERE syncStatus = 2");
}

int FileStatusDB::setFileSyncStat(const FileStatusInfo& info) {
    return runWrite(currentPath(), kSetMarkSql, {info.path, info.fileType, info.syncStatus});
}

int FileStatusDB::rmFileStatByPath(const ustring& path) {
    return runWrite(currentPath(), kRemoveMarkSql, {path});
}

int FileStatusDB::applyMarks(const std::vector<Mark>& marks) {
    if (marks.empty()) {
        return 0;
    }
    return runMarks(currentPath(), marks);
}

int FileStatusDB::rmFileSyncStat(const FileStatusInfo& info) {
    const std::string& p = info.path.str();
    return runWrite(currentPath(),
                    "delete from fstatinfo where path = ?1 or (path >= ?2 and path < ?3) or "
                    "(path >= ?4 and path < ?5);",
                    // "/" and "\" are followed by "0" and "]": each pair bounds the paths that
                    // continue with that separator.
                    {p, p + "/", p + "0", p + "\\", p + "]"});
}

int FileStatusDB::getFileSyncStat(const ustring& path, FileStatusInfo* info) {
    if (path.empty()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] fstat-db(%d): filepath is empty.\n");
        return -1;
    }
    if (info == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] fstat-db(%d): FileStatusInfo  is NULL.\n");
        return -1;
    }
    Connection conn(currentPath(), true);
    if (!conn.ok()) {
        return -1;
    }
    SqlStatement st(conn.db(),
                    "select id, path, fileType, syncStatus from fstatinfo where path = ?;", {path});
    *info = FileStatusInfo();
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        fillInfo(st.get(), *info);
        return 1;
    }
    if (rc == SQLITE_DONE) {
        return 0;
    }
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] fstat-db(%d): get fstat info failed. file-path:[%s] errCode:[%d] "
            "errmsg:[%s]\n",
            path.c_str(), rc, st.message().c_str());
    return -1;
}

std::unique_ptr<FileStatusInfo[]> FileStatusDB::getFileSyncStats(const ustring& dir, int start,
                                                                 int limit, int& size) {
    size = 0;
    if (dir.empty()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] fstat-db(%d): dirpath is empty.\n");
        return nullptr;
    }
    Connection conn(currentPath(), true);
    if (!conn.ok()) {
        return nullptr;
    }
    // A trailing "/" names the same folder; "/" itself lists the top level.
    std::string folder = dir.str();
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    const sqldb::SubtreeRange range{ustring(folder)};
    const std::string& lo = range.lo;
    const std::string& hi = range.hi;
    SqlStatement st(conn.db(),
                    "select id, path, fileType, syncStatus from fstatinfo "
                    "where path > ?1 and path < ?2 order by path;",
                    {lo, hi});
    std::vector<FileStatusInfo> rows;
    int skipped = 0;
    for (;;) {
        const int rc = st.step();
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc != SQLITE_ROW) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] fstat-db(%d): get fstat info failed. file-path:[%s] errCode:[%d] "
                    "errmsg:[%s]\n",
                    dir.c_str(), rc, st.message().c_str());
            return nullptr;
        }
        const unsigned char* path = sqlite3_column_text(st.get(), 1);
        if (path == nullptr ||
            std::string(reinterpret_cast<const char*>(path)).find('/', lo.size()) !=
                std::string::npos) {
            continue; // not a direct child
        }
        if (skipped < start) {
            ++skipped;
            continue;
        }
        if (static_cast<int>(rows.size()) >= limit) {
            break;
        }
        FileStatusInfo info;
        fillInfo(st.get(), info);
        rows.push_back(std::move(info));
    }
    auto out = std::make_unique<FileStatusInfo[]>(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        out[i] = std::move(rows[i]);
    }
    size = static_cast<int>(rows.size());
    return out;
}

bool FileStatusDB::isAnyFileSyncing() {
    return anySyncing(currentPath(), nullptr);
}

bool FileStatusDB::isAnySubFileDirSyncing(const ustring& dir) {
    if (dir.empty()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] fstat-db(%d): prefix dirpath is empty.\n");
        return false;
    }
    const std::string prefix = dir.str() + "/";
    return anySyncing(currentPath(), &prefix);
}
