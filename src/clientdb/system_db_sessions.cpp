// SystemDB: session_table. Folder containment is decided here in C++ (folderContains), never by
// LIKE: a stored folder is a literal path, compared byte-wise on whole components, and the
// deepest enabled folder that contains a path wins.
#include "clientdb/system_db.h"

#include "clientdb/system_db_internal.h"
#include "core/logger.h"
#include "core/sync_pass.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

using namespace clientdb;

namespace {

// The column order is a contract with readShort, which reads by index: sync_folder is column 5
// here but column 9 in kFullSelection. A column added in the middle shifts the indexes after it,
// so change the reader in the same step. The text has no WHERE and no semicolon because callers
// append their own condition.
constexpr const char kShortSelection[] = "SELECT id, conn_id, share_name, attribute, view_id, "
                                         "sync_folder, perm_mode, share_version FROM session_table";
// Read by SystemDB::GetSessionInfo, which takes columns 0-3, 5 and 8-10 and passes over ctime (4),
// status (6) and error (7). The two selections are not interchangeable: a short row given to
// GetSessionInfo would put the folder text where view_id is expected.
constexpr const char kFullSelection[] =
    "SELECT id, conn_id, share_name, attribute, ctime, view_id, status, error, share_version, "
    "sync_folder, perm_mode FROM session_table";

// uint64_t is unsigned long on some platforms and unsigned long long on others; the cast makes the
// variadic argument match %llu on both.
unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// Turns one kShortSelection row into a record. SQLite integers are signed 64-bit, so ids pass
// through int64 and are cast back to unsigned, which restores the same bits even for values above
// the signed maximum.
SessionInfo readShort(const SqlStatement& st) {
    SessionInfo info;
    info.session_id = static_cast<uint64_t>(st.int64(0));
    info.conn_id = static_cast<uint64_t>(st.int64(1));
    info.share_name = st.text(2);
    info.attribute = st.int32(3);
    info.view_id = static_cast<uint64_t>(st.int64(4));
    info.sync_folder = folderFromStored(st.text(5));
    info.perm_mode = static_cast<PERM_MODE>(st.int32(6));
    info.share_version = st.int32(7);
    info.enabled = 0;
    return info;
}

// Replaces the list by the rows of a short (or, with full, a full) selection.
int readSessions(sqlite3* db, const char* op, const std::string& sql,
                 std::initializer_list<SqlArg> args, bool full, std::list<SessionInfo>& list) {
    // Clearing comes before the query, so a failed read does not leave the caller with the
    // sessions of an earlier call. checkRemovedView, by contrast, appends to the list it is given.
    list.clear();
    // `full` has to agree with the selection inside `sql`, since nothing here checks it: true for
    // kFullSelection, false for kShortSelection. The string lives until readRows returns, which
    // keeps the c_str() pointer valid for the whole read.
    return readRows(db, op, sql.c_str(), args, [&](const SqlStatement& row) {
        if (full) {
            SessionInfo info;
            SystemDB::GetSessionInfo(row.get(), info);
            list.push_back(info);
        } else {
            list.push_back(readShort(row));
        }
    });
}

// An enabled session with its stored folder.
struct FolderRow {
    // The id lets getPathInfoByPath go back for the chosen session's connection columns after the
    // folder comparison is done.
    uint64_t id = 0;
    // The folder as the column holds it, not passed through folderFromStored; it is meant for
    // folderPrefix and folderContains, not for display.
    std::string stored_folder;
};

// The enabled sessions (whose connection row exists, when with_connection) under a condition
// of digits only; -1 on failure.
int enabledFolders(sqlite3* db, const char* op, bool with_connection, const std::string& condition,
                   std::vector<FolderRow>& rows) {
    // `condition` is pasted into the SQL text, hence the digits-only rule; sessionFiltertoSQL
    // produces such text. With with_connection set it is not used at all, and the join drops a
    // session whose conn_id matches no connection row. Both forms sort by id, which
    // getPathInfoByPath relies on to settle ties between equal folders.
    const std::string sql =
        with_connection
            ? "SELECT s.id, s.sync_folder FROM session_table AS s, connection_table AS c WHERE "
              "c.id = s.conn_id AND (s.attribute & ?) ORDER BY s.id;"
            : "SELECT id, sync_folder FROM session_table WHERE (attribute & ?) AND " + condition +
                  " ORDER BY id;";
    // The single placeholder is the enabled bit in both forms of the statement, so one argument
    // list serves both. `rows` is appended to, and the callers pass a fresh vector.
    return readRows(db, op, sql.c_str(), {SessionInfo::kEnabled}, [&](const SqlStatement& row) {
        rows.push_back(FolderRow{static_cast<uint64_t>(row.int64(0)), row.text(1)});
    });
}

} // namespace

