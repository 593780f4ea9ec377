// FilterDB: every statement is built with SQLite's formatter (%Q/%q for every text that comes
// from outside) and logged before it runs. A path used as a GLOB prefix has its wildcard
// characters bracketed first, so a folder named "a*" removes only what lies below "a*".
// The only multi-statement change is the creation script; it rolls back when it fails.
#include "detect/filter_db.h"

#include "core/filter_db_schema.h"
#include "core/logger.h"
#include "core/rule_file.h"

#include <cstring>
#include <sqlite3.h>

namespace {

constexpr const char* kTag = "filter_db_debug";
constexpr int kBusyTimeoutMs = 300000; // the tray application writes the same file

// Finalises its statement on every path out of a read.
struct Statement {
    // Stays null until a prepare succeeds; sqlite3_finalize does nothing on null, so an early
    // return needs no test.
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// A NULL column reads as an empty string, so callers cannot tell NULL from "".
ustring columnText(sqlite3_stmt* stmt, int col) {
    const unsigned char* text = sqlite3_column_text(stmt, col);
    return text != nullptr ? ustring(reinterpret_cast<const char*>(text)) : ustring();
}

// SQLite hands integers back as signed 64-bit values. The cast keeps the bits, so a stored -1
// reads as 18446744073709551615.
uint64_t columnU64(sqlite3_stmt* stmt, int col) {
    return static_cast<uint64_t>(sqlite3_column_int64(stmt, col));
}

// sqlite3_mprintf takes variable arguments and %llu reads an unsigned long long. On some platforms
// uint64_t is unsigned long, so values go through this cast to match the format.
unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// Chooses the message by comparing the text of op. Renaming an operation at its call site can
// therefore change which of the three log lines appears.
void logFormatFailure(const char* op) {
    if (std::strcmp(op, "setWhiteListFilter") == 0 || std::strcmp(op, "rmWhiteListFilter") == 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] filter-db(%d): FilterDB: Failed to %s sqlite3_mprintf.\n", op);
    } else if (std::strcmp(op, "setConfigItem") == 0 ||
               std::strcmp(op, "cleanLocalFilteredEventBySession") == 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] filter-db(%d): FilterDB: sqlite3_mprintf failed.\n");
    } else {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] filter-db(%d): FilterDB: Failed to sqlite3_mprintf.\n");
    }
}

// Callers hold m_db_mutex: initialize and destroy change m_db under it, so a test made without the
// lock could be stale by the next line.
bool isOpen(sqlite3* db, const char* op) {
    if (db == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] filter-db(%d): FilterDB %s: the database is not open.\n", op);
        return false;
    }
    return true;
}

// Prepares and steps a formatted read (taking ownership of sql), calling on_row for each row.
// The number of rows, or -1. Rows handed out before a failing step stay with the caller.
template <typename OnRow>
int query(sqlite3* db, const char* log_name, const char* log_word, const char* fail_label,
          char* sql, OnRow on_row) {
    // Logged before the prepare, because sql is freed right after it.
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] filter-db(%d): %s %s : %s\n", log_name, log_word, sql);
    Statement st;
    const int prc = sqlite3_prepare_v2(db, sql, -1, &st.stmt, nullptr);
    // The prepared statement keeps its own copy of the text, so the buffer can go now, before the
    // result is looked at. One call covers success and failure.
    sqlite3_free(sql);
    if (prc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] filter-db(%d): %s : %s (%d).\n", fail_label,
                sqlite3_errmsg(db), prc);
        // After a failed prepare st.stmt is null, and the destructor of st has nothing to
        // finalise.
        return -1;
    }
    int rows = 0;
    for (;;) {
        const int rc = sqlite3_step(st.stmt);
        if (rc == SQLITE_DONE) {
            return rows;
        }
        if (rc != SQLITE_ROW) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] filter-db(%d): sqlite3_step: %s (%d)\n",
                    sqlite3_errmsg(db), rc);
            return -1;
        }
        // Counts what SQLite delivered, including rows that on_row ignores. Callers use the count
        // to tell "none" from "found".
        ++rows;
        on_row(st.stmt);
    }
}

} // namespace

FilterDB::FilterDB() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] filter-db(%d): FilterDB constructed\n");
}

// The kept probe must go first: sqlite3_close refuses with SQLITE_BUSY while a prepared statement
// still belongs to the connection.
FilterDB::~FilterDB() {
    dropKeptStatementsLocked();
    if (m_db != nullptr) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] filter-db(%d): FilterDB deconstructed\n");
}

// Built on the first call, which C++ makes safe between threads, and destroyed at process exit.
// The connection itself opens later, in initialize.
FilterDB& FilterDB::getInstance() {
    static FilterDB instance;
    return instance;
}

// A wildcard inside brackets stands for itself in a GLOB, so "a*[b" becomes "a[*][[]b". A lone "]"
// needs no bracket, since it has a meaning only after an opening "[". SQL quoting is a separate
// step, done by %q when the pattern is formatted.
ustring FilterDB::EscapeGlob(const ustring& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text.str()) {
        if (c == '*' || c == '?' || c == '[') {
            out += '[';
            out += c;
            out += ']';
        } else {
            out += c;
        }
    }
    return ustring(out);
}

