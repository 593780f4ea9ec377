// FileStatusDB: every read and bulk call opens the remembered file, sets WAL and the busy
// time-out, runs one statement with bound parameters and closes; the single-row writes share
// one connection kept open until the path is forgotten or a write fails. Paths are matched exactly and case-sensitively;
// "below a folder" is the byte range (P + "/", P + "0"), so "_", "%" and "*" in a path are
// plain characters. A statement that fails is an error result, never 0.
#include "detect/file_status_db.h"

#include "core/logger.h"
#include "core/sql_db.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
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
        if (m_db != nullptr) {
            sqlite3_close(m_db);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return m_rc == SQLITE_OK; }
    sqlite3* db() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    int m_rc = SQLITE_OK;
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

// Runs one write on conn. SQLITE_DONE or the failing step's code (logged).
int stepWrite(Connection& conn, const char* sql, std::initializer_list<SqlArg> args) {
    SqlStatement st(conn.db(), sql, args);
    const int rc = st.step();
    if (rc != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] fstat-db(%d): sqlite3_exec error. errCode:(%d) error:[%s]\n", rc,
                st.message().c_str());
    }
    return rc;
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

// The marks in one transaction on the kept connection. SQLITE_OK, or the failing step's code
// with the transaction rolled back.
int stepMarks(Connection& conn, const std::vector<FileStatusDB::Mark>& marks) {
    std::string message;
    if (const int rc = sqldb::execScript(conn.db(), "BEGIN IMMEDIATE;", message); rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] fstat-db(%d): cannot begin: %s (%d)\n",
                message.c_str(), rc);
        return rc;
    }
    for (const FileStatusDB::Mark& m : marks) {
        const int rc = m.remove ? stepWrite(conn, kRemoveMarkSql, {m.info.path})
                                : stepWrite(conn, kSetMarkSql,
                                            {m.info.path, m.info.fileType, m.info.syncStatus});
        if (rc != SQLITE_DONE) {
            (void)sqldb::execScript(conn.db(), "ROLLBACK;", message);
            return rc;
        }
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
