// SystemDB: connection_table. Every value is a bound parameter; the proxy password is
// scrambled before it is bound and unscrambled as it is read.
#include "clientdb/system_db.h"

#include "clientdb/system_db_internal.h"
#include "core/logger.h"
#include "core/sync_pass.h"

#include <sqlite3.h>

#include <string>

using namespace clientdb;

namespace {

// The 33 columns in table order and the connection's certificate pin from system_table;
// GetConnectionEntry reads them by these positions.
constexpr const char kEntrySelection[] =
    "SELECT id, conn_mode, server_name, server_ip, server_port, reachlet_mode, username, kx_id, "
    "session, protocol_version, computer_name, use_ssl, use_proxy, use_system_proxy, proxy_ip, "
    "proxy_port, proxy_username, proxy_password, proxy_domain, proxy_host, use_tunnel, "
    "tunnel_ip, tunnel_port, linked, status, error, package_version, major, minor, "
    "ssl_allow_untrust, user_uid, user_gid, user_is_admin, (SELECT value FROM system_table WHERE "
    "key = 'ssl_pin_' || connection_table.id) FROM connection_table";

// Stores the pin of every connection row that has_row selects (its ? bound to key), or removes
// their pins when pin is empty.
SqlResult writePins(sqlite3* db, const ustring& pin, const char* has_row, const SqlArg& key) {
    // Both statements below share this tail, so the pins removed and the pins written belong to
    // the same rows. has_row becomes part of the SQL text and must therefore be a constant from
    // the code; whatever varies goes through key.
    const std::string where = std::string(" FROM connection_table WHERE ") + has_row;
    // The old pins go first even when a new one follows, and with an empty pin this is the whole
    // job. For id 7 the key is 'ssl_pin_7'. No transaction is opened here: callers run this inside
    // theirs, so a delete without its insert is not kept.
    SqlResult r = execSql(
        db, ("DELETE FROM system_table WHERE key IN (SELECT 'ssl_pin_' || id" + where + ");").c_str(),
        {key});
    if (r.ok() && !pin.empty()) {
        // Parameters bind in the order of their ? in the text: the pin sits in the select list,
        // the key in the WHERE after it. Swapping the two would look rows up by the pin. The key
        // expression must stay the same as the one in kEntrySelection, or the pin would not be
        // found again.
        r = execSql(
            db, ("INSERT OR REPLACE INTO system_table SELECT 'ssl_pin_' || id, ?" + where + ";").c_str(),
            {pin, key});
    }
    return r;
}

// uint64_t is unsigned long on some platforms and unsigned long long on others; the cast makes an
// id fit %llu in the log formats on all of them.
unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// Any non-zero number counts as true. SQLite reads a NULL column as 0, so an unset flag comes back
// false.
bool columnFlag(sqlite3_stmt* stmt, int col) {
    return sqlite3_column_int64(stmt, col) != 0;
}

// Reads every row of a selection into a fresh list; the caller's list is replaced by what was
// read (also the rows before a step error, which gives -1).
int readEntries(sqlite3* db, const char* op, const std::string& sql,
                std::initializer_list<SqlArg> args, std::list<ConnectionEntry>& list) {
    // Cleared before the query runs, so a statement that can't be prepared leaves an empty list
    // and not the caller's old rows.
    list.clear();
    return readRows(db, op, sql.c_str(), args, [&](const SqlStatement& row) {
        ConnectionEntry entry;
        SystemDB::GetConnectionEntry(row.get(), entry);
        list.push_back(entry);
    });
}

// Reads the first row of an entry selection: 1 read, 0 no row, -1 failure.
int readFirstEntry(sqlite3* db, const char* op, const std::string& sql,
                   std::initializer_list<SqlArg> args, ConnectionEntry& entry) {
    // The callback runs only when a row exists, so entry keeps its former content on 0 and on -1.
    return readFirstRow(db, op, sql.c_str(), args, [&](const SqlStatement& row) {
        SystemDB::GetConnectionEntry(row.get(), entry);
    });
}

} // namespace

