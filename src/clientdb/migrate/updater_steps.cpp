// The release steps V4 to V12. Each one is safe to run again after a failure or a kill at any
// point: every change outside sys.sqlite is published by an atomic rename or made in one SQLite
// transaction and is skipped when found done, and sys.sqlite takes the step's changes together
// with its new release in one rename at the very end.
#include "clientdb/migrate/client_updater.h"

#include "clientdb/client_db_schema.h"
#include "clientdb/migrate/migrate_log.h"
#include "clientdb/migrate/table_text.h"
#include "core/file_op.h"
#include "core/filter_db_schema.h"
#include "detect/event_db_schema.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sqlite3.h>

using namespace migratelog;

namespace {

// The event table of event-database version 7 (what V8 builds; only V11 reads it).
const char kEventInfoV7Sql[] =
    "CREATE TABLE IF NOT EXISTS eventinfo ("
    " id integer primary key, fileType integer NOT NULL, isExist integer NOT NULL,"
    " syncID NUMERIC NOT NULL, maxSyncID NUMERIC NOT NULL, pDirID NUMERIC default NULL,"
    " fileSize NUMERIC NOT NULL, fileModTime NUMERIC NOT NULL, fileCheckSum text NOT NULL,"
    " baseName text NOT NULL, path text unique NOT NULL, filePrivilege text default NULL,"
    " updateClient text NOT NULL, signPath text default NULL, macHash text default NULL,"
    " windowsHash text default NULL, linuxHash text default NULL, marvHash text default NULL,"
    " inode INTEGER, execBit INTEGER DEFAULT 0);";
// These run after eventinfo_old is dropped. An index keeps its name when its table is renamed, so
// while the old table still held eventinfo_path_idx, for example, IF NOT EXISTS would make nothing
// and the new table would be left without it.
const char kEventInfoV7IndexesSql[] =
    "CREATE INDEX IF NOT EXISTS eventinfo_syncID_idx on eventinfo(syncID);"
    "CREATE INDEX IF NOT EXISTS eventinfo_maxSyncID_idx on eventinfo(maxSyncID);"
    "CREATE INDEX IF NOT EXISTS eventinfo_baseName_idx on eventinfo(baseName);"
    "CREATE INDEX IF NOT EXISTS eventinfo_path_idx on eventinfo(path);"
    "CREATE INDEX IF NOT EXISTS eventinfo_updateClient_idx on eventinfo(updateClient);"
    "CREATE INDEX IF NOT EXISTS eventinfo_fileCheckSum_idx on eventinfo(fileCheckSum);"
    "CREATE INDEX IF NOT EXISTS eventinfo_macHash_idx on eventinfo(macHash);"
    "CREATE INDEX IF NOT EXISTS eventinfo_isExist_idx on eventinfo(isExist);";

// The user_ copies of the proxy keys that V4 adds, each from its older key.
const char* const kUserProxyKeys[][2] = {
    {"user_use_proxy", "use_proxy"},       {"user_use_sys_proxy", "use_sys_proxy"},
    {"user_proxy_ip", "proxy_ip"},         {"user_proxy_port", "proxy_port"},
    {"user_proxy_domain", "proxy_domain"}, {"user_proxy_host", "proxy_host"},
    {"user_proxy_user", "proxy_user"},     {"user_proxy_pass", "proxy_pass"},
};

// Where V8 takes each proxy, TLS and computer-name column of a connection from.
struct ConnectionDefault {
    // The connection_table column that receives the value.
    const char* column;
    // The system_table row looked up; its one value goes to every connection.
    const char* key;
    // SQL text used when the key has no row or a NULL value. It is pasted in as it stands, so a
    // string default brings its own quotes ('') and a number has none.
    const char* fallback;
};
// The column and the key are often named differently: use_ssl is filled from enable_ssl, and
// proxy_username from proxy_user. Each key must still be in system_table when V8 builds the
// connections, which is why V8 deletes the old proxy keys last.
const ConnectionDefault kV8ConnectionSources[] = {
    {"use_proxy", "use_proxy", "0"},        {"use_system_proxy", "use_sys_proxy", "0"},
    {"proxy_ip", "proxy_ip", "''"},         {"proxy_port", "proxy_port", "0"},
    {"proxy_username", "proxy_user", "''"}, {"proxy_password", "proxy_pass", "''"},
    {"proxy_domain", "proxy_domain", "''"}, {"proxy_host", "proxy_host", "''"},
    {"use_ssl", "enable_ssl", "1"},         {"computer_name", "computer_name", "''"},
};

std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        out += (out.empty() ? "" : ", ") + n;
    }
    return out;
}

// The connection_table of the current layout, its first n columns.
std::string connectionTablePrefix(size_t n, bool admin_default_zero) {
    // Earlier layouts are the leading columns of the current one: V8 asks for 26, V10 for 27, V11
    // for 30 and V12 for 33. This holds only while new columns are appended at the end of
    // kConnectionTableCreateSql; one put in the middle would change what each step builds. An
    // empty result means failure, and rebuildTable refuses it.
    TableText t;
    if (!t.parse(kConnectionTableCreateSql)) {
        return std::string();
    }
    std::vector<std::string> cols = t.prefix(n);
    if (admin_default_zero) {
        // A migrated table declares user_is_admin DEFAULT 0; connections that exist before the
        // column must not become administrators by default.
        const int i = t.find("user_is_admin");
        // The search covers the whole table while cols holds just the first n columns, so the
        // index is checked against cols before it is used.
        if (i < 0 || static_cast<size_t>(i) >= cols.size()) {
            return std::string();
        }
        // Only the copy in cols is changed; the shared creation text keeps its DEFAULT 1. When the
        // definition no longer holds that text, the result is empty, so the step fails instead of
        // building a table with an unexpected default.
        const size_t pos = cols[i].rfind("DEFAULT 1");
        if (pos == std::string::npos) {
            return std::string();
        }
        cols[i].replace(pos, std::strlen("DEFAULT 1"), "DEFAULT 0");
    }
    return t.createSql(cols);
}

// "DROP INDEX ...;" for every index made by a statement (not by a constraint) on table.
std::string dropIndexesSql(sqlite3* db, const char* table) {
    std::string out;
    sqlite3_stmt* st = nullptr;
    // SQLite's own indexes for UNIQUE and PRIMARY KEY have a NULL sql column and cannot be
    // dropped, hence the filter. If the query cannot be prepared, the script comes back empty and
    // no index is dropped.
    if (sqlite3_prepare_v2(db,
                           "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? "
                           "AND sql IS NOT NULL",
                           -1, &st, nullptr) != SQLITE_OK) {
        return out;
    }
    sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(st, 0);
        // %w doubles any double quote in the name, as an identifier written between double quotes
        // requires.
        char* one = sqlite3_mprintf("DROP INDEX IF EXISTS \"%w\";", name);
        if (one != nullptr) {
            out += one;
            sqlite3_free(one);
        }
    }
    sqlite3_finalize(st);
    return out;
}

