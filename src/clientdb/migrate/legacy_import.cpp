// The import of the oldest layout (one server, one folder, client.conf in the data folder) into
// a release-4 settings database and the session folder session/1. Everything is built in the
// working folder first; session/1 and then sys.sqlite are renamed into place, so an interrupted
// import leaves no sys.sqlite and the next start imports again from the untouched legacy files.
#include "clientdb/migrate/client_updater.h"

#include "clientdb/client_db_schema.h"
#include "clientdb/migrate/migrate_log.h"
#include "core/config.h"

#include <sqlite3.h>

using namespace migratelog;

namespace {

// The settings database layout of release 4; system_table never changed since.
std::string release4Script() {
    // The whole script is one transaction, so the tables, the indexes and the stored release 4
    // appear together or not at all. Release 4 is the lowest one that the step chain accepts, so a
    // database built here is ready for the V4 step.
    return std::string("BEGIN;"
                       "CREATE TABLE IF NOT EXISTS connection_table (id INTEGER primary key "
                       "autoincrement, conn_mode INTEGER, server_name TEXT, server_ip TEXT, "
                       "server_port INTEGER, reachlet_mode TEXT, username TEXT COLLATE NOCASE, "
                       "kx_id TEXT, session TEXT NOT NULL DEFAULT '', protocol_version INTEGER, "
                       "linked INTEGER, use_tunnel INTEGER, tunnel_ip TEXT, tunnel_port INTEGER);"
                       "CREATE TABLE IF NOT EXISTS session_table (id INTEGER primary key "
                       "autoincrement, conn_id INTEGER, share_name TEXT COLLATE NOCASE, session "
                       "TEXT, attribute INTEGER, ctime DATATIME DEFAULT (strftime('%s','now')), "
                       "view_id INTEGER, status INTEGER, error INTEGER, sync_folder TEXT, "
                       "computer_name TEXT);") +
           kSystemTableCreateSql +
           "CREATE INDEX IF NOT EXISTS session_table_session_idx on session_table(session);"
           "CREATE INDEX IF NOT EXISTS session_table_name_idx on session_table(share_name);"
           "CREATE INDEX IF NOT EXISTS session_table_view_idx on session_table(view_id);"
           "CREATE INDEX IF NOT EXISTS session_table_attr_idx on session_table(attribute);"
           "insert or replace into system_table values ('release_version', 4);"
           "COMMIT;";
}

// The values read from the legacy configuration, held between reading and writing. A key the file
// lacks leaves an empty string, or 0 for the port. The linked flag does not come from a key: it
// tells which of the two file names was found.
struct OldConf {
    std::string ConnectionMode, KXID, client, db_loc;
    int port = 0;
    std::string proto_version, server, serverID, serverName, session, user, watch;
    int linked = 0;
};

// Tests for the key first, so a missing one gives an empty string and the import goes on; no
// single key is required.
std::string take(Config& conf, const char* key) {
    return conf.contains(key) ? conf[key].str() : std::string();
}

} // namespace