// Opens the shared connection once. While it is open, a further call returns 0 without looking at
// path, even a different one; changing the file takes a destroy first. The handle stays in a local
// until the creation script has succeeded, so the other methods see either null or a database that
// is ready for use.
int FilterDB::initialize(const ustring& path) {
    std::lock_guard<std::mutex> lock(m_db_mutex);
    if (m_db != nullptr) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] filter-db(%d): FilterDB has been initialized (no-op)\n");
        return 0;
    }
    // Runs before SQLite touches the path. There is no handle yet, so nothing has to be closed on
    // failure. The result is used as an errno value for the message.
    if (const int err = PrepareFilterDBFile(path); err != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] filter-db(%d): FilterDB: Failed to open database at '%s'. [%d] %s\n",
                path.c_str(), SQLITE_CANTOPEN, std::strerror(err));
        return -1;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open(path.c_str(), &db);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] filter-db(%d): FilterDB: Failed to open database at '%s'. [%d] %s\n",
                path.c_str(), rc, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // sqlite3_open usually supplies a handle even when it fails, and that handle must be
        // closed. If it is null, the close does nothing.
        sqlite3_close(db);
        return -1;
    }
    // Set before the script runs: the script itself may meet the tray application's lock.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    char* error = nullptr;
    rc = RunFilterDBScript(db, kFilterDBCreateScript, &error);
    if (rc != SQLITE_OK) {
        // msg may point into error, so error is freed after the second log line and not before.
        // sqlite3_errstr returns static text that needs no free.
        const char* msg = error != nullptr ? error : sqlite3_errstr(rc);
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] filter-db(%d): FilterDB: Failed to initialize database at '%s'. [%d] %s\n",
                path.c_str(), rc, msg);
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] filter-db(%d): FilterDB init fail %s\n", msg);
        sqlite3_free(error);
        sqlite3_close(db);
        return -1;
    }
    // Published last, still under the mutex: from here isOpen lets the other operations through.
    m_db = db;
    m_filter_db_path = path;
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] filter-db(%d): FilterDB has been initialized with location '%s'\n",
            path.c_str());
    return 0;
}

// Closes the connection and forgets the path; a call with nothing open is a success. If the close
// fails, m_db and the path stay as they were and the result is -1, so the object is still open and
// the call can be repeated.
int FilterDB::destroy() {
    std::lock_guard<std::mutex> lock(m_db_mutex);
    if (m_db == nullptr) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] filter-db(%d): FilterDB has been deinitialzed (no-op)\n");
        m_filter_db_path.clear();
        return 0;
    }
    // Needed before the close, which would otherwise be refused. If the close fails all the same,
    // the next probe simply prepares its statement again.
    dropKeptStatementsLocked();
    const int rc = sqlite3_close(m_db);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] filter-db(%d): FilterDB close failed: %s (%d).\n",
                sqlite3_errmsg(m_db), rc);
        return -1;
    }
    m_db = nullptr;
    m_filter_db_path.clear();
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] filter-db(%d): FilterDB has been deinitialzed\n");
    return 0;
}

// Runs one formatted write. The caller holds m_db_mutex and has checked the connection; sql must
// come from sqlite3_mprintf and belongs to this method from here on, so callers must not free or
// read it afterwards. Returns 0 or -1; a statement that matches no row still gives 0.
int FilterDB::execLocked(const char* op, char* sql, bool log_sql) {
    if (log_sql) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] filter-db(%d): %s sql : %s\n", op, sql);
    }
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    // Freed before the result is examined, so both ways out are covered. error is a separate
    // buffer and is still valid.
    sqlite3_free(sql);
    if (rc != SQLITE_OK) {
        // sqlite3_exec can fail without supplying a message, for instance when memory runs out;
        // the text for the code is used then.
        const char* msg = error != nullptr ? error : sqlite3_errstr(rc);
        if (std::strcmp(op, "setConfigItem") == 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] filter-db(%d): setConfigItem fail: %s (%d).\n",
                    msg, rc);
        } else {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] filter-db(%d): FilterDB %s fail: %s (%d).\n", op,
                    msg, rc);
        }
        sqlite3_free(error);
        return -1;
    }
    return 0;
}

// Each write: under the mutex, check the connection, format, run.
template <typename Format> int FilterDB::runWrite(const char* op, bool log_sql, Format format) {
    // Held until execLocked returns. The mutex is not recursive, so format must not call a method
    // that takes the lock again.
    std::lock_guard<std::mutex> lock(m_db_mutex);
    if (!isOpen(m_db, op)) {
        return -1;
    }
    // Null means the formatter could not allocate. Otherwise the buffer passes to execLocked,
    // which frees it.
    char* sql = format();
    if (sql == nullptr) {
        logFormatFailure(op);
        return -1;
    }
    return execLocked(op, sql, log_sql);
}