// Expects a statement that stands on a row of kFullSelection; it neither steps nor finalizes it.
// `enabled` is left as the caller had it, unlike readShort, which sets it to 0.
int SystemDB::GetSessionInfo(sqlite3_stmt* stmt, SessionInfo& info) {
    info.session_id = static_cast<uint64_t>(sqlite3_column_int64(stmt, 0));
    info.conn_id = static_cast<uint64_t>(sqlite3_column_int64(stmt, 1));
    info.share_name = sqldb::columnText(stmt, 2);
    info.attribute = sqlite3_column_int(stmt, 3);
    info.view_id = static_cast<uint64_t>(sqlite3_column_int64(stmt, 5));
    info.share_version = sqlite3_column_int(stmt, 8);
    // The same rule as every other reader: exactly the stored "/" goes, so a folder whose name
    // ends in "\" and the root "/" read back as they were written.
    info.sync_folder = folderFromStored(sqldb::columnText(stmt, 9));
    info.perm_mode = static_cast<PERM_MODE>(sqlite3_column_int(stmt, 10));
    return 0;
}

// Stores the record and writes the row's id back into `info`. The insert names neither ctime,
// status nor error, so the table's defaults apply to them. With "or replace", a row that collides
// on a unique key is deleted and a new one inserted, so those three columns do not survive from
// the old row.
int SystemDB::addNewSessionInfo(SessionInfo& info) {
    return withOpenDB(m_dbMutex, m_db, "addNewSessionInfo", -1, [&](sqlite3* db) {
        if (runWrite(db, "addNewSessionInfo",
                     "insert or replace into session_table (conn_id, share_name, "
                     "attribute, view_id, sync_folder, perm_mode, share_version) "
                     "values (?, ?, ?, ?, ?, ?, ?);",
                     {info.conn_id, info.share_name, info.attribute, info.view_id,
                      storedFolder(info.sync_folder.str()), static_cast<int32_t>(info.perm_mode),
                      info.share_version}) != 0) {
            return -1;
        }
        // The rowid belongs to the database connection, not to the statement, so it has to be read
        // before another insert runs on m_db; both steps therefore sit in the same withOpenDB
        // call. On failure session_id keeps its old value.
        info.session_id = static_cast<uint64_t>(sqlite3_last_insert_rowid(db));
        return 0;
    });
}

// Finds the row by share_name, view_id and conn_id, not by info.session_id, which is an output
// here: it is overwritten with the id of the matching row. To change one of the three key values,
// use another method, since an altered key simply finds a different row or none.
int SystemDB::updateSessionInfo(SessionInfo& info) {
    return withOpenDB(m_dbMutex, m_db, "updateSessionInfo", -1, [&](sqlite3* db) {
        uint64_t id = 0;
        // The arguments follow the order of the question marks: four new values, then the three
        // keys, and the keys once more for the select that fetches the id.
        const SqlResult r = updateAndReadId(
            db,
            "UPDATE session_table SET attribute = ?, sync_folder = ?, perm_mode = ?, "
            "share_version = ? WHERE share_name = ? AND view_id = ? AND conn_id = ?;",
            {info.attribute, storedFolder(info.sync_folder.str()),
             static_cast<int32_t>(info.perm_mode), info.share_version, info.share_name,
             info.view_id, info.conn_id},
            "select id from session_table WHERE share_name = ? AND view_id = ? AND conn_id = ?;",
            {info.share_name, info.view_id, info.conn_id}, id);
        // A missing row gets its own message, apart from SQL errors, which are logged with
        // SQLite's code and text. Both return -1 and leave info.session_id unchanged.
        if (r.rc == SQLITE_NOTFOUND) {
            ORV_LOG(Logger::L_ERR, kSystemDBTag,
                    "[ERROR] system-db(%d): cannnot get id for last update session\n");
            return -1;
        }
        if (!r.ok()) {
            logSystemDBFailure("updateSessionInfo", r.rc, r.message);
            return -1;
        }
        info.session_id = id;
        ORV_LOG(Logger::L_DEBUG, kSystemDBTag, "[DEBUG] system-db(%d): update row id %llu\n",
                ull(id));
        return 0;
    });
}