// Fills entry from the row stmt stands on, so the statement must have just stepped to a row of a
// kEntrySelection query. The numbers are positions in that column list: a column added or moved
// there has to be moved here too, since SQLite would hand over the wrong column without an error.
// The result is 0 in every case and the readers above ignore it.
int SystemDB::GetConnectionEntry(sqlite3_stmt* stmt, ConnectionEntry& entry) {
    ConnectionInfo& c = entry.connection_info;
    ProxyInfo& p = entry.proxy_info;
    TunnelInfo& t = entry.tunnel_info;
    c.conn_id = static_cast<uint64_t>(sqlite3_column_int64(stmt, 0));
    c.c_mode = sqlite3_column_int(stmt, 1);
    c.server_name = sqldb::columnText(stmt, 2);
    c.server_ip = sqldb::columnText(stmt, 3);
    c.server_port = sqlite3_column_int(stmt, 4);
    c.reachlet_mode = sqldb::columnText(stmt, 5);
    c.username = sqldb::columnText(stmt, 6);
    c.kx_id = sqldb::columnText(stmt, 7);
    c.session = sqldb::columnText(stmt, 8);
    c.protocol_version = sqlite3_column_int(stmt, 9);
    c.computer_name = sqldb::columnText(stmt, 10);
    c.use_ssl = columnFlag(stmt, 11);
    p.use_proxy = columnFlag(stmt, 12);
    p.use_sys_proxy = columnFlag(stmt, 13);
    p.proxy_ip = sqldb::columnText(stmt, 14);
    // Ports are narrowed to 16 bits, so 65535 is the largest value that comes back unchanged; the
    // tunnel port below follows the same rule.
    p.proxy_port = static_cast<uint16_t>(sqlite3_column_int(stmt, 15));
    p.user_name = sqldb::columnText(stmt, 16);
    // Reverses the SyncPassEnc done by setConnectionEntry and updateConnectionEntry, so from here
    // on the entry holds the password in its usable form.
    SyncPassDec(sqldb::columnText(stmt, 17), p.password);
    p.domain = sqldb::columnText(stmt, 18);
    p.host = sqldb::columnText(stmt, 19);
    t.use_tunnel = columnFlag(stmt, 20);
    t.tunnel_ip = sqldb::columnText(stmt, 21);
    t.tunnel_port = static_cast<uint16_t>(sqlite3_column_int(stmt, 22));
    c.linked = sqlite3_column_int(stmt, 23);
    c.status = sqlite3_column_int(stmt, 24);
    c.error = sqlite3_column_int(stmt, 25);
    c.version_info.build_number = sqlite3_column_int(stmt, 26);
    c.version_info.major = sqlite3_column_int(stmt, 27);
    c.version_info.minor = sqlite3_column_int(stmt, 28);
    c.ssl_allow_untrust = columnFlag(stmt, 29);
    // Read as 64 bits and then narrowed to unsigned, so an id above the signed 32-bit range, such
    // as 4294967294, arrives whole. The group id is treated alike.
    c.user_uid = static_cast<uint32_t>(sqlite3_column_int64(stmt, 30));
    c.user_gid = static_cast<uint32_t>(sqlite3_column_int64(stmt, 31));
    c.user_is_admin = columnFlag(stmt, 32);
    c.ssl_pin = sqldb::columnText(stmt, 33); // NULL (no pin) reads empty
    // An entry that is reused may still carry the password of another connection; clearing it
    // keeps that one from being paired with this row.
    c.password.clear(); // never stored
    return 0;
}