// %Q adds the surrounding single quotes and doubles those inside, so it's becomes 'it''s'. A null
// text gives the bare word NULL, as does a failed allocation; sqlite3_free accepts null.
std::string quoted(const char* text) {
    char* q = sqlite3_mprintf("%Q", text);
    std::string out = q != nullptr ? q : "NULL";
    sqlite3_free(q);
    return out;
}

} // namespace

// Gives a table the columns of create_sql by renaming it, making the new one, copying the shared
// columns and dropping the old one, all in one transaction. New columns take their declared
// defaults, and columns missing from create_sql are lost with the old table. extra runs after the
// rows are copied and before the old table goes, so it can fill new columns. Neither extra nor
// indexes_sql runs when the columns already match.
int ClientUpdater::rebuildTable(sqlite3* db, const std::string& table,
                                const std::string& create_sql, const std::string& indexes_sql,
                                const std::string& extra, const char* what) {
    TableText target;
    if (create_sql.empty() || !target.parse(create_sql.c_str())) {
        LOGE("%s: no layout for %s", what, table.c_str());
        return -1;
    }
    std::vector<std::string> old_cols;
    if (tableColumns(db, table, old_cols) != 0 || old_cols.empty()) {
        LOGE("%s: cannot read the columns of %s", what, table.c_str());
        return -1;
    }
    std::vector<std::string> new_cols;
    std::vector<std::string> common;
    // common follows the order of the new layout and serves as both column lists of the INSERT ...
    // SELECT, so values pair up by name wherever they stood before. With old columns (id, a, b)
    // and new ones (id, b, c), it holds id and b; a is dropped and c takes its default.
    for (const std::string& def : target.columns) {
        const std::string name = TableText::columnName(def);
        new_cols.push_back(name);
        for (const std::string& o : old_cols) {
            if (o == name) {
                common.push_back(name);
            }
        }
    }
    // Names and their order are compared, nothing else: the same names in another order cause a
    // rebuild, while a changed type or default goes unnoticed. A caller that needs a statement to
    // run in every case must not pass it as extra.
    if (old_cols == new_cols) {
        LOGI("%s: %s already has its columns", what, table.c_str());
        return 0;
    }
    const std::string old_name = table + "_old";
    // create_sql and extra are spliced in as they stand, so each must end with a semicolon unless
    // it is empty. For the counter handling below, suppose the highest row id is 5 and the counter
    // stood at 9: the rename carries 9 to the old name, the insert starts a new counter at 5, the
    // DELETE removes the 5 and the UPDATE brings the 9 back.
    std::string sql = "BEGIN TRANSACTION;ALTER TABLE " + table + " RENAME TO " + old_name + ";" +
                      create_sql + "INSERT INTO " + table + " (" + joinNames(common) + ") SELECT " +
                      joinNames(common) + " FROM " + old_name + ";" + extra;
    // The AUTOINCREMENT counter moves with the rows, so ids of deleted rows are never reused.
    sql += "DELETE FROM sqlite_sequence WHERE name = '" + table +
           "' AND EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = '" + old_name +
           "');UPDATE sqlite_sequence SET name = '" + table + "' WHERE name = '" + old_name + "';";
    // Indexes are made once the old table (which keeps its indexes' names) is gone.
    sql += "DROP TABLE IF EXISTS " + old_name + ";" + indexes_sql + "END TRANSACTION;";
    return exec(db, sql, what);
}

int ClientUpdater::sessionFolders(std::vector<std::string>& names) {
    if (GetSessionFolders(m_sessionPath, names) != 0) {
        LOGE("Failed to GetSubDirList at [%s].", m_sessionPath.c_str());
        return -1;
    }
    return 0;
}

// The names are collected before the first call, so each may create and remove files in the
// session folders without disturbing the listing. The first non-zero result ends the loop and
// comes back as -1. Sessions handled before it stay changed, so the work done in each must bear
// being repeated on the next run.
int ClientUpdater::forEachSession(const std::function<int(const std::string& name)>& each) {
    std::vector<std::string> sessions;
    if (sessionFolders(sessions) != 0) {
        return -1;
    }
    for (const std::string& name : sessions) {
        if (each(name) != 0) {
            return -1;
        }
    }
    return 0;
}

// Changes a database without touching the file at path until the end: copy it, edit the copy,
// close the copy, then put it in place. copy must lie in the same folder as path, because replace
// requires that. note lets the caller word the log lines. Failed follows OpenFailed, ReplaceFailed
// and a failing edit, but not CopyFailed, which returns early.
int ClientUpdater::editCopy(const std::string& path, const std::string& copy,
                            const SysEdit& edit, const CopyNote& note) {
    // A run that was killed may have left its copy behind, and copyDatabase needs a destination
    // that does not exist, so the old copy is removed first.
    if (m_io->removeDatabase(copy) != 0 || m_io->copyDatabase(path, copy) != 0) {
        note(CopyStage::CopyFailed);
        (void)m_io->removeDatabase(copy);
        return -1;
    }
    note(CopyStage::Copied);
    sqlite3* db = nullptr;
    int rc = openWorkingCopy(copy, &db);
    if (rc != 0) {
        note(CopyStage::OpenFailed);
    } else {
        // The connection is closed even when the edit failed. A failed close spoils a successful
        // edit, because changes may still sit in the -wal, and replace renames only the database
        // file itself.
        rc = edit(db);
        if (m_io->closeDatabase(db) != 0) {
            rc = -1;
        }
    }
    // Reached with the connection closed, so everything the edit wrote is in the one file that is
    // renamed.
    if (rc == 0 && m_io->replace(copy, path) != 0) {
        note(CopyStage::ReplaceFailed);
        rc = -1;
    }
    // The result of this clean-up is ignored: rc already reports the failure, and the next run
    // removes a leftover copy before it starts.
    if (rc != 0) {
        note(CopyStage::Failed);
        (void)m_io->removeDatabase(copy);
    }
    return rc;
}

// Returns 1 with *db open, which the caller must close, 0 when the file is missing, or a negative
// value on failure. *db is set only in the first case. A session without an event database is
// skipped, not treated as an error.
int ClientUpdater::openEventDB(const std::string& path, sqlite3** db) {
    const int present = presence(path);
    if (present <= 0) {
        if (present == 0) {
            LOGW("event db '%s' does not exist, skipped", path.c_str());
        }
        return present;
    }
    if (m_io->openDatabase(path, db) != 0) {
        LOGE("Orvanta: Open database: %s", path.c_str());
        return -1;
    }
    return 1;
}