// Returns 0 for a missing row too, because only a negative result from readFirstRow counts as
// failure. `info` is then not filled, so a caller that must tell the cases apart should pass a
// fresh record and look for session_id still being 0.
int SystemDB::getSessionInfoBySessionID(uint64_t session_id, SessionInfo& info) {
    return withOpenDB(m_dbMutex, m_db, "getSessionInfoBySessionID", -1, [&](sqlite3* db) {
        const std::string sql = std::string(kFullSelection) + " WHERE id = ?;";
        return readFirstRow(db, "getSessionInfoBySessionID", sql.c_str(), {session_id},
                            [&](const SqlStatement& row) { GetSessionInfo(row.get(), info); }) < 0
                   ? -1
                   : 0;
    });
}

// An exact match on one folder, not a containment test: a path below a session's folder finds
// nothing here and belongs to getPathInfoByPath. The argument goes through storedFolder as in
// addNewSessionInfo, so both sides of the comparison have the same form. Disabled sessions match
// as well, and a folder without a session still returns 0 with `info` unfilled.
int SystemDB::getSessionInfoByLocalFolder(const ustring& local_folder, SessionInfo& info) {
    return withOpenDB(m_dbMutex, m_db, "getSessionInfoByLocalFolder", -1, [&](sqlite3* db) {
        const std::string sql = std::string(kFullSelection) + " WHERE sync_folder = ?;";
        return readFirstRow(db, "getSessionInfoByLocalFolder", sql.c_str(),
                            {storedFolder(local_folder.str())},
                            [&](const SqlStatement& row) { GetSessionInfo(row.get(), info); }) < 0
                   ? -1
                   : 0;
    });
}

// Returns 0 when the row does not exist, leaving both strings as they were.
int SystemDB::getFolderInfoByRowID(uint64_t session_id, ustring& share_name, ustring& sync_folder) {
    return withOpenDB(m_dbMutex, m_db, "getFolderInfoByRowID", -1, [&](sqlite3* db) {
        const auto copy_out = [&](const SqlStatement& row) {
            // text() would turn a NULL column into a string and overwrite the caller's value; the
            // check keeps that value instead. The two columns are tested separately, so one may be
            // filled and the other not.
            if (!row.isNull(0)) {
                share_name = row.text(0);
            }
            if (!row.isNull(1)) {
                sync_folder = folderFromStored(row.text(1));
            }
        };
        return readFirstRow(db, "getFolderInfoByRowID",
                            "SELECT share_name, sync_folder FROM session_table WHERE id = ?;",
                            {session_id}, copy_out) < 0
                   ? -1
                   : 0;
    });
}

// Reads the session's state and that of its connection in one query, so the four values come from
// the same moment. The join needs both rows: a session whose connection row is gone counts as not
// found and returns -1, with the outputs untouched.
int SystemDB::getSessionStatusAndErr(uint64_t session_id, int& session_status, int& session_error,
                                     int& connection_status, int& connection_error) {
    return withOpenDB(m_dbMutex, m_db, "getSessionStatusAndErr", -1, [&](sqlite3* db) {
        const int found = readFirstRow(
            db, "getSessionStatusAndErr",
            "SELECT st.status, st.error, ct.status, ct.error FROM session_table AS st, "
            "connection_table AS ct WHERE st.id = ? AND ct.id = st.conn_id;",
            {session_id}, [&](const SqlStatement& row) {
                session_status = row.int32(0);
                session_error = row.int32(1);
                connection_status = row.int32(2);
                connection_error = row.int32(3);
            });
        if (found == 0) {
            ORV_LOG(Logger::L_DEBUG, kSystemDBTag,
                    "[DEBUG] system-db(%d): cannnot get getSessionStatusAndErr %llu\n",
                    ull(session_id));
        }
        // readFirstRow gives 1 for a row, 0 for none and a negative value on failure; here only a
        // row counts as success, unlike in getSessionInfoBySessionID.
        return found == 1 ? 0 : -1;
    });
}

