// SystemDB lifecycle, clearSystemDB and the helpers its accessors share. initialize and destroy
// take the same mutex as the accessors, so an accessor never sees a connection being closed.
#include "clientdb/system_db.h"

#include "clientdb/client_db_schema.h"
#include "clientdb/system_db_internal.h"
#include "core/logger.h"

#include <sqlite3.h>

using namespace clientdb;

sqlite3* SystemDB::m_db = nullptr;
std::mutex SystemDB::m_dbMutex;
std::string SystemDB::m_system_db_path;

namespace clientdb {

// Only tests and logs, so the caller chooses its own failure value. The pointer must be read under
// m_dbMutex, or destroy could close the connection after the test.
bool systemDBOpen(sqlite3* db, const char* op) {
    if (db != nullptr) {
        return true;
    }
    ORV_LOG(Logger::L_ERR, kSystemDBTag,
            "[ERROR] system-db(%d): %s: SystemDB has not been initialized\n", op);
    return false;
}

void logSystemDBFailure(const char* op, int rc, const std::string& message) {
    ORV_LOG(Logger::L_ERR, kSystemDBTag, "[ERROR] system-db(%d): %s fail ret = %d %s\n", op, rc,
            message.c_str());
}

void logSystemDBPrepare(const char* op, const SqlStatement& st) {
    ORV_LOG(Logger::L_ERR, kSystemDBTag, "[ERROR] system-db(%d): %s: sqlite3_prepare_v2: %s (%d)\n",
            op, st.message().c_str(), st.prepareResult());
}

void logSystemDBStep(int rc, const SqlStatement& st) {
    ORV_LOG(Logger::L_ERR, kSystemDBTag, "[ERROR] system-db(%d): sqlite3_step: [%d] %s\n", rc,
            st.message().c_str());
}

// Success means only that the statement ran: the change count is not examined, so a write that
// matches no row still returns 0. Use runSingleRowWrite where a missing row must be a failure.
int runWrite(sqlite3* db, const char* op, const char* sql, std::initializer_list<SqlArg> args) {
    const SqlResult r = execSql(db, sql, args);
    if (!r.ok()) {
        logSystemDBFailure(op, r.rc, r.message);
        return -1;
    }
    return 0;
}

// id serves the log line alone; the statement sees it only if the caller also binds it through
// args.
int runSingleRowWrite(sqlite3* db, const char* op, uint64_t id, const char* sql,
                      std::initializer_list<SqlArg> args) {
    const SqlResult r = execSql(db, sql, args);
    if (!r.ok()) {
        logSystemDBFailure(op, r.rc, r.message);
        return -1;
    }
    // SQLite counts a matched row as changed even when the new values equal the old ones, so zero
    // means that no row matched, not that nothing differed.
    if (r.changes == 0) {
        ORV_LOG(Logger::L_ERR, kSystemDBTag, "[ERROR] system-db(%d): %s: no row with id %llu\n", op,
                static_cast<unsigned long long>(id));
        return -1;
    }
    return 0;
}

// Runs the update, the select that yields the id and the optional extra step in one transaction,
// passing the first failure to finish. The caller may rely on id only when the returned result is
// ok, because id is assigned before the extra step and the end of the transaction.
SqlResult updateAndReadId(sqlite3* db, const char* update_sql,
                          std::initializer_list<SqlArg> update_args, const char* select_sql,
                          std::initializer_list<SqlArg> select_args, uint64_t& id,
                          const std::function<SqlResult()>& also) {
    SqlTransaction txn(db, kSystemDBLog);
    if (!txn.isOpen()) {
        return txn.begun();
    }
    SqlResult result = execSql(db, update_sql, update_args);
    if (!result.ok()) {
        return txn.finish(result);
    }
    {
        // The inner block ends the life of st before finish is called, so the select is no longer
        // in progress when the transaction ends; its message is therefore copied inside the block.
        SqlStatement st(db, select_sql, select_args);
        const int rc = st.step();
        if (rc == SQLITE_ROW) {
            id = static_cast<uint64_t>(st.int64(0));
        } else {
            // SQLITE_DONE on the first step means the select matched nothing. It is turned into
            // SQLITE_NOTFOUND so that a missing row counts as a failure.
            result.rc = rc == SQLITE_DONE ? SQLITE_NOTFOUND : rc;
            result.message = st.message();
        }
    }
    // id is already set here, so the extra step can use it; an empty function is skipped.
    if (result.ok() && also) {
        result = also();
    }
    return txn.finish(result);
}

std::string storedFolder(const std::string& folder) {
    return folder + "/";
}

// Strips one slash only, undoing storedFolder: "/a/" gives "/a", and "/" gives the empty text. The
// empty check must come first, since back() on an empty string is undefined.
std::string folderFromStored(const std::string& stored) {
    if (!stored.empty() && stored.back() == '/') {
        return stored.substr(0, stored.size() - 1);
    }
    return stored;
}

// Reduces any run of trailing slashes to one: "/a//" keeps its first two characters and becomes
// "/a/". Empty or all-slash input has no other character and becomes "/".
std::string folderPrefix(const std::string& folder) {
    const size_t end = folder.find_last_not_of('/');
    return end == std::string::npos ? std::string("/") : folder.substr(0, end + 1) + "/";
}

// The slash ending the prefix keeps the match on whole components: "/a/b" contains "/a/b/c" but
// not "/a/bc". The path "/a/b" itself, without a trailing slash, is not contained either.
bool folderContains(const std::string& folder, const std::string& path) {
    const std::string prefix = folderPrefix(folder);
    return path.size() >= prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

} // namespace clientdb

SystemDB::SystemDB() {
    ORV_LOG(Logger::L_DEBUG, kSystemDBTag, "[DEBUG] system-db(%d): SystemDB constructed\n");
}

// The connection is static, so the end of an object does not close it; only destroy does.
SystemDB::~SystemDB() {
    ORV_LOG(Logger::L_DEBUG, kSystemDBTag, "[DEBUG] system-db(%d): SystemDB deconstructed\n");
}

int SystemDB::initialize(const ustring& system_db_path) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (m_db != nullptr) {
        ORV_LOG(Logger::L_INFO, kSystemDBTag,
                "[INFO] system-db(%d): SystemDB has been initialized (no-op)\n");
        return 0;
    }
    sqlite3* db = nullptr;
    std::string message;
    int rc = sqldb::openPrivateDatabase(system_db_path.str(), kBusyTimeoutMs, &db, message);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kSystemDBTag,
                "[ERROR] system-db(%d): SystemDB: Failed to open database at '%s'. [%d] %s\n",
                system_db_path.c_str(), rc, message.c_str());
        return -1;
    }
    rc = sqldb::runCreationScript(db, kSystemDBCreateScript, message, kSystemDBLog);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kSystemDBTag,
                "[ERROR] system-db(%d): SystemDB: Failed to initialize database at '%s'. [%d] %s\n",
                system_db_path.c_str(), rc, message.c_str());
        ORV_LOG(Logger::L_ERR, kSystemDBTag, "[ERROR] system-db(%d): initialize fail %s\n",
                message.c_str());
        // m_db has not been assigned yet, so this local handle must be closed here; a later
        // initialize can then try again.
        sqlite3_close(db);
        return -1;
    }
    // Published only after the creation script has succeeded, so accessors never see a database
    // without its tables.
    m_db = db;
    m_system_db_path = system_db_path.str();
    ORV_LOG(Logger::L_INFO, kSystemDBTag,
            "[INFO] system-db(%d): SystemDB has been initialized with location '%s'\n",
            system_db_path.c_str());
    return 0;
}