// Works on the live file, not on a copy, so edit must make its whole change in one transaction or
// one statement, together with the new version number. edit receives the version found and returns
// 0 when there is nothing to do. A missing database counts as success.
int ClientUpdater::editEventDB(const std::string& path,
                               const std::function<int(sqlite3*, int)>& edit) {
    sqlite3* db = nullptr;
    const int open = openEventDB(path, &db);
    if (open <= 0) {
        return open;
    }
    const int version = GetConfigVersion(db);
    // A negative version means it could not be read. edit is not called then, since it could not
    // tell whether its change is already in.
    int rc = version < 0 ? -1 : edit(db, version);
    if (m_io->closeDatabase(db) != 0) {
        rc = -1;
    }
    if (rc != 0) {
        LOGE("Failed to UpdateEventDBReleaseVer at [%s].", path.c_str());
    }
    return rc;
}

// ---------------------------------------------------------------- V4

int ClientUpdater::v4EventDB(const std::string& path) {
    // The original is opened only to read its version and is closed again before the copy is made;
    // the edit itself runs on the copy.
    sqlite3* db = nullptr;
    const int open = openEventDB(path, &db);
    if (open <= 0) {
        return open;
    }
    const int version = GetConfigVersion(db);
    // closeDatabase stands first in the condition so the connection is closed whatever the version
    // was.
    if (m_io->closeDatabase(db) != 0 || version < 0) {
        LOGE("Failed to read the version of [%s].", path.c_str());
        return -1;
    }
    // The edit writes version 3 in the same transaction as its changes, so 3 or more proves they
    // are all there and a repeated run can skip this database.
    if (version >= 3) {
        LOGI("event db [%s] is at version %d already.", path.c_str(), version);
        return 0;
    }
    const std::string copy = path + ".v4_backup";
    LOGD("Copy from [%s] to [%s].", path.c_str(), copy.c_str());
    // UpdaterV4 has already removed the signature files, so signPath is emptied to leave no row
    // pointing at a missing one. remove_signature is not a built-in SQL function: a connection
    // that deletes from eventinfo must have registered it, or the DELETE fails to prepare.
    const auto edit = [this](sqlite3* work) {
        // The trigger is dropped before it is made again so an older body never survives.
        return exec(work,
                    "BEGIN TRANSACTION;UPDATE eventinfo SET signPath='';"
                    "DROP TRIGGER IF EXISTS eventinfo_delete_trigger;"
                    "CREATE TRIGGER IF NOT EXISTS eventinfo_delete_trigger AFTER DELETE ON "
                    "eventinfo BEGIN        UPDATE config_table SET value = '' WHERE rowid = "
                    "remove_signature(OLD.id); END; "
                    "INSERT OR REPLACE INTO config_table VALUES ('version', 3);END TRANSACTION;",
                    "reset event db signPath column");
    };
    return editCopy(path, copy, edit, [&](CopyStage stage) {
        switch (stage) {
        case CopyStage::CopyFailed:
            LOGE("Failed to copy from [%s] to [%s].", path.c_str(), copy.c_str());
            break;
        case CopyStage::Copied:
            LOGI("updating event db [%s].", copy.c_str());
            break;
        case CopyStage::OpenFailed:
            // Nothing is logged here because editCopy reports Failed right after it, and that
            // stage writes the line.
            break;
        case CopyStage::ReplaceFailed:
            LOGE("Failed to copy from [%s] to [%s].", copy.c_str(), path.c_str());
            break;
        case CopyStage::Failed:
            LOGE("Failed to remove signPath from [%s].", copy.c_str());
            break;
        }
    });
}

// Handles all sessions before sys.sqlite. The release number moves only with sys.sqlite, so a
// failure in any session makes the next start repeat the whole step: the sign folders are emptied
// again, and event databases already at version 3 are skipped.
int ClientUpdater::UpdaterV4() {
    LOGI("====== ClientUpdater UpdaterV4 Starting. ======");
    // Earlier releases worked in this folder; nothing in it is needed any more.
    if (m_io->remove(m_updaterV4WorkingPath) != 0) {
        // A leftover working folder does not stop the step; the failure is only logged.
        LOGE("Failed to Remove UpdaterV4WorkingDirectory at [%s].", m_updaterV4WorkingPath.c_str());
    }
    const int sessions_rc = forEachSession([this](const std::string& name) {
        const std::string folder = m_sessionPath + "/" + name;
        const std::string sign = folder + "/db/sign";
        const std::string status_db = folder + "/db/file-status.sqlite";
        LOGI("removing sign folder [%s].", sign.c_str());
        // Signature files are named by row id: one left behind would pass for the signature of
        // whatever row later gets that id, so a failed removal stops the step.
        if (m_io->remove(sign) != 0) {
            LOGE("Failed to Remove sign folder at [%s].", sign.c_str());
            return -1;
        }
        LOGI("removing file status DB [%s].", status_db.c_str());
        // Unlike the sign folder above, a status database that cannot be removed is logged and the
        // step goes on.
        if (m_io->removeDatabase(status_db) != 0) {
            LOGE("Failed to Remove filestatus DB at [%s].", status_db.c_str());
        }
        // The folder was removed above with everything in it, so this leaves the session an empty
        // one.
        if (m_io->makeFolder(sign) != 0) {
            LOGE("Failed to Create Folder at [%s].", sign.c_str());
            return -1;
        }
        if (installFilterFile(folder) != 0 || v4EventDB(folder + "/db/event-db.sqlite") != 0) {
            return -1;
        }
        return 0;
    });
    if (sessions_rc != 0) {
        return -1;
    }
    LOGI("Starting update system DB proxy settings.");
    // The lambda edits the copy of sys.sqlite, and 5 is the release that takes effect with it. The
    // second statement appends the port to server_name where conn_mode is 1 or 2: "nas" with port
    // 7000 becomes "nas:7000", while a name that already ends in ":7000" is left alone. A NULL
    // name counts as empty and a NULL port as 0.
    const int rc = editSysDB(".v4_backup", 5, "UpdaterV4", [this](sqlite3* db) {
        // A missing older key simply gives no copy.
        std::string sql;
        // The statements are joined into one script. For proxy_ip, the value is read from its row
        // and written under user_proxy_ip, replacing an earlier copy; the older row itself stays.
        for (const auto& pair : kUserProxyKeys) {
            char* one = sqlite3_mprintf("INSERT OR REPLACE INTO system_table (key, value) SELECT "
                                        "%Q, value FROM system_table WHERE key = %Q;",
                                        pair[0], pair[1]);
            if (one == nullptr) {
                LOGE("insert/replace sqlite3_mprintf failed.");
                return -1;
            }
            sql += one;
            sqlite3_free(one);
        }
        if (exec(db, sql, "update system db proxy settings") != 0) {
            LOGE("Failed to AddProxySettingToSysDB at [%s].", m_sysDBPath.c_str());
            return -1;
        }
        // Each address or host-name connection gets its own port, once.
        if (exec(db,
                 "UPDATE connection_table SET server_name = ifnull(server_name, '') || ':' || "
                 "ifnull(server_port, 0) WHERE conn_mode IN (1, 2) AND "
                 "substr(ifnull(server_name, ''), -length(':' || ifnull(server_port, 0))) != "
                 "':' || ifnull(server_port, 0);",
                 "update system db connection_table server_name") != 0) {
            LOGE("Failed to UpdateServerNameForCustomizedPort at [%s].", m_sysDBPath.c_str());
            return -1;
        }
        return 0;
    });
    if (rc != 0) {
        return -1;
    }
    LOGI("====== Execute ClientUpdater v4 Success ======");
    return 0;
}