// A plain INSERT with no conflict clause: what happens to a repeated row is up to the table's own
// constraints. The rows are read back by ConvertWhiteFilterDBToSelectiveSyncInfo, which accepts
// FILTER_EXT_SELECTIVE_SYNC and skips other types.
int FilterDB::setWhiteListFilter(uint64_t sess_id, uint64_t sync_id, int filter_type,
                                 const ustring& filter_desc) {
    return runWrite("setWhiteListFilter", true, [&] {
        return sqlite3_mprintf(
            "INSERT INTO white_list_table  (sess_id, sync_id, filter_type, filter_desc) "
            "VALUES (%llu, %llu, %d, %Q)",
            ull(sess_id), ull(sync_id), filter_type, filter_desc.c_str());
    });
}

// Session, type and description together pick the rows; sync_id plays no part. Removing a filter
// that is not there returns 0.
int FilterDB::rmWhiteListFilter(uint64_t sess_id, int filter_type, const ustring& filter_desc) {
    return runWrite("rmWhiteListFilter", true, [&] {
        return sqlite3_mprintf(
            "DELETE FROM white_list_table WHERE (sess_id = %llu AND filter_type = %d AND "
            "filter_desc = %Q)",
            ull(sess_id), filter_type, filter_desc.c_str());
    });
}

// Same columns as the white list but in filter_table. ConvertFilterDBToSelectiveSyncInfo sorts
// these rows by filter_type into the black_* members.
int FilterDB::setFilter(uint64_t sess_id, uint64_t sync_id, int filter_type,
                        const ustring& filter_desc) {
    return runWrite("setFilter", true, [&] {
        return sqlite3_mprintf(
            "INSERT INTO filter_table  (sess_id, sync_id, filter_type, filter_desc) VALUES "
            "(%llu, %llu, %d, %Q)",
            ull(sess_id), ull(sync_id), filter_type, filter_desc.c_str());
    });
}

// The description must equal the stored text exactly; no wildcard or prefix is applied, and no
// match is still 0.
int FilterDB::rmFilter(uint64_t sess_id, int filter_type, const ustring& filter_desc) {
    return runWrite("rmFilter", true, [&] {
        return sqlite3_mprintf(
            "DELETE FROM filter_table WHERE (sess_id = %llu AND filter_type = %d AND "
            "filter_desc = %Q)",
            ull(sess_id), filter_type, filter_desc.c_str());
    });
}

// Size limits live in filter_range_table under one fixed type. The size is formatted as a number,
// without quotes, and the update and removal compare it the same way.
int FilterDB::setSizeFilter(uint64_t sess_id, uint64_t sync_id, uint64_t size) {
    return runWrite("setSizeFilter", true, [&] {
        return sqlite3_mprintf(
            "INSERT INTO filter_range_table  (sess_id, sync_id, filter_type, filter_desc) "
            "VALUES (%llu, %llu, %d, %llu)",
            ull(sess_id), ull(sync_id), static_cast<int>(FILTER_FILE_SIZE_SELECTIVE_SYNC),
            ull(size));
    });
}

// The old size is part of the condition. With a stored limit of 100, a call with old 100 and new
// 200 changes the row, while old 50 matches nothing and still returns 0. A result of 0 therefore
// does not prove that a row was changed.
int FilterDB::updateSizeFilter(uint64_t sess_id, uint64_t old_size, uint64_t new_size) {
    return runWrite("updateSizeFilter", true, [&] {
        return sqlite3_mprintf(
            "UPDATE filter_range_table SET filter_desc = %llu WHERE sess_id = %llu AND "
            "filter_type = %d AND filter_desc = %llu",
            ull(new_size), ull(sess_id), static_cast<int>(FILTER_FILE_SIZE_SELECTIVE_SYNC),
            ull(old_size));
    });
}

// Deletes by the exact size, so the caller needs the value now stored, not one from before an
// updateSizeFilter.
int FilterDB::rmSizeFilter(uint64_t sess_id, uint64_t size) {
    return runWrite("rmSizeFilter", true, [&] {
        return sqlite3_mprintf(
            "DELETE FROM filter_range_table WHERE sess_id = %llu AND filter_type = %d AND "
            "filter_desc = %llu;",
            ull(sess_id), static_cast<int>(FILTER_FILE_SIZE_SELECTIVE_SYNC), ull(size));
    });
}

// row_id is the id handed out by setResumeCondition or by the two resume reads. An id that is
// already gone counts as success.
int FilterDB::rmResumeCondition(uint64_t row_id) {
    return runWrite("rmResumeCondition", true, [&] {
        return sqlite3_mprintf("DELETE FROM filter_resume_table WHERE id = %llu;", ull(row_id));
    });
}

// Changes sync_id alone; the session, type and description of the condition stay as they were
// inserted.
int FilterDB::updateResumeSyncId(uint64_t row_id, uint64_t sync_id) {
    return runWrite("updateResumeSyncId", true, [&] {
        return sqlite3_mprintf("UPDATE filter_resume_table SET sync_id = %llu WHERE id = %llu;",
                               ull(sync_id), ull(row_id));
    });
}