// A missing session is an error here: it is logged and returns -1, and `mode` keeps the caller's
// value.
int SystemDB::getPermSyncModeBySession(uint64_t session_id, PERM_MODE& mode) {
    return withOpenDB(m_dbMutex, m_db, "getPermSyncModeBySession", -1, [&](sqlite3* db) {
        const int found = readFirstRow(
            db, "getPermSyncModeBySession", "SELECT perm_mode from session_table WHERE id = ?;",
            {session_id},
            [&](const SqlStatement& row) { mode = static_cast<PERM_MODE>(row.int32(0)); });
        if (found == 0) {
            ORV_LOG(Logger::L_ERR, kSystemDBTag,
                    "[ERROR] system-db(%d): cannnot get perm mode for session %llu\n",
                    ull(session_id));
        }
        return found == 1 ? 0 : -1;
    });
}

// Looks the share up by name alone, across connections. If several sessions carry the name, ORDER
// BY id makes the lowest id win, so the answer is the same on each call. Disabled sessions are
// included.
int SystemDB::getSyncFolder(const ustring& share_name, ustring& sync_folder) {
    return withOpenDB(m_dbMutex, m_db, "getSyncFolder", -1, [&](sqlite3* db) {
        const int found = readFirstRow(
            db, "getSyncFolder",
            "SELECT sync_folder FROM session_table WHERE share_name = ? ORDER BY id;", {share_name},
            [&](const SqlStatement& row) { sync_folder = folderFromStored(row.text(0)); });
        if (found == 0) {
            ORV_LOG(Logger::L_ERR, kSystemDBTag,
                    "[ERROR] system-db(%d): cannnot get home share sync folder QQ\n");
        }
        return found == 1 ? 0 : -1;
    });
}

// 0 stands for an empty table and for a closed or failing database alike; the log tells them
// apart. It takes the mutex itself instead of using withOpenDB, so it must not be called from
// inside another method's withOpenDB body: std::mutex cannot be locked twice by one thread.
uint64_t SystemDB::getMaxSessionId() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!systemDBOpen(m_db, "getMaxSessionId")) {
        return 0;
    }
    // An aggregate without GROUP BY yields one row even for an empty table, so anything but
    // SQLITE_ROW is a real failure.
    SqlStatement st(m_db, "SELECT MAX(id) from session_table;");
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        return static_cast<uint64_t>(st.int64(0)); // NULL for an empty table reads as 0
    }
    logSystemDBFailure("getMaxSessionId", rc, st.message());
    return 0;
}

// Returns the connection's sessions whatever their attribute bits;
// getValidSessionListByConnectionID is the filtered form. A connection without sessions gives an
// empty list and 0.
int SystemDB::getSessionListByConnectionID(std::list<SessionInfo>& list, uint64_t conn_id) {
    return withOpenDB(m_dbMutex, m_db, "getSessionListByConnectionID", -1, [&](sqlite3* db) {
        return readSessions(db, "getSessionListByConnectionID",
                            std::string(kShortSelection) + " WHERE conn_id = ?;", {conn_id}, false,
                            list);
    });
}

// Leaves out a session only if it is deleted and neither enabled nor used. For example, attribute
// 0x8 is dropped, while 0xA (deleted and used) and 0xC (deleted and enabled) stay, so a share that
// vanished from the server remains listed if the user had worked with it.
int SystemDB::getValidSessionListByConnectionID(std::list<SessionInfo>& list, uint64_t conn_id) {
    return withOpenDB(m_dbMutex, m_db, "getValidSessionListByConnectionID", -1, [&](sqlite3* db) {
        return readSessions(
            db, "getValidSessionListByConnectionID",
            std::string(kShortSelection) +
                " WHERE conn_id = ? AND ((attribute & ?) = 0 OR (attribute & ?) OR "
                "(attribute & ?));",
            {conn_id, SessionInfo::kDeleted, SessionInfo::kEnabled, SessionInfo::kUsed}, false,
            list);
    });
}