// ---------------------------------------------------------------- V5, V6

int ClientUpdater::v5EventDB(const std::string& path) {
    // The version row is the whole change. It is one statement, which SQLite commits by itself, so
    // no explicit transaction is needed although the file is edited in place.
    return editEventDB(path, [&](sqlite3* db, int version) {
        // Any version below 6 goes straight to 6, and one at or above it is never lowered.
        if (version >= 6) {
            return 0;
        }
        LOGI("UpdateEventDBReleaseVer to 6 at [%s].", path.c_str());
        return exec(db, "INSERT OR REPLACE INTO config_table VALUES ('version', 6);",
                    "update file event db version");
    });
}

int ClientUpdater::UpdaterV5() {
    LOGI("====== ClientUpdater UpdaterV5 Starting. ======");
    const int sessions_rc = forEachSession([this](const std::string& name) {
        const std::string folder = m_sessionPath + "/" + name;
        // The filter file comes first, and || skips the event database when installing it fails.
        // Both may be repeated: the database is left alone once its version is 6.
        if (installFilterFile(folder) != 0 || v5EventDB(folder + "/db/event-db.sqlite") != 0) {
            return -1;
        }
        const std::string status_db = folder + "/db/file-status.sqlite";
        LOGI("removing file status DB [%s].", status_db.c_str());
        if (m_io->removeDatabase(status_db) != 0) {
            LOGE("Failed to Remove filestatus DB at [%s].", status_db.c_str());
        }
        return 0;
    });
    if (sessions_rc != 0) {
        return -1;
    }
    // The release-5 tables already have the release-6 columns; only the protocol changes.
    const int rc = editSysDB(".v5_backup", 6, "UpdaterV5_UpdateSysDB", [this](sqlite3* db) {
        // Without a WHERE clause, each connection gets protocol_version 60, whatever it held
        // before. ANALYZE then refreshes the statistics the query planner uses.
        return exec(db, "UPDATE connection_table SET protocol_version = 60;ANALYZE;",
                    "UpdaterV5_UpdateSysDB");
    });
    if (rc != 0) {
        LOGE("Failed to UpdateSysDBReleaseVer to 6.");
        return -1;
    }
    LOGI("====== Execute ClientUpdater v5 Success ======");
    return 0;
}

int ClientUpdater::UpdaterV6() {
    LOGI("====== ClientUpdater UpdaterV6 Starting. ======");
    const int sessions_rc = forEachSession(
        [this](const std::string& name) { return installFilterFile(m_sessionPath + "/" + name); });
    if (sessions_rc != 0) {
        return -1;
    }
    // The edit is empty because release 7 changes no table; the call is still needed to record the
    // new release, or this step would run at every start.
    if (editSysDB(".v6_backup", 7, "UpdaterV6", [](sqlite3*) { return 0; }) != 0) {
        LOGE("Failed to UpdateSysDBReleaseVer to 7.");
        return -1;
    }
    LOGI("====== Execute ClientUpdater v6 Success ======");
    return 0;
}

// ---------------------------------------------------------------- V7, V8, V9

int ClientUpdater::UpdaterV7() {
    LOGI("====== ClientUpdater UpdaterV7 Starting. ======");
    LOGI("Update system db EnableIconOverlayKey.");
    const int rc =
        editSysDB(".v6_backup", 8, "UpdaterV7_UpdateEnableIconOverlayKey", [this](sqlite3* db) {
            // OR IGNORE keeps the row of a user who already has this key; only a missing one gets
            // the value 1. The VALUES list names no columns, so system_table must have exactly
            // two, key first.
            return exec(db, "INSERT or IGNORE INTO system_table VALUES ('enable_iconoverlay', 1); ",
                        "UpdaterV7_UpdateEnableIconOverlayKey");
        });
    if (rc != 0) {
        LOGE("Failed to UpdateEnableIconOverlay to 7.");
        return -1;
    }
    LOGI("====== Execute ClientUpdater v7 Success ======");
    return 0;
}

int ClientUpdater::v8EventDB(const std::string& path) {
    // The two column lists of the copy pair up by position. maxSyncID, fifth in the first list, is
    // new in this layout and starts as the row's own syncID, which stands fourth and again fifth
    // in the SELECT.
    return editEventDB(path, [&](sqlite3* db, int version) {
        if (version >= 7) {
            LOGI("event db [%s] is at version %d already.", path.c_str(), version);
            return 0;
        }
        // In place, in one transaction: a failure or a kill leaves the file as it was. The old
        // trigger goes first; it would only follow the old table out.
        const std::string sql =
            std::string("BEGIN TRANSACTION;DROP TRIGGER IF EXISTS eventinfo_delete_trigger;"
                        "ALTER TABLE eventinfo RENAME TO eventinfo_old;") +
            kEventInfoV7Sql +
            "INSERT INTO eventinfo (id, fileType, isExist, syncID, maxSyncID, pDirID, fileSize, "
            "fileModTime, fileCheckSum, baseName, path, filePrivilege, updateClient, signPath , "
            "macHash, windowsHash, linuxHash, marvHash, inode, execBit )  SELECT id, fileType, "
            "isExist, syncID, syncID, pDirID, fileSize, fileModTime, fileCheckSum, baseName, "
            "path, filePrivilege, updateClient, signPath , macHash, windowsHash, linuxHash, "
            "marvHash, inode, fileType FROM eventinfo_old;"
            "INSERT OR REPLACE INTO config_table VALUES ('version', 7);"
            "DROP TABLE IF EXISTS eventinfo_old;" +
            kEventInfoV7IndexesSql + "END TRANSACTION;";
        // Version 7 is written in the same transaction that moves the rows. A database that says 7
        // therefore has the new table, and one that was interrupted still has the old table and
        // its old version.
        return exec(db, sql, "UpdaterV8_UpdateEventDBMaxSyncID");
    });
}

