// SystemDB: system_table keys. Writers use "insert or replace" because the table's key
// ignores a plain INSERT of an existing key; every write of several keys is one transaction.
#include "clientdb/system_db.h"

#include "clientdb/system_db_internal.h"
#include "core/logger.h"
#include "core/sync_pass.h"

#include <sqlite3.h>

#include <utility>
#include <vector>

using namespace clientdb;

namespace {

// Names no columns, so it relies on system_table having exactly two, the key first and the value
// second.
constexpr const char kReplaceKey[] = "insert or replace into system_table values (?, ?);";

// Writes every (key, value) pair in one transaction.
SqlResult replaceKeys(sqlite3* db, const std::vector<std::pair<const char*, SqlArg>>& pairs) {
    SqlTransaction txn(db, kSystemDBLog);
    SqlResult step = txn.begun();
    for (const auto& [key, value] : pairs) {
        // Tested before each write, so a transaction that failed to begin writes nothing, and the
        // first failing pair stops the loop. That failure is what finish receives.
        if (!step.ok()) {
            break;
        }
        step = execSql(db, kReplaceKey, {key, value});
    }
    return txn.finish(step);
}

// One key's value through on_row: 1 with a row, 0 without, -1 failure (logged as op).
template <typename OnRow> int readKey(sqlite3* db, const char* op, const char* key, OnRow on_row) {
    // The selection has a single column, so callbacks find the value at position 0. A row whose
    // value is NULL still counts as found and gives 1.
    return readFirstRow(db, op, "SELECT value FROM system_table WHERE key = ?;", {key}, on_row);
}

} // namespace

// Stores the six options together, so a failure can't leave new values mixed with old ones. The
// key strings are the contract with getGeneralOptions: a key renamed on one side only would no
// longer be read. Note that use_bw_icon is kept under "use_black_white_icon".
int SystemDB::setGeneralOptions(const GeneralOptions& options) {
    ORV_LOG(Logger::L_DEBUG, kSystemDBTag, "[DEBUG] system-db(%d): %d, %d, %d, %d, %d, '%s'\n",
            options.enable_desktop_notification ? 1 : 0, options.enable_iconoverlay ? 1 : 0,
            options.enable_startup ? 1 : 0, options.use_bw_icon ? 1 : 0, options.sync_mode,
            options.open_folder.c_str());
    return withOpenDB(m_dbMutex, m_db, "setGeneralOptions", -1, [&](sqlite3* db) {
        const SqlResult r = replaceKeys(
            db, {{"enable_desktop_notification", options.enable_desktop_notification ? 1 : 0},
                 {"enable_iconoverlay", options.enable_iconoverlay ? 1 : 0},
                 {"enable_startup", options.enable_startup ? 1 : 0},
                 {"use_black_white_icon", options.use_bw_icon ? 1 : 0},
                 {"sync_mode", options.sync_mode},
                 {"open_folder", options.open_folder}});
        if (!r.ok()) {
            logSystemDBFailure("setGeneralOptions", r.rc, r.message);
            return -1;
        }
        return 0;
    });
}

// Walks the whole table once and picks out the six keys, passing over the rest. A key that is
// absent leaves its field as the caller set it, so defaults belong in options before the call.
// Fields are filled during the walk, so after -1 some may already be new.
int SystemDB::getGeneralOptions(GeneralOptions& options) {
    return withOpenDB(m_dbMutex, m_db, "getGeneralOptions", -1, [&](sqlite3* db) {
        SqlStatement st(db, "SELECT key, value FROM system_table;");
        const int rc = st.eachRow([&](const SqlStatement& row) {
            // SQLite allows NULL in a key column that isn't declared otherwise; such a row can't
            // match a name and is passed over.
            if (row.isNull(0)) {
                return;
            }
            const std::string key = row.text(0);
            if (key == "enable_desktop_notification") {
                // Only a stored 1 means true; a 2 would read as false here, unlike columnFlag for
                // connection_table, which accepts any non-zero number.
                options.enable_desktop_notification = row.int64(1) == 1;
            } else if (key == "enable_iconoverlay") {
                options.enable_iconoverlay = row.int64(1) == 1;
            } else if (key == "enable_startup") {
                options.enable_startup = row.int64(1) == 1;
            } else if (key == "use_black_white_icon") {
                options.use_bw_icon = row.int64(1) == 1;
            } else if (key == "sync_mode") {
                options.sync_mode = row.int32(1);
            } else if (key == "open_folder") {
                options.open_folder = row.text(1);
            }
        });
        if (rc != SQLITE_DONE) {
            logSystemDBFailure("getGeneralOptions", rc, st.message());
            return -1;
        }
        return 0;
    });
}