void SystemDB::destroy() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (m_db == nullptr) {
        ORV_LOG(Logger::L_INFO, kSystemDBTag,
                "[INFO] system-db(%d): SystemDB has been deinitialzed (no-op)\n");
        return;
    }
    // Every statement is finalised by its accessor, so close never finds one still open.
    if (const int rc = sqlite3_close_v2(m_db); rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kSystemDBTag, "[ERROR] system-db(%d): SystemDB close: [%d] %s\n", rc,
                sqlite3_errmsg(m_db));
    }
    // Null makes later accessors fail their open check and lets initialize open a database again.
    m_db = nullptr;
    m_system_db_path.clear();
    ORV_LOG(Logger::L_INFO, kSystemDBTag, "[INFO] system-db(%d): SystemDB has been deinitialzed\n");
}

int SystemDB::clearSystemDB() {
    ORV_LOG(Logger::L_DEBUG, kSystemDBTag, "[DEBUG] system-db(%d): clear System DB \n");
    return withOpenDB(m_dbMutex, m_db, "clearSystemDB", -1, [&](sqlite3* db) {
        SqlTransaction txn(db, kSystemDBLog);
        // Starting from the result of begin means that no delete runs outside a transaction when
        // begin fails.
        SqlResult r = txn.begun();
        for (const char* sql : {"delete from connection_table;", "delete from session_table;",
                                "delete from system_table Where key <> 'release_version';"}) {
            // After the first failure the remaining deletes are skipped and r keeps that error for
            // finish.
            if (r.ok()) {
                r = execSql(db, sql);
            }
        }
        r = txn.finish(r);
        if (!r.ok()) {
            logSystemDBFailure("clearSystemDB", r.rc, r.message);
            return -1;
        }
        return 0;
    });
}