int ClientUpdater::UpdaterV8() {
    LOGI("====== ClientUpdater UpdaterV8 Starting. ======");
    // Event databases are upgraded before sys.sqlite. If the second part fails, the next run finds
    // them at version 7 and passes over them.
    const int sessions_rc = forEachSession([this](const std::string& name) {
        const std::string path = m_sessionPath + "/" + name + "/db/event-db.sqlite";
        LOGI("UpdateEventDBMaxSyncID at [%s].", path.c_str());
        return v8EventDB(path);
    });
    if (sessions_rc != 0) {
        return -1;
    }
    LOGI("Update system db to version 9.");
    const int rc = editSysDB(".v8_backup", 9, "UpdaterV8_UpdateSysDB", [this](sqlite3* db) {
        std::vector<std::string> conn_cols;
        if (tableColumns(db, "connection_table", conn_cols) != 0) {
            return -1;
        }
        // use_proxy is the sign that the table already has the new layout. Returning 0 here skips
        // everything below, and editSysDB then just records release 9.
        for (const std::string& c : conn_cols) {
            if (c == "use_proxy") {
                LOGI("connection_table holds the proxy columns already.");
                return 0;
            }
        }
        // These rows go in before the connections are filled, so a missing enable_ssl already
        // stands at 1 when use_ssl is looked up. Values that exist are kept.
        std::string sql =
            "INSERT or IGNORE INTO system_table VALUES ('enable_iconoverlay', 1);"
            "INSERT or IGNORE INTO system_table VALUES ('enable_ssl', 1);"
            "INSERT or IGNORE INTO system_table VALUES ('enable_startup', 1);"
            "INSERT or IGNORE INTO system_table VALUES ('enable_desktop_notification', 1);"
            "INSERT or IGNORE INTO system_table VALUES ('use_black_white_icon', 0);"
            "INSERT or IGNORE INTO system_table VALUES ('language', 'def');";
        if (exec(db, sql, "UpdaterV8_UpdateSysDB") != 0) {
            return -1;
        }
        // The statements gathered in updates are handed to rebuildTable as extra, because the
        // columns they set exist only once the new table has been made. This one turns a NULL
        // tunnel_ip into '' and a NULL tunnel_port into 0.
        std::string updates = "UPDATE connection_table SET tunnel_ip = ifnull(tunnel_ip, ''), "
                              "tunnel_port = ifnull(tunnel_port, 0);";
        // The entry for use_ssl gives UPDATE connection_table SET use_ssl = ifnull((SELECT value
        // FROM system_table WHERE key = 'enable_ssl'), 1); the settings were shared by all
        // connections, so every row receives the same value.
        for (const ConnectionDefault& d : kV8ConnectionSources) {
            updates += std::string("UPDATE connection_table SET ") + d.column +
                       " = ifnull((SELECT value FROM system_table WHERE key = " + quoted(d.key) +
                       "), " + d.fallback + ");";
        }
        // The first 26 columns must include each column that updates sets, or the whole rebuild is
        // rolled back. The proxy keys it reads are deleted at the very end of this edit. That
        // pattern, 'proxy_%', matches from the start of the key, so the user_proxy_ copies made by
        // V4 survive.
        if (rebuildTable(db, "connection_table", connectionTablePrefix(26, false), "", updates,
                         "UpdaterV8_UpdateSysDB") != 0) {
            return -1;
        }
        // The sessions that had a server session keep that fact as attribute bit 0x2.
        if (exec(db,
                 "UPDATE session_table SET attribute = attribute | 2 WHERE session NOTNULL AND "
                 "session != '';UPDATE session_table SET status = 0;"
                 "UPDATE session_table SET error = 0;",
                 "UpdaterV8_UpdateSysDB") != 0) {
            return -1;
        }
        TableText session;
        if (!session.parse(kSessionTableCreateSql)) {
            return -1;
        }
        // Release 9 had neither share_version nor perm_mode. They are picked out by name, so their
        // place in the current layout does not matter; V11 later brings the table up to the full
        // layout.
        std::vector<std::string> session9;
        for (const std::string& def : session.columns) {
            const std::string n = TableText::columnName(def);
            if (n != "share_version" && n != "perm_mode") {
                session9.push_back(def);
            }
        }
        // A column absent from session9 is gone after this call, so the UPDATE that reads the
        // session column has to come before it. The indexes are passed in because dropping the old
        // table drops its indexes too.
        if (rebuildTable(db, "session_table", session.createSql(session9), kSessionTableIndexesSql,
                         "", "UpdaterV8_UpdateSysDB") != 0) {
            return -1;
        }
        // The proxy keys now live in each connection.
        return exec(db,
                    "DELETE FROM system_table WHERE key LIKE 'proxy_%' OR key = 'use_proxy' OR "
                    "key = 'use_sys_proxy';ANALYZE;",
                    "UpdaterV8_UpdateSysDB");
    });
    if (rc != 0) {
        LOGE("Failed to UpdaterV8_UpdateSysDB.");
        return -1;
    }
    LOGI("====== Execute ClientUpdater v8 Success ======");
    return 0;
}

int ClientUpdater::UpdaterV9() {
    LOGI("====== ClientUpdater UpdaterV9 Starting. ======");
    LOGI("Update system db update initial folder scan mode.");
    const int rc = editSysDB(".v9_backup", 10, "UpdaterV9_UpdateScanModeKey", [this](sqlite3* db) {
        // A sync_mode that is already stored is kept; otherwise it starts at 0.
        return exec(db, "INSERT or IGNORE INTO system_table VALUES ('sync_mode', 0); ",
                    "UpdaterV9_UUpdateScanModeKey");
    });
    if (rc != 0) {
        LOGE("Failed to UpdaterV9_UpdateScanMode.");
        return -1;
    }
    LOGI("====== Execute ClientUpdater v9 Success ======");
    return 0;
}

// ---------------------------------------------------------------- V10

int ClientUpdater::v10SyncFolders(sqlite3* db) {
    // All rows are read and the statement is finalized before anything is updated, so no query is
    // still walking session_table while its rows change.
    std::vector<std::pair<int64_t, std::string>> rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id, sync_folder FROM session_table", -1, &st, nullptr) !=
        SQLITE_OK) {
        LOGE("Orvanta: sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(db), sqlite3_errcode(db));
        return -1;
    }
    int rc;
    // The loop ends either at the last row or on an error. rc keeps which one it was, and the
    // check after sqlite3_finalize turns an incomplete read into a failure.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // The pointer is valid only until the next step or the finalize, so the text is copied
        // into rows at once. A NULL folder becomes an empty string and is skipped later.
        const unsigned char* text = sqlite3_column_text(st, 1);
        rows.emplace_back(sqlite3_column_int64(st, 0),
                          text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        LOGE("Orvanta: sqlite3_step: %s (%d)", sqlite3_errmsg(db), sqlite3_errcode(db));
        return -1;
    }
    for (const auto& [id, stored] : rows) {
        if (stored.size() < 2) {
            continue; // empty, or the root "/": nothing to resolve
        }
        // The last character is cut off on the understanding that sync_folder is stored with a
        // trailing "/": "/home/a/Sync/" becomes "/home/a/Sync". Code that writes this column has
        // to keep the slash, or a letter of the folder name would be lost here.
        ustring folder(stored.substr(0, stored.size() - 1));
        LOGI("Update sync folder path ..%s", folder.c_str());
        if (FSGetRealPath(folder) != 0) {
            continue; // a folder that is gone keeps its stored text
        }
        // The slash goes back on, as the column expects. If "/home/a/link" is a symbolic link to
        // "/data/s", the stored "/home/a/link/" becomes "/data/s/".
        const std::string resolved = folder.str() + "/";
        LOGI("Update to %s", resolved.c_str());
        // A path that is already canonical needs no write, which also makes a repeated run cheap.
        if (resolved == stored) {
            continue;
        }
        // %Q is needed because a folder name may contain a single quote.
        char* sql = sqlite3_mprintf("UPDATE session_table SET sync_folder = %Q WHERE id = %lld",
                                    resolved.c_str(), static_cast<long long>(id));
        if (sql == nullptr) {
            return -1;
        }
        const int erc = exec(db, sql, "update sync folder");
        sqlite3_free(sql);
        if (erc != 0) {
            return -1;
        }
    }
    return 0;
}