// Inserts the connection and its pin together and hands the new row's id back in conn_info. The
// linked, status, error, user_uid and user_gid columns are not named in the statement, so a new
// row starts with the table's defaults for them; updateUserInfo and the single-column setters fill
// them later.
int SystemDB::setConnectionEntry(ConnectionInfo& conn_info, const ProxyInfo& proxy,
                                 const TunnelInfo& tunnel) {
    // Scrambled before the mutex is taken, which keeps that work out of the locked part. The
    // string outlives the lambda that binds it, because withOpenDB runs the lambda before it
    // returns.
    std::string scrambled;
    SyncPassEnc(proxy.password, scrambled);
    return withOpenDB(m_dbMutex, m_db, "setConnectionEntry", -1, [&](sqlite3* db) {
        SqlTransaction txn(db, kSystemDBLog);
        SqlResult r = txn.begun();
        if (!r.ok()) {
            logSystemDBFailure("setConnectionEntry", r.rc, r.message);
            return -1;
        }
        // Values pair with columns purely by position, and this order differs from
        // kEntrySelection: the version columns come before the proxy ones here. A new column needs
        // its name, a ? and its value at the same place in all three lists. Flags are bound as 1
        // or 0, which columnFlag reads back.
        r = execSql(
                db,
                "insert or replace into connection_table (conn_mode, server_name, server_ip, "
                "server_port, reachlet_mode, username, kx_id, session, protocol_version, "
                "computer_name, use_ssl, package_version, major, minor, ssl_allow_untrust, "
                "use_proxy, use_system_proxy, proxy_ip, proxy_port, proxy_username, "
                "proxy_password, proxy_domain, proxy_host, use_tunnel, tunnel_ip, tunnel_port, "
                "user_is_admin) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?, ?, ?);",
                {conn_info.c_mode,
                 conn_info.server_name,
                 conn_info.server_ip,
                 conn_info.server_port,
                 conn_info.reachlet_mode,
                 conn_info.username,
                 conn_info.kx_id,
                 conn_info.session,
                 conn_info.protocol_version,
                 conn_info.computer_name,
                 conn_info.use_ssl ? 1 : 0,
                 conn_info.version_info.build_number,
                 conn_info.version_info.major,
                 conn_info.version_info.minor,
                 conn_info.ssl_allow_untrust ? 1 : 0,
                 proxy.use_proxy ? 1 : 0,
                 proxy.use_sys_proxy ? 1 : 0,
                 proxy.proxy_ip,
                 proxy.proxy_port,
                 proxy.user_name,
                 scrambled,
                 proxy.domain,
                 proxy.host,
                 tunnel.use_tunnel ? 1 : 0,
                 tunnel.tunnel_ip,
                 tunnel.tunnel_port,
                 conn_info.user_is_admin ? 1 : 0});
        // Taken straight after the insert, because writePins inserts into system_table and could
        // move the connection's last rowid. The mutex held by withOpenDB keeps other SystemDB
        // calls from inserting in between. After a failed insert the number is stale, but then it
        // is not used.
        const uint64_t id = static_cast<uint64_t>(sqlite3_last_insert_rowid(db));
        if (r.ok()) {
            // Also clears a pin a removed row with this id may have left.
            r = writePins(db, conn_info.ssl_pin, "id = ?", id);
        }
        // r is replaced by what finish returns, so the check below judges the whole transaction
        // and not just the last statement.
        r = txn.finish(r);
        if (!r.ok()) {
            logSystemDBFailure("setConnectionEntry", r.rc, r.message);
            return -1;
        }
        // Assigned only once the transaction has succeeded; after a failure the caller still has
        // its former conn_id.
        conn_info.conn_id = id;
        return 0;
    });
}

// Finds the connection by kx_id, not by conn_id, which is purely an output here. The username,
// linked, status, error and user columns are not in the SET list and keep their stored values, so
// a relink does not reset them.
int SystemDB::updateConnectionEntry(ConnectionInfo& conn_info, const ProxyInfo& proxy,
                                    const TunnelInfo& tunnel) {
    std::string scrambled;
    SyncPassEnc(proxy.password, scrambled);
    return withOpenDB(m_dbMutex, m_db, "updateConnectionEntry", -1, [&](sqlite3* db) {
        uint64_t id = 0;
        // An UPDATE that matches no row is no error in SQL, so it is the select afterwards that
        // reveals an unknown kx_id. If several rows shared the kx_id, all of them and their pins
        // would be updated, while id would be that of the first row selected.
        const SqlResult r = updateAndReadId(
            db,
            "UPDATE connection_table SET conn_mode = ?, server_name = ?, server_ip = ?, "
            "server_port = ?, reachlet_mode = ?, session = ?, protocol_version = ?, "
            "computer_name = ?, use_ssl = ?, package_version = ?, major = ?, minor = ?, "
            "ssl_allow_untrust = ?, use_proxy = ?, use_system_proxy = ?, proxy_ip = ?, "
            "proxy_port = ?, proxy_username = ?, proxy_password = ?, proxy_domain = ?, "
            "proxy_host = ?, use_tunnel = ?, tunnel_ip = ?, tunnel_port = ? WHERE kx_id = ?;",
            {conn_info.c_mode,
             conn_info.server_name,
             conn_info.server_ip,
             conn_info.server_port,
             conn_info.reachlet_mode,
             conn_info.session,
             conn_info.protocol_version,
             conn_info.computer_name,
             conn_info.use_ssl ? 1 : 0,
             conn_info.version_info.build_number,
             conn_info.version_info.major,
             conn_info.version_info.minor,
             conn_info.ssl_allow_untrust ? 1 : 0,
             proxy.use_proxy ? 1 : 0,
             proxy.use_sys_proxy ? 1 : 0,
             proxy.proxy_ip,
             proxy.proxy_port,
             proxy.user_name,
             scrambled,
             proxy.domain,
             proxy.host,
             tunnel.use_tunnel ? 1 : 0,
             tunnel.tunnel_ip,
             tunnel.tunnel_port,
             conn_info.kx_id},
            "select id from connection_table WHERE kx_id = ?;", {conn_info.kx_id}, id,
            // The pin follows the relink: a newly accepted certificate's, or none.
            [&] { return writePins(db, conn_info.ssl_pin, "kx_id = ?", conn_info.kx_id); });
        // A missing row gets its own log line, apart from SQL failures. The caller sees -1 for
        // both and conn_id stays as it was.
        if (r.rc == SQLITE_NOTFOUND) {
            ORV_LOG(Logger::L_ERR, kSystemDBTag,
                    "[ERROR] system-db(%d): cannnot get id for last update connection\n");
            return -1;
        }
        if (!r.ok()) {
            logSystemDBFailure("updateConnectionEntry", r.rc, r.message);
            return -1;
        }
        conn_info.conn_id = id;
        ORV_LOG(Logger::L_DEBUG, kSystemDBTag, "[DEBUG] system-db(%d): update conn id %llu\n",
                ull(id));
        return 0;
    });
}

