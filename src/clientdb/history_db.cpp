// HistoryDB: updateFileEntries runs its statements in one transaction that is rolled back on
// any failure, so a failed call changes no row and never leaves the connection inside a
// transaction for the next caller. The number of rows kept is read first and checked here, so a
// damaged 'rotate_cnt' falls back to the default instead of failing every update.
#include "clientdb/history_db.h"

#include "clientdb/client_db_schema.h"
#include "core/logger.h"
#include "core/sql_db.h"

#include <sqlite3.h>

#include <charconv>
#include <climits>
#include <string>
#include <unordered_set>

using namespace sqldb;

// Keeps a short list of recently synced files in SQLite and reads it back newest first. initialize
// publishes a connection in the static m_db once the creation script has succeeded; until then,
// and again after destroy, the operations that touch rows return -1. A row's id is its age:
// recording a path deletes its old row and inserts a new one, rotation deletes the lowest ids, and
// dumpFileEntry sorts by id. The public operations take m_mutex themselves, and the helpers below
// expect the caller to hold it.
ustring HistoryDB::m_history_db_path;
std::mutex HistoryDB::m_mutex;
sqlite3* HistoryDB::m_db = nullptr;

namespace {

constexpr const char* kTag = "history_db_debug";
constexpr SqlLog kLog{kTag, "history-db"};
// Five minutes, handed to openPrivateDatabase when initialize opens the file.
constexpr int kBusyTimeoutMs = 300000;

// uint64_t is unsigned long on some platforms, while %llu needs unsigned long long, so ids are
// cast before they are logged.
unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// Callers pass m_db while holding m_mutex, so the answer stays true until they release it.
bool isOpen(sqlite3* db) {
    if (db != nullptr) {
        return true;
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] history-db(%d): HistoryDB has not been initialized\n");
    return false;
}

// The stored 'rotate_cnt' when it is a whole number from 1 up; 0 otherwise.
int storedRotateCount(const SqlStatement& row) {
    if (sqlite3_column_type(row.get(), 0) == SQLITE_INTEGER) {
        const int64_t value = row.int64(0);
        // The range is checked before the cast: 4294967297 would otherwise narrow to 1 and look
        // like a usable count.
        return value >= 1 && value <= INT_MAX ? static_cast<int>(value) : 0;
    }
    const std::string text = row.text(0);
    int value = 0;
    // The whole text has to be digits: "50" gives 50, while "50 rows", "+50", an empty text or a
    // number too large for int gives 0.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1) {
        return 0;
    }
    return value;
}

// The number of rows to keep; a missing or unusable value gives the default (logged).
SqlResult rotateCount(sqlite3* db, int& count) {
    // The result stays ok when the row is missing, because the default then applies; only a
    // failing statement is an error, and count is left untouched in that case.
    SqlResult result;
    SqlStatement st(db, "SELECT value FROM config_table WHERE key = 'rotate_cnt';");
    const int rc = st.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        result.rc = rc;
        result.message = st.message();
        return result;
    }
    count = rc == SQLITE_ROW ? storedRotateCount(st) : 0;
    if (count == 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] history-db(%d): rotate_cnt is missing or not a positive number; "
                "keeping %d rows\n",
                HistoryDB::kDefaultRotateCount);
        count = HistoryDB::kDefaultRotateCount;
    }
    return result;
}

} // namespace

// Instances hold no state. The connection is static, so constructing an object opens nothing.
HistoryDB::HistoryDB() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] history-db(%d): HistoryDB constructed\n");
}

// Leaves the connection open; destroy() is what closes it.
HistoryDB::~HistoryDB() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] history-db(%d): HistoryDB deconstructed\n");
}