int ClientUpdater::UpdaterV10() {
    LOGI("====== ClientUpdater UpdaterV10 Starting. ======");
    const int rc = editSysDB(".v10_backup", 11, "UpdaterV10", [this](sqlite3* db) {
        // The folders are resolved on the copy of sys.sqlite, so a failure halfway through them
        // leaves the real file with all its old paths.
        if (v10SyncFolders(db) != 0) {
            LOGE("Failed to Resolve Syncfolder path to canonical path.");
            return -1;
        }
        LOGI("Starting update connection table for package_version column.");
        // One column more than V8 built. Existing rows take the default declared for it, so no
        // extra statement is passed.
        if (rebuildTable(db, "connection_table", connectionTablePrefix(27, false), "", "",
                         "UpdateV10_UpdateConnectionTable") != 0) {
            LOGE("Failed to UpdateV10_UpdateConnectionTable.");
            return -1;
        }
        // OR IGNORE leaves a target_client_version that is already stored as it is.
        if (exec(db, "INSERT or IGNORE INTO system_table VALUES ('target_client_version', 0);",
                 "UpdateV10_AddTargetClientVersionKey") != 0) {
            LOGE("Failed to UpdateV10_AddTargetClientVersionKey.");
            return -1;
        }
        return 0;
    });
    if (rc != 0) {
        return -1;
    }
    LOGI("====== Execute ClientUpdater v10 Success ======");
    return 0;
}

// ---------------------------------------------------------------- V11

int ClientUpdater::v11EventDB(sqlite3* sys, const std::string& session, const std::string& path) {
    // sys is the open working copy of sys.sqlite, needed to find the session's sync folder. As in
    // V4, the event database is opened once to read its version, closed, and then edited as a
    // copy.
    sqlite3* db = nullptr;
    if (m_io->openDatabase(path, &db) != 0) {
        LOGE("Failed to open event db '%s'", path.c_str());
        return -1;
    }
    const int version = GetConfigVersion(db);
    // The close is tested first so that it happens even when the version could not be read.
    if (m_io->closeDatabase(db) != 0 || version < 0) {
        LOGE("Failed to read the version of event db '%s'", path.c_str());
        return -1;
    }
    // Sessions finished by an earlier, interrupted run stop here, because their databases were
    // replaced one by one before sys.sqlite moved on.
    if (version >= kEventDBVersion) {
        LOGI("event db '%s' is at version %d already", path.c_str(), version);
        return 0;
    }
    const std::string copy = path + ".v11_backup";
    const auto edit = [&](sqlite3* work) {
        // The current layout comes from the one creation script. Its indexes are dropped while
        // the rows move over and made again, in one pass each, by running the script once more.
        int rc = exec(work, kEventDBCreateScript, "UpdateV11_UpdateEventDBSchema");
        if (rc == 0) {
            std::string sql = "PRAGMA journal_mode = OFF;PRAGMA synchronous = OFF;";
            sql += dropIndexesSql(work, "event_table");
            rc = exec(work, sql, "UpdateV11_UpdateEventDBSchema");
        }
        if (rc == 0) {
            // Reads the version 7 table that V8 built and fills event_table beside it. Each NULL
            // becomes 0 or an empty string. Paths gain a leading slash, so 'docs/a.txt' becomes
            // '/docs/a.txt'. Columns not listed here, such as baseName, pDirID and signPath, are
            // not carried over and disappear with eventinfo.
            rc = exec(work,
                      "BEGIN;DROP TRIGGER IF EXISTS eventinfo_delete_trigger;"
                      "INSERT INTO event_table (id, fileType, isExist, syncID, maxSyncID, "
                      "fileSize, fileModTime, fileCheckSum, path, macHash, inode, execBit) SELECT "
                      "id, ifnull(fileType,0), ifnull(isExist,0), ifnull(syncID,0), "
                      "ifnull(maxSyncID,0), ifnull(fileSize,0), ifnull(fileModTime,0), "
                      "ifnull(fileCheckSum,''), '/'||ifnull(path,''), ifnull(macHash,''), "
                      "ifnull(inode,0), ifnull(execBit,0) FROM eventinfo;"
                      "INSERT or REPLACE into config_table VALUES ('version', 8);"
                      "DROP TABLE IF EXISTS eventinfo;COMMIT;",
                      "UpdateV11_UpdateEventDBSchema");
        }
        if (rc == 0) {
            // The script meets its own tables on this second run, so each statement in it must
            // tolerate objects and rows that already exist.
            rc = exec(work, kEventDBCreateScript, "UpdateV11_UpdateEventDBSchema");
        }
        if (rc != 0) {
            LOGE("Failed to UpdateV11_UpdateEventDBSchema at [%s].", copy.c_str());
            return rc;
        }
        std::string folder;
        // Session folders are named by the decimal id of their row in session_table; a name that
        // does not begin with a number gives 0.
        const uint64_t id = std::strtoull(session.c_str(), nullptr, 10);
        // Negative is a failed lookup and stops the step; 0 means there is no such session.
        const int found = GetSessionSyncFolder(sys, id, folder);
        if (found < 0) {
            return -1;
        }
        // A folder whose session row is gone still gets the new layout; only the time adjustment
        // is left out, as there is no path to examine.
        if (found == 0 || folder.empty()) {
            LOGW("session #%s is missing, will not be updated", session.c_str());
        } else if (IsMSDOS(folder)) {
            // FAT keeps modification times in steps of two seconds, so an odd value cannot match
            // what the file system reports. Clearing the lowest bit rounds down to an even second:
            // 1001 becomes 1000, and 1000 stays.
            LOGI("'%s' is FAT32 file system, update modify time", folder.c_str());
            rc = exec(work,
                      "BEGIN;UPDATE event_table SET fileModTime = (fileModTime & (~1));COMMIT;",
                      "UpdateV11_UpdateMtime");
            if (rc != 0) {
                LOGE("Failed to update mtime for session #%s (%s).", session.c_str(),
                     folder.c_str());
            }
        }
        return rc;
    };
    return editCopy(path, copy, edit, [&](CopyStage stage) {
        switch (stage) {
        case CopyStage::CopyFailed:
            LOGE("UpdaterV11: FSCopy from %s to %s fail", path.c_str(), copy.c_str());
            break;
        case CopyStage::Copied:
            LOGI("UpdateV11_UpdateEventDBSchema at [%s].", copy.c_str());
            break;
        case CopyStage::OpenFailed:
            LOGE("Failed to open event db '%s'", copy.c_str());
            LOGE("Failed to UpdateV11_UpdateEventDBSchema at [%s].", copy.c_str());
            break;
        case CopyStage::ReplaceFailed:
            LOGE("Failed to replace event db '%s' by '%s'", path.c_str(), copy.c_str());
            break;
        // Silent because each way of getting here has already logged its own line, either in the
        // edit or in an earlier stage.
        case CopyStage::Failed:
            break;
        }
    });
}