// Brings the working copy of the event database to version 2. The legacy original is not opened
// here, so a failure costs only the copy, which UpdaterV2AndV3 removes with the working folder.
int ClientUpdater::legacyEventDB(const std::string& path) {
    LOGI("====== ClientUpdaterV2 Starting ======");
    LOGD("%s", path.c_str());
    sqlite3* db = nullptr;
    if (m_io->openDatabase(path, &db) != 0) {
        LOGE("Failed to initialize database [%s]", path.c_str());
        return -1;
    }
    // A database without a version row reports 0 and is therefore updated like version 1. Only a
    // negative value means the version could not be read.
    const int version = GetConfigVersion(db);
    int rc = 0;
    if (version < 0) {
        LOGE("Failed to get database version");
        rc = -1;
    } else if (version >= 2) {
        LOGI("Event DB version = [%d], no need to do updaterv2", version);
    } else {
        LOGI("Updating database ...");
        // The new columns and version 2 are committed together. SQLite refuses to add a column
        // that already exists, so the version must never lag behind the layout: a second run over
        // the same file would fail at the first ALTER TABLE.
        rc = exec(db,
                  "BEGIN TRANSACTION;"
                  "ALTER TABLE eventinfo ADD COLUMN macHash text default NULL;"
                  "ALTER TABLE eventinfo ADD COLUMN windowsHash text default NULL;"
                  "ALTER TABLE eventinfo ADD COLUMN linuxHash text default NULL;"
                  "ALTER TABLE eventinfo ADD COLUMN marvHash text default NULL;"
                  "ALTER TABLE eventinfo ADD COLUMN inode INTEGER;"
                  "INSERT OR REPLACE INTO config_table VALUES ('version', 2);"
                  "END TRANSACTION;",
                  "Orvanta: Update database schema");
        if (rc != 0) {
            LOGE("Failed to update database");
        } else {
            LOGI("Finalizing database ...");
            // Run after the commit, once the layout is final. A failure here still fails the
            // import, although the columns are already in the copy.
            rc = exec(db, "ANALYZE;", "Orvanta: Update database schema");
            if (rc != 0) {
                LOGE("Failed to finalize update result.");
            } else {
                LOGI("Client Updater V2 Success.");
            }
        }
    }
    // A failed close overrides an earlier success. legacyPlace later moves the main file alone, so
    // content still waiting in a -wal file would be lost.
    if (m_io->closeDatabase(db) != 0) {
        rc = -1;
    }
    return rc;
}