// REPLACE deletes a row that conflicts on a unique key and inserts the new one, so no old column
// value survives. The 15 columns, the 15 format items and the arguments must stay in step: a
// mismatch would read the wrong argument, and the 64-bit values pass through ull for the same
// reason.
int FilterDB::setLocalFilteredEvent(const FilterLocalEvent& ev) {
    return runWrite("setLocalFilteredEvent", true, [&] {
        return sqlite3_mprintf(
            "INSERT OR REPLACE INTO filtered_local_event_table  (sess_id, file_type, "
            "is_exist, sync_id, path, file_size, file_mod_time, file_checksum, base_name, "
            "win_hash, mac_hash, linux_hash, marv_hash, inode, filtered_type) VALUES (%llu, "
            "%d, %d, %llu, %Q, %llu, %llu, %Q, %Q, %Q, %Q, %Q, %Q, %llu, %d)",
            ull(ev.sess_id), ev.file_type, ev.is_exist, ull(ev.sync_id), ev.path.c_str(),
            ull(ev.file_size), ull(ev.file_mod_time), ev.file_checksum.c_str(),
            ev.base_name.c_str(), ev.win_hash.c_str(), ev.mac_hash.c_str(), ev.linux_hash.c_str(),
            ev.marv_hash.c_str(), ull(ev.inode), ev.filtered_type);
    });
}

int FilterDB::rmLocalFilteredEventByPath(uint64_t sess_id, const ustring& path) {
    // Paths begin with "/", and "/" is the session folder itself: its prefix is empty, so
    // every row of the session goes. An empty path names nothing and must not match "/*".
    if (path.empty() || path[0] != '/') {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] filter-db(%d): rmLocalFilteredEventByPath: invalid path '%s'\n",
                path.c_str());
        return -1;
    }
    // Trailing slashes are cut so that "/a/b/" and "/a/b" name the same item; the helpers below
    // add the separator themselves.
    ustring prefix = path;
    prefix.rtrim("/");
    const char* const op = "rmLocalFilteredEventByPath";
    // One hold covers both the probe and the removal, so no other write through this object comes
    // between them. The helpers named Locked rely on it and do not lock.
    std::lock_guard<std::mutex> lock(m_db_mutex);
    if (!isOpen(m_db, op)) {
        return -1;
    }
    // Every committed upload comes here, and a row exists only for an item the filters held
    // back: a read finds out without the write lock and its file locks. A failed read is left
    // to the removal to report.
    if (hasSubtreeRowsLocked(op, sess_id, prefix) == 0) {
        // Nothing is stored for this item or below it, which is the same successful result as an
        // empty delete.
        return 0;
    }
    // Reached with 1 (rows exist) and with -1 (the probe could not tell).
    return removeSubtreeLocked(op, sess_id, prefix);
}

// Setting the pointer to null is what makes the next probe prepare again, on whatever connection
// is open then. A statement must not outlive its connection.
void FilterDB::dropKeptStatementsLocked() {
    sqlite3_finalize(m_subtree_probe);
    m_subtree_probe = nullptr;
}

// Tells whether the session has a row for prefix itself or for something below it: 1 yes, 0 no, -1
// on failure. The caller holds m_db_mutex and passes prefix without a trailing slash. The
// statement is prepared on first use and kept for later calls.
int FilterDB::hasSubtreeRowsLocked(const char* op, uint64_t sess_id, const ustring& prefix) {
    // What lies below the item is the byte range ["prefix/", "prefix0"): '0' follows '/'. A
    // range, unlike a GLOB, lets the kept statement be bound again without being compiled again
    // (a GLOB pattern that is a parameter makes SQLite re-prepare at every bind).
    int rc = SQLITE_OK;
    if (m_subtree_probe == nullptr) {
        // If this fails SQLite sets the pointer to null, so a later call tries again.
        rc = sqlite3_prepare_v2(m_db,
                                "SELECT 1 FROM filtered_local_event_table WHERE sess_id = ?1 "
                                "AND (path = ?2 OR (path >= ?3 AND path < ?4)) LIMIT 1;",
                                -1, &m_subtree_probe, nullptr);
    }
    // For prefix "/a" the range is "/a/" up to "/a0": "/a/x" lies inside, while "/a.txt" sorts
    // before it and "/ab" after it. For the session folder the prefix is empty and the range "/"
    // to "0" takes in every path that begins with "/".
    const std::string below = prefix.str() + "/";
    const std::string past = prefix.str() + "0";
    if (rc == SQLITE_OK) {
        rc = sqlite3_bind_int64(m_subtree_probe, 1, static_cast<sqlite3_int64>(sess_id));
    }
    if (rc == SQLITE_OK) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so the kept statement holds no
        // pointer to these local strings.
        rc = sqlite3_bind_text(m_subtree_probe, 2, prefix.c_str(), -1, SQLITE_TRANSIENT);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_bind_text(m_subtree_probe, 3, below.c_str(), -1, SQLITE_TRANSIENT);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_bind_text(m_subtree_probe, 4, past.c_str(), -1, SQLITE_TRANSIENT);
    }
    // Starts as failure, so an error in the prepare or in one of the binds comes out as -1 without
    // a step.
    int found = -1;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(m_subtree_probe);
        found = rc == SQLITE_ROW ? 1 : rc == SQLITE_DONE ? 0 : -1;
    }
    if (found < 0) {
        // Logged before the reset, because later calls on the connection may replace its error
        // message.
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] filter-db(%d): %s probe failed: %s (%d)\n", op,
                sqlite3_errmsg(m_db), rc);
    }
    // Reset at once: a kept statement left stepped would hold its read open.
    if (m_subtree_probe != nullptr) {
        // Also needed for the next call: binding to a statement that was stepped and not reset
        // fails with SQLITE_MISUSE. Clearing the bindings releases the copied strings.
        sqlite3_reset(m_subtree_probe);
        sqlite3_clear_bindings(m_subtree_probe);
    }
    return found;
}