// Gives 0 with entry filled, or -1 both for an unknown id and for a failed read. In either failure
// entry is left alone, and only the log tells the two apart.
int SystemDB::getConnectionEntryByConnID(uint64_t conn_id, ConnectionEntry& entry) {
    return withOpenDB(m_dbMutex, m_db, "getConnectionEntryByConnID", -1, [&](sqlite3* db) {
        const int found =
            readFirstEntry(db, "getConnectionEntryByConnID",
                           std::string(kEntrySelection) + " WHERE id = ?;", {conn_id}, entry);
        // Only the missing row is logged here; readFirstRow has already logged a failed read.
        if (found == 0) {
            ORV_LOG(Logger::L_INFO, kSystemDBTag,
                    "[INFO] system-db(%d): connection %llu does not exit\n", ull(conn_id));
        }
        return found == 1 ? 0 : -1;
    });
}

// Takes no lock of its own, because getConnectionEntryByConnID locks m_dbMutex and a std::mutex
// must not be locked twice by one thread. Wrapping this body in withOpenDB would hang or worse.
int SystemDB::getConnectionInfoById(uint64_t conn_id, ConnectionInfo& c_info) {
    ConnectionEntry entry;
    const int rc = getConnectionEntryByConnID(conn_id, entry);
    if (rc == 0) {
        // Copied only on success, so c_info is untouched otherwise. The proxy and tunnel parts of
        // the entry are dropped.
        c_info = entry.connection_info;
    }
    return rc;
}

// Reads through readFirstEntry directly, since the mutex is already held inside the lambda. The
// row lands in a local entry first, so info changes only when a connection was found. An unknown
// kx_id gives -1, as a failed read does.
int SystemDB::getConnectionInfoByKXID(const ustring& kx_id, ConnectionInfo& info) {
    return withOpenDB(m_dbMutex, m_db, "getConnectionInfoByKXID", -1, [&](sqlite3* db) {
        ConnectionEntry entry;
        const int found =
            readFirstEntry(db, "getConnectionInfoByKXID",
                           std::string(kEntrySelection) + " WHERE kx_id = ?;", {kx_id}, entry);
        if (found == 0) {
            ORV_LOG(Logger::L_INFO, kSystemDBTag,
                    "[INFO] system-db(%d): no connection with kx_id '%s'\n", kx_id.c_str());
        }
        if (found != 1) {
            return -1;
        }
        info = entry.connection_info;
        return 0;
    });
}

// An empty table is a success with an empty list. The query has no ORDER BY, so callers can't rely
// on the order of the entries. When the database is not open the list is not even cleared, because
// readEntries is not reached.
int SystemDB::getConnectionEntryList(std::list<ConnectionEntry>& list) {
    return withOpenDB(m_dbMutex, m_db, "getConnectionEntryList", -1, [&](sqlite3* db) {
        return readEntries(db, "getConnectionEntryList", std::string(kEntrySelection) + ";", {},
                           list);
    });
}