int HistoryDB::initialize(const ustring& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second call keeps the first connection and ignores its path, even when that path differs.
    if (m_db != nullptr) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] history-db(%d): HistoryDB has been initialized (no-op)\n");
        return 0;
    }
    sqlite3* db = nullptr;
    std::string message;
    int rc = openPrivateDatabase(path.str(), kBusyTimeoutMs, &db, message);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] history-db(%d): HistoryDB: Failed to open database at '%s'. [%d] %s\n",
                path.c_str(), rc, message.c_str());
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] history-db(%d): Initialize history db done\n");
        return -1;
    }
    // Runs on the local handle, so no other caller can reach a database whose tables are not laid
    // out yet.
    rc = runCreationScript(db, kHistoryDBCreateScript, message, kLog);
    if (rc != SQLITE_OK) {
        ORV_LOG(
            Logger::L_ERR, kTag,
            "[ERROR] history-db(%d): HistoryDB: Failed to initialize database at '%s'. [%d] %s\n",
            path.c_str(), rc, message.c_str());
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] history-db(%d): initialize fail %s\n",
                message.c_str());
        // m_db never received this handle, so it has to be closed here. m_db stays null and a
        // later initialize can try again.
        sqlite3_close(db);
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] history-db(%d): Initialize history db done\n");
        return -1;
    }
    m_db = db;
    m_history_db_path = path;
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] history-db(%d): HistoryDB has been initialized with location '%s'\n",
            path.c_str());
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] history-db(%d): Initialize history db done\n");
    return 0;
}

// Later operations return -1 until initialize is called again; a repeated destroy does nothing.
void HistoryDB::destroy() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_db == nullptr) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] history-db(%d): HistoryDB has been deinitialzed (no-op)\n");
        return;
    }
    if (const int rc = sqlite3_close_v2(m_db); rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] history-db(%d): HistoryDB close: [%d] %s\n", rc,
                sqlite3_errmsg(m_db));
    }
    // Given up even when the close reported an error, so that initialize can open a new
    // connection.
    m_db = nullptr;
    m_history_db_path.clear();
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] history-db(%d): HistoryDB has been deinitialzed\n");
}

// Takes no lock itself: updateFileEntries locks m_mutex, which is not recursive, so locking here
// as well would deadlock.
int HistoryDB::updateFileEntry(const HistoryFileEntry& entry) {
    return updateFileEntries({entry});
}

int HistoryDB::updateFileEntries(const std::vector<HistoryFileEntry>& entries) {
    // Tested before the open check, so an empty list succeeds even while the database is closed.
    if (entries.empty()) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!isOpen(m_db)) {
        return -1;
    }
    // Begun before the count is read, so the limit and the rows it is applied to come from one
    // state of the database. From here on 'step' holds the first failure, and every later
    // statement is skipped once it is set.
    SqlTransaction txn(m_db, kLog);
    int keep = kDefaultRotateCount;
    SqlResult step = txn.begun();
    if (step.ok()) {
        step = rotateCount(m_db, keep);
    }
    // The last entry of each path, newest first, up to the rows kept: an earlier entry of a path
    // would be replaced by its later one, and rows past 'keep' would be rotated out at once.
    std::vector<const HistoryFileEntry*> kept;
    // Paths already taken while walking backwards. The comparison is by exact bytes, matching the
    // BINARY collation of the DELETE below.
    std::unordered_set<std::string> seen;
    // With keep = 2 and the paths A, B, A, C, the walk takes C, then the later A, and stops; B is
    // never written.
    for (auto it = entries.rbegin();
         it != entries.rend() && kept.size() < static_cast<size_t>(keep); ++it) {
        if (seen.insert(it->path.str()).second) {
            kept.push_back(&*it);
        }
    }
    // Walks 'kept' backwards, so the oldest is inserted first and the newest gets the highest id:
    // C, A from the example is written as A, then C.
    for (auto it = kept.rbegin(); step.ok() && it != kept.rend(); ++it) {
        const HistoryFileEntry& entry = **it;
        // COLLATE BINARY: files whose names differ only in case are different files.
        step =
            execSql(m_db, "DELETE FROM history_table WHERE path = ? COLLATE BINARY;", {entry.path});
        if (step.ok()) {
            // A new row rather than an UPDATE, which would keep the old id and with it the old
            // place in the order.
            step = execSql(m_db,
                           "INSERT INTO history_table (conn_id, session_id, action, name, path) "
                           "values (?, ?, ?, ?, ?);",
                           {entry.connection_id, entry.session_id,
                            static_cast<int32_t>(entry.action), entry.name, entry.path});
        }
    }
    if (step.ok()) {
        // LIMIT -1 means no limit and OFFSET skips the newest 'keep' rows, so the subquery yields
        // the surplus: with 53 rows and keep = 50, the three lowest ids go. It also trims the
        // table after 'rotate_cnt' was lowered.
        step = execSql(m_db,
                       "DELETE FROM history_table WHERE id IN (SELECT id FROM history_table "
                       "ORDER BY id DESC LIMIT -1 OFFSET ?);",
                       {keep});
    }
    // Gets the first failure, or success, and reports the outcome of the whole transaction, so a
    // failure while ending it also gives -1.
    const SqlResult r = txn.finish(step);
    if (!r.ok()) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] history-db(%d): updateFileEntry fail ret = %d %s (%zu entries)\n", r.rc,
                r.message.c_str(), entries.size());
        return -1;
    }
    return 0;
}