int FilterDB::removeSubtreeLocked(const char* op, uint64_t sess_id, const ustring& prefix) {
    const ustring pattern = EscapeGlob(prefix);
    char* sql = sqlite3_mprintf(
        "DELETE FROM filtered_local_event_table WHERE sess_id = %llu AND (path = %Q OR "
        "path GLOB '%q/*');",
        ull(sess_id), prefix.c_str(), pattern.c_str());
    if (sql == nullptr) {
        logFormatFailure(op);
        return -1;
    }
    return execLocked(op, sql, true);
}

// The batch form of rmLocalFilteredEventByPath: check every path, probe them together, then delete
// where rows were found. One invalid path returns -1 before the database is touched. Unlike the
// single form, a failed probe ends the call with -1 and no removal is tried.
int FilterDB::rmLocalFilteredEventsByPaths(uint64_t sess_id, const std::vector<ustring>& paths) {
    const char* const op = "rmLocalFilteredEventsByPaths";
    // found below keeps pointers to these elements, so the vector must not grow or be reordered
    // once probing starts.
    std::vector<ustring> prefixes;
    prefixes.reserve(paths.size());
    for (const ustring& path : paths) {
        if (path.empty() || path[0] != '/') {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] filter-db(%d): %s: invalid path '%s'\n", op,
                    path.c_str());
            return -1;
        }
        ustring prefix = path;
        prefix.rtrim("/");
        prefixes.push_back(prefix);
    }
    // Taken after the paths are checked and trimmed, which needs no shared state.
    std::lock_guard<std::mutex> lock(m_db_mutex);
    if (!isOpen(m_db, op)) {
        return -1;
    }
    // One read transaction for the whole look: the file's locks are taken once.
    std::vector<const ustring*> found;
    {
        // A plain BEGIN is deferred: it takes no file lock itself, and the first probe starts the
        // read that the following probes share.
        int rc = sqlite3_exec(m_db, "BEGIN;", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] filter-db(%d): %s probe failed: %s (%d)\n", op,
                    sqlite3_errmsg(m_db), rc);
        }
        // Stops at the first failure; the rc test also skips the loop when BEGIN failed.
        for (size_t i = 0; rc == SQLITE_OK && i < prefixes.size(); ++i) {
            const int has = hasSubtreeRowsLocked(op, sess_id, prefixes[i]);
            if (has < 0) {
                // hasSubtreeRowsLocked has already logged the cause, so a general code is enough
                // to stop the loop.
                rc = SQLITE_ERROR;
            } else if (has == 1) {
                found.push_back(&prefixes[i]);
            }
        }
        // Autocommit is off while a transaction is open. Testing it covers a BEGIN that failed and
        // an error after which SQLite rolled back by itself; a COMMIT would have nothing to end
        // then. This must come before the deletes, which otherwise would run inside this
        // transaction.
        if (sqlite3_get_autocommit(m_db) == 0) {
            // A read only: ending it cannot lose anything.
            (void)sqlite3_exec(m_db, "COMMIT;", nullptr, nullptr, nullptr);
        }
        if (rc != SQLITE_OK) {
            // Returns after the transaction is ended, so the shared connection is left ready for
            // the next operation.
            return -1;
        }
    }
    int result = 0;
    for (const ustring* prefix : found) {
        // Each removal commits on its own and a failure does not stop the rest, so -1 can mean
        // that some rows are gone. With "/a" and "/a/b" both found, the first delete takes the
        // rows of the second too, and the second then succeeds on nothing.
        if (removeSubtreeLocked(op, sess_id, *prefix) != 0) {
            result = -1;
        }
    }
    return result;
}

// Drops the rows of one session whatever their path. The false argument keeps the statement out of
// the debug log; a failure is still logged.
int FilterDB::cleanLocalFilteredEventBySession(uint64_t sess_id) {
    return runWrite("cleanLocalFilteredEventBySession", false, [&] {
        return sqlite3_mprintf("DELETE FROM filtered_local_event_table WHERE sess_id = %llu;",
                               ull(sess_id));
    });
}