// Compares with exactly 1: a row whose linked column is NULL or holds another number is left out,
// although setLinkByConnection stores whatever number it is given.
int SystemDB::getLinkedConnectionEntryList(std::list<ConnectionEntry>& list) {
    return withOpenDB(m_dbMutex, m_db, "getLinkedConnectionEntryList", -1, [&](sqlite3* db) {
        return readEntries(db, "getLinkedConnectionEntryList",
                           std::string(kEntrySelection) + " WHERE linked = 1;", {}, list);
    });
}

int SystemDB::getPackageVersion(uint64_t conn_id, VersionInfo& version) {
    return withOpenDB(m_dbMutex, m_db, "getPackageVersion", -1, [&](sqlite3* db) {
        // Positions 0 to 2 belong to this short selection and have nothing to do with those in
        // GetConnectionEntry. version is written only when the row exists.
        const int found =
            readFirstRow(db, "getPackageVersion",
                         "SELECT package_version, major, minor from connection_table WHERE id = ?;",
                         {conn_id}, [&](const SqlStatement& row) {
                             version.build_number = row.int32(0);
                             version.major = row.int32(1);
                             version.minor = row.int32(2);
                         });
        if (found == 0) {
            ORV_LOG(Logger::L_ERR, kSystemDBTag,
                    "[ERROR] system-db(%d): cannnot get package_version for conn_id [%llu].\n",
                    ull(conn_id));
        }
        return found == 1 ? 0 : -1;
    });
}

// Builds one bracketed term to be joined with AND. The codes 5 and 7 give "(error <> 5 AND error
// <> 7 AND 1)": the closing 1 takes up the last AND, and makes an empty list the always-true
// "(1)". Codes go in as text, not as bound values, which works because an int can only print as a
// number. A NULL error fails each comparison, so such a row passes only when the list is empty.
std::string SystemDB::connectionErrConditiontoSQL(const std::list<int>& error_codes) {
    std::string condition = "(";
    for (const int code : error_codes) {
        condition += "error <> " + std::to_string(code) + " AND ";
    }
    return condition + "1)";
}

// Collects the package versions of linked connections, leaving out those with status 2 or with one
// of the given error codes. There is one element per connection, so equal versions repeat. No
// match is a success with an empty list.
int SystemDB::getPackageVersionList(const std::list<int>& error_codes, std::list<long>& versions) {
    const std::string sql =
        "SELECT package_version FROM connection_table WHERE linked=1 AND status != 2 AND " +
        connectionErrConditiontoSQL(error_codes) + " ORDER BY package_version ASC;";
    return withOpenDB(m_dbMutex, m_db, "getPackageVersionList", -1, [&](sqlite3* db) {
        SqlStatement st(db, sql.c_str());
        // Gathered locally and swapped in after a complete read, so a read that breaks off leaves
        // versions as it was.
        std::list<long> found;
        const int rc = st.eachRow([&](const SqlStatement& row) {
            const long version = static_cast<long>(row.int32(0));
            ORV_LOG(Logger::L_DEBUG, kSystemDBTag, "[DEBUG] system-db(%d): version add %ld\n",
                    version);
            // Adding at the front turns the ascending query round: rows 100, 200, 300 end up as
            // 300, 200, 100, so the highest version comes first.
            found.push_front(version);
        });
        if (rc != SQLITE_DONE) {
            logSystemDBFailure("getPackageVersionList", rc, st.message());
            return -1;
        }
        versions.swap(found);
        return 0;
    });
}

// The id is passed twice, once for runSingleRowWrite to report and once as the bound value of the
// WHERE. An id without a row gives -1. The number is stored unchecked; getPackageVersionList skips
// rows whose status is 2.
int SystemDB::setConnectionStatus(uint64_t connection_id, int status) {
    return withOpenDB(m_dbMutex, m_db, "setConnectionStatus", -1, [&](sqlite3* db) {
        return runSingleRowWrite(db, "setConnectionStatus", connection_id,
                                 "update connection_table SET status = ? WHERE id = ?;",
                                 {status, connection_id});
    });
}

// What is stored here is the value that connectionErrConditiontoSQL compares with, so it decides
// whether getPackageVersionList counts the connection.
int SystemDB::setConnectionErr(uint64_t connection_id, int err) {
    return withOpenDB(m_dbMutex, m_db, "setConnectionErr", -1, [&](sqlite3* db) {
        return runSingleRowWrite(db, "setConnectionErr", connection_id,
                                 "update connection_table SET error = ? WHERE id = ?;",
                                 {err, connection_id});
    });
}