// Runs inside the edit of sys.sqlite, so these databases are already in place if a later part of
// V11 fails. The next run then recognises them by their version.
int ClientUpdater::v11EventDBs(sqlite3* sys) {
    const int sessions_present = presence(m_sessionPath);
    if (sessions_present <= 0) {
        if (sessions_present == 0) {
            LOGI("session folder path '%s' does not exist, no need to upgrade eventinfo",
                 m_sessionPath.c_str());
        }
        return sessions_present;
    }
    return forEachSession([&](const std::string& name) {
        const std::string path = m_sessionPath + "/" + name + "/db/event-db.sqlite";
        const int present = presence(path);
        // A missing database returns 0, which lets forEachSession go on to the next session; a
        // failed check is negative and ends the loop.
        if (present <= 0) {
            if (present == 0) {
                LOGW("event db '%s' does not exist, no need to upgrade eventinfo", path.c_str());
            }
            return present;
        }
        return v11EventDB(sys, name, path);
    });
}

// Adds one row for each session to the shared filter database. No version is checked first, so a
// repeated run does all of it again, with the same result.
int ClientUpdater::v11FilterDB(const std::vector<std::string>& sessions) {
    const int present = presence(m_filterDBPath);
    if (present <= 0) {
        if (present == 0) {
            LOGI("filter db  '%s' does not exist, no need to upgrade filter db",
                 m_filterDBPath.c_str());
        }
        return present;
    }
    const std::string copy = m_filterDBPath + ".v11_backup";
    const auto edit = [&](sqlite3* db) {
        // Running the creation script first makes sure that white_list_table and config_table
        // exist before rows are added.
        if (exec(db, kFilterDBCreateScript, "UpdateV11_UpdateFilterDBSchema") != 0) {
            LOGE("Failed to UpdateV11_UpdateFilterDBSchema at [%s].", copy.c_str());
            return -1;
        }
        for (const std::string& session : sessions) {
            const unsigned long long id = std::strtoull(session.c_str(), nullptr, 10);
            LOGI("UpdateV11_UpdateFilterDB for session '%s'.", session.c_str());
            // The table's key ignores a row that is already there.
            char* sql = sqlite3_mprintf("INSERT INTO white_list_table (sess_id, sync_id, "
                                        "filter_type, filter_desc) VALUES (%llu, 0, %d, %Q)",
                                        id, -12, "*");
            // A failed allocation counts as a failed insert; sqlite3_free accepts the null
            // pointer.
            const int rc = sql == nullptr ? -1 : exec(db, sql, "update white list table");
            sqlite3_free(sql);
            if (rc != 0) {
                LOGE("Failed to update white list table for session '%llu'", id);
                return -1;
            }
        }
        // The version is written last, and a failure anywhere in the edit discards the copy, so
        // version 2 is never published without the rows for all listed sessions.
        if (exec(db, "INSERT or REPLACE into config_table values ('version', 2);",
                 "update filter db version") != 0) {
            LOGE("Failed to UpdateFilterDBReleaseVer to 2");
            return -1;
        }
        return 0;
    };
    return editCopy(m_filterDBPath, copy, edit, [&](CopyStage stage) {
        switch (stage) {
        case CopyStage::CopyFailed:
            LOGE("UpdaterV11: FSCopy from %s to %s fail", m_filterDBPath.c_str(), copy.c_str());
            break;
        case CopyStage::OpenFailed:
            LOGE("Failed to open filter db '%s'", copy.c_str());
            break;
        case CopyStage::ReplaceFailed:
            LOGE("Failed to replace filter db '%s'", m_filterDBPath.c_str());
            break;
        // Neither stage needs a line of its own: the edit logs its progress for each session and
        // names the statement that failed.
        case CopyStage::Copied:
        case CopyStage::Failed:
            break;
        }
    });
}

// Puts the same template from the application folder into the conf folder of each session. The
// first failure stops V11, so sys.sqlite stays at its old release and the next start tries again.
int ClientUpdater::v11ForceHashLists(const std::vector<std::string>& sessions) {
    const std::string templ = m_OVAppPath + "/conf/force-hash-check-list.filter";
    for (const std::string& name : sessions) {
        const std::string target =
            m_sessionPath + "/" + name + "/conf/force-hash-check-list.filter";
        if (installTemplate(templ, target) != 0) {
            LOGE("UpdateV11_AddForceHashCheckFilterList: FSCopy from %s to %s fail", templ.c_str(),
                 target.c_str());
            return -1;
        }
    }
    return 0;
}