// REPLACE lets a later value take the place of an earlier one where key is unique. The statement
// is not logged. checkEventOverflow reads its flag from this same table, under the key
// event_overflow.
int FilterDB::setConfigItem(const ustring& key, const ustring& value) {
    return runWrite("setConfigItem", false, [&] {
        return sqlite3_mprintf("INSERT OR REPLACE INTO config_table  (key, value) VALUES(%Q, %Q);",
                               key.c_str(), value.c_str());
    });
}

// Does not go through runWrite, because that releases the mutex on return and the new row's id
// must be read before another insert can change it. row_id is written on success and left alone
// otherwise.
int FilterDB::setResumeCondition(const ResumeCondition& cond, uint64_t& row_id) {
    std::lock_guard<std::mutex> lock(m_db_mutex);
    if (!isOpen(m_db, "setResumeCondition")) {
        return -1;
    }
    char* sql = sqlite3_mprintf("INSERT INTO filter_resume_table (sess_id, sync_id, filter_type, "
                                "filter_desc) VALUES (%llu, %llu, %d, %Q);",
                                ull(cond.sess_id), ull(cond.sync_id), cond.filter_type,
                                cond.filter_desc.c_str());
    if (sql == nullptr) {
        logFormatFailure("setResumeCondition");
        return -1;
    }
    if (execLocked("setResumeCondition", sql) != 0) {
        return -1;
    }
    // Read under the same lock, so no other insert of ours comes between.
    row_id = static_cast<uint64_t>(sqlite3_last_insert_rowid(m_db));
    return 0;
}

// Returns 0 whether or not a limit is stored. Without one info is left untouched, so the caller
// must preset it to recognise "no limit".
int FilterDB::getSizeFilter(uint64_t sess_id, FilterInfo& info) {
    std::lock_guard<std::mutex> lock(m_db_mutex);
    if (!isOpen(m_db, "getSizeFilter")) {
        return -1;
    }
    char* sql = sqlite3_mprintf("SELECT filter_desc, sync_id FROM filter_range_table WHERE "
                                "sess_id = %llu AND filter_type = %d;",
                                ull(sess_id), static_cast<int>(FILTER_FILE_SIZE_SELECTIVE_SYNC));
    if (sql == nullptr) {
        logFormatFailure("getSizeFilter");
        return -1;
    }
    bool filled = false;
    const int rows =
        query(m_db, "getSizeFilter", "sql", "getSizeFilter failed", sql, [&](sqlite3_stmt* st) {
            // If the session has several limits the first row delivered wins; the rest are stepped
            // over.
            if (!filled) {
                info.filter_desc = columnText(st, 0);
                info.sync_id = columnU64(st, 1);
                filled = true;
            }
        });
    return rows < 0 ? -1 : 0;
}

// Appends to list without clearing it. The id travels beside each condition so that it can be
// passed to rmResumeCondition or updateResumeSyncId. After -1 the list may hold the rows read
// before the failure.
int FilterDB::getResumeConditionsBySession(
    uint64_t sess_id, std::vector<std::pair<uint64_t, ResumeCondition>>& list) {
    std::lock_guard<std::mutex> lock(m_db_mutex);
    if (!isOpen(m_db, "getResumeConditionsBySession")) {
        return -1;
    }
    char* sql = sqlite3_mprintf("SELECT id, sync_id, filter_type, filter_desc FROM "
                                "filter_resume_table WHERE sess_id = %llu;",
                                ull(sess_id));
    if (sql == nullptr) {
        logFormatFailure("getResumeConditionsBySession");
        return -1;
    }
    const int rows = query(m_db, "getResumeConditionBySession", "sql",
                           "getResumeConditionBySession failed", sql, [&](sqlite3_stmt* st) {
                               ResumeCondition cond;
                               cond.sess_id = sess_id;
                               cond.sync_id = columnU64(st, 1);
                               cond.filter_type = sqlite3_column_int(st, 2);
                               cond.filter_desc = columnText(st, 3);
                               list.emplace_back(columnU64(st, 0), std::move(cond));
                           });
    return rows < 0 ? -1 : 0;
}

// Fetches one waiting condition of any session: 1 found, 0 none with the arguments unchanged, -1
// on failure. There is no ORDER BY, so callers must not count on getting the oldest. The row stays
// in the table until rmResumeCondition deletes it.
int FilterDB::getResumeCondition(uint64_t& row_id, ResumeCondition& cond) {
    std::lock_guard<std::mutex> lock(m_db_mutex);
    if (!isOpen(m_db, "getResumeCondition")) {
        return -1;
    }
    // Has no values to insert but is still built by sqlite3_mprintf, because query frees its text
    // with sqlite3_free; a string literal must not be passed there.
    char* sql = sqlite3_mprintf("SELECT id, sess_id, sync_id, filter_type, filter_desc FROM "
                                "filter_resume_table LIMIT 1;");
    if (sql == nullptr) {
        logFormatFailure("getResumeCondition");
        return -1;
    }
    const int rows = query(m_db, "getResumeCondition", "sql", "getResumeCondition failed", sql,
                           [&](sqlite3_stmt* st) {
                               row_id = columnU64(st, 0);
                               cond.sess_id = columnU64(st, 1);
                               cond.sync_id = columnU64(st, 2);
                               cond.filter_type = sqlite3_column_int(st, 3);
                               cond.filter_desc = columnText(st, 4);
                           });
    return rows < 0 ? -1 : (rows > 0 ? 1 : 0);
}