// Changes the column of one connection only. The "linked" key of system_table, which checkLinked
// reads, is a separate value and is not touched.
int SystemDB::setLinkByConnection(uint64_t conn_id, int linked) {
    return withOpenDB(m_dbMutex, m_db, "setLinkByConnection", -1, [&](sqlite3* db) {
        return runSingleRowWrite(db, "setLinkByConnection", conn_id,
                                 "UPDATE connection_table SET linked = ? WHERE id = ?;",
                                 {linked, conn_id});
    });
}

// Switches use_ssl alone; the stored pin and ssl_allow_untrust stay as they are.
int SystemDB::setSSLEnableByConnID(uint64_t conn_id, bool enable) {
    return withOpenDB(m_dbMutex, m_db, "setSSLEnableByConnID", -1, [&](sqlite3* db) {
        return runSingleRowWrite(db, "setSSLEnableByConnID", conn_id,
                                 "UPDATE connection_table SET use_ssl = ? WHERE id = ?;",
                                 {enable ? 1 : 0, conn_id});
    });
}

// One statement sets all three parts, so getPackageVersion can't read a mixture of an old and a
// new version.
int SystemDB::setPackageVersion(uint64_t conn_id, const VersionInfo& version) {
    return withOpenDB(m_dbMutex, m_db, "setPackageVersion", -1, [&](sqlite3* db) {
        return runSingleRowWrite(
            db, "setPackageVersion", conn_id,
            "UPDATE connection_table SET package_version = ?, major = ?, minor = ? WHERE id = ?;",
            {version.build_number, version.major, version.minor, conn_id});
    });
}

int SystemDB::updateUserInfo(uint64_t conn_id, uint32_t uid, uint32_t gid, bool is_admin_group) {
    return withOpenDB(m_dbMutex, m_db, "updateUserInfo", -1, [&](sqlite3* db) {
        const SqlResult r = execSql(db,
                                    "UPDATE connection_table SET user_uid = ?, user_gid = ?, "
                                    "user_is_admin = ? WHERE id = ?;",
                                    {uid, gid, is_admin_group ? 1 : 0, conn_id});
        // An UPDATE without a matching row succeeds with zero changes, so that count is tested as
        // well. SQLite counts matched rows even when the values stay the same, so writing the same
        // user data again is still a success.
        if (!r.ok() || r.changes == 0) {
            ORV_LOG(Logger::L_ERR, kSystemDBTag,
                    "[ERROR] system-db(%d): update user info of #%llu failed (%d) %s\n",
                    ull(conn_id), r.rc, r.ok() ? "no such connection" : r.message.c_str());
            return -1;
        }
        return 0;
    });
}

// Removes the connection row, its sessions and its pin in one transaction, so a failure in a later
// step does not leave a half-deleted connection.
int SystemDB::deleteConnection(uint64_t connection_id) {
    ORV_LOG(Logger::L_DEBUG, kSystemDBTag, "[DEBUG] system-db(%d): deleteConnection. id:[%llu]\n",
            ull(connection_id));
    return withOpenDB(m_dbMutex, m_db, "deleteConnection", -1, [&](sqlite3* db) {
        SqlTransaction txn(db, kSystemDBLog);
        SqlResult r = txn.begun();
        if (r.ok()) {
            r = execSql(db, "delete from connection_table WHERE id = ?;", {connection_id});
        }
        // Deleting nothing is a success in SQL; it is turned into an error here. The remaining
        // steps are then skipped, so for an unknown id neither session rows nor a pin are removed.
        if (r.ok() && r.changes == 0) {
            r.rc = SQLITE_NOTFOUND;
            r.message = "no such connection";
        }
        if (r.ok()) {
            r = execSql(db, "delete from session_table WHERE conn_id = ?;", {connection_id});
        }
        if (r.ok()) {
            // This key is built in C++ and has to equal the 'ssl_pin_' || id that writePins builds
            // in SQL; id 7 gives "ssl_pin_7" in both. A pin left behind could be read as that of a
            // later row with the same id.
            r = execSql(db, "delete from system_table WHERE key = ?;",
                        {"ssl_pin_" + std::to_string(connection_id)});
        }
        r = txn.finish(r);
        if (!r.ok()) {
            logSystemDBFailure("deleteConnection", r.rc, r.message);
            return -1;
        }
        return 0;
    });
}