// Turns the copied configuration into two files in the working folder: sys.sqlite, with one
// connection and one session, and client.conf.new. Nothing is put in its final place here. After a
// failure either file may be left half made, and the caller removes the folder.
int ClientUpdater::legacySettings(const std::string& work, const std::string& conf_path,
                                  bool linked) {
    LOGI("====== ClientUpdaterV3 Starting ======");
    LOGD("%s", work.c_str());
    Config conf;
    if (conf.read(conf_path) != 0) {
        LOGE("Failed to read old conf file.");
        LOGE("Failed to GetOldConf.");
        LOGE("Updater v3 upgrade Failed!!");
        return -1;
    }
    OldConf old;
    old.ConnectionMode = take(conf, "ConnectionMode");
    old.KXID = take(conf, "KXID");
    old.client = take(conf, "client");
    old.db_loc = take(conf, "db_loc");
    old.port = conf.contains("port") ? Config::leadingInt(conf["port"]) : 0;
    old.proto_version = take(conf, "proto_version");
    old.server = take(conf, "server");
    old.serverID = take(conf, "serverID");
    old.serverName = take(conf, "serverName");
    old.session = take(conf, "session");
    old.user = take(conf, "user");
    old.watch = take(conf, "watch");
    old.linked = linked ? 1 : 0;

    // A server ID wins and gives mode 3, with the ID as the server name. Without one, serverName
    // "nas" and server "nas" give mode 1, while serverName "office" and server "nas" give mode 2.
    // Two empty values also count as equal and give mode 1.
    const int conn_mode = !old.serverID.empty() ? 3 : (old.serverName == old.server ? 1 : 2);
    const std::string server_name = !old.serverID.empty() ? old.serverID : old.serverName;

    sqlite3* db = nullptr;
    const std::string sys = work + "/sys.sqlite";
    // The file must not exist yet, because createDatabase refuses an existing one. The caller's
    // fresh working folder provides for that.
    if (m_io->createDatabase(sys, &db) != 0) {
        LOGE("Open system database failed: %s", sys.c_str());
        LOGE("Failed to InitSystemDB.");
        LOGE("Updater v3 upgrade Failed!!");
        return -1;
    }
    // From here on errors are collected in rc instead of returned, so that every path reaches the
    // single closeDatabase below.
    int rc = exec(db, release4Script(), "Failed to create system db table");
    if (rc != 0) {
        LOGE("Failed to InitSystemDB.");
    }
    char* sql = nullptr;
    if (rc == 0) {
        // %q doubles single quotes, so a user named O'Neil is stored intact instead of ending the
        // SQL string early. The protocol version is the fixed 40, not the legacy value, and
        // matches proto_version in the new client.conf.
        sql = sqlite3_mprintf(
            "insert into connection_table ( conn_mode, server_name, server_ip, server_port, "
            "reachlet_mode, username, kx_id, session, protocol_version,use_tunnel,linked)values "
            "(%d, '%q', '%q', %d, '%q', '%q', '%q', '%q', %d, %d, %d);",
            conn_mode, server_name.c_str(), old.server.c_str(), old.port,
            old.ConnectionMode.c_str(), old.user.c_str(), old.KXID.c_str(), old.session.c_str(), 40,
            0, old.linked);
        if (sql == nullptr || exec(db, sql, "insert connection") != 0) {
            LOGE("Failed to UpdateConnectionTable.");
            rc = -1;
        }
        // sqlite3_free does nothing for a null pointer, so this also covers the case where
        // sqlite3_mprintf ran out of memory.
        sqlite3_free(sql);
    }
    if (rc == 0) {
        // The database stores the sync folder with a trailing slash, the new client.conf without
        // one: a watch of /home/ann/Drive becomes /home/ann/Drive/ here and stays as it was there.
        const std::string folder = old.watch + "/";
        // conn_id 1 is the connection inserted just above: the first row of a new AUTOINCREMENT
        // table gets id 1. By the same rule this session row gets id 1, which is the name of the
        // folder session/1, so the order of the inserts and the empty tables both matter.
        sql = sqlite3_mprintf(
            "insert into session_table ( conn_id, share_name, session, attribute, view_id, "
            "status, error, sync_folder, computer_name)values (%d, '%q', '%q', %d, %d, %d, "
            "%d,'%q', '%q');",
            1, "home", old.session.c_str(), 7, 0, 0, 0, folder.c_str(), old.client.c_str());
        if (sql == nullptr || exec(db, sql, "insert session") != 0) {
            LOGE("Failed to UpdateSessionTable.");
            rc = -1;
        }
        sqlite3_free(sql);
    }
    if (rc == 0) {
        // The proxy keys get fixed "off" values, as nothing about a proxy is read from the legacy
        // file. The linked value repeats the one in connection_table, so both must come from the
        // same source.
        sql = sqlite3_mprintf("insert into system_table values ('use_proxy', 0);"
                              "insert or replace into system_table values ('use_sys_proxy', 0);"
                              "insert or replace into system_table values ('proxy_ip', '');"
                              "insert or replace into system_table values ('proxy_port', 0);"
                              "insert or replace into system_table values ('proxy_domain', '');"
                              "insert or replace into system_table values ('proxy_host', '');"
                              "insert or replace into system_table values ('proxy_user', '');"
                              "insert or replace into system_table values ('proxy_pass', '');"
                              "insert or replace into system_table values ('linked', '%d');"
                              "insert or replace into system_table values ('computer_name', '%q');",
                              old.linked, old.client.c_str());
        if (sql == nullptr || exec(db, sql, "insert system keys") != 0) {
            LOGE("Failed to UpdateSystemTable.");
            rc = -1;
        }
        sqlite3_free(sql);
    }
    // Closed on success and failure alike, and before legacyPlace renames the file. A close that
    // fails also stops client.conf.new from being written.
    if (m_io->closeDatabase(db) != 0) {
        rc = -1;
    }
    if (rc == 0) {
        Config out;
        out["serverName"] = old.serverName;
        out["server"] = old.server;
        out["port"] = std::to_string(old.port);
        out["user"] = old.user;
        out["proto_version"] = "40";
        out["client"] = old.client;
        out["session"] = old.session;
        out["watch"] = old.watch;
        // These paths name the final session/1 folder, not the working folder the file is written
        // to, because legacyPlace moves it there unchanged.
        out["db_loc"] = m_home + "/.Orvanta/session/1/db";
        out["log_loc"] = m_home + "/.Orvanta/session/1/log";
        out["conf_loc"] = m_home + "/.Orvanta/session/1/conf";
        out["session_loc"] = m_home + "/.Orvanta/session/1";
        for (const char* key : {"UseProxy", "UseSysProxy", "UseTunnel", "UseSSL"}) {
            out[key] = "false";
        }
        for (const char* key : {"ProxySrvIP", "ProxyUsrName", "ProxyPassword", "TunnelSrvIP"}) {
            out[key] = "";
        }
        out["ProxySrvPort"] = "0";
        out["TunnelSrvPort"] = "0";
        // A value the file format cannot carry fails the import instead of writing a file
        // that reads back differently.
        if (out.write(work + "/client.conf.new") != 0) {
            LOGE("Failed to write [%s/client.conf.new]", work.c_str());
            rc = -1;
        }
    }
    if (rc == 0) {
        LOGI("SystemDB Upgrade from version 0 to version 4.");
        LOGI("Updater v3 upgrade Success!!");
    } else {
        LOGE("Updater v3 upgrade Failed!!");
    }
    return rc;
}