namespace {
// The columns after `first` in the order both local-event reads select them.
void readLocalEvent(sqlite3_stmt* st, int first, FilterLocalEvent& ev) {
    // Columns are taken by position, so a change to either SELECT list must be made in both and
    // here. Each c++ stands in its own statement, which fixes the order of the reads.
    int c = first;
    ev.file_type = sqlite3_column_int(st, c++);
    ev.sync_id = columnU64(st, c++);
    ev.file_size = columnU64(st, c++);
    ev.file_mod_time = static_cast<uint32_t>(sqlite3_column_int64(st, c++));
    ev.file_checksum = columnText(st, c++);
    ev.base_name = columnText(st, c++);
    ev.win_hash = columnText(st, c++);
    ev.mac_hash = columnText(st, c++);
    ev.linux_hash = columnText(st, c++);
    ev.marv_hash = columnText(st, c++);
    ev.inode = columnU64(st, c++);
    ev.filtered_type = sqlite3_column_int(st, c++);
    ev.is_exist = sqlite3_column_int(st, c++);
}

} // namespace

// Looks for exactly this path and trims nothing, so "/a/" does not find a row stored as "/a",
// unlike the removals. 1 found, 0 none with ev unchanged, -1 on failure.
int FilterDB::getLocalFilteredEventByPath(uint64_t sess_id, const ustring& path,
                                          FilterLocalEvent& ev) {
    std::lock_guard<std::mutex> lock(m_db_mutex);
    if (!isOpen(m_db, "getLocalFilteredEventByPath")) {
        return -1;
    }
    char* sql = sqlite3_mprintf(
        "SELECT file_type, sync_id, file_size, file_mod_time, file_checksum, base_name, "
        "win_hash, mac_hash, linux_hash, marv_hash, inode, filtered_type, is_exist FROM "
        "filtered_local_event_table WHERE sess_id = %llu AND path = %Q;",
        ull(sess_id), path.c_str());
    if (sql == nullptr) {
        logFormatFailure("getLocalFilteredEventByPath");
        return -1;
    }
    const int rows = query(m_db, "getLocalFilteredEventByPath", "sql",
                           "getLocalFilteredEventByPath failed", sql, [&](sqlite3_stmt* st) {
                               ev.sess_id = sess_id;
                               // Both values come from the arguments, as the SELECT does not
                               // return them; the WHERE clause has made them equal to the row's.
                               ev.path = path;
                               readLocalEvent(st, 0, ev);
                           });
    return rows < 0 ? -1 : (rows > 0 ? 1 : 0);
}

// Adds the session's rows to events without clearing it. An event that the set's ordering treats
// as equal to one already there is dropped, so the set can end up smaller than the number of rows.
int FilterDB::dumpLocalFilteredEvent(uint64_t sess_id, std::set<FilterLocalEvent>& events) {
    std::lock_guard<std::mutex> lock(m_db_mutex);
    if (!isOpen(m_db, "dumpLocalFilteredEvent")) {
        return -1;
    }
    char* sql = sqlite3_mprintf(
        "SELECT path, file_type, sync_id, file_size, file_mod_time, file_checksum, "
        "base_name, "
        "win_hash, mac_hash, linux_hash, marv_hash, inode, filtered_type, is_exist FROM "
        "filtered_local_event_table WHERE sess_id = %llu;",
        ull(sess_id));
    if (sql == nullptr) {
        logFormatFailure("dumpLocalFilteredEvent");
        return -1;
    }
    const int rows = query(m_db, "getLocalFilteredEvent", "query_sql",
                           "getLocalFilteredEvent failed", sql, [&](sqlite3_stmt* st) {
                               FilterLocalEvent ev;
                               ev.sess_id = sess_id;
                               ev.path = columnText(st, 0);
                               // Column 0 is the path here, so the shared columns begin at 1; the
                               // lookup by path starts them at 0.
                               readLocalEvent(st, 1, ev);
                               events.insert(std::move(ev));
                           });
    return rows < 0 ? -1 : 0;
}