// Spans every connection, and does not require the connection row to exist, as getPathInfoByPath
// does.
int SystemDB::getEnabledSession(std::list<SessionInfo>& list) {
    return withOpenDB(m_dbMutex, m_db, "getEnabledSession", -1, [&](sqlite3* db) {
        return readSessions(db, "getEnabledSession",
                            std::string(kFullSelection) + " WHERE (attribute & ?);",
                            {SessionInfo::kEnabled}, true, list);
    });
}

// Collects sessions of the same share name and connection that carry a different view id. Ids are
// appended without clearing the list, so calls for several shares can share one; after a failure
// it may already hold some ids of the unfinished read.
int SystemDB::checkRemovedView(const SessionInfo& info, std::list<uint64_t>& ids) {
    return withOpenDB(m_dbMutex, m_db, "checkRemovedView", -1, [&](sqlite3* db) {
        SqlStatement st(db,
                        "select id from session_table WHERE share_name = ? AND conn_id = ? AND "
                        "view_id != ?;",
                        {info.share_name, info.conn_id, info.view_id});
        const int rc = st.eachRow(
            [&](const SqlStatement& row) { ids.push_back(static_cast<uint64_t>(row.int64(0))); });
        if (rc != SQLITE_DONE) {
            logSystemDBFailure("checkRemovedView", rc, st.message());
            return -1;
        }
        return 0;
    });
}