// Assembles the complete session folder inside the working folder, then moves it and sys.sqlite to
// their final places. Since replace is a rename, the working folder has to be on the same file
// system as the data folder.
int ClientUpdater::legacyPlace(const std::string& work) {
    const std::string staged = work + "/session/1";
    struct Move {
        const char* from; // below work
        const char* to;   // below staged
    };
    // "/db/sign" stands for db as well, and staged itself is not made separately, so this relies
    // on makeFolder creating missing parents. The sign folder starts empty: no legacy signatures
    // are carried over.
    for (const char* folder : {"/conf", "/db/sign", "/log"}) {
        if (m_io->makeFolder(staged + folder) != 0) {
            LOGE("Failed to Create folder at [%s].", (staged + folder).c_str());
            return -1;
        }
    }
    // These are renames within the working folder, so they use up the files there. client.conf.new
    // gets its final name here, and file-status.sqlite goes in just as it was copied.
    const Move moves[] = {{"/client.conf.new", "/conf/client.conf"},
                          {"/event-db.sqlite", "/db/event-db.sqlite"},
                          {"/file-status.sqlite", "/db/file-status.sqlite"}};
    for (const Move& m : moves) {
        if (m_io->replace(work + m.from, staged + m.to) != 0) {
            LOGE("Failed to copy from [%s] to [%s].", (work + m.from).c_str(),
                 (staged + m.to).c_str());
            return -1;
        }
    }
    // Templates are copied, not moved, as they belong to the installed application. copyFile
    // refuses an existing target, which holds here because the folders were just created.
    const std::pair<std::string, std::string> templates[] = {
        {m_OVAppPath + "/conf/filter", staged + "/conf/filter"},
        {m_OVAppPath + "/log_template/syncfolder_c.debug", staged + "/log/syncfolder_c.debug"}};
    for (const auto& [from, to] : templates) {
        if (m_io->copyFile(from, to) != 0) {
            LOGE("Failed to copy from [%s] to [%s].", from.c_str(), to.c_str());
            return -1;
        }
    }
    // session/1 first, sys.sqlite last: sys.sqlite's presence is what marks the import done. A
    // session/1 without sys.sqlite can only be an interrupted import's.
    const std::string target = m_sessionPath + "/1";
    // The order counts: the parent folder must exist, and an old session/1 must be gone, since a
    // folder cannot be renamed over one that is not empty. The first failure skips the remaining
    // operations.
    if (m_io->makeFolder(m_sessionPath) != 0 || m_io->makeFolder(m_OVPath + "/db") != 0 ||
        m_io->remove(target) != 0 || m_io->replace(staged, target) != 0) {
        LOGE("Failed to Create folder at [%s].", target.c_str());
        return -1;
    }
    if (m_io->replace(work + "/sys.sqlite", m_sysDBPath) != 0) {
        LOGE("Failed to copy from [%s] to [%s].", (work + "/sys.sqlite").c_str(),
             m_sysDBPath.c_str());
        // Failing to remove it is only logged, because the next import clears a leftover session/1
        // before placing its own.
        if (m_io->remove(target) != 0) {
            LOGE("Failed to Remove session folder at [%s].", target.c_str());
        }
        return -1;
    }
    return 0;
}