int ClientUpdater::UpdaterV11() {
    LOGI("====== ClientUpdater UpdaterV11 Starting. ======");
    // All of V11 happens inside this one edit, including the event databases, the filter database
    // and the filter lists, which are separate files. Release 12 is therefore published only after
    // every one of them has succeeded.
    const int rc = editSysDB(".v11_backup", 12, "UpdaterV11", [this](sqlite3* db) {
        LOGI("Starting update connection table for major/minor column.");
        // The columns are read before the rebuild because afterwards ssl_allow_untrust is there in
        // any case, and nothing would show whether it is new.
        std::vector<std::string> before;
        if (tableColumns(db, "connection_table", before) != 0) {
            return -1;
        }
        bool had_untrust = false;
        for (const std::string& c : before) {
            had_untrust = had_untrust || c == "ssl_allow_untrust";
        }
        // Earlier releases never checked certificates: a connection that exists now keeps
        // working with a server whose certificate is its own. New connections check.
        const std::string untrust =
            had_untrust ? "" : "UPDATE connection_table set ssl_allow_untrust = 1;";
        // Three columns more than V10. The UPDATE in untrust travels as extra and so shares the
        // rebuild's transaction. It cannot be missed: when ssl_allow_untrust was absent, the
        // column lists differ and the rebuild does run.
        if (rebuildTable(db, "connection_table", connectionTablePrefix(30, false), "", untrust,
                         "UpdateV11_UpdateConnectionTable") != 0) {
            LOGE("Failed to UpdateV11_UpdateConnectionTable.");
            return -1;
        }
        // Lists the affected connections in the log, once, when the column is first added. It
        // changes nothing, so a query that fails here does not stop the step.
        if (!had_untrust) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db,
                                   "SELECT id, server_name FROM connection_table WHERE "
                                   "ssl_allow_untrust = 1 ORDER BY id",
                                   -1, &st, nullptr) == SQLITE_OK) {
                while (sqlite3_step(st) == SQLITE_ROW) {
                    const unsigned char* name = sqlite3_column_text(st, 1);
                    LOGW("connection #%lld (%s) keeps accepting untrusted certificates as "
                         "before the upgrade",
                         static_cast<long long>(sqlite3_column_int64(st, 0)),
                         name != nullptr ? reinterpret_cast<const char*>(name) : "");
                }
            }
            // When the prepare failed, st is still null, which sqlite3_finalize accepts.
            sqlite3_finalize(st);
        }
        LOGI("Starting update session table for perm_mode column.");
        // Uses the full current text, which adds the two columns V8 left out, share_version and
        // perm_mode, with their declared defaults.
        if (rebuildTable(db, "session_table", kSessionTableCreateSql, kSessionTableIndexesSql, "",
                         "UpdateV11_UpdateSessionTable") != 0) {
            LOGE("Failed to UpdateV11_UpdateSessionTable.");
            return -1;
        }
        LOGI("Starting update for last_query_package_version key.");
        if (exec(db, "INSERT or IGNORE INTO system_table VALUES ('last_query_package_version', 0);",
                 "UpdateV11_AddLastQueryPackageVersionKey") != 0) {
            LOGE("Failed to UpdateV11_AddLastQueryPackageVersionKey.");
            return -1;
        }
        // db is passed along because the event databases need the sync folders from its
        // session_table. The rebuild of that table is already committed on this connection, so the
        // lookup sees the new layout.
        if (v11EventDBs(db) != 0) {
            LOGE("Failed to UpdateV11_UpdateEventInfo");
            return -1;
        }
        const int sessions_present = presence(m_sessionPath);
        // Without a session folder there are no sessions to add to the filter database or to give
        // a list, so 0 ends the edit as a success. A negative value is a failed check and fails
        // it.
        if (sessions_present <= 0) {
            if (sessions_present == 0) {
                LOGI("session folder path '%s' does not exist, no need to add force hash check "
                     "list.",
                     m_sessionPath.c_str());
            }
            return sessions_present;
        }
        // One listing serves both calls below, so the filter database and the filter lists cover
        // the same sessions.
        std::vector<std::string> sessions;
        if (sessionFolders(sessions) != 0) {
            return -1;
        }
        if (v11FilterDB(sessions) != 0) {
            LOGE("Failed to UpdateV11_UpdateFilterWhiteListDB");
            return -1;
        }
        if (v11ForceHashLists(sessions) != 0) {
            LOGE("Failed to UpdateV11_AddForceHashCheckFilterList.");
            return -1;
        }
        return 0;
    });
    if (rc != 0) {
        return -1;
    }
    LOGI("====== Execute ClientUpdater v11 Success ======");
    return 0;
}

// ---------------------------------------------------------------- V12

int ClientUpdater::v12OpenFolder(sqlite3* db) {
    // Picks one folder among the sessions whose attribute has the bit of value 4. A share named
    // 'home' wins over all others, then the lowest conn_id, then the lowest id. Between session 3
    // of connection 1 with share 'docs' and session 7 of connection 2 with share 'home', session 7
    // is chosen.
    char* query = sqlite3_mprintf(
        "SELECT sync_folder from session_table WHERE attribute & %d ORDER BY (CASE WHEN "
        "share_name = 'home' THEN 0 ELSE 1 END) ASC, conn_id ASC,id ASC LIMIT 1;",
        4);
    if (query == nullptr) {
        return -1;
    }
    sqlite3_stmt* st = nullptr;
    const int prc = sqlite3_prepare_v2(db, query, -1, &st, nullptr);
    sqlite3_free(query);
    if (prc != SQLITE_OK) {
        LOGE("Orvanta: sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(db), sqlite3_errcode(db));
        return -1;
    }
    std::string folder;
    // LIMIT 1 allows at most one row, so a single step is enough. SQLITE_DONE means no session
    // qualified: folder stays empty, and open_folder is still written, as an empty string.
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        // Copied here because the pointer becomes invalid when the statement is finalized.
        const unsigned char* text = sqlite3_column_text(st, 0);
        folder = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    } else if (rc == SQLITE_DONE) {
        LOGD("cannnot get value.");
    }
    sqlite3_finalize(st);
    // Checked after the finalize so the statement is released on the error path too.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        LOGE("Orvanta: sqlite3_step: %s (%d)", sqlite3_errmsg(db), sqlite3_errcode(db));
        return -1;
    }
    // Takes off all trailing separators of either kind: "/home/a/Sync/" becomes "/home/a/Sync",
    // and a lone "/" becomes empty.
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) {
        folder.pop_back();
    }
    LOGD("get open folder '%s'", folder.c_str());
    // %q doubles quotes inside the text but adds none around it, which is why the format has its
    // own. OR REPLACE overwrites an open_folder that is already there, unlike the OR IGNORE
    // inserts of the earlier steps.
    char* sql = sqlite3_mprintf("INSERT OR REPLACE into system_table values ('open_folder', '%q');",
                                folder.c_str());
    if (sql == nullptr) {
        return -1;
    }
    const int erc = exec(db, sql, "UpdaterV12_UpdateOpenSyncFolder");
    sqlite3_free(sql);
    return erc;
}

int ClientUpdater::UpdaterV12() {
    LOGI("====== ClientUpdater UpdaterV12 Starting. ======");
    const int rc = editSysDB(".v12_backup", 13, "UpdaterV12", [this](sqlite3* db) {
        // Three columns more than V11, with user_is_admin declared DEFAULT 0. The default matters
        // at once: the INSERT of the rebuild does not name a column the old table lacks, so
        // existing connections take their value from it.
        if (rebuildTable(db, "connection_table", connectionTablePrefix(33, true), "", "",
                         "UpdaterV12_UpdateConnectionTable") != 0) {
            LOGE("UpdaterV12: Failed to connection table.");
            return -1;
        }
        // Comes second but does not depend on the rebuild, as it reads session_table and writes
        // system_table. A failure here discards the rebuilt connection_table along with the copy.
        if (v12OpenFolder(db) != 0) {
            LOGE("UpdaterV12: Failed to add 'open_folder' to system table.");
            return -1;
        }
        return 0;
    });
    if (rc != 0) {
        return -1;
    }
    LOGI("====== Execute ClientUpdater v12 Success ======");
    return 0;
}