int HistoryDB::clearHistoryDB() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] history-db(%d): clear HistoryDB\n");
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!isOpen(m_db)) {
        return -1;
    }
    // A single statement is atomic in SQLite, so no explicit transaction is needed. config_table
    // is not touched, and 'rotate_cnt' survives.
    const SqlResult r = execSql(m_db, "DELETE FROM history_table;");
    if (!r.ok()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] history-db(%d): clearHistoryDB fail ret = %d %s\n",
                r.rc, r.message.c_str());
        return -1;
    }
    return 0;
}

// Rows are appended as they are read, so after a failure part way the list can already hold some
// of them.
int HistoryDB::dumpFileEntry(std::list<HistoryFileEntry>& list, int limit, bool is_ignore_root) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!isOpen(m_db)) {
        return -1;
    }
    // Only fixed text is joined here; limit is bound as a parameter. The filter sits in the WHERE
    // clause, so skipped rows do not count towards limit.
    const std::string sql = std::string("SELECT conn_id, session_id, action, name, path FROM "
                                        "history_table") +
                            (is_ignore_root ? " WHERE name != path" : "") +
                            " ORDER BY id DESC LIMIT ?;";
    SqlStatement st(m_db, sql.c_str(), {limit});
    if (st.prepareResult() != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] history-db(%d): dumpFileEntry: sqlite3_prepare_v2: %s (%d)\n",
                st.message().c_str(), st.prepareResult());
        return -1;
    }
    const int rc = st.eachRow([&](const SqlStatement& row) {
        HistoryFileEntry entry;
        // SQLite integers are signed, so the cast restores ids above the signed range: a stored -1
        // reads as 18446744073709551615.
        entry.connection_id = static_cast<uint64_t>(row.int64(0));
        entry.session_id = static_cast<uint64_t>(row.int64(1));
        // Not checked against the enum: a stored value other than 0 or 1 reaches the caller
        // unchanged.
        entry.action = static_cast<FILE_ACTION>(row.int32(2));
        entry.name = row.text(3);
        entry.path = row.text(4);
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] history-db(%d): connection_id=%llu, session_id=%llu, action=%d, "
                "name='%s', path='%s'\n",
                ull(entry.connection_id), ull(entry.session_id), static_cast<int>(entry.action),
                entry.name.c_str(), entry.path.c_str());
        list.push_back(entry);
    });
    // SQLITE_DONE means that the rows were read to the end; any other code is a failure.
    if (rc != SQLITE_DONE) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] history-db(%d): sqlite3_step: [%d] %s\n", rc,
                st.message().c_str());
        return -1;
    }
    return 0;
}