// Called only after legacyPlace has succeeded. It returns nothing because the import is already
// complete and leftover files must not turn it into a failure.
void ClientUpdater::removeLegacyLeftovers() {
    // The configuration goes last: while it is there, the next start comes back here.
    const std::string db = m_2218OVPath + "/db";
    // Remembers a failure instead of stopping, so the other files still get their attempt in this
    // run.
    bool failed = false;
    for (const char* name : {"/event-db.sqlite", "/file-status.sqlite", "/watch-info.sqlite"}) {
        if (m_io->removeDatabase(db + name) != 0) {
            LOGE("Failed to Remove [%s].", (db + name).c_str());
            failed = true;
        }
    }
    if (m_io->remove(db + "/sign") != 0) {
        LOGE("Failed to Remove [%s].", (db + "/sign").c_str());
        failed = true;
    }
    const std::string conf_folder = m_2218OVPath + "/conf";
    if (failed) {
        LOGW("Keeping [%s] so that the next start removes the rest.", conf_folder.c_str());
        return;
    }
    if (m_io->remove(conf_folder) != 0) {
        LOGE("Failed to Remove [%s].", conf_folder.c_str());
    }
}

// Runs the import in order: copy the legacy files, update the event database, build the settings,
// place the result, remove the originals. After the first failure rc makes the later stages skip,
// but the working folder is removed in either case.
int ClientUpdater::UpdaterV2AndV3() {
    LOGI("====== ClientUpdater UpdaterV2AndV3 Starting. ======");
    const std::string& work = m_updaterV2V3WorkingPath;
    const std::string conf_folder = m_2218OVPath + "/conf";
    // Clears what an interrupted run left behind. The copies below are created exclusively and
    // would fail on files that already exist. A missing folder is the usual case.
    if (m_io->remove(work) != 0) {
        LOGE("Failed to Remove UpdaterV2V3WorkingDirectory at [%s].", work.c_str());
    }
    int rc = 0;
    if (m_io->makeFolder(work) != 0) {
        LOGE("Failed to Create UpdaterV2V3WorkingDirectory at [%s].", work.c_str());
        rc = -1;
    }
    // Copied through SQLite rather than byte by byte, so that committed changes still in a -wal
    // file are included. Both databases are required: if one is missing, the import fails.
    for (const char* name : {"/event-db.sqlite", "/file-status.sqlite"}) {
        if (rc == 0 && m_io->copyDatabase(m_2218OVPath + "/db" + name, work + name) != 0) {
            LOGE("Failed to COPY [%s]", (m_2218OVPath + "/db" + name).c_str());
            rc = -1;
        }
    }
    // "Cannot be told" has to stop the import. Treated as missing, it would select client.conf.old
    // and record a linked client as unlinked.
    const int conf_present = presence(conf_folder + "/client.conf");
    if (conf_present < 0) {
        rc = -1;
    }
    // With client.conf present the client is imported as linked (1). Otherwise client.conf.old is
    // used and linked is 0. If neither exists, the copy below fails and so does the import.
    const bool linked = conf_present == 1;
    const std::string conf_name = linked ? "/client.conf" : "/client.conf.old";
    if (rc == 0 && m_io->copyFile(conf_folder + conf_name, work + conf_name) != 0) {
        LOGE("Failed to COPY [%s]", (conf_folder + conf_name).c_str());
        rc = -1;
    }
    if (rc == 0 && legacyEventDB(work + "/event-db.sqlite") != 0) {
        LOGE("ClientUpdaterV2 Failed.");
        rc = -1;
    }
    if (rc == 0 && legacySettings(work, work + conf_name, linked) != 0) {
        LOGE("ClientUpdaterV3 Failed.");
        rc = -1;
    }
    if (rc == 0) {
        rc = legacyPlace(work);
    }
    if (rc == 0) {
        LOGI("====== Execute ClientUpdater v2 and v3 Success and Removing 2218 Orvanta useless "
             "data======");
        // Only now may the legacy files go: until the new layout is in place they are the only
        // source for another attempt.
        removeLegacyLeftovers();
    }
    // A folder that cannot be removed is logged without changing rc, as the next run clears it
    // before starting.
    if (m_io->remove(work) != 0) {
        LOGE("Failed to Remove UpdaterV2V3WorkingDirectory at [%s].", work.c_str());
    }
    return rc;
}