// Merges the session's white list into info.white_ext, leaving what is already there and touching
// no other member. -1 only for a closed database or a failed format or read.
int FilterDB::ConvertWhiteFilterDBToSelectiveSyncInfo(uint64_t sess_id, SelectiveSyncInfo& info) {
    std::lock_guard<std::mutex> lock(m_db_mutex);
    if (!isOpen(m_db, "ConvertWhiteFilterDBToSelectiveSyncInfo")) {
        return -1;
    }
    char* sql = sqlite3_mprintf("SELECT filter_type, sync_id, filter_desc FROM "
                                "white_list_table WHERE sess_id = %llu;",
                                ull(sess_id));
    if (sql == nullptr) {
        logFormatFailure("ConvertWhiteFilterDBToSelectiveSyncInfo");
        return -1;
    }
    const int rows = query(
        m_db, "ConvertWhiteFilterDBToSelectiveSyncInfo", "sql",
        "ConvertWhiteFilterDBToSelectiveSyncInfo failed1", sql, [&](sqlite3_stmt* st) {
            const int type = sqlite3_column_int(st, 0);
            if (type != FILTER_EXT_SELECTIVE_SYNC) {
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] filter-db(%d): Unknow filter_type: %llu\n",
                        static_cast<unsigned long long>(static_cast<long long>(type)));
                // Leaves the callback, not the method: the row is skipped, reading goes on and the
                // result can still be 0.
                return;
            }
            info.white_ext.insert(FilterInfo{columnU64(st, 1), columnText(st, 2)});
        });
    return rows < 0 ? -1 : 0;
}

// Reads both filter tables in one statement and shares the rows out by type. The sets are added
// to, not cleared, so info should start empty if it is to show just this session.
int FilterDB::ConvertFilterDBToSelectiveSyncInfo(uint64_t sess_id, SelectiveSyncInfo& info) {
    std::lock_guard<std::mutex> lock(m_db_mutex);
    if (!isOpen(m_db, "ConvertFilterDBToSelectiveSyncInfo")) {
        return -1;
    }
    // Both halves must return the same three columns, and the session id is passed once for each.
    // UNION ALL leaves duplicates in; the sets below absorb equal entries.
    char* sql = sqlite3_mprintf("SELECT filter_type, sync_id, filter_desc FROM "
                                "filter_table WHERE sess_id = %llu  UNION "
                                "ALL SELECT filter_type, sync_id, filter_desc FROM "
                                "filter_range_table WHERE sess_id = "
                                "%llu;",
                                ull(sess_id), ull(sess_id));
    if (sql == nullptr) {
        logFormatFailure("ConvertFilterDBToSelectiveSyncInfo");
        return -1;
    }
    const int rows = query(
        m_db, "ConvertFilterDBToSelectiveSyncInfo", "sql",
        "ConvertFilterDBToSelectiveSyncInfo failed1", sql, [&](sqlite3_stmt* st) {
            const int type = sqlite3_column_int(st, 0);
            FilterInfo value{columnU64(st, 1), columnText(st, 2)};
            switch (type) {
            case FILTER_FILE_SIZE_SELECTIVE_SYNC:
                // A single value, not a set: with several size rows the last one read stays. The
                // number arrives as text, so a limit of 1048576 is held as "1048576".
                info.black_size = std::move(value);
                break;
            case FILTER_NAME_SELECTIVE_SYNC:
                info.black_name.insert(std::move(value));
                break;
            case FILTER_PATH_PREFIX_SELECTIVE_SYNC:
                info.black_prefix.insert(std::move(value));
                break;
            case FILTER_EXT_SELECTIVE_SYNC:
                info.black_ext.insert(std::move(value));
                break;
            default:
                // An unknown type is logged and skipped, so one such row does not keep the
                // session's other filters from loading.
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] filter-db(%d): Unknow filter_type: %llu\n",
                        static_cast<unsigned long long>(static_cast<long long>(type)));
                break;
            }
        });
    return rows < 0 ? -1 : 0;
}

// Reads the flag event_overflow into overflow. 0 means overflow was set, -1 that it was left as it
// was.
int FilterDB::checkEventOverflow(int& overflow) {
    std::lock_guard<std::mutex> lock(m_db_mutex);
    if (!isOpen(m_db, "checkEventOverflow")) {
        return -1;
    }
    // Declared after the lock, so it is destroyed first and the statement is finalised while the
    // mutex is still held.
    Statement st;
    int rc =
        sqlite3_prepare_v2(m_db, "SELECT value FROM config_table WHERE key = 'event_overflow';", -1,
                           &st.stmt, nullptr);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] filter-db(%d): checkEventOverflow: sqlite3_prepare_v2: %s (%d)\n",
                sqlite3_errmsg(m_db), rc);
        return -1;
    }
    rc = sqlite3_step(st.stmt);
    if (rc == SQLITE_ROW) {
        // SQLite converts a text value here: "1" gives 1, and text that does not start with a
        // number gives 0.
        overflow = sqlite3_column_int(st.stmt, 0);
        return 0;
    }
    if (rc == SQLITE_DONE) {
        // A missing row counts as an overflow, and the call succeeds. Clearing the flag therefore
        // takes a stored 0; deleting the row would report 1 again.
        overflow = 1;
        return 0;
    }
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] filter-db(%d): checkEventOverflow: sqlite3_step: %s (%d)\n",
            sqlite3_errmsg(m_db), rc);
    return -1;
}