// A single key needs no transaction around it, so this goes through runWrite, which logs a failure
// itself.
int SystemDB::setLanguageOptions(const ustring& language) {
    ORV_LOG(Logger::L_DEBUG, kSystemDBTag, "[DEBUG] system-db(%d): set setLanguageOptions\n");
    return withOpenDB(m_dbMutex, m_db, "setLanguageOptions", -1, [&](sqlite3* db) {
        return runWrite(db, "setLanguageOptions", kReplaceKey, {"language", language});
    });
}

// Saves the proxy settings kept under the user_ keys, all eight or none. They are separate from
// the proxy columns of connection_table, so existing connections keep their own proxy. The debug
// line names address and port but leaves out the user name and password.
int SystemDB::setUserProxyInfo(const ProxyInfo& proxy) {
    ORV_LOG(Logger::L_DEBUG, kSystemDBTag, "[DEBUG] system-db(%d): set setUserProxyInfo %s %d\n",
            proxy.proxy_ip.c_str(), static_cast<int>(proxy.proxy_port));
    return withOpenDB(m_dbMutex, m_db, "setUserProxyInfo", -1, [&](sqlite3* db) {
        std::string scrambled;
        // The scrambled text is what reaches the table; getUserProxyInfo reverses it under the
        // same key.
        SyncPassEnc(proxy.password, scrambled);
        const SqlResult r = replaceKeys(db, {{"user_use_proxy", proxy.use_proxy ? 1 : 0},
                                             {"user_use_sys_proxy", proxy.use_sys_proxy ? 1 : 0},
                                             {"user_proxy_ip", proxy.proxy_ip},
                                             {"user_proxy_port", proxy.proxy_port},
                                             {"user_proxy_domain", proxy.domain},
                                             {"user_proxy_host", proxy.host},
                                             {"user_proxy_user", proxy.user_name},
                                             {"user_proxy_pass", scrambled}});
        if (!r.ok()) {
            logSystemDBFailure("setProxyInfo", r.rc, r.message);
            return -1;
        }
        return 0;
    });
}

// Locks and checks by hand instead of using withOpenDB, because a closed database must also reset
// proxy, and withOpenDB can only return a failure value.
int SystemDB::getUserProxyInfo(ProxyInfo& proxy) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!systemDBOpen(m_db, "getUserProxyInfo")) {
        proxy = ProxyInfo();
        return -1;
    }
    SqlStatement st(m_db, "SELECT key, value FROM system_table;");
    // Nothing could be read, so the caller gets a default ProxyInfo and not its old one. A failure
    // during the walk further down is different: it keeps the fields filled so far.
    if (st.prepareResult() != SQLITE_OK) {
        logSystemDBFailure("getUserProxyInfo", st.prepareResult(), st.message());
        proxy = ProxyInfo();
        return -1;
    }
    // Keys that are missing leave their fields as they came in; a successful read does not reset
    // proxy first. Rows of other settings match no branch and are ignored.
    const int rc = st.eachRow([&](const SqlStatement& row) {
        if (row.isNull(0)) {
            // A damaged row: skip it, keeping what the other rows gave.
            ORV_LOG(Logger::L_ERR, kSystemDBTag,
                    "[ERROR] system-db(%d): get proxy info: a row without a key is skipped\n");
            return;
        }
        const std::string key = row.text(0);
        if (key == "user_use_proxy") {
            proxy.use_proxy = row.int64(1) == 1;
        } else if (key == "user_use_sys_proxy") {
            proxy.use_sys_proxy = row.int64(1) == 1;
        } else if (key == "user_proxy_ip") {
            proxy.proxy_ip = row.text(1);
        } else if (key == "user_proxy_port") {
            // Narrowed to 16 bits as for the connection's proxy port, so 65535 is the highest port
            // that comes back unchanged.
            proxy.proxy_port = static_cast<uint16_t>(row.int32(1));
        } else if (key == "user_proxy_domain") {
            proxy.domain = row.text(1);
        } else if (key == "user_proxy_host") {
            proxy.host = row.text(1);
        } else if (key == "user_proxy_user") {
            proxy.user_name = row.text(1);
        } else if (key == "user_proxy_pass") {
            SyncPassDec(row.text(1), proxy.password);
        }
    });
    if (rc != SQLITE_DONE) {
        logSystemDBFailure("getUserProxyInfo", rc, st.message());
        return -1;
    }
    return 0;
}