// Works in two steps: choose the session by comparing folders in memory, then fetch the connection
// columns for that one id. Returns -1 when no enabled session contains the path, and on each
// failure path `info` is still untouched, since it is filled only after the second query has
// produced a row.
int SystemDB::getPathInfoByPath(const ustring& path, PathInfo& info) {
    ORV_LOG(Logger::L_DEBUG, kSystemDBTag,
            "[DEBUG] system-db(%d): Getting ConnectionEntry and view id by [%s].\n", path.c_str());
    return withOpenDB(m_dbMutex, m_db, "getPathInfoByPath", -1, [&](sqlite3* db) {
        std::vector<FolderRow> rows;
        // Log lines for this lookup carry the name getConnectionEntryAndViewIdByPath, so search
        // for that rather than for the method's name.
        if (enabledFolders(db, "getConnectionEntryAndViewIdByPath", true, "", rows) != 0) {
            return -1;
        }
        // The deepest containing folder; among equal folders the oldest session (rows by id).
        const FolderRow* best = nullptr;
        // Length is a valid measure of depth because folders that contain the same path are
        // prefixes of one another. For "/data/work/a.txt", "/data" and "/data/work" both match,
        // and the longer one wins. The strict comparison keeps the first of two equal folders.
        size_t best_length = 0;
        for (const FolderRow& row : rows) {
            const std::string prefix = folderPrefix(row.stored_folder);
            if (folderContains(row.stored_folder, path.str()) &&
                (best == nullptr || prefix.size() > best_length)) {
                best = &row;
                best_length = prefix.size();
            }
        }
        if (best == nullptr) {
            return -1;
        }
        // The columns are read by position below, so a new one belongs at the end. The pin comes
        // from system_table under a key built from the connection id, such as 'ssl_pin_3' for id
        // 3; as a scalar subquery it gives NULL when there is no such key, where a join would have
        // lost the whole row.
        SqlStatement st(
            db,
            "SELECT s.view_id, c.id, c.conn_mode, c.server_name, c.server_ip, "
            "c.server_port, c.reachlet_mode, c.username, c.kx_id, c.session, "
            "c.protocol_version, c.computer_name, c.use_ssl, c.use_proxy, "
            "c.use_system_proxy, c.proxy_ip, c.proxy_port, c.proxy_username, "
            "c.proxy_password, c.proxy_domain, c.proxy_host, c.use_tunnel, c.tunnel_ip, "
            "c.tunnel_port, c.ssl_allow_untrust, (SELECT value FROM system_table WHERE key = "
            "'ssl_pin_' || c.id) FROM connection_table AS c, session_table AS s WHERE "
            "c.id = s.conn_id AND s.id = ?;",
            {best->id});
        // SQLITE_DONE means the chosen session or its connection no longer matched between the two
        // queries, and is reported differently from an SQL error.
        const int rc = st.step();
        if (rc != SQLITE_ROW) {
            ORV_LOG(Logger::L_ERR, kSystemDBTag,
                    "[ERROR] system-db(%d): getConnectionEntryAndViewIdByPath: [%s]\n",
                    rc == SQLITE_DONE ? "session vanished" : st.message().c_str());
            return -1;
        }
        ConnectionInfo& c = info.connection_entry.connection_info;
        ProxyInfo& p = info.connection_entry.proxy_info;
        TunnelInfo& t = info.connection_entry.tunnel_info;
        info.view_id = static_cast<uint64_t>(st.int64(0));
        // The prefix ends in "/", and starting one character earlier keeps that slash. With the
        // folder "/data/work" the prefix "/data/work/" has length 11, so substr(10) of
        // "/data/work/a.txt" gives "/a.txt". For the root, length 1 gives substr(0), the whole
        // path.
        info.relative_path = path.str().substr(best_length - 1);
        c.conn_id = static_cast<uint64_t>(st.int64(1));
        c.c_mode = st.int32(2);
        c.server_name = st.text(3);
        c.server_ip = st.text(4);
        c.server_port = st.int32(5);
        c.reachlet_mode = st.text(6);
        c.username = st.text(7);
        c.kx_id = st.text(8);
        c.session = st.text(9);
        c.protocol_version = st.int32(10);
        c.computer_name = st.text(11);
        // The flags count as set only for exactly 1; NULL reads as 0 and so means off.
        c.use_ssl = st.int64(12) == 1;
        p.use_proxy = st.int64(13) == 1;
        p.use_sys_proxy = st.int64(14) == 1;
        p.proxy_ip = st.text(15);
        p.proxy_port = static_cast<uint16_t>(st.int32(16));
        p.user_name = st.text(17);
        SyncPassDec(st.text(18), p.password);
        p.domain = st.text(19);
        p.host = st.text(20);
        t.use_tunnel = st.int64(21) == 1;
        t.tunnel_ip = st.text(22);
        t.tunnel_port = static_cast<uint16_t>(st.int32(23));
        c.ssl_allow_untrust = st.int64(24) == 1;
        c.ssl_pin = st.text(25); // NULL (no pin) reads empty
        return 0;
    });
}

// Builds the digits-only condition that enabledFolders expects. The closing 1 absorbs the last "
// AND " and keeps an empty list valid: {3, 7} gives "(id <> 3 AND id <> 7 AND 1)", and no ids give
// "(1)", which excludes nothing.
std::string SystemDB::sessionFiltertoSQL(const std::list<uint64_t>& ids) {
    std::string condition = "(";
    for (const uint64_t id : ids) {
        condition += "id <> " + std::to_string(id) + " AND ";
    }
    return condition + "1)";
}

// Tells whether a folder overlaps that of an enabled session not in ignore_ids, for instance the
// session being edited. The answer is in is_conflict; the return value only reports whether the
// check ran, and on -1 is_conflict is not set.
int SystemDB::isSyncFolderConflict(const ustring& syncfolder, bool& is_conflict,
                                   const std::list<uint64_t>& ignore_ids) {
    const std::string condition = sessionFiltertoSQL(ignore_ids);
    return withOpenDB(m_dbMutex, m_db, "isSyncFolderConflict", -1, [&](sqlite3* db) {
        std::vector<FolderRow> rows;
        if (enabledFolders(db, "isSyncFolderConflict", false, condition, rows) != 0) {
            return -1;
        }
        const std::string wanted = folderPrefix(syncfolder.str());
        // Overlap is tested both ways, because a new folder may lie inside an existing one or
        // enclose it. With "/a/b" stored, both "/a/b/c" and "/a" conflict, but "/a/bc" does not,
        // since whole components are compared.
        is_conflict = std::any_of(rows.begin(), rows.end(), [&](const FolderRow& row) {
            return folderContains(row.stored_folder, wanted) ||
                   folderContains(wanted, folderPrefix(row.stored_folder));
        });
        return 0;
    });
}