int SystemDB::setTargetClientVersion(long version) {
    ORV_LOG(Logger::L_DEBUG, kSystemDBTag, "[DEBUG] system-db(%d): set setTargetClientVersion\n");
    return withOpenDB(m_dbMutex, m_db, "setTargetClientVersion", -1, [&](sqlite3* db) {
        return runWrite(db, "setTargetClientVersion", kReplaceKey,
                        {"target_client_version", version});
    });
}

// Here a missing key is a failure, unlike in getLastUpdateQueryTime and checkLinked: version stays
// untouched and the result is -1. Callers can't tell "never set" from a failed read except by the
// log.
int SystemDB::getTargetClientVersion(long& version) {
    return withOpenDB(m_dbMutex, m_db, "getTargetClientVersion", -1, [&](sqlite3* db) {
        const int found = readKey(db, "getTargetClientVersion", "target_client_version",
                                  [&](const SqlStatement& row) { version = row.int32(0); });
        // Only the missing key needs a log line below, since readFirstRow has logged a failed
        // read.
        if (found == 1) {
            return 0;
        }
        if (found == 0) {
            ORV_LOG(Logger::L_ERR, kSystemDBTag,
                    "[ERROR] system-db(%d): cannnot get getTargetClientVersion\n");
        }
        return -1;
    });
}

// The time is stored as the text it is given, without parsing or checking, and
// getLastUpdateQueryTime returns that same text.
int SystemDB::setLastUpdateQueryTime(const ustring& time) {
    return withOpenDB(m_dbMutex, m_db, "setLastUpdateQueryTime", -1, [&](sqlite3* db) {
        const SqlResult r = execSql(db, kReplaceKey, {"last_query_time", time});
        if (!r.ok()) {
            ORV_LOG(Logger::L_ERR, kSystemDBTag,
                    "[ERROR] system-db(%d): sqlite3_exec failed: ret = %d [%s]\n", r.rc,
                    r.message.c_str());
            return -1;
        }
        return 0;
    });
}

// A key that was never written is a success and sets time to the empty string, so callers must be
// ready for an empty value. Only a failed read gives -1 and leaves time alone.
int SystemDB::getLastUpdateQueryTime(ustring& time) {
    return withOpenDB(m_dbMutex, m_db, "getLastUpdateQueryTime", -1, [&](sqlite3* db) {
        ustring value;
        const int found = readKey(db, "getLastUpdateQueryTime", "last_query_time",
                                  [&](const SqlStatement& row) { value = row.text(0); });
        if (found < 0) {
            return -1;
        }
        time = value;
        return 0;
    });
}

// Without a "linked" key the answer is 0 with a successful result, because value starts at 0 and
// only a row changes it. On -1 linked is not written.
int SystemDB::checkLinked(int& linked) {
    return withOpenDB(m_dbMutex, m_db, "checkLinked", -1, [&](sqlite3* db) {
        int value = 0;
        const int found = readKey(db, "checkLinked", "linked",
                                  [&](const SqlStatement& row) { value = row.int32(0); });
        if (found < 0) {
            return -1;
        }
        linked = value;
        return 0;
    });
}

// Keeps the name in two places, the "computer_name" key and the column of each connection. One
// transaction covers both, so they can't drift apart when a step fails. An empty connection_table
// is fine, as the number of changed rows is not checked.
int SystemDB::setComputername(const ustring& computer_name) {
    ORV_LOG(Logger::L_DEBUG, kSystemDBTag, "[DEBUG] system-db(%d): set computer name %s\n",
            computer_name.c_str());
    return withOpenDB(m_dbMutex, m_db, "setComputername", -1, [&](sqlite3* db) {
        SqlTransaction txn(db, kSystemDBLog);
        SqlResult r = txn.begun();
        if (r.ok()) {
            r = execSql(db, kReplaceKey, {"computer_name", computer_name});
        }
        if (r.ok()) {
            // There is no WHERE on purpose: the name applies to the machine, so each connection
            // row receives it. Rows added later take theirs from the ConnectionInfo given to
            // setConnectionEntry, not from the key.
            r = execSql(db, "update connection_table set computer_name = ?;", {computer_name});
        }
        r = txn.finish(r);
        if (!r.ok()) {
            logSystemDBFailure("setComputername", r.rc, r.message);
            return -1;
        }
        return 0;
    });
}