// Three results: 1 if the connection has an enabled 'home' session with view_id 0, 0 if not, -1 on
// failure. Do not treat the result as a plain boolean, or a failure reads as yes.
int SystemDB::checkHomeSessionFor2197(uint64_t conn_id) {
    return withOpenDB(m_dbMutex, m_db, "checkHomeSessionFor2197", -1, [&](sqlite3* db) {
        SqlStatement st(
            db,
            "SELECT attribute FROM session_table WHERE conn_id = ? AND share_name = 'home' "
            "AND view_id = 0;",
            {conn_id});
        if (st.prepareResult() != SQLITE_OK) {
            ORV_LOG(Logger::L_ERR, kSystemDBTag,
                    "[ERROR] system-db(%d): checkHomeSessionExist: [%s]\n", st.message().c_str());
            return -1;
        }
        const int rc = st.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            ORV_LOG(Logger::L_ERR, kSystemDBTag,
                    "[ERROR] system-db(%d): checkHomeSessionExists: sqlite3_step failed[%d]\n", rc);
            return -1;
        }
        // The row test comes first, so the column is not read when the query found nothing.
        // Attribute 0x5 gives 1, 0x3 gives 0.
        const int result = (rc == SQLITE_ROW && (st.int32(0) & SessionInfo::kEnabled) != 0) ? 1 : 0;
        ORV_LOG(Logger::L_DEBUG, kSystemDBTag,
                "[DEBUG] system-db(%d): checkHomeSessionExist: There is %s home session\n",
                result == 1 ? "a" : "no");
        return result;
    });
}

// Sets the view id on the connection's 'home' rows whatever it was before. Once it is nonzero,
// checkHomeSessionFor2197 no longer finds the session, as it looks for view_id 0.
int SystemDB::updateHomeViewID(uint64_t view_id, uint64_t conn_id) {
    return withOpenDB(m_dbMutex, m_db, "updateHomeViewID", -1, [&](sqlite3* db) {
        return runWrite(
            db, "updateHomeViewID",
            "update session_table SET view_id = ? WHERE conn_id = ? AND share_name = 'home';",
            {view_id, conn_id});
    });
}

// Clears the read-only bit in every session and leaves the other bits alone. There is no return
// value, so a failure shows only in the log.
void SystemDB::resetSessionPermission() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!systemDBOpen(m_db, "resetSessionPermission")) {
        return;
    }
    const SqlResult r = execSql(m_db, "UPDATE session_table SET attribute = (attribute & ~(?));",
                                {SessionInfo::kReadOnly});
    if (!r.ok()) {
        logSystemDBFailure("resetSessionPermission", r.rc, r.message);
    }
}

int SystemDB::setSessionStatus(uint64_t session_id, int status) {
    return withOpenDB(m_dbMutex, m_db, "setSessionStatus", -1, [&](sqlite3* db) {
        return runSingleRowWrite(db, "setSessionStatus", session_id,
                                 "update session_table SET status = ? WHERE id = ?;",
                                 {status, session_id});
    });
}

int SystemDB::setSessionErr(uint64_t session_id, int err) {
    return withOpenDB(m_dbMutex, m_db, "setSessionErr", -1, [&](sqlite3* db) {
        return runSingleRowWrite(db, "setSessionErr", session_id,
                                 "update session_table SET error = ? WHERE id = ?;",
                                 {err, session_id});
    });
}

// The bit is set inside the UPDATE rather than by reading, changing and writing the attribute, so
// the other bits keep their current values and no stale copy can overwrite them. The read-only
// setters and the disabling methods work the same way.
int SystemDB::setSessionAsUsed(uint64_t session_id) {
    return withOpenDB(m_dbMutex, m_db, "setSessionAsUsed", -1, [&](sqlite3* db) {
        return runSingleRowWrite(
            db, "setSessionAsUsed", session_id,
            "UPDATE session_table SET attribute = (attribute | ?) WHERE id = ?;",
            {SessionInfo::kUsed, session_id});
    });
}

int SystemDB::setReadOnlyBySession(uint64_t session_id) {
    return withOpenDB(m_dbMutex, m_db, "setReadOnlyBySession", -1, [&](sqlite3* db) {
        return runSingleRowWrite(
            db, "setReadOnlyBySession", session_id,
            "UPDATE session_table SET attribute = (attribute | ?) WHERE id = ?;",
            {SessionInfo::kReadOnly, session_id});
    });
}

int SystemDB::setReadWriteBySession(uint64_t session_id) {
    return withOpenDB(m_dbMutex, m_db, "setReadWriteBySession", -1, [&](sqlite3* db) {
        return runSingleRowWrite(
            db, "setReadWriteBySession", session_id,
            "UPDATE session_table SET attribute = (attribute & ~(?)) WHERE id = ?;",
            {SessionInfo::kReadOnly, session_id});
    });
}

// Clears status and error together with the enabled bit, so a disabled session does not keep
// showing its last failure. The folder and the used bit stay: attribute 0x7 becomes 0x3.
int SystemDB::setDisableBySession(uint64_t session_id) {
    return withOpenDB(m_dbMutex, m_db, "setDisableBySession", -1, [&](sqlite3* db) {
        return runSingleRowWrite(
            db, "setDisableBySession", session_id,
            "UPDATE session_table SET attribute = (attribute & ~(?)), error = 0, "
            "status = 0 WHERE id = ?;",
            {SessionInfo::kEnabled, session_id});
    });
}

int SystemDB::setPermSyncModeBySession(uint64_t session_id, PERM_MODE mode) {
    return withOpenDB(m_dbMutex, m_db, "setPermSyncModeBySession", -1, [&](sqlite3* db) {
        return runSingleRowWrite(db, "setPermSyncModeBySession", session_id,
                                 "UPDATE session_table SET perm_mode = ? WHERE id = ?;",
                                 {static_cast<int32_t>(mode), session_id});
    });
}

// Takes the session back to an unlinked state but keeps the row and its id. The mask keeps only
// the home and read-only bits, so 0x17 becomes 0x11. Dropping the enabled bit in the same
// statement matters, because the folder becomes '/' and an enabled row with that value would enter
// the path lookup and the conflict check.
int SystemDB::resetSession(uint64_t session_id) {
    ORV_LOG(Logger::L_DEBUG, kSystemDBTag, "[DEBUG] system-db(%d): resetSession. id:[%llu]\n",
            ull(session_id));
    return withOpenDB(m_dbMutex, m_db, "resetSession", -1, [&](sqlite3* db) {
        return runSingleRowWrite(
            db, "resetSession", session_id,
            "UPDATE session_table SET attribute = attribute & (?), status = 0, "
            "error = 0, sync_folder = '/', perm_mode = ? WHERE id = ?;",
            {SessionInfo::kHome | SessionInfo::kReadOnly, static_cast<int32_t>(PERM_EXEC_BIT),
             session_id});
    });
}

// Removes only the session_table row; the connection row is left alone, even if this was its last
// session.
int SystemDB::deleteSession(uint64_t session_id) {
    ORV_LOG(Logger::L_DEBUG, kSystemDBTag, "[DEBUG] system-db(%d): deleteSession. id:[%llu]\n",
            ull(session_id));
    return withOpenDB(m_dbMutex, m_db, "deleteSession", -1, [&](sqlite3* db) {
        return runSingleRowWrite(db, "deleteSession", session_id,
                                 "delete from session_table WHERE id = ?;", {session_id});
    });
}

// The same change as setDisableBySession, made to the whole table in one statement, so it applies
// to all sessions or, on failure, to none.
int SystemDB::disableAllSession() {
    ORV_LOG(Logger::L_DEBUG, kSystemDBTag, "[DEBUG] system-db(%d): disableAllSession \n");
    return withOpenDB(m_dbMutex, m_db, "disableAllSession", -1, [&](sqlite3* db) {
        return runWrite(
            db, "disableAllSession",
            "UPDATE session_table SET attribute = attribute & ~(?), status = 0, error = 0;",
            {SessionInfo::kEnabled});
    });
}
